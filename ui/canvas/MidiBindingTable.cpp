/*
 * Draws one row for each control that passes the filter and turns clicks and drags into binding
 * changes. A row starts from the values its processor holds now, lets the combos, the drag field
 * and Clear alter a local copy, and posts that copy after its last widget if something changed.
 * Learn clicks go to the session instead, which keeps its state between frames. The button
 * rectangles are collected along the way and returned.
 */
#include "ui/canvas/MidiBindingTable.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* controllerTooltip =
        "CC uses the selected controller directly. High Res CC uses CC 0-31 as MSB and CC+32 as LSB. Mod wheel is CC 1.";
    constexpr const char* learnTooltip =
        "Learn the next MIDI CC, Pitch Bend, or Channel Pressure message. The selected channel is preserved.";

    // The search key is compared as it stands while the label is lower-cased here, so `filter`
    // must arrive lower-cased. An empty filter lets the row through.
    bool midiRowMatches (const AutomationControlRow& row, const std::string& filter)
    {
        return filter.empty() || row.searchKey.find (filter) != std::string::npos
            || automationSearchLower (row.label).find (filter) != std::string::npos;
    }

    // ImGui answers for the item submitted last, so this has to be called straight after the
    // button it measures, before another item is drawn.
    CanvasRect midiTableItemRect()
    {
        const auto min = ImGui::GetItemRectMin();
        const auto size = ImGui::GetItemRectSize();
        return { min.x, min.y, size.x, size.y };
    }

    // The mode combo: true when another mode was chosen.
    bool midiModeCombo (std::int32_t& type)
    {
        bool changed = false;
        // Copied into a string because ImGui wants a terminated text, which a string view does not
        // promise.
        const std::string preview (midiBindingModeName (type));
        ImGui::SetNextItemWidth (-1.0f);
        if (ImGui::BeginCombo ("##midiMode", preview.c_str()))
        {
            for (const auto mode : midiBindingModeOrder())
            {
                const std::string name (midiBindingModeName (mode));
                if (ImGui::Selectable (name.c_str(), mode == type))
                {
                    type = mode;
                    changed = true;
                }
                if (mode == type)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        return changed;
    }

    bool midiChannelCombo (std::int32_t& channel)
    {
        bool changed = false;
        ImGui::SetNextItemWidth (-1.0f);
        if (ImGui::BeginCombo ("##midiChannel", midiChannelText (channel).c_str()))
        {
            // The choice is the stored channel itself: 0 is listed as Omni, followed by 1 to 16.
            for (std::int32_t choice = 0; choice <= 16; ++choice)
            {
                if (ImGui::Selectable (midiChannelText (choice).c_str(), choice == channel))
                {
                    channel = choice;
                    changed = true;
                }
                if (choice == channel)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        return changed;
    }
} // namespace

MidiBindingTableReport drawMidiBindingTable (const std::vector<AutomationControlRow>& rows, const std::string& filterText,
                                             MidiLearnSession& session, const MessageThreadPoster& post)
{
    MidiBindingTableReport report;
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH
                                    | ImGuiTableFlags_BordersV | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    // When ImGui skips the table, `EndTable` must not be called, and the report goes back empty.
    if (! ImGui::BeginTable ("MidiBindingTable", 5, flags, { 0.0f, 0.0f }, 0.0f))
        return report;

    // Keeps the header row in sight while the rows scroll beneath it.
    ImGui::TableSetupScrollFreeze (0, 1);
    // The only stretching column: it gets what the fixed ones leave, which together ask for 122 +
    // 58 + 48 + 103 = 331 before padding.
    ImGui::TableSetupColumn ("Control", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn ("Mode", ImGuiTableColumnFlags_WidthFixed, 122.0f);
    ImGui::TableSetupColumn ("Ch", ImGuiTableColumnFlags_WidthFixed, 58.0f);
    ImGui::TableSetupColumn ("CC", ImGuiTableColumnFlags_WidthFixed, 48.0f);
    ImGui::TableSetupColumn ("Actions", ImGuiTableColumnFlags_WidthFixed, 103.0f);
    ImGui::TableHeadersRow();

    const auto filter = automationSearchLower (filterText);

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        // A skipped row still uses up its index. If row 1 of four is filtered out, the report
        // lists 0, 2 and 3, and the remaining rows keep their widget IDs while the filter changes.
        if (row.processor == nullptr || ! midiRowMatches (row, filter))
            continue;

        auto values = shownMidiBinding (*row.processor);
        bool changed = false;

        // The combo, drag and Clear labels are the same in each row; the pushed index is what
        // tells them apart.
        ImGui::PushID (static_cast<int> (i));
        ImGui::TableNextRow();

        ImGui::TableSetColumnIndex (0);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted (row.label.c_str(), row.label.c_str() + row.label.size());
        if (ImGui::IsItemHovered() && ! row.detail.empty())
            ImGui::SetTooltip ("%s", row.detail.c_str());

        ImGui::TableSetColumnIndex (1);
        changed |= midiModeCombo (values.type);

        ImGui::TableSetColumnIndex (2);
        changed |= midiChannelCombo (values.channel);

        ImGui::TableSetColumnIndex (3);
        ImGui::SetNextItemWidth (-1.0f);
        int controller = values.controller;
        if (ImGui::DragInt ("##midiController", &controller, 1.0f, 0, 127, "%d"))
        {
            // The drag limits do not bind a value typed into the field with Ctrl+click, so the
            // result is clamped again.
            values.controller = std::clamp (controller, 0, 127);
            changed = true;
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("%s", controllerTooltip);

        ImGui::TableSetColumnIndex (4);
        // Read once before the buttons, so the label, the tooltip and the Clear branch agree
        // within this frame even after a click has toggled the session.
        const bool learningThis = session.isLearning (row.node.get());
        const auto address = std::to_string (reinterpret_cast<std::uintptr_t> (row.node.get()));
        const auto learnLabel = std::string (learningThis ? "Stop" : "Learn") + "##MidiLearn_" + address + "_" + std::to_string (i);
        MidiBindingTableReport::Row placed;
        placed.index = i;
        // The click is kept and handled after the rectangle is read, so that nothing comes between
        // the button and its measurement.
        const bool learnClicked = ImGui::SmallButton (learnLabel.c_str());
        placed.learnButton = midiTableItemRect();
        if (learnClicked)
            session.toggle (row.node);   // stops this row, or another row's learn before arming this one
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("%s", learningThis ? "Stop listening for this control." : learnTooltip);

        ImGui::SameLine (0.0f, 4.0f);
        // Fixed before Clear can set the type to 0, so that `BeginDisabled` and `EndDisabled` stay
        // paired in the frame of the click. It looks at the edited copy: choosing Off in the combo
        // greys out Clear in the same frame.
        const bool unbound = values.type == 0;
        if (unbound)
            ImGui::BeginDisabled (true);
        const bool clearClicked = ImGui::SmallButton ("Clear##MidiBinding");
        placed.clearButton = midiTableItemRect();
        placed.clearEnabled = ! unbound;
        report.rows.push_back (placed);
        if (clearClicked)
        {
            // Ends the learn along with the binding; otherwise the next captured message would
            // bind the control again.
            if (learningThis)
                session.stop();
            values.type = 0;
            changed = true;
        }
        if (unbound)
            ImGui::EndDisabled();
        // A disabled item does not count as hovered by default, and the tooltip explaining why
        // Clear is greyed out would never appear.
        if (ImGui::IsItemHovered (ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip ("%s", unbound ? "This control has no MIDI binding." : "Clear this MIDI binding.");

        // Several edits of one frame go out in one call.
        if (changed)
            postMidiBinding (post, row.node, values);

        ImGui::PopID();
    }

    ImGui::EndTable();
    return report;
}

} // namespace Quorvane::Nimbrel::UI

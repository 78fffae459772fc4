/*
 * Draws the layout inspector window and turns the input of its widgets into edits of the live
 * front panel. One call per frame sets up the window and runs the sections in a fixed order.
 * Discrete edits keep a copy of the old state and hand it to the host as the undo step; continuous
 * ones write each new value at once and leave the undo step to the edit gesture, under a key of
 * their own. The writes made here hold the host's document lock in short scopes, which end before
 * the host is notified or given the change.
 */
#include "ui/canvas/FrontPanelLayoutInspector.h"

#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelModel.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelInspectorRules.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/ImGuiUserText.h"
#include "ui/components/Utf8TextCut.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr const char* addFromGraphHintRoot =
        "Select a supported knob/control node in Edit Graph first. Use 'Show source in graph' to jump from the "
        "selected front-panel control back to its node.";
    constexpr const char* addFromGraphHintNested =
        "Front-panel controls belong to the root patch. Return to Patch - level 0 to add graph controls.";
    constexpr const char* layoutHelpText =
        "Drag controls to position them. Drag empty canvas to marquee-select. Ctrl/Shift-click toggles selection. "
        "Delete removes selected front-panel links. Empty Name uses the graph node name. Use Panel to move controls "
        "between pages.";

    // The alpha stored in argb is ignored in favour of the argument, so one accent can serve as
    // border, hover and pressed tint at different strengths. 0xFF336699 gives 0.2, 0.4 and 0.6
    // with the given alpha.
    ImVec4 inspectorAccentAt (std::uint32_t argb, float alpha) noexcept
    {
        return { static_cast<float> ((argb >> 16) & 0xffu) / 255.0f, static_cast<float> ((argb >> 8) & 0xffu) / 255.0f,
                 static_cast<float> (argb & 0xffu) / 255.0f, alpha };
    }

    std::uint32_t argbFromFloats (const float rgba[4]) noexcept
    {
        const auto channel = [] (float v)
        {
            // A channel above 1 would spill into its neighbour's bits after the shift, hence the
            // clamp. std::clamp does not catch NaN, so non-finite values become 0 first.
            const auto clamped = std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
            // The added half rounds to the nearest step: 0.5 gives 127.5 + 0.5, stored as 128.
            // Plain truncation could lower a byte by one on its way through inspectorAccentAt and
            // back.
            return static_cast<std::uint32_t> (clamped * 255.0f + 0.5f);
        };
        // ImGui's array runs red, green, blue, alpha, while the stored colour has alpha in the top
        // byte.
        return (channel (rgba[3]) << 24) | (channel (rgba[0]) << 16) | (channel (rgba[1]) << 8) | channel (rgba[2]);
    }

    // Selection and running gesture go together, so that no gesture carries on for items that are
    // no longer selected. Called where the active page is about to change or has just been
    // deleted.
    void clearPanelSelection (const FrontPanelInspectorEnvironment& env)
    {
        env.selection->clearFrontPanelSelection();
        env.gesture->cancel();
    }
} // namespace

//==============================================================================
float frontPanelInspectorFieldWidth()
{
    // A negative item width makes ImGui end the field that many pixels before the right edge: a
    // label 77 wide with a spacing of 4 gives -81.
    return -(ImGui::CalcTextSize ("Orientation").x + ImGui::GetStyle().ItemInnerSpacing.x);
}

void drawFrontPanelInspectorNote (const char* text)
{
    ImGui::PushTextWrapPos (0.0f);
    // The text goes in as an argument, not as the format, so a percent sign in a note is printed
    // as it stands.
    ImGui::TextDisabled ("%s", text);
    ImGui::PopTextWrapPos();
}

void copyToInspectorBuffer (char* buffer, std::size_t size, const juce::String& text)
{
    // Without this test, size - 1 would wrap around to a huge length.
    if (size == 0)
        return;
    // The cut is made in bytes, not characters: a buffer of 128 takes at most 127 bytes of text,
    // and the zero fill below supplies the terminating NUL.
    const auto cut = cutUtf8ToBytes (text.toStdString(), size - 1);
    std::memset (buffer, 0, size);
    std::memcpy (buffer, cut.data(), cut.size());
}

bool commitFrontPanelInspectorEdit (GraphCanvasHost& host, ser::FrontPanelState& state, const juce::String& undoName,
                                    const std::function<void (ser::FrontPanelState&)>& change)
{
    // The copy must be taken before the change runs, as it serves both for the comparison and as
    // the state that undo returns to. It follows that callers must not have written the new value
    // into state already.
    auto before = state;
    {
        const auto changing = host.lockDocumentForChange();
        change (state);
    }
    // Confirming a field without altering it, or choosing the value already set, ends here and
    // leaves no undo step.
    if (ser::frontPanelStatesEqual (before, state))
        return false;
    host.commitFrontPanelChange (undoName, std::move (before), true);
    return true;
}

//==============================================================================
void FrontPanelLayoutInspector::noteWidget (const std::string& key)
{
    // ImGui reports the rectangle of the last item submitted, so this has to be called directly
    // after the widget, before anything else is drawn.
    const auto min = ImGui::GetItemRectMin();
    const auto max = ImGui::GetItemRectMax();
    widgetRects[key] = { min.x, min.y, max.x - min.x, max.y - min.y };
}

bool FrontPanelLayoutInspector::button (const char* label, ImVec2 size)
{
    const bool pressed = ImGui::Button (label, size);
    // The key is what follows the first "##": "+ Page##front-panel-add-page" is noted as
    // "front-panel-add-page". A label without "##" is its own key.
    const std::string_view text (label);
    const auto hashes = text.find ("##");
    noteWidget (std::string (hashes == std::string_view::npos ? text : text.substr (hashes + 2)));
    return pressed;
}

void FrontPanelLayoutInspector::draw (const FrontPanelInspectorEnvironment& env, const CanvasRect& rect)
{
    if (env.host == nullptr || env.selection == nullptr || env.gesture == nullptr || env.view == nullptr)
        return;
    // Cleared before the next early return, so that a frame which draws no window leaves no
    // rectangles of an earlier one behind.
    widgetRects.clear();
    auto* state = env.host->getFrontPanel();
    if (state == nullptr || ! rect.hasArea())
        return;

    // The window's tints use the accent as it was at the start of the frame; a colour picked below
    // reaches them in the next frame.
    const auto accent = state->accent;
    ImGui::SetNextWindowPos (rect.topLeft(), ImGuiCond_Always);
    ImGui::SetNextWindowSize ({ rect.width, rect.height }, ImGuiCond_Always);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, 9.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 12.0f, 12.0f });
    // The ImU32 literals are in ImGui's default packing, alpha then blue, green, red, unlike the
    // panel's ARGB accent. Swapping one kind for the other exchanges red and blue.
    ImGui::PushStyleColor (ImGuiCol_WindowBg, ImU32 (0xEB170F0Cu));
    ImGui::PushStyleColor (ImGuiCol_Border, inspectorAccentAt (accent, 0.25f));
    ImGui::PushStyleColor (ImGuiCol_Text, ImU32 (0xEBF8F2EEu));
    ImGui::PushStyleColor (ImGuiCol_TextDisabled, ImU32 (0xA5D0C4B9u));
    ImGui::PushStyleColor (ImGuiCol_Header, inspectorAccentAt (accent, 0.32f));
    ImGui::PushStyleColor (ImGuiCol_HeaderHovered, inspectorAccentAt (accent, 0.46f));
    ImGui::PushStyleColor (ImGuiCol_HeaderActive, inspectorAccentAt (accent, 0.58f));
    ImGui::PushStyleColor (ImGuiCol_Button, ImU32 (0xE62A1E18u));
    ImGui::PushStyleColor (ImGuiCol_ButtonHovered, inspectorAccentAt (accent, 0.30f));
    ImGui::PushStyleColor (ImGuiCol_ButtonActive, inspectorAccentAt (accent, 0.50f));

    constexpr auto flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
                         | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // The part after "###" alone forms the window's ID, so the visible title can change without
    // ImGui taking it for a new window.
    if (ImGui::Begin ("Front Panel###NimbrelFrontPanelLayoutInspector", nullptr, flags))
    {
        auto& host = *env.host;
        ImGui::TextUnformatted ("FRONT PANEL");
        ImGui::Spacing();

        // The picker edits alpha as well, so the accent's own alpha is passed here instead of a
        // fixed tint strength.
        const auto shown = inspectorAccentAt (state->accent, static_cast<float> (state->accent >> 24) / 255.0f);
        float rgba[4] = { shown.x, shown.y, shown.z, shown.w };
        if (ImGui::ColorEdit4 ("Accent##front-panel-accent", rgba, ImGuiColorEditFlags_NoInputs))
        {
            {
                const auto changing = host.lockDocumentForChange();
                state->accent = argbFromFloats (rgba);
            }
            host.notifyDocumentChanged (true);
        }
        // Begin and commit run in every frame the window is drawn in, not only when the colour
        // changed, because the frame in which the picker is let go need not bring a new value.
        // Both must name the same key.
        beginFrontPanelEdit (*env.gesture, host, "accent-colour", "Change Front Panel Accent");
        commitFrontPanelEdit (*env.gesture, host, "accent-colour", true);

        drawCanvasSection (env, *state);

        // The background image section.
        if (env.drawBackgroundSection)
            env.drawBackgroundSection (state->background);

        ImGui::Separator();
        ImGui::TextUnformatted ("Widgets");
        // The popup is opened and drawn at the same ID level of this window. An ID pushed between
        // the two would make ImGui look for a different popup and show nothing.
        if (button ("Add Widget...##front-panel-add-widget", { -1.0f, 30.0f }))
            ImGui::OpenPopup ("front-panel-add-widget-popup");
        if (env.drawAddWidgetPopup)
            env.drawAddWidgetPopup();

        drawSnappingSection (env, *state);
        drawPagesSection (env, *state);
        drawSelectedControls (env, *state);
        drawAddFromGraphSection (env);

        ImGui::PushTextWrapPos (0.0f);
        ImGui::TextUnformatted (layoutHelpText);
        ImGui::PopTextWrapPos();
    }
    // ImGui requires End even when Begin returned false, so it stands outside the block. The two
    // pop counts below must match the ten colours and three style variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor (10);
    ImGui::PopStyleVar (3);
}

void FrontPanelLayoutInspector::drawCanvasSection (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state)
{
    auto& host = *env.host;
    auto& view = *env.view;
    // Read first and written only when out of range: a host saves the document on a thread of its
    // own, under the document lock, while this frame draws.
    if (const auto clamped = ser::clampedFrontPanelCanvasSize (state.canvas);
        clamped.width != state.canvas.width || clamped.height != state.canvas.height)
    {
        // This correction makes no undo step and sends no notification; it only brings a size from
        // outside the range back into it.
        const auto changing = host.lockDocumentForChange();
        state.canvas = clamped;
    }

    ImGui::Separator();
    ImGui::TextUnformatted ("Canvas");
    drawFrontPanelInspectorNote ("Fixed artboard shared by all front-panel pages.");
    ImGui::PushItemWidth (frontPanelInspectorFieldWidth());

    const auto sizeField = [&] (const char* label, const char* key, float& value, float minimum)
    {
        // The widget works on a copy, so that the live size is written only under the lock.
        auto edited = value;
        const bool changed = ImGui::DragFloat (label, &edited, 1.0f, minimum, 4096.0f, "%.0f px");
        noteWidget (std::string ("front-panel-") + key);
        if (changed)
        {
            {
                const auto changing = host.lockDocumentForChange();
                value = edited;
                // DragFloat's limits hold for dragging, but a number typed into the field can
                // exceed them, so the stored size is clamped again.
                ser::clampFrontPanelCanvasSize (state);
            }
            // A smaller canvas can leave the scroll position beyond its end. The inner maximum
            // keeps the upper bound from falling below 0, which std::clamp does not allow.
            view.scrollX = std::clamp (view.scrollX, 0.0f, std::max (view.maxScrollX, 0.0f));
            view.scrollY = std::clamp (view.scrollY, 0.0f, std::max (view.maxScrollY, 0.0f));
            host.notifyDocumentChanged (true);
        }
        // The field's key also names its gesture, which keeps width and height apart as two
        // separate edits.
        beginFrontPanelEdit (*env.gesture, host, key, "Resize Front Panel Canvas");
        commitFrontPanelEdit (*env.gesture, host, key, true);
    };
    sizeField ("Width##front-panel-canvas-width", "canvas-width", state.canvas.width, 320.0f);
    sizeField ("Height##front-panel-canvas-height", "canvas-height", state.canvas.height, 220.0f);

    if (button ("Use current viewport##front-panel-canvas-use-current", { -1.0f, 28.0f }))
    {
        const auto area = host.computeLayoutRegions (true).mainArea;
        commitFrontPanelInspectorEdit (host, state, "Resize Front Panel Canvas", [&] (ser::FrontPanelState& s)
        {
            // An area of 5000 by 180 is stored as 4096 by 220, the same limits the two fields
            // above use.
            s.canvas.width = std::clamp (area.getWidth(), 320.0f, 4096.0f);
            s.canvas.height = std::clamp (area.getHeight(), 220.0f, 4096.0f);
        });
        // The view goes back to the top left even when the size was already the same and no undo
        // step was made.
        view.scrollX = view.scrollY = 0.0f;
    }

    if (button ("Fit editor to canvas##front-panel-canvas-fit-editor", { -1.0f, 28.0f }) && env.requestGraphCommand)
        env.requestGraphCommand (frontPanelFitEditorCommand);

    ImGui::PopItemWidth();
}

void FrontPanelLayoutInspector::drawSnappingSection (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state)
{
    auto& host = *env.host;
    ImGui::Separator();
    ImGui::TextUnformatted ("Snapping");
    drawFrontPanelInspectorNote ("Saved with the patch.");

    // The checkbox toggles a copy. If it wrote to the state directly, the commit's copy from
    // before the edit would already hold the new value and the toggle would count as no change.
    auto enabled = state.snap.layoutEnabled;
    const bool toggled = ImGui::Checkbox ("Snap to grid##front-panel-snap-to-grid", &enabled);
    noteWidget ("front-panel-snap-to-grid");
    if (toggled)
        commitFrontPanelInspectorEdit (host, state, "Toggle Front Panel Snapping",
                                       [enabled] (ser::FrontPanelState& s) { s.snap.layoutEnabled = enabled; });

    // A stored NaN is unequal to everything, itself included, so this test catches it as well as a
    // size out of range.
    if (const auto sane = sanitiseGridSize (state.snap.layoutGridSize, 10.0f); sane != state.snap.layoutGridSize)
    {
        const auto changing = host.lockDocumentForChange();
        state.snap.layoutGridSize = sane;
    }
    ImGui::PushItemWidth (frontPanelInspectorFieldWidth());
    auto grid = state.snap.layoutGridSize;
    if (ImGui::DragFloat ("Grid size##front-panel-snap-grid-size", &grid, 1.0f, 2.0f, 256.0f, "%.0f px"))
    {
        {
            const auto changing = host.lockDocumentForChange();
            // A typed size can lie outside the drag limits, so it is made usable before it is
            // stored.
            state.snap.layoutGridSize = sanitiseGridSize (grid, 10.0f);
        }
        host.notifyDocumentChanged (true);
    }
    beginFrontPanelEdit (*env.gesture, host, "snap-grid-size", "Change Front Panel Grid Size");
    commitFrontPanelEdit (*env.gesture, host, "snap-grid-size", true);
    ImGui::PopItemWidth();
}

void FrontPanelLayoutInspector::drawPagesSection (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state)
{
    auto& host = *env.host;
    auto& selection = *env.selection;
    ImGui::Separator();
    ImGui::TextUnformatted ("Pages");

    // Titles and ids come from patch files: the id is the entry's identity and the title is shown
    // whole, whatever "#" it holds.
    juce::String chosen;
    // The loop only records the choice; the active page changes after it, so that all entries of
    // this frame are highlighted against the same page.
    for (const auto& page : state.pages)
    {
        ImGui::PushID (imguiIdOfText (page.id));
        const auto label = imguiUserLabel (frontPanelPageShownTitle (page).toStdString(), "front-panel-inspector-page");
        if (ImGui::Selectable (label.c_str(), page.id == state.activePageId))
            chosen = page.id;
        noteWidget ("page:" + page.id.toStdString());
        ImGui::PopID();
    }
    if (chosen.isNotEmpty())
    {
        // Clicking the page that is already active keeps the selection.
        if (chosen != state.activePageId)
            clearPanelSelection (env);
        {
            const auto changing = host.lockDocumentForChange();
            state.activePageId = chosen;
        }
        host.notifyDocumentChanged (false);
    }

    if (const auto* page = ser::findFrontPanelPage (state, state.activePageId))
    {
        // A copy of the id, because the rename below works on the state that page points into.
        const auto pageId = page->id;
        // The buffer is loaded only when it belongs to another page. Reloading it in each frame
        // would overwrite what the user is typing.
        if (selection.pageNameBufferPageId != pageId.toStdString())
        {
            copyToInspectorBuffer (pageNameBuffer.data(), pageNameBuffer.size(), page->title);
            selection.pageNameBufferPageId = pageId.toStdString();
        }
        ImGui::PushItemWidth (frontPanelInspectorFieldWidth());
        const bool entered = ImGui::InputText ("Page name##front-panel-page-name", pageNameBuffer.data(),
                                               pageNameBuffer.size(), ImGuiInputTextFlags_EnterReturnsTrue);
        noteWidget ("front-panel-page-name");
        // Enter confirms the name, and so does leaving the field after an edit. Should both report
        // the same name, the second commit finds no difference and adds no step.
        if (entered || ImGui::IsItemDeactivatedAfterEdit())
        {
            const auto typed = juce::String::fromUTF8 (pageNameBuffer.data());
            commitFrontPanelInspectorEdit (host, state, "Rename Front Panel Page",
                                           [&] (ser::FrontPanelState& s) { renameFrontPanelPage (s, pageId, typed); });
            // Shows what was stored (the id for an empty name).
            selection.pageNameBufferPageId.clear();
        }
        ImGui::PopItemWidth();
    }

    // Side by side, each at most as wide as the window leaves room for.
    const float half = std::max (1.0f, (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f);
    // With 200 pixels available and a spacing of 8, half is 96, so both buttons shrink to 96 and
    // fill the row exactly. The lower bound of 1 matters because ImGui reads a width of 0 as
    // automatic and a negative one as aligned to the right edge.
    if (button ("+ Page##front-panel-add-page", { std::min (110.0f, half), 28.0f }))
    {
        // The old state is copied before the page is added, since it becomes the undo step.
        auto before = state;
        clearPanelSelection (env);
        {
            const auto changing = host.lockDocumentForChange();
            addFrontPanelPage (state);
        }
        // An empty id matches no page that has one, so the name field reloads from the active page
        // in the next frame.
        selection.pageNameBufferPageId.clear();
        host.commitFrontPanelChange ("Add Front Panel Page", std::move (before), true);
    }

    ImGui::SameLine();
    const bool deletable = canDeleteFrontPanelPage (state, state.activePageId);
    ImGui::BeginDisabled (! deletable);
    if (button ("Delete Page##front-panel-delete-page", { std::min (118.0f, half), 28.0f }) && deletable)
    {
        auto before = state;
        // Held in a named unique_lock instead of a scope, so that it can be released halfway. When
        // nothing was deleted it is released at the end of the block and neither selection nor
        // undo history changes.
        std::unique_lock<std::mutex> changing = host.lockDocumentForChange();
        if (deleteFrontPanelPage (state, state.activePageId).isNotEmpty())
        {
            // Assigning an empty lock releases the document before the selection is cleared and
            // the host takes the change, the same order as in the other edits.
            changing = {};
            clearPanelSelection (env);
            selection.pageNameBufferPageId.clear();
            host.commitFrontPanelChange ("Delete Front Panel Page", std::move (before), true);
        }
    }
    ImGui::EndDisabled();
}

void FrontPanelLayoutInspector::drawAddFromGraphSection (const FrontPanelInspectorEnvironment& env)
{
    auto& host = *env.host;
    ImGui::Separator();
    ImGui::TextUnformatted ("Add from graph selection");

    // Asked anew in each frame, so the button follows the graph selection without any state kept
    // here.
    const bool enabled = host.collectFrontPanelMenuEntries().enabled;
    ImGui::BeginDisabled (! enabled);
    if (button ("Add selected graph control(s)##front-panel-expose-selected", { -1.0f, 30.0f }) && enabled
        && env.requestGraphCommand)
        env.requestGraphCommand (frontPanelShowSelectionCommand);
    ImGui::EndDisabled();

    // A disabled item normally reports no hover, hence the flag. The test refers to the last item
    // drawn, so no widget may come between the button and this line.
    if (! enabled && ImGui::IsItemHovered (ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip ("%s", host.isEditingRootGraph() ? addFromGraphHintRoot : addFromGraphHintNested);
}

} // namespace Quorvane::Nimbrel::UI

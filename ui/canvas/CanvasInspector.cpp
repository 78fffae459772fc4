/*
 * Draws the inspector window for the one selected node and turns what the user does there into
 * parameter edits and requests for group changes. Control runs from `drawCanvasInspector` through
 * a row per parameter to the widget for its type, whose result goes to an `applyInspector…Edit`
 * function and from there to `applyInspectorEdit`, which notes, sets, dispatches and closes the
 * gesture in that order. Changes to a group's entries are not made here but handed to the
 * environment as mutations. Between frames, the fine slider's value and the text buffers live in
 * `CanvasInspectorState`, the reveal and flash of a row in `CanvasGraphState`.
 */
#include "ui/canvas/CanvasInspector.h"

#include "ui/canvas/CanvasDialogLayout.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/components/KnobRules.h"
#include "ui/components/NumberTexts.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float inspectorValueFieldWidth = 82.0f;
    constexpr float inspectorCountFieldWidth = 80.0f;
    constexpr float inspectorStepperButtonWidth = 22.0f;
    constexpr juce::uint32 inspectorFlashMs = 1500;
    // Pointer travel that crosses a slider's whole range at a fine-tuning factor of 1. At a factor
    // of 0.1 the same 180 px cover a tenth of the range.
    constexpr float inspectorFineDragPixels = 180.0f;

    // `withAlpha` replaces the colour's own alpha rather than scaling it, so a caller that wants
    // to keep a theme colour's transparency has to pass that colour's alpha in.
    ImU32 inspectorColour (juce::Colour colour, float alpha) { return colourToImU32 (colour.withAlpha (alpha), 1.0f); }
    ImU32 inspectorColour (ThemeColour colour, float alpha) { return inspectorColour (juce::Colour (colour.argb), alpha); }
    ImVec4 inspectorColourVec (ImU32 packed) { return ImGui::ColorConvertU32ToFloat4 (packed); }

    std::shared_ptr<Loomwork::NodeProcessor> inspectedModule (const NodeComponent& node) { return node.getProcessor(); }

    // Notes the change, lets `set` change the parameter, tells the module when it moved, and ends
    // the gesture when asked.
    template <typename Setter>
    void applyInspectorEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                             Loomwork::Parameter& parameter, bool final, Setter&& set)
    {
        // Without a module or a key nothing happens at all: no note, no change, and no end of
        // gesture even when `final` is set.
        const auto module = inspectedModule (node);
        if (module == nullptr || key.empty())
            return;

        // This has to come before `set`: the callback is given the parameter while it still holds
        // the value from before the edit. It is called even if `set` then finds nothing to change.
        if (env.noteParameterChange)
            env.noteParameterChange (module, key, parameter);

        // `set` returns whether the value moved, so the module hears nothing of an edit that
        // leaves the parameter as it was.
        if (set())
            module->dispatchParameterChange (&parameter, Loomwork::ChangeOrigin::userEdit);

        // This does not depend on `set`: releasing a slider sends the value already in place with
        // `final` set, purely to close the gesture its drag opened.
        if (final && env.finishGesture)
            env.finishGesture();
    }

    // What one entry's pair of buttons shows and does. The id is the same for each stepper, so the
    // caller must have pushed an id of its own, as the group loop does with the entry's index.
    struct InspectorCountStepper
    {
        const char* id = "controls";
        bool showAdd = false, showRemove = false;
        std::function<void()> onAdd, onRemove;
    };

    // The "-" and "+" buttons at the right end of the line before.
    void drawInspectorCountStepper (const InspectorCountStepper& stepper)
    {
        const int shown = (stepper.showAdd ? 1 : 0) + (stepper.showRemove ? 1 : 0);
        if (shown == 0)
            return;

        const auto& style = ImGui::GetStyle();
        ImGui::PushID (stepper.id);
        // One gap fewer than there are buttons: two buttons with a spacing of 8 take 8 + 2 × 22 =
        // 52 px, a single one takes 22.
        const auto width = static_cast<float> (shown - 1) * style.ItemSpacing.x + static_cast<float> (shown) * inspectorStepperButtonWidth;
        ImGui::SameLine (ImGui::GetWindowWidth() - width - style.WindowPadding.x, -1.0f);

        // The order of the conditions matters: a hidden button is never submitted to ImGui, and
        // the callback is looked at after the button has been drawn, so a stepper without one
        // still shows it.
        if (stepper.showRemove && ImGui::Button ("-", { inspectorStepperButtonWidth, 0.0f }) && stepper.onRemove)
            stepper.onRemove();

        if (stepper.showRemove && stepper.showAdd)
            ImGui::SameLine (0.0f, -1.0f);

        if (stepper.showAdd && ImGui::Button ("+", { inspectorStepperButtonWidth, 0.0f }) && stepper.onAdd)
            stepper.onAdd();

        ImGui::PopID();
    }

    // The pin drawn for a parameter, or null. A parameter that claims a pin but carries a nil id
    // counts as having none.
    PinComponent* parameterPinOf (const NodeComponent& node, const Loomwork::Parameter& parameter)
    {
        if (! parameter.hasPin || parameter.pinId.is_nil())
            return nullptr;
        return node.findPin (parameter.pinId);
    }

    // A parameter's value as ImGui's float fields show it: the editor's value text (its step's or
    // range's decimals, with `unit` when given) passed as a format with no conversion in it, which
    // ImGui prints as it stands and neither rounds the value by nor reads typed text with.
    std::string inspectorValueFormat (const Loomwork::Parameter& parameter, float step, float value, bool withUnit)
    {
        auto text = formatParameterValue (value, step, parameter.minimum.load(), parameter.maximum.load()).toStdString();
        if (withUnit && ! parameter.unit.empty())
            text += " " + parameter.unit;
        std::string format;
        // A percent sign is doubled so that ImGui prints it instead of reading it as the start of
        // a conversion: the text "50 %" becomes the format "50 %%" and shows as "50 %" again.
        for (const auto c : text)
            format += c == '%' ? std::string ("%%") : std::string (1, c);
        return format;
    }

    // The float slider; in fine mode (Shift held at its press) the pointer's movement moves the
    // value by the fine-tuning factor, and the slider is shown at that value. Returns the new value
    // when it changed.
    std::optional<float> drawInspectorFloatSlider (CanvasInspectorState& state, const CanvasInspectorEnvironment& env,
                                                   const Loomwork::Parameter& parameter, float step)
    {
        const auto minimum = parameter.minimum.load(), maximum = parameter.maximum.load();
        const auto current = parameter.value.load();
        auto& io = ImGui::GetIO();
        const auto id = ImGui::GetID ("##slider");
        const auto origin = ImGui::GetCursorScreenPos();
        const auto width = std::max (ImGui::CalcItemWidth(), 1.0f);
        const auto height = ImGui::GetFrameHeight();
        // The hit test is done by hand because the slider has not been submitted yet at this
        // point, so ImGui has no item to ask about.
        const bool inside = io.MousePos.x >= origin.x && io.MousePos.x < origin.x + width && io.MousePos.y >= origin.y
                         && io.MousePos.y < origin.y + height;

        // Set in the frame of the press, so that the check for the end of the drag below cannot
        // leave fine mode before the slider has become active.
        bool keep = false;
        // Shift counts at the press alone: pressing it during an ordinary drag does not start fine
        // mode, and letting it go during a fine drag does not end it. A `fineSlider` of 0 means
        // that no slider is in fine mode.
        if (state.fineSlider == 0 && io.KeyShift && ImGui::IsMouseClicked (ImGuiMouseButton_Left)
            && ImGui::IsWindowHovered (ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && inside)
        {
            state.fineSlider = id;
            state.fineValue = std::clamp (current, minimum, maximum);
            keep = true;
        }
        else if (state.fineSlider == id && io.MouseDown[ImGuiMouseButton_Left])
        {
            // The movement is added to the value kept in the state, not to the parameter's, so
            // small steps add up across frames whatever the parameter makes of each one.
            state.fineValue = fineSliderValue (state.fineValue, io.MouseDelta.x, minimum, maximum, env.fineTuningFactor);
        }

        // The ordinary slider, also taken while a different row's slider is the one in fine mode.
        // Differences up to 1e-7 count as no change.
        if (state.fineSlider != id)
        {
            auto value = current;
            if (ImGui::SliderFloat ("##slider", &value, minimum, maximum, inspectorValueFormat (parameter, step, value, true).c_str())
                && std::abs (value - current) > 1.0e-7f)
                return value;
            return std::nullopt;
        }

        // The slider sets its value from the pointer: it is shown the pointer where the fine value
        // lies, and gets the real one back at once.
        const auto t = std::clamp ((state.fineValue - minimum) / (maximum - minimum), 0.0f, 1.0f);
        // These lines follow the layout of ImGui's slider: 2 px of padding at each end, and a grab
        // whose centre stays half its width away from them. With a width of 200 and a grab of 12,
        // `grab` is 6, the centre starts 8 px in and travels 184 px, so a `t` of 0.5 puts the
        // pointer at 8 + 92 = 100, the middle.
        const auto grab = std::min (std::max (width - 4.0f, 0.0f), ImGui::GetStyle().GrabMinSize) * 0.5f;
        const auto x0 = origin.x + 2.0f + grab;
        const auto span = origin.x + width - 2.0f - grab - x0;
        const auto realPointerX = io.MousePos.x;
        io.MousePos.x = span > 0.0f ? x0 + span * t : x0;
        auto shown = state.fineValue;
        ImGui::SliderFloat ("##slider", &shown, minimum, maximum, inspectorValueFormat (parameter, step, shown, true).c_str());
        io.MousePos.x = realPointerX;
        // The slider may have written its own reading of the placed pointer into `shown`. That
        // reading, held to the range, is what the next frame's movement starts from.
        state.fineValue = std::clamp (shown, minimum, maximum);

        // Fine mode ends with the drag. The value is still compared and returned below, so
        // movement made up to the last frame is not dropped.
        if ((! ImGui::IsItemActive() && ! keep) || ImGui::IsItemDeactivated())
            state.fineSlider = 0;

        if (std::abs (state.fineValue - current) > 1.0e-7f)
            return state.fineValue;
        return std::nullopt;
    }

    // Draws the widget for the parameter's type and applies what it reports. Typed values, ticks
    // and picks are complete edits and pass `final` as true. Slider movements pass false and are
    // followed by one final edit on release, which makes a whole drag one gesture.
    void drawInspectorValueWidget (CanvasInspectorState& state, const CanvasInspectorEnvironment& env, NodeComponent& node,
                                   const std::string& key, Loomwork::Parameter& parameter)
    {
        // With these flags a number field reports its value on Enter. `typed` is a local copy, so
        // leaving the field any other way leaves the parameter alone.
        constexpr ImGuiInputTextFlags confirmFlags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll;

        switch (parameter.type)
        {
            case Loomwork::ParameterType::floatValue:
            {
                const auto minimum = parameter.minimum.load(), maximum = parameter.maximum.load();
                auto typed = parameter.value.load();
                // The step decides how many decimals are shown; without a module it is 0.
                const auto step = node.getProcessor() != nullptr ? shownParameterStep (*node.getProcessor(), key) : 0.0f;
                ImGui::SetNextItemWidth (inspectorValueFieldWidth);
                // Text such as "nan" or "inf" can parse as a float, so it is turned away before
                // the clamp. The limits are put in order first because `std::clamp` needs the
                // lower one first: 12 typed into a range of 0 to 10 becomes 10.
                if (ImGui::InputFloat ("##value", &typed, 0.0f, 0.0f, inspectorValueFormat (parameter, step, typed, false).c_str(), confirmFlags)
                    && std::isfinite (typed))
                    applyInspectorFloatEdit (env, node, key, parameter, std::clamp (typed, std::min (minimum, maximum), std::max (minimum, maximum)), true);

                // An empty or reversed range gets the field but no slider. The fine slider relies
                // on this, since it divides by `maximum - minimum`.
                if (maximum > minimum)
                {
                    ImGui::SameLine (0.0f, 7.0f);
                    ImGui::SetNextItemWidth (-1.0f);
                    if (const auto moved = drawInspectorFloatSlider (state, env, parameter, step))
                        applyInspectorFloatEdit (env, node, key, parameter, *moved, false);
                    // This asks about the last item submitted, which is the slider drawn inside
                    // `drawInspectorFloatSlider`. Another widget drawn in between would break the
                    // end of the gesture.
                    if (ImGui::IsItemDeactivated())
                        applyInspectorFloatEdit (env, node, key, parameter, parameter.value.load(), true);
                }
                break;
            }

            case Loomwork::ParameterType::integerValue:
            {
                auto typed = static_cast<int> (parameter.intValue.load());
                ImGui::SetNextItemWidth (inspectorValueFieldWidth);
                if (ImGui::InputInt ("##value", &typed, 0, 0, confirmFlags))
                    applyInspectorIntEdit (env, node, key, parameter, typed, true);

                ImGui::SameLine (0.0f, 7.0f);
                ImGui::SetNextItemWidth (-1.0f);
                // Read again rather than reusing `typed`, so the slider already shows a number
                // entered in the field this frame.
                auto slid = static_cast<int> (parameter.intValue.load());
                if (ImGui::SliderInt ("##slider", &slid, parameter.intMinimum, parameter.intMaximum, "%d")
                    && slid != parameter.intValue.load())
                    applyInspectorIntEdit (env, node, key, parameter, slid, false);
                // A press that moved nothing has noted no change, so unlike the float slider this
                // one closes a gesture only after an edit.
                if (ImGui::IsItemDeactivatedAfterEdit())
                    applyInspectorIntEdit (env, node, key, parameter, parameter.intValue.load(), true);
                break;
            }

            case Loomwork::ParameterType::toggleValue:
            {
                auto on = parameter.boolValue.load();
                if (ImGui::Checkbox ("##value", &on))
                    applyInspectorBoolEdit (env, node, key, parameter, on, true);
                break;
            }

            case Loomwork::ParameterType::textValue:
            {
                // The buffer's key includes the module's id, so two modules with a parameter of
                // the same name keep separate texts. `isNew` is true the first time a field is
                // drawn and makes the refresh below fill its buffer.
                const auto scoped = makeNodeScopedKey (&node, key);
                const auto [found, isNew] = state.textFields.try_emplace (scoped);
                auto& field = found->second;
                // The same id that `InputText` computes for itself below, as both are called in
                // the same id scope. It tells before the field is drawn whether the user is typing
                // in it, in which case the buffer must not be overwritten.
                const auto fieldId = ImGui::GetID ("##value");
                refreshInspectorTextField (field, parameter.textValue, isNew, ImGui::GetActiveID() == fieldId);

                ImGui::SetNextItemWidth (-1.0f);
                const bool entered = ImGui::InputText ("##value", field.buffer.data(), field.buffer.size(),
                                                       ImGuiInputTextFlags_EnterReturnsTrue);
                // Unlike the number fields, a text is also taken over when the user leaves the
                // field after changing it.
                if (entered || ImGui::IsItemDeactivatedAfterEdit())
                {
                    const std::string text (field.buffer.data());
                    applyInspectorTextEdit (env, node, key, parameter, text, true);
                    // Records what the buffer now stands for, so that the next frame's refresh
                    // does not take the user's own edit for a change from elsewhere.
                    field.shown = parameter.textValue;
                }
                break;
            }

            case Loomwork::ParameterType::choiceValue:
            {
                ImGui::SetNextItemWidth (-1.0f);
                const auto preview = inspectorChoicePreview (parameter);
                if (ImGui::BeginCombo ("##choice", preview.c_str()))
                {
                    const auto current = parameter.intValue.load();
                    for (std::size_t i = 0; i < parameter.options.size(); ++i)
                    {
                        const auto option = parameter.options[i];   // a copy: the edit may touch the list's owner
                        // The part after "##" is not displayed but belongs to the item's id, and
                        // the index in it keeps two options with the same label and value apart.
                        const auto label = fmt::format ("{} ({})##option-{}", option.label, option.value, i);
                        const bool selected = option.value == current;
                        // The edit carries the option's value, not its position in the list:
                        // options with the values 10 and 20 store 10 or 20, never 0 or 1.
                        if (ImGui::Selectable (label.c_str(), selected))
                            applyInspectorChoiceEdit (env, node, key, parameter, option.value, true);
                        if (selected)
                            ImGui::SetItemDefaultFocus();
                    }
                    ImGui::EndCombo();
                }
                break;
            }

            default:
                ImGui::TextDisabled ("%s", "-");
                break;
        }
    }

    // Draws one parameter's row: label, range or unit, value widget, and behind them a highlight
    // while the pin is hovered or the row is flashing. The row is one ImGui group, so that its
    // extent and hover can be asked for as a whole once it is complete.
    void drawParameterRow (CanvasGraphState& graphState, CanvasInspectorState& state,
                           const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                           Loomwork::Parameter& parameter, juce::Colour accent)
    {
        const auto label = parameter.displayName.empty() ? key : parameter.displayName;
        ImGui::PushID (key.c_str());
        ImGui::BeginGroup();

        auto* pin = parameterPinOf (node, parameter);
        const bool pinHovered = pin != nullptr && pin->isHovered();
        const auto start = ImGui::GetCursorScreenPos();
        auto* drawList = ImGui::GetWindowDrawList();
        // The highlight must lie under the row, but its height is known only after the row has
        // been drawn. The contents therefore go to channel 1, the rectangle later to channel 0,
        // and the merge puts channel 0 underneath. The merge must be reached on each path out of
        // the row.
        drawList->ChannelsSplit (2);
        drawList->ChannelsSetCurrent (1);

        ImGui::TextDisabled ("%s", label.c_str());
        ImGui::SameLine (0.0f, -1.0f);
        const auto range = inspectorRangeText (parameter);
        if (! range.empty())
        {
            const auto textWidth = ImGui::CalcTextSize (range.c_str()).x;
            // Right-aligned, but never further left than the end of the label: with the content's
            // right edge at 300 and a text of 40 the range starts at 260, or at 270 if the label
            // reaches that far.
            ImGui::SetCursorPosX (std::max (ImGui::GetWindowContentRegionMax().x - textWidth, ImGui::GetCursorPosX()));
            ImGui::TextDisabled ("%s", range.c_str());
        }
        else
        {
            // Ends the line that `SameLine` kept open; otherwise the value widget would land
            // beside the label.
            ImGui::NewLine();
        }

        float flash = 0.0f;
        bool flashing = false;
        // A reveal request is used up by the first frame that draws the row, so the user can
        // scroll away afterwards. It turns into a flash starting at this frame's time, which the
        // next block already draws at full strength.
        if (graphState.revealParameterKey == key)
        {
            ImGui::SetScrollHereY (0.5f);
            graphState.revealParameterKey.clear();
            graphState.flashParameterKey = key;
            graphState.flashStartTime = env.nowMs;
        }
        if (graphState.flashParameterKey == key)
        {
            if (const auto alpha = inspectorFlashAlpha (env.nowMs - graphState.flashStartTime))
            {
                flash = *alpha;
                flashing = true;
            }
            else
            {
                graphState.flashParameterKey.clear();
            }
        }

        drawInspectorValueWidget (state, env, node, key, parameter);

        // From here on the last item is the whole row, which the rectangle's lower edge and the
        // hover test below depend on.
        ImGui::EndGroup();
        drawList->ChannelsSetCurrent (0);
        if (pinHovered || flashing)
        {
            // The hover highlight swings between 0.05 and 0.25 in alpha. Taking the time modulo
            // 600 ms keeps the float small, so it does not lose precision as the clock grows.
            const auto pulse = 0.15f + 0.1f * std::sin (8.0f * static_cast<float> (env.nowMs % 600000u) * 0.001f);
            // A row that is both hovered and flashing takes the stronger of the two, so a fading
            // flash passes into the pulse.
            const auto alpha = pinHovered ? std::max (flash, pulse) : flash;
            drawList->AddRectFilled (start, { start.x + ImGui::GetContentRegionAvail().x, ImGui::GetItemRectMax().y },
                                     inspectorColour (accent, alpha), 4.0f);
        }
        // The row's pin lights up in the graph while the pointer is over the row.
        if (pin != nullptr && ImGui::IsItemHovered (ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
            node.setParameterPinHighlight (key, true, false);

        drawList->ChannelsMerge();
        ImGui::PopID();
        ImGui::Spacing();
    }

    std::string inspectorUpperCase (const std::string& text) { return juce::String::fromUTF8 (text.c_str()).toUpperCase().toStdString(); }
} // namespace

//==============================================================================
CanvasInspectorEnvironment makeCanvasInspectorEnvironment (GraphCanvasHost& view, GraphCanvasComponent& canvas,
                                                           CanvasDeferredRequests& requests, MessageThreadPoster postWhileAlive,
                                                           std::function<void()> commitNow, juce::uint32 nowMs)
{
    // The callbacks hold the canvas and the requests by reference, so the environment must not
    // outlive either of them.
    CanvasInspectorEnvironment env;
    env.view = &view;
    env.noteParameterChange = [&canvas] (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& key,
                                         const Loomwork::Parameter& parameter)
    {
        canvas.recordInlineParameterEdit (module, key, parameter, true);
    };
    // The commit is posted rather than called, so it does not run inside the widget code that
    // ended the gesture. It is passed as a copy, which lets one environment finish several
    // gestures.
    env.finishGesture = [post = std::move (postWhileAlive), commit = std::move (commitNow)]
    {
        if (post && commit)
            post (commit);
    };
    // The graph's structure changes only on the message thread, after the frame.
    env.requestStructuralMutation = [&requests] (StructuralMutation mutation) { requests.requestStructuralMutation (std::move (mutation)); };
    env.fineTuningFactor = knobInteractionSettings().fineTuningFactor.load();
    env.nowMs = nowMs;
    return env;
}

// A key that is unique across modules: the module's id, a colon, then the parameter's key. Without
// a node or module the bare key is returned.
std::string makeNodeScopedKey (const NodeComponent* node, const std::string& key)
{
    if (node == nullptr || node->getProcessor() == nullptr)
        return key;
    return uuids::to_string (node->getProcessor()->id) + ":" + key;
}

// The parameters shown under a group's heading. An entry maps each template's key to the module's
// own key for it, and the latter is collected. Groups the user cannot resize are not looked at, so
// their parameters stay among the plain rows.
std::unordered_set<std::string> inspectorGroupedKeys (const Loomwork::NodeProcessor& module)
{
    std::unordered_set<std::string> keys;
    for (const auto* group : inspectorGroups (module))
        for (const auto& entry : group->entries)
            for (const auto& member : group->templates)
                if (member.isParameter != 0)
                    if (const auto found = entry.parameterKeys.find (member.key); found != entry.parameterKeys.end())
                        keys.insert (found->second);
    return keys;
}

// The rows above the groups, in the module's order. Names in that order without a parameter are
// skipped, as are hidden and grouped parameters.
std::vector<std::string> inspectorPlainKeys (const Loomwork::NodeProcessor& module)
{
    const auto grouped = inspectorGroupedKeys (module);
    std::vector<std::string> keys;
    for (const auto& key : module.parameterOrder)
    {
        const auto* parameter = module.findParameter (key);
        if (parameter != nullptr && parameter->visible && ! grouped.contains (key))
            keys.push_back (key);
    }
    return keys;
}

// The pointers lead into the module's own map and hold only as long as its groups stay in place,
// which is why entries must not be added or removed while these lists are being walked.
std::vector<const Loomwork::VariablePinGroup*> inspectorGroups (const Loomwork::NodeProcessor& module)
{
    std::vector<const Loomwork::VariablePinGroup*> groups;
    for (const auto& name : module.variableGroupOrder)
        if (const auto found = module.variableGroups.find (name); found != module.variableGroups.end() && found->second.userResizable)
            groups.push_back (&found->second);
    return groups;
}

// Both comparisons are strict, so a single step cannot leave the limits: with 2 entries, a minimum
// of 2 and a maximum of 4 the result is { false, true }, nothing to remove but room to add.
GroupStepperButtons groupStepperButtons (const Loomwork::VariablePinGroup& group) noexcept
{
    const auto count = static_cast<std::int64_t> (group.entries.size());
    return { group.minimum < count, group.maximum > count };
}

// If the maximum lies below the minimum, the minimum wins, a case `std::clamp` does not allow:
// minimum 2, maximum 1 and a request of 5 give 2. With limits of 1 and 8 a request of 12 gives 8.
std::int32_t clampGroupCount (const Loomwork::VariablePinGroup& group, std::int32_t requested) noexcept
{
    return std::min (std::max (requested, group.minimum), std::max (group.minimum, group.maximum));
}

// Moves the value by the share of the range the pointer crossed, scaled by the factor: from 5 in a
// range of 0 to 10, 18 px at a factor of 0.1 add 18 / 180 × 10 × 0.1 = 0.1, giving 5.1. Reversed
// limits are put in order first.
float fineSliderValue (float value, float deltaX, float minimum, float maximum, float fineTuningFactor) noexcept
{
    const auto lower = std::min (minimum, maximum), upper = std::max (minimum, maximum);
    const auto moved = value + deltaX / inspectorFineDragPixels * (upper - lower) * fineTuningFactor;
    // A movement that cannot be computed leaves the old value standing, held to the range; if that
    // is not finite either, the lower limit is used.
    if (! std::isfinite (moved))
        return std::isfinite (value) ? std::clamp (value, lower, upper) : lower;
    return std::clamp (moved, lower, upper);
}

// Fades in a straight line from 0.6 at the start through 0.3 at 750 ms. From 1500 ms on there is
// no value, which the row takes as the signal to forget the flash.
std::optional<float> inspectorFlashAlpha (juce::uint32 elapsedMs) noexcept
{
    if (elapsedMs >= inspectorFlashMs)
        return std::nullopt;
    return (1.0f - static_cast<float> (elapsedMs) / static_cast<float> (inspectorFlashMs)) * 0.6f;
}

// Integers show their limits and unit, as in "[0, 8] Hz"; other types show the unit alone. An
// empty result tells the row to leave that space blank.
std::string inspectorRangeText (const Loomwork::Parameter& parameter)
{
    if (parameter.type == Loomwork::ParameterType::integerValue)
    {
        auto text = fmt::format ("[{}, {}]", parameter.intMinimum, parameter.intMaximum);
        if (! parameter.unit.empty())
            text += " " + parameter.unit;
        return text;
    }
    return parameter.unit;
}

// A stored value that matches no option is shown as the first one. This affects the display only:
// the parameter keeps its value until the user picks something.
std::string inspectorChoicePreview (const Loomwork::Parameter& parameter)
{
    if (parameter.options.empty())
        return "<empty>";
    const auto current = parameter.intValue.load();
    const auto found = std::find_if (parameter.options.begin(), parameter.options.end(),
                                     [current] (const Loomwork::ChoiceOption& option) { return option.value == current; });
    const auto& option = found != parameter.options.end() ? *found : parameter.options.front();
    return fmt::format ("{} ({})", option.label, option.value);
}

// Copies the parameter's text into the edit buffer when the two have drifted apart and returns
// whether it did. A field being edited is left alone, except on its first use, when the buffer has
// no contents yet.
bool refreshInspectorTextField (CanvasInspectorState::TextField& field, const std::string& parameterText, bool isNew, bool editing)
{
    if (! isNew && (editing || field.shown == parameterText))
        return false;

    // One byte of the buffer is held back for the terminating zero, which the fill below supplies
    // while also clearing the rest of a longer earlier text.
    const auto cut = cutUtf8ToBytes (parameterText, field.buffer.size() - 1);
    field.buffer.fill (0);
    std::memcpy (field.buffer.data(), cut.data(), cut.size());
    // The full text is remembered, not the cut one. Otherwise a text longer than the buffer would
    // never compare equal and would be copied again each frame.
    field.shown = parameterText;
    return true;
}

//==============================================================================
void applyInspectorFloatEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                              Loomwork::Parameter& parameter, float value, bool final)
{
    applyInspectorEdit (env, node, key, parameter, final, [&] { return parameter.setFloatValue (value); });
}

void applyInspectorIntEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                            Loomwork::Parameter& parameter, std::int32_t value, bool final)
{
    applyInspectorEdit (env, node, key, parameter, final, [&] { return parameter.setIntValue (value); });
}

void applyInspectorBoolEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                             Loomwork::Parameter& parameter, bool value, bool final)
{
    applyInspectorEdit (env, node, key, parameter, final, [&] { return parameter.setBoolValue (value); });
}

// Takes the option's value, since a choice is stored in the same integer as an integer parameter
// and is set the same way.
void applyInspectorChoiceEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                               Loomwork::Parameter& parameter, std::int32_t optionValue, bool final)
{
    applyInspectorEdit (env, node, key, parameter, final, [&] { return parameter.setIntValue (optionValue); });
}

void applyInspectorTextEdit (const CanvasInspectorEnvironment& env, NodeComponent& node, const std::string& key,
                             Loomwork::Parameter& parameter, const std::string& text, bool final)
{
    applyInspectorEdit (env, node, key, parameter, final, [&]
    {
        // The text is assigned directly, so the comparison that tells a real change from a
        // repeated one is made here. An unchanged text is not dispatched, though a final edit
        // still ends the gesture.
        if (parameter.textValue == text)
            return false;
        parameter.textValue = text;
        return true;
    });
}

//==============================================================================
void drawCanvasInspector (CanvasGraphState& graphState, CanvasInspectorState& state, const CanvasInspectorEnvironment& env)
{
    // Cleared before the early returns, so the rectangle stays empty in a frame that draws no
    // inspector.
    state.windowRect = {};
    if (! graphState.inspectorVisible || env.view == nullptr)
        return;

    auto& view = *env.view;
    const auto selected = view.getSelectedNodeComponents();
    // With several nodes selected nothing is inspected, just as with none. This is updated before
    // the area is checked, so it holds even when the layout leaves no room for the window.
    graphState.inspectedNode = selected.size() == 1 ? selected.front() : nullptr;
    auto* node = graphState.inspectedNode;
    // Held until the end of the function, so the module and the group pointers taken from it are
    // not freed while the rows are drawn.
    const auto module = node != nullptr ? node->getProcessor() : nullptr;

    const auto area = view.computeLayoutRegions().inspectorArea;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // Set each frame, so the window follows the layout; the flags below keep the user from moving
    // or resizing it.
    ImGui::SetNextWindowPos ({ area.getX(), area.getY() }, ImGuiCond_Always);
    ImGui::SetNextWindowSize ({ area.getWidth(), area.getHeight() }, ImGuiCond_Always);

    const auto palette = CanvasPalette::fromTheme (view.getTheme());
    const auto accent = module != nullptr ? node->getAccentColour() : juce::Colour (palette.accentColour.argb);

    ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 12.0f, 10.0f });
    // The two text colours pass their own alpha and so keep the theme's transparency; the others
    // get a fixed one. The list's length also gives the number of colours popped at the end.
    const std::pair<ImGuiCol, ImU32> colours[] {
        { ImGuiCol_WindowBg, inspectorColour (palette.overlayFill, 0.92f) },
        { ImGuiCol_Border, inspectorColour (palette.nodeOutlineSelected, 0.60f) },
        { ImGuiCol_Text, inspectorColour (palette.overlayText, juce::Colour (palette.overlayText.argb).getFloatAlpha()) },
        { ImGuiCol_TextDisabled, inspectorColour (palette.nodeNameMuted, juce::Colour (palette.nodeNameMuted.argb).getFloatAlpha()) },
        { ImGuiCol_FrameBg, inspectorColour (palette.nodeBodyMutedBottom, 0.80f) },
        { ImGuiCol_FrameBgHovered, inspectorColour (palette.overlayFillHover, 0.88f) },
        { ImGuiCol_FrameBgActive, inspectorColour (palette.overlayFillActive, 0.90f) },
        { ImGuiCol_Button, inspectorColour (palette.nodeBodyMutedBottom, 0.80f) },
        { ImGuiCol_ButtonHovered, inspectorColour (palette.overlayFillHover, 0.92f) },
        { ImGuiCol_ButtonActive, inspectorColour (palette.overlayFillActive, 0.95f) },
        { ImGuiCol_SliderGrab, inspectorColour (accent, 0.86f) },
        { ImGuiCol_SliderGrabActive, inspectorColour (accent.brighter (0.25f), 0.96f) },
        { ImGuiCol_CheckMark, inspectorColour (accent, 0.96f) },
        { ImGuiCol_Header, inspectorColour (accent, 0.32f) },
        { ImGuiCol_HeaderHovered, inspectorColour (accent, 0.46f) },
        { ImGuiCol_HeaderActive, inspectorColour (accent, 0.58f) },
    };
    for (const auto& [index, colour] : colours)
        ImGui::PushStyleColor (index, inspectorColourVec (colour));

    if (graphState.inspectorFocusRequest)
        ImGui::SetNextWindowFocus();

    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse
                                     | ImGuiWindowFlags_NoSavedSettings;
    // The part after "###" alone forms the window's id, so the visible title can change without
    // ImGui taking it for another window. The close button clears `inspectorVisible`, and the next
    // frame returns early.
    if (ImGui::Begin ("Inspector###NimbrelGpuInspector", &graphState.inspectorVisible, flags))
    {
        const auto position = ImGui::GetWindowPos();
        const auto size = ImGui::GetWindowSize();
        state.windowRect = { position.x, position.y, size.x, size.y };

        // The request is cleared only once the window's contents are drawn, so it carries over to
        // the next frame if they are not.
        if (graphState.inspectorFocusRequest)
        {
            ImGui::SetWindowFocus();
            graphState.inspectorFocusRequest = false;
        }

        if (module == nullptr)
        {
            ImGui::TextDisabled ("%s", "No selection");
        }
        else
        {
            // Last frame's highlights go before the rows are drawn, since the hovered row sets its
            // own again. The other way round, that highlight would be wiped at once.
            node->clearPinHighlights (false);
            ImGui::TextUnformatted (module->name.c_str());
            const auto shortName = module->shortName();
            ImGui::TextDisabled ("%s", shortName.c_str());
            ImGui::Separator();

            for (const auto& key : inspectorPlainKeys (*module))
                if (auto* parameter = module->findParameter (key))
                    drawParameterRow (graphState, state, env, *node, key, *parameter, accent);

            const auto nodeId = module->id;
            // Builds the action for a button or count field without running it. The node's id,
            // group name and value are copied into it, but `env` is held by reference, so the
            // action is good for use within this frame and not for keeping.
            const auto request = [&env, nodeId] (StructuralMutationKind kind, const std::string& group, std::int32_t value)
            {
                return [&env, mutation = StructuralMutation { static_cast<std::int32_t> (kind), nodeId, group, value }]
                {
                    if (env.requestStructuralMutation)
                        env.requestStructuralMutation (mutation);
                };
            };

            for (const auto* group : inspectorGroups (*module))
            {
                ImGui::PushID (group->name.c_str());
                ImGui::Spacing();
                ImGui::TextDisabled ("%s", inspectorUpperCase (group->displayName).c_str());
                ImGui::Separator();
                ImGui::Spacing();

                const auto buttons = groupStepperButtons (*group);
                for (std::size_t i = 0; i < group->entries.size(); ++i)
                {
                    // The index separates the entries' steppers, which share one id, from each
                    // other.
                    ImGui::PushID (static_cast<int> (i));
                    bool first = true;
                    const auto position = static_cast<std::int32_t> (i);
                    // The templates give the order of the rows in an entry. Those that are no
                    // parameter, or for which this entry or the module has none, are passed over.
                    for (const auto& member : group->templates)
                    {
                        if (member.isParameter == 0)
                            continue;
                        const auto found = group->entries[i].parameterKeys.find (member.key);
                        if (found == group->entries[i].parameterKeys.end())
                            continue;
                        auto* parameter = module->findParameter (found->second);
                        if (parameter == nullptr)
                            continue;
                        // The stepper appears once per entry, at the first parameter that really
                        // gets a row; `first` stays true across the members skipped above.
                        if (first && (buttons.add || buttons.remove))
                        {
                            InspectorCountStepper stepper;
                            stepper.showAdd = buttons.add;
                            stepper.showRemove = buttons.remove;
                            // Adding places the new entry right behind this one, and removing
                            // takes this one: on the first entry "+" asks for an insertion at
                            // index 1 and "-" for the removal of index 0.
                            stepper.onAdd = request (StructuralMutationKind::insertEntry, group->name, position + 1);
                            stepper.onRemove = request (StructuralMutationKind::removeEntry, group->name, position);
                            drawInspectorCountStepper (stepper);
                        }
                        first = false;
                        const auto parameterKey = found->second;
                        drawParameterRow (graphState, state, env, *node, parameterKey, *parameter, accent);
                    }
                    ImGui::PopID();
                }
                ImGui::PopID();
            }

            // A second pass, so the count fields of all groups stand together below the parameter
            // rows. The "_count" suffix keeps their ids apart from those of the group's rows.
            for (const auto* group : inspectorGroups (*module))
            {
                ImGui::PushID ((group->name + "_count").c_str());
                ImGui::Spacing();
                ImGui::Separator();
                ImGui::Spacing();
                ImGui::TextDisabled ("%s", inspectorUpperCase (group->displayName).c_str());
                ImGui::SameLine (0.0f, -1.0f);
                const auto x = ImGui::GetWindowWidth() - inspectorCountFieldWidth - ImGui::GetStyle().WindowPadding.x;
                // The field is moved to the right edge only if the label leaves room for it;
                // otherwise it follows the label directly.
                if (x > ImGui::GetCursorPosX())
                    ImGui::SameLine (x, -1.0f);
                ImGui::PushItemWidth (inspectorCountFieldWidth);
                const auto count = static_cast<std::int32_t> (group->entries.size());
                int typed = count;
                // At least 1, because `InputInt` draws no step buttons for a step of 0. The same
                // step is passed for both speeds, so holding Ctrl does not make it larger.
                const int step = std::max (1, group->step);
                if (ImGui::InputInt ("##count", &typed, step, step,
                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll))
                {
                    // A count already in place asks for nothing: it would be an undo step that
                    // changes nothing.
                    const auto wanted = clampGroupCount (*group, typed);
                    if (wanted != count)
                        request (StructuralMutationKind::setGroupCount, group->name, wanted) ();
                }
                ImGui::PopItemWidth();
                ImGui::PopID();
                ImGui::Spacing();
            }
        }
    }
    // `End` is due even when `Begin` returned false, and the pops must match the pushes above,
    // which is why no path returns between them.
    ImGui::End();
    ImGui::PopStyleColor (static_cast<int> (std::size (colours)));
    ImGui::PopStyleVar (3);
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Draws one front-panel control per call and turns its clicks, drags, wheel turns and typed
 * numbers into parameter edits. Each call resolves the item to its module and parameter afresh,
 * paints the card, then the badge and slot popup, then the title and one kind of control, so a
 * control without a resolved target still gets its card, title and a notice. Edits made here to
 * parameter values pass through setFrontPanelParameter, which reports the old value for undo,
 * stores the new one and then announces the change. The finishEdit and holdEdit services mark
 * where a gesture ends or is still running. Sizes are blended between a roomy and a compact layout
 * by frontPanelCompactness, so controls change shape smoothly as they are resized.
 */
#include "ui/canvas/FrontPanelControls.h"

#include "documents/ParameterState.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/MacroKnobProcessorBase.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "ui/canvas/AutomationControlRows.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/FrontPanelDecorations.h"
#include "ui/canvas/FrontPanelItemTargets.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/InlineFaceEdits.h"
#include "ui/components/RotaryKnob.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using VisualStyle = Settings::FrontPanelVisualStyle;

    constexpr std::uint32_t fpcWhite = 0xFFFFFFFFu;
    constexpr std::uint32_t fpcMissingLinkArgb = 0xFFFF4500u;
    // Stands in for a limit that is missing or not finite. It is 2^24, the magnitude up to which a
    // float holds every whole number exactly.
    constexpr float fpcRangeLimit = 16777216.0f;

    // An ARGB colour with its alpha replaced, packed for the draw list.
    ImU32 fpcAt (std::uint32_t argb, float alpha) noexcept
    {
        // Clamped before scaling so the byte cannot wrap, and rounded by the added half: alpha
        // 0.62 gives 158.1 + 0.5, cut to 158.
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return argbToImU32 ((argb & 0x00ffffffu) | (a << 24), 1.0f);
    }

    // The same, left as ARGB (for the gradient fill, which packs itself).
    std::uint32_t fpcArgbAt (std::uint32_t argb, float alpha) noexcept
    {
        // Must round as fpcAt does, so that one alpha looks the same in a gradient and in a plain
        // fill.
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return (argb & 0x00ffffffu) | (a << 24);
    }

    // Component-wise from `a` to `b` by t, both packed.
    ImU32 fpcMix (ImU32 a, ImU32 b, float t) noexcept
    {
        // Works on the four bytes one by one, so the channel order does not matter as long as both
        // colours use the same one. Alpha is mixed like the other channels.
        ImU32 out = 0;
        for (int shift = 0; shift < 32; shift += 8)
        {
            // Converted to float before subtracting: the bytes are unsigned, and cb - ca would
            // wrap wherever the second colour is darker.
            const auto ca = static_cast<float> ((a >> shift) & 0xffu), cb = static_cast<float> ((b >> shift) & 0xffu);
            out |= static_cast<ImU32> (std::clamp (ca + (cb - ca) * t + 0.5f, 0.0f, 255.0f)) << shift;
        }
        return out;
    }

    bool fpcFinite (const CanvasRect& r) noexcept
    {
        return std::isfinite (r.x) && std::isfinite (r.y) && std::isfinite (r.width) && std::isfinite (r.height);
    }

    // An invisible button where ImGui can take one: a finite size above 0 in both directions.
    bool fpcButton (const std::string& id, ImVec2 position, ImVec2 size)
    {
        // The size test is a negated >= so that a NaN size fails it as well. Sizes below 1 pixel
        // are refused too, even though they are above 0.
        if (! (size.x >= 1.0f && size.y >= 1.0f) || ! std::isfinite (size.x) || ! std::isfinite (size.y)
            || ! std::isfinite (position.x) || ! std::isfinite (position.y))
            return false;

        ImGui::SetCursorScreenPos (position);
        ImGui::InvisibleButton (id.c_str(), size);
        // True means the button was submitted, not that it was pressed. Callers ask ImGui about
        // the last item straight afterwards, so no other item may be submitted in between.
        return true;
    }

    std::string fpcNodeIdText (const Loomwork::NodeProcessor& processor) { return uuids::to_string (processor.id); }

    // The parameter's value as a knob shows it, and the range it may take.
    struct FpcKnobRange
    {
        // The range used when the target has no parameter.
        float minimum = 0.0f, maximum = 1.0f;
    };

    float fpcFiniteLimit (const Loomwork::Parameter* parameter, float fallback) noexcept
    {
        if (parameter == nullptr)
            return fallback;
        // Loaded once, so the value that is tested is also the value that is returned.
        const auto v = parameter->value.load();
        return std::isfinite (v) ? v : fallback;
    }

    FpcKnobRange fpcKnobRange (const FrontPanelItemTarget& target)
    {
        FpcKnobRange range;

        // A macro knob's limits are parameters of the module itself and can change while it runs.
        // They apply just to its own value parameter; another parameter of the same module takes
        // its declared bounds in the branch below.
        if (auto* macro = dynamic_cast<Processors::MacroKnobProcessorBase*> (target.processor.get());
            macro != nullptr && target.parameter != nullptr && macro->getValueParameter() == target.parameter)
        {
            range.minimum = fpcFiniteLimit (macro->findParameter ("min"), -fpcRangeLimit);
            range.maximum = fpcFiniteLimit (macro->findParameter ("max"), fpcRangeLimit);
        }
        else if (target.parameter != nullptr)
        {
            range.minimum = target.parameter->lowerBound();
            range.maximum = target.parameter->upperBound();
            if (! std::isfinite (range.minimum))
                range.minimum = -fpcRangeLimit;
            if (! std::isfinite (range.maximum))
                range.maximum = fpcRangeLimit;
        }

        // The limits may come from user-editable parameters, so they pass through the shared knob
        // rule before the dial, the snapping or the stored value depend on them.
        const auto repaired = makeKnobRange (range.minimum, range.maximum);
        return { repaired.minimum, repaired.maximum };
    }

    float fpcKnobStep (const FrontPanelItemTarget& target)
    {
        // A step counts when it is finite and above 0. Everything else gives 0, which the rotary
        // knob reads as "do not snap".
        if (const auto* steppable = dynamic_cast<const Processors::ISteppable*> (target.processor.get()))
            if (const auto step = steppable->stepValue(); step.has_value() && std::isfinite (*step) && *step > 0.0f)
                return *step;
        return 0.0f;
    }

    // The module that owns the target parameter and its key: the bound knob's linked module, else
    // the target module itself.
    struct FpcOwner
    {
        // Null when a bound knob has no link; callers then have to drop the edit.
        std::shared_ptr<Loomwork::NodeProcessor> module;
        std::string key;
    };

    FpcOwner fpcParameterOwner (const Serialization::FrontPanelItem& item, const FrontPanelItemTarget& target)
    {
        if (target.knob != nullptr)
        {
            // A bound knob without a link returns an empty owner and does not fall back to the
            // target module, since an edit would then land on a parameter the knob does not stand
            // for.
            if (auto linked = target.knob->linkedTarget())
                return { std::move (linked->module), std::move (linked->key) };
            return {};
        }
        return { target.processor, item.parameterKey.toStdString() };
    }

    void fpcDrawTitle (ImDrawList& drawList, const CanvasRect& rect, const std::string& title,
                       const Serialization::FrontPanelItem& item)
    {
        // White at alpha 0xE0, about 88 percent, is the colour handed over as the default for the
        // item's own title colour.
        drawFrontPanelControlTitle (drawList, rect, title, frontPanelTitleColour (item, (fpcWhite & 0x00ffffffu) | 0xE0000000u));
    }

    //==============================================================================
    void fpcDrawMissingLink (ImDrawList& drawList, const CanvasRect& rect)
    {
        const auto top = frontPanelContentTop (rect);
        // Clips the text to the card, as the notice is drawn at a fixed size however narrow the
        // control is.
        const ImVec4 clip { rect.x, rect.y, rect.right(), rect.bottom() };
        drawList.AddText (ImGui::GetFont(), ImGui::GetFontSize() * 0.9f, { rect.x + 10.0f, top + 2.0f },
                          fpcAt (fpcMissingLinkArgb, 0.85f), "Missing link", nullptr, 0.0f, &clip);
    }

    void fpcDrawAutomationSlotPopup (const FrontPanelControlFrame& frame, const FrontPanelItemTarget& target,
                                     const std::string& popupId)
    {
        // EndPopup may be called just when BeginPopup returned true, hence the early return while
        // the popup is closed.
        if (! ImGui::BeginPopup (popupId.c_str()))
            return;

        if (auto* source = dynamic_cast<Processors::IHostAutomationSource*> (target.processor.get()))
        {
            ImGui::TextUnformatted ("Automation Slot");
            ImGui::Spacing();
            ImGui::SetNextItemWidth (100.0f);
            // Read from the module again each frame, so the field follows changes made elsewhere.
            // Slots count from 0 and the field from 1: slot 4 shows as 5, and 0 means no slot.
            int shown = automationSlotFieldNumber (source->getAutomationSlot());

            // The change is posted through the services and not written here. Typing 5 posts slot
            // 4, typing 0 posts no slot, and typing 100 posts slot 63.
            if (ImGui::InputInt ("##slot", &shown, 1, 100))
                postAutomationSlot (frame.services.post, target.processor, automationSlotFromTypedNumber (shown));
        }

        ImGui::EndPopup();
    }

    //==============================================================================
    void fpcDrawSwitchKnob (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                            const FrontPanelItemTarget& target, const CanvasRect& rect, float badgeReserve)
    {
        auto& drawList = *ImGui::GetWindowDrawList();
        auto* valueParameter = target.processor->findParameter ("value");
        // The state before this frame's input; a click below writes its opposite. A value of
        // exactly 0.5 counts as on.
        const bool on = valueParameter != nullptr && valueParameter->value.load() >= 0.5f;

        const auto ch = frontPanelCompactness (rect.height);
        // Side margins follow the tighter of the two directions, while the track's height follows
        // the control's height alone. A control 64 wide and 150 high has margins of 6 but keeps
        // the full 42-pixel track.
        const auto cm = std::max (frontPanelCompactness (rect.width), ch);
        const auto contentTop = frontPanelContentTop (rect);
        const auto side = 22.0f - 16.0f * cm;
        const auto avail = rect.width - 2.0f * side - badgeReserve;
        // The track fills the free width between 24 and 96 pixels. A control 200 wide and 150 high
        // without a badge has margins of 22, leaves 156 free and gets a 96-pixel track starting 52
        // pixels in.
        const auto trackWidth = avail > 24.0f ? std::min (avail, 96.0f) : 24.0f;
        const auto k = 42.0f - 18.0f * ch;
        const auto contentHeight = std::max (rect.bottom() - 6.0f - contentTop, 0.0f);
        const auto gap = 9.0f - 7.0f * ch;
        const auto lineHeight = ImGui::GetTextLineHeight();
        // The On/Off text is dropped when it does not fit under the track. With a 13-pixel text
        // line a roomy control needs 42 + 9 + 13 = 64 pixels of content height, a fully compact
        // one 24 + 2 + 13 = 39.
        const bool showText = contentHeight >= k + gap + lineHeight;
        const auto textPart = showText ? lineHeight + gap : 0.0f;
        // Centres track and text in the content area; held at 0 so that content too tall for it
        // starts at the top edge and does not move up into the title.
        const auto pad = std::max ((contentHeight - (textPart + k)) / 2.0f, 0.0f);
        const auto base = rect.y + rect.height / 2.0f - 0.4f * k;
        // Blends two placements by height: around the control's middle when tall, centred in the
        // content below the title when compact. At 150 high the top is 75 - 16.8 = 58.2 pixels
        // down; at 64 it is exactly contentTop + pad.
        const auto top = base + (contentTop + pad - base) * ch;
        // Centred in the width left of the badge's reserve, so a shown badge shifts the track to
        // the left.
        const auto centreX = rect.x + side + avail / 2.0f;
        const auto left = centreX - trackWidth / 2.0f;

        const auto itemId = item.id.toStdString();

        // In layout mode no button is submitted, so the switch is drawn but cannot be operated.
        if (! frame.layoutMode && fpcButton ("##front-switchknob-" + itemId, { left, top }, { trackWidth, k })
            && valueParameter != nullptr)
        {
            auto& clicks = frame.states[itemId].switchClicks;
            const bool hovered = ImGui::IsItemHovered();

            // Tested before the single click, because ImGui reports the second press of a double
            // click as a click too; in the other order it would toggle again. Example: a switch at
            // 0 goes to 1 on the first press, and the second press writes 0 back and then runs the
            // hook.
            if (hovered && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
            {
                // The double click's first click toggled the switch; put it back before the
                // parameter hook restores the stored value.
                if (const auto before = clicks.takeValueBeforeDoubleClick (ImGui::GetTime(), ImGui::GetIO().MouseDoubleClickTime))
                    setFrontPanelParameter (frame, *target.processor, "value", *before, true);
                // Ends the edit opened by the click and its reversal before the undoable hook call
                // starts.
                if (frame.services.finishEdit)
                    frame.services.finishEdit();
                frame.host.runParameterHookUndoable (target.processor.get(), { "value" });
            }
            else if (ImGui::IsItemClicked (ImGuiMouseButton_Left))
            {
                // The exact stored value, not just on or off: a switch holding 0.7 must get 0.7
                // back on a double click.
                const auto before = valueParameter->value.load();
                // Noted just when the write was accepted; otherwise a double click would put back
                // a value that had not been replaced.
                if (setFrontPanelParameter (frame, *target.processor, "value", on ? 0.0f : 1.0f, true))
                    clicks.noteToggle (before, ImGui::GetTime());
            }
        }

        // Drawn from the value as it is now, so a click shows in the same frame.
        const bool shownOn = valueParameter != nullptr && valueParameter->value.load() >= 0.5f;
        const auto& theme = frame.host.getTheme();
        const auto r = k / 2.0f;
        const auto border = fpcAt (theme.cKnobOutline.argb, 0.85f);
        const ImVec2 a { left, top }, b { left + trackWidth, top + k };
        drawList.AddRectFilled (a, b, shownOn ? fpcAt (frame.accent, 0.62f) : fpcAt (theme.cNodeOutline.argb, 0.85f), r);
        drawList.AddRect (a, b, border, r, ImDrawFlags_RoundCornersAll, 1.1f);
        // The thumb's centre sits one end radius in from the track's end, so it is concentric with
        // the rounded cap. Its own radius is 4 pixels smaller: 17 on a 42-pixel track, 8 on a
        // 24-pixel one.
        const ImVec2 thumb { shownOn ? left + trackWidth - r : left + r, top + r };
        const auto thumbRadius = std::max (r - 4.0f, 4.0f);
        drawList.AddCircleFilled (thumb, thumbRadius, argbToImU32 (theme.cKnobHighlight.argb, 1.0f), 32);
        drawList.AddCircle (thumb, thumbRadius, border, 32, 1.0f);

        if (showText)
        {
            const char* text = shownOn ? "On" : "Off";
            const auto size = ImGui::CalcTextSize (text);
            drawList.AddText ({ centreX - size.x / 2.0f, top + k + gap }, fpcAt (fpcWhite, 0.68f), text);
        }
    }

    void fpcDrawToggle (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                        const FrontPanelItemTarget& target, const CanvasRect& rect, float badgeReserve)
    {
        auto& drawList = *ImGui::GetWindowDrawList();
        const auto ch = frontPanelCompactness (rect.height);
        const auto cm = std::max (frontPanelCompactness (rect.width), ch);
        const auto contentTop = frontPanelContentTop (rect);
        const auto side = 22.0f - 16.0f * cm;
        const auto f = 34.0f - 10.0f * ch;
        const auto fieldWidth = std::max (rect.width - 2.0f * side - badgeReserve, 24.0f);
        // Centres the field between the content top and 6 pixels above the bottom edge; 0 when it
        // does not fit.
        const auto pad = std::max ((rect.bottom() - 6.0f - contentTop - f) / 2.0f, 0.0f);
        // The tall placement: 48 percent down, but at least 58 pixels. A control 200 high starts
        // its field at 96, one 100 high at 58 before the blend towards the compact placement.
        const auto base = rect.y + std::max (0.48f * rect.height, 58.0f);
        const auto top = base + (contentTop + pad - base) * ch;
        const CanvasRect field { rect.x + side, top, fieldWidth, f };

        bool hovered = false;
        if (! frame.layoutMode && fpcButton ("##front-bool-" + item.id.toStdString(), field.topLeft(), { field.width, field.height }))
        {
            hovered = ImGui::IsItemHovered();
            // The edit goes to the linked module when the item is bound through a knob. Without a
            // link the click does nothing.
            const auto owner = fpcParameterOwner (item, target);
            if (ImGui::IsItemClicked (ImGuiMouseButton_Left) && owner.module != nullptr)
            {
                // A click is a complete gesture, so the edit is finished right after the write and
                // makes an undo step of its own.
                setFrontPanelParameter (frame, *owner.module, owner.key, target.parameter->boolValue.load() ? 0.0f : 1.0f, true);
                if (frame.services.finishEdit)
                    frame.services.finishEdit();
            }
        }

        // Read after the click was handled, so the field shows the new state in the same frame.
        // The value also serves as the field's active flag, which gives On the accent colours.
        const bool value = target.parameter->boolValue.load();
        drawFrontPanelField (drawList, field, value ? "On" : "Off", frame.accent, hovered, value, false,
                             frame.style != VisualStyle::meaty);
    }

    void fpcDrawRotaryKnob (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                            const FrontPanelItemTarget& target, const CanvasRect& rect, float badgeReserve)
    {
        const auto step = fpcKnobStep (target);
        const auto range = fpcKnobRange (target);
        // Snapped for display without writing back: a stored value between two steps stays as it
        // is until the user edits the knob.
        const auto value = snapFrontPanelValue (step > 0.0f, target.parameter->value.load(), range.minimum, range.maximum, step);

        const auto itemId = item.id.toStdString();
        auto& state = frame.states[itemId];
        state.lastSeenFrame = ImGui::GetFrameCount();

        const auto ch = frontPanelCompactness (rect.height);
        const auto cm = std::max (frontPanelCompactness (rect.width), ch);
        const auto side = 8.0f - 4.0f * cm;
        // With a badge on a control 96 wide the reserve is 12, which narrows the box and moves the
        // dial left.
        const auto avail = rect.width - 2.0f * side - badgeReserve;
        const auto titleBand = 42.0f - 18.0f * ch;
        const auto boxHeight = std::max (rect.height - titleBand - 8.0f, 32.0f);
        const auto boxWidth = avail > 32.0f ? avail : 32.0f;
        // A control 200 wide without a badge has 184 free, so the dial is capped at 72 and its
        // width at 74, placed 63 pixels in and thus centred on 100. With 32 or less free the box
        // is 32 wide and the dial 30.
        const auto largest = avail > 32.0f ? std::min (avail - 2.0f, 72.0f) : 30.0f;
        // The dial takes at most `largest` across, centred in the box; the value field under it
        // keeps to the box.
        const auto dialWidth = std::min (boxWidth, largest + 2.0f);
        const auto lean = frame.style != VisualStyle::meaty;

        RotaryKnobOptions options;
        options.id = "front-knob";
        options.value = value;
        options.minimum = range.minimum;
        options.maximum = range.maximum;
        options.step = step;
        options.scale = 1.0f;
        options.width = dialWidth;
        options.height = boxHeight;
        options.valueFieldWidth = std::clamp (boxWidth - 8.0f, 24.0f, 72.0f);
        // The control's own middle, not the dial's: a badge reserve shifts the dial but not the
        // centre given for the value field.
        options.valueCentreX = rect.x + rect.width / 2.0f;
        options.useValueCentreX = true;
        // Points into the parameter's own string, so the parameter has to outlive the draw call;
        // the target keeps it at hand meanwhile.
        options.unit = target.parameter->unit.empty() ? nullptr : target.parameter->unit.c_str();
        options.theme = &frame.host.getTheme();
        options.wheelEnabled = ! frame.layoutMode;
        options.flatStyle = lean;
        options.raisedStyle = ! lean;
        options.position = { rect.x + side + (boxWidth - dialWidth) / 2.0f, rect.y + titleBand };
        options.usePosition = true;

        // Every knob uses the id "front-knob", so the item's id has to scope it; without it, the
        // knobs in one window would share ImGui state.
        ImGui::PushID (itemId.c_str());
        // Layout mode draws the knob disabled, and the return further down keeps any result from
        // reaching the parameter.
        if (frame.layoutMode)
            ImGui::BeginDisabled();
        const auto result = drawRotaryKnob (options, state.knob);
        if (frame.layoutMode)
            ImGui::EndDisabled();
        ImGui::PopID();

        if (frame.layoutMode)
            return;

        // Set before the early returns below, so a wheel turn the knob used is reported even when
        // no edit follows.
        if (result.wheelUsed)
            frame.wheelConsumed = true;

        auto* macro = dynamic_cast<Processors::MacroKnobProcessorBase*> (target.processor.get());
        // On a macro knob's own value a double click runs the parameter's hook. It returns at once
        // so that a change reported in the same frame does not overwrite what the hook stored.
        if (result.doubleClicked && macro != nullptr && macro->getValueParameter() == target.parameter)
        {
            frame.host.runParameterHookUndoable (target.processor.get(), { item.parameterKey.toStdString() });
            return;
        }

        const auto owner = fpcParameterOwner (item, target);
        if (owner.module == nullptr)
            return;

        if (result.changed)
        {
            // Snapped again, because the dial's result becomes the stored value and must keep to
            // the same range and steps as the shown one.
            setFrontPanelParameter (frame, *owner.module, owner.key,
                                    snapFrontPanelValue (step > 0.0f, result.value, range.minimum, range.maximum, step), true);

            // A typed value is a gesture of its own; a drag ends at its release, a wheel turn
            // when it rests.
            const bool typed = ! state.knob.dragging && ! result.wheelChanged && ! result.released;
            if (typed && frame.services.finishEdit)
                frame.services.finishEdit();
        }

        // Called in every frame of the drag, including those where the value did not move, so a
        // pause with the button held does not end the gesture.
        if (state.knob.dragging && frame.services.holdEdit)
            frame.services.holdEdit();

        // Comes after the write above: the release frame can still carry a change, and that last
        // value belongs to the same undo step.
        if (result.released && frame.services.finishEdit)
            frame.services.finishEdit();
    }
} // namespace

//==============================================================================
bool setFrontPanelParameter (const FrontPanelControlFrame& frame, Loomwork::NodeProcessor& module, const std::string& key,
                             float value, bool mayStart)
{
    // An empty key, as an unlinked owner has, is treated like an unknown one: nothing is recorded
    // or written.
    auto* parameter = key.empty() ? nullptr : module.findParameter (key);
    if (parameter == nullptr)
        return false;

    // Reported while the parameter still holds its old value: that is the undo step's "before".
    if (const auto shared = module.weak_from_this().lock(); shared != nullptr && frame.services.recordEdit)
        frame.services.recordEdit (shared, key, *parameter, mayStart);

    // True is returned just when the parameter took the value. The switch relies on this before it
    // remembers a toggle.
    if (! parameter->setFloatValue (value))
        return false;

    // Announced after the store, so whoever reacts to the change reads the new value.
    dispatchInlineChange (module, key);
    return true;
}

void drawFrontPanelCard (ImDrawList& drawList, const CanvasRect& rect, std::uint32_t accent, bool selected, bool layoutMode,
                         VisualStyle style)
{
    if (! rect.hasArea() || ! fpcFinite (rect))
        return;

    const auto a = rect.topLeft(), b = rect.bottomRight();
    const auto x = rect.x, y = rect.y, w = rect.width, h = rect.height;

    if (style == VisualStyle::meaty)
    {
        // Colour literals given straight to the draw list are in its packed order, not ARGB. With
        // ImGui's default packing this one is red 0x0C, green 0x10 and blue 0x19.
        // fillVerticalGradient below takes ARGB instead.
        drawList.AddRectFilled (a, b, layoutMode ? 0xDA19100Cu : 0xD219100Cu, 13.0f);

        // One pixel in on each side with a corner radius of 12 inside 13, which keeps the gradient
        // within the border's curve.
        const CanvasRect inner { x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f) };
        fillVerticalGradient (drawList, inner, fpcArgbAt (0xFF222B38u, layoutMode ? 0.34f : 0.30f),
                              fpcArgbAt (0xFF05070Cu, layoutMode ? 0.22f : 0.18f), ImDrawFlags_RoundCornersAll, 12.0f);
        // A third of the height but at least 18 pixels, and no more than the inner area: 33 on a
        // card 100 high, 18 on one 40 high, 10 on one 12 high.
        const CanvasRect sheen { x + 1.0f, y + 1.0f, inner.width, std::min (std::max (0.33f * h, 18.0f), inner.height) };
        fillVerticalGradient (drawList, sheen, (fpcWhite & 0x00ffffffu) | 0x02000000u, (fpcWhite & 0x00ffffffu) | 0x14000000u,
                              ImDrawFlags_RoundCornersTop, 12.0f);
        // The edge lines leave out the 13-pixel corners at both ends, so a card of 26 pixels or
        // less has no straight part to draw them on.
        if (w > 26.0f)
        {
            drawList.AddLine ({ x + 13.0f, y + 1.0f }, { x + w - 13.0f, y + 1.0f }, fpcAt (fpcWhite, selected ? 0.2f : 0.12f), 1.0f);
            drawList.AddLine ({ x + 13.0f, y + h - 1.0f }, { x + w - 13.0f, y + h - 1.0f }, fpcAt (0xFF000000u, 0.26f), 1.0f);
        }

        const auto towards = fpcAt (accent, selected ? 0.72f : (layoutMode ? 0.2f : 0.13f));
        // Selection moves the border 65 percent of the way to the accent instead of 25. Its alpha
        // then goes from 36 towards 184 and ends at 132.
        const auto border = fpcMix (fpcAt (fpcWhite, 0.14f), towards, selected ? 0.65f : 0.25f);
        drawList.AddRect (a, b, border, 13.0f, ImDrawFlags_RoundCornersAll, selected ? 1.7f : 1.0f);
        return;
    }

    if (style == VisualStyle::flatter)
    {
        // Outside layout mode an unselected card of this style draws nothing at all, so the
        // control sits directly on the panel.
        if (layoutMode)
        {
            drawList.AddRectFilled (a, b, selected ? 0x0AFFFFFFu : 0x05FFFFFFu, 2.0f);
            drawList.AddRect (a, b, selected ? fpcAt (accent, 0.7f) : fpcAt (fpcWhite, 0.12f), 2.0f, ImDrawFlags_RoundCornersAll,
                              selected ? 1.5f : 1.0f);
        }
        else if (selected)
        {
            drawList.AddRect (a, b, fpcAt (accent, 0.7f), 2.0f, ImDrawFlags_RoundCornersAll, 1.5f);
        }
        return;
    }

    // Any style other than the two handled above ends up here.
    drawList.AddRectFilled (a, b, layoutMode ? 0xDC1D150Fu : 0xC41D150Fu, 3.0f);
    drawList.AddRect (a, b, selected ? fpcAt (accent, 0.72f) : fpcAt (fpcWhite, 0.1f), 3.0f, ImDrawFlags_RoundCornersAll,
                      selected ? 1.5f : 1.0f);
}

void drawFrontPanelControlCard (ImDrawList& drawList, const CanvasRect& rect, std::uint32_t accent, bool selected,
                                bool layoutMode, VisualStyle style, const Serialization::FrontPanelItem& item)
{
    // An item inside a group frame gets no card, and with it no selection border from this
    // function.
    if (! item.inGroupFrame)
        drawFrontPanelCard (drawList, rect, accent, selected, layoutMode, style);
}

void drawFrontPanelField (ImDrawList& drawList, const CanvasRect& rect, const std::string& text, std::uint32_t accent,
                          bool hovered, bool active, bool arrow, bool lean)
{
    if (! rect.hasArea() || ! fpcFinite (rect))
        return;

    const auto a = rect.topLeft(), b = rect.bottomRight();
    const auto rounding = lean ? 2.0f : 8.0f;

    if (lean)
        drawList.AddRectFilled (a, b, active ? fpcAt (accent, 0.16f) : fpcAt (0xFF111722u, 0.78f), rounding);
    else
    {
        drawList.AddRectFilled (a, b, active ? fpcAt (accent, 0.22f) : fpcAt (0xFF111722u, 0.92f), rounding);
        // The gloss covers the upper 48 percent, one pixel inside the edge. Hovering brightens it
        // here, whereas the lean look shows hovering by its border alone.
        const CanvasRect gloss { rect.x + 1.0f, rect.y + 1.0f, std::max (rect.width - 2.0f, 0.0f), std::max (0.48f * rect.height, 0.0f) };
        fillVerticalGradient (drawList, gloss, 0x02FFFFFFu, hovered ? 0x1CFFFFFFu : 0x13FFFFFFu, ImDrawFlags_RoundCornersTop, 7.0f);
    }

    if (active || hovered)
        drawList.AddRect (a, b, fpcAt (accent, 0.62f), rounding, ImDrawFlags_RoundCornersAll, 1.35f);
    else
        drawList.AddRect (a, b, fpcAt (fpcWhite, lean ? 0.13f : 0.16f), rounding, ImDrawFlags_RoundCornersAll, 1.0f);

    // Leaves 9 pixels free on both sides, and 26 more at the right for the arrow: a field 100 wide
    // has 82 pixels for text, or 56 with an arrow.
    const CanvasRect textRect { rect.x + 9.0f, rect.y, std::max (rect.width - (arrow ? 26.0f + 18.0f : 18.0f), 0.0f), rect.height };
    drawFittedLabel (drawList, textRect, juce::String::fromUTF8 (text.c_str()), (fpcWhite & 0x00ffffffu) | 0xD6000000u, 0.88f, 0.7f);

    if (arrow)
    {
        // The arrow spans 19 to 11 pixels from the right edge, clear of the text, which stops 35
        // pixels from it.
        const auto ax = rect.x + rect.width - 15.0f, ay = rect.y + rect.height / 2.0f + 1.0f;
        const auto colour = active ? fpcAt (juce::Colour (accent).brighter (0.35f).getARGB(), 0.82f) : fpcAt (fpcWhite, 0.82f);
        drawList.AddTriangleFilled ({ ax - 4.0f, ay - 3.0f }, { ax + 4.0f, ay - 3.0f }, { ax, ay + 4.0f }, colour);
    }
}

//==============================================================================
void drawFrontPanelControl (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                            const CanvasRect& rect)
{
    auto* drawList = ImGui::GetWindowDrawList();
    if (drawList == nullptr || ! fpcFinite (rect) || ! rect.hasArea())
        return;

    auto* graph = frame.host.getActiveGraph();
    // Resolved on each draw and not kept, so a removed module or a changed link shows at once.
    // Without an active graph the target is empty and the control shows its missing-link notice.
    const auto target = graph != nullptr ? resolveFrontPanelItemTarget (*graph, item) : FrontPanelItemTarget {};
    const auto title = frame.layoutMode ? frontPanelControlTitleWithNode (item, target) : frontPanelControlTitle (item, target);

    drawFrontPanelControlCard (*drawList, rect, frame.accent, frame.selected, frame.layoutMode, frame.style, item);

    // Hidden badges give an empty text, which also frees the reserve, so the control takes back
    // its full width.
    const auto badgeText = frame.badgesShown ? frontPanelAutomationBadgeText (target) : std::string();
    const auto badgeReserve = automationBadgeReserve (rect.width, ! badgeText.empty());

    // The badge takes its clicks before the control under it, and is drawn over it: a compact
    // card's switch or field reaches up to where the badge sits.
    // A splitter of its own, so that one the panel may have open around the item stays intact.
    ImDrawListSplitter layers;
    // The card is already drawn and stays below both channels. From here to the Merge at the end
    // no path may return, or the commands held in the channels would not be put back in order.
    layers.Split (drawList, 2);
    layers.SetCurrentChannel (drawList, 1);

    if (target.processor != nullptr)
    {
        const auto nodeText = fpcNodeIdText (*target.processor);
        // Per item: two controls of one module each keep a popup of their own.
        const auto popupId = "SetAutomationIndexPopup##" + nodeText + "-" + item.id.toStdString();

        // OpenPopup runs at the same ImGui id level as the popup's BeginPopup; opened inside
        // another id scope, the popup would not be found.
        if (! badgeText.empty())
        {
            const bool assigned = (target.processor->statusFlags & Loomwork::NodeStatus::hostAutomationAssigned) != 0;
            if (drawFrontPanelBadge (*drawList, CanvasPalette::fromTheme (frame.host.getTheme()), rect, badgeText, assigned,
                                     frame.layoutMode, "automation-" + nodeText + "-" + item.id.toStdString()))
                ImGui::OpenPopup (popupId.c_str());
        }

        // Called whether or not the badge is shown, so an open popup does not close because the
        // badge disappears.
        fpcDrawAutomationSlotPopup (frame, target, popupId);
    }

    layers.SetCurrentChannel (drawList, 0);
    fpcDrawTitle (*drawList, rect, title, item);

    // The branches below use the processor and the parameter without testing them again, so this
    // check has to stay first. The special modules come next, by what the target resolved to; the
    // parameter's type decides just between the toggle and the rotary knob. The two selectors are
    // not given the badge reserve.
    if (target.processor == nullptr || target.parameter == nullptr)
        fpcDrawMissingLink (*drawList, rect);
    else if (target.switchKnob != nullptr)
        fpcDrawSwitchKnob (frame, item, target, rect, badgeReserve);
    else if (target.tempoSelector != nullptr)
        drawFrontPanelTempoSelector (frame, item, target, rect);
    else if (target.textSelector != nullptr)
        drawFrontPanelTextSelector (frame, item, target, rect);
    else if (target.parameter->type == Loomwork::ParameterType::toggleValue)
        fpcDrawToggle (frame, item, target, rect, badgeReserve);
    else
        fpcDrawRotaryKnob (frame, item, target, rect, badgeReserve);

    layers.Merge (drawList);
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Lays out, draws and operates one immediate-mode knob per call. drawRotaryKnob finds the value to
 * show, places the parts with layoutRotaryKnob and turns wheel, drag or double click into an
 * outcome before it paints, so the dial already shows this frame's change. The value field comes
 * last, and a committed text wins over a wheel or drag change. The drag and the text buffer live
 * in the caller's RotaryKnobState between frames, so each knob needs a state of its own that
 * outlasts the frame.
 */
#include "ui/components/RotaryKnob.h"

#include "ui/components/ThemeColourConversion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float rotaryPi = std::numbers::pi_v<float>;
    constexpr float smallestRotaryScale = 0.55f;
    constexpr float largestRotaryScale = 2.0f;
    constexpr float rotaryRowHeight = 18.0f;            // the value row, before scaling
    constexpr float narrowestValueField = 24.0f;
    constexpr float rotaryPadding = 2.0f;
    constexpr float rotaryLabelHeight = 10.0f;
    constexpr float rotaryLabelGap = 2.0f;
    constexpr float smallestKnobArea = 8.0f;
    constexpr float smallestKnobRadius = 4.0f;
    constexpr float rotaryUnitGap = 5.0f;
    constexpr float wheelDeadZone = 0.0001f;
    constexpr float centreDeadZoneSquared = 25.0f;      // within 5 px of the centre the angle means nothing
    constexpr int bodySegments = 48;
    constexpr int highlightSegments = 40;
    constexpr int valueArcSegments = 40;

    bool hasText (const char* text) noexcept { return text != nullptr && text[0] != '\0'; }

    // A wanted extent of 0 with 120 px available gives 120; a negative or non-finite available
    // extent ends at 1, so later arithmetic has a positive size to work with.
    float usableExtent (float wanted, float available) noexcept
    {
        const auto extent = std::isfinite (wanted) && wanted > 0.0f ? wanted : available;
        return std::isfinite (extent) ? std::max (extent, 1.0f) : 1.0f;
    }

    ImU32 mutedTextColour (const GraphViewTheme& theme, float brightening) noexcept
    {
        return colourToImU32 (toColour (theme.cNodeTextMuted).brighter (brightening), 1.0f);
    }

    KnobValueOptions valueOptionsOf (const RotaryKnobOptions& options) noexcept
    {
        return { options.minimum, options.maximum, options.step };
    }

    // The angle-drag branch: the dial turns as the pointer turns round it, once the press moved
    // beyond ImGui's drag threshold; the first frame of a press changes nothing, as its pointer
    // movement is the travel onto the knob.
    float angleDragNorm (RotaryKnobState& state, ImVec2 centre, const ImGuiIO& io) noexcept
    {
        if (! ImGui::IsMouseDragging (ImGuiMouseButton_Left))
            return state.dragNorm;
        // The previous position is rebuilt from this frame's movement, so no pointer position has
        // to be kept in the state.
        const ImVec2 previous { io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y };
        const auto turn = knobPointerTurn (centre, previous, io.MousePos);
        // The turn is added to the drag's own angle, not replaced by the pointer's angle, so the
        // value does not jump to where the press landed. Without a turn the stored norm comes back
        // unchanged, which the caller reads as no movement.
        return turn != 0.0f ? applyKnobAngleDrag (state, state.dragAngle + turn) : state.dragNorm;
    }
} // namespace

//==============================================================================
float knobPointerTurn (ImVec2 centre, ImVec2 from, ImVec2 to) noexcept
{
    const auto usable = [centre] (ImVec2 point)
    {
        const auto dx = point.x - centre.x, dy = point.y - centre.y;
        // Compares squared distances to avoid a root. The limit itself is excluded: an offset of
        // (3, 4) gives exactly 25 and does not count.
        return std::isfinite (dx) && std::isfinite (dy) && dx * dx + dy * dy > centreDeadZoneSquared;
    };
    if (! usable (from) || ! usable (to))
        return 0.0f;
    // The difference is wrapped so that crossing the point where angles start over counts as the
    // small turn it is: 3.1 to -3.1 radians is about 0.08, not -6.2.
    return wrappedAngleDifference (knobPointerAngle (from.x - centre.x, from.y - centre.y),
                                   knobPointerAngle (to.x - centre.x, to.y - centre.y));
}

RotaryKnobLayout layoutRotaryKnob (const RotaryKnobOptions& options, ImVec2 available, ImVec2 cursor,
                                   float lineHeight) noexcept
{
    RotaryKnobLayout layout;
    // The finite check comes first because std::clamp would let a NaN through, and it would then
    // spread to the sizes scaled by it.
    layout.scale = std::isfinite (options.scale) ? std::clamp (options.scale, smallestRotaryScale, largestRotaryScale) : 1.0f;
    const auto s = layout.scale;
    layout.topLeft = options.usePosition ? options.position : cursor;
    layout.size = { usableExtent (options.width, available.x), usableExtent (options.height, available.y) };

    layout.rowHeight = rotaryRowHeight * s;
    const auto fieldWidth = std::isfinite (options.valueFieldWidth) ? options.valueFieldWidth : 0.0f;
    // The lower limit applies before scaling: a requested width of 10 at scale 2 gives 24 * 2 = 48
    // px. A non-finite width counts as 0 and so also ends at 24.
    layout.textWidth = std::max (fieldWidth, narrowestValueField) * s;
    const auto pad = rotaryPadding * s;
    const auto labelled = hasText (options.label);
    layout.labelHeight = labelled ? std::min (rotaryLabelHeight * s, lineHeight) : 0.0f;
    const auto labelGap = labelled ? rotaryLabelGap * s : 0.0f;

    const auto x0 = layout.topLeft.x, y0 = layout.topLeft.y;
    const auto w = layout.size.x, h = layout.size.y;
    layout.rowTop = y0 + h - layout.rowHeight;

    // The dial gets what lies between the label and the value row. At scale 1, a 100 x 100 knob
    // with a label and a line height of 13 has its row at 82, so the area is (82 - 2) - (0 + 10) =
    // 70.
    auto knobArea = (layout.rowTop - labelGap) - (y0 + layout.labelHeight);
    if (knobArea <= smallestKnobArea)
        knobArea = smallestKnobArea;

    // Continuing that example, the radius is (70 - 2) / 2 - 2 = 32 and the centre lies at (50,
    // 45). The smaller of width and area counts, so the dial stays round in a narrow knob.
    layout.radius = (std::min (knobArea, w) - pad) / 2.0f - labelGap;
    // Written as a negated comparison so that a NaN radius also falls back to 4.
    if (! (layout.radius > smallestKnobRadius))
        layout.radius = smallestKnobRadius;

    layout.centre = { x0 + w / 2.0f, y0 + layout.labelHeight + knobArea / 2.0f };
    return layout;
}

//==============================================================================
void drawRotaryKnobFace (ImDrawList& drawList, const GraphViewTheme& theme, ImVec2 centre, float radius, float norm,
                         bool flatStyle, bool raisedStyle, float alpha)
{
    drawRotaryKnobFace (drawList, theme, centre, radius, norm, flatStyle, raisedStyle, alpha, theme.cKnobValue);
}

void drawRotaryKnobFace (ImDrawList& drawList, const GraphViewTheme& theme, ImVec2 centre, float radius, float norm,
                         bool flatStyle, bool raisedStyle, float alpha, ThemeColour valueColour)
{
    // A norm outside 0 to 1 would turn the pointer past the ends of the track; a non-finite one is
    // drawn as 0.
    norm = std::isfinite (norm) ? std::clamp (norm, 0.0f, 1.0f) : 0.0f;
    const auto colour = [alpha] (ThemeColour c) { return argbToImU32 (c.argb, alpha); };
    const auto r = radius;

    drawList.AddCircleFilled (centre, r, colour (theme.cKnobBody), bodySegments);

    float arcRadius, thickness;

    if (flatStyle)
    {
        drawList.AddCircle (centre, r, colour (theme.cKnobOutline), bodySegments, 1.0f);
        arcRadius = 0.88f * r;
        // The lower bound keeps the arc visible on small dials: it takes over below a radius of
        // about 21 px here, and about 18 px in the other style.
        thickness = std::max (0.075f * r, 1.6f);
    }
    else
    {
        if (raisedStyle)
        {
            drawList.AddCircleFilled ({ centre.x, centre.y + 1.5f }, r, colour (theme.cKnobShadow), bodySegments);
            // The shadow was painted over the first body circle, so the body is painted again on
            // top, leaving just the shadow's lower 1.5 px edge in view.
            drawList.AddCircleFilled (centre, r, colour (theme.cKnobBody), bodySegments);
        }

        // Shifted up by 0.2 r with a radius of 0.78 r, the highlight reaches 0.98 r at the top and
        // so stays inside the rim.
        drawList.AddCircleFilled ({ centre.x, centre.y - 0.2f * r }, 0.78f * r, colour (theme.cKnobHighlight), highlightSegments);
        drawList.AddCircle (centre, r, colour (theme.cKnobOutline), bodySegments, 1.2f);
        arcRadius = 0.82f * r;
        thickness = std::max (0.11f * r, 2.0f);
    }

    // ImGui's arcs count from the right, clockwise on screen; the dial's angles from straight up,
    // so an ImGui angle is the dial's minus a quarter turn.
    drawList.PathArcTo (centre, arcRadius, 0.7f * rotaryPi, 2.3f * rotaryPi, bodySegments);
    // PathStroke also clears the path, so the value arc below starts from an empty one.
    drawList.PathStroke (colour (theme.cKnobTrack), ImDrawFlags_None, thickness);

    // The track's ends are written out as 0.7 and 2.3 pi, which is 1.2 and 2.8 pi counted from
    // straight up. knobStartAngle and knobSweepAngle must agree with them, or the value arc and
    // pointer would not line up with the track.
    const auto angle = knobStartAngle + knobSweepAngle * norm;

    if (norm > 0.0f)
    {
        drawList.PathArcTo (centre, arcRadius, 0.7f * rotaryPi, angle - rotaryPi / 2.0f, valueArcSegments);
        drawList.PathStroke (colour (valueColour), ImDrawFlags_None, thickness);
    }

    // Screen y grows downwards, hence the minus: angle 0 gives (0, -1), straight up, and pi / 2
    // gives (1, 0), to the right.
    const ImVec2 direction { std::sin (angle), -std::cos (angle) };
    const auto pointerThickness = flatStyle ? std::max (0.065f * r, 1.4f) : std::max (0.08f * r, 1.4f);
    // The pointer runs from 0.15 r to 0.58 r and so ends short of the arc, which lies at 0.82 r or
    // 0.88 r.
    drawList.AddLine ({ centre.x + 0.15f * r * direction.x, centre.y + 0.15f * r * direction.y },
                      { centre.x + 0.58f * r * direction.x, centre.y + 0.58f * r * direction.y },
                      colour (theme.cKnobPointer), pointerThickness);

    if (! flatStyle)
        drawList.AddCircle (centre, r - 2.0f, colour (theme.cKnobInnerRing), bodySegments, 0.8f);
}

//==============================================================================
RotaryKnobResult drawRotaryKnob (const RotaryKnobOptions& options, RotaryKnobState& state)
{
    RotaryKnobResult result;
    result.value = options.value;

    // Returns before PushID, so the ID stack stays balanced; the result carries the caller's value
    // with no event set.
    if (options.id == nullptr || options.theme == nullptr)
        return result;

    const auto& theme = *options.theme;
    const auto values = valueOptionsOf (options);
    auto& io = ImGui::GetIO();
    // Keeps the fixed item names "##drag" and "##text" apart between knobs. The matching PopID is
    // at the end, so nothing between may return early.
    ImGui::PushID (options.id);

    const auto nowMs = static_cast<std::uint32_t> (juce::Time::getMillisecondCounter());
    auto current = knobShownValue (state, options.value, values, nowMs);

    const auto available = ImGui::GetContentRegionAvail();
    const auto layout = layoutRotaryKnob (options, available, ImGui::GetCursorScreenPos(), ImGui::GetTextLineHeight());
    const auto s = layout.scale;
    const auto x0 = layout.topLeft.x, y0 = layout.topLeft.y;
    const auto w = layout.size.x, h = layout.size.y;
    const auto r = layout.radius;
    const auto centre = layout.centre;

    ImGui::SetCursorScreenPos ({ centre.x - r, centre.y - r });
    // The invisible button supplies ImGui's hover and press tracking. It covers the square around
    // the dial, so the corners outside the circle react too.
    ImGui::InvisibleButton ("##drag", { 2.0f * r, 2.0f * r }, ImGuiButtonFlags_MouseButtonLeft);
    // These queries refer to the last submitted item, so they must run before the text field is
    // submitted.
    const bool hovered = ImGui::IsItemHovered();
    const bool activatedNow = ImGui::IsItemActivated();
    const bool active = ImGui::IsItemActive();
    result.doubleClicked = hovered && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left);

    auto norm = knobNormForValue (current, options.minimum, options.maximum);
    bool interactionChanged = false;

    // Wheel over the dial, unless it is being dragged or its value typed.
    auto wheel = io.MouseWheel;
    // Falls back to the horizontal wheel when the vertical one is still, since some systems report
    // a wheel turned with Shift held as horizontal.
    if (std::abs (wheel) <= wheelDeadZone)
        wheel = io.MouseWheelH;

    // The field is submitted further down, so textActive still holds the previous frame's answer
    // here.
    if (options.wheelEnabled && hovered && ! active && ! state.textActive && std::abs (wheel) > wheelDeadZone)
    {
        const auto outcome = applyKnobWheel (state, values, current, wheel, io.KeyShift, nowMs);
        // Set even if the value stays the same, so the caller can tell input that was taken from
        // input that had an effect.
        result.wheelUsed = true;

        if (outcome.changed)
        {
            current = outcome.value;
            norm = knobNormForValue (current, options.minimum, options.maximum);
            result.wheelChanged = true;
            interactionChanged = true;
        }
    }

    if (result.doubleClicked)
    {
        // A double click cancels whatever the first press began; what it means is the caller's.
        state.fineDrag = false;
        state.wheelTimeMs = 0;
        // Dropping hasPending and the wheel time along with the drag leaves none of these marks of
        // the earlier interaction for the next frame.
        state.hasPending = false;
        state.dragging = false;
    }
    else
    {
        if (activatedNow)
        {
            // The press's frame only starts the drag: its pointer delta still holds the travel onto
            // the knob, and a press never changes a value.
            result.activated = true;
            beginKnobDrag (state, norm, io.KeyShift);
        }
        else if (active)
        {
            // A dial can be active without a drag when the button is still held after a double
            // click, whose branch cleared the flag. The drag then starts afresh from the norm
            // shown now.
            if (! state.dragging)
                beginKnobDrag (state, norm, io.KeyShift);

            // Read before the drag functions get the state, as they may change the norm held in
            // it.
            const auto normBefore = state.dragNorm;
            const auto dragNorm = knobDragIsLinear (state) ? applyKnobLinearDrag (state, io.MouseDelta.x, io.MouseDelta.y)
                                                           : angleDragNorm (state, centre, io);
            // Held still, the knob keeps the value it shows rather than its round trip through the norm.
            if (dragNorm != normBefore)
            {
                const auto outcome = settleKnobDrag (state, values, dragNorm, current);
                interactionChanged = interactionChanged || outcome.changed;
                // The settled value replaces the current one even when it does not count as a
                // change, so the dial and text show what the drag settled on.
                current = outcome.value;
                norm = knobNormForValue (current, options.minimum, options.maximum);
            }
        }
        else if (state.dragging)
        {
            // Clearing the flag makes the release show up in one frame only, the first in which
            // the dial is no longer active.
            state.dragging = false;
            state.fineDrag = false;
            result.released = true;
        }
    }

    auto* drawList = ImGui::GetWindowDrawList();
    drawRotaryKnobFace (*drawList, theme, centre, r, norm, options.flatStyle, options.raisedStyle, 1.0f);

    if (hasText (options.label))
    {
        const auto labelWidth = ImGui::CalcTextSize (options.label).x;
        // A label wider than the knob starts at the left edge and is cut at the rectangle: with w
        // = 60, a 40 px label is indented by 10 and an 80 px one by 0.
        const ImVec4 clip { x0, y0, x0 + w, y0 + h };
        drawList->AddText (ImGui::GetFont(), ImGui::GetFontSize(), { x0 + std::max (0.0f, (w - labelWidth) / 2.0f), y0 + s },
                           mutedTextColour (theme, 0.25f), options.label, nullptr, 0.0f, &clip);
    }

    // The value text is rebuilt only while the field is not being edited.
    if (! state.textActive
        && (! state.textValid || current != state.lastFormattedValue || options.step != state.lastFormattedStep
            || options.formatKey != state.lastFormatKey))
    {
        // The formatter, its context and the range are not part of the rebuild check, so a caller
        // that changes one of them must also change formatKey to get new text for the same value.
        if (options.formatter != nullptr)
            options.formatter (state, options.formatterContext, current);
        else
            formatKnobValue (state, current, options.step, options.minimum, options.maximum);

        // InputText reads the buffer as a C string, so the last byte is forced to the terminator
        // in case a formatter filled it to the end.
        state.text[sizeof (state.text) - 1] = '\0';
        state.lastFormattedValue = current;
        state.lastFormatKey = options.formatKey;
        state.lastFormattedStep = options.step;
        state.textValid = true;
    }

    const auto withUnit = hasText (options.unit);
    const auto unitGap = withUnit ? rotaryUnitGap * s : 0.0f;
    float textX;

    if (options.useValueCentreX && std::isfinite (options.valueCentreX))
    {
        textX = options.valueCentreX - layout.textWidth / 2.0f;
    }
    else
    {
        const auto room = w - layout.textWidth - unitGap;
        auto total = unitGap + layout.textWidth;

        // The unit counts towards the centred width only as far as there is room. At scale 1 with
        // w = 120, a 72 px field and a 20 px unit, room is 43 and the total is 5 + 72 + 22 = 99,
        // so the field starts 10.5 px in.
        if (withUnit && room > 0.0f)
            total += std::min (ImGui::CalcTextSize (options.unit).x + rotaryPadding * s, room);

        textX = x0 + std::max (0.0f, (w - total) / 2.0f);
    }

    ImGui::SetCursorScreenPos ({ textX, layout.rowTop });
    ImGui::SetNextItemWidth (layout.textWidth);
    const bool entered = ImGui::InputText ("##text", state.text, sizeof (state.text), ImGuiInputTextFlags_EnterReturnsTrue);
    // Enter is one way to commit; leaving the field after an edit, by a click elsewhere for
    // example, is the other. The query must directly follow the field it asks about.
    const bool committed = entered || ImGui::IsItemDeactivatedAfterEdit();
    // Kept for the next frame, where it blocks the wheel and stops the text from being rebuilt
    // under the user's typing.
    state.textActive = ImGui::IsItemActive();

    if (withUnit)
        drawList->AddText ({ textX + layout.textWidth + unitGap,
                             layout.rowTop + std::max (0.0f, (layout.rowHeight - ImGui::GetTextLineHeight()) / 2.0f) },
                           mutedTextColour (theme, 0.35f), options.unit);

    if (committed)
    {
        // A commit is reported as a change even if the typed value equals the old one, and it
        // overrides a wheel or drag change from the same frame.
        result.changed = true;
        result.value = commitKnobText (state, values);
    }
    else if (interactionChanged)
    {
        // Without a change the result keeps options.value, even if the dial is showing a different
        // value at the moment.
        result.changed = true;
        result.value = current;
    }

    ImGui::PopID();
    return result;
}

} // namespace Quorvane::Nimbrel::UI

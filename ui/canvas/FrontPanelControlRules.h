#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/components/KnobRules.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// The measures the front-panel controls share for their decorations, without drawing: how compact a
// control is, where its title band and badge go, how a long title is shortened, and how a meter
// reading becomes a display level.

// 0 for sizes of 150 and more, 1 for 64 and less, linear between.
[[nodiscard]] float frontPanelCompactness (float size) noexcept;

// The band at the top of a control that holds its title: inset 8 on wide controls and 4 on narrow
// ones, 36 high on tall controls and 22 on short ones.
[[nodiscard]] CanvasRect frontPanelTitleBand (const CanvasRect& control) noexcept;

// The badge's rectangle below the title band, right-aligned 8 pixels in, for a text `textWidth`
// wide; nothing when the control is too short to hold it.
[[nodiscard]] std::optional<CanvasRect> frontPanelBadgeRect (const CanvasRect& control, float textWidth) noexcept;

//==============================================================================
// A front-panel knob's value: held to the limits given in either order (not a number: 0; tiny
// values and -0 read 0 where the range holds 0), and with `snap` to the nearest whole step from
// the lower limit. The same rule as every other knob of the editor.
[[nodiscard]] inline float snapFrontPanelValue (bool snap, float value, float limitA, float limitB, float step) noexcept
{
    return snapKnobValue (value, limitA, limitB, step, snap);
}

// The room a control keeps free at its right for its automation badge: 24 px on a control 64 px
// wide or narrower, nothing from 128 px up, linear between; nothing without a shown badge.
[[nodiscard]] float automationBadgeReserve (float controlWidth, bool badgeShown) noexcept;

// The host-automation slot (0 .. 63) a number typed into a control's slot field assigns: none for 0
// or less (the assignment is removed), the last slot for anything above 64.
[[nodiscard]] std::optional<std::int32_t> automationSlotFromTypedNumber (int typed) noexcept;
// What the slot field shows: the slot plus 1, or 0 without one.
[[nodiscard]] int automationSlotFieldNumber (std::optional<std::int32_t> slot) noexcept;

// The badge text of a module that carries an automation badge: "A", followed by its slot plus 1
// when it holds one.
[[nodiscard]] std::string automationBadgeLabel (std::optional<std::int32_t> slot);

// A number as the tempo selector's rows show it: 2 decimals, trailing zeros and point dropped;
// magnitudes below 0.005 and values that are not numbers read "0".
[[nodiscard]] std::string frontPanelNumberText (float value);

// The tempo selector's three rows in an area `available` high: as high as fits up to 28 px with
// gaps of 2 to 7 px; 16-px rows with 2-px gaps when 48 px or less are left.
struct FrontPanelSelectorRows
{
    float height = 16.0f;
    float gap = 2.0f;
};
[[nodiscard]] FrontPanelSelectorRows frontPanelSelectorRows (float available) noexcept;

// The first click of a double click on a switch has already toggled it: the double click puts
// the value back as it was before that click. The switch tells this record of each click that
// toggled it and asks it on a double click; a record older than the double-click time is stale.
class FrontPanelSwitchClicks
{
public:
    void noteToggle (float valueBefore, double timeSeconds) noexcept;
    // The value to put back for a double click at `timeSeconds`, if the click before it toggled the
    // switch within `doubleClickSeconds`; the record is used up either way.
    [[nodiscard]] std::optional<float> takeValueBeforeDoubleClick (double timeSeconds, double doubleClickSeconds) noexcept;

private:
    std::optional<float> before;
    double toggledAt = 0.0;
};

//==============================================================================
// A meter's level for display: -60 dB gives 0 and 0 dB gives 1; heat grows with the level and with
// clipping (flag bit 0: over 1.0; bit 1: a value that was not a number).
struct MeterDisplayLevel
{
    float level = 0.0f;
    float heat = 0.0f;
};

[[nodiscard]] MeterDisplayLevel meterDisplayLevel (std::uint32_t flags, float peak) noexcept;

} // namespace Quorvane::Nimbrel::UI

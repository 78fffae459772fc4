#pragma once

#include "ui/canvas/CanvasHelpers.h"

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

// What a title shows in a band `bandWidth` wide, measured with `textWidth`: the whole label when it
// fits; else the longest leading run of characters (trailing blanks dropped) that fits with "...";
// empty when even "..." does not fit. Characters are Unicode code points, never split bytes.
[[nodiscard]] std::string fitFrontPanelTitle (std::string_view label, float bandWidth,
                                              const std::function<float (std::string_view)>& textWidth);

// A meter's level for display: -60 dB gives 0 and 0 dB gives 1; heat grows with the level and with
// clipping (flag bit 0: over 1.0; bit 1: a value that was not a number).
struct MeterDisplayLevel
{
    float level = 0.0f;
    float heat = 0.0f;
};

[[nodiscard]] MeterDisplayLevel meterDisplayLevel (std::uint32_t flags, float peak) noexcept;

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include "documents/FrontPanelState.h"
#include "documents/GlobalSettingsRecord.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/FrontPanelMeters.h"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// How the front panel draws the items that show no parameter: input and output meters, text
// blocks and group dividers. None of them takes input. Render thread, inside a frame.
struct FrontPanelWidgetDrawing
{
    ImDrawList* drawList = nullptr;          // nothing is drawn without one (meters still step)
    Settings::FrontPanelVisualStyle style = Settings::FrontPanelVisualStyle::flat;
    bool layoutMode = false;
    bool selected = false;
    std::uint32_t accent = Serialization::defaultFrontPanelAccent;
    double nowSeconds = 0.0;
    FrontPanelMeterStates* meterStates = nullptr;
    // The channels a meter of that kind shows, with their present readings.
    std::function<std::vector<MeterChannelInfo> (MeterChannelKind)> meterChannels;
    // The card behind the item; a plain rounded card when not set.
    std::function<void (ImDrawList&, const CanvasRect&, Settings::FrontPanelVisualStyle, bool selected)> drawCard;
};

// Draws a widget item (kinds text, group, input meter, output meter) into its screen rectangle.
void drawFrontPanelWidget (const FrontPanelWidgetDrawing& drawing, const Serialization::FrontPanelItem& item,
                           const CanvasRect& rect);

// A meter's dB scale: ticks at -60, -48, -24, -12, -6 and 0 dB across `rect` (left to right when
// horizontal, bottom to top when vertical), with their labels in `labelBand` when asked for
// (a strip above, or a column left of, the rectangle when none is given). Nothing on a rectangle
// under 6 px either way.
void drawMeterScale (ImDrawList& drawList, const CanvasRect& rect, bool vertical, std::uint32_t accent, bool showLabels,
                     std::optional<CanvasRect> labelBand);

// `text` with the current font at `scale` times the font size; nothing for an empty text.
void drawScaledText (ImDrawList& drawList, const std::string& text, ImU32 colour, ImVec2 position, float scale);

// Where the bars of a meter go inside its area, without drawing: vertical bars stand side by side
// centred right of a scale column, horizontal bars are stacked over a label band.
struct MeterBarLayout
{
    std::vector<CanvasRect> bars;
    CanvasRect scale;          // vertical: the span of the bars the scale crosses
    CanvasRect labelBand;      // vertical: the scale's label column; horizontal: the band below the bars
};
[[nodiscard]] MeterBarLayout layoutMeterBars (const CanvasRect& area, std::size_t channels, bool vertical) noexcept;

} // namespace Quorvane::Nimbrel::UI

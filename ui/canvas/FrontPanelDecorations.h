#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/graph_view/ChannelMeterReadings.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace Quorvane::Loomwork { class Graph; }

namespace Quorvane::Nimbrel::UI
{

// What the front-panel controls draw around themselves: the title band at their top, the small
// badge under it, and the channels a meter widget shows. Render thread, inside a frame.

// The control's title in its band, at 1.42 times the font size, shortened with "..." when it does
// not fit; the whole label appears as a tooltip while the pointer is over a shortened one.
void drawFrontPanelControlTitle (ImDrawList& drawList, const CanvasRect& control, const std::string& label,
                                 std::uint32_t argb);

// A rounded badge right-aligned below the title band; nothing when the control is too short for it.
// Outside layout mode it is a button: true when it was clicked this frame. `id` keeps its identity.
bool drawFrontPanelBadge (ImDrawList& drawList, const CanvasPalette& palette, const CanvasRect& control,
                          const std::string& text, bool highlighted, bool layoutMode, const std::string& id);

// One audio input or output module with an audio cable, as a meter shows it.
struct MeterChannelInfo
{
    int channel = 0;     // the module's channel index plus 1
    float level = 0.0f;  // 0..1: -60 dB to 0 dB
    float heat = 0.0f;   // 0..1
};

enum class MeterChannelKind
{
    input,
    output
};

// The channels of `graph`'s audio output (or input) modules that have an audio cable, by channel,
// with their levels from `readings` (0 where there is no reading). At most one entry per module.
// `readings` is a copy the message thread made; null means no readings.
[[nodiscard]] std::vector<MeterChannelInfo> collectConnectedMeterChannels (const Loomwork::Graph* graph,
                                                                           MeterChannelKind kind,
                                                                           const ChannelMeterReadings* readings);

} // namespace Quorvane::Nimbrel::UI

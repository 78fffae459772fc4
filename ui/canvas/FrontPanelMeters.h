#pragma once

#include "ui/canvas/FrontPanelDecorations.h"

#include <map>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The smoothed levels of the front panel's meter widgets: a level rises at once and falls with
// the meter's release time; its heat falls 1.7 times as fast. Render thread, in a frame, under
// the view's model lock; the canvas's timer reads `anyLive` under the same lock to keep repainting
// while a meter still shows something.

// One smoothing step of `dtSeconds` (held to 0 .. 0.25, so a stall does not make a jump) from
// `previous` to the fresh readings, matched by channel number. A release below 20 ms counts as
// 20 ms; results are held to 0..1.
[[nodiscard]] std::vector<MeterChannelInfo> smoothMeterChannels (const std::vector<MeterChannelInfo>& previous,
                                                                 const std::vector<MeterChannelInfo>& fresh,
                                                                 double dtSeconds, float releaseMs);

class FrontPanelMeterStates
{
public:
    // A meter item not drawn for this long is forgotten: one that went off the page, was deleted
    // or scrolled away keeps neither its level (and the repaints it asks for) nor its entry.
    static constexpr double forgetAfterSeconds = 1.0;

    // The meter `itemId` is drawn at `nowSeconds` with these readings: returns the levels to show.
    // No readings drop the item's levels.
    std::vector<MeterChannelInfo> step (const std::string& itemId, const std::vector<MeterChannelInfo>& fresh,
                                        double nowSeconds, float releaseMs);

    // Forgets the meters whose last step is older than `forgetAfterSeconds` before `nowSeconds`.
    void forgetUndrawn (double nowSeconds);

    // A level or heat above 0.001 is still shown.
    [[nodiscard]] bool anyLive() const;

    std::map<std::string, std::vector<MeterChannelInfo>> levels;   // by item id
    std::map<std::string, double> stepTimes;                       // by item id: the last step's time
};

} // namespace Quorvane::Nimbrel::UI

/*
 * Smooths meter readings so that a bar jumps up at once and falls back along an exponential curve.
 * `step` works out the time since the item's previous step, passes the stored levels and the fresh
 * readings to `smoothMeterChannels`, and keeps the result as the start of the next step. The two
 * maps use the same item ids as keys, and `forgetUndrawn` removes an id from both. `anyLive` looks
 * at the stored, smoothed values, so it stays true while a bar is still falling after its input
 * went silent.
 */
#include "ui/canvas/FrontPanelMeters.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr double longestStepSeconds = 0.25;
    constexpr double shortestReleaseSeconds = 0.02;
    constexpr float heatFallFactor = 1.7f;
    constexpr float liveThreshold = 0.001f;

    // NaN is caught first, because `std::clamp` would pass it through; infinities also become 0.
    float unit (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
} // namespace

std::vector<MeterChannelInfo> smoothMeterChannels (const std::vector<MeterChannelInfo>& previous,
                                                   const std::vector<MeterChannelInfo>& fresh, double dtSeconds,
                                                   float releaseMs)
{
    const auto dt = std::isfinite (dtSeconds) ? std::clamp (dtSeconds, 0.0, longestStepSeconds) : 0.0;
    const auto release = std::isfinite (releaseMs) ? static_cast<double> (releaseMs) / 1000.0 : 0.0;
    const auto tau = std::max (release, shortestReleaseSeconds);
    // The share of the remaining distance covered in this step. With dt 0.1 and a release of 300
    // ms, a is 1 - exp(-1/3), about 0.28, so a level falling from 1 to 0 shows 0.72. With dt 0 the
    // old level holds.
    const auto a = static_cast<float> (1.0 - std::exp (-dt / tau));
    // 1.7 * a passes 1 once a is above about 0.59; without the cap the heat would drop below its
    // target.
    const auto heatA = std::min (heatFallFactor * a, 1.0f);

    std::vector<MeterChannelInfo> result;
    result.reserve (fresh.size());
    for (const auto& channel : fresh)
    {
        auto next = channel;
        next.level = unit (channel.level);
        next.heat = unit (channel.heat);
        const auto before = std::find_if (previous.begin(), previous.end(),
                                          [&] (const auto& p) { return p.channel == channel.channel; });
        if (before != previous.end())
        {
            if (next.level < before->level)
                next.level = unit (before->level + (next.level - before->level) * a);
            if (next.heat < before->heat)
                next.heat = unit (before->heat + (next.heat - before->heat) * heatA);
        }
        result.push_back (next);
    }
    return result;
}

std::vector<MeterChannelInfo> FrontPanelMeterStates::step (const std::string& itemId, const std::vector<MeterChannelInfo>& fresh,
                                                           double nowSeconds, float releaseMs)
{
    const auto time = stepTimes.find (itemId);
    const double dt = time != stepTimes.end() ? nowSeconds - time->second : 0.0;
    stepTimes[itemId] = nowSeconds;

    if (fresh.empty())
    {
        levels.erase (itemId);
        return {};
    }

    auto& stored = levels[itemId];
    stored = smoothMeterChannels (stored, fresh, dt, releaseMs);
    return stored;
}

void FrontPanelMeterStates::forgetUndrawn (double nowSeconds)
{
    for (auto it = stepTimes.begin(); it != stepTimes.end();)
    {
        // A step "in the future" comes from a clock that started again (a new ImGui context): stale too.
        if (std::abs (nowSeconds - it->second) > forgetAfterSeconds)
        {
            // Erased first, since the key is read through `it`, which the next line invalidates.
            levels.erase (it->first);
            it = stepTimes.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

bool FrontPanelMeterStates::anyLive() const
{
    return std::any_of (levels.begin(), levels.end(), [] (const auto& entry)
    {
        return std::any_of (entry.second.begin(), entry.second.end(),
                            [] (const auto& c) { return c.level > liveThreshold || c.heat > liveThreshold; });
    });
}

} // namespace Quorvane::Nimbrel::UI

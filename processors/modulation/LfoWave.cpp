#include "processors/modulation/LfoWave.h"

#include "processors/utility/DspMath.h"
#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr std::uint32_t lastWave = static_cast<std::uint32_t> (LfoWave::halfPeak);

    // Rises from -1 at the cycle start to +1 at the duty point and falls back to -1.
    float ramp (float p, float d) noexcept
    {
        return p < d ? 2.0f * p / d - 1.0f : 1.0f - 2.0f * (p - d) / (1.0f - d);
    }
}

std::vector<Loomwork::ChoiceOption> lfoWaveOptions()
{
    return { { 0, "Sine" }, { 1, "Triangle" }, { 2, "Square" }, { 3, "Peak" },
             { 4, "Warp Sine" }, { 5, "Warp Triangle" }, { 6, "Half Sine" }, { 7, "Half Peak" } };
}

std::vector<Loomwork::ChoiceOption> lfoPolarityOptions()
{
    return { { 0, "Unipolar" }, { 1, "Bipolar" } };
}

std::uint32_t sanitiseLfoWave (std::int32_t value) noexcept
{
    return value >= 0 && static_cast<std::uint32_t> (value) <= lastWave ? static_cast<std::uint32_t> (value) : 0u;
}

float evaluateLfoWave (std::uint32_t wave, std::int32_t bipolar, float duty, float offset, float phase) noexcept
{
    const float p = phase - std::floor (phase);
    const float d = std::clamp (duty, minimumDuty, maximumDuty);

    // The duty point moved to the middle of the cycle, for the two warped shapes.
    const float w = p < d ? p / d * 0.5f : 0.5f + (p - d) / (1.0f - d) * 0.5f;

    float s = 0.0f;

    switch (static_cast<LfoWave> (wave))
    {
        case LfoWave::triangle:
        case LfoWave::peak:         s = ramp (p, d); break;
        case LfoWave::square:       s = p < d ? 1.0f : -1.0f; break;
        case LfoWave::warpSine:     s = std::sin (twoPi * w); break;
        case LfoWave::warpTriangle: s = 1.0f - 4.0f * std::abs (w - 0.5f); break;
        case LfoWave::halfSine:     s = p < d ? std::sin (pi * p / d) : -1.0f; break;
        case LfoWave::halfPeak:     s = p < d ? 1.0f - 4.0f * std::abs (p / d - 0.5f) : -1.0f; break;
        case LfoWave::sine:
        default:                    s = std::sin (twoPi * p); break;
    }

    return (bipolar != 0 ? s : (s + 1.0f) * 0.5f) + offset;
}

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Parameter.h"
#include "processors/utility/DspMath.h"

namespace Quorvane::Nimbrel::Processors
{

// Duty cycles are kept inside these, so that both halves of a cycle stay non-empty.
inline constexpr float minimumDuty = 0.001f;
inline constexpr float maximumDuty = 0.999f;

// The wave shapes of the LFO family; the values are stored in patches.
enum class LfoWave : std::uint32_t
{
    sine = 0,
    triangle = 1,
    square = 2,
    peak = 3,   // the same rising and falling ramp as the triangle, kept as its own option for old patches
    warpSine = 4,
    warpTriangle = 5,
    halfSine = 6,
    halfPeak = 7
};

// The option lists of the "wave" and "polarity" choices ("LfoWave", "LfoPolarity").
[[nodiscard]] std::vector<Loomwork::ChoiceOption> lfoWaveOptions();
[[nodiscard]] std::vector<Loomwork::ChoiceOption> lfoPolarityOptions();

// A stored wave value: one of the shapes, or Sine for anything else.
[[nodiscard]] std::uint32_t sanitiseLfoWave (std::int32_t value) noexcept;

// One value of an LFO wave at `phase` (cycles; any value, wrapped into [0, 1)). `duty` (narrowed
// to 0.001..0.999) places the peak of the ramps and the edge of the square; a unipolar wave maps
// -1..1 onto 0..1; `offset` is added last and nothing is clamped. Single precision throughout,
// so every LFO of the family gives the same figures. Pure; any thread. Inline, since the LFOs
// evaluate it for every output at every control tick.
[[nodiscard]] inline float evaluateLfoWave (std::uint32_t wave, std::int32_t bipolar, float duty, float offset, float phase) noexcept
{
    const float p = phase - std::floor (phase);
    const float d = std::clamp (duty, minimumDuty, maximumDuty);

    // Rises from -1 at the cycle start to +1 at the duty point and falls back to -1.
    const auto ramp = [p, d] { return p < d ? 2.0f * p / d - 1.0f : 1.0f - 2.0f * (p - d) / (1.0f - d); };

    // The duty point moved to the middle of the cycle, for the two warped shapes.
    const auto warped = [p, d] { return p < d ? p / d * 0.5f : 0.5f + (p - d) / (1.0f - d) * 0.5f; };

    float s = 0.0f;

    switch (static_cast<LfoWave> (wave))
    {
        case LfoWave::triangle:
        case LfoWave::peak:         s = ramp(); break;
        case LfoWave::square:       s = p < d ? 1.0f : -1.0f; break;
        case LfoWave::warpSine:     s = std::sin (twoPi * warped()); break;
        case LfoWave::warpTriangle: s = 1.0f - 4.0f * std::abs (warped() - 0.5f); break;
        case LfoWave::halfSine:     s = p < d ? std::sin (pi * p / d) : -1.0f; break;
        case LfoWave::halfPeak:     s = p < d ? 1.0f - 4.0f * std::abs (p / d - 0.5f) : -1.0f; break;
        case LfoWave::sine:
        default:                    s = std::sin (twoPi * p); break;
    }

    return (bipolar != 0 ? s : (s + 1.0f) * 0.5f) + offset;
}

// x - floor(x): any phase into [0, 1). A tiny negative phase whose wrap rounds up to 1 gives 0,
// and a phase that is not a number gives 0, so no running phase can latch a bad value.
[[nodiscard]] inline float wrapPhase (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    const auto wrapped = x - std::floor (x);
    return wrapped < 1.0f ? wrapped : 0.0f;
}

} // namespace Quorvane::Nimbrel::Processors

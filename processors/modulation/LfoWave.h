#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Parameter.h"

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
// so every LFO of the family gives the same figures. Pure; any thread.
[[nodiscard]] float evaluateLfoWave (std::uint32_t wave, std::int32_t bipolar, float duty, float offset, float phase) noexcept;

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

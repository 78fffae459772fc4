#pragma once

#include "processors/utility/Decibels.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

// The mixers' pan law, next to the shared decibel conversions: 0 dB is exactly 1, -3 dB is
// 0.70794576, a centred pan gives 0.70710677 to each side.

// pi / 4: a pan from -1 to 1 sweeps the angle from 0 to pi / 2.
inline constexpr float quarterPi = 0.7853982f;

// The shares of a constant-power pan: left^2 + right^2 = 1 for every position.
struct PanShares
{
    float left = 1.0f;
    float right = 0.0f;
};

// `pan` is expected in -1..1 already: -1 is hard left, 0 centre, 1 hard right. At 1 the left
// share is the float cosine of the float pi / 2, a tiny negative number rather than exactly 0.
[[nodiscard]] inline PanShares constantPowerPan (float pan) noexcept
{
    const float angle = (1.0f + pan) * quarterPi;
    return { std::cos (angle), std::sin (angle) };
}

} // namespace Quorvane::Nimbrel::Processors

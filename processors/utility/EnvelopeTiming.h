#pragma once

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

inline constexpr float fallbackEnvelopeSampleRate = 44100.0f;

// The pole of a one-pole smoother with a time constant of `timeMs` at `sampleRateHz`. A time of
// one sample or less gives e^-1.
[[nodiscard]] inline float onePoleCoefficient (float timeMs, float sampleRateHz) noexcept
{
    const auto samples = timeMs * 0.001f * sampleRateHz;
    return samples > 1.0f ? std::exp (-1.0f / samples) : 0.36787945f;
}

// The rate the envelope modules compute for: 44100 Hz when the given rate is not above 1.
[[nodiscard]] inline float usableEnvelopeSampleRate (float sampleRateHz) noexcept
{
    return sampleRateHz > 1.0f ? sampleRateHz : fallbackEnvelopeSampleRate;
}

} // namespace Quorvane::Nimbrel::Processors

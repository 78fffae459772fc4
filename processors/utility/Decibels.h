#pragma once

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

// Decibel conversions shared by the utility modules, in 32-bit float throughout so that every
// module agrees on the same figures (0 dB is exactly 1, a level of 1e-7 is exactly -140 dB).

// log2 (10) / 20: 2^(dB x this) equals 10^(dB / 20).
inline constexpr float decibelsToOctaves = 0.1660964f;

// 20 log10 (2): log2 (x) x this equals 20 log10 (x).
inline constexpr float decibelsPerOctave = 6.0206f;

// The lowest level the level meters and converters report: 1e-7 reads as -140 dB.
inline constexpr float levelFloor = 1.0e-7f;

[[nodiscard]] inline float decibelsToGain (float gainDb) noexcept
{
    return std::exp2 (gainDb * decibelsToOctaves);
}

// No floor of its own: 0 gives -infinity, a negative level or NaN gives NaN.
[[nodiscard]] inline float gainToDecibels (float level) noexcept
{
    return std::log2 (level) * decibelsPerOctave;
}

// Floors the level at `levelFloor` first; a NaN level stays NaN.
[[nodiscard]] inline float levelToDecibels (float level) noexcept
{
    return gainToDecibels (level < levelFloor ? levelFloor : level);
}

} // namespace Quorvane::Nimbrel::Processors

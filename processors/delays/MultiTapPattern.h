#pragma once

#include <array>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The shapes of a multi-tap pattern: where the taps sit, how loud they are and where they stand
// in the stereo field. Pure functions of the settings, for up to `maximumTaps` taps.

inline constexpr int maximumTaps = 64;

using TapValues = std::array<float, maximumTaps>;

enum class TapSpacing : std::int32_t { constant, linearIncreasing, linearDecreasing, exponentialIncreasing, exponentialDecreasing };
enum class TapAmplitude : std::int32_t { constant, linearIncreasing, linearDecreasing, exponentialIncreasing, exponentialDecreasing };
enum class TapPan : std::int32_t { left, right, center, leftToRight, rightToLeft, spreadFromCenter, mergeToCenter, alternating };

struct TapTimeSettings
{
    float lengthMs = 250.0f;
    float randomizing = 0.0f;
    float delayAlpha = 0.5f;
    std::int32_t spacing = 0;   // a `TapSpacing` value; others count as constant spacing
};

// The factor a tap's interval is multiplied by at the given randomizing amount (taken as 1
// above 1): fixed per tap, from a 32-bit integer hash of its index, between 0.15 and 1.85 at
// full amount (and never below 0.05).
[[nodiscard]] float tapJitterFactor (std::uint32_t tap, float randomizing) noexcept;

// The times in ms of `count` taps (1..maximumTaps): intervals shaped by the spacing that add up
// to the length, each scaled by its jitter factor, then summed.
void computeTapTimes (const TapTimeSettings& settings, int count, TapValues& timesMs) noexcept;

// Tap amplitudes in 0..1 for the shape (a `TapAmplitude` value; others count as constant).
void computeTapAmplitudes (std::int32_t shape, float alpha, int count, TapValues& amplitudes) noexcept;

// Pan positions in -1..1 for the shape (a `TapPan` value; others count as centre).
void fillPanShape (std::int32_t shape, int count, TapValues& pans) noexcept;

// Linear pan law: left = a(1 - p)/2, right = a(1 + p)/2 with p = pan x width; beyond -1 or 1 the
// whole amplitude goes to one side.
struct TapGains
{
    float left = 0.0f;
    float right = 0.0f;
};

[[nodiscard]] TapGains tapGainsFor (float amplitude, float pan, float width) noexcept;

// The longest time a tap can reach: every interval stretched by the largest jitter factor.
[[nodiscard]] constexpr float longestTapTimeMs (float longestLengthMs) noexcept { return longestLengthMs * 1.85f; }

} // namespace Quorvane::Nimbrel::Processors

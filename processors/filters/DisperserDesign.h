#pragma once

#include <array>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// How the disperser lays out its stages.
enum class ModDisperserMode : std::int32_t { continuous = 0, grouped = 1, tunedBiquad = 2 };

// How the sound follows a new design.
enum class ModDisperserMotion : std::int32_t { staticSwitch = 0, glide = 1, crossfade = 2 };

// Which end of the spectrum comes out later.
enum class ModDisperserDirection : std::int32_t { highFrequenciesLate = 0, lowFrequenciesLate = 1 };

// The most dispersion groups a design has; the Groups parameter offers 1 to this.
inline constexpr std::int32_t disperserMostGroups = 16;

// The disperser's settings as its parameter handlers store them (already clamped).
struct DisperserSettings
{
    std::int32_t mode = 0;
    std::int32_t motion = 1;
    std::int32_t direction = 0;
    std::int32_t stageCount = 80;
    std::int32_t groupCount = 4;
    float amount = 0.65f;
    float character = 0.5f;
    float spread = 0.7f;
    float curve = 0.5f;
    float frequencyHz = 3000.0f;
    float pinch = 0.5f;
    float glideMs = 50.0f;
    float modAmount = 0.0f;
};

// One complete layout of the stages: what an engine plays. A plain record, copied whole.
struct DisperserDesign
{
    static constexpr std::int32_t maximumStages = 128;

    std::int32_t mode = 0;          // a ModDisperserMode
    std::int32_t stageCount = 1;    // 1..128
    float amount = 0.0f;            // 0..1
    float modAmount = 0.0f;         // 0..1
    // The one-sample sections' gains; entries from stageCount on are 0 (all 0 for the biquad).
    std::array<float, maximumStages> coefficients {};
    // The second-order all-pass section, 0 unless the mode is the tuned biquad.
    float biquadA2 = 0.0f;
    float biquadA1 = 0.0f;

    // The same stages (mode, count and coefficients, compared exactly); the amounts may differ.
    [[nodiscard]] bool hasSameStages (const DisperserDesign& other) const noexcept;
    [[nodiscard]] bool hasSameShape (const DisperserDesign& other) const noexcept
    {
        return mode == other.mode && stageCount == other.stageCount;
    }
};

// The settings record the disperser hands to its audio side, latest wins.
struct DisperserSnapshot
{
    DisperserDesign design;
    std::int32_t motion = 1;       // a ModDisperserMotion
    float glideMs = 50.0f;         // 0..2000
    float sampleRate = 44100.0f;   // the graph's rate when at least 1 Hz, else 44100
    bool reset = false;
};

//==============================================================================
// The rules of the design, all in single precision; pure functions for any thread.

inline constexpr float disperserLongestGlideMs = 2000.0f;

// The stages for `settings` at `sampleRateHz` (below 1 Hz or not finite: 44100, and then the
// tuned frequency is not held below 0.49 of the rate).
[[nodiscard]] DisperserDesign buildDisperserDesign (const DisperserSettings& settings, float sampleRateHz) noexcept;

// The snapshot of `settings` for a graph running at `graphRateHz`.
[[nodiscard]] DisperserSnapshot makeDisperserSnapshot (const DisperserSettings& settings, float graphRateHz, bool reset) noexcept;

// The soft curve through which amount + modulation x modamount scales every coefficient:
// 0 below 0, 1 above 1, a (2 - a) between.
[[nodiscard]] inline float shapedDisperserAmount (float a) noexcept
{
    if (a < 0.0f)
        return 0.0f;
    if (a > 1.0f)
        return 1.0f;
    return a * (2.0f - a);
}

// The per-sample share of its remaining distance that a glide moves: 1 (at once) for a glide of
// 0 ms, else 1 - e^(-1/n) for a glide of n samples (n held at 1 or more).
[[nodiscard]] float disperserGlideCoefficient (float glideMs, float sampleRateHz) noexcept;

// A crossfade's length in samples: the glide time rounded to whole samples, at least 1.
[[nodiscard]] std::int32_t disperserFadeLength (float glideMs, float sampleRateHz) noexcept;

// The share of the new engine at step `position` of a crossfade of `length` samples: the smooth
// step t^2 (3 - 2t) with t = position / (length - 1); 1 for fades shorter than 2 samples.
[[nodiscard]] inline float disperserCrossfadeShare (std::int32_t position, std::int32_t length) noexcept
{
    if (length < 2)
        return 1.0f;

    auto t = static_cast<float> (position) / static_cast<float> (length - 1);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace Quorvane::Nimbrel::Processors

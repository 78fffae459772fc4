#pragma once

#include "processors/filters/BiquadSection.h"

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Coefficient designs of the biquad family (the tone, filter and equaliser modules). All of them
// compute in single precision with the sample rate already made usable (at least 1 Hz); none has
// state, so any thread may call them.

enum class ResonantFilterType : std::int32_t { lowpass = 0, bandpass = 1, highpass = 2, notch = 3 };
enum class EqualizerBandType : std::int32_t { lowShelf = 0, peak = 1, highShelf = 2 };
enum class EqualizerCurveMode : std::int32_t { normal = 0, musical = 1 };

// The resonant section (lowpass, 0 dB-peak bandpass, highpass, notch) at a cutoff of at least
// 1 Hz and at most 0.49 x the rate. A type outside 0..3 gives the identity.
[[nodiscard]] BiquadCoefficients designResonantSection (std::int32_t type, float cutoffHz, float q, float sampleRateHz) noexcept;

//==============================================================================
// Tone control. The corners move with the level so that a cut or a boost keeps its audible
// weight: a low cut moves its corner down, a high cut moves it up and a high boost down.

// The corner (Hz) the low shelf is designed at: for a cut, (0.39456266 f + 3.4665816) x m with
// m = 1 below -15 dB and 2 + level/15 above; then 5..2000 Hz in every case.
[[nodiscard]] float toneLowShelfCornerHz (float levelDb, float frequencyHz) noexcept;

// The identity within 0.0001 dB of 0 dB; otherwise a low shelf of slope 0.5.
[[nodiscard]] BiquadCoefficients designToneLowShelf (float levelDb, float frequencyHz, float sampleRateHz) noexcept;

// The high shelf and whether it runs: 0 bypassed (within 0.0001 dB of 0 dB), 1 cut, 2 boost.
struct ToneHighShelf
{
    BiquadCoefficients coefficients;
    std::int32_t mode = 0;
    float cornerHz = 0.0f;
    float effectiveLevelDb = 0.0f;
};

[[nodiscard]] ToneHighShelf designToneHighShelf (float levelDb, float frequencyHz, float sampleRateHz) noexcept;

//==============================================================================
// Equaliser band.

// The corner and slope multipliers of a shelf: 1 and 1 in "Normal"; in "Musical" a cut moves the
// corner outwards by a quarter octave with a steeper slope, a boost inwards with a gentler one.
struct ShelfMultipliers
{
    float corner = 1.0f;
    float slope = 1.0f;
};

[[nodiscard]] ShelfMultipliers equalizerShelfMultipliers (bool highShelf, EqualizerCurveMode mode, float gainDb) noexcept;

// A shelf given by its Q, with its corner moved by `cornerMultiplier` in the prewarped domain and
// the slope term of the numerator scaled by `slopeMultiplier` (the denominator keeps the plain one).
[[nodiscard]] BiquadCoefficients computeShelfCoefficients (bool highShelf, float gainDb, float frequencyHz, float q,
                                                           float sampleRateHz, float cornerMultiplier,
                                                           float slopeMultiplier) noexcept;

// The identity within 0.000001 dB of 0 dB (and for a type outside 0..2); otherwise the band.
[[nodiscard]] BiquadCoefficients designEqualizerBand (std::int32_t type, std::int32_t mode, float frequencyHz, float q,
                                                      float gainDb, float sampleRateHz) noexcept;

} // namespace Quorvane::Nimbrel::Processors

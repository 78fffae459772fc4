#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Quorvane::Nimbrel::Processors
{

// The windows a FIR design can use; the values are the ones saved in patches.
enum class FIRWindowType : std::int32_t
{
    rectangular = 0,
    triangular = 1,
    vonHann = 2,
    hamming = 3,
    blackman = 4,
    kaiser = 5,
    dolphChebyshev = 6
};

// The record a FIR's taps are computed from, with the taps: a windowed-sinc band, the ideal
// low-pass at the high cut minus the one at the low cut, over an odd number of taps.
struct FirDesign
{
    static constexpr std::int32_t maximumTaps = 63;

    float sampleRate = 0.0f;      // 0 until the first design
    float lowCut = 0.0f;
    float highCut = 20000.0f;
    float beta = 8.0f;            // Kaiser shape; Dolph-Chebyshev attenuation (x 12 dB)
    std::int32_t tapCount = 63;
    std::int32_t windowType = 3;
    std::array<float, maximumTaps> taps {};   // entries at and beyond tapCount are 0

    // True when both describe the same design (the taps follow from these fields).
    [[nodiscard]] bool sameSettings (const FirDesign& other) const noexcept
    {
        return sampleRate == other.sampleRate && lowCut == other.lowCut && highCut == other.highCut && beta == other.beta
               && tapCount == other.tapCount && windowType == other.windowType;
    }
};

// Recomputes design.taps from the other fields. Settings with no pass band (low cut at or above
// the effective high cut, or above the Nyquist frequency) give all-zero taps; a high cut at or
// above the Nyquist frequency makes the upper edge a unit impulse.
void designFirTaps (FirDesign& design) noexcept;

// The window weight of tap `index` out of `count` (single precision, as the design uses it).
[[nodiscard]] float firWindowValue (std::int32_t windowType, std::int32_t index, std::int32_t count, float beta) noexcept;

// The Dolph-Chebyshev window of `count` taps for an attenuation in dB (held within 45..240),
// normalised to a largest magnitude of 1; computed in double precision. `window` takes the first
// `count` weights (count at most `FirDesign::maximumTaps`).
void dolphChebyshevWindow (std::int32_t count, float attenuationDb, std::span<float> window) noexcept;

// One weight of that window: the whole window is computed for it.
[[nodiscard]] float dolphChebyshevWindowValue (std::int32_t index, std::int32_t count, float attenuationDb) noexcept;

// The zeroth-order modified Bessel function as the Kaiser window sums it: in single precision,
// at most 24 terms, stopping at the first term below 1e-8 of the sum.
[[nodiscard]] float kaiserBesselI0 (float x) noexcept;

// The Dolph-Chebyshev attenuation a beta setting asks for: 12 x beta dB within 45..240.
[[nodiscard]] float dolphAttenuationForBeta (float beta) noexcept;

} // namespace Quorvane::Nimbrel::Processors

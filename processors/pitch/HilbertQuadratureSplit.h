#pragma once

#include "processors/pitch/HilbertFirTable.h"

#include <array>
#include <cstddef>

namespace Quorvane::Nimbrel::Processors
{

// Splits a signal into an in-phase part I and a quadrature part Q (Q lags I by 90 degrees), the
// first half of single-sideband frequency shifting: I cos(phase) + Q sin(phase) then moves every
// component up by the oscillator's frequency.
//
// Two qualities:
// - Clean: I is the input 128 samples old, Q the negated output of the 257-tap Hilbert FIR
//   (`HilbertFirTable`); linear phase, the unwanted sideband rejected over most of the band, at a
//   latency of 128 samples.
// - Fast: two chains of four first-order all-pass sections whose outputs differ by 90 +- 5
//   degrees over a limited low band only (about 33 Hz to 1.5 kHz at 48 kHz); no latency.
// Each quality keeps its own state and leaves the other's untouched.
//
// Audio thread only (or a thread that owns the module while no plan steps it).
class HilbertQuadratureSplit
{
public:
    struct Parts
    {
        float inPhase = 0.0f;
        float quadrature = 0.0f;
    };

    static constexpr std::size_t allpassSections = 4;
    static constexpr std::array<float, allpassSections> inPhaseChainCoefficients { 0.47940087f, 0.8762185f, 0.9765976f, 0.9974992f };
    static constexpr std::array<float, allpassSections> quadratureChainCoefficients { 0.1617585f, 0.73302895f, 0.9453497f, 0.99059916f };

    // Clean: stores x in the history, then sums the table's 128 nonzero (odd) taps over the
    // inputs they meet. On x86-64 the products are summed four at a time in two running vector
    // sums (SSE2; group g holds taps 8g + 1, + 3, + 5 and + 7 in its lanes, group g adds to sum
    // g mod 2, and the lanes of the two sums' total are added pairwise), which differs from the
    // plain form's order only in the rounding of the sum: within a few units in the last place of
    // the sum of the products' magnitudes.
    [[nodiscard]] Parts splitClean (float x, const HilbertFirTable& table) noexcept;

    // The same split with the products summed one by one, tap 1 (the newest nonzero one) first:
    // the reference the vector form is tested against, and the form used off x86-64.
    [[nodiscard]] Parts splitCleanPlain (float x, const HilbertFirTable& table) noexcept;

    // Fast: runs x through both all-pass chains.
    [[nodiscard]] Parts splitFast (float x) noexcept;

    // Both qualities start again from silence.
    void reset() noexcept;

private:
    struct AllpassSection
    {
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    using AllpassChain = std::array<AllpassSection, allpassSections>;

    [[nodiscard]] static float runChain (AllpassChain& chain, const std::array<float, allpassSections>& coefficients, float x) noexcept;

    // Stores x as the newest sample of the Clean split's history.
    void store (float x) noexcept;

    // The input k samples old (0..255) once the newest is stored.
    [[nodiscard]] float sampleAgo (std::size_t k) const noexcept;

    // The history split by the parity of each sample's time: the taps that weigh anything (odd
    // distances) meet only samples of the other parity than the newest, which then lie side by
    // side, newest last. Each parity's ring is kept twice over (every sample written at i and
    // i + 128), so that its last 128 samples lie in one run and are read without wrapping.
    static constexpr std::size_t parityLength = 128;
    std::array<std::array<float, 2 * parityLength>, 2> parityHistory {};
    std::array<std::size_t, 2> parityWrite {};   // 0..127: the next slot of each parity's ring
    std::size_t nextParity = 0;                  // the parity the next sample goes to

    // The table's odd taps as the vector form meets them, four to a group, the oldest input's
    // tap first (group g: taps 8g + 7, 8g + 5, 8g + 3, 8g + 1), and the table they were taken
    // from (null: none yet).
    std::array<float, hilbertFirTaps / 2> groupedTaps {};
    const HilbertFirTable* groupedFrom = nullptr;

    AllpassChain inPhaseChain {};
    AllpassChain quadratureChain {};
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The taps that carry the SK20 model's signal to m times the sample rate and back (m = 1..8):
// a polyphase interpolator of seven taps per phase and a decimating lowpass of L taps, both
// Hamming-windowed sincs.
//
// The taps depend on m alone, so the eight sets are designed once per process and never change
// afterwards (`sk20ResamplerTaps`): a change of the oversampling factor only points the filters
// at another set, and no table is ever rewritten while the audio thread reads it.
struct Sk20ResamplerTaps
{
    static constexpr std::int32_t maximumFactor = 8;
    static constexpr std::int32_t tapsPerPhase = 7;
    static constexpr std::int32_t decimatorCapacity = 32;

    std::int32_t factor = 1;

    // [phase][tap]: phases 0..m-1 and taps 0..6 are used; the weight of the tap at position j of
    // phase p is the prototype's tap j m + p + 1. Each phase sums to about 1.
    float interpolator[maximumFactor][maximumFactor] {};

    // L = 16 for m <= 4, else 4 m; taps 0..L-2 are designed, the rest are 0. They sum to about 1.
    std::int32_t decimatorLength = 16;
    float decimator[decimatorCapacity] {};

    // The same taps without those that are 0, each with its position, in the order the sums take
    // them: the filters run these. The sinc crosses zero every m prototype taps, so for m = 2
    // one interpolator phase is a bare delay and nearly half the decimator's taps are 0. A sum
    // that starts at +0 is the same to the bit without its terms 0 x for finite x: adding +-0
    // leaves a nonzero sum as it is, and never turns +0 into -0.
    std::int32_t interpolatorCount[maximumFactor] {};
    std::int32_t interpolatorPosition[maximumFactor][tapsPerPhase] {};   // j: the input j pushes ago
    float interpolatorWeight[maximumFactor][tapsPerPhase] {};
    std::int32_t decimatorCount = 0;
    std::int32_t decimatorPosition[decimatorCapacity] {};   // k: the value pushed k pushes ago
    float decimatorWeight[decimatorCapacity] {};
};

// Designs the taps for `factor` (clamped to 1..8) in single precision. A prototype tap whose sinc
// falls on a zero crossing (a whole multiple of pi) is exactly 0, so the phase that lands on the
// input samples reproduces them exactly: for m = 1 the interpolator is a pure three-sample delay.
[[nodiscard]] Sk20ResamplerTaps designSk20ResamplerTaps (std::int32_t factor) noexcept;

// The process-wide set for `factor` (clamped to 1..8). The first call designs all eight sets;
// `Sk20Engine`'s constructor makes it, so the audio thread only ever reads finished sets.
[[nodiscard]] const Sk20ResamplerTaps& sk20ResamplerTaps (std::int32_t factor) noexcept;

//==============================================================================
// Raises the rate m times: once per input sample `push` the newest input, then take m values
// with `next`, the phase running 0..m-1. Audio thread.
class Sk20Interpolator
{
public:
    Sk20Interpolator() noexcept;

    // Points the filter at another set of taps and clears its history and phase.
    void use (const Sk20ResamplerTaps& newTaps) noexcept;
    void clear() noexcept;

    void push (float input) noexcept
    {
        for (auto j = Sk20ResamplerTaps::tapsPerPhase - 1; j > 0; --j)
            history[j] = history[j - 1];

        history[0] = input;
    }

    [[nodiscard]] float next() noexcept
    {
        const auto* weights = taps->interpolatorWeight[phase];
        const auto* positions = taps->interpolatorPosition[phase];
        const auto count = taps->interpolatorCount[phase];
        auto sum = 0.0f;

        for (std::int32_t i = 0; i < count; ++i)
            sum += weights[i] * history[positions[i]];

        if (++phase >= taps->factor)
            phase = 0;

        return sum;
    }

    [[nodiscard]] std::int32_t factor() const noexcept { return taps->factor; }
    [[nodiscard]] std::int32_t currentPhase() const noexcept { return phase; }

private:
    const Sk20ResamplerTaps* taps;
    std::int32_t phase = 0;
    float history[Sk20ResamplerTaps::tapsPerPhase] {};   // the newest input first
};

//==============================================================================
// Lowers the rate m times: `push` every model output, then read `output` once after the m-th.
// Audio thread.
class Sk20Decimator
{
public:
    Sk20Decimator() noexcept;

    // Points the filter at another set of taps and clears its ring and write position.
    void use (const Sk20ResamplerTaps& newTaps) noexcept;
    void clear() noexcept;

    // Each value goes into the ring twice, L slots apart, so that the last L values always lie
    // in one run ending at `position + L`, which the output reads without wrapping.
    void push (float value) noexcept
    {
        if (++position >= taps->decimatorLength)
            position = 0;

        ring[position] = value;
        ring[position + taps->decimatorLength] = value;
    }

    // The newest value meets tap 0.
    [[nodiscard]] float output() const noexcept
    {
        const auto* newest = ring + position + taps->decimatorLength;
        const auto count = taps->decimatorCount;
        auto sum = 0.0f;

        for (std::int32_t i = 0; i < count; ++i)
            sum += taps->decimatorWeight[i] * newest[-taps->decimatorPosition[i]];

        return sum;
    }

    [[nodiscard]] std::int32_t length() const noexcept { return taps->decimatorLength; }

private:
    const Sk20ResamplerTaps* taps;
    std::int32_t position = 0;
    float ring[2 * Sk20ResamplerTaps::decimatorCapacity] {};
};

} // namespace Quorvane::Nimbrel::Processors

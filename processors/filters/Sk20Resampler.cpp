/*
 * Designs the windowed-sinc taps for each oversampling factor and resets the two filters that run
 * them. A design fixes the factor first, fills the dense interpolator and decimator tables from
 * it, then compacts them into the weight and position lists the filters sum over. Finished sets
 * live in a static array, and each filter holds only a pointer into it, starting at factor 1.
 * Switching sets goes through `use`, which also clears the filter's state, because phase and ring
 * layout depend on the set.
 */
#include "processors/filters/Sk20Resampler.h"

#include "processors/utility/DspMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // The Hamming window's two weights.
    constexpr float sk20HammingBase = 0.54f;
    constexpr float sk20HammingSwing = 0.46f;

    // Prototype taps per input sample of the interpolator: 8 m taps span eight input samples.
    constexpr std::int32_t sk20PrototypeSpan = 8;

    // The decimator's length: 16 up to m = 4, then four input samples' worth.
    constexpr std::int32_t sk20ShortDecimatorLength = 16;
    constexpr std::int32_t sk20ShortDecimatorFactor = 4;

    [[nodiscard]] std::int32_t sk20ClampedFactor (std::int32_t factor) noexcept
    {
        // Keeps the factor nonzero for the divisions and remainders below and the set index in
        // range: 0 gives 1, 12 gives 8.
        return std::clamp (factor, std::int32_t { 1 }, Sk20ResamplerTaps::maximumFactor);
    }

    // sin(x)/x at x = offset pi / factor, in single precision; exactly 0 at the zero crossings
    // (offset a nonzero multiple of the factor), where the float sine would leave about 1e-8.
    [[nodiscard]] float sk20Sinc (std::int32_t offset, std::int32_t factor) noexcept
    {
        if (offset != 0 && offset % factor == 0)
            return 0.0f;

        const auto x = static_cast<float> (offset) * pi / static_cast<float> (factor);
        // Only offset 0 takes the limit value 1, avoiding 0/0: the smallest other |x| is pi / 8,
        // about 0.39.
        return std::abs (x) <= 1.0e-12f ? 1.0f : std::sin (x) / x;
    }

    [[nodiscard]] float sk20Hamming (std::int32_t index, std::int32_t length) noexcept
    {
        // Dividing by the length, not length - 1, puts the peak of 1 exactly at length / 2, where
        // the sinc is centred; index 0 would give 0.08.
        return sk20HammingBase - sk20HammingSwing * std::cos (twoPi * static_cast<float> (index) / static_cast<float> (length));
    }

    void sk20DesignInterpolator (Sk20ResamplerTaps& taps) noexcept
    {
        const auto m = taps.factor;
        const auto n = sk20PrototypeSpan * m;
        const auto centre = n / 2;

        // tap(i) for i = 1..n-1; tap(n) is 0 and never reached (the highest index used is 7 m).
        const auto prototype = [&] (std::int32_t i) { return i < n ? sk20Hamming (i, n) * sk20Sinc (i - centre, m) : 0.0f; };

        // Phase m - 1 reads prototype taps (j + 1) m, all zero crossings except the centre 4 m at
        // j = 3. For m = 2, phase 0 reads taps 1, 3 .. 13 and phase 1 reads 2, 4 .. 14.
        for (std::int32_t p = 0; p < m; ++p)
            for (std::int32_t j = 0; j < Sk20ResamplerTaps::tapsPerPhase; ++j)
                taps.interpolator[p][j] = prototype (j * m + p + 1);
    }

    void sk20DesignDecimator (Sk20ResamplerTaps& taps) noexcept
    {
        const auto m = taps.factor;
        const auto length = m <= sk20ShortDecimatorFactor ? sk20ShortDecimatorLength : 4 * m;
        taps.decimatorLength = length;

        // Dividing by m offsets the sinc's sum of about m, keeping the gain near 1. Tap u is
        // stored at u - 1, so for m = 2 the peak, 0.5, sits at index 7.
        for (std::int32_t u = 1; u < length; ++u)
            taps.decimator[u - 1] = sk20Hamming (u, length) * sk20Sinc (u - length / 2, m) / static_cast<float> (m);
    }

    // Appends to counts that must start at 0, so it runs once per set, after both designs. For m =
    // 2 the decimator keeps 9 taps: the eight odd u and the centre.
    void sk20ListNonzeroTaps (Sk20ResamplerTaps& taps) noexcept
    {
        for (std::int32_t p = 0; p < taps.factor; ++p)
        {
            auto& count = taps.interpolatorCount[p];
            for (std::int32_t j = 0; j < Sk20ResamplerTaps::tapsPerPhase; ++j)
                if (taps.interpolator[p][j] != 0.0f)
                {
                    taps.interpolatorPosition[p][count] = j;
                    taps.interpolatorWeight[p][count] = taps.interpolator[p][j];
                    ++count;
                }
        }

        for (std::int32_t k = 0; k < taps.decimatorLength; ++k)
            if (taps.decimator[k] != 0.0f)
            {
                taps.decimatorPosition[taps.decimatorCount] = k;
                taps.decimatorWeight[taps.decimatorCount] = taps.decimator[k];
                ++taps.decimatorCount;
            }
    }
} // namespace

//==============================================================================
Sk20ResamplerTaps designSk20ResamplerTaps (std::int32_t factor) noexcept
{
    Sk20ResamplerTaps taps;
    taps.factor = sk20ClampedFactor (factor);
    sk20DesignInterpolator (taps);
    sk20DesignDecimator (taps);
    sk20ListNonzeroTaps (taps);
    return taps;
}

const Sk20ResamplerTaps& sk20ResamplerTaps (std::int32_t factor) noexcept
{
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for the
    // complete array.
    static const auto sets = []
    {
        std::array<Sk20ResamplerTaps, Sk20ResamplerTaps::maximumFactor> designed;
        for (std::int32_t m = 1; m <= Sk20ResamplerTaps::maximumFactor; ++m)
            designed[static_cast<std::size_t> (m - 1)] = designSk20ResamplerTaps (m);
        return designed;
    }();

    return sets[static_cast<std::size_t> (sk20ClampedFactor (factor) - 1)];
}

//==============================================================================
Sk20Interpolator::Sk20Interpolator() noexcept : taps (&sk20ResamplerTaps (1)) {}

void Sk20Interpolator::use (const Sk20ResamplerTaps& newTaps) noexcept
{
    // Only the address is kept, so the set must outlive the filter.
    taps = &newTaps;
    clear();
}

void Sk20Interpolator::clear() noexcept
{
    phase = 0;
    std::fill (std::begin (history), std::end (history), 0.0f);
}

//==============================================================================
Sk20Decimator::Sk20Decimator() noexcept : taps (&sk20ResamplerTaps (1)) {}

void Sk20Decimator::use (const Sk20ResamplerTaps& newTaps) noexcept
{
    taps = &newTaps;
    // The second copy of each value lies L slots on, so old contents would be misplaced under a
    // new length.
    clear();
}

void Sk20Decimator::clear() noexcept
{
    position = 0;
    std::fill (std::begin (ring), std::end (ring), 0.0f);
}

} // namespace Quorvane::Nimbrel::Processors

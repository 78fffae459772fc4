#include "processors/pitch/HilbertQuadratureSplit.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

HilbertQuadratureSplit::Parts HilbertQuadratureSplit::splitCleanPlain (float x, const HilbertFirTable& table) noexcept
{
    history[writeIndex] = x;
    history[writeIndex + hilbertFirTaps] = x;

    // newest[-k] is the input k samples old, for k = 0..256.
    const float* newest = history.data() + writeIndex + hilbertFirTaps;
    float sum = 0.0f;

    // The even taps are 0 and are skipped: adding their products (finite input times 0) would not
    // change the sum.
    for (std::size_t k = 1; k < hilbertFirTaps; k += 2)
        sum += table[k] * newest[-static_cast<std::ptrdiff_t> (k)];

    const Parts parts { newest[-static_cast<std::ptrdiff_t> (hilbertFirCentre)], -sum };

    if (++writeIndex == hilbertFirTaps)
        writeIndex = 0;

    return parts;
}

HilbertQuadratureSplit::Parts HilbertQuadratureSplit::splitClean (float x, const HilbertFirTable& table) noexcept
{
#if defined(__SSE2__)
    history[writeIndex] = x;
    history[writeIndex + hilbertFirTaps] = x;

    // newest[-k] is the input k samples old, for k = 0..256.
    const float* newest = history.data() + writeIndex + hilbertFirTaps;

    // Taps 8g + 1, + 3, + 5 and + 7 in one step: the table's odd entries picked out of eight in a
    // row, and the inputs they meet out of the eight before them (newest[-8g - 8 .. -8g - 1]), in
    // the same lane order. The loads never reach the input just stored (tap 0, which weighs
    // nothing): a vector load over a fresh scalar store would wait for it to leave the store
    // buffer. Two running sums, so that one step's additions need not wait for the previous
    // step's.
    __m128 sums[2] = { _mm_setzero_ps(), _mm_setzero_ps() };

    for (std::size_t g = 0; g < (hilbertFirTaps - 1) / 8; ++g)
    {
        const auto* taps = table.data() + 8 * g;
        const auto weights = _mm_shuffle_ps (_mm_loadu_ps (taps), _mm_loadu_ps (taps + 4), _MM_SHUFFLE (3, 1, 3, 1));
        const auto* inputs = newest - 8 * static_cast<std::ptrdiff_t> (g) - 8;
        const auto older = _mm_loadu_ps (inputs), newer = _mm_loadu_ps (inputs + 4);
        const auto values = _mm_shuffle_ps (newer, older, _MM_SHUFFLE (1, 3, 1, 3));
        sums[g % 2] = _mm_add_ps (sums[g % 2], _mm_mul_ps (weights, values));
    }

    float lanes[4];
    _mm_storeu_ps (lanes, _mm_add_ps (sums[0], sums[1]));
    const float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);

    const Parts parts { newest[-static_cast<std::ptrdiff_t> (hilbertFirCentre)], -sum };

    if (++writeIndex == hilbertFirTaps)
        writeIndex = 0;

    return parts;
#else
    return splitCleanPlain (x, table);
#endif
}

float HilbertQuadratureSplit::runChain (AllpassChain& chain, const std::array<float, allpassSections>& coefficients, float x) noexcept
{
    auto v = x;

    for (std::size_t i = 0; i < allpassSections; ++i)
    {
        auto& section = chain[i];
        const auto c = coefficients[i];
        const auto y = -c * v + section.previousInput + c * section.previousOutput;
        section.previousInput = v;
        section.previousOutput = y;
        v = y;
    }

    return v;
}

HilbertQuadratureSplit::Parts HilbertQuadratureSplit::splitFast (float x) noexcept
{
    const auto inPhase = runChain (inPhaseChain, inPhaseChainCoefficients, x);
    const auto quadrature = runChain (quadratureChain, quadratureChainCoefficients, x);
    return { inPhase, quadrature };
}

void HilbertQuadratureSplit::reset() noexcept
{
    history.fill (0.0f);
    writeIndex = 0;
    inPhaseChain = {};
    quadratureChain = {};
}

} // namespace Quorvane::Nimbrel::Processors

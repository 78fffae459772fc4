#include "processors/pitch/HilbertQuadratureSplit.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

void HilbertQuadratureSplit::store (float x) noexcept
{
    auto& ring = parityHistory[nextParity];
    auto& slot = parityWrite[nextParity];
    ring[slot] = x;
    ring[slot + parityLength] = x;
    slot = (slot + 1) % parityLength;
    nextParity ^= 1;
}

float HilbertQuadratureSplit::sampleAgo (std::size_t k) const noexcept
{
    // The newest sample went to the parity before `nextParity`; k samples back is k / 2 slots
    // back in the ring of the same parity for an even k, and (k - 1) / 2 slots back from the
    // newest of the other parity for an odd k.
    const auto parity = (nextParity ^ 1 ^ (k & 1));
    return parityHistory[parity][parityWrite[parity] + parityLength - 1 - k / 2];
}

HilbertQuadratureSplit::Parts HilbertQuadratureSplit::splitCleanPlain (float x, const HilbertFirTable& table) noexcept
{
    store (x);
    float sum = 0.0f;

    // The even taps are 0 and are skipped: adding their products (finite input times 0) would not
    // change the sum.
    for (std::size_t k = 1; k < hilbertFirTaps; k += 2)
        sum += table[k] * sampleAgo (k);

    return { sampleAgo (hilbertFirCentre), -sum };
}

HilbertQuadratureSplit::Parts HilbertQuadratureSplit::splitClean (float x, const HilbertFirTable& table) noexcept
{
#if defined(__SSE2__)
    if (groupedFrom != &table)
    {
        for (std::size_t g = 0; g < groupedTaps.size() / 4; ++g)
            for (std::size_t lane = 0; lane < 4; ++lane)
                groupedTaps[4 * g + lane] = table[8 * g + 7 - 2 * lane];
        groupedFrom = &table;
    }

    store (x);

    // The odd-distance inputs, newest last: older[j] is the input 2 (127 - j) + 1 samples old.
    // Group g meets the four inputs 8g + 7, + 5, + 3 and + 1 samples old, which lie side by side
    // as its taps do. The lanes hold the products in the reverse of the order the sums' total
    // adds them pairwise, and each addition of two floats is the same either way round, so the
    // sum is the same as with the lanes the other way round. Two running sums, so that one
    // step's additions need not wait for the previous step's.
    const auto otherParity = nextParity;   // the parity of the samples 1, 3, 5 .. samples old
    const float* newestOdd = parityHistory[otherParity].data() + parityWrite[otherParity] + parityLength - 1;
    // (Named, not an array indexed by g % 2, which the compiler kept in memory.)
    auto evenSum = _mm_setzero_ps(), oddSum = _mm_setzero_ps();
    const auto product = [&] (std::size_t g)
    {
        return _mm_mul_ps (_mm_loadu_ps (groupedTaps.data() + 4 * g), _mm_loadu_ps (newestOdd - 4 * static_cast<std::ptrdiff_t> (g) - 3));
    };

    for (std::size_t g = 0; g < groupedTaps.size() / 4; g += 2)
    {
        evenSum = _mm_add_ps (evenSum, product (g));
        oddSum = _mm_add_ps (oddSum, product (g + 1));
    }

    float lanes[4];
    _mm_storeu_ps (lanes, _mm_add_ps (evenSum, oddSum));
    const float sum = (lanes[3] + lanes[2]) + (lanes[1] + lanes[0]);

    return { sampleAgo (hilbertFirCentre), -sum };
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
    for (auto& ring : parityHistory)
        ring.fill (0.0f);
    parityWrite = {};
    nextParity = 0;
    inPhaseChain = {};
    quadratureChain = {};
}

} // namespace Quorvane::Nimbrel::Processors

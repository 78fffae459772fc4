#include "processors/pitch/HilbertQuadratureSplit.h"

namespace Quorvane::Nimbrel::Processors
{

HilbertQuadratureSplit::Parts HilbertQuadratureSplit::splitClean (float x, const HilbertFirTable& table) noexcept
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

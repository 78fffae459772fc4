#pragma once

// Helpers for the filter and delay tests: the analytic response of a section, and the gain a
// module shows for a sine, measured by running the sine through it.

#include "ProcessorHarness.h"

#include "processors/filters/BiquadSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace nimbrel::test
{

// One control tick with `value` on the module's first modulation input.
inline void stepModulation (Quorvane::Loomwork::NodeProcessor& module, float value)
{
    module.beginModulationInputCycle();
    module.accumulateModulationInput (0, value);
    module.updateControlInputs();
}

// |H(e^jw)| of a section at `frequencyHz`, in double precision.
inline double sectionMagnitude (const Quorvane::Nimbrel::Processors::BiquadCoefficients& c, double frequencyHz,
                                double sampleRateHz)
{
    const auto w = 2.0 * std::numbers::pi * frequencyHz / sampleRateHz;
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    const auto numerator = static_cast<double> (c.b0) + static_cast<double> (c.b1) * z1 + static_cast<double> (c.b2) * z2;
    const auto denominator = 1.0 + static_cast<double> (c.a1) * z1 + static_cast<double> (c.a2) * z2;
    return std::abs (numerator / denominator);
}

// The gain of the module at `frequencyHz` for a sine of `amplitude`, after half a second of
// settling, from one second of output correlated with the sine (a whole number of periods for a
// whole frequency in Hz at a whole rate).
inline double measuredSineGain (Quorvane::Loomwork::NodeProcessor& module, double frequencyHz, int sampleRateHz,
                                double amplitude = 1.0)
{
    const auto w = 2.0 * std::numbers::pi * frequencyHz / sampleRateHz;
    long n = 0;

    for (; n < sampleRateHz / 2; ++n)
        runSample (module, { static_cast<float> (amplitude * std::sin (w * static_cast<double> (n))) });

    std::complex<double> sum;
    for (long i = 0; i < sampleRateHz; ++i, ++n)
    {
        const auto phase = w * static_cast<double> (n);
        const auto output = static_cast<double> (runSample (module, { static_cast<float> (amplitude * std::sin (phase)) }));
        sum += output * std::polar (1.0, -phase);
    }

    return 2.0 * std::abs (sum) / sampleRateHz / amplitude;
}

// Runs `input` through `bySpan` in spans of 1, 4 and 37 samples, with sin(0.05 x span index) on
// its first modulation input for each span, and asserts that every sample has the bits that
// `stepOne (sample, modulation)` gives for it. `betweenSpans (spanIndex, position)` runs before
// each span (settings changes, applied to both modules alike).
template <typename Module, typename StepOne>
void expectModulatedSpansGiveSampleSteps (Module& bySpan, const std::vector<float>& input, StepOne&& stepOne,
                                          const std::function<void (int, std::size_t)>& betweenSpans)
{
    std::size_t position = 0;
    for (int spanIndex = 0; position < input.size(); ++spanIndex)
    {
        betweenSpans (spanIndex, position);

        const auto m = std::sin (0.05f * static_cast<float> (spanIndex));
        const auto length = static_cast<std::uint32_t> (std::min<std::size_t> (spanIndex % 3 == 0 ? 1 : (spanIndex % 3 == 1 ? 4 : 37),
                                                                               input.size() - position));
        std::vector<float> output (length);
        const float* inputs[] = { input.data() + position };
        float* outputs[] = { output.data() };
        bySpan.beginModulationInputCycle();
        bySpan.accumulateModulationInput (0, m);
        bySpan.processAudioSpan ({ inputs, 1, outputs, 1, length });

        for (std::uint32_t s = 0; s < length; ++s)
        {
            const auto expected = stepOne (input[position + s], m);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (expected)) << position + s;
        }
        position += length;
    }
}

} // namespace nimbrel::test

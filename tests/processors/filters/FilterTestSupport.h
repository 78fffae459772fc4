#pragma once

// Helpers for the filter and delay tests: the analytic response of a section, and the gain a
// module shows for a sine, measured by running the sine through it.

#include "ProcessorHarness.h"

#include "processors/filters/BiquadSection.h"

#include <cmath>
#include <complex>
#include <numbers>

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

} // namespace nimbrel::test

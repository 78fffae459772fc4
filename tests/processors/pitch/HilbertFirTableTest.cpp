// The Hilbert-transformer table and the quadrature split built on it: the table's exact figures,
// its antisymmetry and zero sum, the FIR's 90-degree lag, and the Fast all-pass chains.

#include "FrequencyShiftTestSupport.h"

#include "processors/pitch/FrequencyShiftChorusProcessor.h"
#include "processors/pitch/HilbertFirTable.h"
#include "processors/pitch/HilbertQuadratureSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
namespace np = Quorvane::Nimbrel::Processors;

TEST (HilbertFirTable, HoldsTheWindowedIdealResponse)
{
    const auto h = np::computeHilbertFirTable();

    struct Entry { std::size_t index; float value; float tolerance; };
    for (const auto& [index, value, tolerance] : { Entry { 128, 0.0f, 0.0f }, Entry { 129, 0.636398f, 1.0e-6f },
                                                   Entry { 127, -0.636398f, 1.0e-6f }, Entry { 131, 0.211541f, 1.0e-6f },
                                                   Entry { 1, -3.434e-7f, 1.0e-9f }, Entry { 255, 3.434e-7f, 1.0e-9f } })
        EXPECT_NEAR (h[index], value, tolerance) << "h[" << index << "]";

    double sum = 0.0;
    for (std::size_t i = 0; i < np::hilbertFirTaps; ++i)
    {
        const auto m = static_cast<int> (i) - 128;
        sum += h[i];

        if (m % 2 == 0)
        {
            EXPECT_EQ (h[i], 0.0f) << "even distance " << m;
        }
        else
        {
            // Positive above the centre, negative below, each pair equal to within rounding.
            EXPECT_EQ (h[i] > 0.0f, m > 0) << m;
            EXPECT_NEAR (h[i], -h[256 - i], 2.0e-8f) << m;
            // The window is 1 at the centre: the nearest taps are close to 2 / (pi m).
            if (std::abs (m) == 1)
            {
                EXPECT_NEAR (h[i], 2.0 / (m * std::numbers::pi), 2.0e-3);
            }
        }
    }
    EXPECT_NEAR (sum, 0.0, 1.0e-7);
}

TEST (HilbertFirTable, BothChorusClassesShareOneTableEqualToAFreshOne)
{
    const auto fresh = np::computeHilbertFirTable();
    const auto& mono = np::FrequencyShiftChorusProcessor::classHilbertTable();
    const auto& stereo = np::StereoFrequencyShiftChorusProcessor::classHilbertTable();

    EXPECT_EQ (mono, fresh);
    EXPECT_EQ (stereo, fresh);
    EXPECT_EQ (&mono, &np::FrequencyShiftChorusProcessor::classHilbertTable()) << "made once";
}

TEST (HilbertQuadratureSplit, CleanGivesTheInputDelayedBy128AndItsQuadrature)
{
    const auto table = np::computeHilbertFirTable();
    np::HilbertQuadratureSplit split;

    // A constant input: the filter's output settles near 0 once the history is full.
    for (int n = 0; n < 300; ++n)
    {
        const auto parts = split.splitClean (1.0f, table);
        EXPECT_EQ (parts.inPhase, n >= 128 ? 1.0f : 0.0f) << n;
        if (n >= 257)
        {
            EXPECT_NEAR (parts.quadrature, 0.0f, 1.0e-6f) << n;
        }
    }

    // cos(w n) in: I = cos(w (n - 128)), Q = -sin(w (n - 128)), within the FIR's ripple.
    split.reset();
    const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    for (int n = 0; n < 2000; ++n)
    {
        const auto parts = split.splitClean (static_cast<float> (std::cos (w * n)), table);
        if (n < 400)
            continue;
        EXPECT_NEAR (parts.inPhase, std::cos (w * (n - 128)), 1.0e-6) << n;
        EXPECT_NEAR (parts.quadrature, -std::sin (w * (n - 128)), 2.0e-3) << n;
    }
}

TEST (HilbertQuadratureSplit, FastChainsHoldTheirCoefficientsAndStayNinetyDegreesApartInTheirBand)
{
    EXPECT_EQ (np::HilbertQuadratureSplit::inPhaseChainCoefficients,
               (std::array<float, 4> { 0.47940087f, 0.8762185f, 0.9765976f, 0.9974992f }));
    EXPECT_EQ (np::HilbertQuadratureSplit::quadratureChainCoefficients,
               (std::array<float, 4> { 0.1617585f, 0.73302895f, 0.9453497f, 0.99059916f }));

    // The phase of each chain's response to a sine, from its correlation with sine and cosine.
    constexpr double rate = 48000.0;
    for (const double frequencyHz : { 40.0, 100.0, 300.0, 1000.0, 1400.0 })
    {
        SCOPED_TRACE (frequencyHz);
        np::HilbertQuadratureSplit split;
        const double w = 2.0 * std::numbers::pi * frequencyHz / rate;
        const int settle = 48000, length = static_cast<int> (std::round (20.0 * rate / frequencyHz));
        double iSin = 0, iCos = 0, qSin = 0, qCos = 0;

        for (int n = 0; n < settle + length; ++n)
        {
            const auto parts = split.splitFast (static_cast<float> (std::sin (w * n)));
            if (n < settle)
                continue;
            iSin += parts.inPhase * std::sin (w * n);
            iCos += parts.inPhase * std::cos (w * n);
            qSin += parts.quadrature * std::sin (w * n);
            qCos += parts.quadrature * std::cos (w * n);
        }

        // All-pass: both keep the amplitude; Q leads I by 90 +- 5 degrees, as in Clean (where a
        // cosine gives I = cos and Q = -sin), so that both qualities shift the same way.
        EXPECT_NEAR (std::hypot (iSin, iCos) * 2.0 / length, 1.0, 1.0e-3);
        EXPECT_NEAR (std::hypot (qSin, qCos) * 2.0 / length, 1.0, 1.0e-3);
        auto leadDegrees = (std::atan2 (qCos, qSin) - std::atan2 (iCos, iSin)) * 180.0 / std::numbers::pi;
        while (leadDegrees < 0.0)
            leadDegrees += 360.0;
        EXPECT_NEAR (leadDegrees, 90.0, 5.0);
    }
}

} // namespace

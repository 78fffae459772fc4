// The all-pass section and the phase shifter: the section's impulse response against its
// recurrence, the delay and gain limits and the line sizes; the shifter's coefficient rule and
// its cascade against the first-order all-pass, the pole-count reset and the depth.

#include "FilterTestSupport.h"

#include "processors/filters/AllpassProcessor.h"
#include "processors/filters/PhaseShiftProcessor.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::expectModulatedSpansGiveSampleSteps;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

std::shared_ptr<AllpassProcessor> allpassAt (Graph& graph, float rateHz)
{
    graph.sampleRate = rateHz;
    return makeModule<AllpassProcessor> (graph);
}

TEST (Allpass, DefaultsAt44100GiveMinusHalfAtOnceAndThreeQuartersAfter2205Samples)
{
    Graph graph;
    auto allpass = allpassAt (graph, 44100.0f);

    for (int n = 0; n < 4500; ++n)
    {
        const auto y = runSample (*allpass, { n == 0 ? 1.0f : 0.0f });
        if (n == 0)
            EXPECT_EQ (y, -0.5f);
        else if (n == 2205)
            EXPECT_FLOAT_EQ (y, 0.75f);
        else if (n == 4410)
            EXPECT_FLOAT_EQ (y, 0.375f);   // the stored 0.75 went round once more: 0.75 x 0.5
        else
            ASSERT_EQ (y, 0.0f) << n;
    }

    EXPECT_EQ (allpass->delayInSamples(), 2205.0f);
    EXPECT_EQ (allpass->gainInForce(), 0.5f);
    EXPECT_EQ (allpass->lineLength(), 32768);
}

// y = v[n - D] - g x, v = x + g y, for a whole delay and any gain, in double precision. (The
// delay in samples comes out of single-precision milliseconds a few millionths of a sample off
// the whole number, hence the tolerance.)
TEST (Allpass, ImpulseResponseFollowsTheSectionsRecurrence)
{
    struct Case
    {
        float delayMs, g;
        int delaySamples;
    };
    const Case cases[] = { { 5.0f, 0.7f, 240 }, { 1.0f, -0.3f, 48 }, { 0.5f, 0.99f, 24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.delayMs << " ms, g " << c.g);
        Graph graph;
        auto allpass = allpassAt (graph, 48000.0f);
        setParameter (*allpass, "delayamt", c.delayMs);
        setParameter (*allpass, "g", c.g);

        std::vector<double> stored;
        for (int n = 0; n < 2000; ++n)
        {
            const double x = n == 0 ? 1.0 : 0.0;
            const auto delayed = n >= c.delaySamples ? stored[static_cast<std::size_t> (n - c.delaySamples)] : 0.0;
            const auto expected = delayed - c.g * x;
            stored.push_back (x + c.g * expected);
            ASSERT_NEAR (runSample (*allpass, { static_cast<float> (x) }), expected, 1.0e-4) << n;
        }
    }
}

TEST (Allpass, DelayAndGainLimits)
{
    struct Case
    {
        float maximumMs, delayMs, g;
        float expectedSamples, expectedGain;
    };
    const Case cases[] = {
        { 660.0f, 0.0f, 0.5f, 44100.0f * 0.25f * 0.001f, 0.5f },   // below 0.25 ms: 0.25 ms
        { 10.0f, 50.0f, 0.5f, 441.0f, 0.5f },                       // beyond the maximum: the maximum
        { 660.0f, 50.0f, 1.0f, 2205.0f, 0.995f },
        { 660.0f, 50.0f, -1.0f, 2205.0f, -0.995f },
        { 660.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 44100.0f * 0.25f * 0.001f, 0.0f },
    };

    for (const auto& c : cases)
    {
        Graph graph;
        auto allpass = allpassAt (graph, 44100.0f);
        setParameter (*allpass, "maxdelay", c.maximumMs);
        auto* delay = allpass->findParameter ("delayamt");
        delay->value = c.delayMs;
        allpass->dispatchParameterChange (delay, ChangeOrigin::userEdit);
        auto* gain = allpass->findParameter ("g");
        gain->value = c.g;
        allpass->dispatchParameterChange (gain, ChangeOrigin::userEdit);

        EXPECT_TRUE (std::isfinite (runSample (*allpass, { 1.0f })));
        EXPECT_FLOAT_EQ (allpass->delayInSamples(), c.expectedSamples) << c.maximumMs << " " << c.delayMs;
        EXPECT_EQ (allpass->gainInForce(), c.expectedGain);
    }
}

TEST (Allpass, LineLengthsFollowTheMaximumAndTheRate)
{
    const std::tuple<float, float, std::int32_t> cases[] = {
        { 44100.0f, 660.0f, 32768 }, { 48000.0f, 660.0f, 32768 }, { 96000.0f, 660.0f, 65536 }, { 1000.0f, 1.0f, 8 }, { 0.0f, 660.0f, 32768 },
    };

    for (const auto& [rateHz, maximumMs, length] : cases)
    {
        Graph graph;
        auto allpass = allpassAt (graph, rateHz);
        setParameter (*allpass, "maxdelay", maximumMs);
        runSample (*allpass, { 0.0f });
        EXPECT_EQ (allpass->lineLength(), length) << rateHz << " Hz, " << maximumMs << " ms";
        EXPECT_EQ (allpass->lineBank().line (0).length, length);
    }
}

TEST (Allpass, LargeInputsStayBoundedAndNonFiniteInputsCountAsSilence)
{
    Graph graph;
    auto allpass = allpassAt (graph, 48000.0f);
    setParameter (*allpass, "delayamt", 0.5f);
    setParameter (*allpass, "g", 1.0f);

    for (int n = 0; n < 5000; ++n)
    {
        const auto input = n % 3 == 0 ? 1.0e30f : (n % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : -1.0e30f);
        ASSERT_TRUE (std::isfinite (runSample (*allpass, { input }))) << n;
    }

    for (std::uint64_t i = 0; i < allpass->lineBank().sampleCount(); ++i)
        ASSERT_LE (std::abs (allpass->lineBank().sampleAt (i)), 8.0f);
}

TEST (Allpass, AMaximumDelayChangeClearsTheLine)
{
    Graph graph;
    auto allpass = allpassAt (graph, 48000.0f);
    setParameter (*allpass, "delayamt", 1.0f);
    runSample (*allpass, { 1.0f });

    setParameter (*allpass, "maxdelay", 660.0f);   // the same length: cleared all the same
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ (runSample (*allpass, { 0.0f }), 0.0f) << n;
}

//==============================================================================
TEST (PhaseShift, CoefficientRule)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {
        { 0.0f, 0.0f }, { nan, 0.0f }, { std::numeric_limits<float>::infinity(), 0.0f }, { 1.0f, 0.99888986f },
        { 2.0f, 0.99888986f }, { -1.0f, -0.99888986f }, { -5.0f, -0.99888986f },
    };
    for (const auto& [m, c] : cases)
        EXPECT_EQ (PhaseShiftProcessor::coefficientFor (m), c) << m;

    // In exact arithmetic c = sin(0.485 pi m).
    for (float m = -1.0f; m <= 1.0f; m += 0.05f)
        EXPECT_NEAR (PhaseShiftProcessor::coefficientFor (m), std::sin (0.485 * std::numbers::pi * m), 2.0e-7) << m;

    EXPECT_EQ (PhaseShiftProcessor::coefficientFor (1.0f), PhaseShiftProcessor::coefficientFor (2.0f));
}

// The module with its modulation input held at m.
float phaseShiftStep (PhaseShiftProcessor& shifter, float input, float m)
{
    shifter.beginModulationInputCycle();
    shifter.accumulateModulationInput (0, m);
    return runSample (shifter, { input });
}

TEST (PhaseShift, CascadeMatchesFirstOrderAllPassesInDoublePrecision)
{
    for (const auto poles : { 1, 2, 7, 50 })
        for (const auto m : { -0.8f, 0.3f, 0.95f })
        {
            SCOPED_TRACE (::testing::Message() << poles << " poles, m " << m);
            Graph graph;
            auto shifter = makeModule<PhaseShiftProcessor> (graph);
            setParameter (*shifter, "poles", static_cast<float> (poles));
            setParameter (*shifter, "depth", 0.5f);

            const double c = PhaseShiftProcessor::coefficientFor (m);
            std::vector<double> x1 (static_cast<std::size_t> (poles)), y1 (static_cast<std::size_t> (poles));
            for (int n = 0; n < 400; ++n)
            {
                double x = std::sin (0.2 * n) + (n == 0 ? 1.0 : 0.0);
                const auto output = phaseShiftStep (*shifter, static_cast<float> (x), m);
                for (std::size_t k = 0; k < x1.size(); ++k)
                {
                    const auto y = -c * x + x1[k] + c * y1[k];
                    x1[k] = x;
                    y1[k] = y;
                    x = y;
                }
                ASSERT_NEAR (output, 0.5 * x, 2.0e-5) << n;
            }
        }
}

// The coefficient is kept from one sample to the next while the modulation holds (as it does
// between control ticks): every sample must still have the bits of the cascade computed with the
// coefficient of its own modulation value, through holds, changes, returns to an earlier value,
// and values that are not finite or lie beyond +-1.
TEST (PhaseShift, AKeptCoefficientGivesTheBitsOfOneWorkedOutEverySample)
{
    Graph graph;
    auto shifter = makeModule<PhaseShiftProcessor> (graph);
    setParameter (*shifter, "poles", 6.0f);

    const float modulations[] = { 0.0f, 0.0f, 0.3f, 0.3f, 0.3f, -0.0f, 0.3f, std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f, 1.5f, -3.0f, 0.71f, 0.71f, 0.7100001f };
    std::vector<float> x1 (6), y1 (6);
    for (int n = 0; n < 160; ++n)
    {
        const auto m = modulations[n / 10];
        auto x = std::sin (0.37f * static_cast<float> (n));
        const auto output = phaseShiftStep (*shifter, x, m);

        const auto c = PhaseShiftProcessor::coefficientFor (m);
        for (std::size_t k = 0; k < x1.size(); ++k)
        {
            const auto y = -c * x + x1[k] + c * y1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
        ASSERT_EQ (std::bit_cast<std::uint32_t> (output), std::bit_cast<std::uint32_t> (x)) << n << ", m " << m;
    }
}

TEST (PhaseShift, ZeroModulationDelaysByThePoleCountAndDepthScales)
{
    Graph graph;
    auto shifter = makeModule<PhaseShiftProcessor> (graph);
    setParameter (*shifter, "poles", 5.0f);
    setParameter (*shifter, "depth", 0.25f);

    for (int n = 0; n < 20; ++n)
        EXPECT_EQ (phaseShiftStep (*shifter, n == 0 ? 1.0f : 0.0f, 0.0f), n == 5 ? 0.25f : 0.0f) << n;

    setParameter (*shifter, "poles", 0.0f);   // the parameter holds it at 1
    EXPECT_EQ (nimbrel::test::parameterValue (*shifter, "poles"), 1.0f);
    setParameter (*shifter, "depth", 0.0f);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ (phaseShiftStep (*shifter, 1.0f, 0.7f), 0.0f);
}

TEST (PhaseShift, ANewPoleCountStartsFromSilenceAndNonFiniteInputsCountAsZero)
{
    Graph graph;
    auto shifter = makeModule<PhaseShiftProcessor> (graph);
    for (int n = 0; n < 50; ++n)
        phaseShiftStep (*shifter, 1.0f, 0.9f);

    setParameter (*shifter, "poles", 3.0f);
    EXPECT_EQ (phaseShiftStep (*shifter, 0.0f, 0.9f), 0.0f) << "the states were zeroed";

    for (int n = 0; n < 50; ++n)
    {
        const auto input = n % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        ASSERT_TRUE (std::isfinite (phaseShiftStep (*shifter, input, 0.5f)));
    }
}

// Over spans (section by section) it gives the bits of per-sample steps: spans of odd lengths,
// the modulation moving between them, a pole-count change, and inputs that are not finite or
// large enough to overflow a section (the section's output is then silenced).
TEST (PhaseShift, SpansGiveThePerSampleBits)
{
    for (const auto poles : { 1.0f, 6.0f, 50.0f })
    {
        SCOPED_TRACE (poles);
        Graph graph;
        auto bySpan = makeModule<PhaseShiftProcessor> (graph);
        auto bySample = makeModule<PhaseShiftProcessor> (graph);
        for (auto* module : { bySpan.get(), bySample.get() })
        {
            setParameter (*module, "poles", poles);
            setParameter (*module, "depth", 0.8f);
        }

        std::vector<float> input;
        for (int i = 0; i < 2000; ++i)
            input.push_back (i % 397 == 11 ? std::numeric_limits<float>::quiet_NaN()
                                           : (i % 501 == 7 ? 3.0e38f : std::sin (0.13f * static_cast<float> (i))));

        expectModulatedSpansGiveSampleSteps (*bySpan, input, [&] (float x, float m) { return phaseShiftStep (*bySample, x, m); },
                                             [&] (int, std::size_t position) {
                                                 if (position > 1000 && position < 1010)
                                                     for (auto* module : { bySpan.get(), bySample.get() })
                                                         setParameter (*module, "poles", poles == 1.0f ? 2.0f : poles - 1.0f);
                                             });
    }
}

} // namespace

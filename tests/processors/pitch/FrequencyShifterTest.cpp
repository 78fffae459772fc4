// The frequency shifter driven sample by sample: where a sine goes for a shift in both
// qualities, the Clean latency, the shift limit at low rates, the glide and its resets, the
// path reset on a mode change, non-finite inputs and cloning.

#include "FrequencyShiftTestSupport.h"
#include "ProcessorHarness.h"

#include "processors/pitch/FrequencyShifterProcessor.h"
#include "processors/pitch/HilbertQuadratureSplit.h"
#include "processors/utility/DspMath.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

struct FrequencyShifter : testing::Test
{
    FrequencyShifter() { graph.sampleRate = 48000.0f; }

    // The output for a sine of `inputHz`, after the glide and the FIR have settled.
    std::vector<float> shiftedSine (np::FrequencyShifterProcessor& shifter, double inputHz, int length = 9600)
    {
        std::vector<float> outputs;
        for (int n = 0; n < 2400 + length; ++n)
        {
            const auto y = runSample (shifter, { nimbrel::test::freqshift::sineAt (n, inputHz, graph.sampleRate) });
            if (n >= 2400)
                outputs.push_back (y);
        }
        return outputs;
    }

    Graph graph;
};

TEST_F (FrequencyShifter, MovesASineByTheShiftInBothQualities)
{
    struct Case { float shiftHz; int mode; double expectedHz; double imageHz; double leastRejectionDb; };
    // Clean rejects the other sideband by far more than Fast, whose chains keep 90 degrees only
    // over a low band.
    for (const auto& c : { Case { 100, 0, 1100, 900, 60 }, Case { -100, 0, 900, 1100, 60 },
                           Case { 100, 1, 1100, 900, 20 }, Case { -100, 1, 900, 1100, 20 } })
    {
        SCOPED_TRACE (testing::Message() << "shift " << c.shiftHz << " mode " << c.mode);
        auto shifter = makeModule<np::FrequencyShifterProcessor> (graph);
        setParameter (*shifter, "freq", c.shiftHz);
        setParameter (*shifter, "mode", static_cast<float> (c.mode));

        const auto out = shiftedSine (*shifter, 1000.0);
        EXPECT_EQ (nimbrel::test::freqshift::dominantFrequency (out, { 800, 900, 1000, 1100, 1200 }, 48000.0), c.expectedHz);

        const auto wanted = nimbrel::test::freqshift::toneMagnitude (out, c.expectedHz, 48000.0);
        const auto image = nimbrel::test::freqshift::toneMagnitude (out, c.imageHz, 48000.0);
        const auto rejectionDb = 20.0 * std::log10 (wanted / image);
        EXPECT_NEAR (wanted, 0.5, 0.01);
        EXPECT_GT (rejectionDb, c.leastRejectionDb);
        RecordProperty (c.mode == 0 ? "cleanImageRejectionDb" : "fastImageRejectionDb", static_cast<int> (rejectionDb));
        std::printf ("shift %+.0f Hz, %s: image rejection %.1f dB\n", static_cast<double> (c.shiftHz), c.mode == 0 ? "Clean" : "Fast", rejectionDb);
    }
}

// The Clean split sums its products in vector lanes: against the plain one-by-one sum the
// quadrature part may differ only by rounding, bounded by a few units in the last place of the
// sum of the products' magnitudes (worked out in double); the in-phase part is the same sample.
// Loud noise, a sine and single impulses (one product: no rounding at all), over more than one
// turn of the history.
TEST (HilbertQuadratureSplitClean, TheVectorSumEqualsThePlainSumWithinRounding)
{
    const auto table = np::computeHilbertFirTable();
    np::HilbertQuadratureSplit vector, plain;
    std::vector<float> inputs;
    std::uint32_t noise = 1;

    for (int n = 0; n < 2400; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        const auto x = n < 700 ? static_cast<float> (static_cast<std::int32_t> (noise)) / 2147483648.0f
                     : n < 1400 ? 0.9f * std::sin (0.173f * static_cast<float> (n))
                                : (n % 300 == 0 ? 1.0f : 0.0f);
        inputs.push_back (x);

        const auto fast = vector.splitClean (x, table);
        const auto reference = plain.splitCleanPlain (x, table);
        ASSERT_EQ (fast.inPhase, reference.inPhase) << n;
        ASSERT_EQ (reference.inPhase, n >= 128 ? inputs[static_cast<std::size_t> (n) - 128] : 0.0f) << n;

        double magnitudes = 0.0, exact = 0.0;
        for (std::size_t k = 1; k < np::hilbertFirTaps && k <= static_cast<std::size_t> (n); k += 2)
        {
            magnitudes += std::abs (static_cast<double> (table[k]) * inputs[static_cast<std::size_t> (n) - k]);
            exact -= static_cast<double> (table[k]) * inputs[static_cast<std::size_t> (n) - k];
        }
        ASSERT_LE (std::abs (static_cast<double> (fast.quadrature) - reference.quadrature), 8.0 * 0x1.0p-24 * magnitudes) << n;
        ASSERT_LE (std::abs (static_cast<double> (reference.quadrature) - exact), 8.0 * 0x1.0p-24 * magnitudes) << n;

        if (n >= 1400 + static_cast<int> (np::hilbertFirTaps))   // the sine has left the history
        {
            ASSERT_EQ (fast.quadrature, reference.quadrature) << n;
        }
    }
}

// The vector form takes its taps from the table it is given: handed another table (a copy with
// every tap doubled, so every product and every sum exactly doubles), it uses that one's taps
// from its next sample on.
TEST (HilbertQuadratureSplitClean, AnotherTableIsTakenUpAtOnce)
{
    const auto table = np::computeHilbertFirTable();
    auto doubled = table;
    for (auto& tap : doubled)
        tap *= 2.0f;

    np::HilbertQuadratureSplit switched, single;
    for (int n = 0; n < 700; ++n)
    {
        const auto x = 0.7f * std::sin (0.291f * static_cast<float> (n)) + (n % 97 == 0 ? 0.5f : 0.0f);
        const auto expected = single.splitClean (x, table);
        const auto actual = switched.splitClean (x, n < 300 ? table : doubled);
        ASSERT_EQ (actual.quadrature, n < 300 ? expected.quadrature : 2.0f * expected.quadrature) << n;
    }
}

TEST_F (FrequencyShifter, WithoutAShiftCleanDelaysBy128AndFastGivesTheInPhaseChain)
{
    auto clean = makeModule<np::FrequencyShifterProcessor> (graph);
    auto fast = makeModule<np::FrequencyShifterProcessor> (graph);
    setParameter (*fast, "mode", 1.0f);
    np::HilbertQuadratureSplit reference;

    std::vector<float> inputs;
    for (int n = 0; n < 600; ++n)
    {
        inputs.push_back (0.7f * std::sin (0.05f * static_cast<float> (n)) + (n == 3 ? 1.0f : 0.0f));
        EXPECT_EQ (runSample (*clean, { inputs.back() }), n >= 128 ? inputs[static_cast<std::size_t> (n - 128)] : 0.0f) << n;
        EXPECT_EQ (runSample (*fast, { inputs.back() }), reference.splitFast (inputs.back()).inPhase) << n;
    }
    EXPECT_EQ (clean->oscillatorPhase(), 0.0f);
}

TEST_F (FrequencyShifter, LimitsTheShiftBelowTheNyquistFrequency)
{
    struct Case { Graph* graph; float rate; float expectedHz; };
    Graph noRate;   // a rate of 1000 Hz or less counts as 44100 Hz
    noRate.sampleRate = 500.0f;

    for (const auto& c : { Case { &graph, 20000.0f, 9800.0f }, Case { &graph, 48000.0f, 12000.0f }, Case { &noRate, 500.0f, 12000.0f } })
    {
        SCOPED_TRACE (c.rate);
        c.graph->sampleRate = c.rate;
        auto shifter = makeModule<np::FrequencyShifterProcessor> (*c.graph);
        setParameter (*shifter, "freq", 12000.0f);
        shifter->resetState();
        EXPECT_EQ (shifter->smoothedShiftHz(), c.expectedHz);
        runSample (*shifter, { 0.0f });
        EXPECT_EQ (shifter->smoothedShiftHz(), c.expectedHz);
    }

    EXPECT_EQ (np::FrequencyShifterProcessor::effectiveRateHz (nullptr), 44100.0f);
    EXPECT_EQ (np::FrequencyShifterProcessor::shiftLimitHz (44100.0f), 12000.0f);
}

TEST_F (FrequencyShifter, GlidesWithATwoMillisecondTimeConstantAndSnapsOnReset)
{
    auto shifter = makeModule<np::FrequencyShifterProcessor> (graph);
    runSample (*shifter, { 0.0f });
    setParameter (*shifter, "freq", 1000.0f);

    for (int n = 1; n <= 96; ++n)   // 2 ms at 48 kHz
    {
        runSample (*shifter, { 0.0f });
        ASSERT_NEAR (shifter->smoothedShiftHz(), 1000.0 * (1.0 - std::exp (-n / 96.0)), 0.05) << n;
        ASSERT_GE (shifter->oscillatorPhase(), -np::pi);
        ASSERT_LE (shifter->oscillatorPhase(), np::pi);
    }

    setParameter (*shifter, "freq", -3000.0f);
    shifter->resetState();
    EXPECT_EQ (shifter->smoothedShiftHz(), -3000.0f);
    EXPECT_EQ (shifter->oscillatorPhase(), 0.0f);

    // A mode change restarts the path but keeps the glide going.
    setParameter (*shifter, "freq", 500.0f);
    runSample (*shifter, { 0.0f });
    const auto gliding = shifter->smoothedShiftHz();
    setParameter (*shifter, "mode", 1.0f);
    runSample (*shifter, { 0.0f });
    EXPECT_GT (shifter->smoothedShiftHz(), gliding);
    EXPECT_LT (shifter->smoothedShiftHz(), 500.0f);
}

TEST_F (FrequencyShifter, SwitchingModeEmptiesTheHistory)
{
    auto shifter = makeModule<np::FrequencyShifterProcessor> (graph);
    for (int n = 0; n < 500; ++n)
        runSample (*shifter, { 1.0f });

    setParameter (*shifter, "mode", 1.0f);
    runSample (*shifter, { 1.0f });
    setParameter (*shifter, "mode", 0.0f);

    // Clean again: 128 samples of silence from the emptied in-phase path, then the input.
    for (int n = 0; n < 200; ++n)
    {
        EXPECT_EQ (runSample (*shifter, { 1.0f }), n < 128 ? 0.0f : 1.0f) << n;
    }
}

TEST_F (FrequencyShifter, ANonFiniteInputCountsAsSilence)
{
    auto shifter = makeModule<np::FrequencyShifterProcessor> (graph);
    setParameter (*shifter, "freq", 250.0f);

    for (int n = 0; n < 1000; ++n)
    {
        const auto input = n == 10 ? nimbrel::test::nan : n == 20 ? nimbrel::test::infinity : 0.5f;
        const auto output = runSample (*shifter, { input });
        ASSERT_TRUE (std::isfinite (output)) << n;
    }

    // Without a shift the output is the input 128 samples late, the bad sample as 0.
    setParameter (*shifter, "freq", 0.0f);
    shifter->resetState();
    for (int n = 0; n <= 128; ++n)
    {
        const auto output = runSample (*shifter, { n == 0 ? nimbrel::test::nan : 1.0f });
        if (n == 128)
        {
            EXPECT_EQ (output, 0.0f);
        }
    }
}

TEST_F (FrequencyShifter, DeclaresItsPinsParametersAndNames)
{
    auto shifter = makeModule<np::FrequencyShifterProcessor> (graph);
    EXPECT_EQ (shifter->displayName(), "FreqShift");
    EXPECT_EQ (shifter->typeName(), "FrequencyShifterProcessor");
    EXPECT_EQ (shifter->parameterOrder, (std::vector<std::string> { "freq", "mode" }));
    ASSERT_EQ (shifter->portDeclarations.size(), 1u);
    EXPECT_EQ (shifter->portDeclarations[0].name, "freqshift");

    const auto* freq = shifter->findParameter ("freq");
    EXPECT_EQ (freq->minimum, -12000.0f);
    EXPECT_EQ (freq->maximum, 12000.0f);
    EXPECT_FALSE (freq->pinId.is_nil());
    const auto* mode = shifter->findParameter ("mode");
    EXPECT_TRUE (mode->pinId.is_nil());
    EXPECT_EQ (mode->choiceTypeName, "FrequencyShifterMode");
    ASSERT_EQ (mode->options.size(), 2u);
    EXPECT_EQ (mode->options[1].label, "Fast");

    const auto in = resolvePinByName (shifter, true, "in");
    const auto out = resolvePinByName (shifter, false, "out");
    EXPECT_TRUE (in.has_value());
    EXPECT_TRUE (out.has_value());
}

TEST_F (FrequencyShifter, AClonePlaysItsSourcesSettingsFromAFreshState)
{
    auto source = nimbrel::test::makeModuleInGraph<np::FrequencyShifterProcessor> (graph);
    setParameter (*source, "freq", -740.0f);
    setParameter (*source, "mode", 1.0f);
    for (int n = 0; n < 300; ++n)
        runSample (*source, { nimbrel::test::freqshift::sineAt (n, 440.0, 48000.0) });

    auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "freq"), -740.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "mode"), 1.0f);
    EXPECT_EQ (copy->hilbertTable(), source->hilbertTable());
    EXPECT_NE (&copy->hilbertTable(), &source->hilbertTable());

    source->resetState();
    for (int n = 0; n < 2000; ++n)
    {
        const auto input = nimbrel::test::freqshift::sineAt (n, 440.0, 48000.0);
        ASSERT_EQ (runSample (*copy, { input }), runSample (*source, { input })) << n;
    }
}

} // namespace

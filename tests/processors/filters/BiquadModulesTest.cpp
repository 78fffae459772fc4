// The tone, filter, equaliser and high-cut modules driven sample by sample: the coefficients they
// design for their settings, their responses to sines against those coefficients, modulation,
// caching and the sample-rate fallbacks.

#include "FilterTestSupport.h"
#include "TestNodes.h"

#include "processors/filters/BiquadDesign.h"
#include "processors/filters/EqualizerProcessor.h"
#include "processors/filters/FilterProcessor.h"
#include "processors/filters/HighCutProcessor.h"
#include "processors/filters/ToneProcessor.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::makeModuleInGraph;
using nimbrel::test::measuredSineGain;
using nimbrel::test::runSample;
using nimbrel::test::sectionMagnitude;
using nimbrel::test::setParameter;
using nimbrel::test::stepModulation;

constexpr int rate = 48000;

// Each test gets its own graph, which outlives the modules the test body creates. Several tests
// change its sample rate while a module is in use.
struct BiquadModules : testing::Test
{
    BiquadModules() { graph.sampleRate = static_cast<float> (rate); }

    Graph graph;
};

// Relative agreement, with an absolute floor for deep notches.
void expectGain (double measured, double expected)
{
    // The notch case probed at its own 3000 Hz centre expects a gain of almost 0, where a purely
    // relative tolerance would leave no room; there the 2.0e-4 floor decides.
    EXPECT_NEAR (measured, expected, 2.0e-3 * expected + 2.0e-4);
}

//==============================================================================
TEST_F (BiquadModules, FilterDesignsItsTypeAtTheGraphRateAndItsSineResponseFollows)
{
    auto filter = makeModule<FilterProcessor> (graph);

    struct Case
    {
        float type, cutoffHz, q;
    };

    for (const auto& c : { Case { 0, 1000, 0.7071f }, Case { 1, 2000, 5 }, Case { 2, 500, 2 }, Case { 3, 3000, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " at " << c.cutoffHz << " Hz");
        setParameter (*filter, "type", c.type);
        setParameter (*filter, "freq", c.cutoffHz);
        setParameter (*filter, "qfactor", c.q);
        // One filter serves all cases, so the tail of the previous case has to go before the next
        // response is measured.
        filter->clearBuffers();
        // The coefficients are read after one silent sample, so the test does not demand that a
        // parameter change redesigns at once. Silence adds nothing to the cleared state.
        runSample (*filter, { 0.0f });

        const auto expected = designResonantSection (static_cast<int> (c.type), c.cutoffHz, c.q, static_cast<float> (rate));
        // Exact equality works because both sides come from the same function with the same float
        // arguments.
        EXPECT_EQ (filter->coefficients(), expected);

        for (const auto probeHz : { 100.0, 1000.0, 3000.0, 12000.0 })
        {
            SCOPED_TRACE (probeHz);
            expectGain (measuredSineGain (*filter, probeHz, rate), sectionMagnitude (expected, probeHz, rate));
        }
    }
}

// With a cable in place, the cutoff is freq plus the modulation value times modamt. The steps
// build on each other: each expected design depends on the value the filter last accepted.
TEST_F (BiquadModules, FilterIgnoresModulationUntilItsInputIsCabledAndTheAmountExceedsTheThreshold)
{
    // The filter has to be a node of the graph here, because the cable is made through
    // graph.connect.
    auto filter = makeModuleInGraph<FilterProcessor> (graph);
    auto source = std::make_shared<nimbrel::test::TestNode> (&graph, std::vector { nimbrel::test::modOut() });
    initialiseNewNode (*source);
    graph.addNode (source);

    setParameter (*filter, "freq", 500.0f);
    setParameter (*filter, "modamt", 1000.0f);
    runSample (*filter, { 0.0f });
    // Type and Q are left alone, so the expected designs use the lowpass and 0.5 the filter starts
    // with.
    const auto unmodulated = designResonantSection (0, 500.0f, 0.5f, static_cast<float> (rate));

    stepModulation (*filter, -1.0f);
    EXPECT_EQ (filter->coefficients(), unmodulated) << "no cable: modamt is ignored";

    // The optional is kept because its edge id is needed to remove the cable at the end.
    const auto cable = graph.connect (source->outputs.begin()->first, nimbrel::test::pinIdsOfKind (filter->inputs, PinKind::modulation)[0]);
    ASSERT_TRUE (cable.has_value());
    EXPECT_TRUE (filter->isModulationConnected());

    // -1 was already sent before the cable existed, and tiny moves are ignored. Going through 0
    // first makes the next -1 a real change, whatever the filter remembered from the earlier step.
    stepModulation (*filter, 0.0f);
    stepModulation (*filter, -1.0f);   // 500 - 1000 clamps to 0 Hz, designed at 1 Hz
    EXPECT_EQ (filter->coefficients(), designResonantSection (0, 1.0f, 0.5f, static_cast<float> (rate)));

    // 500 + 0.25 x 1000 = 750 Hz.
    stepModulation (*filter, 0.25f);
    EXPECT_EQ (filter->coefficients(), designResonantSection (0, 750.0f, 0.5f, static_cast<float> (rate)));

    // Near 0.25 floats are about 3e-8 apart, so this really is a different value, roughly 6e-8
    // higher, and not a sum that rounds back to 0.25.
    stepModulation (*filter, 0.25f + 5.0e-8f);   // moves of 1e-7 or less are ignored
    EXPECT_EQ (filter->coefficients(), designResonantSection (0, 750.0f, 0.5f, static_cast<float> (rate)));

    // Counting as 0 means the design returns to 500 Hz; holding the last value would leave it at
    // 750 Hz.
    stepModulation (*filter, std::numeric_limits<float>::quiet_NaN());   // counts as 0
    EXPECT_EQ (filter->coefficients(), unmodulated);

    // A modulation of 1 would otherwise move the cutoff to 500.0001 Hz, which a float can tell
    // apart from 500.
    setParameter (*filter, "modamt", 0.0001f);   // at the threshold: unmodulated
    stepModulation (*filter, 1.0f);
    runSample (*filter, { 0.0f });
    EXPECT_EQ (filter->coefficients(), unmodulated);

    ASSERT_TRUE (graph.removeEdge (cable->id));
    EXPECT_FALSE (filter->isModulationConnected());
}

// Two identical filters get the same input and only one is repeatedly asked to redesign. Any
// disturbance of its delay state would show as a difference from the twin.
TEST_F (BiquadModules, ARedesignWithUnchangedSettingsLeavesTheFilterUntouched)
{
    auto touched = makeModule<FilterProcessor> (graph);
    auto twin = makeModule<FilterProcessor> (graph);

    for (auto* module : { touched.get(), twin.get() })
    {
        setParameter (*module, "type", 1.0f);
        // A bandpass with Q 8 rings long after the ten-sample pulse, so there is still state to
        // lose when the redesigns come.
        setParameter (*module, "qfactor", 8.0f);
    }

    for (int n = 0; n < 400; ++n)
    {
        const auto input = n < 10 ? 1.0f : 0.0f;

        // This runs at samples 25, 75 and so on up to 375, each time after the pulse has ended.
        if (n % 50 == 25)
        {
            // The write must match the frequency the twin keeps from its construction, or the two
            // would part here.
            setParameter (*touched, "freq", 1000.0f);
            // Despite its name, resetState must keep the delay state when the settings are
            // unchanged; clearing is left to clearBuffers.
            touched->resetState();
            touched->refreshDerivedValues();
        }

        ASSERT_EQ (runSample (*touched, { input }), runSample (*twin, { input })) << n;
    }
}

TEST_F (BiquadModules, FilterDesignsAtTheFallbackRateWhenTheGraphHasNone)
{
    auto filter = makeModule<FilterProcessor> (graph);
    // 20000 Hz is below 0.49 x 44100 = 21609 Hz but above the limit at 32000, so the same setting
    // shows both the fallback rate and, at the end, the clamp at a usable rate.
    setParameter (*filter, "freq", 20000.0f);

    for (const auto graphRate : { 0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        graph.sampleRate = graphRate;
        // No sample is run before the comparison, so resetState itself has to pick up the new
        // graph rate.
        filter->resetState();
        EXPECT_EQ (filter->coefficients(), designResonantSection (0, 20000.0f, 0.5f, 44100.0f)) << graphRate;
    }

    graph.sampleRate = 32000.0f;
    filter->resetState();
    EXPECT_EQ (filter->coefficients(), designResonantSection (0, 15680.0f, 0.5f, 32000.0f));
}

//==============================================================================
TEST_F (BiquadModules, ToneAtZeroDecibelsPassesItsInputUnchanged)
{
    auto tone = makeModule<ToneProcessor> (graph);

    // Both shelves start at 0 dB, so the outputs must equal the inputs exactly, not just closely.
    for (const auto input : { 0.5f, -0.25f, 1.0f, 0.0f, 0.125f })
        EXPECT_EQ (runSample (*tone, { input }), input);

    EXPECT_EQ (tone->lowShelfCoefficients(), BiquadCoefficients::identity());
    EXPECT_EQ (tone->highShelfMode(), 0);
}

TEST_F (BiquadModules, ToneShapesBothEndsWithItsMovedCorners)
{
    auto tone = makeModule<ToneProcessor> (graph);

    struct Case
    {
        float lowLevelDb, lowHz, highLevelDb, highHz;
        int highMode;
    };

    // The three cases take the high shelf through modes 0, 1 and 2. In the last, the low corner
    // moves from 400 Hz to (0.39456266 x 400 + 3.4665816) x 1.5, about 241.9 Hz.
    for (const auto& c : { Case { -20, 250, 0, 20000, 0 }, Case { 6, 250, -6, 5000, 1 }, Case { -7.5f, 400, 7.5f, 8000, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.lowLevelDb << " dB low, " << c.highLevelDb << " dB high");
        setParameter (*tone, "low_level", c.lowLevelDb);
        setParameter (*tone, "low_freq", c.lowHz);
        setParameter (*tone, "high_level", c.highLevelDb);
        setParameter (*tone, "high_freq", c.highHz);
        tone->clearBuffers();
        runSample (*tone, { 0.0f });

        const auto low = designToneLowShelf (c.lowLevelDb, c.lowHz, static_cast<float> (rate));
        const auto high = designToneHighShelf (c.highLevelDb, c.highHz, static_cast<float> (rate));
        EXPECT_EQ (tone->lowShelfCoefficients(), low);
        // Only the mode of the high shelf is compared directly; its coefficients are tested
        // through the sine response below.
        EXPECT_EQ (tone->highShelfMode(), c.highMode);

        for (const auto probeHz : { 40.0, 300.0, 2000.0, 15000.0 })
        {
            SCOPED_TRACE (probeHz);
            // In mode 0 the high shelf contributes a gain of exactly 1. Otherwise the shelves run
            // in series, so their magnitudes multiply.
            const auto highGain = c.highMode == 0 ? 1.0 : sectionMagnitude (high.coefficients, probeHz, rate);
            expectGain (measuredSineGain (*tone, probeHz, rate), sectionMagnitude (low, probeHz, rate) * highGain);
        }
    }
}

TEST_F (BiquadModules, ToneDesignsAt44100WhenTheGraphRateIsUnusable)
{
    auto tone = makeModule<ToneProcessor> (graph);
    setParameter (*tone, "low_level", -12.0f);
    setParameter (*tone, "high_level", 9.0f);

    // Zero, negative, NaN and infinite rates must all lead to the same 44100 Hz design.
    for (const auto graphRate : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (graphRate);
        graph.sampleRate = graphRate;

        // Alternating signs make a tone at half the rate. ASSERT ends the test at the first bad
        // sample, since the state after it would be of no use.
        for (int n = 0; n < 64; ++n)
            ASSERT_TRUE (std::isfinite (runSample (*tone, { n % 2 == 0 ? 0.5f : -0.5f })));

        EXPECT_EQ (tone->designSampleRateHz(), 44100.0f);
        EXPECT_EQ (tone->lowShelfCoefficients(), designToneLowShelf (-12.0f, 250.0f, 44100.0f));
    }

    // The module must follow a usable rate on its next sample, with no reset or parameter change
    // in between.
    graph.sampleRate = 96000.0f;
    runSample (*tone, { 0.0f });
    EXPECT_EQ (tone->designSampleRateHz(), 96000.0f);
    EXPECT_EQ (tone->lowShelfCoefficients(), designToneLowShelf (-12.0f, 250.0f, 96000.0f));
}

//==============================================================================
TEST_F (BiquadModules, EqualizerBandsRespondAsTheirCoefficients)
{
    auto equalizer = makeModule<EqualizerProcessor> (graph);
    setParameter (*equalizer, "freq", 1500.0f);
    setParameter (*equalizer, "qfactor", 2.0f);

    // Every type and mode is run with a cut and a boost, since the musical mode treats the two
    // signs differently.
    for (const auto type : { 0, 1, 2 })
        for (const auto mode : { 0, 1 })
            for (const auto boostDb : { -12.0f, 9.0f })
            {
                SCOPED_TRACE (testing::Message() << "type " << type << " mode " << mode << " " << boostDb << " dB");
                setParameter (*equalizer, "type", static_cast<float> (type));
                setParameter (*equalizer, "mode", static_cast<float> (mode));
                setParameter (*equalizer, "boost", boostDb);
                equalizer->clearBuffers();
                runSample (*equalizer, { 0.0f });

                const auto expected = designEqualizerBand (type, mode, 1500.0f, 2.0f, boostDb, static_cast<float> (rate));
                EXPECT_EQ (equalizer->coefficients(), expected);

                // 1500 Hz is the band's own frequency; the other two probes lie well to either
                // side.
                for (const auto probeHz : { 100.0, 1500.0, 9000.0 })
                {
                    SCOPED_TRACE (probeHz);
                    expectGain (measuredSineGain (*equalizer, probeHz, rate), sectionMagnitude (expected, probeHz, rate));
                }
            }
}

TEST_F (BiquadModules, EqualizerWithoutBoostPassesItsInput)
{
    auto equalizer = makeModule<EqualizerProcessor> (graph);

    // The boost is never set, so each type must pass the exact input at its starting value of no
    // gain.
    for (const auto type : { 0.0f, 1.0f, 2.0f })
    {
        setParameter (*equalizer, "type", type);
        for (const auto input : { 0.75f, -0.5f, 0.0f })
            EXPECT_EQ (runSample (*equalizer, { input }), input);
    }
}

//==============================================================================
TEST_F (BiquadModules, HighCutIsAOnePoleLowpass)
{
    // The filter is y = (1 - p) x + p y', with y' the previous output and p = exp(-2 pi f / rate).
    // The input gain 1 - p makes the response 1 at 0 Hz.
    auto highCut = makeModule<HighCutProcessor> (graph);

    struct Case
    {
        float frequencyHz, graphRate, pole;
    };

    // Without a usable rate the pole is 0 and the input gain 1, so samples pass through; there is
    // no 44100 Hz fallback as in the filter and tone modules. A rate of exactly 1 already counts
    // as unusable.
    const Case cases[] = {
        { 1000.0f, 48000.0f, std::exp (-6.2831855f * 1000.0f / 48000.0f) },
        { 20000.0f, 44100.0f, std::exp (-6.2831855f * 20000.0f / 44100.0f) },
        { 0.0f, 48000.0f, std::exp (-6.2831855f / 48000.0f) },   // 0 Hz counts as 1 Hz
        { 0.5f, 48000.0f, std::exp (-6.2831855f / 48000.0f) },
        { 1000.0f, 1.0f, 0.0f },                                  // no usable rate: passes through
        { 1000.0f, 0.0f, 0.0f },
        { 1000.0f, std::numeric_limits<float>::infinity(), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequencyHz << " Hz at " << c.graphRate);
        graph.sampleRate = c.graphRate;
        setParameter (*highCut, "freq", c.frequencyHz);
        // The impulse check needs a previous output of 0.
        highCut->clearBuffers();

        // An impulse shows both numbers: the first output is the input gain and the second that
        // gain times the pole. At 1000 Hz and 48000 the pole is about 0.877, giving 0.123 and then
        // 0.108.
        const auto first = runSample (*highCut, { 1.0f });
        EXPECT_EQ (highCut->pole(), c.pole);
        EXPECT_EQ (highCut->inputGain(), 1.0f - c.pole);
        EXPECT_EQ (first, 1.0f - c.pole);
        EXPECT_FLOAT_EQ (runSample (*highCut, { 0.0f }), (1.0f - c.pole) * c.pole);
    }

    // The last case left the graph at an infinite rate, so a usable one is restored before the
    // sine checks.
    graph.sampleRate = static_cast<float> (rate);
    setParameter (*highCut, "freq", 2000.0f);
    runSample (*highCut, { 0.0f });
    const auto p = static_cast<double> (highCut->pole());

    for (const auto probeHz : { 200.0, 2000.0, 10000.0 })
    {
        // z1 is a delay of one sample at the probe frequency, so the quotient below is the
        // magnitude of the recursion above.
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * probeHz / rate);
        expectGain (measuredSineGain (*highCut, probeHz, rate), std::abs ((1.0 - p) / (1.0 - p * z1)));
    }
}

// A span runs unguarded and falls back to the guarded steps only when its last state is not
// finite, so bad samples anywhere in it (and a state driven past the float range) must still give
// exactly what sample-by-sample steps give, in that span and the next.
TEST_F (BiquadModules, HighCutSpansMatchItsSamplesAroundNonFiniteAndHugeInputs)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto big = std::numeric_limits<float>::max();

    struct Case
    {
        const char* name;
        std::vector<float> first, second;
    };

    // The second span shows whether the first left the right state behind, not only the right
    // outputs. The bad sample is tried first, inside and last, because a NaN carried by the
    // recursion reaches the end of the span from any of these places.
    const Case cases[] = {
        { "finite", { 0.5f, -0.25f, 1.0f, 0.75f }, { 0.1f, 0.2f } },
        { "NaN inside", { 0.5f, nan, 1.0f, 0.75f }, { 0.1f, 0.2f } },
        { "NaN first", { nan, 0.5f, 1.0f }, { 0.3f } },
        { "NaN last", { 0.5f, 1.0f, nan }, { 0.3f } },
        { "infinities", { 0.5f, inf, -inf, 0.25f }, { 0.3f, -inf } },
        { "overflowing state", { big, big, big, -big, 0.5f }, { big, 0.5f } },
    };

    // The poles are about 0.877 and 0.073, so one filter carries its state for long and the other
    // drops it almost at once.
    for (const auto frequencyHz : { 1000.0f, 20000.0f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << frequencyHz << " Hz");
            auto bySpan = makeModule<HighCutProcessor> (graph);
            auto bySample = makeModule<HighCutProcessor> (graph);
            for (auto* module : { bySpan.get(), bySample.get() })
            {
                setParameter (*module, "freq", frequencyHz);
                // Starting from a sample of 0.6 gives both modules the same state, which is not
                // zero.
                runSample (*module, { 0.6f });
            }

            for (const auto* input : { &c.first, &c.second })
            {
                // The fill value exposes output samples the span fails to write.
                std::vector<float> output (input->size(), -1.0f);
                const float* inputs[] = { input->data() };
                float* outputs[] = { output.data() };
                bySpan->processAudioSpan ({ inputs, 1, outputs, 1, static_cast<std::uint32_t> (input->size()) });

                // Comparing bits lets equal NaNs match, which a float comparison would refuse, and
                // tells -0 from 0.
                for (std::size_t s = 0; s < input->size(); ++s)
                    EXPECT_EQ (std::bit_cast<std::uint32_t> (output[s]),
                               std::bit_cast<std::uint32_t> (runSample (*bySample, { (*input)[s] })))
                        << "sample " << s << ": " << output[s];
            }
        }
}

// The resonant filter, the equaliser and the tone module over spans: every sample must have the
// bits of per-sample steps, across spans of odd lengths, a redesign between two spans, and inputs
// that are not finite or drive a resonant section past the float range.
TEST_F (BiquadModules, SectionModulesOverSpansGiveThePerSampleBits)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto big = std::numeric_limits<float>::max();

    struct Case
    {
        // Only the start of this text matters to the code, as make picks the module by it; the
        // rest labels the trace.
        const char* type;
        // The later settings are applied between two spans once the position has passed 200.
        std::vector<std::pair<const char*, float>> settings, later;
    };

    // The Q of 900 makes the lowpass strongly resonant, so the huge samples meet a section that
    // amplifies them. The later settings of the first tone case take its high shelf to 0 dB, and
    // the second leaves that shelf untouched throughout.
    const Case cases[] = {
        { "Filter bandpass", { { "type", 2.0f }, { "freq", 700.0f }, { "qfactor", 4.0f } }, { { "freq", 2600.0f } } },
        { "Filter lowpass", { { "type", 0.0f }, { "freq", 18000.0f }, { "qfactor", 900.0f } }, { { "qfactor", 0.7f } } },
        { "Equalizer", { { "type", 1.0f }, { "boost", 6.0f }, { "freq", 200.0f } }, { { "boost", -12.0f } } },
        { "Tone", { { "low_level", -6.0f }, { "high_level", 4.0f } }, { { "high_level", 0.0f } } },
        { "Tone low only", { { "low_level", 9.0f } }, { { "low_level", -3.0f } } },
    };

    std::vector<float> input;
    for (int i = 0; i < 400; ++i)
        input.push_back (std::sin (0.21f * static_cast<float> (i)) + 0.3f * std::sin (2.9f * static_cast<float> (i)));
    // The bad samples fall in separate spans: 57 in the one from 1 to 64, 130 in the one from 78
    // to 141, and 200 to 202 in the one from 142 to 205.
    input[57] = nan;
    input[130] = std::numeric_limits<float>::infinity();
    input[200] = big;
    input[201] = -big;
    input[202] = big;

    const auto make = [this] (const std::string& type) -> std::shared_ptr<NodeProcessor>
    {
        if (type.starts_with ("Filter"))
            return makeModule<FilterProcessor> (graph);
        if (type.starts_with ("Equalizer"))
            return makeModule<EqualizerProcessor> (graph);
        return makeModule<ToneProcessor> (graph);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto bySpan = make (c.type);
        auto bySample = make (c.type);
        for (auto* module : { bySpan.get(), bySample.get() })
            for (const auto& [key, value] : c.settings)
                setParameter (*module, key, value);

        std::size_t position = 0;
        // The lengths add up to the 400 input samples, so input is never read past its end. Change
        // them and the input size together.
        for (const std::uint32_t length : { 1u, 64u, 13u, 64u, 64u, 3u, 64u, 64u, 63u })
        {
            // This first holds at position 206, right after the span with the huge values, so the
            // redesign meets whatever state they left. The later spans write the same values
            // again, which must change nothing.
            if (position > 200)
                for (auto* module : { bySpan.get(), bySample.get() })
                    for (const auto& [key, value] : c.later)
                        setParameter (*module, key, value);

            std::vector<float> output (length, -3.0f);
            const float* inputs[] = { input.data() + position };
            float* outputs[] = { output.data() };
            // make returns the base type, so the span call is reached by a cast to a reference,
            // which throws if a module does not offer it.
            dynamic_cast<PlanStepTraits&> (*bySpan).processAudioSpan ({ inputs, 1, outputs, 1, length });

            // The first mismatch ends the test: once the states differ, the samples after it say
            // nothing new.
            for (std::uint32_t s = 0; s < length; ++s)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]),
                           std::bit_cast<std::uint32_t> (runSample (*bySample, { input[position + s] })))
                    << "sample " << position + s << ": " << output[s];
            position += length;
        }
    }
}

} // namespace

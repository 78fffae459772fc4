/*
 * Checks two modules that coarsen a signal: one rounds each sample onto a grid of levels, the
 * other holds samples to imitate a lower rate. Most tests make a module in a local graph, set its
 * parameters and push samples through runSample one at a time. The bit reducer is compared with
 * hand-worked values and with a reference formula, down to the bits. The rate reducer keeps a held
 * value and a phase between samples, so the order of calls matters in its tests. The last test
 * runs both over spans and expects the same bits as single steps.
 */
#include "ProcessorHarness.h"

#include "processors/utility/ReducerProcessors.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

using nimbrel::test::infinity;
using nimbrel::test::nan;

TEST (BitReducerProcessor, QuantisesOntoItsGrid)
{
    struct Case
    {
        // Mode 0 is the grid centred on zero, mode 1 the one that reaches both -1 and 1.
        int mode, bits;
        float input, expected;
    };

    // 24 bits give 16777216 levels, hence 16777215 steps across the range of 2 from -1 to 1.
    const auto fullScaleStep24 = 2.0f / 16777215.0f;

    // In mode 0 the grid spacing is 1 / 2^(bits - 1): with 8 bits, 0.3 * 128 = 38.4 rounds to 38,
    // giving 38/128. In mode 1 it is 2 / (2^bits - 1), counted from -1: with 2 bits, 1.1 / (2/3) =
    // 1.65 rounds to 2, and 2 * 2/3 - 1 = 1/3. Mode 1 has an even number of levels inside the
    // range and none at zero, so an input counted as 0 still gives a small non-zero output.
    const Case cases[] = {
        { 0, 1, 0.4f, 0.0f },             // zero centred, 1 bit: the nearest integer
        { 0, 1, 0.5f, 1.0f },             // halves go away from zero
        { 0, 1, -0.6f, -1.0f },
        { 0, 1, -0.5f, -1.0f },
        { 0, 1, 3.3f, 3.0f },             // beyond -1..1 the grid goes on
        { 0, 8, 0.3f, 38.0f / 128.0f },
        { 0, 24, 0.3f, std::round (0.3f * 8388608.0f) / 8388608.0f },
        { 1, 1, 0.0f, 1.0f },             // full scale, 1 bit: levels -1 and 1
        { 1, 1, -0.2f, -1.0f },
        { 1, 1, 2.5f, 3.0f },
        { 1, 2, 0.1f, 1.0f / 3.0f },      // levels -1, -1/3, 1/3, 1
        { 1, 2, -0.9f, -1.0f },
        { 1, 24, -1.0f, -1.0f },          // both ends are on the grid
        { 1, 24, 1.0f, 1.0f },
        { 1, 24, 0.5f, std::round (1.5f / fullScaleStep24) * fullScaleStep24 - 1.0f },
        { 0, 8, nan, 0.0f },              // non-finite inputs count as 0
        { 1, 8, infinity, std::round (1.0f / (2.0f / 255.0f)) * (2.0f / 255.0f) - 1.0f },
    };

    Graph graph;
    const auto reducer = makeModule<BitReducerProcessor> (graph);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " bits " << c.bits << " input " << c.input);
        setParameter (*reducer, "mode", static_cast<float> (c.mode));
        setParameter (*reducer, "bits", static_cast<float> (c.bits));
        EXPECT_FLOAT_EQ (runSample (*reducer, { c.input }), c.expected);
    }
}

// The grid worked out with the library's rounding and powers of two, as a reference for the
// module's own, which must give the same bits: every resolution in both modes, over a sweep of
// inputs, the halves between grid points (which go away from zero), values small enough to round
// to a signed zero, and values far beyond full scale.
TEST (BitReducerProcessor, QuantisesAsTheLibrarysRoundingDoesBitForBit)
{
    const auto reference = [] (int mode, int bits, float input)
    {
        // Non-finite inputs are replaced before any arithmetic, so they land where an input of 0
        // would.
        const auto x = std::isfinite (input) ? input : 0.0f;
        float y;
        if (mode != 0)
        {
            // ldexp gives exact powers of two, and 2^24 - 1 still fits a float exactly, so no
            // setting starts from a rounded level count.
            const auto step = 2.0f / (std::ldexp (1.0f, bits) - 1.0f);
            y = std::round ((x + 1.0f) / step) * step - 1.0f;
        }
        else
        {
            const auto scale = std::ldexp (1.0f, bits - 1);
            // Scaling by a power of two and back changes only the exponent in the normal range, so
            // the rounding is the one step that alters the value. The sign of a zero survives it:
            // -1.0e-30f comes out as -0.
            y = std::round (x * scale) / scale;
        }
        // From 2 bits upwards, 3.0e38f overflows to infinity when scaled, and the result then
        // becomes 0 instead of infinity.
        return std::isfinite (y) ? y : 0.0f;
    };

    Graph graph;
    const auto reducer = makeModule<BitReducerProcessor> (graph);

    for (const auto mode : { 0, 1 })
        for (int bits = 1; bits <= 24; ++bits)
        {
            setParameter (*reducer, "mode", static_cast<float> (mode));
            setParameter (*reducer, "bits", static_cast<float> (bits));

            std::vector<float> inputs { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 3.0e38f, -3.0e38f, 1.0e7f, -1.0e7f, 1.0f, -1.0f };
            // Covers -4 to just under 4 in steps of 0.0007, so well past full scale on both sides.
            for (int i = -40000; i <= 40000; i += 7)
                inputs.push_back (static_cast<float> (i) * 1.0e-4f);

            // The halves between grid points, and their neighbours one float either side.
            const auto scale = std::ldexp (1.0f, bits - 1);
            // The halves are those of the zero-centred grid, and both modes get them. With 8 bits,
            // k = 0 gives 0.5 / 128, midway between the levels 0 and 1/128.
            for (int k = -6; k <= 6; ++k)
            {
                const auto half = (static_cast<float> (k) + 0.5f) / scale;
                // The targets 10 and -10 only set the direction. They lie beyond the largest half,
                // 6.5 at 1 bit, so each call moves exactly one float up or down.
                inputs.insert (inputs.end(), { half, std::nextafter (half, 10.0f), std::nextafter (half, -10.0f) });
            }

            for (const auto input : inputs)
            {
                const auto output = runSample (*reducer, { input });
                // Comparing the bits tells 0 from -0, which an ordinary float comparison would
                // treat as equal.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (output), std::bit_cast<std::uint32_t> (reference (mode, bits, input)))
                    << "mode " << mode << ", " << bits << " bits, input " << input;
            }
        }
}

TEST (BitReducerProcessor, FullScaleTwentyFourBitsStepsByTwoOverTwoToTheTwentyFourMinusOne)
{
    Graph graph;
    const auto reducer = makeModule<BitReducerProcessor> (graph);
    setParameter (*reducer, "mode", 1.0f);
    setParameter (*reducer, "bits", 24.0f);

    const auto step = 2.0f / 16777215.0f;
    EXPECT_FLOAT_EQ (runSample (*reducer, { -1.0f + step * 0.6f }), -1.0f + step);
    EXPECT_FLOAT_EQ (runSample (*reducer, { -1.0f + step * 0.4f }), -1.0f);
}

TEST (BitReducerProcessor, WritesOutOfRangeSettingsBackToTheParameters)
{
    Graph graph;
    const auto reducer = makeModule<BitReducerProcessor> (graph);

    // Values the parameter setters would never store, delivered straight to the module.
    auto* bits = reducer->findParameter ("bits");
    // Written to the field directly, which goes round the setter and its limits.
    bits->intValue = 30;
    reducer->dispatchParameterChange (bits, ChangeOrigin::userEdit);
    // The module stores the limit back, so the parameter shows the resolution that is really in
    // use: 30 becomes 24.
    EXPECT_EQ (bits->intValue, 24);
    EXPECT_FLOAT_EQ (runSample (*reducer, { 0.3f }), std::round (0.3f * 8388608.0f) / 8388608.0f);

    auto* mode = reducer->findParameter ("mode");
    mode->intValue = 5;
    reducer->dispatchParameterChange (mode, ChangeOrigin::userEdit);
    // An unknown mode falls back to 0 and is not clamped to the nearest choice, which would be 1.
    EXPECT_EQ (mode->intValue, 0);

    bits->intValue = -2;
    // The same correction has to happen on this path, which involves no change dispatch: -2 is
    // raised to 1.
    reducer->refreshDerivedValues();
    EXPECT_EQ (bits->intValue, 1);
    // With mode 0 and 1 bit the grid is the whole numbers, so 0.4 goes to 0. This shows that the
    // corrected settings reached the audio path too.
    EXPECT_EQ (runSample (*reducer, { 0.4f }), 0.0f);
}

TEST (BitReducerProcessor, CloneCopiesModeAndBits)
{
    Graph graph;
    const auto source = nimbrel::test::makeModuleInGraph<BitReducerProcessor> (graph);
    setParameter (*source, "mode", 1.0f);
    setParameter (*source, "bits", 2.0f);

    const auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->findParameter ("mode")->intValue, 1);
    EXPECT_EQ (copy->findParameter ("bits")->intValue, 2);
    // Only correct if the copy also works with both settings: with 2 bits in mode 0, 0.1 would
    // give 0.
    EXPECT_FLOAT_EQ (runSample (*copy, { 0.1f }), 1.0f / 3.0f);
}

//==============================================================================
std::vector<float> runRamp (SampleRateReducerProcessor& reducer, int count, float first = 0.0f)
{
    // Feeds first, first + 1 and so on, so each output tells which input is being held. The
    // reducer is not cleared here: a hold left by an earlier call carries on into this one.
    std::vector<float> outputs;
    for (int sample = 0; sample < count; ++sample)
        outputs.push_back (runSample (reducer, { first + static_cast<float> (sample) }));
    return outputs;
}

TEST (SampleRateReducerProcessor, TakesASampleEachHoldPeriodAndHoldsItInBetween)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto reducer = makeModule<SampleRateReducerProcessor> (graph);
    // 11025 / 44100 = 0.25 of a period per sample, so each value lasts four samples.
    setParameter (*reducer, "rate", 11025.0f);

    EXPECT_EQ (runRamp (*reducer, 12), (std::vector<float> { 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8 }));
}

TEST (SampleRateReducerProcessor, CarriesTheFractionalPhaseOver)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto reducer = makeModule<SampleRateReducerProcessor> (graph);
    setParameter (*reducer, "rate", 17640.0f);   // 0.4 of the graph rate

    // Phases 0, .4, .8, 1.2 -> .2, .6, 1.0 -> 0, .4, .8, 1.2 ...
    EXPECT_EQ (runRamp (*reducer, 9), (std::vector<float> { 0, 0, 0, 3, 3, 5, 5, 5, 8 }));
}

TEST (SampleRateReducerProcessor, IsTransparentAtOrAboveTheGraphRate)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto reducer = makeModule<SampleRateReducerProcessor> (graph);

    EXPECT_EQ (runRamp (*reducer, 4), (std::vector<float> { 0, 1, 2, 3 }));   // the default 192 kHz
    setParameter (*reducer, "rate", 48000.0f);
    EXPECT_EQ (runRamp (*reducer, 4), (std::vector<float> { 0, 1, 2, 3 }));
    // Exactly the graph rate counts as transparent as well.
    setParameter (*reducer, "rate", 44100.0f);
    EXPECT_EQ (runRamp (*reducer, 4), (std::vector<float> { 0, 1, 2, 3 }));

    // Going transparent empties the hold: lowering the rate starts from the next sample.
    setParameter (*reducer, "rate", 22050.0f);
    // The first input, 10, comes out at once; at half the graph rate each value then lasts two
    // samples.
    EXPECT_EQ (runRamp (*reducer, 4, 10.0f), (std::vector<float> { 10, 10, 12, 12 }));
}

TEST (SampleRateReducerProcessor, AssumesFortyFourOneWithoutAGraphRate)
{
    Graph graph;
    const auto reducer = makeModule<SampleRateReducerProcessor> (graph);
    setParameter (*reducer, "rate", 22050.0f);

    // Without a graph there is no rate to ask for, so 44100 is assumed and 22050 holds each value
    // for two samples.
    reducer->setOwnerGraph (nullptr);
    EXPECT_EQ (runRamp (*reducer, 4), (std::vector<float> { 0, 0, 2, 2 }));

    reducer->setOwnerGraph (&graph);
    // A rate of zero must not be divided by; it leads to the same assumed 44100.
    graph.sampleRate = 0.0f;
    // Empties the hold, so the second ramp begins with its own first value whatever phase the
    // first one left.
    reducer->clearBuffers();
    EXPECT_EQ (runRamp (*reducer, 4), (std::vector<float> { 0, 0, 2, 2 }));
}

TEST (SampleRateReducerProcessor, NonFiniteInputsAreHeldAsZero)
{
    Graph graph;
    const auto reducer = makeModule<SampleRateReducerProcessor> (graph);
    setParameter (*reducer, "rate", 22050.0f);

    EXPECT_EQ (runSample (*reducer, { nan }), 0.0f);
    // The 5 falls inside the hold begun by the NaN, so the stored zero comes out and the new input
    // is ignored.
    EXPECT_EQ (runSample (*reducer, { 5.0f }), 0.0f);
    // A new period starts here, and the infinity it takes is stored as zero too.
    EXPECT_EQ (runSample (*reducer, { infinity }), 0.0f);
}

TEST (SampleRateReducerProcessor, ClearResetAndRefreshEmptyTheHold)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto reducer = makeModule<SampleRateReducerProcessor> (graph);
    setParameter (*reducer, "rate", 11025.0f);

    // Leaves a hold of 0 with two of its four samples used. Without the clear, the next ramp would
    // give 0, 0, 9.
    runRamp (*reducer, 2);
    reducer->clearBuffers();
    EXPECT_EQ (runRamp (*reducer, 3, 7.0f), (std::vector<float> { 7, 7, 7 }));

    reducer->resetState();
    // The ramp before left 7 held for one more sample, so without the reset this would give 7, 21.
    EXPECT_EQ (runRamp (*reducer, 2, 20.0f), (std::vector<float> { 20, 20 }));

    // Refresh runs on the message thread: the audio thread empties the hold at its next sample.
    reducer->findParameter ("rate")->setFloatValue (22050.0f);
    reducer->refreshDerivedValues();
    // Both effects show: 30 is taken at once because the hold is empty, and the change after two
    // samples proves the new rate.
    EXPECT_EQ (runRamp (*reducer, 4, 30.0f), (std::vector<float> { 30, 30, 32, 32 }));
}

TEST (SampleRateReducerProcessor, CloneCopiesTheRateAndTheHold)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto source = nimbrel::test::makeModuleInGraph<SampleRateReducerProcessor> (graph);
    setParameter (*source, "rate", 11025.0f);
    runRamp (*source, 2, 9.0f);   // holding 9, half a period gone

    const auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "rate"), 11025.0f);
    // The copy carries on in the middle of the hold: two samples of 9 remain from the period of
    // four, then it takes its third input, 52.
    EXPECT_EQ (runRamp (*copy, 3, 50.0f), (std::vector<float> { 9, 9, 52 }));
}

} // namespace

namespace
{
// Over spans both reducers give the bits of per-sample steps: each mode of the bit reducer, and
// the sample-and-hold across span boundaries, at a rate that does not divide the graph's, with
// inputs that are not finite.
TEST (ReducerSpans, GiveThePerSampleBits)
{
    Graph graph;
    graph.sampleRate = 48000.0f;

    std::vector<float> input;
    for (int i = 0; i < 300; ++i)
        input.push_back (1.3f * std::sin (0.07f * static_cast<float> (i)));
    // Both positions fall inside the second span, which covers samples 5 to 68.
    input[40] = std::numeric_limits<float>::quiet_NaN();
    input[41] = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* type;
        std::vector<std::pair<const char*, float>> settings;
    };

    const Case cases[] = {
        { "BitReducerProcessor", { { "bits", 3.0f }, { "mode", 0.0f } } },
        { "BitReducerProcessor", { { "bits", 5.0f }, { "mode", 1.0f } } },
        { "SampleRateReducerProcessor", { { "rate", 7000.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        std::shared_ptr<NodeProcessor> bySpan, bySample;
        // Two modules with equal settings, each with its own state: one is driven by spans, the
        // other sample by sample.
        for (auto* module : { &bySpan, &bySample })
        {
            *module = std::string_view (c.type) == "BitReducerProcessor" ? std::shared_ptr<NodeProcessor> (makeModule<BitReducerProcessor> (graph))
                                                                         : makeModule<SampleRateReducerProcessor> (graph);
            for (const auto& [key, value] : c.settings)
                setParameter (**module, key, value);
        }

        std::size_t position = 0;
        // The lengths add up to 231, within the 300 inputs. They mix a single sample, odd lengths
        // and 64, so the held value and phase must survive boundaries at uneven places.
        for (const std::uint32_t length : { 5u, 64u, 1u, 64u, 33u, 64u })
        {
            // Filled with 9, far above the sine's peak of 1.3, so a sample the module fails to
            // write is noticed.
            std::vector<float> output (length, 9.0f);
            const float* inputs[] = { input.data() + position };
            float* outputs[] = { output.data() };
            // Casting to a reference throws std::bad_cast if the module lacks the span interface.
            // The braces list the input pointers and their count, the output pointers and theirs,
            // and the span length.
            dynamic_cast<PlanStepTraits&> (*bySpan).processAudioSpan ({ inputs, 1, outputs, 1, length });

            // Advances the second module over the same inputs, so both have consumed equally many
            // samples when the next span starts.
            for (std::uint32_t s = 0; s < length; ++s)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (runSample (*bySample, { input[position + s] })))
                    << "sample " << position + s;
            position += length;
        }
    }
}
} // namespace

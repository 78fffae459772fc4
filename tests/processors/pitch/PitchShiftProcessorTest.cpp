// The pitch shifter module: its face, the plain delay of a new module, the modulation input, the
// rate it prepares at, a "delayamt" change without a reset, rate changes on the audio thread,
// sizing failures and its clone.

#include "../ModuleLayoutCheck.h"
#include "PitchVoiceTestSupport.h"
#include "ProcessorHarness.h"

#include "processors/pitch/PitchShiftProcessor.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

// Steps one sample with its modulation. The value goes in before the sample runs, inside a cycle
// opened for that sample.
float pitchShifterStep (NodeProcessor& module, float input, float modulationValue)
{
    module.beginModulationInputCycle();
    module.accumulateModulationInput (0, modulationValue);
    return runSample (module, { input });
}

// A 196 Hz tone with 0.3 added at n = 0, 331, 662 and so on. The tone repeats about every 245
// samples, so the clicks expose a delay that is wrong by a whole period.
float pitchShifterInput (int n)
{
    return nimbrel::test::harmonicTone (n, 196.0, 48000.0) + (n % 331 == 0 ? 0.3f : 0.0f);
}

// The rate is set in the constructor, before a test makes its module, because a new module is
// prepared at the graph's rate.
struct PitchShifter : testing::Test
{
    PitchShifter() { graph.sampleRate = 48000.0f; }
    Graph graph;
};

//==============================================================================
TEST (PitchShifterLayout, PinsParametersAndNames)
{
    using namespace nimbrel::test::parameterTypes;
    // Each row gives name, label, unit, type, minimum, maximum and default. "minpitch" counts
    // semitones from 16.35 Hz, so its default of 21 means 55 Hz and its maximum of 47 about 247
    // Hz.
    nimbrel::test::expectModuleLayout ({ nimbrel::test::maker<PitchShiftProcessor>(), "PitchShiftProcessor", "PitchShift", 0, 1, 1,
                                         { { "", "" } },
                                         {
                                             { "minpitch", "Min Pitch", "", F, 0, 47, 21, true },
                                             { "gatelevel", "Gate Level", "dB", F, -100, 0, -60, true },
                                             { "crossfadetime", "XFade Time", "ms", F, 0, 100, 10, true },
                                             { "shift", "Shift", "cents", F, -4800, 4800, 0, true },
                                             { "modamt", "Mod Amount", "cents", F, -2400, 2400, 0, true },
                                             { "delayamt", "Delay Amount", "ms", F, 0, 2000, 0, true },
                                         } });

    Graph graph;
    auto module = makeModule<PitchShiftProcessor> (graph);
    // The count is asserted first because the next lines index element 0.
    ASSERT_EQ (module->portDeclarations.size(), 1u);
    EXPECT_EQ (module->portDeclarations[0].name, "pitchshift");
    EXPECT_EQ (module->portDeclarations[0].label, "Pitch Shift");
}

//==============================================================================
TEST_F (PitchShifter, ANewModuleOutputsTheInputOfThreeSamplesEarlierTimesPointNineTwo)
{
    auto module = makeModule<PitchShiftProcessor> (graph);
    std::vector<float> inputs;

    // The first three outputs are zero because nothing had been written that far back; at n = 3
    // the output is inputs[0] * 0.92f.
    for (int n = 0; n < 2000; ++n)
    {
        inputs.push_back (pitchShifterInput (n));
        const auto output = pitchShifterStep (*module, inputs.back(), 0.7f);   // no amount: the modulation is ignored
        ASSERT_EQ (output, n >= 3 ? inputs[static_cast<std::size_t> (n - 3)] * 0.92f : 0.0f) << n;
    }
}

TEST_F (PitchShifter, TheModulationInputMovesTheShiftByModAmountCentsPerUnit)
{
    struct Case
    {
        float shift, modAmount, modulation, equivalentShift;
    };

    // The modulation is limited before it is multiplied, and the sum is limited after: 1200 + 1200
    // x 5 would be 7200 cents, but the 5 counts as 1 and gives 2400, while 4000 + 2400 = 6400 is
    // cut to 4800.
    const Case cases[] = {
        { 1200.0f, 1200.0f, 1.0f, 2400.0f },
        { 1200.0f, 1200.0f, 5.0f, 2400.0f },    // counts as 1
        { 0.0f, -700.0f, 1.0f, -700.0f },
        { 4000.0f, 2400.0f, 1.0f, 4800.0f },    // within +-4800 in total
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shift << " + " << c.modAmount << " x " << c.modulation);
        auto module = makeModule<PitchShiftProcessor> (graph);
        setParameter (*module, "shift", c.shift);
        setParameter (*module, "modamt", c.modAmount);

        // The reference is a bare voice at the fixture's rate with the expected shift set directly
        // and no modulation. It must be configured after the shift is set, as that call derives
        // the ratio the steps use.
        auto reference = nimbrel::test::makeVoice (48000.0);
        reference.shiftCents = c.equivalentShift;
        configurePitchShiftVoice (reference);

        for (int n = 0; n < 6000; ++n)
        {
            const auto x = pitchShifterInput (n);
            ASSERT_EQ (pitchShifterStep (*module, x, c.modulation), stepPitchShiftVoice (reference, x, 0.0f)) << n;
        }
    }
}

TEST (PitchShifterRate, TheGraphsRateAboveOneKilohertzElseTheLastPreparedRateElseFortyEightKilohertz)
{
    struct Case
    {
        float graphRateHz;
        float laterGraphRateHz;   // before a second preparation
        double firstRateHz, secondRateHz;
    };

    // The limit is strict, so 1000 Hz itself falls back. In the third row the second preparation
    // therefore keeps 44100 Hz, while the second row has no usable rate at either preparation and
    // gets 48000 Hz. A NaN rate falls back too.
    const Case cases[] = {
        { 96000.0f, 44100.0f, 96000.0, 44100.0 },
        { 1000.0f, 500.0f, 48000.0, 48000.0 },
        { 44100.0f, 1000.0f, 44100.0, 44100.0 },       // the last prepared rate
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), 48000.0, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.graphRateHz);
        Graph graph;
        graph.sampleRate = c.graphRateHz;
        auto module = makeModule<PitchShiftProcessor> (graph);
        EXPECT_EQ (module->preparedSampleRate(), c.firstRateHz);
        EXPECT_EQ (module->voiceState().sampleRate, c.firstRateHz);

        graph.sampleRate = c.laterGraphRateHz;
        nimbrel::test::preparePins (*module);
        EXPECT_EQ (module->preparedSampleRate(), c.secondRateHz);
    }

    // Without a graph: 48000 Hz.
    PitchShiftProcessor alone (nullptr);
    // This module is built directly rather than through makeModule, so it is initialised and
    // prepared by hand.
    initialiseNewNode (alone);
    nimbrel::test::preparePins (alone);
    EXPECT_EQ (alone.preparedSampleRate(), 48000.0);
    // 3 s of samples, the longest delay of 2 s and 64 more make 144000 + 96000 + 64 = 240064,
    // rounded up to the power of two 262144.
    EXPECT_EQ (alone.voiceState().ring.size, 262144);
}

TEST_F (PitchShifter, ChangingTheDelayMovesTheWindowWithoutAResetAndAClearPlacesTheHeadAgain)
{
    auto module = makeModule<PitchShiftProcessor> (graph);
    // The first step places the read head, so these silent steps make sure the delay changes under
    // a head already in place.
    for (int n = 0; n < 100; ++n)
        (void) pitchShifterStep (*module, 0.0f, 0.0f);

    setParameter (*module, "delayamt", 1.0f);   // 48 samples more

    // Without shift the head does not move: the delay stays 3 samples.
    auto impulseAt = [&]
    {
        // The impulse goes in at n = 0, so the index of the first output that is not zero is the
        // delay in samples; -1 means none came within 200.
        for (int n = 0; n < 200; ++n)
            if (pitchShifterStep (*module, n == 0 ? 1.0f : 0.0f, 0.0f) != 0.0f)
                return n;
        return -1;
    };
    EXPECT_EQ (impulseAt(), 3);
    // The voice has taken the new setting even though its head stayed put.
    EXPECT_EQ (module->voiceState().delayMs, 1.0f);

    module->clearBuffers();
    // After the clear the next step places the head by the new delay: 48 + 3 = 51. The impulse of
    // the first call reads as silence by then.
    EXPECT_EQ (impulseAt(), 51);
}

TEST_F (PitchShifter, ARateChangeOnTheAudioThreadRunsOnTheRingsItHasUntilTheNextPreparation)
{
    auto module = makeModule<PitchShiftProcessor> (graph);
    // Kept to show below that the reset goes on using the same block.
    const auto* storage = module->voiceState().ring.data.get();

    graph.sampleRate = 192000.0f;
    module->resetState();   // audio thread: nothing is allocated
    EXPECT_EQ (module->preparedSampleRate(), 192000.0);
    EXPECT_EQ (module->voiceState().sampleRate, 192000.0);
    EXPECT_EQ (module->voiceState().ring.data.get(), storage);
    EXPECT_EQ (module->voiceState().ring.size, 262144);

    for (int n = 0; n < 1000; ++n)
        ASSERT_TRUE (std::isfinite (pitchShifterStep (*module, pitchShifterInput (n), 0.0f)));

    nimbrel::test::preparePins (*module);   // the compiler thread sizes for the new rate
    // At 192 kHz the sum is 576000 + 384000 + 64 = 960064 samples, and the next power of two is
    // 1048576.
    EXPECT_EQ (module->voiceState().ring.size, 1048576);
}

TEST_F (PitchShifter, ARateTooHighToSizeForLeavesTheModuleSilentUntilASizingSucceeds)
{
    // The sizing refuses a ring for this rate instead of allocating it, so the module has no
    // storage to step on.
    graph.sampleRate = 1.0e9f;
    auto module = makeModule<PitchShiftProcessor> (graph);
    EXPECT_TRUE (module->hasAllocationFailed());
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ (pitchShifterStep (*module, 0.5f, 0.0f), 0.0f);

    graph.sampleRate = 48000.0f;
    nimbrel::test::preparePins (*module);
    EXPECT_FALSE (module->hasAllocationFailed());
    // Three steps fill the plain delay, so the zero fed next brings out the first of these samples
    // times the gain.
    for (int n = 0; n < 3; ++n)
        (void) pitchShifterStep (*module, 0.5f, 0.0f);
    EXPECT_EQ (pitchShifterStep (*module, 0.0f, 0.0f), 0.5f * 0.92f);
}

TEST_F (PitchShifter, NonFiniteInputsAndModulationCountAsZero)
{
    auto module = makeModule<PitchShiftProcessor> (graph);
    setParameter (*module, "shift", 700.0f);
    // With an amount set, the modulation takes part in the pitch: 0.5 moves the shift from 700 to
    // 850 cents.
    setParameter (*module, "modamt", 300.0f);

    for (int n = 0; n < 4000; ++n)
    {
        // NaN wins where both conditions hold, as at n = 77. Modulation has its own interval of 5,
        // so bad values arrive on either input alone and, as at n = 35, on both together.
        const auto x = n % 7 == 0 ? nimbrel::test::nan : n % 11 == 0 ? nimbrel::test::infinity : pitchShifterInput (n);
        const auto m = n % 5 == 0 ? nimbrel::test::nan : 0.5f;
        ASSERT_TRUE (std::isfinite (pitchShifterStep (*module, x, m))) << n;
    }
}

TEST_F (PitchShifter, AClonePlaysLikeItsSourceAndStartsUnprepared)
{
    auto source = nimbrel::test::makeModuleInGraph<PitchShiftProcessor> (graph);
    const std::pair<const char*, float> values[] = { { "minpitch", 30 }, { "gatelevel", -72 }, { "crossfadetime", 25 },
                                                     { "shift", -500 }, { "modamt", 150 }, { "delayamt", 12 } };
    for (const auto& [key, value] : values)
        setParameter (*source, key, value);

    auto copy = std::dynamic_pointer_cast<PitchShiftProcessor> (source->clone());
    ASSERT_NE (copy, nullptr);
    // A plain clone carries settings but no prepared voice, so it must be prepared before it can
    // play.
    EXPECT_FALSE (copy->voiceState().prepared);

    auto checked = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (checked, nullptr);
    for (const auto& [key, value] : values)
        EXPECT_EQ (nimbrel::test::parameterValue (*checked, key), value) << key;

    // Clearing both gives them the same silent start, which the exact comparison needs.
    source->clearBuffers();
    checked->clearBuffers();
    for (int n = 0; n < 8000; ++n)
    {
        const auto x = pitchShifterInput (n);
        // The sine takes about 6283 samples per turn, so 8000 steps sweep the shift through its
        // full range of -650 to -350 cents.
        const auto m = std::sin (0.001f * static_cast<float> (n));
        ASSERT_EQ (pitchShifterStep (*source, x, m), pitchShifterStep (*checked, x, m)) << n;
    }
}

} // namespace

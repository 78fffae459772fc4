#include "ProcessorHarness.h"

#include "processors/utility/CrossfadeProcessor.h"

#include <cmath>
#include <limits>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;

// A control tick as the plan runs it for a module at audio rate: a new modulation cycle, the
// control value delivered, then `updateControlInputs`.
void controlTick (CrossfadeProcessor& crossfade, float cross)
{
    crossfade.beginModulationInputCycle();
    crossfade.accumulateModulationInput (0, cross);
    crossfade.updateControlInputs();
}

// A control tick as the plan runs it for a rate-adaptive module moved to the control tick: an
// audio cycle, the control value and the audio inputs delivered, then `processSample` (and never
// `updateControlInputs`).
float controlRateStep (CrossfadeProcessor& crossfade, float cross, float in1, float in2)
{
    crossfade.beginAudioInputCycle();
    crossfade.accumulateModulationInput (0, cross);
    crossfade.accumulateAudioInput (0, in1);
    crossfade.accumulateAudioInput (1, in2);
    crossfade.processSample();
    return crossfade.readAudioOutput (0);
}

struct UnsmoothedCrossfade : testing::Test
{
    // A graph without a sample rate leaves the smoothing at 1: the position follows at once.
    UnsmoothedCrossfade()
    {
        graph.sampleRate = 0.0f;
        crossfade = makeModule<CrossfadeProcessor> (graph);
    }

    Graph graph;
    std::shared_ptr<CrossfadeProcessor> crossfade;
};

TEST_F (UnsmoothedCrossfade, BlendsByTheClampedCrossValue)
{
    struct Case
    {
        float cross, in1, in2, expected;
    };

    const Case cases[] = {
        { 0.0f, 0.8f, -0.4f, 0.8f },       // in 1 alone
        { 1.0f, 0.8f, -0.4f, -0.4f },      // in 2 alone
        { 0.5f, 1.0f, 3.0f, 2.0f },        // half of each
        { -1.0f, 0.8f, 0.6f, -0.6f },      // the inverted in 2
        { -0.5f, 1.0f, 1.0f, 0.0f },
        { 2.5f, 0.8f, -0.4f, -0.4f },      // clamped to 1
        { -7.0f, 0.8f, 0.6f, -0.6f },      // clamped to -1
        { std::numeric_limits<float>::quiet_NaN(), 0.8f, 0.6f, 0.8f },   // counts as 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cross);
        controlTick (*crossfade, c.cross);
        EXPECT_FLOAT_EQ (runSample (*crossfade, { c.in1, c.in2 }), c.expected);
    }
}

TEST_F (UnsmoothedCrossfade, UnconnectedCrossPassesTheFirstInput)
{
    for (const auto input : { 0.25f, -1.0f, 3.0f })
        EXPECT_EQ (runSample (*crossfade, { input, 7.0f }), input);
}

TEST (CrossfadeProcessor, SmoothsTowardsTheControlValueWithATenMillisecondPole)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto crossfade = makeModule<CrossfadeProcessor> (graph);

    controlTick (*crossfade, 1.0f);

    // With in 1 silent and in 2 at 1 the output is the position itself.
    const auto smoothing = 1.0f - std::exp (-1.0f / (48000.0f * 0.01f));
    auto expected = 0.0f;
    float output = 0.0f;

    for (int sample = 0; sample < 480; ++sample)
    {
        expected += (1.0f - expected) * smoothing;
        output = runSample (*crossfade, { 0.0f, 1.0f });
        ASSERT_FLOAT_EQ (output, expected) << sample;
    }

    EXPECT_NEAR (output, 1.0f - std::exp (-1.0f), 1e-3f);
}

// At the control tick each step stands for a divider's worth of samples: the pole still reaches
// 63 % after 10 ms (120 ticks of 4 samples at 48 kHz), not after 480 ticks.
TEST (CrossfadeProcessor, TimeConstantStaysTenMillisecondsAtTheControlTick)
{
    for (const std::uint32_t divider : { 1u, 4u, 16u })
    {
        Graph graph;
        graph.sampleRate = 48000.0f;
        const auto crossfade = makeModule<CrossfadeProcessor> (graph);
        crossfade->prepareStepLength (divider);

        const auto steps = static_cast<int> (480 / divider);
        float output = 0.0f;
        for (int step = 0; step < steps; ++step)
            output = controlRateStep (*crossfade, 1.0f, 0.0f, 1.0f);

        EXPECT_NEAR (output, 1.0f - std::exp (-1.0f), 1e-3f) << "divider " << divider;
    }
}

TEST (CrossfadeProcessor, SmoothingFollowsTheGraphRateAtEachPlanBuild)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto crossfade = makeModule<CrossfadeProcessor> (graph);

    controlTick (*crossfade, 1.0f);
    EXPECT_NEAR (runSample (*crossfade, { 0.0f, 1.0f }), 0.0022650f, 1e-7f);
}

TEST (CrossfadeProcessor, ClearingJumpsThePositionToTheLastControlValue)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto crossfade = makeModule<CrossfadeProcessor> (graph);

    controlTick (*crossfade, 1.0f);
    EXPECT_LT (runSample (*crossfade, { 0.0f, 1.0f }), 0.01f);

    crossfade->clearBuffers();
    controlTick (*crossfade, 1.0f);   // the first step after a reset runs a control tick
    EXPECT_EQ (runSample (*crossfade, { 0.0f, 1.0f }), 1.0f);
}

// Moved to the control tick (its output feeds only modulation inputs), the module never sees
// `updateControlInputs`; it must still follow "cross", and one delivery per tick must not pile
// up on the previous ones.
TEST (CrossfadeProcessor, FollowsCrossWhenRunAtControlRate)
{
    Graph graph;
    graph.sampleRate = 0.0f;
    const auto crossfade = makeModule<CrossfadeProcessor> (graph);

    EXPECT_FLOAT_EQ (controlRateStep (*crossfade, 0.25f, 1.0f, 0.0f), 0.75f);
    EXPECT_FLOAT_EQ (controlRateStep (*crossfade, 0.25f, 1.0f, 0.0f), 0.75f);
    EXPECT_FLOAT_EQ (controlRateStep (*crossfade, 0.25f, 1.0f, 0.0f), 0.75f);
    EXPECT_FLOAT_EQ (controlRateStep (*crossfade, 1.0f, 1.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (controlRateStep (*crossfade, -0.5f, 1.0f, 1.0f), 0.0f);
}

TEST (CrossfadeProcessor, TwoCablesIntoCrossSumWithinOneTickAtEitherRate)
{
    Graph graph;
    graph.sampleRate = 0.0f;
    const auto crossfade = makeModule<CrossfadeProcessor> (graph);

    crossfade->beginModulationInputCycle();
    crossfade->accumulateModulationInput (0, 0.25f);
    crossfade->accumulateModulationInput (0, 0.5f);
    crossfade->updateControlInputs();
    EXPECT_FLOAT_EQ (runSample (*crossfade, { 0.0f, 1.0f }), 0.75f);

    // At control rate: one audio cycle per tick.
    crossfade->beginAudioInputCycle();
    crossfade->accumulateModulationInput (0, 0.125f);
    crossfade->accumulateModulationInput (0, 0.125f);
    crossfade->accumulateAudioInput (0, 0.0f);
    crossfade->accumulateAudioInput (1, 1.0f);
    crossfade->processSample();
    EXPECT_FLOAT_EQ (crossfade->readAudioOutput (0), 0.25f);
}

TEST (CrossfadeProcessor, CloneStartsFresh)
{
    Graph graph;
    graph.sampleRate = 0.0f;
    const auto source = nimbrel::test::makeModuleInGraph<CrossfadeProcessor> (graph);
    controlTick (*source, 1.0f);
    runSample (*source, { 0.0f, 1.0f });

    const auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (runSample (*copy, { 0.5f, 1.0f }), 0.5f);
}

} // namespace

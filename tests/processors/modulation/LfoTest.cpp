/*
 * Exercises the LFO in two layers: first the wave function alone, called with explicit duty,
 * polarity, offset and phase, then the processor in a graph, which accumulates a phase from tick
 * to tick. The processor tests take the wave function as their reference for the output, so the
 * table of shapes has to hold before their results mean much. The fixture starts each of them at
 * 48000 Hz with a divider of 4, or 12000 ticks per second. Values given to a tick are in the order
 * mod, trigval, trig, and the phase left by one tick is where the next begins.
 */
#include "ModulationTestSupport.h"

#include "processors/modulation/LfoProcessor.h"
#include "processors/modulation/LfoWave.h"

#include <cmath>
#include <numbers>

namespace
{

using namespace nimbrel::test;
using Quorvane::Loomwork::Graph;
using Quorvane::Nimbrel::Processors::evaluateLfoWave;
using Quorvane::Nimbrel::Processors::LfoProcessor;
using Quorvane::Nimbrel::Processors::LfoWave;

using std::numbers::pi;

// One row of the table: the evaluator's arguments in call order, then the result. The result is a
// double so that an irrational one such as sin (pi / 4) is not rounded before the comparison.
struct WaveCase
{
    LfoWave wave;
    int bipolar;
    float duty;
    float offset;
    float phase;
    double expected;
};

TEST (LfoWaveTable, EveryShapeAtChosenPhasesAndDutyCycles)
{
    using W = LfoWave;
    // A unipolar row expects (v + 1) / 2 of the bipolar value v, with the offset added afterwards:
    // the square past its duty point is -1, becomes 0, and an offset of 0.5 gives 0.5. The warped
    // phase is piecewise linear: with duty 0.25, phase 0.625 is halfway through the remaining
    // 0.75, so it maps to 0.75, where the sine is -1.
    const WaveCase cases[] {
        // Sine ignores the duty; every phase wraps into one cycle, negative ones included.
        { W::sine, 1, 0.5f, 0.0f, 0.0f, 0.0 },
        { W::sine, 1, 0.5f, 0.0f, 0.25f, 1.0 },
        { W::sine, 1, 0.1f, 0.0f, 0.75f, -1.0 },
        { W::sine, 1, 0.5f, 0.0f, -0.75f, 1.0 },
        { W::sine, 1, 0.5f, 0.0f, 2.25f, 1.0 },
        { W::sine, 0, 0.5f, 0.0f, 0.0f, 0.5 },
        { W::sine, 0, 0.5f, 0.0f, 0.25f, 1.0 },
        { W::sine, 1, 0.5f, 0.5f, 0.25f, 1.5 },
        // Triangle: -1 at the start, +1 at the duty point, back to -1.
        { W::triangle, 1, 0.25f, 0.0f, 0.0f, -1.0 },
        { W::triangle, 1, 0.25f, 0.0f, 0.125f, 0.0 },
        { W::triangle, 1, 0.25f, 0.0f, 0.25f, 1.0 },
        { W::triangle, 1, 0.25f, 0.0f, 0.625f, 0.0 },
        { W::triangle, 0, 0.5f, 0.0f, 0.75f, 0.5 },
        { W::peak, 1, 0.25f, 0.0f, 0.125f, 0.0 },
        { W::peak, 1, 0.75f, 0.0f, 0.75f, 1.0 },
        // Square: +1 before the duty point, -1 after; unipolar 1 and 0, then lifted by the offset.
        { W::square, 1, 0.25f, 0.0f, 0.1f, 1.0 },
        { W::square, 1, 0.25f, 0.0f, 0.3f, -1.0 },
        { W::square, 0, 0.25f, 0.0f, 0.2f, 1.0 },
        { W::square, 0, 0.25f, 0.0f, 0.5f, 0.0 },
        { W::square, 0, 0.25f, 0.5f, 0.2f, 1.5 },
        { W::square, 0, 0.25f, 0.5f, 0.9f, 0.5 },
        { W::square, 1, 0.25f, -1.0f, 0.9f, -2.0 },   // not clamped
        // Duty 0 acts as 0.001 and duty 1 as 0.999.
        { W::square, 1, 0.0f, 0.0f, 0.0005f, 1.0 },
        { W::square, 1, 0.0f, 0.0f, 0.002f, -1.0 },
        { W::square, 1, 1.0f, 0.0f, 0.998f, 1.0 },
        { W::square, 1, 1.0f, 0.0f, 0.9995f, -1.0 },
        { W::triangle, 1, 0.0f, 0.0f, 0.001f, 1.0 },
        { W::triangle, 1, 1.0f, 0.0f, 0.999f, 1.0 },
        // Warp sine and warp triangle: the duty point moved to mid-cycle.
        { W::warpSine, 1, 0.25f, 0.0f, 0.125f, 1.0 },
        { W::warpSine, 1, 0.25f, 0.0f, 0.25f, 0.0 },
        { W::warpSine, 1, 0.25f, 0.0f, 0.625f, -1.0 },
        { W::warpTriangle, 1, 0.25f, 0.0f, 0.0f, -1.0 },
        { W::warpTriangle, 1, 0.25f, 0.0f, 0.125f, 0.0 },
        { W::warpTriangle, 1, 0.25f, 0.0f, 0.25f, 1.0 },
        { W::warpTriangle, 1, 0.25f, 0.0f, 0.625f, 0.0 },
        // Half sine and half peak: a positive arch before the duty point, -1 after it.
        { W::halfSine, 1, 0.5f, 0.0f, 0.25f, 1.0 },
        { W::halfSine, 1, 0.5f, 0.0f, 0.125f, std::sin (pi / 4.0) },
        { W::halfSine, 1, 0.5f, 0.0f, 0.75f, -1.0 },
        { W::halfSine, 0, 0.5f, 0.0f, 0.75f, 0.0 },
        { W::halfPeak, 1, 0.5f, 0.0f, 0.0f, -1.0 },
        { W::halfPeak, 1, 0.5f, 0.0f, 0.25f, 1.0 },
        { W::halfPeak, 1, 0.5f, 0.0f, 0.125f, 0.0 },
        { W::halfPeak, 1, 0.5f, 0.0f, 0.6f, -1.0 },
    };

    // The tolerance is absolute because many expected values are 0, where a relative one would
    // allow no float rounding at all.
    for (const auto& c : cases)
        EXPECT_NEAR (evaluateLfoWave (static_cast<std::uint32_t> (c.wave), c.bipolar, c.duty, c.offset, c.phase), c.expected, 2.0e-6)
            << "wave " << static_cast<int> (c.wave) << " bipolar " << c.bipolar << " duty " << c.duty << " phase " << c.phase;
}

// Raw numbers go in here, so that 9, beyond the eight shapes, can reach the evaluator. Equality is
// exact: an alias must give the same value as its shape, not merely a close one.
TEST (LfoWaveTable, UnknownShapesAreSineAndPeakIsTheTriangle)
{
    for (float duty : { 0.0f, 0.1f, 0.5f, 0.93f, 1.0f })
        for (int step = -40; step <= 40; ++step)
        {
            // Runs from about -2.35 to 2.35, so negative phases, several wraps and, at multiples
            // of 17, whole cycles are covered.
            const float phase = static_cast<float> (step) / 17.0f;
            EXPECT_EQ (evaluateLfoWave (1, 1, duty, 0.0f, phase), evaluateLfoWave (3, 1, duty, 0.0f, phase));
            EXPECT_EQ (evaluateLfoWave (9, 1, duty, 0.0f, phase), evaluateLfoWave (0, 1, duty, 0.0f, phase));
        }
}

//==============================================================================
class Lfo : public ::testing::Test
{
protected:
    void SetUp() override { setControlTiming (graph, 48000.0f, 4); }

    // Must stay declared before the processor, whose initializer already uses the graph.
    Graph graph;
    std::shared_ptr<LfoProcessor> lfo = makeModule<LfoProcessor> (graph);
};

TEST_F (Lfo, DeclaresTheFamilyPinsAndParameters)
{
    EXPECT_EQ (lfo->displayName(), "LFO");
    EXPECT_EQ (lfo->nodeFlags(), 0x01u);
    EXPECT_EQ (lfo->parameterOrder, (std::vector<std::string> { "freq", "modamt", "wave", "dutycycle", "polarity", "offset" }));
    EXPECT_EQ (parameterValue (*lfo, "freq"), 0.25f);
    EXPECT_EQ (lfo->findParameter ("wave")->options.size(), 8u);
    EXPECT_EQ (lfo->findParameter ("wave")->choiceTypeName, "LfoWave");
    EXPECT_EQ (lfo->findParameter ("polarity")->intValue, 1);
    EXPECT_FALSE (lfo->findParameter ("wave")->hasPin);
    EXPECT_TRUE (lfo->findParameter ("dutycycle")->hasPin);

    std::vector<std::string> modulationInputs;
    for (const auto& id : pinIdsOfKind (lfo->inputs, Quorvane::Loomwork::PinKind::modulation))
        modulationInputs.push_back (lfo->inputs.at (id).name);
    EXPECT_EQ (modulationInputs, (std::vector<std::string> { "mod", "trigval", "trig" }));
    EXPECT_EQ (pinIdsOfKind (lfo->outputs, Quorvane::Loomwork::PinKind::modulation).size(), 1u);
}

// The phase moves by f / R per tick, R = sample rate / divider, and the output is the wave at
// the phase after the move: the first tick already reports f / R.
TEST_F (Lfo, PhaseAfterNTicksFollowsRateOverTickRate)
{
    struct Case { std::int32_t divider; float frequency; };

    for (const auto& c : { Case { 4, 0.25f }, Case { 4, 5.0f }, Case { 16, 0.25f }, Case { 16, 5.0f } })
    {
        setControlTiming (graph, 48000.0f, c.divider);
        setParameter (*lfo, "freq", c.frequency);
        // The processor is shared by the four cases; this takes its phase back to 0, where the
        // reference starts.
        lfo->clearBuffers();
        const float ticksPerSecond = 48000.0f / static_cast<float> (c.divider);
        const int ticks = static_cast<int> (ticksPerSecond);   // one second

        // Kept in float and advanced by the same add-then-wrap step as the phase under test. A
        // double, or n times the step, would round differently and break the exact comparison
        // below.
        float reference = 0.0f;
        int wraps = 0;
        for (int n = 1; n <= ticks; ++n)
        {
            const float out = runTick (*lfo);
            const float next = reference + c.frequency / ticksPerSecond;
            wraps += next >= 1.0f ? 1 : 0;
            reference = next - std::floor (next);
            ASSERT_EQ (lfo->currentPhase(), reference) << "divider " << c.divider << " tick " << n;
            ASSERT_EQ (out, evaluateLfoWave (0, 1, 0.5f, 0.0f, reference));

            if (n == 1)
            {
                EXPECT_FLOAT_EQ (lfo->currentPhase(), c.frequency / ticksPerSecond);
            }
        }

        // One second of ticks makes `frequency` cycles, to within the rounding of the float phase.
        const double cycles = wraps + static_cast<double> (lfo->currentPhase());
        // Adding the phase to the wraps makes the side of the last wrap irrelevant: at 5 Hz, 5
        // wraps with a phase near 0 and 4 wraps with a phase near 1 both count as about 5 cycles.
        EXPECT_NEAR (cycles, c.frequency, 1.0e-3) << "divider " << c.divider;
    }
}

TEST_F (Lfo, ARisingTriggerPlacesThePhaseAtHalfTheTriggerValue)
{
    // The trigger value is limited to -1..1, halved and wrapped into one cycle: -0.5 gives -0.25,
    // hence 0.75, and -7 acts as -1, giving -0.5, hence 0.5. NaN is expected to land where 1 does.
    struct Case { float triggerValue; float phase; };
    const Case cases[] { { 0.0f, 0.0f }, { 0.5f, 0.25f }, { -0.5f, 0.75f }, { 1.0f, 0.5f }, { -1.0f, 0.5f },
                         { 2.0f, 0.5f }, { -7.0f, 0.5f }, { NAN, 0.5f } };

    for (const auto& c : cases)
    {
        lfo->clearBuffers();
        // Moves the phase to about 0.002, so that the case expecting 0 can pass only through the
        // reset.
        for (int n = 0; n < 100; ++n)
            runTick (*lfo);

        const float out = runTick (*lfo, { 0.0f, c.triggerValue, 1.0f });
        EXPECT_EQ (lfo->currentPhase(), c.phase) << c.triggerValue;   // not advanced in the edge tick
        EXPECT_EQ (out, evaluateLfoWave (0, 1, 0.5f, 0.0f, c.phase));
    }
}

TEST_F (Lfo, ATriggerHeldHighResetsOnceAndMustFallBeforeTheNext)
{
    setParameter (*lfo, "freq", 100.0f);
    const float step = 100.0f / 12000.0f;

    runTick (*lfo, { 0.0f, 0.0f, 1.0f });
    EXPECT_EQ (lfo->currentPhase(), 0.0f);
    runTick (*lfo, { 0.0f, 0.0f, 1.0f });
    EXPECT_FLOAT_EQ (lfo->currentPhase(), step);
    // This tick counts as low and so rearms the trigger, which makes the 0.6 that follows a new
    // rising edge.
    runTick (*lfo, { 0.0f, 0.0f, 0.5f });   // 0.5 is not above the threshold
    runTick (*lfo, { 0.0f, 0.0f, 0.6f });
    EXPECT_EQ (lfo->currentPhase(), 0.0f);
}

TEST_F (Lfo, ModulationBelowZeroHoldsThePhaseAndABadModInputDoesNotLatch)
{
    setParameter (*lfo, "freq", 10.0f);
    setParameter (*lfo, "modamt", 100.0f);
    runTick (*lfo);
    const float phase = lfo->currentPhase();

    // 10 + 100 x -1 = -90 Hz, which must stop the phase instead of running it backwards.
    runTick (*lfo, { -1.0f });
    EXPECT_EQ (lfo->currentPhase(), phase);
    // A NaN added to the phase would stay there through every later addition; the next tick shows
    // that the LFO runs on normally.
    runTick (*lfo, { NAN });
    EXPECT_EQ (lfo->currentPhase(), phase);

    runTick (*lfo, { 0.1f });   // 10 + 100 x 0.1 = 20 Hz
    EXPECT_FLOAT_EQ (lfo->currentPhase(), phase + 20.0f / 12000.0f);
}

TEST_F (Lfo, WithoutAUsableRateTheOutputIsZeroAndThePhaseStands)
{
    runTick (*lfo);
    const float phase = lfo->currentPhase();

    // Divided by 4, these give tick rates of 0, 0.25, -1.25 and NaN. The trigger is high as well:
    // the phase is already one step above 0, so a reset to 0 would be noticed.
    for (float rate : { 0.0f, 1.0f, -5.0f, NAN })
    {
        setControlTiming (graph, rate, 4);
        EXPECT_EQ (runTick (*lfo, { 0.0f, 0.0f, 1.0f }), 0.0f) << rate;
        EXPECT_EQ (lfo->currentPhase(), phase);
    }

    setControlTiming (graph, 4.0f, 4);   // a tick rate of 1 is not above 1
    EXPECT_EQ (runTick (*lfo), 0.0f);
    EXPECT_EQ (lfo->currentPhase(), phase);
}

TEST_F (Lfo, SettingsAreClampedAndAnUnknownWaveIsSine)
{
    setParameter (*lfo, "polarity", 0.0f);
    setParameter (*lfo, "wave", 2.0f);
    EXPECT_FALSE (lfo->isBipolar());
    EXPECT_EQ (lfo->waveShape(), 2u);

    auto* wave = lfo->findParameter ("wave");
    wave->intValue = 9;   // as an unchecked value arriving with a change
    // The value was written straight into the parameter, so the processor is told of it by hand.
    // Shape 2 was in force until now, so a result of 0 proves the fallback to sine rather than a
    // kept setting.
    lfo->onParameterChanged (wave, 0);
    EXPECT_EQ (lfo->waveShape(), 0u);
}

TEST_F (Lfo, ACloneKeepsSettingsAndPhaseAndRunsTheSameFromThere)
{
    graph.addNode (lfo);
    // These settings differ from the defaults, so a clone that merely started fresh would fail the
    // comparisons below.
    setParameter (*lfo, "freq", 3.0f);
    setParameter (*lfo, "wave", 5.0f);
    setParameter (*lfo, "dutycycle", 0.3f);
    setParameter (*lfo, "polarity", 0.0f);
    setParameter (*lfo, "offset", -0.25f);
    for (int n = 0; n < 77; ++n)
        runTick (*lfo);

    auto copy = cloneAndCheck (graph, *lfo);
    ASSERT_NE (copy, nullptr);
    for (const auto* key : { "freq", "modamt", "wave", "dutycycle", "polarity", "offset" })
        EXPECT_EQ (parameterValue (*copy, key), parameterValue (*lfo, key)) << key;
    EXPECT_EQ (copy->currentPhase(), lfo->currentPhase());

    // Both advance one tick per round, so exact equality also shows that neither moves the other's
    // phase.
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ (runTick (*copy), runTick (*lfo));
}

} // namespace

/*
 * Checks the synchronized LFO tick by tick, first on its own and then inside a compiled graph. The
 * fixture's tests set parameters, feed each tick a pair of inputs (mod, then trig) and read back
 * the phase, the slew step and the slew ticks left. A slew starts on a rise of trig, so a test
 * that wants a second edge has to run a tick with trig at 0 first. The graph test at the end wires
 * a trigger source, a master and a slave together and compares the audio output with the wave
 * expected at the master's phase.
 */
#include "ModulationTestSupport.h"

#include "../ModuleGraph.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/modulation/LfoWave.h"
#include "processors/modulation/SynchronizedLfoProcessor.h"

#include <cmath>
#include <limits>

namespace
{

using namespace nimbrel::test;
using Quorvane::Loomwork::Graph;
using Quorvane::Nimbrel::Processors::evaluateLfoWave;
using Quorvane::Nimbrel::Processors::SynchronizedLfoProcessor;

constexpr float inf = std::numeric_limits<float>::infinity();

class SynchronizedLfo : public ::testing::Test
{
protected:
    void SetUp() override { setControlTiming (graph, 48000.0f, 4); }   // 12000 ticks a second

    // Runs master ticks (no trigger) until the phase reaches `phase`.
    void runUpTo (float phase)
    {
        // Stops on the first tick at or past the target, so the phase may overshoot by up to a
        // tick's move; tests therefore read currentPhase() afterwards instead of relying on the
        // round number. It needs a master with a running rate, or the loop does not end.
        while (slfo->currentPhase() < phase)
            runTick (*slfo, { 0.0f, 0.0f });
    }

    // Declared before slfo, whose initialiser already uses it: members are built in order of
    // declaration.
    Graph graph;
    std::shared_ptr<SynchronizedLfoProcessor> slfo = makeModule<SynchronizedLfoProcessor> (graph);
};

TEST_F (SynchronizedLfo, DeclaresTheBaseThenItsOwnPinsAndParameters)
{
    EXPECT_EQ (slfo->displayName(), "SLFO");
    EXPECT_EQ (slfo->nodeFlags(), 0x01u);
    EXPECT_EQ (slfo->parameterOrder, (std::vector<std::string> { "freq", "modamt", "wave", "dutycycle", "polarity", "offset",
                                                                 "trigslew", "mode", "phase" }));
    EXPECT_EQ (slfo->findParameter ("mode")->choiceTypeName, "SynchronizedLfoMode");
    EXPECT_EQ (slfo->findParameter ("trigslew")->unit, "%");
    EXPECT_EQ (slfo->findParameter ("phase")->unit, "deg");

    // Order counts here: "sync" has to be second, because other tests read it as modulation output
    // 1.
    std::vector<std::string> outputs;
    for (const auto& id : pinIdsOfKind (slfo->outputs, Quorvane::Loomwork::PinKind::modulation))
        outputs.push_back (slfo->outputs.at (id).name);
    EXPECT_EQ (outputs, (std::vector<std::string> { "out", "sync" }));
}

// 1 Hz, slew 50 %, edge at phase ~0.8: the correction 1 - 0.8 is spread over
// ceil(12000 x 0.5 / 1) = 6000 ticks, the first in the edge tick itself.
TEST_F (SynchronizedLfo, ATriggerSlewGlidesForwardToTheCycleStartOverItsTicks)
{
    setParameter (*slfo, "freq", 1.0f);
    setParameter (*slfo, "trigslew", 50.0f);
    runUpTo (0.8f);
    const float atEdge = slfo->currentPhase();

    runTick (*slfo, { 0.0f, 1.0f });
    EXPECT_EQ (slfo->slewTicksLeft(), 5999);
    EXPECT_FLOAT_EQ (slfo->slewStep(), (1.0f - atEdge) / 6000.0f);
    // The edge tick makes both moves at once, the rate's own and the first slew step: from 0.8
    // that is 0.8 + 0.0000833 + 0.0000333.
    EXPECT_NEAR (slfo->currentPhase(), atEdge + 1.0f / 12000.0f + (1.0f - atEdge) / 6000.0f, 1.0e-6);

    // Trig falls back to 0 here, which is no new edge, so the remaining 5999 steps run out
    // undisturbed.
    for (int n = 0; n < 5999; ++n)
        runTick (*slfo, { 0.0f, 0.0f });
    EXPECT_EQ (slfo->slewTicksLeft(), 0);

    // Half a second of the rate plus the whole correction: half a cycle past the start.
    EXPECT_NEAR (slfo->currentPhase(), 0.5f, 1.0e-3);
}

TEST_F (SynchronizedLfo, AnEdgeEarlyInTheCycleGlidesBackAndANewEdgeReplacesTheSlew)
{
    setParameter (*slfo, "freq", 2.0f);
    setParameter (*slfo, "trigslew", 10.0f);   // ceil(12000 x 0.1 / 2) = 600 ticks
    runUpTo (0.3f);
    const float atEdge = slfo->currentPhase();
    runTick (*slfo, { 0.0f, 1.0f });
    // From 0.3 the start of the cycle is nearer than its end, so the correction is negative: about
    // -0.3 / 600 = -0.0005 a tick. The rate adds only 2 / 12000 = 0.00017, so the phase really
    // runs backwards during this slew.
    EXPECT_FLOAT_EQ (slfo->slewStep(), -atEdge / 600.0f);
    EXPECT_EQ (slfo->slewTicksLeft(), 599);

    for (int n = 0; n < 100; ++n)
        runTick (*slfo, { 0.0f, 0.0f });
    const float atSecondEdge = slfo->currentPhase();
    runTick (*slfo, { 0.0f, 1.0f });
    // Had the first slew gone on, 498 ticks would be left; 599 shows that the count started
    // afresh, with a step worked out from the phase at the second edge.
    EXPECT_EQ (slfo->slewTicksLeft(), 599);
    EXPECT_FLOAT_EQ (slfo->slewStep(), -atSecondEdge / 600.0f);
}

TEST_F (SynchronizedLfo, WithoutSlewOrRateAnEdgeResetsHard)
{
    setParameter (*slfo, "freq", 3.0f);
    runUpTo (0.6f);
    runTick (*slfo, { 0.0f, 1.0f });
    EXPECT_FLOAT_EQ (slfo->currentPhase(), 3.0f / 12000.0f);   // one tick's move past the start

    // The slew length is divided by the rate, so at 0 Hz it has no finite value even with trigslew
    // at 100 %; the edge has to reset at once.
    setParameter (*slfo, "freq", 0.0f);
    setParameter (*slfo, "trigslew", 100.0f);
    // Brings trig back to 0 so that the next tick is an edge again. The phase still stands at 3 /
    // 12000, which makes the reset to exactly 0 visible.
    runTick (*slfo, { 0.0f, 0.0f });
    runTick (*slfo, { 0.0f, 1.0f });
    EXPECT_EQ (slfo->currentPhase(), 0.0f);
    EXPECT_EQ (slfo->slewTicksLeft(), 0);
    runTick (*slfo, { 0.0f, 0.0f });
    EXPECT_EQ (slfo->currentPhase(), 0.0f);
}

TEST_F (SynchronizedLfo, AVerySlowRateWithALongSlewDoesNotOverflowTheTickCount)
{
    setParameter (*slfo, "freq", 0.0f);
    setParameter (*slfo, "modamt", 1.0f);
    setParameter (*slfo, "trigslew", 1000.0f);
    // With freq at 0 the tiny rate comes from the mod input alone. Taken as 1e-7 Hz, the length
    // would be 12000 x 10 / 1e-7 = 1.2e12 ticks, far above the 2147483647 a 32-bit int can hold.
    runTick (*slfo, { 1.0e-7f, 0.0f });
    runTick (*slfo, { 1.0e-7f, 1.0f });
    EXPECT_GT (slfo->slewTicksLeft(), 1000000);
    EXPECT_TRUE (std::isfinite (slfo->currentPhase()));
}

TEST_F (SynchronizedLfo, ASlaveTakesItsPhaseFromModAndShiftsItsWaveByTheOffset)
{
    setChoice (*slfo, "mode", 1);
    setParameter (*slfo, "phase", 90.0f);

    // Only the fraction of mod counts: 1.25 becomes 0.25. The 90 degrees add 0.25 for the wave
    // alone, hence 0.5 in the expected value.
    const float out = runTick (*slfo, { 1.25f, 0.0f });
    EXPECT_EQ (slfo->currentPhase(), 0.25f);
    EXPECT_EQ (slfo->readModulationOutput (1), 0.25f);   // "sync" carries the phase without the offset
    EXPECT_EQ (out, evaluateLfoWave (0, 1, 0.5f, 0.0f, 0.5f));

    // A mod value that is not finite has no fraction to take, so the slave keeps its last phase.
    for (float bad : { inf, -inf, NAN })
    {
        runTick (*slfo, { bad, 0.0f });
        EXPECT_EQ (slfo->currentPhase(), 0.25f) << bad;
    }

    // Negative values wrap upwards into the cycle: -0.25 becomes 0.75.
    runTick (*slfo, { -0.25f, 0.0f });
    EXPECT_EQ (slfo->currentPhase(), 0.75f);
}

TEST_F (SynchronizedLfo, WithoutAUsableRateBothOutputsAreZeroAndNothingMoves)
{
    setParameter (*slfo, "freq", 5.0f);
    setParameter (*slfo, "offset", 0.5f);
    // One tick at a valid rate first, so that there is a moved phase to hold still.
    runTick (*slfo, { 0.0f, 0.0f });
    const float phase = slfo->currentPhase();

    setControlTiming (graph, 0.0f, 4);
    // This tick also carries a trigger edge, which must neither reset the phase nor start a slew,
    // and the offset of 0.5 must not show in the output.
    EXPECT_EQ (runTick (*slfo, { 0.0f, 1.0f }), 0.0f);
    EXPECT_EQ (slfo->readModulationOutput (1), 0.0f);
    EXPECT_EQ (slfo->currentPhase(), phase);
    EXPECT_EQ (slfo->slewTicksLeft(), 0);
}

TEST_F (SynchronizedLfo, ACloneCarriesTheRunningSlew)
{
    graph.addNode (slfo);
    setParameter (*slfo, "freq", 1.0f);
    setParameter (*slfo, "trigslew", 50.0f);
    setParameter (*slfo, "phase", -45.0f);
    runUpTo (0.7f);
    runTick (*slfo, { 0.0f, 1.0f });

    auto copy = cloneAndCheck (graph, *slfo);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->slewTicksLeft(), slfo->slewTicksLeft());
    EXPECT_EQ (parameterValue (*copy, "phase"), -45.0f);
    // Trig stays at 1 as in the last tick before the copy. A copy that forgot the previous trig
    // value would see an edge here, restart its slew and drift away from the source.
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ (runTick (*copy, { 0.0f, 1.0f }), runTick (*slfo, { 0.0f, 1.0f }));
}

// Through the compiled plan: the master's "sync" reaches the slave within the same tick, so
// the slave runs the master's phase (with its own offset) while the master glides after a
// trigger.
TEST (SynchronizedLfoGraph, SlavesFollowTheirMasterWithOffsetThroughTheSlew)
{
    ModuleGraph g;
    g.graph.sampleRate = 48000.0f;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    auto amp = g.add ("AmpModProcessor");
    auto master = std::static_pointer_cast<SynchronizedLfoProcessor> (g.add ("SynchronizedLfoProcessor"));
    auto slave = std::static_pointer_cast<SynchronizedLfoProcessor> (g.add ("SynchronizedLfoProcessor"));
    auto trigger = std::static_pointer_cast<SynchronizedLfoProcessor> (g.add ("SynchronizedLfoProcessor"));

    ModuleGraph::set (*master, "freq", 3.0f);
    ModuleGraph::set (*master, "trigslew", 25.0f);
    ModuleGraph::set (*slave, "phase", 90.0f);
    ModuleGraph::set (*slave, "mode", 1.0f);
    ModuleGraph::set (*amp, "modamt", 1.0f);
    // A square LFO at 2 Hz as the master's trigger source.
    ModuleGraph::set (*trigger, "freq", 2.0f);
    ModuleGraph::set (*trigger, "wave", 2.0f);

    g.connect (in, "out", amp, "in");
    g.connect (amp, "out", out, "in");
    g.connect (trigger, "out", master, "trig");
    g.connect (master, "sync", slave, "mod");
    g.connect (slave, "out", amp, "mod");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    auto& input = static_cast<Quorvane::Nimbrel::Processors::AudioInNodeProcessor&> (*in);
    auto& output = static_cast<Quorvane::Nimbrel::Processors::AudioOutNodeProcessor&> (*out);
    // A constant input of 1 with the amp's modamt at 1 makes the audio output equal to the slave's
    // LFO value.
    input.hostSample = 1.0f;

    int slewingTicks = 0;
    for (int sample = 0; sample < 48000; ++sample)
    {
        Quorvane::Nimbrel::Compiler::runCompiledPlanStep (plan.get(), false);
        ASSERT_EQ (slave->currentPhase(), master->currentPhase()) << sample;
        const float expected = evaluateLfoWave (0, 1, 0.5f, 0.0f, master->currentPhase() + 0.25f);
        ASSERT_NEAR (output.hostSample, expected, 1.0e-6f) << sample;
        // A modulation tick covers four samples, so looking at every fourth sample counts each
        // tick once. A single slew of 1000 ticks adds at most 999, as its edge tick already leaves
        // 999; passing 1000 takes more than one slew.
        slewingTicks += (sample % 4 == 0 && master->slewTicksLeft() > 0) ? 1 : 0;
    }

    EXPECT_GT (slewingTicks, 1000);   // the master did glide: 2 edges a second, 1000 ticks each
}

} // namespace

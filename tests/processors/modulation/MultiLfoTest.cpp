/*
 * Checks how the multi LFO spreads its voices over a cycle, weights them with windows and follows
 * changes of the voice count. The phase tests switch it to slave mode, where the first modulation
 * input is the master phase, run one tick and read the voices' slots. Expected values come from
 * evaluateLfoWave or from the window formulas written out in double precision. After a resize the
 * pins must be laid out again before slots are looked up, which the fixture's resize takes care
 * of. The last test resizes from one thread while another ticks.
 */
#include "ModulationTestSupport.h"

#include "processors/modulation/LfoWave.h"
#include "processors/modulation/MultiLfoProcessor.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace
{

using namespace nimbrel::test;
using Quorvane::Loomwork::Graph;
using Quorvane::Loomwork::Uuid;
using Quorvane::Nimbrel::Processors::evaluateLfoWave;
using Quorvane::Nimbrel::Processors::MultiLfoProcessor;

using std::numbers::pi;

// Runs at 48000 / 4 = 12000 control ticks a second. Tests that need a moving master phase set
// their own frequency.
class MultiLfo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setControlTiming (graph, 48000.0f, 4);
        setParameter (*lfo, "freq", 0.0f);   // the master phase stays where a slave input puts it
    }

    void resize (int voices)
    {
        lfo->resizePinGroup ("voices", voices);
        preparePins (*lfo);   // the compiler adopts the new layout
    }

    // The output slot of voice `voice`'s "out" or "window" pin.
    std::uint32_t slotOf (int voice, const char* member) const
    {
        const auto& entry = lfo->variableGroups.at ("voices").entries.at (static_cast<std::size_t> (voice));
        return lfo->modulation.outputIndex.at (entry.outputPins.at (member));
    }

    // Window values in voice order, as the last tick left them; a tick must have run since the
    // last resize for them to mean anything.
    std::vector<float> windows (int voices) const
    {
        std::vector<float> values;
        for (int v = 0; v < voices; ++v)
            values.push_back (lfo->readModulationOutput (slotOf (v, "window")));
        return values;
    }

    // One tick as a slave at master phase `phase`.
    void tickAt (float phase) { runTick (*lfo, { phase, 0.0f }); }

    Graph graph;
    std::shared_ptr<MultiLfoProcessor> lfo = makeModule<MultiLfoProcessor> (graph);
};

TEST_F (MultiLfo, DeclaresItsPinsParametersAndTwoVoices)
{
    EXPECT_EQ (lfo->displayName(), "MultiLFO");
    EXPECT_EQ (lfo->parameterOrder, (std::vector<std::string> { "freq", "modamt", "wave", "dutycycle", "polarity", "offset",
                                                                "trigslew", "mode", "phase", "spread", "windowshape",
                                                                "normalizewindows", "voices[1].phase", "voices[2].phase" }));
    EXPECT_EQ (parameterValue (*lfo, "spread"), 360.0f);
    EXPECT_EQ (lfo->findParameter ("windowshape")->intValue, 1);
    EXPECT_TRUE (lfo->findParameter ("normalizewindows")->boolValue);
    EXPECT_EQ (lfo->findParameter ("voices[2].phase")->unit, "deg");
    EXPECT_EQ (lfo->voiceCount(), 2u);
    // "sync" and two outputs per voice; no plain "out".
    EXPECT_EQ (pinIdsOfKind (lfo->outputs, Quorvane::Loomwork::PinKind::modulation).size(), 5u);
    EXPECT_EQ (lfo->modulation.inputs.size(), 2u);
}

// Both callbacks append to one list, so the test checks their order and that each comes once, not
// merely that they were called.
TEST_F (MultiLfo, AVoiceCountChangeTellsTheEditorToRebuildPinsThenRelayout)
{
    std::vector<std::string> calls;
    lfo->pinsChangedCallback = [&calls] { calls.push_back ("pins"); };
    lfo->appearanceChangedCallback = [&calls] { calls.push_back ("appearance"); };

    resize (3);
    EXPECT_EQ (calls, (std::vector<std::string> { "pins", "appearance" }));
    EXPECT_EQ (lfo->voiceCount(), 3u);
}

TEST_F (MultiLfo, TwoVoicesHalfACycleApartHaveSineSquaredWindowsSummingToOne)
{
    setChoice (*lfo, "mode", 1);
    // Without normalising, the sum of 1 must come from the windows themselves. The default spread
    // puts voice 2 half a cycle on, where sin squared turns into cos squared: at phase 0.1 the two
    // are 0.0955 and 0.9045.
    setParameter (*lfo, "normalizewindows", 0.0f);

    for (float phase : { 0.0f, 0.1f, 0.3f, 0.5f, 0.77f })
    {
        tickAt (phase);
        const auto w = windows (2);
        EXPECT_NEAR (w[0], std::pow (std::sin (pi * phase), 2.0), 1.0e-6) << phase;
        EXPECT_NEAR (w[1], std::pow (std::cos (pi * phase), 2.0), 1.0e-6) << phase;
        EXPECT_NEAR (w[0] + w[1], 1.0, 1.0e-6) << phase;
        // The expected phase is left unwrapped and reaches 1.27, so evaluateLfoWave has to accept
        // phases beyond one cycle.
        EXPECT_EQ (lfo->readModulationOutput (slotOf (1, "out")), evaluateLfoWave (0, 1, 0.5f, 0.0f, phase + 0.5f));
    }
}

// The windows of 1..6 voices, both shapes, over a sweep of master phases, offsets and spreads:
// normalised, they always sum to 1, each one its raw share of the sum.
TEST_F (MultiLfo, NormalisedWindowsAlwaysSumToOne)
{
    setChoice (*lfo, "mode", 1);

    for (int voices = 1; voices <= 6; ++voices)
    {
        resize (voices);
        ASSERT_EQ (lfo->voiceCount(), static_cast<std::size_t> (voices));

        for (int shape : { 0, 1 })
            for (float spread : { 360.0f, 200.0f, -360.0f })
            {
                setChoice (*lfo, "windowshape", shape);
                setParameter (*lfo, "spread", spread);
                setParameter (*lfo, "phase", 30.0f);

                // Eleven phases, from 0.013 to about 0.923.
                for (float phase = 0.013f; phase < 1.0f; phase += 0.091f)
                {
                    tickAt (phase);
                    const auto w = windows (voices);
                    double sum = 0.0, rawSum = 0.0;
                    std::vector<double> raw;
                    for (int v = 0; v < voices; ++v)
                    {
                        // std::fmod keeps the sign of its argument, so a whole cycle is added
                        // first. With six voices and a spread of -360, the last voice at phase
                        // 0.013 is at -0.833 + 0.083 + 0.013 = -0.737, which becomes 0.263.
                        const double u = std::fmod (v * spread / 360.0 / voices + 30.0 / 360.0 + phase + 1.0, 1.0);
                        raw.push_back (shape == 1 ? std::pow (std::sin (pi * u), 2.0) : 1.0 - 2.0 * std::abs (u - 0.5));
                        rawSum += raw.back();
                        sum += w[static_cast<std::size_t> (v)];
                    }
                    EXPECT_NEAR (sum, 1.0, 1.0e-5) << voices << " voices, shape " << shape << ", phase " << phase;
                    // Close to a zero sum, small rounding differences are large relative to the
                    // shares, so only the total is checked there. One voice at phase 0.923 with
                    // the 30 degree offset sits at 0.006, where its sine-squared window is about
                    // 0.0004.
                    if (rawSum > 1.0e-3)
                    {
                        for (int v = 0; v < voices; ++v)
                            ASSERT_NEAR (w[static_cast<std::size_t> (v)], raw[static_cast<std::size_t> (v)] / rawSum, 1.0e-4);
                    }
                }
            }
    }
}

TEST_F (MultiLfo, SpreadZeroSharesThePhaseAndASilentSumSharesOneEqually)
{
    setChoice (*lfo, "mode", 1);
    resize (4);
    setParameter (*lfo, "spread", 0.0f);
    tickAt (0.3f);
    // Four voices at one phase have equal raw windows, so each share is 1/4 whatever the phase.
    for (const auto w : windows (4))
        EXPECT_FLOAT_EQ (w, 0.25f);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (lfo->readModulationOutput (slotOf (v, "out")), evaluateLfoWave (0, 1, 0.5f, 0.0f, 0.3f));

    // Own phases still shift voices that share the spread.
    setParameter (*lfo, "voices[2].phase", 90.0f);
    tickAt (0.3f);
    // Parameter keys count voices from 1 and slotOf from 0, so this is the voice shifted above: 90
    // degrees is 0.25 of a cycle, and 0.3 becomes 0.55.
    EXPECT_NEAR (lfo->readModulationOutput (slotOf (1, "out")), evaluateLfoWave (0, 1, 0.5f, 0.0f, 0.55f), 1.0e-6);

    // One voice in master mode at phase 0 (no rate): its window is 0, the sum below 1e-12.
    resize (1);
    setChoice (*lfo, "mode", 0);
    // The slave ticks left the master phase at 0.3, and at 0 Hz it would stay there; clearing the
    // buffers takes it back to 0.
    lfo->clearBuffers();
    runTick (*lfo, { 0.0f, 0.0f });
    EXPECT_EQ (lfo->masterPhase(), 0.0f);
    EXPECT_EQ (windows (1)[0], 1.0f);
}

TEST_F (MultiLfo, NegativeSpreadRunsTheVoicesBackwards)
{
    setChoice (*lfo, "mode", 1);
    resize (4);
    setParameter (*lfo, "spread", -360.0f);
    tickAt (0.0f);
    // The step is -360 / 360 / 4 = -0.25, so voice 2 is at -0.25, which wraps to 0.75, and voice 4
    // is at -0.75, which wraps to 0.25.
    EXPECT_EQ (lfo->readModulationOutput (slotOf (1, "out")), evaluateLfoWave (0, 1, 0.5f, 0.0f, 0.75f));
    EXPECT_EQ (lfo->readModulationOutput (slotOf (3, "out")), evaluateLfoWave (0, 1, 0.5f, 0.0f, 0.25f));
}

TEST_F (MultiLfo, ASlaveWithABadModInputSitsAtPhaseZeroAndSyncCarriesTheMasterPhase)
{
    setChoice (*lfo, "mode", 1);
    // Moves the phase away from 0 first, so that the 0 after the NaN tick cannot be just the
    // starting value.
    tickAt (0.4f);
    tickAt (NAN);
    EXPECT_EQ (lfo->masterPhase(), 0.0f);

    setChoice (*lfo, "mode", 0);
    setParameter (*lfo, "freq", 6.0f);
    runTick (*lfo, { 0.0f, 0.0f });
    // Without this flag the loop would pass unnoticed if no pin were called "sync".
    bool sawSync = false;
    for (const auto& [id, pin] : lfo->outputs)
        if (pin.name == "sync")
        {
            EXPECT_EQ (lfo->readModulationOutput (lfo->modulation.outputIndex.at (id)), lfo->masterPhase());
            sawSync = true;
        }
    EXPECT_TRUE (sawSync);
    // The NaN tick left the phase at 0, so one master tick at 6 Hz brings it to 6 / 12000 =
    // 0.0005.
    EXPECT_FLOAT_EQ (lfo->masterPhase(), 6.0f / 12000.0f);
}

TEST_F (MultiLfo, AVoiceWhosePinsAreNotInTheLayoutGetsNothingAndTheOthersRunOn)
{
    setChoice (*lfo, "mode", 1);
    resize (3);

    // A layout without voice 2's window pin (as for a pin the compiler did not lay out).
    const auto& entry = lfo->variableGroups.at ("voices").entries.at (1);
    // Works on a copy of the output ids and hands it to configurePins, so the voice group still
    // lists the pin while the layout has no slot for it.
    std::vector<Uuid> outputs = lfo->modulation.outputIds;
    outputs.erase (std::find (outputs.begin(), outputs.end(), entry.outputPins.at ("window")));
    lfo->configurePins (lfo->modulation.inputIds, outputs);

    tickAt (0.2f);
    float sum = 0.0f;
    for (float value : lfo->modulation.outputs)
        EXPECT_TRUE (std::isfinite (value));
    for (int v : { 0, 2 })
        sum += lfo->readModulationOutput (slotOf (v, "window"));
    EXPECT_GT (sum, 0.0f);
    // At phase 0.2 the three raw windows are about 0.345, 0.989 and 0.165 and add up to 1.5.
    // Voices 1 and 3 therefore keep about 0.34 of the total; a sum of 1 would mean that voice 2
    // had been left out of the normalising.
    EXPECT_LT (sum, 1.0f);   // voice 2's share went nowhere
}

TEST_F (MultiLfo, WithoutAUsableRateEveryOutputIsZero)
{
    setChoice (*lfo, "mode", 1);
    // Fills the outputs at a working rate first, so the zeros below must have been written by the
    // second tick. That one runs at 1 / 4 = 0.25 ticks a second.
    tickAt (0.3f);
    setControlTiming (graph, 1.0f, 4);
    tickAt (0.3f);
    for (float value : lfo->modulation.outputs)
        EXPECT_EQ (value, 0.0f);
}

TEST_F (MultiLfo, ACloneKeepsVoicesAndTheirPhases)
{
    graph.addNode (lfo);
    resize (5);
    setParameter (*lfo, "voices[4].phase", -60.0f);
    setParameter (*lfo, "spread", 180.0f);
    setChoice (*lfo, "windowshape", 0);
    setParameter (*lfo, "freq", 1.5f);
    // 333 ticks at 1.5 Hz take the phase to about 0.0416, so a clone that started again from 0
    // would fail the comparison.
    for (int n = 0; n < 333; ++n)
        runTick (*lfo, { 0.0f, 0.0f });

    auto copy = cloneAndCheck (graph, *lfo);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->voiceCount(), 5u);
    EXPECT_EQ (parameterValue (*copy, "voices[4].phase"), -60.0f);
    EXPECT_EQ (copy->masterPhase(), lfo->masterPhase());
    ASSERT_EQ (copy->modulation.outputs.size(), lfo->modulation.outputs.size());
    for (int n = 0; n < 20; ++n)
    {
        runTick (*copy, { 0.0f, 0.0f });
        runTick (*lfo, { 0.0f, 0.0f });
        // The clone's pins are new, but it lays them out in the same order.
        ASSERT_EQ (copy->modulation.outputs, lfo->modulation.outputs);
    }
}

// The message thread changes the voice count while the audio thread ticks: every tick reads one
// whole table, and replaced tables are freed off the audio thread.
TEST_F (MultiLfo, TheVoiceCountChangesWhileTheAudioThreadTicks)
{
    setParameter (*lfo, "freq", 50.0f);
    std::atomic<bool> done { false };
    std::atomic<int> badTicks { 0 };

    // Stands in for the audio thread. It only counts bad values, and the count is checked after
    // the join.
    std::thread audio ([&]
    {
        while (! done.load())
        {
            runTick (*lfo, { 0.0f, 0.0f });
            for (float value : lfo->modulation.outputs)
                if (! std::isfinite (value))
                    ++badTicks;
        }
    });

    // Calls resizePinGroup directly, without the fixture's preparePins step, so the slot layout
    // the other thread is reading is not laid out again under it. The counts cycle from 1 to
    // maximumVoices.
    for (int round = 0; round < 400; ++round)
        lfo->resizePinGroup ("voices", 1 + round % MultiLfoProcessor::maximumVoices);

    done = true;
    audio.join();
    EXPECT_EQ (badTicks.load(), 0);
    // The last round is 399, which gives the count expected here.
    EXPECT_EQ (lfo->voiceCount(), static_cast<std::size_t> (1 + 399 % MultiLfoProcessor::maximumVoices));
    // With the ticking thread joined, nothing reads an old table any more, so after one more
    // rebuild none may be left waiting.
    lfo->rebuildMultiLfoVoices();
    EXPECT_EQ (lfo->retiredVoiceTables(), 0u);
}

} // namespace

// The random generator: its number sources against their reference figures, the timer that keeps
// its fraction across blocks, trigger mode, the saved value and its menu commands.

#include "ControlTestNodes.h"
#include "NonFiniteValues.h"
#include "PublishRecorder.h"

#include "processors/control/RandomParameterGeneratorProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::nan;

TEST (RandomSources, SplitMixAndPcg32GiveTheirReferenceSequences)
{
    // SplitMix64 from state 0, and PCG32 seeded with state 42 on stream 54 (the generators'
    // published first outputs).
    EXPECT_EQ (splitMix64 (0), 0xe220a8397b1dcdafull);
    // The function takes the state and keeps none itself. The three arguments are 0, the
    // SplitMix64 increment, and twice that increment modulo 2^64, so the results are the first
    // three outputs of one sequence.
    EXPECT_EQ (splitMix64 (0x9e3779b97f4a7c15ull), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ (splitMix64 (0x3c6ef372fe94f82aull), 0x06c45d188009454full);

    // The second argument is the finished increment, not the stream number: 54 becomes 54 * 2 + 1
    // = 109. PCG needs an odd increment to reach its full period.
    auto generator = Pcg32::seeded (42, (54u << 1) | 1u);
    for (const auto expected : { 0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu })
        EXPECT_EQ (generator.next(), expected);

    // The top 24 bits of a draw become the fraction, which a float holds exactly. The largest draw
    // gives 16777215 / 16777216, just below 1, and a draw with nothing but its low 8 bits set
    // gives 0.
    EXPECT_FLOAT_EQ (Pcg32::unitFromDraw (0xffffffffu), 16777215.0f / 16777216.0f);
    EXPECT_FLOAT_EQ (Pcg32::unitFromDraw (0xffu), 0.0f);
}

// Recomputes the noise independently in double precision. Each whole number has a slope of +1 or
// -1 taken from the lowest bit of a hash, so a value depends on the seed and position alone and
// not on earlier calls.
TEST (RandomSources, GradientNoiseFollowsItsFormula)
{
    const std::uint64_t seed = 0xe13377f7c4b97865ull;
    const auto gradient = [seed] (std::int64_t i) { return (splitMix64 (seed ^ static_cast<std::uint64_t> (i)) & 1u) != 0 ? 1.0 : -1.0; };

    // The range crosses zero on purpose of coverage: negative positions need floor, since
    // truncation would put -0.5 in cell 0 with a negative fraction instead of in cell -1 with 0.5.
    for (double p = -3.0; p < 5.0; p += 0.1)
    {
        const double i = std::floor (p), f = p - i;
        const double g0 = gradient (static_cast<std::int64_t> (i)), g1 = gradient (static_cast<std::int64_t> (i) + 1);
        // Runs from 0 at f = 0 to 1 at f = 1 and is flat at both ends, so neighbouring cells join
        // smoothly.
        const double fade = ((6 * f - 15) * f + 10) * f * f * f;
        // Blends the two slopes' lines and doubles the result to fill -1 to 1. With g0 = 1, g1 =
        // -1 and f = 0.5 both lines give 0.5, so n is 1 and the unit value is 1.
        const double n = 2 * (g0 * f + fade * (g1 * (f - 1) - g0 * f));
        EXPECT_NEAR (gradientNoiseUnit (seed, p), std::clamp ((n + 1) * 0.5, 0.0, 1.0), 1.0e-6) << p;
    }

    EXPECT_FLOAT_EQ (gradientNoiseUnit (seed, 7.0), 0.5f) << "zero at every lattice point";
}

// Pins the exact seeding: the same graph seed and identity must keep giving the same noise seed,
// noise position and draws. Changing the derivation would change the sequence of every existing
// module.
TEST (RandomSources, AModuleSeedComesFromTheGraphSeedAndItsIdentity)
{
    const auto identity = *Uuid::from_string ("00112233-4455-6677-8899-aabbccddeeff");
    // Not const, because drawing from its generator below advances it.
    auto seed = RandomParameterGeneratorProcessor::seedFor (0x0123456789abcdefull, identity);
    EXPECT_EQ (seed.noiseSeed, 0xe13377f7c4b97865ull);
    EXPECT_DOUBLE_EQ (seed.noisePosition, 1622.852201171875);
    for (const auto expected : { 0x0ee5864au, 0xfcb8cfadu, 0x65708fe5u, 0x444abe85u })
        EXPECT_EQ (seed.generator.next(), expected);

    const auto again = RandomParameterGeneratorProcessor::seedFor (0x0123456789abcdefull, identity);
    // This graph seed differs from the other in its lowest bit alone.
    const auto otherGraph = RandomParameterGeneratorProcessor::seedFor (0x0123456789abcdeeull, identity);
    EXPECT_EQ (again.noiseSeed, 0xe13377f7c4b97865ull);
    EXPECT_NE (otherGraph.noiseSeed, again.noiseSeed);
}

TEST (RandomSources, IntervalInSamplesKeepsItsFraction)
{
    // Samples are rate * ms / 1000, kept as a double: 44100 * 0.1 / 1000 = 4.41. The other rows
    // fix the fallbacks and limits. A zero or NaN rate counts as 44100 and a NaN interval as 100
    // ms, giving 4410. An interval of 0.01 ms is raised to 0.1 ms, 1e6 ms is cut to 60000 ms
    // (2880000 samples at 48000), and the result is at least one sample.
    struct Case { float rate, ms; double expected; };
    for (const auto& [rate, ms, expected] : { Case { 48000.0f, 100.0f, 4800.0 }, { 44100.0f, 0.1f, 4.41 }, { 0.0f, nan, 4410.0 },
                                              { nan, 10.0f, 441.0 }, { 44100.0f, 0.01f, 4.41 }, { 10.0f, 0.1f, 1.0 },
                                              { 48000.0f, 1.0e6f, 2880000.0 } })
        EXPECT_NEAR (RandomParameterGeneratorProcessor::intervalSamples (rate, ms), expected, 1.0e-6) << rate << " " << ms;
}

//==============================================================================
struct RandomGeneratorTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<RandomParameterGeneratorProcessor> module = addRegisteredModule<RandomParameterGeneratorProcessor> (graph);
    // The bindings hand out the addresses of these recorders, so they must stay in place while the
    // module can publish.
    PublishRecorder recorder;
    ActivationRecorder activation;

    // Makes the module ready to publish into the recorders, with the input layout it already has.
    // Tests that need the trigger cable it afterwards, which lays the pins out again.
    void bind()
    {
        module->prepare ({}, {});
        module->configurePins (module->modulation.inputIds, {});
        module->bindControlOutput (module->outputPort().pinId(), recorder.binding());
        module->bindActivation (activation.binding());
    }

    Uuid triggerPin() const
    {
        for (const auto& [id, pin] : module->inputs)
            if (pin.name == "trig")
                return id;
        // A nil id tells the caller that the pin is missing; the declaration test checks for it.
        return {};
    }

    // Cables a modulation source to "trig" and lays the pins out as a plan build would.
    void cableTrigger()
    {
        auto source = addBatchNode (graph, { { PinDirection::output, PinKind::modulation, "out" } }, "Lfo", [] (TestNode&) {});
        ASSERT_TRUE (graph.connect (source->outputPin (0), triggerPin()));
        // Lists the trigger as the one modulation input, so it lands at index 0, where setTrigger
        // writes.
        module->configurePins ({ triggerPin() }, {});
    }

    // Call cableTrigger first; before that, index 0 need not exist or belong to the trigger.
    // Writing the value does nothing by itself: the edge is detected in updateControlInputs.
    void setTrigger (float x)
    {
        module->modulation.inputs[0] = x;
        module->updateControlInputs();
    }

    // The ticks (counted from 0) at which a value was published.
    std::vector<int> publishingTicks (int ticks, std::uint32_t divider, float rate)
    {
        // Detects a published value by the recorder growing during a tick. It also expects advance
        // to return true, so it suits timer mode only; in trigger mode advance returns false.
        std::vector<int> found;
        for (int tick = 0; tick < ticks; ++tick)
        {
            const auto before = recorder.pushes.size();
            EXPECT_TRUE (module->advance (divider, rate));
            if (recorder.pushes.size() != before)
                found.push_back (tick);
        }
        return found;
    }
};

TEST_F (RandomGeneratorTest, DeclaresItsSettingsAndPins)
{
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->displayName(), "prand");
    EXPECT_EQ (module->nodeFlags(), 18u);
    EXPECT_EQ (module->parameterOrder, (std::vector<std::string> { "enabled", "source", "min", "max", "interval" }));
    EXPECT_EQ (module->findParameter ("source")->options.size(), 3u);
    EXPECT_EQ (module->findParameter ("source")->options[2].label, "Perlin");
    EXPECT_EQ (module->findParameter ("interval")->unit, "ms");
    EXPECT_FALSE (triggerPin().is_nil());
    // Nothing is cabled to the trigger yet, so the module runs from its timer.
    EXPECT_FALSE (module->advancesOnRequest());

    // The edit is clamped to 0.1 ms, the same lower limit that intervalSamples applies.
    editParameter (*module, "interval", 0.01f);
    EXPECT_FLOAT_EQ (module->findParameter ("interval")->value, 0.1f);
}

TEST_F (RandomGeneratorTest, TheTimerKeepsItsFractionAcrossTicks)
{
    // Gaps are counted in ticks of divider samples. At 44100 and 10 ms a value is due every 441
    // samples, or 110.25 ticks of 4. Due points 110.25, 220.5, 330.75, 441 and 551.25 fall in
    // ticks 111, 221, 331, 441 and 552, hence gaps of 111, 110, 110, 110, 111. Restarting from
    // zero at each value would lose the fraction and give 111 every time.
    struct Case { float rate, ms; std::uint32_t divider; std::vector<int> gaps; };
    const Case cases[] {
        { 48000.0f, 100.0f, 4, { 1200, 1200, 1200 } },
        { 44100.0f, 10.0f, 4, { 111, 110, 110, 110, 111, 110 } },   // 110.25 ticks per value
        { 44100.0f, 0.1f, 16, { 1, 1, 1, 1 } },                     // shorter than a tick: one per tick
    };

    for (const auto& c : cases)
    {
        // A new graph, module and recorder for each case, so no timer fraction carries over.
        Graph local;
        auto generator = addRegisteredModule<RandomParameterGeneratorProcessor> (local);
        editParameter (*generator, "interval", c.ms);
        PublishRecorder published;
        generator->prepare ({}, {});
        generator->bindControlOutput (generator->outputPort().pinId(), published.binding());

        std::vector<int> ticks;
        // One more than the sum of the gaps, because the first value comes at tick 0: gaps adding
        // to 3600 need ticks 0 to 3600.
        const auto total = std::accumulate (c.gaps.begin(), c.gaps.end(), 0) + 1;
        for (int tick = 0; tick < total; ++tick)
        {
            const auto before = published.pushes.size();
            generator->advance (c.divider, c.rate);
            if (published.pushes.size() != before)
                ticks.push_back (tick);
        }

        // Must stop the test on a mismatch, since the loop below indexes ticks by gap.
        ASSERT_EQ (ticks.size(), c.gaps.size() + 1) << c.ms << " ms";
        EXPECT_EQ (ticks[0], 0) << "the first tick after binding draws";
        for (std::size_t i = 0; i < c.gaps.size(); ++i)
            EXPECT_EQ (ticks[i + 1] - ticks[i], c.gaps[i]) << c.ms << " ms, gap " << i;
    }
}

// Min is above max here, and the values must still fall between -5 and 5. The interval of 0.1 ms
// is 4.41 samples, shorter than a tick of 16, so each of the 400 ticks publishes exactly one
// value.
TEST_F (RandomGeneratorTest, ValuesStayBetweenTheEndsInEitherOrder)
{
    editParameter (*module, "min", 5.0f);
    editParameter (*module, "max", -5.0f);
    editParameter (*module, "interval", 0.1f);
    bind();

    for (const float source : { 0.0f, 1.0f, 2.0f })
    {
        editParameter (*module, "source", source);
        recorder.pushes.clear();
        for (int tick = 0; tick < 400; ++tick)
            module->advance (16, 44100.0f);

        ASSERT_EQ (recorder.pushes.size(), 400u);
        // Start at the opposite ends so that the first value replaces them.
        float lowest = 5.0f, highest = -5.0f;
        for (std::size_t i = 0; i < recorder.pushes.size(); ++i)
        {
            const float v = recorder.pushes[i].value;
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
            EXPECT_EQ (recorder.pushes[i].origin, ChangeOrigin::controlSource);
            if (source == 2.0f && i > 0)
            {
                // The range is 10 wide. Neighbouring noise values must stay within 3 of each
                // other, a limit that independent draws could not be held to.
                EXPECT_LT (std::abs (v - recorder.pushes[i - 1].value), 3.0f) << "Perlin moves smoothly";
            }
        }
        EXPECT_GE (lowest, -5.0f);
        EXPECT_LE (highest, 5.0f);
        // Guards against a source that is stuck, which would pass both range checks.
        EXPECT_GT (highest - lowest, 3.0f) << "source " << source;
    }
}

// Both modules live in one graph and so share its seed; their identities must make the difference.
// Whole sequences are compared, so a single equal value would not fail the test.
TEST_F (RandomGeneratorTest, TwoModulesDrawDifferentSequences)
{
    auto other = addRegisteredModule<RandomParameterGeneratorProcessor> (graph);
    PublishRecorder otherRecorder;
    bind();
    other->prepare ({}, {});
    other->bindControlOutput (other->outputPort().pinId(), otherRecorder.binding());
    for (int i = 0; i < 3; ++i)
    {
        module->advance (100000, 44100.0f);
        other->advance (100000, 44100.0f);
    }
    EXPECT_NE (recorder.values(), otherRecorder.values());
}

TEST_F (RandomGeneratorTest, TriggerModeDrawsOnRisingEdgesOnly)
{
    bind();
    cableTrigger();
    EXPECT_TRUE (module->isInTriggerMode());
    EXPECT_TRUE (module->advancesOnRequest());
    EXPECT_FALSE (module->advance (4, 44100.0f)) << "the timer is off in trigger mode";
    EXPECT_TRUE (recorder.pushes.empty());

    // A level above 0.5 counts as high, and a draw needs a step from low to high. 1.0 draws, the
    // second 1.0 and 0.7 are still high, and 0.5 is low. 0.9 then draws again, NaN counts as low,
    // and 2.0 draws the third value.
    for (const float x : { 1.0f, 1.0f, 0.7f, 0.5f, 0.9f, nan, 2.0f })
        setTrigger (x);
    EXPECT_EQ (recorder.pushes.size(), 3u) << "up at 1, again after 0.5, again after NaN";

    // Disabled: an edge is consumed without a value.
    editParameter (*module, "enabled", 0.0f);
    setTrigger (0.0f);
    setTrigger (1.0f);
    editParameter (*module, "enabled", 1.0f);
    // Still high after the edge that was used up while disabled, so enabling the module does not
    // produce a late value.
    setTrigger (1.0f);
    EXPECT_EQ (recorder.pushes.size(), 3u);

    // "Generate Random" asks for one value through an activation request.
    const auto command = module->createContextMenuCommand ("generate-random", {});
    ASSERT_TRUE (command.has_value());
    EXPECT_FALSE (command->undo) << "a one-shot outside the undo history";
    // Performing the command publishes nothing yet; it marks a value as wanted and requests
    // activation. The advance below delivers it, although it still returns false because the timer
    // stays off.
    EXPECT_TRUE (command->perform (*module));
    EXPECT_EQ (activation.requests, 1);
    EXPECT_FALSE (module->advance (4, 44100.0f));
    EXPECT_EQ (recorder.pushes.size(), 4u);
}

TEST_F (RandomGeneratorTest, DeletingTheTriggerSourceReturnsToTheTimer)
{
    bind();
    auto source = addBatchNode (graph, { { PinDirection::output, PinKind::modulation, "out" } }, "Lfo", [] (TestNode&) {});
    ASSERT_TRUE (graph.connect (source->outputPin (0), triggerPin()));
    ASSERT_TRUE (module->isInTriggerMode());

    editParameter (*module, "interval", 10.0f);

    // The pins are not laid out again after this. Losing the cable alone must switch the mode
    // back, or the module would wait for edges that can no longer come.
    graph.removeNode (source->id);
    EXPECT_FALSE (module->isInTriggerMode());
    EXPECT_FALSE (module->advancesOnRequest());
    // 1000 ticks of 4 are 4000 samples, and 4000 / 441 is just over 9.
    EXPECT_GE (publishingTicks (1000, 4, 44100.0f).size(), 9u) << "the timer draws a value every 110 ticks again";
}

// An interval of 1000 ms is 48000 samples while each advance covers 4, so the timer cannot run out
// during this test. Any value after the first must therefore come from a settings change.
TEST_F (RandomGeneratorTest, SettingChangesDrawAnewAndIntervalChangesOnlyRestart)
{
    editParameter (*module, "interval", 1000.0f);
    bind();
    module->advance (4, 48000.0f);
    EXPECT_EQ (recorder.pushes.size(), 1u);

    editParameter (*module, "interval", 500.0f);
    module->advance (4, 48000.0f);
    EXPECT_EQ (recorder.pushes.size(), 1u) << "the interval restarts, nothing is drawn";
    editParameter (*module, "max", 10.0f);
    module->advance (4, 48000.0f);
    EXPECT_EQ (recorder.pushes.size(), 2u);
    editParameter (*module, "enabled", 0.0f);
    editParameter (*module, "enabled", 1.0f);
    module->advance (4, 48000.0f);
    EXPECT_EQ (recorder.pushes.size(), 3u) << "switching on draws";
}

// Restoring must not be followed by an immediate draw, which would overwrite the restored output
// on the first tick.
TEST_F (RandomGeneratorTest, ARestoredValueIsKeptUntilTheIntervalEnds)
{
    juce::ValueTree state ("randomParameterGeneratorInstance");
    state.setProperty ("version", 1, nullptr).setProperty ("savedValue", 0.42, nullptr);
    module->setInstanceState (state);
    EXPECT_FLOAT_EQ (module->outputValue(), 0.42f);
    EXPECT_TRUE (module->hasSavedValue());

    editParameter (*module, "interval", 100.0f);
    module->setInstanceState (state);   // the interval edit asked for a restart only
    bind();
    // Readable before the first advance, so a consumer can pick up the restored value straight
    // away.
    EXPECT_FLOAT_EQ (module->readControlOutput (module->outputPort().pinId()).value_or (-1.0f), 0.42f);
    // The binding's tick restarts the interval; 4410 samples later, in ticks of 4, comes a value.
    EXPECT_EQ (publishingTicks (1110, 4, 44100.0f), std::vector<int> { 1103 });

    // The output has moved on by now, but the saved value stays 0.42 until it is saved again or
    // cleared.
    const auto saved = module->getInstanceState();
    EXPECT_TRUE (saved.hasType ("randomParameterGeneratorInstance"));
    EXPECT_FLOAT_EQ (static_cast<float> (saved.getProperty ("savedValue")), 0.42f);
    // A state of another type clears the saved value, and with nothing saved the module returns an
    // invalid tree.
    module->setInstanceState (juce::ValueTree ("other"));
    EXPECT_FALSE (module->hasSavedValue());
    EXPECT_FALSE (module->getInstanceState().isValid());
}

TEST_F (RandomGeneratorTest, SaveAndClearAreUndoableAndOnlyOfferedWhenTheyChangeSomething)
{
    bind();
    module->advance (4, 44100.0f);
    const float drawn = module->outputValue();

    // Returns the ids and enabled flags in menu order, so the comparisons below fix the order too.
    const auto labelsEnabled = [this]
    {
        std::vector<NodeContextMenuEntry> entries;
        module->populateContextMenu ({}, entries);
        std::vector<std::pair<std::string, bool>> shown;
        for (const auto& entry : entries)
        {
            EXPECT_EQ (entry.section, NodeContextMenuEntry::actionsSection);
            shown.emplace_back (entry.commandId, entry.enabled);
        }
        return shown;
    };

    using Shown = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ (labelsEnabled(), (Shown { { "generate-random", true }, { "save-random", true }, { "clear-random", false } }));
    // A command that is disabled in the menu cannot be created either, and an unknown id gives the
    // same empty result.
    EXPECT_FALSE (module->createContextMenuCommand ("clear-random", {}).has_value());
    EXPECT_FALSE (module->createContextMenuCommand ("save", {}).has_value());

    auto save = module->createContextMenuCommand ("save-random", {});
    ASSERT_TRUE (save.has_value());
    EXPECT_EQ (save->stateChangeKind, 2);
    EXPECT_TRUE (save->perform (*module));
    EXPECT_FLOAT_EQ (module->savedValue(), drawn);
    // False reports that there is no change to record. The save must still remember the state
    // before its first run, as its undo below shows.
    EXPECT_FALSE (save->perform (*module)) << "already saved: nothing changes";
    EXPECT_EQ (labelsEnabled(), (Shown { { "generate-random", true }, { "save-random", false }, { "clear-random", true } }));
    EXPECT_FALSE (module->createContextMenuCommand ("save-random", {}).has_value());

    auto clear = module->createContextMenuCommand ("clear-random", {});
    ASSERT_TRUE (clear.has_value());
    EXPECT_TRUE (clear->perform (*module));
    EXPECT_FALSE (module->hasSavedValue());
    // Undone in reverse order of performing: first the clear, which brings the drawn value back,
    // then the save, which returns to having none.
    EXPECT_TRUE (clear->undo (*module));
    EXPECT_FLOAT_EQ (module->savedValue(), drawn);
    EXPECT_TRUE (save->undo (*module)) << "back to no saved value";
    EXPECT_FALSE (module->hasSavedValue());

    auto gain = addGainTarget (graph);
    // The command receives its target at call time, so it has to check the module's type before
    // changing it.
    EXPECT_FALSE (save->perform (*gain)) << "another module is left alone";
}

// A clone takes over the settings, the saved value and the current output, but not the output
// binding. Sharing that would make both modules publish into the same slot, so the copy stays
// silent until it is bound itself.
TEST_F (RandomGeneratorTest, ACloneKeepsSettingsAndTheSavedValueButSeedsItsOwn)
{
    editParameter (*module, "min", -3.0f);
    editParameter (*module, "source", 1.0f);
    bind();
    module->advance (4, 44100.0f);
    ASSERT_TRUE (module->createContextMenuCommand ("save-random", {})->perform (*module));

    const auto copy = std::dynamic_pointer_cast<RandomParameterGeneratorProcessor> (module->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_FLOAT_EQ (copy->findParameter ("min")->value, -3.0f);
    EXPECT_EQ (copy->findParameter ("source")->intValue, 1);
    EXPECT_FLOAT_EQ (copy->savedValue(), module->savedValue());
    EXPECT_FLOAT_EQ (copy->outputValue(), module->outputValue());
    EXPECT_FALSE (copy->outputPort().binding().isBound());
}

} // namespace

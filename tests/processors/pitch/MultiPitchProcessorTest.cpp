// The four-voice pitch shifter: its pin groups and parameters, one voice by default, four voices
// that each play like a lone voice with the same settings, the table following the voice count,
// voices that rest while inactive, shared settings reaching every voice, and the clone.

#include "PitchVoiceTestSupport.h"
#include "ProcessorHarness.h"

#include "processors/pitch/MultiPitchProcessor.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::setParameter;

// One sample: the input and one modulation value per modulation input; the four audio outputs
// (0 where the module has no such output).
std::array<float, 4> multiPitchStep (NodeProcessor& module, float input, const std::array<float, 4>& modulation = {})
{
    // The cycle is opened first, then the values are added, and only then does the sample run, so
    // the step sees this sample's modulation. The loop follows the module's own input count: a
    // one-voice module takes just modulation[0], and the array's four values cover the group's
    // maximum of four voices.
    module.beginModulationInputCycle();
    for (std::uint32_t i = 0; i < module.modulation.inputs.size(); ++i)
        module.accumulateModulationInput (i, modulation[i]);
    (void) nimbrel::test::runSample (module, { input });

    std::array<float, 4> outputs {};
    for (std::uint32_t i = 0; i < 4; ++i)
        outputs[i] = module.readAudioOutput (i);
    return outputs;
}

// The clicks, at n = 0, 257, 514 and so on, do not line up with the tone's period of about 276
// samples. They give the input sharp landmarks, so a delay wrong by a single sample shows up in an
// exact comparison.
float multiPitchInput (int n) { return nimbrel::test::harmonicTone (n, 174.0, 48000.0) + (n % 257 == 0 ? 0.2f : 0.0f); }

// Parameter keys count voices from 1 while the tests and voiceState() count from 0: voice 0 and
// "shift" give "voices[1].shift".
std::string multiPitchKey (int voice, const char* member) { return "voices[" + std::to_string (voice + 1) + "]." + member; }

// The pins are prepared after the resize so that they match the new voice count. A test that wants
// to read four outputs while the count moves must therefore start with count 4.
std::shared_ptr<MultiPitchProcessor> multiPitchWithVoices (Graph& graph, int count)
{
    auto module = makeModule<MultiPitchProcessor> (graph);
    module->resizePinGroup ("voices", count);
    nimbrel::test::preparePins (*module);
    return module;
}

struct MultiPitch : testing::Test
{
    // Set before a test body creates its modules, since the expected sample counts assume 48 kHz,
    // such as 1920 samples for a 40 ms crossfade.
    MultiPitch() { graph.sampleRate = 48000.0f; }
    Graph graph;
};

//==============================================================================
TEST_F (MultiPitch, DeclaresFivePinGroupsSharedControlsAndOneVoice)
{
    auto module = makeModule<MultiPitchProcessor> (graph);
    EXPECT_EQ (module->typeName(), "MultiPitchProcessor");
    EXPECT_EQ (module->displayName(), "MultiPitch");

    std::vector<std::string> inputGroups, outputGroups;
    for (const auto& id : module->inputGroupOrder)
        if (module->inputGroups.at (id).name != "")
            inputGroups.push_back (module->inputGroups.at (id).name);
    for (const auto& id : module->outputGroupOrder)
        outputGroups.push_back (module->outputGroups.at (id).name);
    // Only membership is checked, so reordering the groups or adding another does not fail here.
    for (const auto* name : { "audio", "sharedControls", "mods", "voiceControls" })
        EXPECT_NE (std::find (inputGroups.begin(), inputGroups.end(), name), inputGroups.end()) << name;
    EXPECT_NE (std::find (outputGroups.begin(), outputGroups.end(), "voices"), outputGroups.end());

    struct Expected
    {
        std::string key, unit;
        float minimum, maximum, defaultValue;
    };
    const Expected parameters[] = {
        { "minpitch", "", 0, 47, 21 },          { "gatelevel", "dB", -100, 0, -60 },    { "crossfadetime", "ms", 0, 100, 10 },
        { "voices[1].shift", "cents", -4800, 4800, 0 }, { "voices[1].modamt", "cents", -2400, 2400, 0 },
        { "voices[1].delayamt", "ms", 0, 2000, 0 },
    };
    for (const auto& p : parameters)
    {
        SCOPED_TRACE (p.key);
        const auto* parameter = module->findParameter (p.key);
        // A missing key gives a null pointer, so this has to stop the test before the fields are
        // read. The unchecked lookup of "minpitch" after the loop relies on it too.
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->unit, p.unit);
        EXPECT_EQ (parameter->minimum, p.minimum);
        EXPECT_EQ (parameter->maximum, p.maximum);
        EXPECT_EQ (parameter->value, p.defaultValue);
        EXPECT_TRUE (parameter->hasPin);
    }
    EXPECT_EQ (module->findParameter ("minpitch")->displayName, "minpitch");

    const auto& group = module->variableGroups.at ("voices");
    EXPECT_EQ (group.displayName, "Voices");
    EXPECT_EQ (group.instancePrefix, "v");
    EXPECT_EQ (group.minimum, 1);
    EXPECT_EQ (group.maximum, 4);
    EXPECT_EQ (group.entries.size(), 1u);
    EXPECT_EQ (module->voiceParameterCount(), 1);
    EXPECT_EQ (module->audio.inputs.size(), 1u);
    EXPECT_EQ (module->audio.outputs.size(), 1u);
    EXPECT_EQ (module->modulation.inputs.size(), 1u);

    // All four voices are prepared even with one active.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (module->voiceState (i).prepared) << i;
}

TEST_F (MultiPitch, ANewModuleOutputsTheInputOfThreeSamplesEarlierTimesPointNineTwo)
{
    auto module = makeModule<MultiPitchProcessor> (graph);
    std::vector<float> inputs;

    for (int n = 0; n < 2000; ++n)
    {
        inputs.push_back (multiPitchInput (n));
        // The modulation of 0.9 must leave no trace, because a new voice's modulation amount is 0.
        const auto outputs = multiPitchStep (*module, inputs.back(), { 0.9f });
        // Exact equality, so the order of the arithmetic matters: output 3 is input 0 times 0.92,
        // and outputs 0 to 2 are 0.
        ASSERT_EQ (outputs[0], n >= 3 ? inputs[static_cast<std::size_t> (n - 3)] * 0.92f : 0.0f) << n;
    }
}

TEST_F (MultiPitch, FourVoicesEachPlayLikeALoneVoiceWithTheirOwnSettingsAndModulation)
{
    auto module = multiPitchWithVoices (graph, 4);
    setParameter (*module, "minpitch", 28.0f);
    setParameter (*module, "crossfadetime", 6.0f);

    // Each voice has its own shift, and the modulated and delayed voices are different ones, so
    // settings or modulation routed to the wrong voice would break the exact match.
    const float shifts[4] = { -1200.0f, -700.0f, 700.0f, 1200.0f };
    const float modAmounts[4] = { 0.0f, 300.0f, 0.0f, -200.0f };
    const float delays[4] = { 0.0f, 0.0f, 3.0f, 0.0f };
    std::array<PitchShiftVoice, 4> references;

    for (int i = 0; i < 4; ++i)
    {
        setParameter (*module, multiPitchKey (i, "shift"), shifts[i]);
        setParameter (*module, multiPitchKey (i, "modamt"), modAmounts[i]);
        setParameter (*module, multiPitchKey (i, "delayamt"), delays[i]);

        auto& reference = references[static_cast<std::size_t> (i)];
        // The gate level is set on neither side, so the match also depends on makeVoice() using
        // the same gate setting as a new module.
        reference = nimbrel::test::makeVoice (48000.0);
        reference.minPitch = 28.0f;
        reference.crossfadeTime = 6.0f;
        reference.shiftCents = shifts[i];
        reference.modAmountCents = modAmounts[i];
        reference.delayMs = delays[i];
        // Called once all the fields are in place, so that what it works out is based on the final
        // settings.
        configurePitchShiftVoice (reference);
    }

    for (int n = 0; n < 12000; ++n)
    {
        const auto x = multiPitchInput (n);
        // The sine turns once in about 3142 samples, so the run covers nearly four sweeps of voice
        // 1's modulation. Voice 3 gets a constant 0.5, and the other two have an amount of 0.
        const std::array<float, 4> modulation { 0.0f, std::sin (0.002f * static_cast<float> (n)), 0.0f, 0.5f };
        const auto outputs = multiPitchStep (*module, x, modulation);
        // The reference voice is stepped inside the assertion, which evaluates it once per sample.
        // Dropping or repeating this call would put the reference out of step with the module.
        for (std::size_t i = 0; i < 4; ++i)
            ASSERT_EQ (outputs[i], stepPitchShiftVoice (references[i], x, modulation[i])) << "voice " << i << ", sample " << n;
    }
}

// Four voices of a harmony are each in tune within a few tenths of a cent over four and a half
// seconds (they ran 1.5 to 12 cents flat when every splice landed a sample late).
TEST_F (MultiPitch, FourVoicesOfAHarmonyAreEachInTune)
{
    const float shifts[4] = { -1200.0f, 700.0f, 1200.0f, 2400.0f };
    auto module = multiPitchWithVoices (graph, 4);
    for (int i = 0; i < 4; ++i)
        setParameter (*module, multiPitchKey (i, "shift"), shifts[i]);

    constexpr int length = 264000;
    std::array<std::vector<float>, 4> outputs;
    for (int n = 0; n < length; ++n)
    {
        const auto y = multiPitchStep (*module, nimbrel::test::sineTone (n, 440.0, 48000.0));
        for (std::size_t i = 0; i < 4; ++i)
            outputs[i].push_back (y[i]);
    }

    for (std::size_t i = 0; i < 4; ++i)
    {
        // The first second is skipped, which leaves 216000 samples, or 4.5 s. For the +700 cent
        // voice the target is about 659.26 Hz, and 0.3 cents there is only about 0.11 Hz.
        const double frequency = nimbrel::test::measuredFrequency (outputs[i], 48000, length, 48000.0);
        EXPECT_NEAR (nimbrel::test::centsBetween (440.0, frequency), static_cast<double> (shifts[i]), 0.3) << "voice " << i;
    }
}

// A reset on the audio thread restarts the four rings without zeroing them (seconds of samples
// each): afterwards the module plays exactly as a new one, also while its heads read a second and
// more back into what was written before the reset.
TEST_F (MultiPitch, AResetPlaysExactlyAsANewModuleThoughTheOldSamplesStayInTheRings)
{
    const float shifts[4] = { -1200.0f, 0.0f, 700.0f, 2400.0f };
    const auto configure = [&] (MultiPitchProcessor& module)
    {
        for (int i = 0; i < 4; ++i)
        {
            setParameter (module, multiPitchKey (i, "shift"), shifts[i]);
            // The delays run from 1000 to 1300 ms, which is 48000 to 62400 samples at 48 kHz. This
            // is what makes the heads reach back past the reset for a long stretch.
            setParameter (module, multiPitchKey (i, "delayamt"), 1000.0f + 100.0f * static_cast<float> (i));
        }
    };

    auto used = multiPitchWithVoices (graph, 4);
    configure (*used);
    for (int n = 0; n < 160000; ++n)   // past the rings' length once
        (void) multiPitchStep (*used, multiPitchInput (n));
    // The used module is not configured again afterwards, so the match also requires that a reset
    // keeps the parameter values.
    used->resetState();

    auto fresh = multiPitchWithVoices (graph, 4);
    configure (*fresh);

    // Two seconds outlast the longest delay of 1.3 s, so the comparison covers both the stretch
    // where the heads point before the reset and the one where they read new samples. The input
    // differs from the tone fed earlier, so leftover sound would show as a mismatch.
    for (int n = 0; n < 96000; ++n)
    {
        const float x = nimbrel::test::sineTone (n, 277.0, 48000.0);
        ASSERT_EQ (multiPitchStep (*used, x), multiPitchStep (*fresh, x)) << n;
    }
}

TEST_F (MultiPitch, TheTableFollowsTheVoiceCountAndInactiveVoicesRestWithTheirState)
{
    // Slots for four outputs stay in place while the count moves, so every output can be read.
    auto module = multiPitchWithVoices (graph, 4);
    int pinChanges = 0;
    // Installed after the helper's own resize, so the count covers only the resizes made below,
    // one call each.
    module->pinsChangedCallback = [&] { ++pinChanges; };

    module->resizePinGroup ("voices", 2);
    EXPECT_EQ (pinChanges, 1);
    EXPECT_EQ (module->voiceParameterCount(), 2);

    // A value other than the default, so that the check after growing to 3 shows that an existing
    // voice keeps its entry.
    setParameter (*module, multiPitchKey (1, "shift"), 500.0f);
    for (int n = 0; n < 3000; ++n)
    {
        const auto outputs = multiPitchStep (*module, multiPitchInput (n));
        ASSERT_EQ (outputs[2], 0.0f) << n;
        ASSERT_EQ (outputs[3], 0.0f) << n;
    }
    // The 3000 steps went to voices 0 and 1 only, so this ring is still where the preparation left
    // it.
    EXPECT_EQ (module->voiceState (2).ring.writeIndex, 0) << "not stepped while inactive";

    // Up to 3: the new voice has shift, modulation amount and delay 0 and starts on the silent
    // rings it had since the last preparation.
    module->resizePinGroup ("voices", 3);
    EXPECT_EQ (pinChanges, 2);
    EXPECT_EQ (module->voiceParameterCount(), 3);
    EXPECT_EQ (module->storedVoiceValues (1).shift.get(), 500.0f);
    EXPECT_EQ (module->storedVoiceValues (2).shift.get(), 0.0f);

    // Holds only what voice 2 takes from its first active sample on, so index 0 here is the start
    // of that voice's ring and not of the module's input.
    std::vector<float> inputs;
    for (int n = 0; n < 200; ++n)
    {
        inputs.push_back (multiPitchInput (n));
        const auto outputs = multiPitchStep (*module, inputs.back());
        ASSERT_EQ (outputs[2], n >= 3 ? inputs[static_cast<std::size_t> (n - 3)] * 0.92f : 0.0f) << n;
    }

    // Down to 2: the surplus entry and its parameters go; voice 3 rests with its state.
    setParameter (*module, multiPitchKey (2, "shift"), -300.0f);
    module->resizePinGroup ("voices", 2);
    EXPECT_EQ (module->voiceParameterCount(), 2);
    // The shift was set to -300 just before the resize, so reading 0 shows that the entry was
    // really cleared and was not merely at its default.
    EXPECT_EQ (module->storedVoiceValues (2).shift.get(), 0.0f);
    EXPECT_EQ (module->findParameter (multiPitchKey (2, "shift")), nullptr);

    (void) multiPitchStep (*module, 0.0f);
    // Taken after the first step with two voices, then compared after 500 more to show that a
    // resting voice writes nothing.
    const auto writeIndex = module->voiceState (2).ring.writeIndex;
    for (int n = 0; n < 500; ++n)
        EXPECT_EQ (multiPitchStep (*module, multiPitchInput (n))[2], 0.0f);
    EXPECT_EQ (module->voiceState (2).ring.writeIndex, writeIndex);
    EXPECT_EQ (module->voiceState (2).shiftCents, 0.0f) << "voices beyond the count get no shift";

    // Back to 3: voice 3 continues from where it rested, with a new entry at zero.
    module->resizePinGroup ("voices", 3);
    EXPECT_EQ (module->storedVoiceValues (2).shift.get(), 0.0f);
    const auto outputs = multiPitchStep (*module, 0.0f);
    EXPECT_EQ (module->voiceState (2).ring.writeIndex, writeIndex + 1);
    // The voice took inputs 0 to 199 before resting, and this step writes sample 200, so three
    // samples back is input 197. The 500 samples played meanwhile never entered its ring. The
    // plain delay applies again because the new entry's shift is 0, not the earlier -300.
    EXPECT_EQ (outputs[2], inputs[197] * 0.92f) << "the third-last sample it took before resting";
}

TEST_F (MultiPitch, SharedSettingsReachAllFourVoicesActiveOrNot)
{
    // With one active voice, indices 1 to 3 in the loop below are inactive ones.
    auto module = multiPitchWithVoices (graph, 1);
    setParameter (*module, "crossfadetime", 40.0f);
    setParameter (*module, "minpitch", 40.0f);
    setParameter (*module, "gatelevel", -30.0f);
    (void) multiPitchStep (*module, 0.0f);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // 40 ms at 48 samples per millisecond is 1920 samples.
        EXPECT_FLOAT_EQ (module->voiceState (i).crossfadeSamples, 1920.0f);
        EXPECT_EQ (module->voiceState (i).minPitch, 40.0f);
        // -30 dB as an amplitude is 10^(-30 / 20) = 10^-1.5, about 0.0316.
        EXPECT_FLOAT_EQ (module->voiceState (i).gateThreshold, std::pow (10.0f, -1.5f));
    }
}

TEST_F (MultiPitch, AClonePlaysLikeItsSourceWithItsVoiceCountAndEveryVoicesValues)
{
    auto source = makeModule<MultiPitchProcessor> (graph);
    graph.addNode (source);
    source->resizePinGroup ("voices", 3);
    nimbrel::test::preparePins (*source);
    setParameter (*source, "minpitch", 33.0f);
    setParameter (*source, "gatelevel", -75.0f);
    for (int i = 0; i < 3; ++i)
    {
        // The voices get shifts of -900, -100 and 700 cents, and their amounts and delays differ
        // too, so a clone that mixed up the voices would not pass.
        setParameter (*source, multiPitchKey (i, "shift"), -900.0f + 800.0f * static_cast<float> (i));
        setParameter (*source, multiPitchKey (i, "modamt"), 100.0f * static_cast<float> (i));
        setParameter (*source, multiPitchKey (i, "delayamt"), 2.0f * static_cast<float> (i));
    }

    auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->variableGroupCount ("voices"), 3);
    EXPECT_EQ (copy->voiceParameterCount(), 3);
    for (const auto* key : { "minpitch", "gatelevel", "crossfadetime" })
        EXPECT_EQ (nimbrel::test::parameterValue (*copy, key), nimbrel::test::parameterValue (*source, key)) << key;
    for (int i = 0; i < 3; ++i)
        for (const auto* member : { "shift", "modamt", "delayamt" })
            EXPECT_EQ (nimbrel::test::parameterValue (*copy, multiPitchKey (i, member)),
                       nimbrel::test::parameterValue (*source, multiPitchKey (i, member))) << multiPitchKey (i, member);

    // Both modules start from cleared buffers, so a difference in the outputs can come only from
    // what the clone took over.
    source->clearBuffers();
    copy->clearBuffers();
    for (int n = 0; n < 6000; ++n)
    {
        const auto x = multiPitchInput (n);
        // Only the first three values are used, as the module has three voices. Voice 0 has a
        // modulation amount of 0, so voices 1 and 2 are the ones that test the copied amounts.
        const std::array<float, 4> modulation { 0.3f, -0.6f, 1.0f, 0.0f };
        ASSERT_EQ (multiPitchStep (*source, x, modulation), multiPitchStep (*copy, x, modulation)) << n;
    }
}

} // namespace

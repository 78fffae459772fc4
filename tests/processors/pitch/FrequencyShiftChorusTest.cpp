// The mono and stereo frequency-shift choruses: their voice tables and how they follow the voice
// count, the value rules, and the processing (gain per voice count, shift, delay lengths,
// feedback cap, pan law) driven sample by sample.

#include "FrequencyShiftTestSupport.h"
#include "ProcessorHarness.h"

#include "processors/pitch/FrequencyShiftChorusProcessor.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::parameterValue;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;
using MonoChorus = np::FrequencyShiftChorusProcessor;
using StereoChorus = np::StereoFrequencyShiftChorusProcessor;

// Voice numbers in keys count from 1, while voiceValue, smoothedVoiceDelayMs and
// largestDelayLineMagnitude take an index from 0: "voices[3].offset" is the same voice as index 2.
std::string chorusVoiceKey (int voiceNumber, const char* item)
{
    return "voices[" + std::to_string (voiceNumber) + "]." + item;
}

// No modulation, no spread, no shift and every voice undelayed: each voice gives I, the input's
// in-phase part (Clean: the input 128 samples old).
template <typename Chorus>
void makePlainChorus (Chorus& chorus, int voiceCount)
{
    // The resize comes first, as a voice added after the loop below would bring its table delay
    // with it, 6 ms for voice 5.
    chorus.resizePinGroup ("voices", voiceCount);
    // With spread at 0 the table offsets shift nothing either, such as 0.35 for voice 1. The
    // feedback amounts and "delaymoddepth" keep their values, so a test that gives a voice a delay
    // has to set those itself where they matter.
    for (const auto* key : { "shift", "spread", "moddepth" })
        setParameter (chorus, key, 0.0f);
    for (int v = 1; v <= voiceCount; ++v)
        setParameter (chorus, chorusVoiceKey (v, "delayamt"), 0.0f);
    // The reset puts the smoothed values at their targets; without it the first samples would
    // still glide away from the table delays.
    chorus.resetState();
}

struct FrequencyShiftChorus : testing::Test
{
    // The rate is set before a test makes its module. At 48 kHz a delay of 1 ms is 48 samples,
    // which the expected positions below build on.
    FrequencyShiftChorus() { graph.sampleRate = 48000.0f; }
    // Modules are locals of the test bodies, so they are destroyed before the graph they were made
    // from.
    Graph graph;
};

TEST_F (FrequencyShiftChorus, ANewChorusHasFourVoicesFromTheDefaultTable)
{
    auto mono = makeModule<MonoChorus> (graph);
    auto stereo = makeModule<StereoChorus> (graph);

    const float offsets[] = { 0.35f, -0.41f, 0.81f, -0.73f };
    const float delays[] = { 4, 9, 14, 21 };
    const float feedback[] = { 0.18f, 0.14f, -0.12f, -0.16f };
    const float pans[] = { -0.78f, 0.78f, -0.34f, 0.34f };

    // The casts give both elements one type, which a braced list in a range-for needs. Pan is left
    // out of this loop because the mono chorus has no such parameter.
    for (auto* chorus : { static_cast<NodeProcessor*> (mono.get()), static_cast<NodeProcessor*> (stereo.get()) })
    {
        SCOPED_TRACE (chorus->typeName());
        EXPECT_EQ (chorus->variableGroupCount ("voices"), 4);
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ (parameterValue (*chorus, chorusVoiceKey (v + 1, "offset")), offsets[v]);
            EXPECT_EQ (parameterValue (*chorus, chorusVoiceKey (v + 1, "delayamt")), delays[v]);
            EXPECT_EQ (parameterValue (*chorus, chorusVoiceKey (v + 1, "g")), feedback[v]);
        }
    }

    EXPECT_EQ (mono->voiceCount(), 4);
    // Index 2 is the voice with the key "voices[3]", hence the third offset of the table.
    EXPECT_EQ (mono->voiceValue (MonoChorus::offsetItem, 2), 0.81f);
    EXPECT_EQ (mono->findParameter (chorusVoiceKey (1, "pan")), nullptr);
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (v + 1, "pan")), pans[v]);
        EXPECT_EQ (stereo->voiceValue (StereoChorus::panItem, v), pans[v]);
    }

    // Shared settings, names and pins.
    const auto targets = mono->targetControls();
    EXPECT_EQ (targets.spreadPercent, 100.0f);
    EXPECT_EQ (targets.modRateHz, 0.23f);
    EXPECT_EQ (targets.delayModDepthMs, 2.5f);
    EXPECT_EQ (mono->parameterOrder[0], "quality");
    // The key's item is "offset", but the name shown is "shift" with the voice number, counted
    // from 1, behind it.
    EXPECT_EQ (mono->findParameter (chorusVoiceKey (2, "offset"))->displayName, "shift2");
    EXPECT_EQ (stereo->displayName(), "StereoFreqShiftChorus");
    EXPECT_EQ (mono->shortName(), "FreqShiftChorus");
    EXPECT_EQ (stereo->audio.outputs.size(), 2u);
    EXPECT_EQ (mono->audio.outputs.size(), 1u);
}

TEST_F (FrequencyShiftChorus, VoicesAddedByRaisingTheCountTakeTheTableValues)
{
    auto stereo = makeModule<StereoChorus> (graph);
    stereo->resizePinGroup ("voices", 6);

    struct Row { int voice; float offset, delay, feedback, pan; };
    // Voices 5 and 6 are the first two beyond the default four, so their values can only come from
    // the resize.
    for (const auto& row : { Row { 5, 1.35f, 6, 0.12f, -1 }, Row { 6, -1.47f, 12, -0.1f, 1 } })
    {
        EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (row.voice, "offset")), row.offset);
        EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (row.voice, "delayamt")), row.delay);
        EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (row.voice, "g")), row.feedback);
        EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (row.voice, "pan")), row.pan);
    }
    EXPECT_EQ (stereo->voiceCount(), 6);

    // Voices dropped and added again start from the table, not from their edited values.
    setParameter (*stereo, chorusVoiceKey (3, "offset"), 55.0f);
    setParameter (*stereo, chorusVoiceKey (4, "g"), 0.9f);
    stereo->resizePinGroup ("voices", 2);
    EXPECT_EQ (stereo->voiceCount(), 2);
    stereo->resizePinGroup ("voices", 4);
    EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (3, "offset")), 0.81f);
    EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (4, "g")), -0.16f);
    // The parameter and voiceValue are checked separately, since both have to be back at the table
    // value after the voices return.
    EXPECT_EQ (stereo->voiceValue (StereoChorus::offsetItem, 2), 0.81f);

    // The group holds 1..16 entries.
    stereo->resizePinGroup ("voices", 40);
    // A count outside the range is brought to the nearest end: 40 gives 16 voices here, and 0
    // gives 1 below.
    EXPECT_EQ (stereo->voiceCount(), 16);
    EXPECT_EQ (parameterValue (*stereo, chorusVoiceKey (16, "offset")), -23.0f);
    stereo->resizePinGroup ("voices", 0);
    EXPECT_EQ (stereo->voiceCount(), 1);
}

TEST_F (FrequencyShiftChorus, LfoRateFactorsDifferPerVoice)
{
    struct Row { int voice; float shiftFactor, delayFactor; };
    // These rows count voices from 0, unlike the rows with keys, and the factors are read from the
    // type without making a module.
    for (const auto& row : { Row { 0, 0.61f, 1.28f }, Row { 1, 2.04f, 0.84f }, Row { 2, 1.78f, 1.61f } })
    {
        EXPECT_FLOAT_EQ (MonoChorus::shiftLfoRateFactor (row.voice), row.shiftFactor) << row.voice;
        EXPECT_FLOAT_EQ (MonoChorus::delayLfoRateFactor (row.voice), row.delayFactor) << row.voice;
    }
}

TEST_F (FrequencyShiftChorus, NonFiniteAndOutOfRangeValuesTakeTheirRules)
{
    auto chorus = makeModule<MonoChorus> (graph);

    // Writes the field directly and then announces the change, so the rules are tested on the
    // change path itself. The lambda returns nothing because ASSERT_NE needs that; a failure
    // leaves only the lambda, before the null pointer is used, and the test goes on.
    const auto setRaw = [&] (const std::string& key, float value)
    {
        auto* parameter = chorus->findParameter (key);
        ASSERT_NE (parameter, nullptr) << key;
        parameter->value = value;   // as a bad document or a faulty source could leave it
        chorus->dispatchParameterChange (parameter, ChangeOrigin::controlSource);
    };

    // A NaN in these two settings gives the value a new chorus has, 100 and 2.5, while a finite
    // rate that is too high stops at its limit of 20.
    setRaw ("spread", nimbrel::test::nan);
    setRaw ("delaymoddepth", nimbrel::test::nan);
    setRaw ("modrate", 500.0f);
    setRaw (chorusVoiceKey (2, "delayamt"), -5.0f);
    // An infinite feedback becomes 0, neither the limit of 1 nor the table's -0.12 for voice 3.
    // The finite offset of 1.0e9 on the next line is limited to 12000 instead.
    setRaw (chorusVoiceKey (3, "g"), nimbrel::test::infinity);
    setRaw (chorusVoiceKey (1, "offset"), 1.0e9f);

    const auto targets = chorus->targetControls();
    EXPECT_EQ (targets.spreadPercent, 100.0f);
    EXPECT_EQ (targets.delayModDepthMs, 2.5f);
    EXPECT_EQ (targets.modRateHz, 20.0f);
    EXPECT_EQ (chorus->voiceValue (MonoChorus::delayItem, 1), 0.0f);
    EXPECT_EQ (chorus->voiceValue (MonoChorus::feedbackItem, 2), 0.0f);
    EXPECT_EQ (chorus->voiceValue (MonoChorus::offsetItem, 0), 12000.0f);
}

TEST_F (FrequencyShiftChorus, PlainVoicesSumToTheInPhasePartTimesTheSquareRootOfTheirCount)
{
    // n voices of gain 1 / sqrt(n) each: sqrt(n) x the input 128 samples old.
    struct Case { int voices; float gain; };
    for (const auto& c : { Case { 1, 1.0f }, Case { 4, 2.0f }, Case { 16, 4.0f } })
    {
        SCOPED_TRACE (c.voices);
        auto chorus = makeModule<MonoChorus> (graph);
        makePlainChorus (*chorus, c.voices);

        std::vector<float> inputs;
        for (int n = 0; n < 400; ++n)
        {
            // The single added 1 at n = 7 marks the timing sharply: that input is about 1.104, so
            // four voices must give about 2.208 at n = 135 and nowhere else.
            inputs.push_back (0.5f * std::sin (0.03f * static_cast<float> (n)) + (n == 7 ? 1.0f : 0.0f));
            // Nothing has come through before sample 128, so the output must be silent until then.
            const auto expected = n >= 128 ? c.gain * inputs[static_cast<std::size_t> (n - 128)] : 0.0f;
            ASSERT_NEAR (runSample (*chorus, { inputs.back() }), expected, 1.0e-6f) << n;
        }
    }
}

TEST_F (FrequencyShiftChorus, AShiftMovesASineInBothQualities)
{
    for (const int quality : { 0, 1 })
    {
        SCOPED_TRACE (quality);
        auto chorus = makeModule<MonoChorus> (graph);
        setParameter (*chorus, "quality", static_cast<float> (quality));
        makePlainChorus (*chorus, 4);
        // Set after makePlainChorus, which puts the shift at 0.
        setParameter (*chorus, "shift", 50.0f);

        std::vector<float> outputs;
        for (int n = 0; n < 14400; ++n)
        {
            const auto y = runSample (*chorus, { nimbrel::test::freqshift::sineAt (n, 500.0, 48000.0) });
            // The first 100 ms are left out so that the shift has settled. The 9600 samples kept
            // are 0.2 s, in which each candidate frequency makes a whole number of cycles (550 Hz
            // makes 110), so they don't leak into one another.
            if (n >= 4800)
                outputs.push_back (y);
        }
        // 500 Hz moved up by 50 Hz is 550. The other candidates stand for a shift the wrong way
        // (450), none (500) and a doubled one (600).
        EXPECT_EQ (nimbrel::test::freqshift::dominantFrequency (outputs, { 450, 500, 550, 600 }, 48000.0), 550.0);
    }
}

TEST_F (FrequencyShiftChorus, DelaysAVoiceByItsTimeUpToTheLineLength)
{
    struct Case { float rate; float delayMs; int expectedSamples; };
    for (const auto& c : { Case { 48000, 100, 4800 }, Case { 192000, 100, 19200 }, Case { 48000, 1, 48 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.delayMs << " ms");
        // The rate has to be in the graph before the module is made, since the same 100 ms is 4800
        // samples at 48 kHz but 19200 at 192 kHz.
        graph.sampleRate = c.rate;
        auto chorus = makeModule<MonoChorus> (graph);
        makePlainChorus (*chorus, 1);
        // Modulation would move the peak away from the exact sample, and feedback would add echoes
        // of the impulse.
        setParameter (*chorus, "delaymoddepth", 0.0f);
        setParameter (*chorus, chorusVoiceKey (1, "g"), 0.0f);
        setParameter (*chorus, chorusVoiceKey (1, "delayamt"), c.delayMs);
        // Starts the delay at its new time; a glide up from 0 would let the impulse out too early.
        chorus->resetState();

        int peakAt = -1;
        // The call stands first in the condition so that a sample runs for every n, also after the
        // peak is found. Only the first output above 0.5 is kept, and -1 remains if there is none.
        for (int n = 0; n < c.expectedSamples + 400; ++n)
            if (runSample (*chorus, { n == 0 ? 1.0f : 0.0f }) > 0.5f && peakAt < 0)
                peakAt = n;
        // The fixed 128 samples add to the delay: 1 ms at 48 kHz puts the peak at 128 + 48 = 176.
        EXPECT_EQ (peakAt, 128 + c.expectedSamples);
    }
}

TEST_F (FrequencyShiftChorus, FeedbackIsCappedBelowALosslessLoop)
{
    auto chorus = makeModule<MonoChorus> (graph);
    makePlainChorus (*chorus, 1);
    setParameter (*chorus, "delaymoddepth", 0.0f);
    setParameter (*chorus, chorusVoiceKey (1, "delayamt"), 1.0f);   // 48 samples
    setParameter (*chorus, chorusVoiceKey (1, "g"), 1.0f);
    // The stored value stays 1; the cap shows only in the sound, as the ratio of the echoes below.
    EXPECT_EQ (chorus->voiceValue (MonoChorus::feedbackItem, 0), 1.0f);
    chorus->resetState();

    std::vector<float> outputs;
    for (int n = 0; n < 128 + 48 * 6; ++n)
        outputs.push_back (runSample (*chorus, { n == 0 ? 1.0f : 0.0f }));

    // Each echo is 0.98 of the one before.
    for (int echo = 1; echo < 5; ++echo)
    {
        // For echo 1 this divides output 224 by output 176, the second pass through the 48-sample
        // line by the first.
        EXPECT_NEAR (outputs[static_cast<std::size_t> (128 + 48 * (echo + 1))] / outputs[static_cast<std::size_t> (128 + 48 * echo)], 0.98f, 1.0e-4f);
    }

    // A constant input would build up to 50: the line saturates at 8.
    for (int n = 0; n < 48000; ++n)
    {
        ASSERT_TRUE (std::isfinite (runSample (*chorus, { 1.0f })));
    }
    EXPECT_LE (chorus->largestDelayLineMagnitude (0), 8.0f);
    // One second is about 1000 rounds of the line, far more than needed: 50 x (1 - 0.98^9) is
    // already 8.3. The limit must therefore be reached exactly, not just kept.
    EXPECT_EQ (chorus->largestDelayLineMagnitude (0), 8.0f);
}

TEST_F (FrequencyShiftChorus, VeryShortDelaysGlideToNoDelay)
{
    auto chorus = makeModule<MonoChorus> (graph);
    makePlainChorus (*chorus, 1);
    setParameter (*chorus, chorusVoiceKey (1, "delayamt"), 5.0f);
    chorus->resetState();
    EXPECT_EQ (chorus->smoothedVoiceDelayMs (0), 5.0f);

    setParameter (*chorus, chorusVoiceKey (1, "delayamt"), 0.001f);
    for (int n = 0; n < 4800; ++n)
        runSample (*chorus, { 0.0f });
    // The delay must end at 0 and not at the 0.001 ms asked for, which would be a thousand times
    // this bound.
    EXPECT_LT (chorus->smoothedVoiceDelayMs (0), 1.0e-6f);
}

TEST_F (FrequencyShiftChorus, PansEachVoiceWithAnEqualPowerLaw)
{
    struct Case { float pan; float left; float right; };
    // The angle is (pan + 1) x pi / 4, with its cosine on the left and its sine on the right: pan
    // 0.5 gives 1.178 rad, so about 0.38 and 0.92. At pan 1 the float cosine is -4.37e-8, which a
    // comparison within a few float steps tells apart from 0. A NaN plays in the centre, not at
    // the table's -0.78.
    for (const auto& c : { Case { -1, 1, 0 }, Case { 1, -4.371139e-8f, 1 }, Case { 0, 0.70710677f, 0.70710677f },
                           Case { 0.5f, std::cos (1.5f * 0.7853982f), std::sin (1.5f * 0.7853982f) },
                           Case { nimbrel::test::nan, 0.70710677f, 0.70710677f } })
    {
        SCOPED_TRACE (c.pan);
        auto chorus = makeModule<StereoChorus> (graph);
        makePlainChorus (*chorus, 1);
        auto* pan = chorus->findParameter (chorusVoiceKey (1, "pan"));
        pan->value = c.pan;
        chorus->dispatchParameterChange (pan, ChangeOrigin::controlSource);

        // The last sample run is n = 128, when the impulse comes out, so the outputs read below
        // hold the pan gains themselves.
        for (int n = 0; n <= 128; ++n)
            runSample (*chorus, { n == 0 ? 1.0f : 0.0f });
        EXPECT_FLOAT_EQ (chorus->readAudioOutput (0), c.left);
        EXPECT_FLOAT_EQ (chorus->readAudioOutput (1), c.right);
    }
}

TEST_F (FrequencyShiftChorus, AStereoChorusWithOneOutputSlotDoesNothing)
{
    auto chorus = makeModule<StereoChorus> (graph);
    chorus->prepare (nimbrel::test::pinIdsOfKind (chorus->inputs, PinKind::audio),
                     { nimbrel::test::pinIdsOfKind (chorus->outputs, PinKind::audio).front() });
    // A marker value: it must still be there after every sample, which shows that the slot is not
    // even written with silence.
    chorus->audio.outputs[0] = 0.25f;
    setParameter (*chorus, "shift", 100.0f);

    for (int n = 0; n < 300; ++n)
    {
        EXPECT_EQ (runSample (*chorus, { 1.0f }), 0.25f);
    }
    // The target is 100 Hz, so a smoothed shift still at 0 shows that the smoothing did not run
    // either, just as the delay line took no input.
    EXPECT_EQ (chorus->smoothedControls().shiftHz, 0.0f);
    EXPECT_EQ (chorus->largestDelayLineMagnitude (0), 0.0f);
}

TEST_F (FrequencyShiftChorus, OnlyAChangedQualityRestartsTheVoices)
{
    auto chorus = makeModule<MonoChorus> (graph);
    for (int n = 0; n < 3000; ++n)
        runSample (*chorus, { nimbrel::test::freqshift::sineAt (n, 300.0, 48000.0) });
    // Voice 4 has the table delay of 21 ms, 1008 samples, so 3000 samples fill its line. Without
    // sound in it, finding the line empty at the end would prove nothing.
    ASSERT_GT (chorus->largestDelayLineMagnitude (3), 0.1f);

    setParameter (*chorus, "quality", 0.0f);   // unchanged
    runSample (*chorus, { 0.0f });
    EXPECT_GT (chorus->largestDelayLineMagnitude (3), 0.1f);

    setParameter (*chorus, "quality", 1.0f);
    EXPECT_EQ (chorus->quality(), 1);
    // The restart has to be done by the end of the next sample. That sample is 0, so it puts
    // nothing new into the cleared line.
    runSample (*chorus, { 0.0f });
    EXPECT_EQ (chorus->largestDelayLineMagnitude (3), 0.0f);
}

TEST_F (FrequencyShiftChorus, ACloneOfAnEditedChorusHasTheSameVoicesAndPlaysTheSame)
{
    auto source = nimbrel::test::makeModuleInGraph<StereoChorus> (graph);
    // Seven voices, so the clone needs its group enlarged beyond the default four for the values
    // of voices 6 and 7 to have a place.
    source->resizePinGroup ("voices", 7);
    setParameter (*source, "quality", 1.0f);
    setParameter (*source, "shift", 31.0f);
    setParameter (*source, "moddepth", 4.0f);
    setParameter (*source, chorusVoiceKey (2, "offset"), -9.5f);
    // A 0 must be copied like any other value; the table would give voice 6 a delay of 12 ms.
    setParameter (*source, chorusVoiceKey (6, "delayamt"), 0.0f);
    setParameter (*source, chorusVoiceKey (7, "pan"), 0.25f);
    setParameter (*source, chorusVoiceKey (3, "g"), 0.6f);

    auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->variableGroupCount ("voices"), 7);
    EXPECT_EQ (copy->voiceCount(), 7);
    for (const auto& key : source->parameterOrder)
    {
        EXPECT_EQ (parameterValue (*copy, key), parameterValue (*source, key)) << key;
    }
    // Runs over all 16 voices a group can hold, so the values behind the seven in use have to
    // agree too.
    for (int v = 0; v < 16; ++v)
        for (const auto item : { StereoChorus::offsetItem, StereoChorus::delayItem, StereoChorus::feedbackItem, StereoChorus::panItem })
        {
            EXPECT_EQ (copy->voiceValue (item, v), source->voiceValue (item, v)) << v;
        }

    // Both start from a reset state and get the same input, so the outputs can be compared
    // exactly, without a tolerance.
    source->resetState();
    copy->resetState();
    for (int n = 0; n < 3000; ++n)
    {
        const auto input = nimbrel::test::freqshift::sineAt (n, 700.0, 48000.0);
        runSample (*source, { input });
        runSample (*copy, { input });
        ASSERT_EQ (copy->readAudioOutput (0), source->readAudioOutput (0)) << n;
        ASSERT_EQ (copy->readAudioOutput (1), source->readAudioOutput (1)) << n;
    }
}

} // namespace

// The reverb module: its settings and line group, the limits "maxdelay" puts on the lines, which
// changes keep the tail and which clear it, and what reaches the outputs.

#include "ReverbTestSupport.h"

#include "engine/RealtimeThread.h"
#include "processors/reverb/ReverbProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
namespace lw = Quorvane::Loomwork;
using proc::ReverbProcessor;
using proc::ReverbSetting;
using nimbrel::test::parameterValue;
using nimbrel::test::setParameter;
using nimbrel::test::reverb::makeReady;
using nimbrel::test::reverb::runStereo;

// Keys count lines from 1 while lineDelayMs and the network count from 0: lineKey (3) goes with
// lineDelayMs (2).
std::string lineKey (int number) { return "delayLines[" + std::to_string (number) + "].delay"; }

// Runs an impulse and then `samples` of silence; true when anything but silence came out after
// the first `settle` samples.
bool ringsAfter (ReverbProcessor& reverb, int samples)
{
    // The input is silence throughout, so whatever is heard is a tail left by earlier calls such
    // as playImpulse. The loop does not stop at the first sound, so the reverb moves on by the
    // same number of samples either way.
    bool heard = false;
    for (int n = 0; n < samples; ++n)
    {
        const auto [left, right] = runStereo (reverb, 0.0f, 0.0f);
        heard = heard || left != 0.0f || right != 0.0f;
    }
    return heard;
}

// One sample of 1 on both channels, then silence; the sample count includes the impulse. The
// outputs are dropped, as what matters is the state left in the lines.
void playImpulse (ReverbProcessor& reverb, int samples)
{
    for (int n = 0; n < samples; ++n)
        (void) runStereo (reverb, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
}

TEST (ReverbModule, AFreshReverbHasTwentyLinesOfTwentyMillisecondsAndTheBrightProfile)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);

    EXPECT_EQ (reverb->lineCount(), 20);
    // The default maxdelay of 2000 ms is shared out: 2000 / 20 lines = 100 ms each.
    EXPECT_FLOAT_EQ (reverb->lineMaxMs(), 100.0f);
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ (reverb->lineDelayMs (i), 20.0f);
    EXPECT_EQ (reverb->setting (ReverbSetting::weights), 5.0f);
    EXPECT_EQ (reverb->findParameter ("weights")->intValue.load(), 5) << "the default holds";
    EXPECT_FALSE (reverb->network().isModulating());
    EXPECT_EQ (reverb->network().lines(), 20);
    EXPECT_FALSE (reverb->network().tone()) << "both attenuations at 0 turn the tone control off";

    const char* keys[] { "weights", "readmode", "maxdelay", "decay", "roomsize", "predelay", "wetonly", "inputdecayscale",
                         "outputdecayscale", "lowfreq", "highfreq", "lowatten", "highatten", "moddepth", "modrate",
                         "modspread", "modbias", "panmod", "gliderate" };
    for (const auto* key : keys)
        EXPECT_NE (reverb->findParameter (key), nullptr) << key;
    EXPECT_EQ (reverb->findParameter ("modspread")->displayName, "modratespan");
    EXPECT_EQ (reverb->findParameter ("panmod")->displayName, "modstereo");
    EXPECT_FALSE (reverb->findParameter ("maxdelay")->hasPin);
    EXPECT_FLOAT_EQ (reverb->findParameter (lineKey (20))->maximum, 100.0f);
}

// Every profile is an option of "weights", so every stored value reads back as itself.
TEST (ReverbModule, EveryProfileValueStaysItselfWhenSet)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);
    const char* names[] { "Smooth", "Open", "Dense", "Wide", "Dark", "Bright", "Hadamard", "Householder", "Classic" };
    auto* weights = reverb->findParameter ("weights");
    ASSERT_EQ (weights->options.size(), 9u);

    for (std::int32_t value = 0; value < 9; ++value)
    {
        EXPECT_EQ (weights->options[static_cast<std::size_t> (value)].label, names[value]);
        weights->setChoiceValue (value);
        reverb->dispatchParameterChange (weights, lw::ChangeOrigin::savedValues);
        EXPECT_EQ (weights->intValue.load(), value);
        EXPECT_EQ (reverb->setting (ReverbSetting::weights), static_cast<float> (value));
    }
}

TEST (ReverbModule, MaxDelayLimitsEveryLineAndItsParameter)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);
    setParameter (*reverb, lineKey (3), 60.0f);
    setParameter (*reverb, lineKey (4), 5.0f);
    setParameter (*reverb, "maxdelay", 200.0f);

    EXPECT_FLOAT_EQ (reverb->lineMaxMs(), 10.0f);
    for (int number = 1; number <= 20; ++number)
    {
        const auto* parameter = reverb->findParameter (lineKey (number));
        EXPECT_FLOAT_EQ (parameter->minimum, 0.25f);
        EXPECT_FLOAT_EQ (parameter->maximum, 10.0f);
        EXPECT_FLOAT_EQ (reverb->lineDelayMs (number - 1), number == 4 ? 5.0f : 10.0f) << number;
        EXPECT_FLOAT_EQ (parameter->value.load(), reverb->lineDelayMs (number - 1));
    }

    // The module's own figures change at once, but the network takes new settings when a sample is
    // run, so its checks come after this call.
    nimbrel::test::runSample (*reverb, { 0.0f, 0.0f });
    EXPECT_FLOAT_EQ (reverb->network().lineMaxMs(), 10.0f);
    EXPECT_FLOAT_EQ (reverb->network().delayMs (0), 10.0f);
}

// Requests outside the range go to the nearest end, for the line count and the pin group alike.
// The maximum per line follows the resulting count: 500 ms for 4 lines, 62.5 ms for 32 and about
// 285.7 ms for 7.
TEST (ReverbModule, TheLineCountStaysWithinFourToThirtyTwo)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);

    for (const auto& [asked, expected] : { std::pair { 3, 4 }, std::pair { 40, 32 }, std::pair { 7, 7 } })
    {
        reverb->resizePinGroup ("delayLines", asked);
        EXPECT_EQ (reverb->lineCount(), expected) << asked;
        EXPECT_EQ (reverb->variableGroupCount ("delayLines"), expected);
        nimbrel::test::runSample (*reverb, { 0.0f, 0.0f });
        EXPECT_EQ (reverb->network().lines(), expected);
        EXPECT_FLOAT_EQ (reverb->lineMaxMs(), 2000.0f / static_cast<float> (expected));
    }
}

// Value changes (a profile, a line's delay) keep the tail; the line count clears it.
TEST (ReverbModule, ValueChangesKeepTheTailAndTheLineCountClearsIt)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);

    // 2000 samples are about 42 ms, twice the default line delay of 20 ms, so the impulse has been
    // round the lines before anything changes.
    playImpulse (*reverb, 2000);
    setParameter (*reverb, "weights", 7.0f);
    EXPECT_EQ (reverb->setting (ReverbSetting::weights), 7.0f);
    EXPECT_TRUE (ringsAfter (*reverb, 2000)) << "Householder: the tail stays";

    setParameter (*reverb, lineKey (2), 35.0f);
    EXPECT_TRUE (ringsAfter (*reverb, 2000)) << "a line delay moves the read, it does not clear the lines";

    setParameter (*reverb, "roomsize", 0.4f);
    EXPECT_TRUE (ringsAfter (*reverb, 2000));

    // The value changes had to come first, since this step empties the lines.
    reverb->resizePinGroup ("delayLines", 12);
    EXPECT_FALSE (ringsAfter (*reverb, 20000)) << "a new line count clears the tail";

    // A new impulse is needed, or the next check would pass on lines that were empty anyway.
    playImpulse (*reverb, 500);
    setParameter (*reverb, "maxdelay", 3000.0f);
    EXPECT_FALSE (ringsAfter (*reverb, 20000)) << "new line lengths clear the tail";
}

// The feedback matrices depend on the profile and the line count only: they are made when the
// module sizes its network for a line count (off the audio thread), and a "weights" change on
// the audio thread (a cable) takes the one made, without designing anything there.
TEST (ReverbModule, AProfileChangeOnTheAudioThreadTakesAMatrixMadeBeforehand)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);
    // The matrices for 11 lines are made by this resize, before the realtime scope opens.
    reverb->resizePinGroup ("delayLines", 11);
    (void) runStereo (*reverb, 0.0f, 0.0f);
    const auto* design = proc::findReverbDesign (11);
    ASSERT_NE (design, nullptr);

    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
    {
        SCOPED_TRACE (key);
        {
            // The scope ends before the checks, so that the test framework's own work, which may
            // allocate, stays outside it.
            const lw::ScopedRealtimeThread audioThread;
            setParameter (*reverb, "weights", static_cast<float> (key), lw::ChangeOrigin::controlSource);
            (void) runStereo (*reverb, 0.0f, 0.0f);
        }
        EXPECT_EQ (reverb->network().lines(), 11);
        EXPECT_EQ (reverb->network().mixingMatrix(), design->matrices[static_cast<std::size_t> (key)]);
        EXPECT_EQ (reverb->network().ioVectors().sideOut, design->io[static_cast<std::size_t> (key)].sideOut);
    }
    // The same pointer as before the loop: the profile changes did not replace the design.
    EXPECT_EQ (proc::findReverbDesign (11), design) << "made once, kept";

    // A cable that delivers the same value at every tick rebuilds nothing.
    (void) nimbrel::test::reverb::drainCommands (graph, reverb.get());
    // The loop above ended on profile 8 and the queue was just emptied, so these ten deliveries
    // repeat the current value and must post no command. The change to 6 that follows posts
    // exactly one.
    for (int tick = 0; tick < 10; ++tick)
        setParameter (*reverb, "weights", 8.0f, lw::ChangeOrigin::controlSource);
    EXPECT_EQ (nimbrel::test::reverb::drainCommands (graph, reverb.get()), 0);
    setParameter (*reverb, "weights", 6.0f, lw::ChangeOrigin::controlSource);
    EXPECT_EQ (nimbrel::test::reverb::drainCommands (graph, reverb.get()), 1);
}

// "gliderate" is kept and saved but changes nothing in the sound.
TEST (ReverbModule, GlideRateIsStoredButChangesNothing)
{
    // The two reverbs can be compared exactly because a fresh one does not modulate; with
    // modulation their offsets could differ.
    lw::Graph graph;
    auto plain = makeReady<ReverbProcessor> (graph);
    auto glided = makeReady<ReverbProcessor> (graph);
    setParameter (*glided, "gliderate", 0.2f);
    EXPECT_FLOAT_EQ (glided->setting (ReverbSetting::gliderate), 0.2f);
    EXPECT_FLOAT_EQ (glided->makeReverbSnapshot (false).gliderate, 0.2f);

    for (int n = 0; n < 5000; ++n)
    {
        const auto input = n % 700 == 0 ? 1.0f : 0.0f;
        // Opposite channels make the mid zero, so what is compared comes from the side signal
        // through the lines.
        ASSERT_EQ (runStereo (*plain, input, -input), runStereo (*glided, input, -input)) << n;
    }
}

// The direct term: -0.25 x the mid of the (predelayed) input, removed by "Wet Only"; the first
// samples come out before any line has spoken.
TEST (ReverbModule, TheDirectTermAndWetOnly)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);
    // The mid is (1 + 0.5) / 2 = 0.75, so both outputs start at -0.25 x 0.75 = -0.1875.
    const auto [left, right] = runStereo (*reverb, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ (left, -0.25f * 0.75f);
    EXPECT_FLOAT_EQ (right, -0.25f * 0.75f);

    setParameter (*reverb, "wetonly", 1.0f);
    // Drops what the previous sample left in the lines, so that exact zeros can be expected.
    reverb->clearBuffers();
    EXPECT_EQ (runStereo (*reverb, 1.0f, 0.5f), std::make_pair (0.0f, 0.0f));

    // The predelay delays the direct term too.
    setParameter (*reverb, "wetonly", 0.0f);
    setParameter (*reverb, "predelay", 10.0f);
    reverb->clearBuffers();
    // 600 samples stop well before the lines answer, at 480 for the predelay plus 960 for their 20
    // ms, so the direct term stands alone: -0.25 at sample 480 and close to 0 elsewhere.
    for (int n = 0; n < 600; ++n)
    {
        const auto [l, r] = runStereo (*reverb, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
        // 10 ms is a hair above 480 samples in single precision: the next sample sees a trace.
        EXPECT_NEAR (l, n == 480 ? -0.25f : 0.0f, 1.0e-4f) << n;
        EXPECT_EQ (l, r);
    }
}

TEST (ReverbModule, PanModZeroGivesTheSameSignalOnBothOutputs)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);
    setParameter (*reverb, "panmod", 0.0f);

    // Turns true once an output is non-zero, so that two silent channels cannot pass as equal
    // ones.
    bool different = false;
    for (int n = 0; n < 6000; ++n)
    {
        const auto [left, right] = runStereo (*reverb, n == 0 ? 1.0f : 0.0f, n == 0 ? -0.3f : 0.0f);
        ASSERT_EQ (left, right) << n;
        different = different || left != 0.0f;
    }
    EXPECT_TRUE (different);

    setParameter (*reverb, "panmod", 1.0f);
    reverb->clearBuffers();
    // One differing sample is enough here, while the first half demands equality at every sample.
    bool wide = false;
    for (int n = 0; n < 6000; ++n)
    {
        const auto [left, right] = runStereo (*reverb, n == 0 ? 1.0f : 0.0f, n == 0 ? -0.3f : 0.0f);
        wide = wide || left != right;
    }
    EXPECT_TRUE (wide);
}

// Modulation moves the reads within their limits, and after the depth goes back to 0 the
// offsets return to (within 0.00005 ms of) 0 and the modulation stops.
TEST (ReverbModule, ModulationFadesOutWhenTheDepthReturnsToZero)
{
    // Bias 0 lets the offsets swing both ways, from -3 to 3 at this depth; 1 keeps them at or
    // above 0 and 2 at or below.
    for (const auto bias : { 0, 1, 2 })
    {
        SCOPED_TRACE (bias);
        lw::Graph graph;
        auto reverb = makeReady<ReverbProcessor> (graph);
        setParameter (*reverb, "moddepth", 3.0f);
        setParameter (*reverb, "modrate", 1.0f);
        setParameter (*reverb, "modspread", 0.5f);
        setParameter (*reverb, "modbias", static_cast<float> (bias));

        // Both start at 0, so with bias 1 the lowest stays 0 unless an offset goes negative, and
        // with bias 2 the highest stays 0 unless one goes positive.
        float lowest = 0.0f, highest = 0.0f;
        for (int n = 0; n < 48000; ++n)
        {
            (void) runStereo (*reverb, 0.0f, 0.0f);
            for (std::int32_t i = 0; i < 20; ++i)
            {
                lowest = std::min (lowest, reverb->network().modulationOffset (i));
                highest = std::max (highest, reverb->network().modulationOffset (i));
            }
        }
        EXPECT_TRUE (reverb->network().isModulating());
        EXPECT_GE (lowest, bias == 1 ? 0.0f : -3.0f);
        EXPECT_LE (highest, bias == 2 ? 0.0f : 3.0f);
        // Without this check, offsets stuck at 0 would meet both limits.
        EXPECT_GT (highest - lowest, 0.5f);

        setParameter (*reverb, "moddepth", 0.0f);
        for (int n = 0; n < 48000; ++n)
            (void) runStereo (*reverb, 0.0f, 0.0f);
        EXPECT_FALSE (reverb->network().isModulating());
        for (std::int32_t i = 0; i < 20; ++i)
            EXPECT_LE (std::abs (reverb->network().modulationOffset (i)), 0.00005f) << "stopped once below audibility";
    }
}

// The first reverb is prepared, which builds its network directly from the current settings. The
// second is not, so with no graph its change of decay has nowhere to go, and running a sample has
// to work with a network of 0 lines.
TEST (ReverbModule, AReverbWithoutAGraphPostsNothing)
{
    ReverbProcessor orphan (nullptr);
    lw::initialiseNewNode (orphan);
    setParameter (orphan, "decay", 3.0f);
    nimbrel::test::preparePins (orphan);
    EXPECT_EQ (orphan.network().lines(), 20) << "prepare builds from the current settings";

    ReverbProcessor unprepared (nullptr);
    lw::initialiseNewNode (unprepared);
    setParameter (unprepared, "decay", 3.0f);
    nimbrel::test::runSample (unprepared, { 0.0f, 0.0f });
    EXPECT_EQ (unprepared.network().lines(), 0) << "nothing was posted";
}

// One attenuation is enough to turn the tone control on. The second half puts lowatten back to 0
// so that highatten decides alone: -0.00005 dB is not below the -0.0001 dB limit, so it counts as
// off.
TEST (ReverbModule, LowAndHighAttenuationTurnTheToneControlOn)
{
    lw::Graph graph;
    auto reverb = makeReady<ReverbProcessor> (graph);
    setParameter (*reverb, "lowatten", -6.0f);
    nimbrel::test::runSample (*reverb, { 0.0f, 0.0f });
    EXPECT_TRUE (reverb->network().tone());

    setParameter (*reverb, "lowatten", 0.0f);
    setParameter (*reverb, "highatten", -0.00005f);
    nimbrel::test::runSample (*reverb, { 0.0f, 0.0f });
    EXPECT_FALSE (reverb->network().tone()) << "below -0.0001 dB only";
}

} // namespace

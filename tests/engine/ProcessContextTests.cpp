/*
 * Checks how a processing context keeps the host's transport and derives a slower control-tick
 * clock from it. Host data goes through storeHostTransport, which cleans up the values and raises
 * a revision when something changed; setUpTickClock then copies this live half into a separate
 * tick half. Pairs of beginControlTick and endControlTick advance the tick half and leave the live
 * one alone. The sample rate and transport have to be stored before the clock is set up, since the
 * clock is computed from them. Graphs come in as owners of a context that can also use a parent's.
 */
#include "engine/Graph.h"
#include "engine/ProcessContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Quorvane::Loomwork;

namespace
{
// NaN compares unequal to everything, itself included, so range checks written as plain
// comparisons can let it through. The tests feed it in as a tempo, a position and a sample rate.
constexpr double notANumberTime = std::numeric_limits<double>::quiet_NaN();
constexpr double infiniteTime = std::numeric_limits<double>::infinity();

// Builds a complete host report in 4/4 that is playing. Tests that need a field to be absent start
// from an empty HostTransportInfo instead.
HostTransportInfo playingAt (double bpm, double ppq, std::int64_t samples)
{
    HostTransportInfo info;
    info.bpm = bpm;
    info.ppqPosition = ppq;
    info.timeInSamples = samples;
    info.isPlaying = true;
    info.timeSignature = std::pair { 4, 4 };
    return info;
}
} // namespace

//==============================================================================
TEST (ProcessContextDefaults, ANewContextIsStoppedFourFourAt120BpmAndRevisionOne)
{
    const ProcessContext context;
    const auto live = context.readTransport();

    EXPECT_EQ (live.sampleRate, 44100.0);
    EXPECT_EQ (live.bpm, 120.0f);
    EXPECT_EQ (live.timeSigNumerator, 4);
    EXPECT_EQ (live.timeSigDenominator, 4);
    EXPECT_FALSE (live.isPlaying);
    EXPECT_TRUE (live.hasTimeSignature);
    EXPECT_FALSE (live.hostPresent);
    EXPECT_FALSE (live.valid);
    EXPECT_EQ (live.source, 0);
    EXPECT_EQ (live.revision, 1u);

    // A plain snapshot differs from the live half in these two.
    const TransportSnapshot plain;
    EXPECT_FALSE (plain.hasTimeSignature);
    EXPECT_EQ (plain.revision, 0u);

    // Before the first setUpTickClock the clock is marked invalid and one tick spans one sample
    // with no musical movement.
    EXPECT_FALSE (context.tickClockValid);
    EXPECT_EQ (context.samplesPerTick, 1.0);
    EXPECT_EQ (context.ppqPerTick, 0.0);
}

TEST (ProcessContextDefaults, AGraphUsesItsParentsContextOrItsOwn)
{
    Graph outer;
    // The nested graph receives a pointer to the outer graph's context, so the outer graph has to
    // outlive it. Declaring outer first ensures this, as locals are destroyed in reverse order.
    Graph inner (outer.context);
    Graph alone;

    EXPECT_EQ (alone.context, &alone.ownContext);
    EXPECT_EQ (inner.context, &outer.ownContext);

    // Switching to another parent only redirects the pointer. The graph's own context is not
    // written, in contrast to passing null, which refreshes its rate.
    const auto revisionBefore = inner.ownContext.readTransport().revision;
    inner.setParentContext (&alone.ownContext);
    EXPECT_EQ (inner.context, &alone.ownContext);
    EXPECT_EQ (inner.ownContext.readTransport().revision, revisionBefore);   // nothing else changes
}

//==============================================================================
TEST (ProcessContextSampleRate, DetachingANestedGraphRefreshesItsOwnRateFromTheGraph)
{
    struct Case
    {
        const char* what;
        float graphRate;
        double stored;
        // Zero when the resulting rate equals the 44100 that a new context already holds, which
        // includes the fallback cases.
        std::uint64_t revisionsAdded;
    };

    // A finite rate above 1 is kept and anything else becomes 44100. The pair 1.0 and 1.5 marks
    // the border: 1.0 falls back, while 1.5 is stored as it is.
    const Case cases[] = {
        { "48000 is taken", 48000.0f, 48000.0, 1 },
        { "the default rate changes nothing", 44100.0f, 44100.0, 0 },
        { "zero falls back to 44100", 0.0f, 44100.0, 0 },
        { "one falls back to 44100", 1.0f, 44100.0, 0 },
        { "a negative rate falls back", -48000.0f, 44100.0, 0 },
        { "NaN falls back", std::numeric_limits<float>::quiet_NaN(), 44100.0, 0 },
        { "infinity falls back", std::numeric_limits<float>::infinity(), 44100.0, 0 },
        { "just above one is taken", 1.5f, 1.5, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Graph outer;
        Graph inner (outer.context);
        // The graph's rate has to be set before the detach, because that call is what copies it
        // into the graph's own context.
        inner.sampleRate = c.graphRate;
        const auto before = inner.ownContext.readTransport().revision;

        inner.setParentContext (nullptr);

        EXPECT_EQ (inner.context, &inner.ownContext);
        EXPECT_EQ (inner.ownContext.readTransport().sampleRate, c.stored);
        EXPECT_EQ (inner.ownContext.readTransport().revision, before + c.revisionsAdded);
    }
}

TEST (ProcessContextSampleRate, StoringTheSameRateAgainCountsNoRevision)
{
    Graph graph;
    graph.sampleRate = 48000.0f;

    // The first detach moves the stored rate from 44100 to 48000 and counts a revision; the second
    // finds 48000 already there and counts none.
    graph.setParentContext (nullptr);
    const auto afterFirst = graph.ownContext.readTransport().revision;
    graph.setParentContext (nullptr);

    EXPECT_EQ (graph.ownContext.readTransport().revision, afterFirst);

    ProcessContext context;
    // The return value tells whether the stored rate changed. The revision starts at 1, goes to 2
    // for 96000, stays at 2 for the repeat, and reaches 3 when 0.0 is turned into 44100.
    EXPECT_TRUE (context.storeSampleRate (96000.0));
    EXPECT_FALSE (context.storeSampleRate (96000.0));
    EXPECT_TRUE (context.storeSampleRate (0.0));   // back to the fallback is a change
    EXPECT_EQ (context.readTransport().sampleRate, 44100.0);
    EXPECT_EQ (context.readTransport().revision, 3u);
}

//==============================================================================
TEST (ProcessContextHostTransport, TempoIsClampedOrFallsBackTo120)
{
    struct Case
    {
        const char* what;
        std::optional<double> hostTempo;
        float stored;
    };

    // Two rules apply in turn. A tempo that is missing, not finite or not above zero becomes 120;
    // what remains is limited to 1 through 999, so 0.5 gives 1 and 2000 gives 999. Infinity
    // therefore ends at 120, not at 999.
    const Case cases[] = {
        { "no tempo from the host", std::nullopt, 120.0f },
        { "zero", 0.0, 120.0f },
        { "negative", -5.0, 120.0f },
        { "NaN", notANumberTime, 120.0f },
        { "positive infinity", infiniteTime, 120.0f },
        { "negative infinity", -infiniteTime, 120.0f },
        { "below one", 0.5, 1.0f },
        { "above 999", 2000.0, 999.0f },
        { "exactly 999", 999.0, 999.0f },
        { "an ordinary tempo", 140.0, 140.0f },
        { "a fractional tempo", 93.5, 93.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessContext context;
        context.transport.bpm = 77.0f;   // so that the fallback is visibly written
        HostTransportInfo info;
        info.bpm = c.hostTempo;

        context.storeHostTransport (info);

        EXPECT_EQ (context.readTransport().bpm, c.stored);
    }
}

TEST (ProcessContextHostTransport, TimeSignatureIsRaisedToOneOrDefaultsToFourFour)
{
    struct Case
    {
        const char* what;
        std::optional<std::pair<std::int32_t, std::int32_t>> hostSignature;
        std::int32_t numerator, denominator;
    };

    // Both parts are raised to at least 1, so -3 over -8 becomes 1 over 1. An absent signature is
    // a different case and gives 4 over 4.
    const Case cases[] = {
        { "zero over zero", std::pair { 0, 0 }, 1, 1 },
        { "negative parts", std::pair { -3, -8 }, 1, 1 },
        { "no signature from the host", std::nullopt, 4, 4 },
        { "seven eight", std::pair { 7, 8 }, 7, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessContext context;
        // Starting from 5 over 2, which no case expects, shows that the default is written and not
        // merely left in place.
        context.transport.timeSigNumerator = 5;
        context.transport.timeSigDenominator = 2;
        HostTransportInfo info;
        info.timeSignature = c.hostSignature;

        context.storeHostTransport (info);

        const auto live = context.readTransport();
        EXPECT_EQ (live.timeSigNumerator, c.numerator);
        EXPECT_EQ (live.timeSigDenominator, c.denominator);
        EXPECT_TRUE (live.hasTimeSignature);
    }
}

TEST (ProcessContextHostTransport, PositionsAreStoredOrKept)
{
    ProcessContext context;

    context.storeHostTransport (playingAt (120.0, 16.5, 44100));
    auto live = context.readTransport();
    EXPECT_EQ (live.ppqPosition, 16.5);
    EXPECT_EQ (live.timeInSamples, 44100.0);
    EXPECT_TRUE (live.isPlaying);
    EXPECT_TRUE (live.hostPresent);
    EXPECT_TRUE (live.valid);
    EXPECT_EQ (live.source, 1);

    // Without a sample position the stored one stays; a missing or non-finite quarter-note
    // position becomes 0.
    HostTransportInfo sparse;
    // The sample position is left unset here, so this report exercises both rules at once: 44100
    // is kept while 16.5 is replaced by 0.
    sparse.ppqPosition = notANumberTime;
    context.storeHostTransport (sparse);
    live = context.readTransport();
    EXPECT_EQ (live.timeInSamples, 44100.0);
    EXPECT_EQ (live.ppqPosition, 0.0);
    EXPECT_FALSE (live.isPlaying);

    // Puts a non-zero position in place first; otherwise the 0 expected after the empty report
    // could be a leftover.
    context.storeHostTransport (playingAt (120.0, 3.0, 10));
    context.storeHostTransport ({});
    EXPECT_EQ (context.readTransport().ppqPosition, 0.0);
}

TEST (ProcessContextHostTransport, RevisionCountsOnlyWritesThatChangeSomething)
{
    ProcessContext context;
    HostTransportInfo defaults;   // every value equal to what a new context holds

    // A new context has no host, is not valid and has source 0. The first report changes these
    // flags even though its musical values match, which takes the revision from 1 to 2.
    context.storeHostTransport (defaults);
    EXPECT_EQ (context.readTransport().revision, 2u) << "the first host write always counts";

    context.storeHostTransport (defaults);
    EXPECT_EQ (context.readTransport().revision, 2u);

    struct Case
    {
        const char* what;
        // Alters one field of a default report, so that the revision step can be tied to that
        // field alone.
        std::function<void (HostTransportInfo&)> change;
    };

    const Case changes[] = {
        { "tempo", [] (auto& i) { i.bpm = 121.0; } },
        { "quarter-note position", [] (auto& i) { i.ppqPosition = 1.0; } },
        { "sample position", [] (auto& i) { i.timeInSamples = 512; } },
        { "playing", [] (auto& i) { i.isPlaying = true; } },
        { "recording", [] (auto& i) { i.isRecording = true; } },
        { "time signature", [] (auto& i) { i.timeSignature = std::pair { 3, 4 }; } },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        // Returns to the defaults after the previous case. This write may itself count a revision,
        // so the starting value is read after it. An absent sample position does not reset the
        // stored one: 512 remains for the later cases without affecting their counts.
        context.storeHostTransport (defaults);
        const auto before = context.readTransport().revision;

        HostTransportInfo changed;
        c.change (changed);
        context.storeHostTransport (changed);
        EXPECT_EQ (context.readTransport().revision, before + 1);

        context.storeHostTransport (changed);
        EXPECT_EQ (context.readTransport().revision, before + 1) << "the same values again";
    }
}

TEST (ProcessContextHostTransport, AWriteAfterTheFlagsWereClearedCountsEvenWithEqualValues)
{
    ProcessContext context;
    context.storeHostTransport ({});
    const auto before = context.readTransport().revision;

    // Clears the flag directly, without touching the revision. The next report has to restore it,
    // and that restoration is the one change counted.
    context.transport.valid = false;
    context.storeHostTransport ({});

    EXPECT_EQ (context.readTransport().revision, before + 1);
    EXPECT_TRUE (context.readTransport().valid);
}

TEST (ProcessContextHostTransport, AdvancingTimeMovesOnlyForward)
{
    ProcessContext context;
    context.storeHostTransport (playingAt (120.0, 0.0, 1000));
    const auto revision = context.readTransport().revision;

    // Only the positive step counts: 1000 + 256 = 1256. If -64 were applied, the result would be
    // 1192. Moving time this way leaves the revision alone, unlike a new position from the host.
    context.advanceTransportTime (256);
    context.advanceTransportTime (0);
    context.advanceTransportTime (-64);

    EXPECT_EQ (context.readTransport().timeInSamples, 1256.0);
    EXPECT_EQ (context.readTransport().revision, revision);
}

//==============================================================================
TEST (ProcessContextPlayStart, TheFirstTickAfterPlayStartsSeesItOnce)
{
    ProcessContext context;
    // The change from stopped to playing marks a start as pending. It waits there until a tick
    // picks it up.
    context.storeHostTransport (playingAt (120.0, 0.0, 0));
    EXPECT_TRUE (context.playStartPending);

    // Setting up the clock does not consume the pending start; beginControlTick does, and
    // endControlTick takes the flag down again so that the second tick does not see it.
    context.setUpTickClock (4, 0);
    EXPECT_FALSE (context.playStartedThisTick);

    context.beginControlTick();
    EXPECT_TRUE (context.playStartedThisTick);
    context.endControlTick();
    EXPECT_FALSE (context.playStartedThisTick);

    context.beginControlTick();
    EXPECT_FALSE (context.playStartedThisTick);
    context.endControlTick();

    // Still playing in the next block: no new start.
    context.storeHostTransport (playingAt (120.0, 0.5, 4));
    EXPECT_FALSE (context.playStartPending);
}

TEST (ProcessContextPlayStart, StoppingClearsAPendingStartAndPlayingAgainSetsIt)
{
    ProcessContext context;
    context.storeHostTransport (playingAt (120.0, 0.0, 0));
    ASSERT_TRUE (context.playStartPending);

    // A default report is not playing. The stop drops the start that no tick has seen, and it also
    // makes the next playing report a new transition.
    HostTransportInfo stopped;
    context.storeHostTransport (stopped);
    EXPECT_FALSE (context.playStartPending);

    context.storeHostTransport (playingAt (120.0, 0.0, 0));
    EXPECT_TRUE (context.playStartPending);

    // An unconsumed start stays pending while the host keeps playing.
    context.storeHostTransport (playingAt (120.0, 0.25, 100));
    EXPECT_TRUE (context.playStartPending);
}

//==============================================================================
TEST (ProcessContextTickClock, AlignsToTheNextTickAndAdvancesByTheDivider)
{
    struct Case
    {
        const char* what;
        int divider;
        std::int64_t samplesSinceTick;
        // Samples from the current position to the next tick, taken from how far the last tick
        // lies back: 2 into a tick of 4 leaves 2, 1 leaves 3, and 8 is a multiple of 4 and leaves
        // 0.
        double offset;
        double samplesPerTick;
    };

    const Case cases[] = {
        { "two samples into a tick of four", 4, 2, 2.0, 4.0 },
        { "on a tick boundary", 4, 8, 0.0, 4.0 },
        { "one sample into a tick of four", 4, 1, 3.0, 4.0 },
        { "a divider of one never waits", 1, 5, 0.0, 1.0 },
        { "a divider below one counts as one", 0, 3, 0.0, 1.0 },
        { "a negative divider counts as one", -8, 3, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessContext context;
        // The rate goes in before the clock is set up, because the quarter notes per tick depend
        // on it.
        context.storeSampleRate (48000.0);
        context.storeHostTransport (playingAt (120.0, 8.0, 96000));

        context.setUpTickClock (c.divider, c.samplesSinceTick);

        // At 120 beats per minute and 48000 Hz a quarter note lasts 24000 samples. In the first
        // case the clock starts at sample 96002 and position 8 + 2/24000; two ticks of 4 samples
        // later it is at 96010 and 8 + 10/24000.
        const double beatsPerSample = 120.0 / (48000.0 * 60.0);
        EXPECT_TRUE (context.tickClockValid);
        EXPECT_EQ (context.samplesPerTick, c.samplesPerTick);
        EXPECT_EQ (context.tickTransport.timeInSamples, 96000.0 + c.offset);
        // Sample counts are whole numbers and compare exactly, but the quarter-note position is
        // built from rounded fractions, so it is compared with a small tolerance.
        EXPECT_DOUBLE_EQ (context.tickTransport.ppqPosition, 8.0 + c.offset * beatsPerSample);
        EXPECT_DOUBLE_EQ (context.ppqPerTick, c.samplesPerTick * beatsPerSample);

        context.beginControlTick();
        context.endControlTick();
        context.beginControlTick();
        context.endControlTick();

        EXPECT_EQ (context.tickTransport.timeInSamples, 96000.0 + c.offset + 2 * c.samplesPerTick);
        EXPECT_DOUBLE_EQ (context.tickTransport.ppqPosition, 8.0 + (c.offset + 2 * c.samplesPerTick) * beatsPerSample);

        // The live half is not moved by the ticks.
        EXPECT_EQ (context.readTransport().timeInSamples, 96000.0);
    }
}

TEST (ProcessContextTickClock, CopiesTheLiveTransportAtSetUp)
{
    ProcessContext context;
    context.storeHostTransport (playingAt (90.0, 2.0, 100));
    context.setUpTickClock (4, 0);

    EXPECT_EQ (context.tickTransport.bpm, 90.0f);
    EXPECT_TRUE (context.tickTransport.isPlaying);
    // The revision is copied along with the values, so the tick half shows which live state it
    // came from.
    EXPECT_EQ (context.tickTransport.revision, context.readTransport().revision);

    // A later set-up discards the advanced tick half.
    context.beginControlTick();
    context.endControlTick();
    // The pair above moved the tick half from 100 to 104. Setting up again starts from the live
    // half, which still holds 100.
    context.setUpTickClock (4, 0);
    EXPECT_EQ (context.tickTransport.timeInSamples, 100.0);
}

TEST (ProcessContextTickClock, AnUnusableRateKeepsTheQuarterNotePositionStill)
{
    // Rates of 1 or below and NaN give no usable length for a quarter note, so the step per tick
    // becomes 0 instead of an infinite or NaN value.
    for (const double rate : { 1.0, 0.5, 0.0, notANumberTime })
    {
        SCOPED_TRACE (rate);
        ProcessContext context;
        context.storeHostTransport (playingAt (120.0, 4.0, 0));
        context.transport.sampleRate = rate;   // bypasses the fallback of the prepared rate

        context.setUpTickClock (4, 2);
        EXPECT_EQ (context.ppqPerTick, 0.0);
        EXPECT_EQ (context.tickTransport.ppqPosition, 4.0);

        context.beginControlTick();
        context.endControlTick();
        EXPECT_EQ (context.tickTransport.ppqPosition, 4.0);
        // Sample time does not depend on the rate and still moves: 2 samples to the first tick
        // plus one tick of 4 gives 6.
        EXPECT_EQ (context.tickTransport.timeInSamples, 6.0);
    }
}

/*
 * Checks how a tempo division is reduced to a canonical fraction, how the transport is read from a
 * graph's context, and how the tempo selector turns both into a time in milliseconds and a rate in
 * Hz. The selector tests share a fixture that binds both control outputs to recorders, so a test
 * sees what was published and with which origin, apart from what the module would answer when
 * read. Host tempo goes into the graph's context first. The selector then takes it up when a
 * parameter change or a transport change is handed to it. Tests that count entries rely on the
 * fixture being built anew for each test.
 */
#include "TempoTestSupport.h"

#include "processors/tempo/TempoSelectorProcessor.h"
#include "processors/tempo/TempoTransport.h"

namespace
{

using namespace nimbrel::test;
namespace ChangeOrigin = Quorvane::Loomwork::ChangeOrigin;
using Quorvane::Loomwork::Graph;
using Quorvane::Nimbrel::Processors::normaliseTempoDivision;
using Quorvane::Nimbrel::Processors::snapshotTransport;
using Quorvane::Nimbrel::Processors::TempoDivision;
using Quorvane::Nimbrel::Processors::TempoSelectorProcessor;

// The expected results follow from holding each number to 1..1024, capping the quotient at 16 and
// reducing by the common divisor. 2000/100 becomes 1024/100 and then 256/25, while 40/2 is 20 and
// ends as 16/1. 1000/64 is 15.625, under the cap, so it is only reduced, to 125/8.
TEST (TempoDivision, NormalisesToACanonicalFraction)
{
    struct Case { std::int32_t n, d; TempoDivision expected; };
    const Case cases[] {
        { 6, 8, { 3, 4 } },     { 0, 0, { 1, 1 } },      { 40, 2, { 16, 1 } },  { 20, 0, { 16, 1 } },
        { 2000, 4096, { 1, 1 } }, { 8, 2, { 4, 1 } },    { 1, 4, { 1, 4 } },    { 3, 8, { 3, 8 } },
        { -5, -5, { 1, 1 } },   { 12, 64, { 3, 16 } },   { 1024, 64, { 16, 1 } }, { 1000, 64, { 125, 8 } },
        { 1024, 1024, { 1, 1 } }, { 7, 1025, { 7, 1024 } }, { 2000, 100, { 256, 25 } }, { 9, 3, { 3, 1 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normaliseTempoDivision (c.n, c.d), c.expected) << c.n << "/" << c.d;
}

// A null context must yield the same usable values as a fresh graph, so one loop checks both
// snapshots against one set of expectations.
TEST (TransportSnapshot, ANewGraphReadsAsTheDefaultsAndNoContextGivesThemToo)
{
    Graph graph;
    for (const auto& snapshot : { snapshotTransport (graph.context), snapshotTransport (nullptr) })
    {
        EXPECT_EQ (snapshot.sampleRate, 44100.0);
        EXPECT_EQ (snapshot.timeInSamples, 0.0);
        EXPECT_EQ (snapshot.ppqPosition, 0.0);
        EXPECT_EQ (snapshot.bpm, 120.0f);
        EXPECT_EQ (snapshot.timeSigNumerator, 4);
        EXPECT_EQ (snapshot.timeSigDenominator, 4);
        EXPECT_FALSE (snapshot.isPlaying);
    }

    // Values unlike the defaults show that the snapshot now comes from the stored host transport
    // and no longer from the fallbacks.
    graph.context->storeHostTransport (hostAt (93.0, 12.5, 4800, true, { 7, 8 }));
    const auto snapshot = snapshotTransport (graph.context);
    EXPECT_EQ (snapshot.bpm, 93.0f);
    EXPECT_EQ (snapshot.ppqPosition, 12.5);
    EXPECT_EQ (snapshot.timeInSamples, 4800.0);
    EXPECT_EQ (snapshot.timeSigNumerator, 7);
    EXPECT_TRUE (snapshot.isPlaying);
}

//==============================================================================
class TempoSelector : public ::testing::Test
{
protected:
    // Binding happens before each test body, so the recorders hold whatever the selector publishes
    // from the test's first change onwards.
    void SetUp() override
    {
        selector->bindControlOutput (selector->tempoOutputPin(), tempo.binding());
        selector->bindControlOutput (selector->hzOutputPin(), hz.binding());
    }

    // This only stores the tempo in the context. The selector is not told, so a test must follow
    // it with a parameter change or a call to onTransportChanged before expecting a publish.
    void setHostTempo (double bpm) { graph.context->storeHostTransport (hostAt (bpm, 0.0, 0, true)); }

    // Setting a value does not notify the module, so each one is followed by its own dispatch. The
    // numerator goes first, so the selector passes through a mixed division: from 1/4 to 3/8 it
    // sees 3/4 on the way. Tests using this should look at the last entry, not at the number of
    // entries.
    void setDivision (std::int32_t n, std::int32_t d)
    {
        selector->findParameter ("divisionNumerator")->setIntValue (n);
        selector->dispatchParameterChange (selector->findParameter ("divisionNumerator"), ChangeOrigin::userEdit);
        selector->findParameter ("divisionDenominator")->setIntValue (d);
        selector->dispatchParameterChange (selector->findParameter ("divisionDenominator"), ChangeOrigin::userEdit);
    }

    // Declared before the selector because the selector's initialiser is given this graph, and
    // members are initialised in order of declaration.
    Graph graph;
    std::shared_ptr<TempoSelectorProcessor> selector = makeModule<TempoSelectorProcessor> (graph);
    PublishedValues tempo, hz;
};

// Pins the declared names, order and sizes as literal values, so a change to any of them shows up
// here.
TEST_F (TempoSelector, DeclaresItsPinsParametersAndFlag)
{
    EXPECT_EQ (selector->displayName(), "TempoSelector");
    EXPECT_EQ (selector->nodeFlags(), 0x20u);
    EXPECT_EQ (selector->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 190, 168 }));
    EXPECT_EQ (selector->parameterOrder, (std::vector<std::string> { "msec", "mode", "divisionNumerator", "divisionDenominator" }));
    EXPECT_EQ (selector->findParameter ("mode")->options.size(), 4u);
    EXPECT_EQ (selector->findParameter ("mode")->options[3].label, "Triplet");
    EXPECT_TRUE (selector->findParameter ("mode")->hasPin);
    EXPECT_FALSE (selector->findParameter ("divisionNumerator")->hasPin);
    EXPECT_EQ (selector->outputs.at (selector->hzOutputPin()).name, "hz");
    // The output can be read before anything has been published, and gives the starting 250 ms. An
    // id that belongs to no pin gives an empty optional instead of a number.
    EXPECT_EQ (selector->readControlOutput (selector->tempoOutputPin()), 250.0f);
    EXPECT_EQ (selector->readControlOutput (Quorvane::Loomwork::Uuid {}), std::nullopt);
}

TEST_F (TempoSelector, NoteModesFollowTheHostTempo)
{
    struct Case { double bpm; std::int32_t n, d; std::int32_t mode; float ms; };
    const Case cases[] {
        { 120.0, 1, 4, TempoSelectorProcessor::note, 500.0f },
        { 120.0, 1, 4, TempoSelectorProcessor::dotted, 750.0f },
        { 120.0, 1, 4, TempoSelectorProcessor::triplet, 333.33334f },
        { 90.0, 3, 8, TempoSelectorProcessor::note, 1000.0f },
        { 120.0, 8, 2, TempoSelectorProcessor::note, 8000.0f },
        { 120.0, 40, 2, TempoSelectorProcessor::note, 32000.0f },   // capped at 16 whole notes
        { 60.0, 1, 16, TempoSelectorProcessor::triplet, 166.66667f },
    };

    for (const auto& c : cases)
    {
        setHostTempo (c.bpm);
        setDivision (c.n, c.d);
        setParameter (*selector, "mode", static_cast<float> (c.mode));
        EXPECT_FLOAT_EQ (selector->currentMilliseconds(), c.ms) << c.n << "/" << c.d << " mode " << c.mode;
        EXPECT_FLOAT_EQ (*selector->readControlOutput (selector->hzOutputPin()), 1000.0f / c.ms);
        // Must stop the test here if nothing was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE (tempo.entries.empty());
        EXPECT_FLOAT_EQ (tempo.entries.back().value, c.ms);
        EXPECT_FLOAT_EQ (hz.entries.back().value, 1000.0f / c.ms);
    }

    // A quarter note at 120 bpm is exactly 500 ms, so the rate can be compared for exact equality
    // with 2 Hz.
    setHostTempo (120.0);
    setDivision (1, 4);
    setParameter (*selector, "mode", TempoSelectorProcessor::note);
    EXPECT_EQ (hz.entries.back().value, 2.0f);
}

// The selector starts in Msec mode, so no mode is set here. Dividing 1000 by a typed time of zero
// would give infinity, hence the large finite rate expected both in the published value and in the
// one read back.
TEST_F (TempoSelector, MsecModePublishesTheTypedTimeAndAFiniteRateForZero)
{
    setParameter (*selector, "msec", 0.0f);
    EXPECT_EQ (tempo.entries.back().value, 0.0f);
    EXPECT_EQ (tempo.entries.back().origin, 3);
    EXPECT_EQ (hz.entries.back().value, 10000000.0f);
    EXPECT_EQ (*selector->readControlOutput (selector->hzOutputPin()), 10000000.0f);

    setParameter (*selector, "msec", 125.0f, ChangeOrigin::hostAutomation);
    EXPECT_EQ (tempo.entries.back().value, 125.0f);
    EXPECT_EQ (tempo.entries.back().origin, 1);   // host automation passes its origin on
    EXPECT_EQ (hz.entries.back().origin, 3);
    EXPECT_EQ (hz.entries.back().value, 8.0f);
}

// The restored mode is silent but still takes effect: the later transport change gives 600 ms, a
// quarter note at 100 bpm. The second call with the same snapshot adds no entry, because the time
// has not moved.
TEST_F (TempoSelector, RestoresPublishNothingAndTransportChangesPublishOncePerChange)
{
    setParameter (*selector, "mode", TempoSelectorProcessor::note, ChangeOrigin::savedValues);
    EXPECT_TRUE (tempo.entries.empty());

    setHostTempo (100.0);
    const auto snapshot = graph.context->readTransport();
    selector->onTransportChanged (snapshot);
    selector->onTransportChanged (snapshot);
    ASSERT_EQ (tempo.entries.size(), 1u);
    EXPECT_FLOAT_EQ (tempo.entries[0].value, 600.0f);

    // In Msec mode the transport is of no interest.
    setParameter (*selector, "mode", TempoSelectorProcessor::msec);
    const auto count = tempo.entries.size();
    setHostTempo (140.0);
    selector->onTransportChanged (graph.context->readTransport());
    EXPECT_EQ (tempo.entries.size(), count);
}

// Both values are set before the one notification, so the selector computes once from the final
// state: 3/4 of a 2000 ms whole note is 1500 ms. The restore comes first in the batch but does not
// publish, so the origin is taken from the host automation entry after it.
TEST_F (TempoSelector, ABatchPublishesOnceWithTheFirstPublishingOrigin)
{
    setHostTempo (120.0);
    auto* mode = selector->findParameter ("mode");
    auto* numerator = selector->findParameter ("divisionNumerator");
    mode->setIntValue (TempoSelectorProcessor::note);
    numerator->setIntValue (3);

    const Quorvane::Loomwork::NodeProcessor::ParameterChange changes[] {
        { mode, ChangeOrigin::savedValues }, { numerator, ChangeOrigin::hostAutomation } };
    selector->onParametersChanged (changes, 2);
    ASSERT_EQ (tempo.entries.size(), 1u);
    EXPECT_EQ (tempo.entries[0].origin, 1);
    EXPECT_FLOAT_EQ (tempo.entries[0].value, 1500.0f);

    // Only restores: nothing.
    const Quorvane::Loomwork::NodeProcessor::ParameterChange restores[] { { mode, ChangeOrigin::savedValues } };
    selector->onParametersChanged (restores, 1);
    EXPECT_EQ (tempo.entries.size(), 1u);

    // The same division again with no time change: nothing either.
    const Quorvane::Loomwork::NodeProcessor::ParameterChange same[] { { numerator, ChangeOrigin::controlSource } };
    selector->onParametersChanged (same, 1);
    EXPECT_EQ (tempo.entries.size(), 1u);
}

TEST_F (TempoSelector, ARecalledDivisionIsTakenUpWithoutBeingPublished)
{
    // A variant recall hands the whole division over as restores: nothing is published, yet the
    // module computes with the recalled 3/8 from then on.
    setHostTempo (120.0);
    setParameter (*selector, "mode", TempoSelectorProcessor::note);
    const auto published = tempo.entries.size();
    auto* numerator = selector->findParameter ("divisionNumerator");
    auto* denominator = selector->findParameter ("divisionDenominator");
    numerator->setIntValue (3);
    denominator->setIntValue (8);

    const Quorvane::Loomwork::NodeProcessor::ParameterChange recall[] {
        { numerator, ChangeOrigin::savedValues }, { denominator, ChangeOrigin::savedValues } };
    // Both halves arrive in one call, and the new time must be readable at once although the
    // recorder gains no entry.
    selector->onParametersChanged (recall, 2);

    EXPECT_EQ (tempo.entries.size(), published);
    EXPECT_FLOAT_EQ (selector->currentMilliseconds(), 750.0f);
    EXPECT_FLOAT_EQ (*selector->readControlOutput (selector->tempoOutputPin()), 750.0f);

    // The next publish for another reason carries the recalled division.
    setHostTempo (90.0);
    selector->onTransportChanged (graph.context->readTransport());
    ASSERT_EQ (tempo.entries.size(), published + 1);
    EXPECT_FLOAT_EQ (tempo.entries.back().value, 1000.0f);

    // Stored numbers beyond the range (a hostile patch) are clamped, never used as they are.
    numerator->intValue = 1'000'000;
    denominator->intValue = -7;
    // The changes hold pointers to the parameters, not values, so the same array now hands over
    // the numbers just written. They are held to 1024 and 1, and the cap makes that 16 whole
    // notes, about 42666.67 ms at 90 bpm.
    selector->onParametersChanged (recall, 2);
    EXPECT_EQ (tempo.entries.size(), published + 1);
    EXPECT_NEAR (selector->currentMilliseconds(), 64.0f * 60000.0f / 90.0f, 0.01f) << "1024/1 is capped to 16/1";
}

// The value comes back through the tempo pin and is written to "msec" while that mode is active. A
// value arriving for the Hz pin is ignored, and so is one for the tempo pin in a note mode, where
// the time is derived from tempo and division.
TEST_F (TempoSelector, AnEditOfTheDrivenParameterMovesItsOwnMillisecondsInMsecModeOnly)
{
    selector->onLinkedParameterChanged (selector->tempoOutputPin(), 480.0f);
    EXPECT_EQ (parameterValue (*selector, "msec"), 480.0f);
    EXPECT_EQ (selector->currentMilliseconds(), 480.0f);

    selector->onLinkedParameterChanged (selector->hzOutputPin(), 20.0f);
    EXPECT_EQ (parameterValue (*selector, "msec"), 480.0f);

    setParameter (*selector, "mode", TempoSelectorProcessor::dotted);
    selector->onLinkedParameterChanged (selector->tempoOutputPin(), 100.0f);
    EXPECT_EQ (parameterValue (*selector, "msec"), 480.0f);
}

// "msec" is copied even though triplet mode does not use it, so switching the copy back to Msec
// mode finds 777. The division set as 6/8 appears as 3/4 both in the copy's parameters and in its
// stored division, which keeps the two in agreement.
TEST_F (TempoSelector, ACloneTakesTheSettingsWithTheDivisionNormalised)
{
    graph.addNode (selector);
    setParameter (*selector, "msec", 777.0f);
    setParameter (*selector, "mode", TempoSelectorProcessor::triplet);
    setDivision (6, 8);

    auto copy = std::dynamic_pointer_cast<TempoSelectorProcessor> (selector->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (parameterValue (*copy, "msec"), 777.0f);
    EXPECT_EQ (copy->findParameter ("mode")->intValue, TempoSelectorProcessor::triplet);
    EXPECT_EQ (copy->findParameter ("divisionNumerator")->intValue, 3);
    EXPECT_EQ (copy->findParameter ("divisionDenominator")->intValue, 4);
    EXPECT_EQ (copy->storedDivision(), (TempoDivision { 3, 4 }));
    EXPECT_EQ (copy->currentMilliseconds(), selector->currentMilliseconds());
}

} // namespace

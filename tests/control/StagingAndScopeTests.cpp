/*
 * Exercises publishing a staging graph into a destination graph, checking the connections
 * afterwards, and comparing a saved variant scope with a live graph. Where connections are at
 * stake, their keys are collected first, then the graph is published or rewired, and the verifier
 * gets both and writes its findings into a report. The scope tests share one module through a
 * fixture, set its live values and ask whether a scope built around a single key still matches.
 */
#include "ControlTestNodes.h"

#include "compiler/VariantScopeComparison.h"
#include "documents/StagingPublication.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;
using namespace Quorvane::Nimbrel::Serialization;

// A lost and an unexpected connection share the kind connectionRejected, so the message is what
// tells them apart in a report.
const std::string lostMessage = "The connection existed in the staging graph but was absent after publication.";
const std::string unexpectedMessage = "An unexpected connection appeared while publishing the staging graph.";

TEST (StagingPublicationTest, DestinationHoldsOnlyTheStagingContentAndOldModulesDieAfterTheLocks)
{
    Graph destination, staging;
    // Held weakly, so the test does not keep the old module alive and expired() can show that the
    // graph let go of it.
    std::weak_ptr<TestNode> old = addNode (destination, { audioOut ("out") }, "Old");
    auto source = addNode (staging, { audioOut ("out") }, "Src");
    auto target = addNode (staging, { audioIn ("in") }, "Dst");
    ASSERT_TRUE (staging.connect (source->outputPin (0), target->inputPin (0)));
    // Copied before publication, which leaves the staging graph's own order empty.
    const auto order = staging.nodeOrder;

    // The keys have to be taken while the staging graph still holds its edges. Each maps to a pair
    // of "Node.pin" names, source first.
    const auto keys = collectConnectionKeys (staging);
    ASSERT_EQ (keys.size(), 1u);
    EXPECT_EQ (keys.begin()->second, std::make_pair (std::string ("Src.out"), std::string ("Dst.in")));

    publishStagingGraph (staging, destination);
    EXPECT_TRUE (old.expired());
    EXPECT_EQ (destination.nodeOrder, order);
    EXPECT_TRUE (staging.nodes.empty() && staging.edges.empty() && staging.nodeOrder.empty());
    // The module moves over as the same object: the pointer obtained from the staging graph now
    // names the destination as its owner.
    EXPECT_TRUE (source->attached);
    EXPECT_EQ (source->ownerGraph, &destination);

    GraphLoadReport report;
    report.connectionsRestored = 1;
    verifyPublishedConnections (keys, destination, report, "Patch");
    EXPECT_TRUE (report.issues.empty());
}

TEST (StagingPublicationTest, LostAndUnexpectedConnectionsAreReported)
{
    Graph graph;
    auto a = addNode (graph, { audioOut ("out") }, "A");
    auto b = addNode (graph, { audioIn ("in"), audioIn ("side") }, "B");
    ASSERT_TRUE (graph.connect (a->outputPin (0), b->inputPin (0)));
    const auto before = collectConnectionKeys (graph);

    // Moving the cable from "in" to "side" makes one key vanish and another appear, so a single
    // check yields both issues.
    graph.disconnectPin (b->inputPin (0));
    ASSERT_TRUE (graph.connect (a->outputPin (0), b->inputPin (1)));

    // The restored count ends one lower and never goes below zero: 3 becomes 2, while 0 stays 0
    // instead of turning into -1.
    for (const int restored : { 3, 0 })
    {
        GraphLoadReport report;
        report.connectionsRestored = restored;
        verifyPublishedConnections (before, graph, report, "Patch");
        ASSERT_EQ (report.issues.size(), 2u);
        EXPECT_EQ (report.issues[0], (GraphLoadIssue { GraphLoadIssueKind::connectionRejected, "Patch", "", "A.out", "B.in", lostMessage }));
        EXPECT_EQ (report.issues[1], (GraphLoadIssue { GraphLoadIssueKind::connectionRejected, "Patch", "", "A.out", "B.side", unexpectedMessage }));
        EXPECT_EQ (report.connectionsRestored, std::max (0, restored - 1));
    }
}

TEST (StagingPublicationTest, EmptyStagingGraphEmptiesTheDestination)
{
    Graph destination, staging;
    addNode (destination, {}, "Old");
    publishStagingGraph (staging, destination);
    EXPECT_TRUE (destination.nodes.empty());
    GraphLoadReport report;
    verifyPublishedConnections ({}, destination, report, "Patch");
    EXPECT_TRUE (report.issues.empty());
}

//==============================================================================
struct ScopeComparisonTest : ::testing::Test
{
    Graph graph;
    // Has to stay below graph, because members are initialized in declaration order and this one
    // adds its module to that graph.
    std::shared_ptr<FlaggedNode> module = addGainTarget (graph, "M");

    // Only the given key is stored, so the module's other parameters have no say in the
    // comparison.
    VariantScopeState scopeWith (const std::string& key, juce::var value)
    {
        VariantScopeState scope;
        VariantModuleState state;
        state.nodeId = module->id;
        state.nodeName = "M";
        state.values[key] = value;
        scope.modules.push_back (state);
        return scope;
    }
};

TEST_F (ScopeComparisonTest, FloatsMatchWithinARelativeTolerance)
{
    // Relative to the saved value, the accepted rows are off by about 8e-7 and 7e-7, the refused
    // ones by 2e-4 and 3.3e-6.
    struct Case { float live; double saved; bool matches; };
    for (const auto& [live, saved, matches] : { Case { 0.5000004f, 0.5, true }, Case { 0.5001f, 0.5, false },
                                                Case { 3.000002f, 3.0, true }, Case { 3.00001f, 3.0, false } })
    {
        module->findParameter ("gain")->value = live;
        EXPECT_EQ (variantScopeMatchesGraph (scopeWith ("gain", saved), graph), matches) << live << " vs " << saved;
    }
}

TEST_F (ScopeComparisonTest, TypedValuesMissingKeysAndModules)
{
    EXPECT_TRUE (variantScopeMatchesGraph (scopeWith ("mode", 0), graph));
    EXPECT_FALSE (variantScopeMatchesGraph (scopeWith ("mode", 2), graph));
    EXPECT_TRUE (variantScopeMatchesGraph (scopeWith ("label", ""), graph));
    // A saved key the module lacks is a mismatch, whereas an empty scope has nothing to contradict
    // and matches.
    EXPECT_FALSE (variantScopeMatchesGraph (scopeWith ("gone", 1), graph));
    EXPECT_TRUE (variantScopeMatchesGraph ({}, graph));

    auto byName = scopeWith ("gain", 1.0);
    // With an id no module has, the lookup falls back to the name "M"; once the name is unknown
    // too, the match fails.
    byName.modules[0].nodeId = graph.generateUuid();
    EXPECT_TRUE (variantScopeMatchesGraph (byName, graph));
    byName.modules[0].nodeName = "nobody";
    EXPECT_FALSE (variantScopeMatchesGraph (byName, graph));

    auto nested = scopeWith ("gain", 1.0);
    nested.modules[0].nested = std::make_shared<VariantScopeState>();
    EXPECT_FALSE (variantScopeMatchesGraph (nested, graph)) << "not a submodule";
}

TEST_F (ScopeComparisonTest, StoredIntegersBeyondTheRangeCompareSaturated)
{
    // The parameter spans the whole 32-bit range, so both limits can be live values. A saved
    // 1.0e12 is held to 2147483647 and equals the upper limit only.
    auto* mode = module->addIntParameter ("wide", "Wide", std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max(), 0, false);
    mode->setIntValue (std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE (variantScopeMatchesGraph (scopeWith ("wide", 1.0e12), graph));
    EXPECT_FALSE (variantScopeMatchesGraph (scopeWith ("wide", -1.0e12), graph));

    mode->setIntValue (std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE (variantScopeMatchesGraph (scopeWith ("wide", -1.0e12), graph));
    EXPECT_FALSE (variantScopeMatchesGraph (scopeWith ("wide", 1.0e12), graph));
}

TEST_F (ScopeComparisonTest, CabledParameterMatchesWhateverItsValue)
{
    auto source = addNode (graph, { { PinDirection::output, PinKind::parameter, "out" } }, "S");
    // The saved 3.5 differs from the module's initial gain of 1.0, so the match comes from the
    // cable and not from the value.
    ASSERT_TRUE (graph.connect (source->outputPin (0), module->findParameter ("gain")->pinId));
    EXPECT_TRUE (variantScopeMatchesGraph (scopeWith ("gain", 3.5), graph));
}
} // namespace

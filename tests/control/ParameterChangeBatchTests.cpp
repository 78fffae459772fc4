/*
 * Exercises batched parameter changes on small recording nodes, then the saved parameter sets
 * applied through the same mechanism. Posts made while a scope is open on a thread wait there,
 * merge per parameter, and reach each module as one batch call when the outermost scope ends; a
 * post outside a scope goes through at once. The nodes log their batch calls and the origins that
 * came with them, so the tests check grouping and order as well as final values. Several tests
 * close the scope with an inner block because nothing can be observed as applied before then.
 */
#include "ControlTestNodes.h"

#include "engine/ParameterChangeBatch.h"
#include "engine/ParameterSets.h"

#include <gtest/gtest.h>

#include <limits>

#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;

// Members initialise in declaration order: the graph must exist before the nodes, and the nodes
// before the raw Parameter pointers taken from them. Node A has a parameter input so that a later
// test can cable its gain; B needs no pins.
struct ParameterChangeBatchTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<BatchRecordingNode> a = addBatchNode (graph, { paramIn() }, "A", gainParameters());
    std::shared_ptr<BatchRecordingNode> b = addBatchNode (graph, {}, "B", gainParameters());
    Parameter* aGain = a->findParameter ("gain");
    Parameter* aTrim = a->findParameter ("trim");
    Parameter* bGain = b->findParameter ("gain");
};

// Trim is posted between the gain posts to tell the two possible orders apart: sorting by latest
// post would put trim first. The last gain post also differs in origin, 1 instead of 3, which
// shows that value and origin are replaced together.
TEST_F (ParameterChangeBatchTest, ThreePostsToOneParameterApplyTheLastAtTheFirstPosition)
{
    {
        const ScopedParameterChangeBatch scope;
        postFloatParameterChange (a.get(), aGain, 2.0f, 3);
        postFloatParameterChange (a.get(), aTrim, 0.5f, 3);
        postFloatParameterChange (a.get(), aGain, 3.0f, 3);
        postFloatParameterChange (a.get(), aGain, 3.5f, 1);
        EXPECT_FLOAT_EQ (aGain->value, 1.0f) << "nothing applies before the scope ends";
    }

    EXPECT_FLOAT_EQ (aGain->value, 3.5f);
    // Four posts shrink to one call with two entries, one per parameter.
    ASSERT_EQ (a->batchCalls.size(), 1u);
    ASSERT_EQ (a->batchCalls[0].size(), 2u);
    EXPECT_EQ (a->batchCalls[0][0], std::make_pair (aGain, 1)) << "gain keeps its first position, with the last origin";
    EXPECT_EQ (a->batchCalls[0][1], std::make_pair (aTrim, 3));
}

// The first scope runs without callbacks and leaves one recorded call on each node, so the counts
// after the second scope are two and the new calls sit at index 1.
TEST_F (ParameterChangeBatchTest, PostsToABAGiveAOneCallThenB)
{
    {
        const ScopedParameterChangeBatch scope;
        postFloatParameterChange (a.get(), aGain, 2.0f, 3);
        postFloatParameterChange (b.get(), bGain, 2.0f, 3);
        postFloatParameterChange (a.get(), aTrim, 0.25f, 3);
    }

    std::vector<std::string> order;
    // Installed between the scopes, so the order vector sees just the second flush.
    a->onBatch = [&] (auto*, auto) { order.push_back ("A"); };
    b->onBatch = [&] (auto*, auto) { order.push_back ("B"); };
    {
        const ScopedParameterChangeBatch scope;
        postFloatParameterChange (a.get(), aGain, 1.5f, 3);
        postFloatParameterChange (b.get(), bGain, 1.5f, 3);
        postFloatParameterChange (a.get(), aTrim, 0.5f, 3);
    }

    // A's trim was posted after B's gain but joins A's single call, which runs at the place of A's
    // first post.
    EXPECT_EQ (order, (std::vector<std::string> { "A", "B" }));
    ASSERT_EQ (a->batchCalls.size(), 2u);
    EXPECT_EQ (a->batchCalls[1].size(), 2u);
    EXPECT_EQ (a->batchCalls[1][0].first, aGain);
    EXPECT_EQ (a->batchCalls[1][1].first, aTrim);
    ASSERT_EQ (b->batchCalls.size(), 2u);
}

// With no scope open the post still travels as a batch of one: the node records a call, and the
// depth is back at 0 on return.
TEST_F (ParameterChangeBatchTest, LonePostAppliesBeforeReturning)
{
    postFloatParameterChange (a.get(), aGain, 2.5f, 3);
    EXPECT_FLOAT_EQ (aGain->value, 2.5f);
    EXPECT_EQ (a->batchCalls.size(), 1u);
    EXPECT_EQ (threadParameterChangeBatchUsage().depth, 0);
}

// Gain starts at 1.0, so posting 1.0 is no change. The module is not called at all, not even with
// an empty batch.
TEST_F (ParameterChangeBatchTest, UnchangedValuesMakeNoCall)
{
    postFloatParameterChange (a.get(), aGain, 1.0f, 3);
    postStringParameterChange (a.get(), a->findParameter ("label"), "", 3);
    EXPECT_TRUE (a->batchCalls.empty());
}

// Uses the plain begin and end functions because a scope object could not produce the surplus end
// tested below. The depth goes 1, 2, 1, 0, and the post is applied at the step to 0.
TEST_F (ParameterChangeBatchTest, NestedScopesFlushOnlyAtTheOutermostEnd)
{
    beginParameterChangeBatch();
    beginParameterChangeBatch();
    postFloatParameterChange (a.get(), aGain, 2.0f, 3);
    endParameterChangeBatch();
    EXPECT_FLOAT_EQ (aGain->value, 1.0f);
    endParameterChangeBatch();
    EXPECT_FLOAT_EQ (aGain->value, 2.0f);

    endParameterChangeBatch();   // extra end at depth 0: nothing
    EXPECT_EQ (threadParameterChangeBatchUsage().depth, 0);
    postFloatParameterChange (a.get(), aGain, 3.0f, 3);
    EXPECT_FLOAT_EQ (aGain->value, 3.0f) << "an unbalanced end must not leave a scope open";
}

// A's callback posts to B while A's batch is being delivered. B ends at 1.5 * 2 = 3.0, so gain
// already holds its new value when the callback runs, and the follow-up change is applied before
// the outer post returns.
TEST_F (ParameterChangeBatchTest, PostsFromInsideTheCallRunInAFurtherPass)
{
    a->onBatch = [&] (const NodeProcessor::ParameterChange* changes, std::size_t)
    {
        if (changes[0].parameter == aGain)
            postFloatParameterChange (b.get(), bGain, aGain->value * 2.0f, 3);
    };

    postFloatParameterChange (a.get(), aGain, 1.5f, 3);
    EXPECT_FLOAT_EQ (bGain->value, 3.0f);
    EXPECT_EQ (b->batchCalls.size(), 1u);
}

// Covers integer and text changes, then two posts that must be dropped: one without a module and
// one whose text index points at nothing. The long text is replaced by a shorter one before the
// flush, so just the second may arrive.
TEST_F (ParameterChangeBatchTest, TypedPostsAndOriginsReachTheModule)
{
    auto* mode = a->findParameter ("mode");
    auto* label = a->findParameter ("label");
    {
        const ScopedParameterChangeBatch scope;
        postIntParameterChange (a.get(), mode, 7, 2);
        postStringParameterChange (a.get(), label, "a text longer than any small-string buffer", 2);
        postStringParameterChange (a.get(), label, "second", 2);
        postParameterChange (nullptr, aGain, ParameterChangeKind::floatValue, 0, 3);
        postParameterChange (a.get(), aGain, ParameterChangeKind::textValue, 99, 3);   // outside the pool
    }

    EXPECT_EQ (mode->intValue, 7);
    EXPECT_EQ (label->textValue, "second");
    // Still at its starting value, so neither malformed post touched gain.
    EXPECT_FLOAT_EQ (aGain->value, 1.0f);
    // Mode and label give one entry each; the two label posts were merged.
    ASSERT_EQ (a->parameterChanges.size(), 2u);
    EXPECT_EQ (a->parameterChanges[0].second, 2);
}

TEST_F (ParameterChangeBatchTest, EveryThreadHasItsOwnBatch)
{
    beginParameterChangeBatch();
    postFloatParameterChange (a.get(), aGain, 2.0f, 3);

    // The main thread's scope is open all this time. Joining before the checks also makes it valid
    // to read B's gain here, since the other thread wrote it.
    std::thread other ([&] { postFloatParameterChange (b.get(), bGain, 3.0f, 3); });
    other.join();

    EXPECT_FLOAT_EQ (bGain->value, 3.0f) << "the other thread's lone post applies at once";
    EXPECT_FLOAT_EQ (aGain->value, 1.0f);
    endParameterChangeBatch();
    EXPECT_FLOAT_EQ (aGain->value, 2.0f);
}

// Three hundred separate modules share one scope, so nothing can be merged: each must get its own
// call, and none may be lost as the batch grows.
TEST_F (ParameterChangeBatchTest, ManyModulesAndChangesInOneBatchAreAllApplied)
{
    std::vector<std::shared_ptr<BatchRecordingNode>> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.push_back (addBatchNode (graph, {}, "N" + std::to_string (i), gainParameters()));

    {
        const ScopedParameterChangeBatch scope;
        for (auto& node : nodes)
            postFloatParameterChange (node.get(), node->findParameter ("gain"), 2.0f, 3);
    }

    for (auto& node : nodes)
    {
        EXPECT_FLOAT_EQ (node->findParameter ("gain")->value, 2.0f);
        EXPECT_EQ (node->batchCalls.size(), 1u);
    }
}

//==============================================================================
struct ParameterSetTest : ParameterChangeBatchTest
{
    // Fills in both the id and the name of the node, so a test can spoil one of them and see the
    // other used for the lookup.
    VariantModuleState entry (const NodeProcessor& node, float gain)
    {
        VariantModuleState state;
        state.nodeId = node.id;
        state.nodeName = node.name;
        state.values["gain"] = gain;
        return state;
    }
};

TEST_F (ParameterSetTest, AppliesByIdThenByNameWithSavedValuesOrigin)
{
    VariantScopeState state;
    state.modules.push_back (entry (*a, 2.0f));
    auto byName = entry (*b, 3.0f);
    // An id that no node has, which leaves the name "B" as the way to find the module.
    byName.nodeId = graph.generateUuid();
    byName.values["label"] = "named";
    // There is no such parameter; the entry is skipped and the rest of the module's values still
    // apply.
    byName.values["missing"] = 1;
    state.modules.push_back (byName);
    auto renamed = entry (*a, 2.5f);
    // Drops the 2.5 gain, so A's gain must stay at the 2.0 of the first entry. With a valid id the
    // outdated name does not matter.
    renamed.values.clear();
    renamed.values["trim"] = 0.5;
    renamed.nodeName = "old name";
    state.modules.push_back (renamed);

    applyParameterSet (state, graph, ParameterSetMode::applyAll);

    EXPECT_FLOAT_EQ (aGain->value, 2.0f);
    EXPECT_FLOAT_EQ (aTrim->value, 0.5f);
    EXPECT_FLOAT_EQ (bGain->value, 3.0f);
    EXPECT_EQ (b->findParameter ("label")->textValue, "named");
    // Two separate entries address A, yet their gain and trim arrive in one call.
    ASSERT_EQ (a->batchCalls.size(), 1u) << "one batch for the whole set";
    EXPECT_EQ (a->batchCalls[0][0].second, ChangeOrigin::savedValues);
}

// Stored numbers may be anything a document holds: an integer setting takes the saturated value
// (then its own clamp), never a wrapped one, and a float never overflows.
TEST_F (ParameterSetTest, StoredNumbersSaturateIntoIntegerAndFloatSettings)
{
    // Expected results follow from the settings' ranges, 0 to 10 for mode and 0 to 4 for gain. For
    // example 1e12 saturates to the largest 32-bit integer and is then clamped to 10. Infinity
    // differs by type: mode goes to its top, but gain becomes 0, and since the case before left
    // gain at 4, that 0 was really written.
    struct Case { juce::var stored; std::int32_t mode; float gain; };
    const Case cases[] = {
        { 1.0e12, 10, 4.0f },          // a plain (int) cast of 1e12 wraps to the lowest value
        { -1.0e12, 0, 0.0f },
        { 1.0e300, 10, 4.0f },         // beyond the float range
        { juce::var (std::numeric_limits<double>::infinity()), 10, 0.0f },
        { juce::var (static_cast<juce::int64> (1) << 40), 10, 4.0f },
        { 3.9, 3, 3.9f },              // truncated towards zero, as documents read integers
    };

    for (const auto& [stored, mode, gain] : cases)
    {
        VariantScopeState state;
        auto values = entry (*a, 0.0f);
        values.values["gain"] = stored;
        values.values["mode"] = stored;
        state.modules.push_back (values);
        applyParameterSet (state, graph, ParameterSetMode::applyAll);

        EXPECT_EQ (a->findParameter ("mode")->intValue, mode) << stored.toString();
        EXPECT_FLOAT_EQ (aGain->value, gain) << stored.toString();
    }
}

// The cable makes gain a driven parameter, so the skipping mode leaves it at 1.0 while applyAll
// writes it despite the cable.
TEST_F (ParameterSetTest, SkipsCabledParametersInModeOne)
{
    auto source = addNode (graph, { { PinDirection::output, PinKind::parameter, "out" } }, "S");
    ASSERT_TRUE (graph.connect (source->outputPin (0), aGain->pinId).has_value());

    VariantScopeState state;
    state.modules.push_back (entry (*a, 2.0f));
    applyParameterSet (state, graph, ParameterSetMode::skipCabledParameters);
    EXPECT_FLOAT_EQ (aGain->value, 1.0f);

    applyParameterSet (state, graph, ParameterSetMode::applyAll);
    EXPECT_FLOAT_EQ (aGain->value, 2.0f);
}

TEST_F (ParameterSetTest, QueriesAndResolution)
{
    EXPECT_EQ (findProcessorByName (graph, "B"), b);
    EXPECT_EQ (findProcessorByName (graph, "b"), nullptr);
    EXPECT_EQ (snapshotProcessors (graph), (std::vector<std::shared_ptr<NodeProcessor>> { a, b }));

    // The path starts with an unrelated id to check that the search leaves the caller's entries as
    // they were, whether it finds the graph or not.
    std::vector<Uuid> path { graph.generateUuid() };
    const auto before = path;
    EXPECT_TRUE (graphContains (graph, graph, path));
    EXPECT_EQ (path, before);
    Graph other;
    EXPECT_FALSE (graphContains (graph, other, path));
    EXPECT_EQ (path, before);

    VariantScopeState state;
    auto stale = entry (*b, 1.0f);
    stale.nodeId = Uuid {};
    state.modules.push_back (stale);
    // The entry copied the name "B" before this rename, so its stored name is updated too. With no
    // usable id, the name alone must lead to the node, and resolving writes the real id back.
    b->name = "B2";
    state.modules[0].nodeName = "B2";
    resolveParameterSetNodes (state, graph);
    EXPECT_EQ (state.modules[0].nodeId, b->id);
    EXPECT_EQ (state.modules[0].nodeName, "B2");
}
} // namespace

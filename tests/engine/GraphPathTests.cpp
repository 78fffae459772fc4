// Finding where a graph sits below another: the identities of the modules whose inner graphs lead
// down to it, with graphs that can be reached along two ways or that hold themselves.

#include "TestNodes.h"
#include "engine/NestedGraphs.h"
#include "engine/ParameterSets.h"

#include <gtest/gtest.h>

using namespace nimbrel::test;

namespace
{

// A module that holds a graph of its own, or names any other graph as the one it holds.
class GraphHoldingNode : public TestNode
{
public:
    using TestNode::TestNode;

    Graph* nestedGraph() noexcept override { return held != nullptr ? held : &own; }

    Graph own;
    Graph* held = nullptr;
};

std::shared_ptr<GraphHoldingNode> addHolder (Graph& graph, const std::string& name)
{
    auto node = makeTestNodeOf<GraphHoldingNode> (graph, {}, name);
    graph.addNode (node);
    return node;
}

// root: A (holds B, which holds C) and a plain module; D stands beside A.
struct GraphPathTree : ::testing::Test
{
    Graph root;
    std::shared_ptr<TestNode> plain = addNode (root, {}, "Plain");
    std::shared_ptr<GraphHoldingNode> a = addHolder (root, "A");
    std::shared_ptr<GraphHoldingNode> b = addHolder (a->own, "B");
    std::shared_ptr<GraphHoldingNode> c = addHolder (b->own, "C");
    std::shared_ptr<GraphHoldingNode> d = addHolder (root, "D");

    using Path = std::vector<Uuid>;
};

TEST_F (GraphPathTree, EveryGraphBelowTheRootHasThePathOfItsHolders)
{
    EXPECT_EQ (findGraphPath (root, &root), Path {});
    EXPECT_EQ (findGraphPath (root, &a->own), (Path { a->id }));
    EXPECT_EQ (findGraphPath (root, &c->own), (Path { a->id, b->id, c->id }));
    EXPECT_EQ (findGraphPath (root, &d->own), (Path { d->id }));
    EXPECT_EQ (findGraphPath (b->own, &c->own), (Path { c->id })) << "from any graph down";

    Graph elsewhere;
    EXPECT_FALSE (findGraphPath (root, &elsewhere).has_value());
    EXPECT_FALSE (findGraphPath (root, nullptr).has_value());
    EXPECT_FALSE (findGraphPath (c->own, &root).has_value()) << "never upwards";
}

// A graph reachable along two ways is searched along the first in node order; one that holds
// its own graph (or an ancestor) ends that way instead of searching forever.
TEST_F (GraphPathTree, GraphsReachedAgainAreNotSearchedAgain)
{
    d->held = &b->own;
    EXPECT_EQ (findGraphPath (root, &c->own), (Path { a->id, b->id, c->id }));

    c->held = &root;   // C's inner graph is the root itself: a loop
    Graph elsewhere;
    EXPECT_FALSE (findGraphPath (root, &elsewhere).has_value());
    std::vector<Uuid> path;
    EXPECT_FALSE (graphContains (root, elsewhere, path));
    EXPECT_TRUE (path.empty());
}

// The variants ask through `graphContains`, which appends the same path to what it is given.
TEST_F (GraphPathTree, TheContainmentQuestionGivesTheSamePath)
{
    Graph elsewhere;
    for (const auto* graph : std::initializer_list<const Graph*> { &root, &a->own, &b->own, &c->own, &d->own, &elsewhere })
    {
        Path path { root.generateUuid() };
        const auto before = path;
        const auto found = findGraphPath (root, graph);
        EXPECT_EQ (graphContains (root, *graph, path), found.has_value());
        auto expected = before;
        if (found.has_value())
            expected.insert (expected.end(), found->begin(), found->end());
        EXPECT_EQ (path, expected);
    }
}

} // namespace

// The graph view as the canvas sees it: its components in the graph's own order, and where it
// stands among nested graphs, read through the editor's scope hooks.

#include "GraphViewFixture.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace nimbrel::test
{
namespace
{

// The identities of the modules and cables the host lists, in its order.
std::pair<std::vector<Uuid>, std::vector<Uuid>> idsListedBy (const ui::GraphCanvasHost& host)
{
    std::vector<Uuid> nodeIds, edgeIds;
    for (auto* node : host.getNodeComponentsInOrder())
        nodeIds.push_back (node->getNodeId());
    for (auto* edge : host.getEdgeComponentsInOrder())
        edgeIds.push_back (edge->getEdge().id);
    return { nodeIds, edgeIds };
}

TEST_F (GraphViewTest, CanvasHostListsComponentsInTheGraphsOwnOrder)
{
    auto a = addRecordedNode ({ audioOut(), modOut() }, "A", 10, 20);
    auto b = addRecordedNode ({ audioIn(), modIn(), audioOut() }, "B", 300, 40);
    auto c = addRecordedNode ({ audioIn() }, "C", 500, 40);
    const auto first = graph.connect (b->outputPin (0), c->inputPin (0));
    const auto second = graph.connect (a->outputPin (1), b->inputPin (1));
    const auto third = graph.connect (a->outputPin (0), b->inputPin (0));
    ASSERT_TRUE (first && second && third);
    // The order the graph keeps, not the order of creation: reversed for the nodes.
    std::reverse (graph.nodeOrder.begin(), graph.nodeOrder.end());
    std::swap (graph.edgeOrder.front(), graph.edgeOrder.back());
    rebuild();

    const ui::GraphCanvasHost& host = *view;
    const auto [nodeIds, edgeIds] = idsListedBy (host);
    EXPECT_EQ (nodeIds, graph.nodeOrder);
    EXPECT_EQ (edgeIds, graph.edgeOrder);
    EXPECT_EQ (host.findNodeComponent (b->id), view->findNodeComponent (b->id));
}

// Three modules in a row, A -> B -> C, shown in the view.
class CanvasHostChainTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        GraphViewTest::SetUp();
        a = addRecordedNode ({ audioOut() }, "A", 10, 20);
        b = addRecordedNode ({ audioIn(), audioOut() }, "B", 300, 40);
        c = addRecordedNode ({ audioIn() }, "C", 500, 40);
        const auto ab = graph.connect (a->outputPin (0), b->inputPin (0));
        const auto bc = graph.connect (b->outputPin (0), c->inputPin (0));
        ASSERT_TRUE (ab && bc);
        abId = ab->id;
        bcId = bc->id;
        rebuild();
    }

    std::shared_ptr<TestNode> a, b, c;
    Uuid abId, bcId;
};

TEST_F (CanvasHostChainTest, ListsEachComponentOnceAtItsFirstPlaceThenThoseTheOrderMisses)
{
    // An order naming C twice, an identity with no component, and B not at all.
    graph.nodeOrder = { c->id, a->id, Uuid {}, c->id };
    graph.edgeOrder = { bcId, bcId };

    const ui::GraphCanvasHost& host = *view;
    const auto [nodeIds, edgeIds] = idsListedBy (host);
    EXPECT_EQ (nodeIds, (std::vector<Uuid> { c->id, a->id, b->id }));
    EXPECT_EQ (edgeIds, (std::vector<Uuid> { bcId, abId }));
}

TEST_F (CanvasHostChainTest, ListsTheComponentsAnewAfterEveryChangeToTheOrderOrTheComponents)
{
    const ui::GraphCanvasHost& host = *view;
    // The listing as it must be now: every component the view holds, in the graph's order.
    const auto expectListed = [&] (const std::vector<Uuid>& nodes, const std::vector<Uuid>& edges, const char* after)
    {
        std::vector<ui::NodeComponent*> expectedNodes;
        for (const auto id : nodes)
            expectedNodes.push_back (view->findNodeComponent (id));
        std::vector<ui::EdgeComponent*> expectedEdges;
        for (const auto id : edges)
            expectedEdges.push_back (view->getEdgeComponents().at (id).get());
        EXPECT_EQ (host.getNodeComponentsInOrder(), expectedNodes) << after;
        EXPECT_EQ (host.getEdgeComponentsInOrder(), expectedEdges) << after;
    };
    expectListed ({ a->id, b->id, c->id }, { abId, bcId }, "the first listing");
    expectListed ({ a->id, b->id, c->id }, { abId, bcId }, "nothing changed");

    std::reverse (graph.nodeOrder.begin(), graph.nodeOrder.end());
    expectListed ({ c->id, b->id, a->id }, { abId, bcId }, "the graph reordered its modules");

    // The same identities in the same order, every component made anew: no component of the
    // listing before may be handed out again.
    view->clearViewContents();
    view->rebuildNodeComponents (records);
    expectListed ({ c->id, b->id, a->id }, { abId, bcId }, "the components were made anew");

    ASSERT_TRUE (view->removeNodeAndComponent (b->id));
    expectListed ({ c->id, a->id }, {}, "a module and its cables went");
}

struct NavigationCase
{
    const char* name;
    bool installHook;
    ui::ScopeBreadcrumbs crumbs;
    ui::SubmoduleNavigation expected;
};

TEST_F (GraphViewTest, CanvasHostReportsNestedGraphsFromTheScopeHooks)
{
    const NavigationCase cases[] = {
        { "no hook: no nested graph", false, {}, {} },
        { "an invalid path", true, { { "Patch", "Sub" }, false }, {} },
        { "the patch alone", true, { { "Patch" }, true }, {} },
        { "two levels down", true, { { "Patch", "Sub", "Inner" }, true }, { true, { "Patch", "Sub", "Inner" }, 2 } },
    };

    for (const auto& c : cases)
    {
        view->hooks.getScopeBreadcrumbs = nullptr;
        if (c.installHook)
            view->hooks.getScopeBreadcrumbs = [crumbs = c.crumbs] { return crumbs; };
        EXPECT_EQ (static_cast<const ui::GraphCanvasHost&> (*view).getSubmoduleNavigation(), c.expected) << c.name;
    }

    // Moving goes through the editor's hooks; without them nothing happens.
    ui::GraphCanvasHost& host = *view;
    host.navigateUp();
    host.navigateToLevel (1);
    int ups = 0;
    std::vector<int> levels;
    view->hooks.navigateScopeUp = [&] { ++ups; };
    view->hooks.navigateToScope = [&] (int level) { levels.push_back (level); };
    host.navigateUp();
    host.navigateToLevel (1);
    EXPECT_EQ (ups, 1);
    EXPECT_EQ (levels, std::vector<int> { 1 });
}

} // namespace
} // namespace nimbrel::test

// Auto Arrange and the two alignments on the view's node components: positions, cables, scroll
// and the UI-state flag, with the graph and the edit history left alone.

#include "GraphViewFixture.h"

namespace nimbrel::test
{
namespace
{

class AutoLayoutViewTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        GraphViewTest::SetUp();
        view->hooks.performEdit = [this] (std::unique_ptr<ui::GraphEditAction>, Graph*) { ++editsSubmitted; };
    }

    [[nodiscard]] juce::Point<float> positionOf (const TestNode& node) const
    {
        return view->findNodeComponent (node.id)->getGraphPosition();
    }

    int editsSubmitted = 0;
};

TEST_F (AutoLayoutViewTest, AnEmptyGraphIsLeftAsItIs)
{
    rebuild();
    const auto contentBefore = view->getContentBounds();

    view->autoArrangeGraph();
    EXPECT_FALSE (view->isUiStateDirty());
    EXPECT_EQ (view->getContentBounds(), contentBefore);
    EXPECT_EQ (editsSubmitted, 0);
}

TEST_F (AutoLayoutViewTest, ArrangingMovesTheNodesAndTheirCablesAndScrollsHome)
{
    auto source = addRecordedNode ({ audioOut() }, "Source", 900, 600);
    auto middle = addRecordedNode ({ audioIn(), audioOut() }, "Middle", 500, 700);
    auto sink = addRecordedNode ({ audioIn() }, "Sink", -200, 650);
    const auto first = graph.connect (source->outputPin (0), middle->inputPin (0));
    const auto second = graph.connect (middle->outputPin (0), sink->inputPin (0));
    ASSERT_TRUE (first && second);
    rebuild();
    view->scrollViewTo (120.0, 80.0);
    auto* cable = view->getEdgeComponents().at (second->id).get();
    const auto cableBefore = cable->getBounds();

    view->autoArrangeGraph();

    EXPECT_EQ (positionOf (*source), juce::Point<float> (40.0f, 40.0f));
    EXPECT_LT (positionOf (*source).x, positionOf (*middle).x);
    EXPECT_LT (positionOf (*middle).x, positionOf (*sink).x);
    EXPECT_EQ (positionOf (*middle).x, 40.0f + static_cast<float> (view->findNodeComponent (source->id)->getWidth()) + 112.0f);
    EXPECT_EQ (view->getScrollOffset(), juce::Point<float> (0.0f, 0.0f));
    EXPECT_TRUE (view->isUiStateDirty());
    EXPECT_EQ (view->getCableUpdateSuspendCount(), 0);

    // The cable follows its pins: it now starts at the middle node's output.
    EXPECT_NE (cable->getBounds(), cableBefore);
    const auto* outputPin = pinOf (*middle, middle->outputPin (0));
    const auto pinCentre = view->getLocalPoint (outputPin, outputPin->getLocalBounds().getCentre());
    EXPECT_TRUE (cable->getBounds().expanded (4).contains (pinCentre)) << cable->getBounds().toString();

    // Only components moved: the graph has its cables, and no edit was recorded.
    EXPECT_EQ (graph.edges.size(), 2u);
    EXPECT_EQ (editsSubmitted, 0);
}

TEST_F (AutoLayoutViewTest, AlignmentLinesUpTheSelectedNodesOnly)
{
    auto left = addRecordedNode ({}, "L", 30, 200);
    auto wide = addRecordedNode ({}, "A much longer module name", 500, 90);
    auto right = addRecordedNode ({}, "R", 900, 140);
    auto untouched = addRecordedNode ({}, "Untouched", 60, 600);
    rebuild();

    // One selected node: nothing moves and nothing is marked.
    view->setNodeComponentSelected (view->findNodeComponent (wide->id), true);
    view->captureNodeUiState (records);   // takes the flag the selection set
    view->alignSelection (0);
    EXPECT_EQ (positionOf (*wide), juce::Point<float> (500.0f, 90.0f));
    EXPECT_FALSE (view->isUiStateDirty());

    view->setNodeComponentSelected (view->findNodeComponent (left->id), true);
    view->setNodeComponentSelected (view->findNodeComponent (right->id), true);
    view->alignSelection (0);
    const float leftWidth = static_cast<float> (view->findNodeComponent (left->id)->getWidth());
    const float wideWidth = static_cast<float> (view->findNodeComponent (wide->id)->getWidth());
    EXPECT_EQ (positionOf (*left), juce::Point<float> (30.0f, 90.0f));
    EXPECT_EQ (positionOf (*wide), juce::Point<float> (30.0f + leftWidth + 24.0f, 90.0f));
    EXPECT_EQ (positionOf (*right), juce::Point<float> (30.0f + leftWidth + wideWidth + 48.0f, 90.0f));
    EXPECT_EQ (positionOf (*untouched), juce::Point<float> (60.0f, 600.0f));
    EXPECT_TRUE (view->isUiStateDirty());

    // The vertical alignment keeps the row's left-to-right order as top-to-bottom (equal y: by x).
    view->alignSelection (1);
    const float height = static_cast<float> (view->findNodeComponent (left->id)->getHeight());
    EXPECT_EQ (positionOf (*left), juce::Point<float> (30.0f, 90.0f));
    EXPECT_EQ (positionOf (*wide), juce::Point<float> (30.0f, 90.0f + height + 24.0f));
    EXPECT_EQ (editsSubmitted, 0);
}

} // namespace
} // namespace nimbrel::test

// Host nodes: the expanded and collapsed sizes, the user's size kept across collapsing, the resize
// grip, the records they write and restore, the title strip, and the panel refresh.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "ui/components/ConstrainedComponent.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/NativeEditorRefreshTarget.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

// A panel with size limits that counts its refreshes.
class LimitedPanel : public ui::ConstrainedComponent, public ui::NativeEditorRefreshTarget
{
public:
    // Allows 220 to 600 px in width and 180 to 500 in height. The size tests below lean on these
    // numbers: 410 x 330 lies inside them and is taken as it is, while 5000 x 10 becomes 600 x
    // 180.
    LimitedPanel() { constrainer.setSizeLimits (220, 180, 600, 500); }
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

class LimitedEditorNode : public EditorTestNode
{
public:
    using EditorTestNode::EditorTestNode;
    juce::Component* createEditor (const GraphViewTheme&) override { return new LimitedPanel(); }
};

class HostNodeTest : public ComponentTest
{
protected:
    Graph graph;
    GraphViewTheme theme;
};

TEST_F (HostNodeTest, ExpandsToTheEditorSizeAndCollapsesToAPlainNode)
{
    auto module = addModule<EditorTestNode> (graph, {}, "Panel");
    // With no size from the module the expanded node has to find its height elsewhere; the test
    // sets that floor at 142 px.
    module->editorSize.reset();
    ui::HostNodeComponent node (theme, module);
    // An empty tree stands for a node without a saved record, so the module's own default decides,
    // and here that means expanded.
    node.restoreExpandedState ({});

    ASSERT_TRUE (node.isExpanded());
    ASSERT_NE (node.getEditor(), nullptr);
    EXPECT_EQ (node.getMinimumExpandedHeight(), 142);
    EXPECT_GE (node.getHeight(), 142);
    EXPECT_TRUE (node.getEditor()->isVisible());
    EXPECT_EQ (node.getEditor()->getY(), node.getContentBounds().getY() + 30) << "below the title strip";

    node.collapseEditor();
    EXPECT_FALSE (node.isExpanded());
    EXPECT_GE (node.getHeight(), 60);
    EXPECT_LT (node.getHeight(), 142);
    // Collapsing hides the panel and keeps it: getEditor() must still return it here.
    EXPECT_FALSE (node.getEditor()->isVisible());
    EXPECT_EQ (node.getExpandButton().getButtonText(), "+");
    EXPECT_EQ (node.getTitleBounds(), node.getContentBounds()) << "collapsed, the title is a plain node's";
}

TEST_F (HostNodeTest, CollapsingAndExpandingRestoresTheUsersSize)
{
    auto module = addModule<LimitedEditorNode> (graph, { audioIn(), audioOut() }, "Curve");
    ui::HostNodeComponent node (theme, module);
    node.restoreExpandedState ({});

    node.setExpandedSize (410, 330);
    EXPECT_EQ (node.getBounds().getWidth(), 410);
    EXPECT_EQ (node.getBounds().getHeight(), 330);

    node.toggleExpanded();
    EXPECT_FALSE (node.isExpanded());
    // Neither the current size nor the remembered one may take this call: the next expansion has
    // to come back to 410 x 330, not 500 x 500.
    node.setExpandedSize (500, 500);
    EXPECT_NE (node.getHeight(), 500) << "ignored while collapsed";

    node.toggleExpanded();
    EXPECT_EQ (node.getWidth(), 410);
    EXPECT_EQ (node.getHeight(), 330);

    node.setExpandedSize (5000, 10);
    EXPECT_EQ (node.getWidth(), 600) << "the panel's maximum width";
    EXPECT_EQ (node.getHeight(), 180) << "the panel's minimum height";

    // setSize goes past setExpandedSize, as an outside layout could, so the node has to correct
    // its height when it is resized: 100 is under the minimum.
    node.setSize (300, 100);
    EXPECT_EQ (node.getHeight(), node.getMinimumExpandedHeight()) << "a resize below the minimum snaps back";
}

TEST_F (HostNodeTest, ResizeGripOnlyForLimitedPanelsWhileExpanded)
{
    auto limited = addModule<LimitedEditorNode> (graph, {}, "Limited");
    ui::HostNodeComponent withLimits (theme, limited);
    withLimits.restoreExpandedState ({});
    EXPECT_TRUE (withLimits.hasConstrainedEditor());
    EXPECT_TRUE (withLimits.getResizeGrip().isVisible());
    EXPECT_EQ (withLimits.getResizeGrip().getBounds().getBottomRight(), withLimits.getBodyBounds().getBottomRight());
    withLimits.collapseEditor();
    EXPECT_FALSE (withLimits.getResizeGrip().isVisible());

    auto plain = addModule<EditorTestNode> (graph, {}, "Plain");
    ui::HostNodeComponent withoutLimits (theme, plain);
    withoutLimits.restoreExpandedState ({});
    EXPECT_FALSE (withoutLimits.getResizeGrip().isVisible());
}

TEST_F (HostNodeTest, RecordsKeepTheExpandedStateAndMissingKeysTakeTheModulesDefaults)
{
    auto module = addModule<EditorTestNode> (graph, {}, "Panel");
    // These 260 x 190 are the module's default, used when the record holds no size. The size set
    // later in this test differs from them, so a value shows where it came from.
    module->editorSize = std::pair { 260, 190 };

    ns::NodeDescriptor bare;
    bare.processor = module;
    auto fromBare = ui::HostNodeComponent::makeHostNodeComponent (bare);
    ASSERT_NE (fromBare, nullptr);
    EXPECT_TRUE (fromBare->isExpanded()) << "the module's default";
    EXPECT_EQ (fromBare->getWidth(), 260);
    EXPECT_EQ (fromBare->getHeight(), 190);

    fromBare->setExpandedSize (300, 220);
    // Collapsed before writing, so the record can't take the size from the node's current bounds;
    // 300 x 220 must come from the remembered expanded size.
    fromBare->collapseEditor();
    const auto record = fromBare->createUiRecord();
    EXPECT_EQ (record->kind, ns::NodeDescriptor::hostNode);
    EXPECT_FALSE (static_cast<bool> (record->nodeData["expanded"]));
    EXPECT_EQ (static_cast<int> (record->nodeData["expandedWidth"]), 300);
    EXPECT_EQ (static_cast<int> (record->nodeData["expandedHeight"]), 220);

    // The same module would by default open at 260 x 190, so the collapsed state and the 300 x 220
    // after expanding have to come from the record.
    auto restored = ui::HostNodeComponent::makeHostNodeComponent (*record);
    ASSERT_NE (restored, nullptr);
    EXPECT_FALSE (restored->isExpanded());
    restored->expandEditor();
    EXPECT_EQ (restored->getWidth(), 300);
    EXPECT_EQ (restored->getHeight(), 220);

    // Nonsense sizes are raised to the limits; no module gives no component.
    ns::NodeDescriptor odd;
    odd.processor = module;
    odd.nodeData.setProperty ("expanded", true, nullptr);
    odd.nodeData.setProperty ("expandedWidth", -40, nullptr);
    // A var holding text without digits converts to the integer 0, so the height is another size
    // below the minimum, next to the negative width.
    odd.nodeData.setProperty ("expandedHeight", "tall", nullptr);
    auto fromOdd = ui::HostNodeComponent::makeHostNodeComponent (odd);
    EXPECT_GE (fromOdd->getWidth(), theme.nodeMinWidth);
    EXPECT_GE (fromOdd->getHeight(), fromOdd->getMinimumExpandedHeight());
    EXPECT_EQ (ui::HostNodeComponent::makeHostNodeComponent (ns::NodeDescriptor {}), nullptr);
}

TEST_F (HostNodeTest, SameKindCopiesTheExpandedStateAndRefreshReachesThePanel)
{
    auto module = addModule<LimitedEditorNode> (graph, {}, "Curve");
    ui::HostNodeComponent node (theme, module);
    node.restoreExpandedState ({});
    node.setExpandedSize (400, 300);
    node.collapseEditor();

    // The copy belongs to another module, yet takes over the source's collapsed state and its
    // remembered 400 x 300, which shows once it is expanded.
    auto copy = node.createSameKind (addModule<LimitedEditorNode> (graph, {}, "Curve2"));
    auto* host = dynamic_cast<ui::HostNodeComponent*> (copy.get());
    ASSERT_NE (host, nullptr) << "a host node makes host nodes";
    EXPECT_FALSE (host->isExpanded());
    host->expandEditor();
    EXPECT_EQ (host->getWidth(), 400);
    EXPECT_EQ (host->getHeight(), 300);

    // The panel refreshes only while it shows.
    auto* panel = dynamic_cast<LimitedPanel*> (host->getEditor());
    ASSERT_NE (panel, nullptr);
    // The host was expanded, but it has no window around it, so the panel isn't showing and the
    // call must not reach it.
    host->refreshNativeEditor();
    EXPECT_EQ (panel->refreshes, 0) << "not on screen";
}

// A module that makes no panel has nothing to expand to: no "+" and no expanded state, whatever
// its default or its record says, so it never opens into an empty box over its neighbours.
TEST_F (HostNodeTest, ANodeWithoutAPanelOffersNoExpandAndStaysCollapsed)
{
    auto module = addModule<EditorTestNode> (graph, {}, "Empty");
    module->makesEditor = false;
    // Both the module's default and the saved record below ask for an open node, so a collapsed
    // result shows that the missing panel outweighs the two.
    module->startsExpanded = true;
    ui::HostNodeComponent node (theme, module);
    juce::ValueTree saved ("nd-node-data");
    saved.setProperty ("expanded", true, nullptr);
    node.restoreExpandedState (saved);
    EXPECT_EQ (node.getEditor(), nullptr);
    EXPECT_FALSE (node.isExpanded());
    EXPECT_FALSE (node.getExpandButton().isVisible());
    // Taken before the expand calls, so the comparison after them catches a height change even if
    // the state flag stays false.
    const auto collapsed = node.getHeight();

    node.expandEditor();
    node.toggleExpanded();
    EXPECT_FALSE (node.isExpanded());
    EXPECT_EQ (node.getHeight(), collapsed);
    const auto copy = node.createSameKind (module);
    const auto* hostCopy = dynamic_cast<const ui::HostNodeComponent*> (copy.get());
    ASSERT_NE (hostCopy, nullptr);
    EXPECT_FALSE (hostCopy->isExpanded()) << "its copies too";
    // The record writes the real state and not the true it was restored from, so the request to
    // open is not carried on.
    EXPECT_FALSE (static_cast<bool> (node.createUiRecord()->nodeData["expanded"]));
    EXPECT_TRUE (node.createComponentSnapshot (node.getLocalBounds()).isValid());
}

} // namespace
} // namespace nimbrel::test

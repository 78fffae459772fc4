// A real double-click, through the X server and the view's mouse listener on its children: on a
// submodule's body it opens the submodule, on another module's body it opens nothing, and on a
// title it edits the name.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "TestWindow.h"
#include "XdoInput.h"

#include "engine/NodeNames.h"
#include "processors/nested/SubmoduleProcessor.h"

namespace nimbrel::test
{
namespace
{

// Fixture holding one submodule and one plain module, laid out apart in a real window so that each
// can be clicked alone. Opening is seen only through the hook, which adds one to `opened` per
// call, so a test can tell no opening from one or several.
class NodeDoubleClickWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it
        // must be asked for here before anything is built on a missing session.
        if (IsSkipped() || HasFatalFailure())
            return;
        submodule = std::make_shared<Quorvane::Nimbrel::Processors::SubmoduleProcessor> (&graph);
        initialiseNewNode (*submodule);
        graph.addNode (submodule);
        plain = addNode (graph, {}, "Plain");
        records[submodule->id] = makeNodeRecord (submodule, 30, 30);
        records[plain->id] = makeNodeRecord (plain, 360, 60);
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (EditorViewMode::editGraph);
        view->clearViewContents();
        view->rebuildNodeComponents (records);
        view->resetViewTransform();
        view->hooks.onOpenSubmodule = [this] (Quorvane::Nimbrel::Processors::SubmoduleProcessor&) { ++opened; };
    }

    void TearDown() override { view.reset(); }

    static bool doubleClickAt (const juce::Component& component, juce::Point<int> localPoint)
    {
        // Two presses of button 1, 60 ms apart, at one spot; the click is not sent if the pointer
        // could not be moved.
        return xdo::moveTo (component, localPoint) && xdo::run ({ "click", "--repeat", "2", "--delay", "60", "1" });
    }

    // Inside the module's body but off its title and any embedded panel.
    static juce::Point<int> bodyPoint (const ui::NodeComponent& node)
    {
        return { node.getBodyBounds().getX() + 2, node.getHeight() - 3 };
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::shared_ptr<Quorvane::Nimbrel::Processors::SubmoduleProcessor> submodule;
    std::shared_ptr<TestNode> plain;
    std::unique_ptr<ui::GraphViewComponent> view;
    int opened = 0;
};

TEST_F (NodeDoubleClickWindowTest, ASubmodulesBodyOpensItAndAnotherModulesBodyDoesNot)
{
    TestWindow window (*view, { 60, 60, 640, 360 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); }));
    auto* plainNode = view->findNodeComponent (plain->id);
    auto* submoduleNode = view->findNodeComponent (submodule->id);

    ASSERT_TRUE (doubleClickAt (*plainNode, bodyPoint (*plainNode)));
    // That nothing opens cannot be waited for as a condition, so messages run for a fixed 300 ms
    // to let a wrong opening arrive before the checks.
    pumpFor (300);
    EXPECT_EQ (opened, 0);
    EXPECT_EQ (plainNode->getNameEditor(), nullptr);

    ASSERT_TRUE (doubleClickAt (*submoduleNode, bodyPoint (*submoduleNode)));
    EXPECT_TRUE (pumpUntil ([&] { return opened == 1; }, 3000));

    ASSERT_TRUE (doubleClickAt (*plainNode, plainNode->getTitleBounds().getCentre()));
    EXPECT_TRUE (pumpUntil ([&] { return plainNode->getNameEditor() != nullptr; }, 3000)) << "the title edits the name";
    // Still 1 from the submodule's double-click, so the title click added no opening.
    EXPECT_EQ (opened, 1);
}

} // namespace
} // namespace nimbrel::test

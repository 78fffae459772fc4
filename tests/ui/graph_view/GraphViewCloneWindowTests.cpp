// The Ctrl-drag clone in a real window on the X display, with the pointer and the Ctrl key driven
// by xdotool: the drag offset comes from screen coordinates while the clone moves under the pointer.

#include "DuplicableTestModule.h"
#include "GraphEditFixture.h"
#include "MessagePump.h"
#include "TestWindow.h"
#include "XdoInput.h"

namespace nimbrel::test
{
namespace
{

class GraphViewCloneWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so both are checked
        // here before the view is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        module = addDuplicableModule (graph, { audioOut ("Audio out") }, "Source");
        records[module->id] = makeNodeRecord (module, 40, 60);
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (EditorViewMode::editGraph);
        view->clearViewContents();
        view->rebuildNodeComponents (records);
        view->resetViewTransform();
        installRecordingHook (*view);
    }

    void TearDown() override
    {
        // The history is emptied while the view still exists, so no recorded edit outlives it.
        history.clearUndoHistory();
        view.reset();
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::shared_ptr<DuplicableTestModule> module;
    std::unique_ptr<ui::GraphViewComponent> view;
};

TEST_F (GraphViewCloneWindowTest, CtrlDragWithThePointerLeavesTheSourceAndRecordsOneClone)
{
    TestWindow window (*view, { 60, 60, 640, 360 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); }));
    auto* source = view->findNodeComponent (module->id);
    ASSERT_NE (source, nullptr);
    const juce::Point<int> grip (12, 30);
    // getComponentAt returns the deepest child under the point, so getting the source itself back
    // rules out a child that would take the press instead.
    ASSERT_EQ (source->getComponentAt (grip), source) << "the grip is on the node's body";

    ASSERT_TRUE (xdo::moveTo (*source, grip));
    pumpFor (100);
    ASSERT_TRUE (xdo::press());
    pumpFor (100);
    // Ctrl goes down after the button and comes up after the release, so the drag's moves and the
    // drop all happen with it held.
    ASSERT_TRUE (xdo::run ({ "keydown", "ctrl" }));
    for (const auto step : { juce::Point<int> (10, 5), juce::Point<int> (30, 20), juce::Point<int> (60, 40) })
    {
        // Each target is the grip plus a total offset from the source, which stays put, so the
        // steps do not add up.
        ASSERT_TRUE (xdo::moveTo (*source, grip + step));
        pumpFor (100);
    }
    ASSERT_TRUE (xdo::release());
    ASSERT_TRUE (xdo::run ({ "keyup", "ctrl" }));
    ASSERT_TRUE (pumpUntil ([&] { return ! submittedNames.empty(); }, 3000));

    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Clone Node" }) << "one edit, and no move";
    EXPECT_EQ (source->getGraphPosition(), juce::Point<float> (40.0f, 60.0f));
    ASSERT_EQ (graph.nodeOrder.size(), 2u);
    const auto cloneId = graph.nodeOrder.back();
    auto* clone = view->findNodeComponent (cloneId);
    ASSERT_NE (clone, nullptr);
    const auto dropped = clone->getGraphPosition();
    // SetUp reset the view transform, so the last step counts one to one: 40 + 60 and 60 + 40 give
    // 100, 100.
    EXPECT_EQ (dropped, juce::Point<float> (100.0f, 100.0f)) << "the clone lands where the pointer left it";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (graph.nodeOrder.size(), 1u);
    EXPECT_TRUE (source->isSelected());
    ASSERT_TRUE (history.redo());
    // The clone is looked up again by id, because undo took its node out of the graph and the
    // earlier pointer may no longer be valid.
    ASSERT_NE (view->findNodeComponent (cloneId), nullptr);
    EXPECT_EQ (view->findNodeComponent (cloneId)->getGraphPosition(), dropped);
}

} // namespace
} // namespace nimbrel::test

// Deleting a module and undoing it, seen in a real window on the X display, saved as PNGs.

#include "GraphEditFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "ui/components/ThemeColourConversion.h"

namespace nimbrel::test
{
namespace
{

// Stands on the window fixture and not on GraphViewTest, so it has a graph and records of its own,
// and each test builds its view.
class GraphEditWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    // The graph is a member of this class and the history of a base, so the graph would be
    // destroyed first. Clearing here releases the recorded actions while the graph still exists.
    void TearDown() override { history.clearUndoHistory(); }

    // How much of a module's header (view coordinates) shows in the header colour on the image.
    static int headerPixels (const juce::Image& image, juce::Rectangle<int> header)
    {
        // Trims 8 px at the sides and 4 px above and below, which leaves the inner part of the
        // header. Colours within 24 of the header's count as a match.
        return countPixelsNear (image, header.reduced (8, 4), juce::Colour (0xFF262C34u), 24);
    }

    Graph graph;
    ns::NodeDescriptorMap records;
};

// Counts pixels of the header and cable colours in fixed areas before the deletion, after it and
// after the undo. The limits are fractions of the first count, so small drawing differences do not
// matter.
TEST_F (GraphEditWindowTest, DeletedModuleAndItsCablesDisappearAndUndoBringsThemBack)
{
    auto source = addNode (graph, { audioOut() }, "Source");
    auto middle = addNode (graph, { audioIn(), audioOut() }, "Middle");
    auto sink = addNode (graph, { audioIn() }, "Sink");
    records[source->id] = makeNodeRecord (source, 20, 60);
    records[middle->id] = makeNodeRecord (middle, 260, 60);
    records[sink->id] = makeNodeRecord (sink, 500, 60);
    graph.connect (source->outputPin (0), middle->inputPin (0));
    graph.connect (middle->outputPin (0), sink->inputPin (0));

    // Local to the test and declared after its graph and modules; the window below shows it.
    ui::GraphViewComponent view (&graph);
    view.setFrontPanelViewMode (EditorViewMode::editGraph);
    view.clearViewContents();
    view.rebuildNodeComponents (records);
    view.resetViewTransform();
    installRecordingHook (view);

    TestWindow window (view, { 40, 40, 760, 300 });
    // The areas to be measured depend on the layout, so the view must be on screen at its final
    // width first.
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing() && view.getWidth() == 760; }));

    const GraphViewTheme theme;
    auto* middleNode = view.findNodeComponent (middle->id);
    ASSERT_NE (middleNode, nullptr);
    // Measured now and kept, because the deletion removes the component while its place on the
    // screen is still needed.
    const auto middleHeader = view.getLocalArea (middleNode, juce::Rectangle<int> (middleNode->getWidth(), theme.nodeHeaderHeight));
    // The cable's bounds without their ends, where the pin dots are drawn in the same colour.
    const auto cableArea = view.getEdgeComponents().begin()->second->getBounds().reduced (14, 0);
    // A cable at rest is drawn at alpha 0.78.
    const auto cableColour = juce::Colours::black.overlaidWith (ui::toColour (theme.cCableAudio).withAlpha (0.78f));

    const auto before = window.snapshot();
    saveSnapshot (before, "graph-edit-before-delete");
    const auto headerBefore = headerPixels (before, middleHeader);
    // More matches than a single pixel row could give, so the header is visibly filled before it
    // is expected to vanish.
    ASSERT_GT (headerBefore, middleHeader.getWidth());
    // Both cables end at the middle module, so whichever of them comes first in the map disappears
    // with it.
    const auto cableBefore = countPixelsNear (before, cableArea, cableColour, 24);
    ASSERT_GT (cableBefore, cableArea.getWidth() / 2);

    middleNode->setSelected (true);
    view.deleteSelectionUndoable();
    // Lets pending repaints run, so that the snapshot shows the state after the edit.
    pumpPendingMessages();
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Delete Node" });
    EXPECT_EQ (view.getNodeComponents().size(), 2u);
    EXPECT_TRUE (view.getEdgeComponents().empty());

    const auto deleted = window.snapshot();
    const auto file = saveSnapshot (deleted, "graph-edit-after-delete");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_LT (headerPixels (deleted, middleHeader), headerBefore / 10) << "the module is gone from the screen";
    EXPECT_LT (countPixelsNear (deleted, cableArea, cableColour, 24), cableBefore / 10) << "and so are its cables";

    ASSERT_TRUE (history.undo());
    pumpPendingMessages();
    const auto restored = window.snapshot();
    saveSnapshot (restored, "graph-edit-after-undo");
    EXPECT_EQ (view.getEdgeComponents().size(), 2u);
    // Half the first count is enough, since the undo brings the module back selected and so drawn
    // differently.
    EXPECT_GT (headerPixels (restored, middleHeader), headerBefore / 2) << "the module is back where it was";
    EXPECT_GT (countPixelsNear (restored, cableArea, cableColour, 24), cableBefore / 2) << "with its cables";
    // Allows a twentieth of the image to differ, which is 11400 pixels at 760 by 300.
    EXPECT_LT (countDifferentPixels (before, restored, 24), before.getWidth() * before.getHeight() / 20)
        << "the view looks as before, but for the restored selection";
}

} // namespace
} // namespace nimbrel::test

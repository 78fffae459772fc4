// The curve control, submodule and Pd patch panels inside host nodes of a graph view in a real
// window: saved as a PNG and probed where each panel draws something of its own.

#include "../graph_view/GraphViewFixture.h"
#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "documents/NodeDescriptor.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/components/CurveControlPanel.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/PdPatchEditor.h"
#include "ui/components/PdPatchPanel.h"
#include "ui/components/SubmodulePanel.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

// Modules created by their registered type names go into a graph, together with records that tell
// the view where and as what kind of node to show them. The view builds its components from those
// records, sits in a real window and is captured once. The checks then convert panel bounds to
// view coordinates and probe that single image. The window must be showing at its full size before
// the capture, since the probe positions are worked out from the final layout.
class ModulePanelsWindowTest : public RealWindowTest
{
protected:
    // Creates the module, initialises it as a new node, adds it to the graph and files a record
    // under its id. The position goes into the record, not into the module, so the view learns of
    // it only through rebuildNodeComponents.
    std::shared_ptr<NodeProcessor> addRegistered (const char* typeName, float x, float y)
    {
        auto module = processors::createProcessor (typeName, &graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        graph.addNode (module);
        records[module->id] = makeNodeRecord (module, x, y);
        // Marked as a host node before the view reads the record, because the test casts each
        // component to HostNodeComponent and needs its editor.
        records[module->id]->kind = ns::NodeDescriptor::hostNode;
        return module;
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    GraphViewTheme theme;
};

TEST_F (ModulePanelsWindowTest, CurveSubmoduleAndPdPanelsInHostNodes)
{
    auto pd = addRegistered ("PdPatchProcessor", 20, 20);
    auto curve = addRegistered ("CurveControlProcessor", 640, 20);
    auto submodule = addRegistered ("SubmoduleProcessor", 640, 420);

    ui::GraphViewComponent view (&graph);
    view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    view.clearViewContents();
    view.rebuildNodeComponents (records);
    view.resetViewTransform();

    TestWindow window (view, { 20, 20, 1180, 640 });
    // Showing a window and laying it out take messages, so the loop is pumped until the view has
    // its full width of 1180.
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing() && view.getWidth() == 1180; }));

    const auto hostOf = [&] (const std::shared_ptr<NodeProcessor>& module)
    {
        return dynamic_cast<ui::HostNodeComponent*> (view.findNodeComponent (module->id));
    };
    auto* pdHost = hostOf (pd);
    auto* curveHost = hostOf (curve);
    auto* submoduleHost = hostOf (submodule);
    ASSERT_TRUE (pdHost != nullptr && curveHost != nullptr && submoduleHost != nullptr);
    auto* pdPanel = dynamic_cast<ui::PdPatchPanel*> (pdHost->getEditor());
    auto* curvePanel = dynamic_cast<ui::CurveControlPanel*> (curveHost->getEditor());
    auto* submodulePanel = dynamic_cast<ui::SubmodulePanel*> (submoduleHost->getEditor());
    ASSERT_NE (pdPanel, nullptr);
    ASSERT_NE (curvePanel, nullptr);
    ASSERT_NE (submodulePanel, nullptr);
    ASSERT_TRUE (pdHost->isExpanded() && curveHost->isExpanded());

    const auto image = window.snapshot();
    const auto file = saveSnapshot (image, "module-panels-curve-submodule-pd");
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // The default curve crosses the middle of its plot in the selection colour.
    const auto curveArea = view.getLocalArea (curvePanel, curvePanel->getLocalBounds());
    // The plot lies 40 pixels in from the left, 14 from the right, 18 from the top and 30 from the
    // bottom. A panel of 354 by 248 at the origin has a plot of 300 by 200, with its middle at
    // (190, 118).
    const juce::Point<int> plotMiddle (curveArea.getX() + 40 + (curveArea.getWidth() - 54) / 2,
                                       curveArea.getY() + 18 + (curveArea.getHeight() - 48) / 2);
    // A square of 5 by 5 pixels leaves room for rounding and for the soft edges of the line; one
    // pixel close to the colour is enough.
    EXPECT_GT (countPixelsNear (image, juce::Rectangle<int> (5, 5).withCentre (plotMiddle), ui::toColour (theme.cNodeOutlineSelected), 50), 0);
    // This strip ends 12 pixels below the panel's top and 24 from its left, so it stays clear of
    // the plot, which starts at 18 and 40.
    EXPECT_EQ (countPixelsNear (image, { curveArea.getX() + 4, curveArea.getY() + 4, 20, 8 }, ui::toColour (theme.cNodeOutlineSelected), 50), 0)
        << "nothing of the curve outside its plot";

    // The submodule's Edit button sits in the middle of its panel and differs from the panel.
    const auto buttonArea = view.getLocalArea (&submodulePanel->getEditButton(), submodulePanel->getEditButton().getLocalBounds());
    const auto panelArea = view.getLocalArea (submodulePanel, submodulePanel->getLocalBounds());
    EXPECT_EQ (buttonArea.getCentre(), panelArea.getCentre());
    // The button is probed four pixels under its top edge, away from the label in its middle, and
    // the panel close to its corner.
    EXPECT_FALSE (coloursClose (probePixel (image, buttonArea.getCentreX(), buttonArea.getY() + 4),
                                probePixel (image, panelArea.getX() + 3, panelArea.getY() + 3), 6));

    // The Pd panel shows the module's editor: text boxes of their own colour inside the editor's.
    auto* editor = dynamic_cast<ui::PdPatchEditor*> (pdPanel->getEmbeddedEditor());
    ASSERT_NE (editor, nullptr);
    const auto patchBox = view.getLocalArea (&editor->getPatchEditor(), editor->getPatchEditor().getLocalBounds());
    // Both probes share a column and lie on either side of the box's bottom edge, 6 pixels above
    // it and 4 below.
    const auto patchInside = probePixel (image, patchBox.getRight() - 30, patchBox.getBottom() - 6);
    const auto around = probePixel (image, patchBox.getRight() - 30, patchBox.getBottom() + 4);
    EXPECT_FALSE (coloursClose (patchInside, around, 3)) << patchInside.toDisplayString (true) << " " << around.toDisplayString (true);
    EXPECT_GE (editor->getManifestSection().getHeight(), 80);
}

} // namespace
} // namespace nimbrel::test

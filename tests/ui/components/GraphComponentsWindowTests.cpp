// Plain, host, muted and selected nodes with their cables, drawn by a graph view in a real window:
// saved as a PNG and probed pixel by pixel.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "documents/NodeDescriptor.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using ui::toColour;
namespace ns = Quorvane::Nimbrel::Serialization;

// Builds a graph of four nodes and two cables, describes each node's place, kind and selection in
// a record, and lets a graph view make its components from those records. The view is put in a
// window and captured once, and the colour checks then read single pixels of that image. To find a
// pixel, a check takes bounds from a component and converts them to the view's coordinates, which
// must match the image's. The records and cables have to exist before the view is rebuilt, so
// SetUp makes them and the test makes the view.
std::unique_ptr<ns::NodeDescriptor> recordAt (const std::shared_ptr<NodeProcessor>& node, float x, float y,
                                              std::int32_t kind = ns::NodeDescriptor::plainNode)
{
    auto record = std::make_unique<ns::NodeDescriptor>();
    record->kind = kind;
    record->processor = node;
    record->translation = ns::NodeTransform::translation (x, y);
    record->zoom = 1.0f;
    return record;
}

// The point halfway along a cable, in the view's coordinates.
juce::Point<int> cableMiddle (ui::EdgeComponent& cable)
{
    const auto& path = cable.updatePath();
    // Half of the path's length is the middle of the drawn curve, not of a straight line between
    // the pins. The path is relative to the cable component, so the component's position is added.
    return (path.getPointAlongPath (path.getLength() * 0.5f) + cable.getPosition().toFloat()).roundToInt();
}

class GraphComponentsWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so it has to be
        // checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;

        plain = addNode (graph, { audioIn(), audioOut() }, "Plain");
        host = addModule<EditorTestNode> (graph, { audioIn(), audioOut() }, "Host");
        muted = addNode (graph, { audioIn(), audioOut() }, "Muted");
        // Muting is set on the module itself, while selection further down is set on the node's
        // record.
        muted->muted = true;
        selected = addNode (graph, { audioIn(), modOut() }, "Selected");

        // Records are keyed by the module's id, the same id the test later uses to find each
        // component.
        records[plain->id] = recordAt (plain, 30, 60);
        records[host->id] = recordAt (host, 250, 30, ns::NodeDescriptor::hostNode);
        records[muted->id] = recordAt (muted, 30, 240);
        records[selected->id] = recordAt (selected, 560, 230);
        records[selected->id]->selected = true;

        toHost = graph.connect (plain->outputPin (0), host->inputPin (0));
        toSelected = graph.connect (muted->outputPin (0), selected->inputPin (0));
        // The test reads the ids of both cables without checking again, so a refused connection
        // has to stop it here.
        ASSERT_TRUE (toHost && toSelected);
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::shared_ptr<TestNode> plain, muted, selected;
    std::shared_ptr<EditorTestNode> host;
    std::optional<Graph::Edge> toHost, toSelected;
    GraphViewTheme theme;
};

TEST_F (GraphComponentsWindowTest, PlainHostMutedAndSelectedNodesAndTheirCables)
{
    ui::GraphViewComponent view (&graph);
    view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    // Clearing first leaves the records as the only source of the components that follow.
    view.clearViewContents();
    view.rebuildNodeComponents (records);
    view.resetViewTransform();
    // The cable components are looked up after the rebuild, and at() throws if the cable has none.
    view.getEdgeComponents().at (toSelected->id)->setSelected (true);

    // Declared after the view, so the window is destroyed before the view it shows.
    TestWindow window (view, { 40, 40, 760, 400 });
    // The snapshot must wait until the view is on screen at its full width, or the positions
    // probed below would not match it.
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing() && view.getWidth() == 760; }));
    ASSERT_EQ (view.getNodeComponents().size(), 4u);
    // The cast gives null for any other kind of node component, so it tests the record's kind as
    // well as finding the node.
    auto* hostNode = dynamic_cast<ui::HostNodeComponent*> (view.findNodeComponent (host->id));
    ASSERT_NE (hostNode, nullptr) << "a host record gives a host node";
    ASSERT_TRUE (hostNode->isExpanded());

    const auto image = window.snapshot();
    const auto file = saveSnapshot (image, "graph-components-plain-host-muted-selected");
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // Bounds are relative to the node, so they are converted to the view before a pixel is read.
    const auto areaOf = [&] (ui::NodeComponent& node, juce::Rectangle<int> local) { return view.getLocalArea (&node, local); };
    // The component is used without a null check, which rests on the four components counted
    // above.
    const auto bodyPixel = [&] (const TestNode& module)
    {
        auto& node = *view.findNodeComponent (module.id);
        const auto body = areaOf (node, node.getBodyBounds());
        return probePixel (image, body.getCentreX(), body.getBottom() - 6);
    };

    // A plain body is blue-grey, a muted body red-brown.
    const auto plainBody = bodyPixel (*plain);
    const auto mutedBody = bodyPixel (*muted);
    EXPECT_GT (plainBody.getBlue(), plainBody.getRed()) << plainBody.toDisplayString (true);
    // The test compares red minus blue, not fixed colours, because the background has a part in
    // what is seen. If the plain body's difference is -10, the muted one must be above -6.
    EXPECT_GT (mutedBody.getRed() - mutedBody.getBlue(), plainBody.getRed() - plainBody.getBlue() + 4)
        << mutedBody.toDisplayString (true) << " over the view's blue-grey background";

    // The selected node glows in its accent (its modulation output's orange) beside its body; the
    // plain node has no glow there.
    const auto besideBody = [&] (const TestNode& module)
    {
        // The probe lies 2 pixels left of the body, outside it, where only a glow can lift the red
        // above the background.
        auto& node = *view.findNodeComponent (module.id);
        const auto body = areaOf (node, node.getBodyBounds());
        return probePixel (image, body.getX() - 2, body.getBottom() - 8);
    };
    const auto glow = besideBody (*selected);
    EXPECT_GT (glow.getRed(), 20) << glow.toDisplayString (true);
    EXPECT_GT (glow.getRed(), glow.getBlue()) << glow.toDisplayString (true);
    const auto besidePlain = besideBody (*plain);
    // The same limit of 20 serves both ways: the selected node's red must be above it and the
    // plain node's below.
    EXPECT_LT (besidePlain.getRed(), 20) << besidePlain.toDisplayString (true);
    EXPECT_LE (besidePlain.getRed(), besidePlain.getBlue()) << "the view's background, no glow";

    // The host node shows its module's panel below its title.
    const auto panel = areaOf (*hostNode, hostNode->getEditor()->getBounds());
    // The editor's bounds are relative to the host node, hence the conversion from that node. The
    // colour must match exactly, without the tolerance that the cables get.
    EXPECT_EQ (probePixel (image, panel.getCentreX(), panel.getCentreY()), juce::Colour (0xFF3050A0u));
    EXPECT_GE (hostNode->getHeight(), 142);

    // Cables: at rest in the audio colour at 78 % over the shadow, selected in the selection colour.
    const auto restColour = probePixel (image, cableMiddle (*view.getEdgeComponents().at (toHost->id)).x,
                                        cableMiddle (*view.getEdgeComponents().at (toHost->id)).y);
    // Laid over black at 78 %, a theme channel of 200 comes to 156. The tolerance of 40 leaves
    // room for how the line is drawn.
    EXPECT_TRUE (coloursClose (restColour, juce::Colours::black.overlaidWith (toColour (theme.cCableAudio).withAlpha (0.78f)), 40))
        << restColour.toDisplayString (true);
    const auto selectedMiddle = cableMiddle (*view.getEdgeComponents().at (toSelected->id));
    EXPECT_TRUE (coloursClose (probePixel (image, selectedMiddle.x, selectedMiddle.y), juce::Colour (0xFFFF3F6Au), 40))
        << probePixel (image, selectedMiddle.x, selectedMiddle.y).toDisplayString (true);

    // Pin dots in their kind's colour.
    auto& selectedNode = *view.findNodeComponent (selected->id);
    // This node was made with a modulation output and no other, so its first output pin is the one
    // wanted.
    auto* modulationPin = selectedNode.getOutputPins().front();
    // The dot's bounds are relative to the pin, not the node, so the conversion starts from the
    // pin.
    const auto dot = view.getLocalArea (modulationPin, modulationPin->getPinDotBounds());
    EXPECT_TRUE (coloursClose (probePixel (image, dot.getCentreX(), dot.getCentreY()), toColour (theme.cPinModulation), 40));
}

} // namespace
} // namespace nimbrel::test

// The inspector beside a graph view in a real window, driven by real pointer input: hovering a
// parameter's value lights the node's pin for that parameter, and a reveal focuses the row's
// control. Saved as a PNG and probed pixel by pixel.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "documents/NodeDescriptor.h"
#include "ui/components/InspectorPanel.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

// The view on the left, the inspector on the right, as the editor window lays them out.
class InspectorWindowContent : public juce::Component
{
public:
    InspectorWindowContent (Graph& graph, const GraphViewTheme& theme) : view (&graph), panel (theme)
    {
        addAndMakeVisible (view);
        addAndMakeVisible (panel);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        panel.setBounds (area.removeFromRight (280));
        view.setBounds (area);
    }

    ui::GraphViewComponent view;
    ui::InspectorPanel panel;
};

class InspectorWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        module = addNode (graph, { audioIn(), audioOut() }, "Filter", [] (TestNode& node)
        {
            node.addFloatParameter ("cutoff", "Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f);
            node.addFloatParameter ("resonance", "Resonance", "", 0.0f, 1.0f, 0.2f);
        });
        auto record = std::make_unique<ns::NodeDescriptor>();
        record->processor = module;
        record->translation = ns::NodeTransform::translation (60, 60);
        record->zoom = 1.0f;
        records[module->id] = std::move (record);
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::shared_ptr<TestNode> module;
    GraphViewTheme theme;
};

TEST_F (InspectorWindowTest, HoveringAValueLightsTheNodesPin)
{
    InspectorWindowContent content (graph, theme);
    content.view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    content.view.clearViewContents();
    content.view.rebuildNodeComponents (records);
    content.view.resetViewTransform();

    TestWindow window (content, { 40, 40, 760, 640 });
    ASSERT_TRUE (pumpUntil ([&] { return content.isShowing() && content.getWidth() == 760; }));

    auto* node = content.view.findNodeComponent (module->id);
    ASSERT_NE (node, nullptr);
    content.panel.setNode (node);
    auto* pin = node->findPin (module->findParameter ("resonance")->pinId);
    ASSERT_NE (pin, nullptr);
    auto* row = content.panel.findRow ("resonance");
    ASSERT_NE (row, nullptr);

    const auto dot = content.getLocalArea (pin, pin->getPinDotBounds());
    const auto dotColour = [&] (const juce::Image& image) { return probePixel (image, dot.getCentreX(), dot.getCentreY()); };

    ASSERT_TRUE (xdo::moveTo (content, { 5, 470 }));
    pumpFor (100);
    const auto unlit = window.snapshot();
    ASSERT_FALSE (pin->isPinHighlighted());

    // Over the value label: the pin lights, and the picture shows it.
    ASSERT_TRUE (xdo::moveTo (row->valueLabel, row->valueLabel.getLocalBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return pin->isHighlighted(); }, 3000));
    EXPECT_EQ (content.panel.getHoveredKey(), "resonance");
    pumpFor (100);
    const auto lit = window.snapshot();
    EXPECT_TRUE (saveSnapshot (lit, "inspector-hover-lights-pin").existsAsFile());
    EXPECT_FALSE (coloursClose (dotColour (unlit), dotColour (lit), 30))
        << dotColour (unlit).toDisplayString (true) << " / " << dotColour (lit).toDisplayString (true);
    EXPECT_EQ (countDifferentPixels (unlit, lit, 30) > 0, true);

    // Away again: the light goes out.
    ASSERT_TRUE (xdo::moveTo (content, { 5, 470 }));
    ASSERT_TRUE (pumpUntil ([&] { return ! pin->isHighlighted(); }, 3000));
    EXPECT_TRUE (content.panel.getHoveredKey().empty());
    pumpFor (100);
    EXPECT_TRUE (coloursClose (dotColour (window.snapshot()), dotColour (unlit), 30));

    // A reveal focuses the row's value control.
    content.panel.revealParameter (node, "cutoff");
    ASSERT_TRUE (pumpUntil ([&] { return content.panel.findRow ("cutoff")->valueLabel.hasKeyboardFocus (true); }, 3000));
    content.panel.setNode (nullptr);
}

} // namespace
} // namespace nimbrel::test

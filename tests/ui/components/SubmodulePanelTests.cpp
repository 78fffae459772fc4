// The submodule panel: its centred button, the count of boundary ports its face shows, and what
// "Edit" does inside and outside a graph view; and the factory rows of this panel and its kin.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "canvas/ImGuiHeadless.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/nested/SubmodulePortProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/components/ConstrainedComponent.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/ProcessorEditorFactory.h"
#include "ui/components/SubmodulePanel.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <thread>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace processors = Quorvane::Nimbrel::Processors;

class SubmodulePanelTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        submodule = std::dynamic_pointer_cast<processors::SubmoduleProcessor> (processors::createProcessor ("SubmoduleProcessor", &graph));
        ASSERT_NE (submodule, nullptr);
        std::unique_ptr<juce::Component> made (ui::createProcessorEditor (*submodule, theme));
        panel.reset (dynamic_cast<ui::SubmodulePanel*> (made.get()));
        ASSERT_NE (panel, nullptr);
        made.release();
    }

    template <typename Port>
    void addInnerPort (const std::string& name)
    {
        auto port = std::make_shared<Port> (&submodule->innerGraph());
        Quorvane::Loomwork::initialiseNewNode (*port);
        port->name = name;
        submodule->innerGraph().addNode (port);
    }

    Graph graph;
    GraphViewTheme theme;
    std::shared_ptr<processors::SubmoduleProcessor> submodule;
    std::unique_ptr<ui::SubmodulePanel> panel;
};

TEST_F (SubmodulePanelTest, TheButtonStaysCentredAndKeepsItsSize)
{
    struct Case { int width, height; juce::Rectangle<int> button; };
    const Case cases[] {
        { 200, 120, { 54, 45, 92, 30 } },
        { 112, 50, { 10, 10, 92, 30 } },
        { 60, 40, { -16, 5, 92, 30 } },   // narrower than the button: it reaches past the inset
        { 0, 0, { -36, -5, 92, 30 } },
    };
    for (const auto& c : cases)
    {
        panel->setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (panel->getEditButton().getBounds(), c.button) << c.width << " x " << c.height;
    }
    EXPECT_EQ (panel->getEditButton().getButtonText(), "Edit");
}

TEST_F (SubmodulePanelTest, TheFaceCountsBoundaryPortsReadSafelyFromAnyThread)
{
    EXPECT_EQ (panel->boundaryPortsText(), "0 boundary ports");

    addInnerPort<processors::SubmoduleAudioInputProcessor> ("Left");
    addInnerPort<processors::SubmoduleAudioOutputProcessor> ("Main");
    addInnerPort<processors::SubmoduleModulationInputProcessor> ("Depth");
    submodule->rebuildSubmodulePins (false);
    ASSERT_EQ (submodule->boundaryPorts().size(), 3u);

    juce::String seen;
    std::thread renderThread ([&] { seen = panel->boundaryPortsText(); });
    renderThread.join();
    EXPECT_EQ (seen, "3 boundary ports");
}

// The compiler marks a submodule it left out for lying too deep; the panel shows the warning at
// its foot, in the warning colour, from its next refresh on, and takes it away when the mark goes.
TEST_F (SubmodulePanelTest, ASubmoduleNestedTooDeeplyShowsAWarningUntilItPlaysAgain)
{
    panel->setBounds (0, 0, 200, 120);
    panel->setVisible (true);
    const auto warning = ui::toColour (theme.cStatusWarning);
    const auto warningPixelsAtFoot = [&]
    {
        juce::Image image (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            panel->paintEntireComponent (g, false);
        }
        int count = 0;
        for (int y = 80; y < 118; ++y)
            for (int x = 4; x < 196; ++x)
                count += image.getPixelAt (x, y) == warning ? 1 : 0;
        return count;
    };

    EXPECT_EQ (panel->statusText(), "");
    EXPECT_EQ (warningPixelsAtFoot(), 0);

    submodule->setNestedTooDeep (true);
    juce::String seen;
    std::thread renderThread ([&] { seen = panel->statusText(); });
    renderThread.join();
    EXPECT_EQ (seen, "Nested too deeply: not played");
    EXPECT_GT (warningPixelsAtFoot(), 20) << "the warning's text under the button";

    // A refresh repaints only when the mark changed.
    struct Repaints final : juce::CachedComponentImage
    {
        explicit Repaints (juce::Component& c) : owner (c) {}
        void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
        bool invalidateAll() override { ++count; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
        void releaseResources() override {}
        juce::Component& owner;
        int count = 0;
    };
    auto* repaints = new Repaints (*panel);
    panel->setCachedComponentImage (repaints);
    const auto before = repaints->count;
    panel->refresh();
    EXPECT_EQ (repaints->count, before) << "painted with the mark already";
    submodule->setNestedTooDeep (false);
    panel->refresh();
    EXPECT_EQ (repaints->count, before + 1);
    panel->setCachedComponentImage (nullptr);

    EXPECT_EQ (panel->statusText(), "");
    EXPECT_EQ (warningPixelsAtFoot(), 0);
}

// Collapsed, the submodule's node has no panel to show the warning: the node frames itself in the
// warning colour from its next refresh on, and its tooltip gives the module's problem.
TEST_F (SubmodulePanelTest, ACollapsedSubmoduleNodeNestedTooDeeplyIsFramedAndSaysWhy)
{
    ui::HostNodeComponent node (theme, submodule);
    node.collapseEditor();
    ASSERT_FALSE (node.isExpanded());
    const auto warning = ui::toColour (theme.cStatusWarning);
    const auto warningPixels = [&]
    {
        juce::Image image (juce::Image::ARGB, node.getWidth(), node.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            node.paintEntireComponent (g, false);
        }
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y) == warning ? 1 : 0;
        return count;
    };
    EXPECT_EQ (warningPixels(), 0);
    EXPECT_EQ (node.getTooltip(), "");

    submodule->setNestedTooDeep (true);
    node.refreshNativeEditor();
    EXPECT_GT (warningPixels(), 40);
    EXPECT_EQ (node.getTooltip(), "Nested too deeply: not played");

    submodule->setNestedTooDeep (false);
    node.refreshNativeEditor();
    EXPECT_EQ (warningPixels(), 0);
}

TEST_F (SubmodulePanelTest, EditOpensTheInnerGraphOnlyInsideAGraphView)
{
    panel->getEditButton().onClick = nullptr;
    panel->buttonClicked (&panel->getEditButton());   // not inside a view: nothing, no crash

    graph.addNode (submodule);   // the view opens only a module it can find
    ui::GraphViewComponent view (&graph);
    std::vector<processors::SubmoduleProcessor*> opened;
    view.hooks.onOpenSubmodule = [&] (processors::SubmoduleProcessor& module) { opened.push_back (&module); };
    view.addAndMakeVisible (*panel);
    panel->buttonClicked (&panel->getEditButton());
    EXPECT_TRUE (opened.empty()) << "the view always posts the request";
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 1; }));
    EXPECT_EQ (opened, (std::vector<processors::SubmoduleProcessor*> { submodule.get() }));

    // From another thread (the canvas's face) the request waits for the message thread.
    std::thread renderThread ([&] { view.openSubmoduleEditor (*submodule); });
    renderThread.join();
    EXPECT_EQ (opened.size(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 2; }));

    view.removeChildComponent (panel.get());
}

// The canvas face, drawn on an ImGui context without a renderer into an area at (100, 100).
class SubmoduleFaceTest : public SubmodulePanelTest
{
protected:
    // One frame of the face in an area of this size; the last item's rectangle (the port line).
    bool drawFace (ImVec2 size, ui::GraphViewComponent* view = nullptr)
    {
        bool drawn = false;
        imgui.frame ([&] (ImDrawList&) {
            ui::InlineEditorContext context;
            context.view = view;
            context.origin = { 100.0f, 100.0f };
            context.size = size;
            drawn = panel->drawImGuiInlineEditor (context);
            lastItemMin = ImGui::GetItemRectMin();
            lastItemSize = ImGui::GetItemRectSize();
        });
        return drawn;
    }

    // A left click at `point` over a few frames, as the canvas hands a click on.
    void clickAt (ImVec2 point, ImVec2 size, ui::GraphViewComponent& view)
    {
        imgui.setPointer (point);
        drawFace (size, &view);
        imgui.input().pressButton (0);
        drawFace (size, &view);
        imgui.input().releaseButton (0);
        drawFace (size, &view);
        drawFace (size, &view);
    }

    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    ImVec2 lastItemMin, lastItemSize;
};

TEST_F (SubmoduleFaceTest, ShowsTheBoundaryPortCountBelowItsButtonAtAnySize)
{
    for (const auto size : { ImVec2 { 50.0f, 80.0f }, ImVec2 { 300.0f, 140.0f }, ImVec2 { 1.0f, 1.0f } })
    {
        EXPECT_TRUE (drawFace (size));
        EXPECT_FLOAT_EQ (lastItemMin.x, 108.0f) << size.x;
        EXPECT_FLOAT_EQ (lastItemMin.y, 142.0f) << size.x;
        EXPECT_FLOAT_EQ (lastItemSize.x, ImGui::CalcTextSize ("0 boundary ports").x) << size.x;
    }

    addInnerPort<processors::SubmoduleAudioInputProcessor> ("Left");
    addInnerPort<processors::SubmoduleAudioOutputProcessor> ("Main");
    submodule->rebuildSubmodulePins (false);
    EXPECT_TRUE (drawFace ({ 200.0f, 100.0f }));
    EXPECT_FLOAT_EQ (lastItemSize.x, ImGui::CalcTextSize ("2 boundary ports").x);

    // A submodule the compiler leaves out says why on the line below.
    submodule->setNestedTooDeep (true);
    EXPECT_TRUE (drawFace ({ 200.0f, 100.0f }));
    EXPECT_FLOAT_EQ (lastItemMin.y, 178.0f);
    EXPECT_FLOAT_EQ (lastItemSize.x, ImGui::CalcTextSize (panel->statusText().toRawUTF8()).x);
    submodule->setNestedTooDeep (false);

    // Without a module the face draws nothing, and still reports success.
    ui::SubmodulePanel empty (nullptr, theme);
    imgui.frame ([&] (ImDrawList& list) {
        const auto before = list.VtxBuffer.Size;
        ui::InlineEditorContext context;
        context.size = { 200.0f, 100.0f };
        EXPECT_TRUE (empty.drawImGuiInlineEditor (context));
        EXPECT_EQ (list.VtxBuffer.Size, before);
    });
}

TEST_F (SubmoduleFaceTest, EditOpensTheInnerGraphEvenFromANarrowNode)
{
    graph.addNode (submodule);
    ui::GraphViewComponent view (&graph);
    std::vector<processors::SubmoduleProcessor*> opened;
    view.hooks.onOpenSubmodule = [&] (processors::SubmoduleProcessor& module) { opened.push_back (&module); };

    // A 50-pixel area still has an 86-pixel button: a click 80 px in is on it, 90 px in is not.
    const ImVec2 narrow { 50.0f, 80.0f };
    clickAt ({ 100.0f + 8.0f + 90.0f, 100.0f + 6.0f + 14.0f }, narrow, view);
    clickAt ({ 100.0f + 8.0f + 80.0f, 100.0f + 6.0f + 14.0f }, narrow, view);
    EXPECT_TRUE (opened.empty()) << "the view posts the opening to the message thread";
    bool markerArrived = false;
    juce::MessageManager::callAsync ([&] { markerArrived = true; });
    ASSERT_TRUE (pumpUntil ([&] { return markerArrived; }));
    EXPECT_EQ (opened, (std::vector<processors::SubmoduleProcessor*> { submodule.get() }));

    // A wide area's button spans it.
    clickAt ({ 100.0f + 8.0f + 250.0f, 100.0f + 6.0f + 14.0f }, { 300.0f, 100.0f }, view);
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 2; }));
    // Below the button nothing opens.
    clickAt ({ 100.0f + 8.0f + 20.0f, 100.0f + 6.0f + 32.0f }, { 300.0f, 100.0f }, view);
    // Anything posted by the click arrives before a marker posted after it.
    markerArrived = false;
    juce::MessageManager::callAsync ([&] { markerArrived = true; });
    ASSERT_TRUE (pumpUntil ([&] { return markerArrived; }));
    EXPECT_EQ (opened.size(), 2u);
}

// The factory's rows for the Pd, curve and submodule modules build their panels with the rows'
// size limits and opacity.
TEST_F (SubmodulePanelTest, TheFactoryBuildsTheCurvePdAndSubmodulePanels)
{
    struct Case { const char* typeName; int minimumWidth, minimumHeight, maximumWidth, maximumHeight; bool opaque; };
    const Case cases[] {
        { "CurveControlProcessor", 320, 220, 1400, 1000, true },
        { "PdPatchProcessor", 420, 320, 1200, 1000, false },
        { "SubmoduleProcessor", 0, 0, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        auto module = processors::createProcessor (c.typeName, &graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        std::unique_ptr<juce::Component> editor (ui::createProcessorEditor (*module, theme));
        ASSERT_NE (editor, nullptr) << c.typeName;
        EXPECT_NE (dynamic_cast<ui::IInlineNodeEditor*> (editor.get()), nullptr) << c.typeName;
        EXPECT_EQ (editor->isOpaque(), c.opaque) << c.typeName;
        if (auto* limited = dynamic_cast<ui::ConstrainedComponent*> (editor.get()))
        {
            const auto& limits = limited->getConstrainer();
            EXPECT_EQ (juce::Rectangle<int> (limits.getMinimumWidth(), limits.getMinimumHeight(), limits.getMaximumWidth(), limits.getMaximumHeight()),
                       juce::Rectangle<int> (c.minimumWidth, c.minimumHeight, c.maximumWidth, c.maximumHeight)) << c.typeName;
        }
        else
        {
            EXPECT_EQ (c.minimumWidth, 0) << c.typeName << " has no limits of its own";
        }
    }
}

} // namespace
} // namespace nimbrel::test

// The top bar, its popups and the automation manager on a real window and OpenGL context (Xvfb
// with Mesa's software renderer): the bar at three widths, the variant popup and the patch
// information popup opened by pointer input, a variant dialog, and the manager with assigned
// slots. Each frame is saved as a snapshot.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "SyntheticMouse.h"
#include "TestWindow.h"
#include "documents/PatchDocument.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/AutomationProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/CanvasVariantMenu.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
namespace ser = Quorvane::Nimbrel::Serialization;

class ImGuiCanvasTopBarWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();

        document.metadata.title = "Cathedral Hall";
        document.metadata.author = "Ann";
        document.metadata.category = "reverb";
        document.metadata.tags = { "wide", "dark" };
        document.metadata.description = "A large stone room.";
        document.variants.variants.push_back ({ "Bright", "More air", {} });
        document.variants.variants.push_back ({ "Dark", "", {} });

        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setPatchDocument (&document, &document.frontPanel);
        view->hooks.getPatchTitleText = [this] { return document.metadata.title.toStdString(); };
        view->hooks.isPatchModified = [] { return true; };
        view->hooks.getActiveVariantName = [] { return std::string ("Dark"); };
        view->hooks.isActiveVariantModified = [] { return true; };
        view->hooks.selectVariantNamed = [this] (const juce::String& name) { selected.add (name); return true; };
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
    }

    void TearDown() override
    {
        window.reset();
        view.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    ui::ImGuiGraphCanvasComponent& canvas()
    {
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
        EXPECT_NE (canvas, nullptr);
        return *canvas;
    }

    bool waitForFrames (int count)
    {
        const auto target = canvas().getFramesRendered() + count;
        return pumpUntil ([&] { return canvas().getFramesRendered() >= target; }, 20000);
    }

    void openWindow (int width)
    {
        window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, width, 560 });
        ASSERT_TRUE (pumpUntil ([&] { return canvas().isContextAttached(); }));
        // The timer hands the editor's state to the frames; a few frames see it.
        ASSERT_TRUE (waitForFrames (6));
    }

    juce::Image capture (const juce::String& name)
    {
        canvas().requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas().takeCapturedFrame()).has_value(); }, 20000));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, name);
        return *frame;
    }

    void click (juce::Point<float> at)
    {
        auto& c = canvas();
        c.mouseMove (makeMouseEvent (c, at, {}));
        ASSERT_TRUE (waitForFrames (2));
        c.mouseDown (makeMouseEvent (c, at));
        ASSERT_TRUE (waitForFrames (2));
        c.mouseUp (makeMouseEvent (c, at));
        ASSERT_TRUE (waitForFrames (3));
    }

    juce::Colour themeColour (ThemeColour colour) const { return juce::Colour (colour.argb); }

    lw::Graph graph;
    ser::PatchDocument document;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
    juce::StringArray selected;
};

TEST_F (ImGuiCanvasTopBarWindowTest, TheBarAtThreeWidths)
{
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());

    for (const int width : { 1200, 800, 400 })
    {
        openWindow (width);
        const auto frame = capture ("canvas-top-bar-" + juce::String (width));
        ASSERT_TRUE (frame.isValid()) << width;

        // The Menu button's outline and the right-hand cluster are drawn at every width.
        EXPECT_GT (countPixelsNear (frame, { 10, 11, 80, 32 }, themeColour (palette.overlayText), 90), 5) << "Menu label at " << width;
        const auto right = static_cast<int> (std::max (width - 10.0f, 0.0f));
        EXPECT_GT (countPixelsNear (frame, { right - 195, 12, 30, 30 }, themeColour (palette.nodeOutlineSelected), 60), 3)
            << "the active Edit graph view button's outline at " << width;

        // The title shows where it ends before the right-hand cluster; at 400 pixels the view-mode
        // buttons take its place.
        if (width >= 800)
        {
            EXPECT_GT (countPixelsNear (frame, { 96, 8, 100, 38 }, themeColour (palette.overlayText), 90), 10) << width;
        }

        // At the editor's narrowest the toolbar is its overflow button alone, which offers undo,
        // redo and the file commands.
        if (width == 800)
        {
            // The render thread writes the layout as it draws, under the interface lock.
            const auto layout = [this] {
                const juce::ScopedLock lock (ui::ImGuiGraphCanvasComponent::getInterfaceLock());
                return canvas().getTopBarLayout();
            }();
            ASSERT_TRUE (layout.showsToolbar());
            click ({ layout.leftEnd + 15.0f, layout.centreY });
            EXPECT_TRUE (canvas().isImGuiPopupOpen()) << "the overflow button opens its list";
            const auto listed = capture ("canvas-top-bar-800-overflow");
            EXPECT_GT (countPixelsNear (listed, { static_cast<int> (layout.leftEnd), 60, 200, 200 }, themeColour (palette.overlayText), 90), 100)
                << "the list shows the toolbar's entries";
        }
        window.reset();
    }
}

TEST_F (ImGuiCanvasTopBarWindowTest, TheVariantPopupAndStepping)
{
    openWindow (1200);
    // The variant selector's text button: 135 left of the title group's right end (96 + 305).
    click ({ 401.0f - 100.0f, 27.0f });
    const auto frame = capture ("canvas-top-bar-variant-popup");
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    EXPECT_FALSE (coloursClose (probePixel (frame, 400, 150), themeColour (palette.canvasBackground), 3))
        << "the popup opens under the selector";

    // Stepping forward from the last variant selects the Base.
    click ({ 20.0f, 300.0f });   // closes the popup
    click ({ 401.0f - 15.0f, 27.0f });
    EXPECT_TRUE (pumpUntil ([&] { return selected.contains ("Default"); }, 20000));
}

TEST_F (ImGuiCanvasTopBarWindowTest, ThePatchInformationPopupOpensFromTheTitle)
{
    openWindow (1200);
    click ({ 146.0f, 27.0f });
    const auto frame = capture ("canvas-patch-information");
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    // The popup's header band across the middle of the window.
    EXPECT_FALSE (coloursClose (probePixel (frame, 600, 300), themeColour (palette.canvasBackground), 3));
    EXPECT_GT (countPixelsNear (frame, { 340, 100, 520, 400 }, themeColour (palette.overlayText), 90), 200)
        << "labels and the stored texts are shown";
}

TEST_F (ImGuiCanvasTopBarWindowTest, AVariantDialog)
{
    openWindow (1200);
    canvas().setPendingDialog (ui::makeCreateVariantDialog ("Dark", document.variants), {}, {});
    ASSERT_TRUE (waitForFrames (4));
    const auto frame = capture ("canvas-variant-create-dialog");
    EXPECT_GT (countPixelsNear (frame, { 385, 105, 430, 350 },
                                themeColour (ui::CanvasPalette::fromTheme (view->getTheme()).overlayText), 90), 200);
}

TEST_F (ImGuiCanvasTopBarWindowTest, TheAutomationManagerWithAssignedSlots)
{
    for (const auto* name : { "Drive", "Tone", "Width", "Level" })
    {
        std::shared_ptr<lw::NodeProcessor> module = np::createProcessor ("AutomationProcessor", &graph);
        lw::initialiseNewNode (*module);
        module->name = name;
        graph.addNode (module);
        if (juce::String (name) != "Level")
            dynamic_cast<np::IHostAutomationSource&> (*module).setAutomationSlot (juce::String (name).length() - 3);
    }

    openWindow (1200);
    canvas().showAutomationManager();
    ASSERT_TRUE (waitForFrames (4));
    const auto frame = capture ("canvas-automation-manager");
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    EXPECT_GT (countPixelsNear (frame, { 340, 95, 520, 370 }, themeColour (palette.panelBackground), 2), 5000)
        << "the window is drawn in the middle";
    EXPECT_GT (countPixelsNear (frame, { 340, 95, 520, 370 }, themeColour (palette.panelText), 90), 300)
        << "its slots and chips are written";
    EXPECT_TRUE (canvas().isAutomationManagerVisible());

    canvas().closeAutomationManager();
    ASSERT_TRUE (waitForFrames (3));
    EXPECT_FALSE (canvas().isAutomationManagerVisible());
    const auto closed = capture ("canvas-automation-manager-closed");
    EXPECT_LT (countPixelsNear (closed, { 340, 95, 520, 370 }, themeColour (palette.panelText), 90), 10) << "no text left there";
}

// The title is asked of the editor by the timer that hands the frames the editor's state, on the
// message thread: the editor's answer reads the processor's document and the patch file, which a
// host's restore replaces there. The frames draw the title they were handed.
TEST_F (ImGuiCanvasTopBarWindowTest, TheTitleIsAskedForOnTheMessageThreadOnly)
{
    struct Asked
    {
        std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
    };
    const auto asked = std::make_shared<Asked>();
    view->hooks.getPatchTitleText = [asked]
    {
        ++(juce::MessageManager::getInstance()->isThisTheMessageThread() ? asked->onMessageThread : asked->elsewhere);
        return std::string ("Cathedral Hall");
    };

    openWindow (1200);
    ASSERT_TRUE (waitForFrames (10));
    const auto frame = capture ("canvas-top-bar-title");
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    EXPECT_GT (countPixelsNear (frame, { 96, 8, 100, 38 }, themeColour (palette.overlayText), 90), 10) << "the title is drawn";
    EXPECT_GT (asked->onMessageThread.load(), 0);
    EXPECT_EQ (asked->elsewhere.load(), 0) << "no frame asked the editor";
}

} // namespace
} // namespace nimbrel::test

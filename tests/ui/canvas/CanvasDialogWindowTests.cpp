// A dialog shown through the graph view while the canvas draws it, on a real window and OpenGL
// context (Xvfb with Mesa's software renderer): the form and the About card are drawn in the
// canvas's own frame, centred over the graph, with the modal's veil around them.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

class ImGuiCanvasDialogWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }

    static std::optional<juce::Image> captureNextFrame (ui::ImGuiGraphCanvasComponent& canvas)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        if (! pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000))
            return std::nullopt;
        return frame;
    }
};

TEST_F (ImGuiCanvasDialogWindowTest, AFormAndTheAboutCardAreDrawnCentredOverTheVeiledGraph)
{
    auto view = std::make_unique<ui::GraphViewComponent> (nullptr);
    view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    view->setUseGpuRenderer (true);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
    ASSERT_NE (canvas, nullptr);
    TestWindow window (*view, { 40, 40, 900, 600 });
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() >= 2; }, 20000));

    const auto before = captureNextFrame (*canvas);
    ASSERT_TRUE (before.has_value());

    ui::GraphDialogModel form;
    form.title = "Save Variant";
    form.message = "Name the variant and choose what it keeps.";
    form.showCancel = true;
    ui::GraphDialogField name;
    name.kind = 3;
    name.key = "name";
    name.label = "Name";
    name.text = "Bright";
    ui::GraphDialogField keep;
    keep.kind = 1;
    keep.key = "keep";
    keep.label = "Keep the mix";
    form.sections.push_back ({ {}, {}, { name, keep } });
    view->showGraphDialog (form, [] (bool, const ui::GraphDialogModel&) {});

    // The popup opens on a frame after the install and is drawn from the next one: wait for it to
    // be open, then for two more frames (a count of frames alone can be reached before the install).
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isImGuiPopupOpen(); }, 20000)) << "the dialog opens";
    const auto openedAt = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() >= openedAt + 2; }, 20000));
    const auto shown = captureNextFrame (*canvas);
    ASSERT_TRUE (shown.has_value());
    saveSnapshot (*shown, "canvas-dialog-form");

    // The title sits in the header strip at the top of the centred card; the graph around it is veiled.
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    const auto headerArea = juce::Rectangle<int> (300, 150, 300, 120);
    EXPECT_GT (countPixelsNear (*shown, headerArea, juce::Colour (palette.overlayText.argb), 60), 20) << "the title's text";
    EXPECT_NE (probePixel (*shown, 450, 300), probePixel (*before, 450, 300)) << "the card covers the middle";
    const auto corner = probePixel (*shown, 30, 580), cornerBefore = probePixel (*before, 30, 580);
    EXPECT_FALSE (coloursClose (corner, cornerBefore, 3)) << "the modal's veil lies over the graph";

    // The About card replaces the form; its stage animates from frame to frame.
    ui::GraphDialogModel about;
    about.title = "About";
    about.message = "Nimbrel\nModular effects";
    about.credits = { "NIMBREL", "QUORVANE AUDIO" };
    about.style = ui::GraphDialogStyle::aboutCard;
    view->showGraphDialog (about, {});
    const auto startFrames = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() >= startFrames + 4; }, 20000));
    const auto first = captureNextFrame (*canvas);
    pumpFor (300);
    const auto second = captureNextFrame (*canvas);
    ASSERT_TRUE (first.has_value() && second.has_value());
    saveSnapshot (*second, "canvas-dialog-about");
    const auto stage = juce::Rectangle<int> (280, 250, 340, 180);
    int differing = 0;
    for (int y = stage.getY(); y < stage.getBottom(); y += 4)
        for (int x = stage.getX(); x < stage.getRight(); x += 4)
            differing += probePixel (*first, x, y) != probePixel (*second, x, y) ? 1 : 0;
    EXPECT_GT (differing, 50) << "the waves, rings and marquee move";
}

} // namespace
} // namespace nimbrel::test

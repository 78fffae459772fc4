// The canvas's message-thread side of the windows that take over from the graph, on a fake graph
// view without a window: opening the automation manager or the preset browser ends a pointer
// gesture under way and closes the module browser.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "SyntheticMouse.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;

struct JoinsTestIndex final : presets::PresetIndexSource
{
    void requestIndexing() override {}
    void requestRescan() override {}
    presets::PresetIndexSnapshot getSnapshot() const override { return {}; }
};

class ImGuiCanvasJoinsTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        canvas = std::make_unique<ui::ImGuiGraphCanvasComponent> (host);
        canvas->setSize (800, 600);
        canvas->setPresetIndex (std::make_shared<JoinsTestIndex>());
    }

    // A lasso started on the empty graph, and the module browser opened beside it.
    void startGestureAndOpenBrowser()
    {
        canvas->mouseDown (makeMouseEvent (*canvas, { 400.0f, 300.0f }));
        canvas->mouseDrag (makeMouseEvent (*canvas, { 460.0f, 340.0f }, juce::ModifierKeys::leftButtonModifier,
                                           juce::Point<float> { 400.0f, 300.0f }));
        ASSERT_TRUE (canvas->getPointerController().isInteractionActive());
        canvas->openModuleBrowser ({ 200.0f, 200.0f }, { 100.0f, 100.0f });
        ASSERT_TRUE (canvas->isModuleBrowserOpen());
    }

    FakeGraphCanvasHost host;
    std::unique_ptr<ui::ImGuiGraphCanvasComponent> canvas;
};

TEST_F (ImGuiCanvasJoinsTest, OpeningTheAutomationManagerOrThePresetBrowserEndsTheGestureAndClosesTheModuleBrowser)
{
    const std::pair<const char*, std::function<void()>> openings[] {
        { "automation manager", [this] { canvas->showAutomationManager(); } },
        { "preset browser", [this] { canvas->openPresetBrowser(); } },
    };
    for (const auto& [name, open] : openings)
    {
        SCOPED_TRACE (name);
        host.viewMode = ui::EditorViewMode::editGraph;
        canvas->closeAutomationManager();   // while it is open, its window has the presses
        startGestureAndOpenBrowser();
        const auto selectionsBefore = host.selectionNotices;
        open();
        EXPECT_FALSE (canvas->getPointerController().isInteractionActive());
        EXPECT_FALSE (canvas->isModuleBrowserOpen());
        EXPECT_EQ (host.selectionNotices, selectionsBefore) << "a cancelled lasso selects nothing";
        pumpFor (30);
    }
    EXPECT_EQ (host.viewMode, ui::EditorViewMode::presetBrowser);
}

} // namespace
} // namespace nimbrel::test

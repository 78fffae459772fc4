// The canvas is made for whatever implements GraphCanvasHost: the registered maker builds it on a
// fake host, and off screen it never attaches a context however it is asked to render.

#include "GuiTestSession.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;

class CanvasHostSeamTest : public ComponentTest
{
protected:
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }
};

TEST_F (CanvasHostSeamTest, TheRegisteredMakerBuildsTheCanvasOnAnyHostAndItStaysDetachedOffScreen)
{
    FakeGraphCanvasHost host;
    EXPECT_EQ (ui::makeGraphCanvas (host), nullptr) << "nothing registered, no canvas";

    ui::registerImGuiGraphCanvas();
    ASSERT_TRUE (ui::isGraphCanvasAvailable());
    auto canvas = ui::makeGraphCanvas (host);
    auto* imgui = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (canvas.get());
    ASSERT_NE (imgui, nullptr);

    canvas->setSize (300, 200);
    canvas->setRenderingEnabled (true);
    EXPECT_FALSE (imgui->isContextAttached()) << "no window, no context";
    canvas->showStatusToast ("Saved", 1000, std::numeric_limits<float>::quiet_NaN());
    canvas->clearTransientState();
    canvas.reset();
    EXPECT_TRUE (host.submittedActions.empty()) << "making and dropping a canvas edits nothing";
}

} // namespace
} // namespace nimbrel::test

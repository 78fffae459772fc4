// The canvas is offered only where a 3.2 core context can be made: the version the context reports
// is read from its text, and the check that asks the display runs once per registration.

#include "GuiTestSession.h"
#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/canvas/OpenGLSupportProbe.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

TEST (OpenGLVersionText, ReadsTheDesktopVersionAndRefusesTheRest)
{
    struct Case
    {
        const char* text;
        std::optional<ui::OpenGLVersion> version;
        bool enough;
    };
    // Parsing and the 3.2 limit are judged apart: 3.1 and 2.1 are read correctly but are not
    // enough. 10.0 guards against reading a single digit or comparing as text. The ES text is
    // refused although its number is 3.2, and a missing minor number or a leading sign gives no
    // version at all.
    const Case cases[] = {
        { "4.5 (Core Profile) Mesa 22.3.6", ui::OpenGLVersion { 4, 5 }, true },
        { "3.2.0 NVIDIA 390.12", ui::OpenGLVersion { 3, 2 }, true },
        { "3.1 Mesa 10.0", ui::OpenGLVersion { 3, 1 }, false },
        { "2.1 Metal - 76.3", ui::OpenGLVersion { 2, 1 }, false },
        { "10.0", ui::OpenGLVersion { 10, 0 }, true },
        { "OpenGL ES 3.2 Mesa 22.3.6", std::nullopt, false },
        { "", std::nullopt, false },
        { "Mesa", std::nullopt, false },
        { "3.", std::nullopt, false },
        { "-3.2", std::nullopt, false },
        { nullptr, std::nullopt, false },
    };
    for (const auto& c : cases)
    {
        const auto parsed = ui::parseOpenGLVersion (c.text);
        const auto label = c.text != nullptr ? c.text : "(null)";
        EXPECT_EQ (parsed, c.version) << label;
        // has_value() comes first so that an empty optional is not dereferenced; text without a
        // version counts as not enough.
        EXPECT_EQ (parsed.has_value() && ui::isCanvasOpenGLVersion (*parsed), c.enough) << label;
    }
}

class CanvasRendererCheckTest : public ComponentTest
{
protected:
    // The registration outlives a test, so it is cleared here. The first expectation below depends
    // on no maker being left over.
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }
};

TEST_F (CanvasRendererCheckTest, TheCanvasIsOfferedOnlyWithAMakerAndAPassingCheckAskedOnce)
{
    EXPECT_FALSE (ui::isGraphCanvasRendererSupported()) << "no maker";

    int asked = 0;
    bool answer = false;
    // The maker returns a null canvas, since support is decided from the registration and the
    // check without needing a real canvas.
    ui::registerGraphCanvasMaker ([] (ui::GraphCanvasHost&) { return std::unique_ptr<ui::GraphCanvasComponent> {}; });
    // Captures by reference, so the test can change the answer after registering and count the
    // calls.
    ui::registerGraphCanvasRendererCheck ([&] { ++asked; return answer; });
    EXPECT_FALSE (ui::isGraphCanvasRendererSupported());
    answer = true;
    EXPECT_FALSE (ui::isGraphCanvasRendererSupported()) << "the first answer is kept";
    // Two queries but one call: the changed answer was not fetched.
    EXPECT_EQ (asked, 1);

    ui::registerGraphCanvasRendererCheck ([&] { ++asked; return answer; });
    EXPECT_TRUE (ui::isGraphCanvasRendererSupported()) << "a new check is asked again";
    EXPECT_EQ (asked, 2);

    ui::registerGraphCanvasMaker ([] (ui::GraphCanvasHost&) { return std::unique_ptr<ui::GraphCanvasComponent> {}; });
    EXPECT_TRUE (ui::isGraphCanvasRendererSupported()) << "a maker without a check is trusted";
    // The count stays at 2, so registering the maker again did not cause the earlier check to be
    // asked once more.
    EXPECT_EQ (asked, 2);
}

} // namespace
} // namespace nimbrel::test

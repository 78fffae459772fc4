// The submodule navigation bar: the titles it lists, the Up button and the level list driven by
// real pointer input through the input latch, and the canvas showing it only while a nested graph
// is edited in the Edit Graph view.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasFrameRules.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/canvas/SubmoduleNavigationBar.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Checks the navigation bar at three levels: the model made from the reported navigation, the bar
// drawn from that model, and the canvas that decides whether to place it. The drawing tests share
// `bounds`, `model` and `palette`, which frame() reads anew at each call, and clickAt() merges
// what three such frames reported. The canvas test changes a fake host instead and runs the
// message loop until the canvas has caught up.
TEST (SubmoduleNavigationBarModel, NamesUntitledLevelsAndHoldsTheCurrentOneToTheList)
{
    struct Case
    {
        const char* name;
        ui::SubmoduleNavigation navigation;
        ui::SubmoduleNavigationBarModel expected;
    };
    // An untitled first level becomes "Patch" and an untitled later one "Submodule". The current
    // index is held to the list: with two titles 7 becomes 1 and -2 becomes 0. An empty list still
    // yields one level, so there is a title to show.
    const Case cases[] = {
        { "titled levels", { true, { "Song", "Drums", "Kick" }, 2 }, { { "Song", "Drums", "Kick" }, 2 } },
        { "untitled levels", { true, { "", "", "Verb" }, 1 }, { { "Patch", "Submodule", "Verb" }, 1 } },
        { "no levels reported", { true, {}, 3 }, { { "Patch" }, 0 } },
        { "current past the end", { true, { "A", "B" }, 7 }, { { "A", "B" }, 1 } },
        { "negative current", { true, { "A", "B" }, -2 }, { { "A", "B" }, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::makeSubmoduleNavigationBarModel (c.navigation), c.expected) << c.name;
}

class SubmoduleNavigationBarDrawTest : public ::testing::Test
{
protected:
    // One frame of the bar; the choice it reported.
    ui::SubmoduleNavigationChoice frame()
    {
        // Drawing has to happen inside the headless frame, so the choice is carried out of the
        // callback through this variable.
        ui::SubmoduleNavigationChoice choice;
        imgui.frame ([&] (ImDrawList&) { choice = ui::drawSubmoduleNavigationBar (bounds, model, palette); });
        return choice;
    }

    // Moves the pointer there, presses and releases with a frame between each step; the choices
    // of those frames, merged.
    ui::SubmoduleNavigationChoice clickAt (ImVec2 point)
    {
        imgui.setPointer (point);
        // A frame with the pointer in place but the button up lets ImGui register what is hovered
        // before the press arrives.
        auto choice = frame();
        imgui.input().pressButton (0);
        const auto pressed = frame();
        imgui.input().releaseButton (0);
        const auto released = frame();
        // Up may be reported in any of the three frames, so the flags are joined. For the level
        // the latest report wins, and the one from the first frame stays if neither later frame
        // has any.
        choice.up = choice.up || pressed.up || released.up;
        for (const auto& c : { pressed, released })
            if (c.level.has_value())
                choice.level = c.level;
        return choice;
    }

    ImGuiHeadless imgui;
    // Placed away from the origin, so a bar that ignored its position would miss the clicks, which
    // are computed from these bounds.
    ui::CanvasRect bounds { 20.0f, 70.0f, ui::breadcrumbWidth, ui::breadcrumbHeight };
    // The current level is the last one, so choosing row 1 in the list is a real change of level.
    ui::SubmoduleNavigationBarModel model { { "Patch", "Drums", "Kick" }, 2 };
    ui::CanvasPalette palette = ui::CanvasPalette::fromTheme (GraphViewTheme {});
};

TEST_F (SubmoduleNavigationBarDrawTest, UpReportsAPressAndTheListReportsTheChosenLevel)
{
    EXPECT_FALSE (frame().up) << "nothing pressed yet";

    // This is the point (40, 86), inside the Up button at the left end of the bar.
    const auto up = clickAt ({ bounds.x + 20.0f, bounds.y + 16.0f });
    EXPECT_TRUE (up.up);
    EXPECT_FALSE (up.level.has_value());

    // Opening the list, then choosing its second row.
    const auto levelX = bounds.x + ui::breadcrumbUpButtonWidth + ui::breadcrumbGap + 40.0f;
    // Opening the list is not a choice: neither flag may be set until a row is clicked.
    const auto opened = clickAt ({ levelX, bounds.y + 12.0f });
    EXPECT_FALSE (opened.up || opened.level.has_value());
    EXPECT_FALSE (frame().level.has_value()) << "a popup finds its place in the frame after it opens";
    // The open popup's window is reached through ImGui's internal context, since its position is
    // needed to aim at a row.
    auto& g = *ImGui::GetCurrentContext();
    ASSERT_EQ (g.OpenPopupStack.Size, 1) << "the level list is open";
    const auto* popup = g.OpenPopupStack[0].Window;
    ASSERT_NE (popup, nullptr);
    const auto rowPitch = ImGui::GetTextLineHeightWithSpacing();
    // One and a half row pitches below the padding is the middle of the second row. With a pitch
    // of 17 that row spans 17 to 34 and the click lands at 25.5.
    const auto secondRow = ImVec2 (popup->Pos.x + 30.0f, popup->Pos.y + popup->WindowPadding.y + rowPitch * 1.5f);
    const auto chosen = clickAt (secondRow);
    ASSERT_TRUE (chosen.level.has_value());
    EXPECT_EQ (*chosen.level, 1);
    EXPECT_FALSE (chosen.up);
}

TEST_F (SubmoduleNavigationBarDrawTest, ALevelTitleShowsWholeInTheBarAndTheList)
{
    // The vertices of the bar and of its open list with the current level titled `title`: a space
    // draws no glyph, so "Dr##ms" shown as "Dr# #ms" draws as much as "Dr#xms"; a cut one less.
    const auto verticesWithTitle = [this] (const std::string& title)
    {
        // A context of its own for each title, so the list starts closed and nothing from the
        // other title's frames is left in the counts.
        ImGuiHeadless fresh;
        // The title under test is the current level, so it appears in the bar as well as in the
        // list.
        model = { { "Patch", title }, 1 };
        fresh.frame ([&] (ImDrawList&) { (void) ui::drawSubmoduleNavigationBar (bounds, model, palette); });
        const auto levelX = bounds.x + ui::breadcrumbUpButtonWidth + ui::breadcrumbGap + 40.0f;
        fresh.setPointer ({ levelX, bounds.y + 12.0f });
        fresh.input().pressButton (0);
        fresh.frame ([&] (ImDrawList&) { (void) ui::drawSubmoduleNavigationBar (bounds, model, palette); });
        fresh.input().releaseButton (0);
        // The first of these frames handles the release that opens the list; the others give the
        // popup time to take its place and draw its rows.
        for (int i = 0; i < 3; ++i)
            fresh.frame ([&] (ImDrawList&) { (void) ui::drawSubmoduleNavigationBar (bounds, model, palette); });
        auto& g = *ImGui::GetCurrentContext();
        EXPECT_EQ (g.OpenPopupStack.Size, 1) << title;
        // The expectation above does not stop the lambda, and an ASSERT cannot be used where a
        // value is returned, so the stack is checked again before it is indexed.
        const auto list = g.OpenPopupStack.Size == 1 ? g.OpenPopupStack[0].Window->DrawList->VtxBuffer.Size : 0;
        return std::pair { fresh.drawList().VtxBuffer.Size, list };
    };

    // ImGui hides a label from "##" on. Cut there, the title would draw the two glyphs of "Dr", 8
    // vertices; whole, it draws six glyphs, 24 vertices, like the plain title.
    const auto broken = verticesWithTitle ("Dr##ms");
    const auto plain = verticesWithTitle ("Dr#xms");
    EXPECT_EQ (broken.first, plain.first) << "the bar shows the whole title";
    EXPECT_EQ (broken.second, plain.second) << "the list shows the whole title";
}

TEST_F (SubmoduleNavigationBarDrawTest, BoundsWithoutAreaDrawNothing)
{
    bounds = {};
    imgui.frame ([&] (ImDrawList& list) {
        // Counted inside the frame, around the call alone, so vertices that the frame itself adds
        // do not matter.
        const auto before = list.VtxBuffer.Size;
        (void) ui::drawSubmoduleNavigationBar (bounds, model, palette);
        EXPECT_EQ (list.VtxBuffer.Size, before);
    });
}

class CanvasNavigationTest : public ComponentTest
{
};

TEST_F (CanvasNavigationTest, TheCanvasPlacesTheBarOnlyForANestedGraphInTheEditGraphView)
{
    // Declared before the canvas, which works on it by reference, and so destroyed after it.
    FakeGraphCanvasHost host;
    ui::ImGuiGraphCanvasComponent canvas (host);
    EXPECT_FALSE (canvas.getSubmoduleBreadcrumbBounds().hasArea()) << "the patch's own graph";

    host.navigation = { true, { "", "Drums" }, 1 };
    ASSERT_TRUE (pumpUntil ([&] { return canvas.getSubmoduleBreadcrumbBounds().hasArea(); }, 5000))
        << "the timer takes up the nested graph";
    // The bar hangs 10 px in from the graph area's left edge and 8 px below the top bar, so its
    // place follows the host's layout.
    const auto graphArea = host.layout.graphArea;
    EXPECT_EQ (canvas.getSubmoduleBreadcrumbBounds(),
               (ui::CanvasRect { graphArea.getX() + 10.0f, host.layout.topBar.getBottom() + 8.0f, 322.0f, 32.0f }));
    // The empty title the host reported has become "Patch" by the time the canvas holds the model.
    EXPECT_EQ (canvas.getSubmoduleNavigationBar(), (ui::SubmoduleNavigationBarModel { { "Patch", "Drums" }, 1 }));

    // No message loop runs between this and the check: the change of view must take the bar away
    // at once, unlike a change of navigation.
    host.setFrontPanelViewMode (ui::EditorViewMode::operate);
    EXPECT_FALSE (canvas.getSubmoduleBreadcrumbBounds().hasArea()) << "the front panel shows no bar";
    host.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    host.navigation = {};
    EXPECT_TRUE (pumpUntil ([&] { return ! canvas.getSubmoduleBreadcrumbBounds().hasArea(); }, 5000))
        << "back at the patch the bar goes";
}

} // namespace
} // namespace nimbrel::test

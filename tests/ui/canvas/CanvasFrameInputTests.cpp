// A canvas frame's own input steps: a click meant for a control is not lost to a text field that
// still has the keys, a press the graph took lets ImGui's focus and popups go, a click where a
// popup closed in the same frame reaches what lay under it, and the open popups' place is known to
// the pointer routing.

#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasFrameInput.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// A button above a text field, as the top bar sits above the dock's search field in the frame;
// a popup opened from the button stays open until something closes it.
class CanvasFrameInputTest : public ::testing::Test
{
protected:
    void frame (bool dropKeyboardFocus = false)
    {
        auto& io = ImGui::GetIO();
        imgui.input().applyTo (io);
        ImGui::NewFrame();
        ui::beginCanvasFrameInput (dropKeyboardFocus);
        ui::closeInnermostPopups (popupCloses);
        popupCloses = 0;
        ImGui::SetNextWindowPos ({ 0.0f, 0.0f });
        ImGui::SetNextWindowSize (io.DisplaySize);
        ImGui::Begin ("FrameInputRoot", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorScreenPos ({ 20.0f, 20.0f });
        if (ImGui::Button ("Layout", { 80.0f, 30.0f }))
            ++buttonClicks;
        if (openPopup)
            ImGui::OpenPopup ("menu");
        openPopup = false;
        if (ImGui::BeginPopup ("menu"))
        {
            ImGui::TextUnformatted ("an entry");
            ImGui::EndPopup();
        }
        ImGui::SetCursorScreenPos ({ 20.0f, 200.0f });
        ImGui::SetNextItemWidth (200.0f);
        if (focusField)
            ImGui::SetKeyboardFocusHere (0);
        focusField = false;
        ImGui::InputText ("##search", text, sizeof (text));
        popups = ui::openPopupBounds();
        ImGui::End();
        ImGui::Render();
    }

    void clickAt (ImVec2 p)
    {
        imgui.setPointer (p);
        frame();
        imgui.input().pressButton (0);
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    ImGuiHeadless imgui;
    char text[32] = "gain";
    int buttonClicks = 0;
    bool focusField = true, openPopup = false;
    int popupCloses = 0;   // as Escape asks for them
    ui::CanvasRect popups;
};

TEST_F (CanvasFrameInputTest, TheFirstClickOnAControlDrawnBeforeTheActiveTextFieldActsOnIt)
{
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_TRUE (ImGui::GetIO().WantTextInput) << "the field has the keys";

    clickAt ({ 50.0f, 35.0f });
    EXPECT_EQ (buttonClicks, 1);
    EXPECT_FALSE (ImGui::GetIO().WantTextInput) << "and the field let them go";

    // A click into the field takes the keys again, and keeps them across a second click in it.
    clickAt ({ 60.0f, 208.0f });
    EXPECT_TRUE (ImGui::GetIO().WantTextInput);
    clickAt ({ 90.0f, 208.0f });
    EXPECT_TRUE (ImGui::GetIO().WantTextInput);
    EXPECT_STREQ (text, "gain");
}

TEST_F (CanvasFrameInputTest, APressTheGraphTookLetsTheFieldAndThePopupsGo)
{
    const auto popupOpen = [] { return ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); };
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_TRUE (ImGui::GetIO().WantTextInput);
    frame (true);
    frame();
    EXPECT_FALSE (ImGui::GetIO().WantTextInput) << "the field let the keys go";

    openPopup = true;
    frame();
    frame();
    ASSERT_TRUE (popupOpen());
    EXPECT_TRUE (popups.hasArea());
    frame (true);
    frame();
    EXPECT_FALSE (popupOpen());
    EXPECT_FALSE (popups.hasArea()) << "no popup, no place";
}

// The popup hangs over the text field; Escape closes it in the very frame that takes a click
// into the field, where the popup was: the click is the field's.
TEST_F (CanvasFrameInputTest, AClickWherePopupWasClosedInItsFrameReachesWhatLayUnderIt)
{
    focusField = false;
    imgui.setPointer ({ 30.0f, 190.0f });
    frame();
    openPopup = true;
    frame();
    frame();
    ASSERT_TRUE (ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    const ImVec2 inField { 60.0f, 208.0f };
    ASSERT_TRUE (popups.x <= inField.x && popups.y <= inField.y && popups.right() >= inField.x && popups.bottom() >= inField.y)
        << "the popup covers the field";
    ASSERT_FALSE (ImGui::GetIO().WantTextInput);

    imgui.setPointer (inField);
    frame();
    popupCloses = 1;
    imgui.input().pressButton (0);
    imgui.input().releaseButton (0);
    frame();
    frame();
    EXPECT_FALSE (ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_TRUE (ImGui::GetIO().WantTextInput) << "the click reached the field";
}

} // namespace

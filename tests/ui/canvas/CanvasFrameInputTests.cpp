// A canvas frame's own input steps: a click meant for a control is not lost to a text field that
// still has the keys, a press the graph took lets ImGui's focus and popups go, and the open
// popups' place is known to the pointer routing.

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

} // namespace

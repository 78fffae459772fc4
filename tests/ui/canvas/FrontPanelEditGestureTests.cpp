// One undo step per widget gesture on the front panel, driven through a real ImGui slider.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/FrontPanelEditGesture.h"

#include <gtest/gtest.h>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace doc = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

struct FrontPanelSliderFixture : ::testing::Test
{
    FrontPanelSliderFixture() { host.frontPanel = &panel; }

    // One frame with a slider on the panel's accent, used as the front-panel widgets use the
    // gesture: the widget edits a copy, the gesture opens, then the change goes into the live state.
    void frameWithSlider()
    {
        imgui.frame ([this] (ImDrawList&)
        {
            ImGui::SetCursorPos ({ 10.0f, 10.0f });
            ImGui::SetNextItemWidth (200.0f);
            auto value = static_cast<int> (panel.accent & 0xffu);
            const bool changed = ImGui::SliderInt ("##accent", &value, 0, 255);
            ui::beginFrontPanelEdit (gesture, host, "accent", "Change Front Panel Accent");
            if (changed)
                panel.accent = (panel.accent & 0xffffff00u) | static_cast<std::uint32_t> (value);
            ui::commitFrontPanelEdit (gesture, host, "accent", true);
        });
    }

    void press (ImVec2 at)   { imgui.setPointer (at); imgui.input().pressButton (0); frameWithSlider(); }
    void moveTo (ImVec2 at)  { imgui.setPointer (at); frameWithSlider(); }
    void release()           { imgui.input().releaseButton (0); frameWithSlider(); frameWithSlider(); }

    ImGuiHeadless imgui;
    doc::FrontPanelState panel;
    FakeGraphCanvasHost host;
    ui::FrontPanelEditGesture gesture;
};

TEST_F (FrontPanelSliderFixture, ADragIsOneStepFromTheStateBeforeItsFirstChange)
{
    panel.accent = 0xff102000u;
    const auto before = panel;
    frameWithSlider();

    press ({ 30.0f, 18.0f });
    EXPECT_TRUE (gesture.isOpen());
    moveTo ({ 90.0f, 18.0f });
    moveTo ({ 150.0f, 18.0f });
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "nothing is recorded while the slider is held";
    release();

    ASSERT_EQ (host.frontPanelCommits.size(), 1u);
    EXPECT_EQ (host.frontPanelCommits[0], "Change Front Panel Accent");
    EXPECT_EQ (host.frontPanelCommitsBefore[0].accent, before.accent) << "the step starts where the gesture started";
    EXPECT_NE (panel.accent, before.accent);
    EXPECT_FALSE (gesture.isOpen());

    press ({ 60.0f, 18.0f });
    moveTo ({ 120.0f, 18.0f });
    release();
    EXPECT_EQ (host.frontPanelCommits.size(), 2u) << "a second drag is a second step";
}

TEST_F (FrontPanelSliderFixture, WithoutAFrontPanelNoGestureOpensAndNothingIsRecorded)
{
    host.frontPanel = nullptr;
    frameWithSlider();
    press ({ 30.0f, 18.0f });
    EXPECT_FALSE (gesture.isOpen());
    moveTo ({ 150.0f, 18.0f });
    release();
    EXPECT_TRUE (host.frontPanelCommits.empty());
}

// The decisions themselves, without widgets: which calls open, keep, close or commit a gesture.
TEST (FrontPanelEditGesture, OpensKeepsClosesAndCommitsByItsKey)
{
    doc::FrontPanelState panel;
    FakeGraphCanvasHost host;
    host.frontPanel = &panel;
    ui::FrontPanelEditGesture gesture;

    gesture.begin (host, "a", "Edit A", false);
    EXPECT_FALSE (gesture.isOpen()) << "only an activation opens";

    gesture.begin (host, "a", "Edit A", true);
    panel.accent = 1;
    gesture.commit (host, "b", true, true, true);
    EXPECT_TRUE (gesture.isOpen()) << "another widget's release leaves it open";
    gesture.commit (host, "a", true, false, false);
    EXPECT_TRUE (gesture.isOpen()) << "the gesture goes on while the widget is active";

    gesture.begin (host, "b", "Edit B", true);
    EXPECT_EQ (gesture.openKey(), "b") << "a new activation starts over";
    gesture.commit (host, "a", true, true, true);
    EXPECT_TRUE (host.frontPanelCommits.empty());

    gesture.commit (host, "b", true, true, false);
    EXPECT_FALSE (gesture.isOpen());
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "let go without an edit: no step";

    gesture.begin (host, "b", "Edit B", true);
    gesture.commit (host, "b", true, true, true);
    ASSERT_EQ (host.frontPanelCommits.size(), 1u);
    EXPECT_EQ (host.frontPanelCommits[0], "Edit B");
}

} // namespace

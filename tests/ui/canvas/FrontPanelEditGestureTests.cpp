// One undo step per widget gesture on the front panel, driven through a real ImGui slider.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "engine/Graph.h"
#include "ui/canvas/FrontPanelEditGesture.h"

#include <functional>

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
    // The frame ends as the canvas's does; `sliderShown` and `popupShown` say what else it draws.
    void frameWithSlider()
    {
        imgui.frame ([this] (ImDrawList&)
        {
            if (sliderShown)
            {
                ImGui::SetCursorPos ({ 10.0f, 10.0f });
                ImGui::SetNextItemWidth (200.0f);
                auto value = static_cast<int> (panel.accent & 0xffu);
                const bool changed = ImGui::SliderInt ("##accent", &value, 0, 255);
                ui::beginFrontPanelEdit (gesture, host, "accent", "Change Front Panel Accent");
                if (changed)
                    panel.accent = (panel.accent & 0xffffff00u) | static_cast<std::uint32_t> (value);
                ui::commitFrontPanelEdit (gesture, host, "accent", true);
            }
            if (popupShown && ! ImGui::IsPopupOpen ("over"))
                ImGui::OpenPopup ("over");
            if (ImGui::BeginPopup ("over"))
            {
                ImGui::TextUnformatted ("a menu");
                if (! popupShown)
                    ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
            gesture.endFrame (host, ui::currentFrontPanelEditSurroundings (host));
        });
    }

    void press (ImVec2 at)   { imgui.setPointer (at); imgui.input().pressButton (0); frameWithSlider(); }
    void moveTo (ImVec2 at)  { imgui.setPointer (at); frameWithSlider(); }
    void release()           { imgui.input().releaseButton (0); frameWithSlider(); frameWithSlider(); }

    ImGuiHeadless imgui;
    doc::FrontPanelState panel;
    FakeGraphCanvasHost host;
    ui::FrontPanelEditGesture gesture;
    bool sliderShown = true, popupShown = false;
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

// A view change before the release (Ctrl+P with the slider held, a scope left, a menu opened over
// it): the release never comes to the gesture, which ends with its step at once, and the next drag
// starts from the changed value as a step of its own.
TEST_F (FrontPanelSliderFixture, AGestureInterruptedByAViewChangeEndsWithItsStep)
{
    Quorvane::Loomwork::Graph otherGraph;
    const std::pair<const char*, std::function<void (FrontPanelSliderFixture&)>> interruptions[] {
        { "the slider is no longer drawn", [] (FrontPanelSliderFixture& t) { t.sliderShown = false; } },
        { "the view mode changed", [] (FrontPanelSliderFixture& t) { t.host.viewMode = ui::EditorViewMode::presetBrowser; } },
        { "the shown graph changed", [&otherGraph] (FrontPanelSliderFixture& t) { t.host.graph = &otherGraph; } },
        { "a popup opened", [] (FrontPanelSliderFixture& t) { t.popupShown = true; } },
    };

    for (const auto& [what, interrupt] : interruptions)
    {
        SCOPED_TRACE (what);
        host.frontPanelCommits.clear();
        host.frontPanelCommitsBefore.clear();
        host.viewMode = ui::EditorViewMode::layout;
        host.graph = nullptr;
        sliderShown = true;
        popupShown = false;
        panel.accent = 0xff102000u;
        frameWithSlider();

        press ({ 30.0f, 18.0f });
        moveTo ({ 120.0f, 18.0f });
        const auto changed = panel.accent;
        ASSERT_NE (changed, 0xff102000u);
        interrupt (*this);
        frameWithSlider();
        ASSERT_EQ (host.frontPanelCommits.size(), 1u) << "ended at once, with its step";
        EXPECT_EQ (host.frontPanelCommitsBefore[0].accent, 0xff102000u);
        EXPECT_FALSE (gesture.isOpen());
        release();
        EXPECT_EQ (host.frontPanelCommits.size(), 1u) << "the late release adds nothing";

        // Back to the slider: the next drag starts where the interrupted one left the panel.
        sliderShown = true;
        popupShown = false;
        host.viewMode = ui::EditorViewMode::layout;
        host.graph = nullptr;
        frameWithSlider();
        frameWithSlider();
        press ({ 60.0f, 18.0f });
        moveTo ({ 160.0f, 18.0f });
        release();
        ASSERT_EQ (host.frontPanelCommits.size(), 2u);
        EXPECT_EQ (host.frontPanelCommitsBefore[1].accent, changed);
    }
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

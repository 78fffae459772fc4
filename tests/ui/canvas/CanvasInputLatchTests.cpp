// The input latch: a press and release between two frames is seen by exactly one frame.

#include "canvas/ImGuiHeadless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

TEST (CanvasInputLatch, AClickBetweenTwoFramesIsHeldForOneFrame)
{
    ImGuiHeadless imgui;
    imgui.setPointer ({ 40, 40 });
    bool clicked = false;
    const auto buttonFrame = [&] {
        imgui.frame ([&] (ImDrawList&) {
            ImGui::SetCursorScreenPos ({ 20, 20 });
            clicked |= ImGui::Button ("press me", { 60, 40 });
        });
    };

    buttonFrame();
    imgui.input().pressButton (0);
    imgui.input().releaseButton (0);
    buttonFrame();
    EXPECT_TRUE (ImGui::GetIO().MouseDown[0]) << "held for the frame after the press";
    EXPECT_FALSE (clicked) << "a click completes on release";
    buttonFrame();
    EXPECT_FALSE (ImGui::GetIO().MouseDown[0]);
    EXPECT_TRUE (clicked) << "the quick click reached the button";
}

TEST (CanvasInputLatch, HeldButtonsAndKeysStayDownUntilReleasedAndOutOfRangeIsIgnored)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    latch.pressButton (1);
    latch.pressKey (65);
    latch.pressButton (99);
    latch.pressKey (-3);
    for (int frame = 0; frame < 3; ++frame)
    {
        imgui.frame ([] (ImDrawList&) {});
        EXPECT_TRUE (ImGui::GetIO().MouseDown[1]);
        EXPECT_TRUE (ImGui::GetIO().KeysDown[65]);
    }
    EXPECT_TRUE (latch.isButtonHeld (1));
    latch.releaseAll();
    imgui.frame ([] (ImDrawList&) {});
    EXPECT_FALSE (ImGui::GetIO().MouseDown[1]);
    EXPECT_FALSE (ImGui::GetIO().KeysDown[65]);
}

TEST (CanvasInputLatch, EveryClickFromTheMessageThreadReachesTheFramesAsOneClick)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    constexpr int clicks = 100;
    std::atomic<int> framesDone { 0 };
    std::atomic<bool> finished { false };

    // Each click waits for three frames to end after its release before the next: the first may
    // have started before the press, the second then takes the click and the third shows the
    // button up again, so that clicks never run together. The frames run on this thread as the
    // render thread runs them.
    std::thread messageThread ([&] {
        for (int i = 0; i < clicks; ++i)
        {
            latch.pressButton (0);
            latch.releaseButton (0);
            const auto afterRelease = framesDone.load();
            while (framesDone.load() < afterRelease + 3)
                std::this_thread::yield();
        }
        finished = true;
    });

    // A click is one press as ImGui sees it: the button goes down in one frame and up in a later
    // one. A click seen by no frame, or two clicks run together, changes the count; a click whose
    // press and release the scheduler pulls apart may stay down for more than one frame.
    int pressesSeen = 0;
    bool wasDown = false;
    for (int frame = 0; frame < 10'000'000 && ! finished.load(); ++frame)
    {
        imgui.frame ([] (ImDrawList&) {});
        const bool down = ImGui::GetIO().MouseDown[0];
        pressesSeen += down && ! wasDown ? 1 : 0;
        wasDown = down;
        ++framesDone;
    }
    messageThread.join();
    EXPECT_EQ (pressesSeen, clicks);
}

} // namespace

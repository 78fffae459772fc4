// The input latch: a press and release between two frames is seen by exactly one frame.

#include "canvas/ImGuiHeadless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// A release and the next press that both arrive between two frames (the second click of a double
// click handled late, a key pressed again) are two presses to ImGui: the frames see the button go
// up and down again, and a button written down again while held (every drag event) is no new press.
TEST (CanvasInputLatch, EachPressIsANewClickEvenWhenItsReleaseAndTheNextPressShareAFrame)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    std::vector<bool> seen;
    const auto frame = [&] {
        imgui.frame ([] (ImDrawList&) {});
        seen.push_back (ImGui::GetIO().MouseDown[0]);
    };

    latch.pressButton (0);
    frame();
    latch.pressButton (0);   // a drag event
    frame();
    latch.releaseButton (0);
    latch.pressButton (0);
    latch.releaseButton (0);
    latch.pressButton (0);
    frame();
    frame();
    frame();
    frame();
    latch.releaseButton (0);
    frame();
    EXPECT_EQ (seen, (std::vector<bool> { true, true, false, true, false, true, false }));
}

// A double click is the system's count, passed with the press: ImGui's own guess from its frame
// times is replaced in the frame that takes that press.
TEST (CanvasInputLatch, ADoubleClickIsThePressTheSystemCounted)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    auto& io = ImGui::GetIO();
    std::vector<bool> doubleClicked;
    const auto frame = [&] {
        latch.applyTo (io);
        ImGui::NewFrame();
        latch.applyDoubleClicksTo (io);
        doubleClicked.push_back (io.MouseDoubleClicked[0]);
        ImGui::Render();
    };

    frame();
    latch.pressButton (0);
    latch.releaseButton (0);
    latch.pressButton (0, true);   // both clicks between two frames
    latch.releaseButton (0);
    frame();
    frame();
    frame();
    frame();
    // Two quick single clicks stay single, however close together ImGui sees them.
    latch.pressButton (0);
    latch.releaseButton (0);
    frame();
    frame();
    latch.pressButton (0);
    latch.releaseButton (0);
    frame();
    frame();
    EXPECT_EQ (doubleClicked, (std::vector<bool> { false, false, false, true, false, false, false, false, false }));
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

// The input latch: a press and release between two frames is seen by exactly one frame, where it
// happened.

#include "canvas/ImGuiHeadless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <thread>
#include <vector>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Runs empty frames and records whether each one showed the left button down.
struct LeftButtonFrames
{
    void operator()()
    {
        imgui.frame ([] (ImDrawList&) {});
        seen.push_back (ImGui::GetIO().MouseDown[0]);
    }

    ImGuiHeadless& imgui;
    std::vector<bool> seen;
};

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
    LeftButtonFrames frame { imgui, {} };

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
    EXPECT_EQ (frame.seen, (std::vector<bool> { true, true, false, true, false, true, false }));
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

//==============================================================================
// The pointer travels with the buttons: each transition acts where it happened, one a frame.

// Two buttons side by side, as frames draw them; counts the clicks each one took.
struct TwoButtons
{
    static inline const ImVec2 left { 40.0f, 40.0f }, right { 240.0f, 40.0f };

    void frame (ImGuiHeadless& imgui)
    {
        imgui.frame ([&] (ImDrawList&) {
            ImGui::SetCursorScreenPos ({ 20, 20 });
            leftClicks += ImGui::Button ("left", { 60, 40 }) ? 1 : 0;
            ImGui::SetCursorScreenPos ({ 220, 20 });
            rightClicks += ImGui::Button ("right", { 60, 40 }) ? 1 : 0;
        });
    }

    void framesUntilIdle (ImGuiHeadless& imgui)
    {
        for (int i = 0; i < 12; ++i)
            frame (imgui);
    }

    int leftClicks = 0, rightClicks = 0;
};

TEST (CanvasInputLatch, APressFollowedByAMoveBeforeTheFrameLandsWhereItWasMade)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    TwoButtons buttons;
    latch.movePointer (TwoButtons::left.x, TwoButtons::left.y);
    buttons.frame (imgui);

    latch.pressButton (0);
    latch.movePointer (TwoButtons::right.x, TwoButtons::right.y);
    buttons.frame (imgui);
    const auto& io = ImGui::GetIO();
    EXPECT_TRUE (io.MouseDown[0]);
    EXPECT_EQ (io.MouseClickedPos[0].x, TwoButtons::left.x) << "the press is where it was made";
    EXPECT_EQ (io.MouseDelta.x, 0.0f) << "the press frame carries no travel";
    buttons.frame (imgui);
    EXPECT_EQ (io.MousePos.x, TwoButtons::right.x) << "the move comes in the next frame";

    // Released over the other button: the left one was pressed, not clicked, as ImGui has it for a
    // drag off a button; the right one never saw a press.
    latch.releaseButton (0);
    buttons.framesUntilIdle (imgui);
    EXPECT_EQ (buttons.leftClicks, 0);
    EXPECT_EQ (buttons.rightClicks, 0);
}

TEST (CanvasInputLatch, TwoClicksBetweenTwoFramesAreTwoClicksEachWhereItWasMade)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    TwoButtons buttons;
    latch.movePointer (0.0f, 0.0f);
    buttons.frame (imgui);

    latch.movePointer (TwoButtons::left.x, TwoButtons::left.y);
    latch.pressButton (0);
    latch.releaseButton (0);
    latch.movePointer (TwoButtons::right.x, TwoButtons::right.y);
    latch.pressButton (0);
    latch.releaseButton (0);
    buttons.framesUntilIdle (imgui);
    EXPECT_EQ (buttons.leftClicks, 1);
    EXPECT_EQ (buttons.rightClicks, 1);
    EXPECT_EQ (ImGui::GetIO().MousePos.x, TwoButtons::right.x);
}

// The pointer arrives and presses between two frames: the first frame shows it there with the
// button up (what needs a frame of hover gets it), the next one the press.
TEST (CanvasInputLatch, AMoveAndAPressInOneGapAreTwoFrames)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    auto& io = ImGui::GetIO();
    std::vector<std::pair<float, bool>> seen;   // pointer x, button down
    const auto frame = [&] {
        imgui.frame ([] (ImDrawList&) {});
        seen.emplace_back (io.MousePos.x, io.MouseDown[0]);
    };
    latch.movePointer (0.0f, 0.0f);
    frame();

    latch.movePointer (10.0f, 0.0f);
    latch.movePointer (50.0f, 0.0f);
    latch.pressButton (0);
    frame();
    frame();
    // A drag then a release somewhere new: the frames follow, the release comes once it is there.
    latch.movePointer (80.0f, 0.0f);
    latch.releaseButton (0);
    frame();
    frame();
    // A press where the last frame showed the pointer needs no frame of its own.
    latch.pressButton (0);
    frame();
    const std::vector<std::pair<float, bool>> expected { { 0.0f, false }, { 50.0f, false }, { 50.0f, true },
                                                         { 80.0f, true }, { 80.0f, false }, { 80.0f, true } };
    EXPECT_EQ (seen, expected);
}

// Wheel turns act where the pointer was as they turned: the turns at one place add up in one
// frame, a turn somewhere new waits for a frame that shows the pointer there.
TEST (CanvasInputLatch, WheelTurnsActWhereThePointerWasAsTheyTurned)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    auto& io = ImGui::GetIO();
    std::vector<std::pair<float, float>> seen;   // pointer x, wheel
    std::vector<int> turnsTaken;
    const auto frame = [&] {
        latch.applyTo (io);
        seen.emplace_back (io.MousePos.x, io.MouseWheel);
        turnsTaken.push_back (latch.wheelTurnsTaken());
        ImGui::NewFrame();
        ImGui::Render();   // clears the wheel
    };
    latch.movePointer (10.0f, 0.0f);
    frame();

    EXPECT_TRUE (latch.turnWheel (0.0f, 1.0f));
    EXPECT_TRUE (latch.turnWheel (0.0f, 1.0f));
    latch.movePointer (90.0f, 0.0f);
    EXPECT_TRUE (latch.turnWheel (0.0f, -1.0f));
    latch.pressButton (0);
    frame();
    frame();
    frame();
    frame();
    const std::vector<std::pair<float, float>> expected { { 10.0f, 0.0f }, { 10.0f, 2.0f }, { 90.0f, 0.0f }, { 90.0f, -1.0f }, { 90.0f, 0.0f } };
    EXPECT_EQ (seen, expected);
    EXPECT_EQ (turnsTaken, (std::vector<int> { 0, 2, 0, 1, 0 }));
    EXPECT_TRUE (io.MouseDown[0]) << "the press after the turn came in a frame of its own";
}

// A queue that frames stopped taking from: the events that found no room are dropped, and once
// the frames have emptied it they show the pointer and the buttons as they are now.
TEST (CanvasInputLatch, AFullQueueCatchesUpWithThePointerAndButtons)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    for (std::size_t i = 0; i < ui::CanvasPointerEventRing::capacity + 10; ++i)
        latch.movePointer (static_cast<float> (i), 1.0f);
    latch.pressButton (2);
    EXPECT_FALSE (latch.turnWheel (0.0f, 1.0f)) << "no room for the turn";
    for (int i = 0; i < 3; ++i)
        imgui.frame ([] (ImDrawList&) {});
    const auto& io = ImGui::GetIO();
    EXPECT_EQ (io.MousePos.x, static_cast<float> (ui::CanvasPointerEventRing::capacity + 9));
    EXPECT_TRUE (io.MouseDown[2]);
    EXPECT_TRUE (latch.isButtonHeld (2));
}

// What a frame drew took the click (a module browser that closed on it): the button shows up
// until a new press, and the drag events that write it down again are no new press.
TEST (CanvasInputLatch, ButtonsLetGoInAFrameStayUpUntilANewPress)
{
    ImGuiHeadless imgui;
    auto& latch = imgui.input();
    LeftButtonFrames frame { imgui, {} };
    latch.pressButton (0);
    frame();
    latch.releaseButtonsShown();
    frame();
    latch.pressButton (0);   // a drag event
    frame();
    latch.releaseButton (0);
    frame();
    latch.pressButton (0);
    frame();
    EXPECT_EQ (frame.seen, (std::vector<bool> { true, false, false, false, true }));
}

} // namespace

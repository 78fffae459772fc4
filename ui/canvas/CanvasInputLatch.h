#pragma once

#include <imgui.h>

#include <array>
#include <atomic>

namespace Quorvane::Nimbrel::UI
{

// Hands mouse buttons and keys from the message thread to the canvas's frames. This ImGui reads
// the state of a button or key once per frame and keeps no queue, so a press and release that both
// arrive between two frames would never be seen: the latch reports such a button as held for the
// one frame after the press, and released at the next.
//
// `press`/`release` run on the message thread, `applyTo` on the render thread inside a frame; every
// entry is a pair of atomic flags, so neither side ever waits for the other.
class CanvasInputLatch
{
public:
    static constexpr int buttonCount = 5;
    static constexpr int keyCount = 512;

    void pressButton (int button) noexcept { set (buttons, button, true); }
    void releaseButton (int button) noexcept { set (buttons, button, false); }
    void pressKey (int key) noexcept { set (keys, key, true); }
    void releaseKey (int key) noexcept { set (keys, key, false); }
    // Lets go of everything, as when the window loses the focus.
    void releaseAll() noexcept;

    [[nodiscard]] bool isButtonHeld (int button) const noexcept { return isHeld (buttons, button); }

    // Writes the buttons and keys into `io` for the frame about to start; a press seen by this
    // frame is not reported again.
    void applyTo (ImGuiIO& io) noexcept;

private:
    struct Entry
    {
        std::atomic<bool> held { false };
        std::atomic<bool> pressedSinceFrame { false };
    };

    template <std::size_t N>
    static void set (std::array<Entry, N>& entries, int index, bool down) noexcept
    {
        if (index < 0 || index >= static_cast<int> (N))
            return;

        auto& entry = entries[static_cast<std::size_t> (index)];
        // The press is noted before the button is held: a frame that reads between the two
        // stores then takes the press once, instead of seeing the hold now and the press again
        // in the next frame, which would stretch one click over two frames.
        if (down)
            entry.pressedSinceFrame.store (true);

        entry.held.store (down);
    }

    template <std::size_t N>
    static bool isHeld (const std::array<Entry, N>& entries, int index) noexcept
    {
        return index >= 0 && index < static_cast<int> (N) && entries[static_cast<std::size_t> (index)].held.load();
    }

    static bool takeFrameState (Entry& entry) noexcept
    {
        // Read in the opposite order of `set`'s stores, so a press is seen through exactly one of them.
        const auto held = entry.held.load();
        const auto pressed = entry.pressedSinceFrame.exchange (false);
        return held || pressed;
    }

    std::array<Entry, buttonCount> buttons;
    std::array<Entry, keyCount> keys;
};

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include <imgui.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// Hands mouse buttons and keys from the message thread to the canvas's frames. This ImGui reads
// the state of a button or key once per frame and keeps no queue, so a press and release that both
// arrive between two frames would never be seen: the latch reports such a button as held for the
// one frame after the press, and released at the next.
//
// `press`/`release` run on the message thread, `applyTo` on the render thread inside a frame; every
// entry is one atomic word holding both flags, so neither side ever waits for the other and a frame
// never sees half of a press.
class CanvasInputLatch
{
public:
    static constexpr int buttonCount = 5;
    static constexpr int keyCount = 512;

    void pressButton (int button) noexcept { set (buttons, button, true); }
    void releaseButton (int button) noexcept { set (buttons, button, false); }
    void pressKey (int key) noexcept { set (keys, key, true); }
    void releaseKey (int key) noexcept { set (keys, key, false); }
    // Ctrl, Shift and Alt as the message thread's last key or mouse event carried them; latched
    // like keys, so a Ctrl click whose Ctrl is let go before the next frame is still a Ctrl click.
    void setModifiers (bool ctrl, bool shift, bool alt) noexcept;
    // Lets go of everything, as when the window loses the focus.
    void releaseAll() noexcept;

    [[nodiscard]] bool isButtonHeld (int button) const noexcept { return isHeld (buttons, button); }

    // Writes the buttons and keys into `io` for the frame about to start; a press seen by this
    // frame is not reported again.
    void applyTo (ImGuiIO& io) noexcept;
    // Writes Ctrl, Shift and Alt into `io` for the frame about to start (render thread). Apart from
    // `applyTo`: tests that draw headless frames set `io`'s modifiers themselves.
    void applyModifiersTo (ImGuiIO& io) noexcept;

private:
    // Bit 0: the button or key is down now; bit 1: it went down since the last frame read it.
    using Entry = std::atomic<std::uint8_t>;
    static constexpr std::uint8_t heldBit = 1, pressedBit = 2;

    template <std::size_t N>
    static void set (std::array<Entry, N>& entries, int index, bool down) noexcept
    {
        if (index < 0 || index >= static_cast<int> (N))
            return;

        auto& entry = entries[static_cast<std::size_t> (index)];
        if (down)
            entry.fetch_or (heldBit | pressedBit);
        else
            entry.fetch_and (static_cast<std::uint8_t> (~heldBit));
    }

    template <std::size_t N>
    static bool isHeld (const std::array<Entry, N>& entries, int index) noexcept
    {
        return index >= 0 && index < static_cast<int> (N) && (entries[static_cast<std::size_t> (index)].load() & heldBit) != 0;
    }

    // Down for this frame if held now or pressed since the last frame; one read-and-clear, so a
    // press is taken by exactly one frame however the threads interleave.
    static bool takeFrameState (Entry& entry) noexcept
    {
        return entry.fetch_and (static_cast<std::uint8_t> (~pressedBit)) != 0;
    }

    std::array<Entry, buttonCount> buttons {};
    std::array<Entry, keyCount> keys {};
    enum ModifierIndex { ctrlModifier, shiftModifier, altModifier, modifierCount };
    std::array<Entry, modifierCount> modifiers {};
};

} // namespace Quorvane::Nimbrel::UI

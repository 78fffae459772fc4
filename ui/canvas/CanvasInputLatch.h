#pragma once

#include <imgui.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// Hands mouse buttons and keys from the message thread to the canvas's frames. This ImGui reads
// the state of a button or key once per frame and keeps no queue, so a press and release that both
// arrive between two frames would never be seen: the latch counts the presses and hands a frame one
// transition at a time. A press no frame has seen is reported down for one frame (and for as long
// as it is held); a press arriving while the frames still show the last one down (a release and a
// new press between two frames, two clicks in one) is reported up for a frame first, so that every
// press is a new click to ImGui.
//
// `press`/`release` run on the message thread, `applyTo` on the render thread inside a frame; every
// entry is one atomic word holding the held state and the presses not yet taken, so neither side
// ever waits for the other and a frame never sees half of a press.
class CanvasInputLatch
{
public:
    static constexpr int buttonCount = 5;
    static constexpr int keyCount = 512;

    // `doubleClick`: the system counted this press as the second of a double click.
    void pressButton (int button, bool doubleClick = false) noexcept;
    void releaseButton (int button) noexcept { set (buttons.data(), buttons.size(), button, false); }
    void pressKey (int key) noexcept { set (keys.data(), keys.size(), key, true); }
    void releaseKey (int key) noexcept { set (keys.data(), keys.size(), key, false); }
    // Ctrl, Shift and Alt as the message thread's last key or mouse event carried them; latched
    // like keys, so a Ctrl click whose Ctrl is let go before the next frame is still a Ctrl click.
    void setModifiers (bool ctrl, bool shift, bool alt) noexcept;
    // Lets go of everything, as when the window loses the focus.
    void releaseAll() noexcept;

    [[nodiscard]] bool isButtonHeld (int button) const noexcept;

    // Writes the buttons and keys into `io` for the frame about to start; a press seen by this
    // frame is not reported again.
    void applyTo (ImGuiIO& io) noexcept;
    // Writes Ctrl, Shift and Alt into `io` for the frame about to start (render thread). Apart from
    // `applyTo`: tests that draw headless frames set `io`'s modifiers themselves.
    void applyModifiersTo (ImGuiIO& io) noexcept;
    // Render thread, right after `ImGui::NewFrame`: a double click is the system's, not ImGui's
    // own guess from its frame times (which a busy message thread stretches: a second click
    // handled late would be a single one, frames cut short could join two single ones).
    void applyDoubleClicksTo (ImGuiIO& io) noexcept;

private:
    // Bit 0: the button or key is down now; bits 1 to 7: how many presses no frame has taken yet
    // (at most 127, more than anyone clicks between two frames).
    using Entry = std::atomic<std::uint8_t>;

    // True when `down` is a press: the entry was not held.
    static bool set (Entry* entries, std::size_t count, int index, bool down) noexcept;
    // This frame's state of one entry, one transition on from what the last frame showed
    // (`shownDown`, the render thread's own).
    static bool takeFrameState (Entry& entry, bool& shownDown) noexcept;
    // A modifier is down for a frame if held now or pressed since the last frame.
    static bool takeHeldOrPressed (Entry& entry) noexcept;

    std::array<Entry, buttonCount> buttons {};
    std::array<Entry, keyCount> keys {};
    enum ModifierIndex { ctrlModifier, shiftModifier, altModifier, modifierCount };
    std::array<Entry, modifierCount> modifiers {};
    // What the last frame showed of each button and key (render thread only).
    std::array<bool, buttonCount> buttonsShown {};
    std::array<bool, keyCount> keysShown {};
    // Which press of each button was a double click: the presses are numbered as they come
    // (message thread) and as the frames take them (render thread); 0 is none.
    std::array<std::atomic<std::uint32_t>, buttonCount> buttonPressesGiven {}, doubleClickPress {};
    std::array<std::uint32_t, buttonCount> buttonPressesTaken {};
    std::array<bool, buttonCount> doubleClickTaken {};
};

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include "ui/canvas/CanvasPointerEventRing.h"

#include <imgui.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// Hands mouse buttons, the pointer and keys from the message thread to the canvas's frames. This
// ImGui reads the state of a button or key once per frame and keeps no queue, so a press and
// release that both arrive between two frames would never be seen: the latch hands a frame one
// transition at a time. A press no frame has seen is reported down for one frame (and for as long
// as it is held); a press arriving while the frames still show the last one down (a release and a
// new press between two frames, two clicks in one) is reported up for a frame first, so that every
// press is a new click to ImGui.
//
// The pointer's moves, its buttons and the wheel travel in one queue of events, each with the
// place it happened at, and a frame takes them in order the way later ImGui releases trickle their
// input queue: it applies at most one button transition, where that transition happened (a click
// followed by a move before a slow frame lands where it was made, a menu item's press and release
// are at the same place); a transition or wheel turn at a place no frame has shown yet first gets
// a frame of its own showing the pointer there, so that what needs a frame of hover (menus,
// popups, badges) is hovered when the press comes; nothing after a transition or a turn goes into
// the same frame.
//
// The producer side (`movePointer`, `pressButton`, `releaseButton`, `turnWheel`, `releaseAll`) is
// the message thread, `applyTo` the render thread inside a frame; keys are one atomic word each,
// holding the held state and the presses not yet taken. Neither side ever waits for the other.
class CanvasInputLatch
{
public:
    static constexpr int buttonCount = 5;
    static constexpr int keyCount = 512;

    // Where the pointer is now (canvas coordinates): later presses, releases and wheel turns happen
    // there. Until a position is given the frames leave `io.MousePos` as it is.
    void movePointer (float x, float y) noexcept;
    // `doubleClick`: the system counted this press as the second of a double click. A press of a
    // button held already (every drag event writes it again) and a release of one not held are
    // no transition.
    void pressButton (int button, bool doubleClick = false) noexcept;
    void releaseButton (int button) noexcept;
    // Wheel notches turned where the pointer is now. False when the queue had no room (frames have
    // stopped taking events): the notches are not applied.
    [[nodiscard]] bool turnWheel (float notchesX, float notchesY) noexcept;
    void pressKey (int key) noexcept { set (keys.data(), keys.size(), key, true); }
    void releaseKey (int key) noexcept { set (keys.data(), keys.size(), key, false); }
    // Ctrl, Shift and Alt as the message thread's last key or mouse event carried them; latched
    // like keys, so a Ctrl click whose Ctrl is let go before the next frame is still a Ctrl click.
    void setModifiers (bool ctrl, bool shift, bool alt) noexcept;
    // Lets go of everything, as when the window loses the focus.
    void releaseAll() noexcept;
    // Render thread, inside a frame: the frames show every button up from the next one on, until a
    // new press (what the frame drew took the click, and nothing under it may have it).
    void releaseButtonsShown() noexcept;

    [[nodiscard]] bool isButtonHeld (int button) const noexcept;

    // Writes the pointer, the buttons, the wheel and the keys into `io` for the frame about to
    // start; a press seen by this frame is not reported again. Adds the wheel's notches to what
    // `io` holds.
    void applyTo (ImGuiIO& io) noexcept;
    // Render thread: how many wheel turns the last `applyTo` took.
    [[nodiscard]] int wheelTurnsTaken() const noexcept { return wheelTurnsInFrame; }
    // Writes Ctrl, Shift and Alt into `io` for the frame about to start (render thread). Apart from
    // `applyTo`: tests that draw headless frames set `io`'s modifiers themselves.
    void applyModifiersTo (ImGuiIO& io) noexcept;
    // Render thread, right after `ImGui::NewFrame`: a double click is the system's, not ImGui's
    // own guess from its frame times (which a busy message thread stretches: a second click
    // handled late would be a single one, frames cut short could join two single ones).
    void applyDoubleClicksTo (ImGuiIO& io) noexcept;

private:
    // Bit 0: the key is down now; bits 1 to 7: how many presses no frame has taken yet (at most
    // 127, more than anyone types between two frames).
    using Entry = std::atomic<std::uint8_t>;

    // True when `down` is a press: the entry was not held.
    static bool set (Entry* entries, std::size_t count, int index, bool down) noexcept;
    // This frame's state of one entry, one transition on from what the last frame showed
    // (`shownDown`, the render thread's own).
    static bool takeFrameState (Entry& entry, bool& shownDown) noexcept;
    // A modifier is down for a frame if held now or pressed since the last frame.
    static bool takeHeldOrPressed (Entry& entry) noexcept;

    // Producer: queues an event at the pointer's last place.
    void queue (CanvasPointerEvent event) noexcept;
    // Render thread: takes this frame's share of the pointer events into the shown state.
    void takePointerEvents (ImGuiIO& io) noexcept;
    // Render thread: after the queue overflowed and has been emptied, the frames show the pointer
    // and buttons as they are now (the presses refused meanwhile are lost).
    void catchUpAfterOverflow() noexcept;

    CanvasPointerEventRing pointerEvents;
    // The pointer and buttons as the producer last gave them: written by the producer, read by
    // `isButtonHeld` and by the catch-up after an overflow.
    std::atomic<float> pointerX { 0.0f }, pointerY { 0.0f };
    std::atomic<bool> pointerKnown { false }, overflowed { false };
    std::atomic<std::uint8_t> buttonsHeld { 0 };

    std::array<Entry, keyCount> keys {};
    enum ModifierIndex { ctrlModifier, shiftModifier, altModifier, modifierCount };
    std::array<Entry, modifierCount> modifiers {};
    // What the last frame showed (render thread only).
    std::array<bool, buttonCount> buttonsShown {};
    std::array<bool, keyCount> keysShown {};
    ImVec2 pointerShown { 0.0f, 0.0f };
    bool pointerShownKnown = false;
    // Whether the press the last frame took is the one the system counted as a double click.
    std::array<bool, buttonCount> doubleClickTaken {};
    int wheelTurnsInFrame = 0;
};

} // namespace Quorvane::Nimbrel::UI

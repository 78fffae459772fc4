#pragma once

#include <imgui.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

namespace Quorvane::Nimbrel::UI
{

// Typing into the canvas's ImGui text fields: a JUCE key press on the message thread becomes a
// character or an editing key of ImGui's next frames, in the order they were typed. This ImGui
// reads a key's state once per frame and a text field acts on one editing key per frame, so the
// presses wait in a queue: each frame takes the characters up to the next editing key and that
// key, and leaves the rest to the frames after it. The same key twice in a row gets a frame with
// the key up between them (held in two frames running it would be one press). Editing keys use
// key indices of their own, which `applyTo` maps.
class CanvasTextKeys
{
public:
    // Message thread. True when the key was handed on: a printable character without Ctrl or Alt,
    // or one of the editing keys (arrows, Home, End, Page Up, Page Down, Backspace, Delete, Tab, Enter, and with Ctrl
    // the letters A, C, V, X, Y and Z).
    bool take (const juce::KeyPress& key);

    // Render thread, before the frame starts and after the input latch wrote the keys: the key
    // map, and this frame's share of what was typed.
    void applyTo (ImGuiIO& io);

    // The key indices the editing keys use (below the canvas input latch's key count, which clears
    // them again in the next frame).
    static constexpr int firstKeyIndex = 400;

private:
    struct Typed
    {
        bool editingKey = false;
        int value = 0;   // a character, or the editing key's entry
    };

    juce::CriticalSection lock;
    std::deque<Typed> pending;
    int keyHeldLastFrame = -1;   // the ImGui key index `applyTo` held down last frame; render thread
};

} // namespace Quorvane::Nimbrel::UI

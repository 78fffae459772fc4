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
// A field that asks for the keys (a rename opened by a double click, a search field opened by a
// key) has them only from the frame after the one that first draws it, and acts on an editing key
// only from the frame after that: what is typed meanwhile waits for it, rather than reaching a
// frame where no field takes it (a user who types at once would lose the first letters or the
// Return).
class CanvasTextKeys
{
public:
    // Message thread. True when the key was handed on: a printable character without Ctrl or Alt,
    // or one of the editing keys (arrows, Home, End, Page Up, Page Down, Backspace, Delete, Tab, Enter,
    // Escape, and with Ctrl the letters A, C, V, X, Y and Z).
    bool take (const juce::KeyPress& key);

    // Render thread, before the frame starts and after the input latch wrote the keys: the key
    // map, and this frame's share of what was typed. `fieldAsksForKeys`: a text field asks for the
    // keys in this frame; what is typed waits until a frame ends with a text field that has them
    // (or, should none take them, for a few frames at most).
    void applyTo (ImGuiIO& io, bool fieldAsksForKeys = false);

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
    // The typed keys' wait for a field that asked for them (render thread).
    int framesLeftForField = 0;
    bool fieldAskedLastFrame = false;
};

} // namespace Quorvane::Nimbrel::UI

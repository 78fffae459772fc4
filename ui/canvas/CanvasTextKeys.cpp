#include "ui/canvas/CanvasTextKeys.h"

#include <imgui_internal.h>

#include <array>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // ImGui's editing keys and the JUCE key codes that stand for them; the latch index of entry i
    // is `firstKeyIndex` + i.
    const std::array<std::pair<ImGuiKey, int>, 19>& textEditingKeys()
    {
        static const std::array<std::pair<ImGuiKey, int>, 19> keys {{
            { ImGuiKey_Tab, juce::KeyPress::tabKey },
            { ImGuiKey_LeftArrow, juce::KeyPress::leftKey },
            { ImGuiKey_RightArrow, juce::KeyPress::rightKey },
            { ImGuiKey_UpArrow, juce::KeyPress::upKey },
            { ImGuiKey_DownArrow, juce::KeyPress::downKey },
            { ImGuiKey_Home, juce::KeyPress::homeKey },
            { ImGuiKey_End, juce::KeyPress::endKey },
            { ImGuiKey_PageUp, juce::KeyPress::pageUpKey },
            { ImGuiKey_PageDown, juce::KeyPress::pageDownKey },
            { ImGuiKey_Delete, juce::KeyPress::deleteKey },
            { ImGuiKey_Backspace, juce::KeyPress::backspaceKey },
            { ImGuiKey_Enter, juce::KeyPress::returnKey },
            { ImGuiKey_Escape, juce::KeyPress::escapeKey },
            { ImGuiKey_A, 'A' },
            { ImGuiKey_C, 'C' },
            { ImGuiKey_V, 'V' },
            { ImGuiKey_X, 'X' },
            { ImGuiKey_Y, 'Y' },
            { ImGuiKey_Z, 'Z' },
        }};
        return keys;
    }

    constexpr int firstShortcutLetter = 13;   // entries from here need Ctrl

    // An editing key keeps the modifiers it was typed with beside its entry: the frame that hands
    // it on may come after Ctrl was let go (Ctrl+A would be a plain A), or while Ctrl is held for
    // the next key (a letter typed before it would be dropped by the field as a shortcut).
    constexpr int entryBits = 0xff;
    constexpr int typedWithCtrl = 1 << 8, typedWithShift = 1 << 9, typedWithAlt = 1 << 10;

    int typedEditingKey (std::size_t entry, const juce::ModifierKeys& mods)
    {
        return static_cast<int> (entry) | (mods.isCtrlDown() ? typedWithCtrl : 0) | (mods.isShiftDown() ? typedWithShift : 0)
             | (mods.isAltDown() ? typedWithAlt : 0);
    }

    // The frames a field that asked for the keys gets to take them: it is drawn in the first and
    // active from the second; past that, it is not coming and the keys go on as they would have.
    constexpr int framesToWaitForField = 4;

    // Before `ImGui::NewFrame`: whether the last frame ended with a text field active, which then
    // takes characters and editing keys in the coming frame.
    bool lastFrameEndedWithActiveTextField()
    {
        const auto* context = ImGui::GetCurrentContext();
        return context != nullptr && context->ActiveId != 0 && context->ActiveId == context->InputTextState.ID;
    }
} // namespace

bool CanvasTextKeys::take (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto& keys = textEditingKeys();
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        const bool shortcut = static_cast<int> (i) >= firstShortcutLetter;
        const auto code = key.getKeyCode();
        const bool matches = shortcut ? mods.isCtrlDown() && juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (code)) == keys[i].second
                                      : code == keys[i].second;
        if (! matches)
            continue;
        const juce::ScopedLock scoped (lock);
        pending.push_back ({ true, typedEditingKey (i, mods) });
        return true;
    }

    const auto character = key.getTextCharacter();
    if (character < 0x20 || character == 0x7f || mods.isCtrlDown() || mods.isAltDown())
        return false;
    const juce::ScopedLock scoped (lock);
    pending.push_back ({ false, static_cast<int> (character) });
    return true;
}

void CanvasTextKeys::applyTo (ImGuiIO& io, bool fieldAsksForKeys)
{
    const auto& keys = textEditingKeys();
    // Every editing key on an index of its own, the canvas's navigation keys (arrows, Delete)
    // included: held by the input latch as well, such a key would reach a text field before the
    // keys typed ahead of it that still wait here.
    for (std::size_t i = 0; i < keys.size(); ++i)
        io.KeyMap[keys[i].first] = firstKeyIndex + static_cast<int> (i);
    const auto heldBefore = std::exchange (keyHeldLastFrame, -1);

    // Counted from the frame the field first asks: a request no field takes holds the keys a few
    // frames only.
    if (fieldAsksForKeys && ! fieldAskedLastFrame)
        framesLeftForField = framesToWaitForField;
    fieldAskedLastFrame = fieldAsksForKeys;
    if (framesLeftForField > 0)
    {
        if (fieldAsksForKeys || ! lastFrameEndedWithActiveTextField())
        {
            --framesLeftForField;
            return;
        }
        framesLeftForField = 0;
    }

    const juce::ScopedLock scoped (lock);
    bool charactersGiven = false;
    while (! pending.empty())
    {
        const auto typed = pending.front();
        if (! typed.editingKey)
        {
            pending.pop_front();
            io.AddInputCharacter (static_cast<unsigned int> (typed.value));
            // Typed without Ctrl or Alt: a field drops characters while it sees them held.
            io.KeyCtrl = false;
            io.KeyAlt = false;
            charactersGiven = true;
            continue;
        }
        const bool ctrl = (typed.value & typedWithCtrl) != 0, alt = (typed.value & typedWithAlt) != 0;
        // A shortcut waits for a frame of its own after characters, which need Ctrl and Alt up.
        if (charactersGiven && (ctrl || alt))
            break;
        // Held for this frame only (the latch writes it up again in the next); the field takes
        // the characters before it first. The key held in the last frame waits for this one to
        // show it up.
        const auto index = io.KeyMap[keys[static_cast<std::size_t> (typed.value & entryBits)].first];
        if (index == heldBefore)
            break;
        pending.pop_front();
        if (index >= 0 && index < static_cast<int> (IM_ARRAYSIZE (io.KeysDown)))
        {
            io.KeysDown[index] = true;
            keyHeldLastFrame = index;
            io.KeyCtrl = ctrl;
            io.KeyShift = (typed.value & typedWithShift) != 0;
            io.KeyAlt = alt;
        }
        break;
    }
}

} // namespace Quorvane::Nimbrel::UI

#include "ui/canvas/CanvasKeyRouting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int firstControlCode = 1;    // Ctrl+A
    constexpr int lastControlCode = 26;    // Ctrl+Z
    constexpr int controlCodeToLetter = 'a' - 1;
    constexpr int backspaceCode = 8, tabCode = 9, returnCode = 13;

    // The decision's steps in the order a key passes them; each ends in a decision or hands on.
    class KeyRoute
    {
    public:
        KeyRoute (const CanvasKeyInput& keyIn, const CanvasKeyState& stateIn, const std::function<bool()>& countIn)
            : key (keyIn), state (stateIn), countRapidEscape (countIn), character (canvasKeyCharacter (keyIn))
        {
        }

        CanvasKeyDecision route() const
        {
            if (! state.hasImGuiContext)
                return {};
            if (state.presetBrowserOpen || state.automationManagerOpen)
                return state.moduleBrowserOpen ? browserKeys() : dockCheck();
            if (state.moduleBrowserOpen)
                return browserKeys();
            if (key.keyCode == juce::KeyPress::tabKey && ! key.ctrl && ! key.alt && state.editGraphView && ! state.renameActive
                && ! state.dialogShowing && (! state.imguiWantsTextInput || state.dockSearchFocused))
                return taken (key.shift ? CanvasKeyAction::openModuleBrowserAtPointer : CanvasKeyAction::toggleModuleDock);
            return shortcuts();
        }

    private:
        static CanvasKeyDecision taken (CanvasKeyAction action) { return { action, false, true }; }

        bool is (int code) const { return key.keyCode == code; }

        bool isGraphSelectionShortcut() const
        {
            return character == 'a' || character == 'c' || character == 'd' || character == 'm' || character == 'v' || character == 'x';
        }

        // Undo and redo rest while a text field has the keys: there Ctrl+Z is the field's own undo.
        // Ctrl+P means nothing to a field, and opens the preset browser from any of them but a
        // rename's (the dock's search has the keys as soon as the editor opens).
        CanvasKeyDecision shortcuts() const
        {
            if (state.renameActive || state.dialogShowing || ! key.ctrl)
                return dockCheck();
            if (character == 'p')
                return taken (CanvasKeyAction::openPresetBrowser);
            if (state.dockSearchFocused || state.imguiWantsTextInput)
                return dockCheck();
            if (character == 'z')
                return taken (key.shift ? CanvasKeyAction::redo : CanvasKeyAction::undo);
            if (character == 'y')
                return taken (CanvasKeyAction::redo);
            return dockCheck();
        }

        // The module browser reads its arrows and Return itself in its frame (the arrows through the
        // canvas's navigation keys, Return as it is handed on here): the canvas only keeps them
        // from the graph view.
        CanvasKeyDecision browserKeys() const
        {
            if (is (juce::KeyPress::downKey) || is (juce::KeyPress::upKey) || is (juce::KeyPress::returnKey))
                return { CanvasKeyAction::none, true, true };
            return dockCheck();
        }

        CanvasKeyDecision dockCheck() const
        {
            if (state.editGraphView && state.moduleDockVisible && ! state.moduleBrowserOpen)
                return dockKeys();
            return is (juce::KeyPress::escapeKey) ? escapeChain() : forward();
        }

        CanvasKeyDecision dockKeys() const
        {
            const bool focused = state.dockSearchFocused;
            if (focused && is (juce::KeyPress::downKey))
                return taken (CanvasKeyAction::dockSelectNext);
            if (focused && is (juce::KeyPress::upKey))
                return taken (CanvasKeyAction::dockSelectPrevious);
            if (focused && is (juce::KeyPress::returnKey))
                return taken (CanvasKeyAction::dockCreateSelected);
            if (is (juce::KeyPress::escapeKey))
                return focused && state.dockSearchHasText ? taken (CanvasKeyAction::dockClearSearch) : escapeChain();
            return forward();
        }

        CanvasKeyDecision escapeChain() const
        {
            // This ImGui closes no popup on Escape by itself; closing one is no call for the mute.
            if (state.imguiPopupsToClose > 0 && ! state.dialogShowing)
                return taken (CanvasKeyAction::closeImGuiPopup);
            if (state.presetBrowserOpen)
                return taken (CanvasKeyAction::closePresetBrowser);
            if (state.automationManagerOpen)
                return taken (CanvasKeyAction::closeAutomationManager);
            if (countRapidEscape && countRapidEscape())
                return taken (CanvasKeyAction::panicMute);
            if (state.moduleBrowserOpen)
                return taken (CanvasKeyAction::closeModuleBrowser);
            if (state.renameActive)
                return taken (CanvasKeyAction::cancelRename);
            if (state.inspectorVisible)
                return taken (CanvasKeyAction::hideInspector);
            // Nothing of the canvas's to close: a text field with the keys lets go of its edit. With
            // none, ImGui is not handed the Escape: it would wait with the typed keys and close
            // whatever opens next (a browser opened by the next key).
            return { CanvasKeyAction::none, state.imguiWantsTextInput, true };
        }

        CanvasKeyDecision forward() const
        {
            // Delete and Backspace over a module face edit the face; outside the graph there is no
            // selection for them to delete.
            if (is (juce::KeyPress::deleteKey) || is (juce::KeyPress::backspaceKey))
                if (state.pointerOverInlineEditor || ! state.editGraphView)
                    return { CanvasKeyAction::none, true, true };
            // Nor for the graph's selection and clipboard keys: Ctrl+A would select the unseen
            // graph, and a Delete back in the graph would remove it all.
            if (key.ctrl && ! state.editGraphView && isGraphSelectionShortcut())
                return { CanvasKeyAction::none, true, true };
            return { CanvasKeyAction::none, true, result() };
        }

        bool result() const
        {
            return state.presetBrowserOpen || state.automationManagerOpen || state.moduleBrowserOpen
                || (state.moduleDockVisible && state.dockSearchFocused) || state.renameActive || state.dialogShowing
                || state.imguiWantsKeyboard;
        }

        const CanvasKeyInput& key;
        const CanvasKeyState& state;
        const std::function<bool()>& countRapidEscape;
        const int character;
    };
} // namespace

int canvasKeyCharacter (const CanvasKeyInput& key) noexcept
{
    const auto k = key.keyCode;
    if (key.ctrl && k >= firstControlCode && k <= lastControlCode && k != backspaceCode && k != tabCode && k != returnCode)
        return k + controlCodeToLetter;
    if (k >= 'A' && k <= 'Z')
        return k - 'A' + 'a';
    return k;
}

std::optional<ImGuiKey_> mapKeyToImGui (int keyCode) noexcept
{
    const auto letter = keyCode >= 'A' && keyCode <= 'Z' ? keyCode - 'A' + 'a' : keyCode;
    switch (letter)
    {
        case 'a': return ImGuiKey_A;
        case 'c': return ImGuiKey_C;
        case 'v': return ImGuiKey_V;
        case 'x': return ImGuiKey_X;
        case 'y': return ImGuiKey_Y;
        case 'z': return ImGuiKey_Z;
        default: break;
    }

    // JUCE's codes for these keys are run-time constants of the platform layer.
    const std::array<std::pair<int, ImGuiKey_>, 13> named { {
        { juce::KeyPress::returnKey, ImGuiKey_Enter },
        { juce::KeyPress::escapeKey, ImGuiKey_Escape },
        { juce::KeyPress::backspaceKey, ImGuiKey_Backspace },
        { juce::KeyPress::tabKey, ImGuiKey_Tab },
        { juce::KeyPress::deleteKey, ImGuiKey_Delete },
        { juce::KeyPress::homeKey, ImGuiKey_Home },
        { juce::KeyPress::endKey, ImGuiKey_End },
        { juce::KeyPress::leftKey, ImGuiKey_LeftArrow },
        { juce::KeyPress::rightKey, ImGuiKey_RightArrow },
        { juce::KeyPress::upKey, ImGuiKey_UpArrow },
        { juce::KeyPress::downKey, ImGuiKey_DownArrow },
        { juce::KeyPress::pageUpKey, ImGuiKey_PageUp },
        { juce::KeyPress::pageDownKey, ImGuiKey_PageDown },
    } };
    for (const auto& [code, imguiKey] : named)
        if (code == keyCode)
            return imguiKey;
    return std::nullopt;
}

CanvasKeyDecision routeCanvasKey (const CanvasKeyInput& key, const CanvasKeyState& state,
                                  const std::function<bool()>& countRapidEscape)
{
    return KeyRoute (key, state, countRapidEscape).route();
}

} // namespace Quorvane::Nimbrel::UI

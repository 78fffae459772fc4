#pragma once

// Where a key pressed on the canvas goes: to the canvas's own keys (the module dock and browser,
// Tab, undo and redo, the preset browser, the Escape chain) or on to ImGui's text fields, and
// whether the graph view behind the canvas still gets it. A pure decision over what the canvas
// shows now, so that the whole table can be tested without a window.

#include <imgui.h>

#include <functional>
#include <optional>

namespace Quorvane::Nimbrel::UI
{

// One key press as JUCE reports it: its key code, modifiers and text character.
struct CanvasKeyInput
{
    int keyCode = 0;
    bool shift = false;
    bool ctrl = false;   // the command key on this platform
    bool alt = false;
    int text = 0;   // the typed character, 0 when none
};

// What the canvas shows as the key arrives (read on the message thread under the model lock).
struct CanvasKeyState
{
    bool hasImGuiContext = true;
    bool presetBrowserOpen = false;
    bool automationManagerOpen = false;
    bool moduleBrowserOpen = false;
    bool editGraphView = false;
    bool moduleDockVisible = false;
    bool dockSearchFocused = false;
    bool dockSearchHasText = false;
    bool renameActive = false;
    bool dialogShowing = false;
    bool inspectorVisible = false;
    // As ImGui's last frame left them: a text field is being edited; ImGui wants the keyboard.
    bool imguiWantsTextInput = false;
    bool imguiWantsKeyboard = false;
    // ImGui popups and menus open as the last frame left them, less the ones Escape already asked
    // to close: Escape closes the innermost of them before anything else.
    int imguiPopupsToClose = 0;
    // The pointer is over an expanded module face (its keys edit the face's fields).
    bool pointerOverInlineEditor = false;
};

// What the canvas does with the key. Dock keys change the dock's list; the Escape steps (from
// `closeImGuiPopup` on, kept last) are taken in the order listed, the first that applies.
enum class CanvasKeyAction
{
    none,
    toggleModuleDock,
    openModuleBrowserAtPointer,
    undo,
    redo,
    openPresetBrowser,
    dockSelectNext,
    dockSelectPrevious,
    dockCreateSelected,
    dockClearSearch,
    closeImGuiPopup,      // the innermost open ImGui popup or menu, not counted towards the panic mute
    closePresetBrowser,
    closeAutomationManager,
    panicMute,            // the fourth Escape in a row: mute, then close and cancel what is open
    closeModuleBrowser,
    cancelRename,
    hideInspector,
};

struct CanvasKeyDecision
{
    CanvasKeyAction action = CanvasKeyAction::none;
    // The key goes on to ImGui as a key and/or character for the next frame.
    bool forwardToImGui = false;
    // Whether the canvas took the key; otherwise it goes on to the graph view.
    bool consumed = false;

    friend bool operator== (const CanvasKeyDecision&, const CanvasKeyDecision&) = default;
};

// The key code after undoing a Ctrl+letter control code (1..26 become 'a'..'z'; Backspace, Tab
// and Return keep theirs) and folding capital letters to lower case.
[[nodiscard]] int canvasKeyCharacter (const CanvasKeyInput& key) noexcept;

// The ImGui key a JUCE key code stands for in this ImGui's key map (letters A, C, V, X, Y and Z,
// Tab, Return, Escape, Backspace, Delete, Home, End, the arrows, Page Up and Page Down);
// none for every other code (digits and the other letters among them: this ImGui has no key for
// them, they reach text fields as characters).
[[nodiscard]] std::optional<ImGuiKey_> mapKeyToImGui (int keyCode) noexcept;

// The decision for one key. `countRapidEscape` counts an Escape towards the panic mute and answers
// whether it was the fourth in a row within 900 ms of each other; it is called only for an Escape
// that reaches that step of the chain (not while an ImGui popup or menu, the preset browser or the
// automation manager is open, which Escape closes first). A dialog's own popup is not closed by
// Escape: the dialog answers only through its buttons.
[[nodiscard]] CanvasKeyDecision routeCanvasKey (const CanvasKeyInput& key, const CanvasKeyState& state,
                                                const std::function<bool()>& countRapidEscape);

} // namespace Quorvane::Nimbrel::UI

// Where the canvas sends a key: the routing table over what the canvas shows, the Ctrl+letter
// control codes, this ImGui's key map, and the Escape chain with its count towards the panic mute.

#include "ui/canvas/CanvasKeyRouting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Action = ui::CanvasKeyAction;

ui::CanvasKeyInput keyOf (int code, bool ctrl = false, bool shift = false, bool alt = false)
{
    ui::CanvasKeyInput key;
    key.keyCode = code;
    key.ctrl = ctrl;
    key.shift = shift;
    key.alt = alt;
    // Only printable codes, 32 to 126, carry text, and only without Ctrl and Alt: 'q' gives 'q',
    // while Ctrl+P, Tab and control code 26 give 0. Shift does not hold the text back, nor does it
    // change the letter's case.
    key.text = code >= ' ' && code < 127 && ! ctrl && ! alt ? code : 0;
    return key;
}

// The Edit Graph view with the dock shown and nothing else open.
ui::CanvasKeyState graphWithDock()
{
    // What is not set here keeps its default, so a table row needs to name only what differs from
    // this state. A row that wants another view or no ImGui context has to switch the flag off
    // itself.
    ui::CanvasKeyState state;
    state.editGraphView = true;
    state.moduleDockVisible = true;
    return state;
}

// One row of the routing table. The arrange function alters a fresh graphWithDock() state, the key
// is routed in that state, and the whole decision is compared: the action, whether ImGui gets the
// key and whether the canvas takes it.
struct RouteCase
{
    const char* what;
    ui::CanvasKeyInput key;
    std::function<void (ui::CanvasKeyState&)> arrange;
    ui::CanvasKeyDecision expected;
};

// Routes one key with a substitute for the counter of rapid Escapes. The router calls the lambda
// when it counts an Escape, and the answer says whether this was the fourth. A test can thus see
// that the count was asked for, through escapesCounted, and choose the answer, through fourth,
// without any timing.
ui::CanvasKeyDecision decide (const ui::CanvasKeyInput& key, const ui::CanvasKeyState& state, int* escapesCounted = nullptr,
                              bool fourth = false)
{
    return ui::routeCanvasKey (key, state, [&] {
        if (escapesCounted != nullptr)
            ++*escapesCounted;
        return fourth;
    });
}

TEST (CanvasKeyRouting, TheRoutingTable)
{
    using K = juce::KeyPress;
    // The fields are the action, forward to ImGui, and taken. This pair lets ImGui see the key and
    // leaves it free for the graph view as well, as Ctrl+C needs for the view's copy.
    const ui::CanvasKeyDecision forwardedOnly { Action::none, true, false };
    // ImGui gets the key and the graph view does not. This is the answer while something in ImGui
    // owns the keyboard, and also for Delete or Ctrl+V outside the graph, where the view would
    // otherwise act on modules that are not on screen.
    const ui::CanvasKeyDecision forwardedAndTaken { Action::none, true, true };
    // The canvas carries out the action itself. The key is kept from ImGui too, so that Ctrl+Z,
    // for example, does not also reach a widget.
    const auto taken = [] (Action a) { return ui::CanvasKeyDecision { a, false, true }; };
    const auto nothing = [] (ui::CanvasKeyState&) {};

    // Rows often come in pairs that differ in one flag, which pins down what that flag decides.
    // Ctrl+Z undoes in the plain graph but belongs to the field while text is being edited; Ctrl+P
    // passes through text fields and stops only at a rename or at a preset browser already open.
    // In the first row the empty decision means neither forwarded nor taken, which leaves the key
    // to the graph view.
    const std::vector<RouteCase> cases {
        { "no ImGui context: every key reaches the graph view", keyOf (K::tabKey),
          [] (ui::CanvasKeyState& s) { s.hasImGuiContext = false; }, {} },
        { "Tab toggles the dock", keyOf (K::tabKey), nothing, taken (Action::toggleModuleDock) },
        { "Shift+Tab opens the module browser", keyOf (K::tabKey, false, true), nothing,
          taken (Action::openModuleBrowserAtPointer) },
        { "Ctrl+Tab is not the dock's", keyOf (K::tabKey, true), nothing, forwardedOnly },
        { "Tab outside the Edit Graph view goes to ImGui", keyOf (K::tabKey),
          [] (ui::CanvasKeyState& s) { s.editGraphView = false; }, forwardedOnly },
        { "Tab in another text field is the field's", keyOf (K::tabKey),
          [] (ui::CanvasKeyState& s) { s.imguiWantsTextInput = true; s.imguiWantsKeyboard = true; }, forwardedAndTaken },
        { "Tab in the dock's search field still toggles the dock", keyOf (K::tabKey),
          [] (ui::CanvasKeyState& s) { s.imguiWantsTextInput = true; s.dockSearchFocused = true; },
          taken (Action::toggleModuleDock) },
        { "Tab while a dialog shows", keyOf (K::tabKey), [] (ui::CanvasKeyState& s) { s.dialogShowing = true; }, forwardedAndTaken },
        { "Ctrl+Z undoes", keyOf ('Z', true), nothing, taken (Action::undo) },
        { "Ctrl+Shift+Z redoes", keyOf ('Z', true, true), nothing, taken (Action::redo) },
        { "Ctrl+Y redoes", keyOf ('Y', true), nothing, taken (Action::redo) },
        { "Ctrl+Z as a control code", keyOf (26, true), nothing, taken (Action::undo) },
        { "Ctrl+Alt+Z still undoes", keyOf ('z', true, false, true), nothing, taken (Action::undo) },
        { "Ctrl+P opens the preset browser", keyOf ('P', true), nothing, taken (Action::openPresetBrowser) },
        { "Ctrl+P in the Operate view too", keyOf ('P', true), [] (ui::CanvasKeyState& s) { s.editGraphView = false; },
          taken (Action::openPresetBrowser) },
        { "Ctrl+P in the dock's search field, which has the keys as the editor opens", keyOf ('P', true),
          [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; s.imguiWantsTextInput = true; },
          taken (Action::openPresetBrowser) },
        { "Ctrl+P in an inspector text field", keyOf ('P', true),
          [] (ui::CanvasKeyState& s) { s.imguiWantsTextInput = true; s.imguiWantsKeyboard = true; }, taken (Action::openPresetBrowser) },
        { "Ctrl+P during a rename is the name's", keyOf ('P', true), [] (ui::CanvasKeyState& s) { s.renameActive = true; },
          forwardedAndTaken },
        { "Ctrl+P with the preset browser already open", keyOf ('P', true),
          [] (ui::CanvasKeyState& s) { s.presetBrowserOpen = true; s.editGraphView = false; }, forwardedAndTaken },
        { "Ctrl+Z while a dialog shows is not the view's", keyOf ('Z', true),
          [] (ui::CanvasKeyState& s) { s.dialogShowing = true; }, forwardedAndTaken },
        { "Ctrl+Z during a rename edits the name", keyOf ('Z', true), [] (ui::CanvasKeyState& s) { s.renameActive = true; },
          forwardedAndTaken },
        { "Ctrl+Z in the dock's search field", keyOf ('Z', true),
          [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; s.imguiWantsTextInput = true; }, forwardedAndTaken },
        { "Ctrl+Z in an inspector text field", keyOf ('Z', true),
          [] (ui::CanvasKeyState& s) { s.imguiWantsTextInput = true; s.imguiWantsKeyboard = true; }, forwardedAndTaken },
        { "Ctrl+C goes on to the graph view's copy", keyOf ('C', true), nothing, forwardedOnly },
        { "Down in the dock's search moves the selection", keyOf (K::downKey),
          [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; }, taken (Action::dockSelectNext) },
        { "Up in the dock's search", keyOf (K::upKey), [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; },
          taken (Action::dockSelectPrevious) },
        { "Return in the dock's search creates", keyOf (K::returnKey), [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; },
          taken (Action::dockCreateSelected) },
        { "Down with the dock unfocused is the view's", keyOf (K::downKey), nothing, forwardedOnly },
        { "Escape clears the dock's search text first", keyOf (K::escapeKey),
          [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; s.dockSearchHasText = true; }, taken (Action::dockClearSearch) },
        { "Escape in an empty dock search goes down the chain", keyOf (K::escapeKey),
          [] (ui::CanvasKeyState& s) { s.dockSearchFocused = true; s.inspectorVisible = true; }, taken (Action::hideInspector) },
        { "the module browser keeps its arrows", keyOf (K::downKey), [] (ui::CanvasKeyState& s) { s.moduleBrowserOpen = true; },
          forwardedAndTaken },
        { "the module browser keeps Return", keyOf (K::returnKey), [] (ui::CanvasKeyState& s) { s.moduleBrowserOpen = true; },
          forwardedAndTaken },
        { "letters typed into the module browser", keyOf ('q'), [] (ui::CanvasKeyState& s) { s.moduleBrowserOpen = true; },
          forwardedAndTaken },
        { "Tab with the module browser open is its own", keyOf (K::tabKey),
          [] (ui::CanvasKeyState& s) { s.moduleBrowserOpen = true; }, forwardedAndTaken },
        { "Ctrl+Z with the module browser open reaches its search", keyOf ('Z', true),
          [] (ui::CanvasKeyState& s) { s.moduleBrowserOpen = true; }, forwardedAndTaken },
        { "Delete over a module face edits the face", keyOf (K::deleteKey),
          [] (ui::CanvasKeyState& s) { s.pointerOverInlineEditor = true; }, forwardedAndTaken },
        { "Delete elsewhere in the graph deletes the selection", keyOf (K::deleteKey), nothing, forwardedOnly },
        { "Delete while ImGui has the keyboard", keyOf (K::deleteKey),
          [] (ui::CanvasKeyState& s) { s.imguiWantsKeyboard = true; }, forwardedAndTaken },
        { "Backspace outside the graph", keyOf (K::backspaceKey), [] (ui::CanvasKeyState& s) { s.editGraphView = false; },
          forwardedAndTaken },
        { "Ctrl+A outside the graph selects no unseen module", keyOf ('A', true), [] (ui::CanvasKeyState& s) { s.editGraphView = false; },
          forwardedAndTaken },
        { "Ctrl+A as a control code outside the graph", keyOf (1, true), [] (ui::CanvasKeyState& s) { s.editGraphView = false; },
          forwardedAndTaken },
        { "Ctrl+V outside the graph pastes no modules", keyOf ('V', true), [] (ui::CanvasKeyState& s) { s.editGraphView = false; },
          forwardedAndTaken },
        { "Ctrl+A in the graph selects its modules", keyOf ('A', true), nothing, forwardedOnly },
        { "Ctrl+0 outside the graph still reaches the view", keyOf ('0', true), [] (ui::CanvasKeyState& s) { s.editGraphView = false; },
          forwardedOnly },
        { "a key without an ImGui counterpart", keyOf (K::F5Key), nothing, forwardedOnly },
        { "any key during a rename", keyOf ('q'), [] (ui::CanvasKeyState& s) { s.renameActive = true; }, forwardedAndTaken },
        { "the automation manager keeps the keys", keyOf ('q'), [] (ui::CanvasKeyState& s) { s.automationManagerOpen = true; },
          forwardedAndTaken },
    };

    for (const auto& c : cases)
    {
        // Built anew for each row, so a flag set by one arrange function cannot leak into the next
        // row.
        auto state = graphWithDock();
        c.arrange (state);
        // Compares all three fields at once: a right action with a wrong forward or taken flag
        // fails too. The row's text names it in the failure message.
        EXPECT_EQ (decide (c.key, state), c.expected) << c.what;
    }
}

TEST (CanvasKeyRouting, TheEscapeChainClosesOneThingPerPress)
{
    using K = juce::KeyPress;
    // Like RouteCase, but the key is Escape in every row, and the flag "counted" says whether the
    // press goes towards the panic mute.
    struct EscapeCase
    {
        const char* what;
        std::function<void (ui::CanvasKeyState&)> arrange;
        Action expected;
        bool counted;
    };
    // Several rows open more than one thing, and the expected action shows which goes first:
    // popup, preset browser, automation manager, module browser, rename, inspector. The third row
    // has all three browsers and managers open and still closes only the first. A popup that
    // belongs to a dialog is passed over, so with the inspector behind it the inspector is hidden.
    // The first three stages are not counted, the later ones are.
    const std::vector<EscapeCase> cases {
        { "an open menu or popup first, not counted",
          [] (ui::CanvasKeyState& s) { s.imguiPopupsToClose = 1; s.presetBrowserOpen = true; s.inspectorVisible = true; },
          Action::closeImGuiPopup, false },
        { "a popup over the Operate view", [] (ui::CanvasKeyState& s) { s.imguiPopupsToClose = 2; s.editGraphView = false; },
          Action::closeImGuiPopup, false },
        { "once asked to close, a popup is not closed twice", [] (ui::CanvasKeyState& s) { s.imguiPopupsToClose = 0; s.inspectorVisible = true; },
          Action::hideInspector, true },
        { "a dialog's own popup stays: it answers through its buttons",
          [] (ui::CanvasKeyState& s) { s.imguiPopupsToClose = 1; s.dialogShowing = true; s.inspectorVisible = true; },
          Action::hideInspector, true },
        { "the preset browser first, not counted", [] (ui::CanvasKeyState& s) { s.presetBrowserOpen = true; s.automationManagerOpen = true; s.moduleBrowserOpen = true; },
          Action::closePresetBrowser, false },
        { "then the automation manager, not counted", [] (ui::CanvasKeyState& s) { s.automationManagerOpen = true; s.renameActive = true; },
          Action::closeAutomationManager, false },
        { "the module browser", [] (ui::CanvasKeyState& s) { s.moduleBrowserOpen = true; s.renameActive = true; s.inspectorVisible = true; },
          Action::closeModuleBrowser, true },
        { "a rename", [] (ui::CanvasKeyState& s) { s.renameActive = true; s.inspectorVisible = true; }, Action::cancelRename, true },
        { "the inspector", [] (ui::CanvasKeyState& s) { s.inspectorVisible = true; }, Action::hideInspector, true },
        { "nothing open: taken, and nothing left waiting for what opens next", [] (ui::CanvasKeyState&) {}, Action::none, true },
        { "nothing open outside the graph", [] (ui::CanvasKeyState& s) { s.editGraphView = false; }, Action::none, true },
        { "a text field with the keys gets it", [] (ui::CanvasKeyState& s) { s.imguiWantsTextInput = true; s.imguiWantsKeyboard = true; },
          Action::none, true },
    };

    for (const auto& c : cases)
    {
        auto state = graphWithDock();
        c.arrange (state);
        int counted = 0;
        // Here the counter answers "not the fourth", so this is the ordinary chain.
        const auto decision = decide (keyOf (K::escapeKey), state, &counted);
        EXPECT_EQ (decision.action, c.expected) << c.what;
        // Holds for every row, even with nothing open: an Escape that was not taken could go on to
        // the graph view.
        EXPECT_TRUE (decision.consumed) << c.what;
        // ImGui sees Escape only when the chain had nothing to close and a text field wants the
        // keys, which among these rows is the last one. Elsewhere a forwarded Escape could close a
        // second thing with the same press.
        EXPECT_EQ (decision.forwardToImGui, c.expected == Action::none && state.imguiWantsTextInput) << c.what;
        // Exactly one call for a counted press: two calls would bring the mute on after two
        // presses instead of four.
        EXPECT_EQ (counted, c.counted ? 1 : 0) << c.what;

        // The fourth rapid Escape mutes before anything else is closed, unless Escape closes the
        // preset browser or the manager first.
        const auto fourth = decide (keyOf (K::escapeKey), state, nullptr, true);
        // With the counter answering "fourth", each counted row turns into the mute and closes
        // nothing: the inspector row gives panicMute, not hideInspector. In the uncounted rows the
        // action stays as it was, since the counter is not asked.
        EXPECT_EQ (fourth.action, c.counted ? Action::panicMute : c.expected) << c.what;
    }

    // Keys other than Escape are never counted.
    int counted = 0;
    // The decisions are dropped on purpose; only the counter matters here. Tab is included because
    // it is taken as an action of its own and still must not count.
    decide (keyOf ('q'), graphWithDock(), &counted);
    decide (keyOf (K::tabKey), graphWithDock(), &counted);
    EXPECT_EQ (counted, 0);
}

TEST (CanvasKeyRouting, ControlCodesBecomeTheirLetters)
{
    using K = juce::KeyPress;
    // Pairs a key with the character it stands for. The Ctrl flag is part of the input, as the
    // same code can mean two things: 26 is z with Ctrl and stays 26 without it.
    struct CharacterCase
    {
        ui::CanvasKeyInput key;
        int expected;
    };
    const std::vector<CharacterCase> cases {
        { keyOf (1, true), 'a' },
        { keyOf (26, true), 'z' },
        { keyOf (16, true), 'p' },
        { keyOf (K::backspaceKey, true), K::backspaceKey },
        { keyOf (K::tabKey, true), K::tabKey },
        { keyOf (K::returnKey, true), K::returnKey },
        { keyOf (26), 26 },              // without Ctrl a control code stays itself
        { keyOf ('Q'), 'q' },
        { keyOf ('7', true), '7' },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::canvasKeyCharacter (c.key), c.expected) << c.key.keyCode;
}

TEST (CanvasKeyRouting, TheImGuiKeyMap)
{
    using K = juce::KeyPress;
    // The letters are the six that ImGui's own text editing uses for select all, copy, paste, cut,
    // redo and undo, and they are matched in either case. An empty optional says there is no slot
    // to press in ImGui's key table, which is also the expected answer for the space bar, Insert
    // and F1.
    const std::vector<std::pair<int, std::optional<ImGuiKey_>>> cases {
        { 'a', ImGuiKey_A }, { 'Z', ImGuiKey_Z }, { 'v', ImGuiKey_V }, { 'x', ImGuiKey_X }, { 'c', ImGuiKey_C }, { 'Y', ImGuiKey_Y },
        { K::returnKey, ImGuiKey_Enter }, { K::escapeKey, ImGuiKey_Escape }, { K::backspaceKey, ImGuiKey_Backspace },
        { K::tabKey, ImGuiKey_Tab }, { K::deleteKey, ImGuiKey_Delete }, { K::homeKey, ImGuiKey_Home }, { K::endKey, ImGuiKey_End },
        { K::leftKey, ImGuiKey_LeftArrow }, { K::rightKey, ImGuiKey_RightArrow }, { K::upKey, ImGuiKey_UpArrow },
        { K::downKey, ImGuiKey_DownArrow }, { K::pageUpKey, ImGuiKey_PageUp }, { K::pageDownKey, ImGuiKey_PageDown },
        // This ImGui has no key for the other letters and the digits; they reach fields as characters.
        { 'b', std::nullopt }, { '5', std::nullopt }, { K::insertKey, std::nullopt }, { K::F1Key, std::nullopt },
        { ' ', std::nullopt },
    };
    // Comparing optionals checks both directions: a missing mapping fails, and so does an
    // unexpected one for a key that should have none.
    for (const auto& [code, expected] : cases)
        EXPECT_EQ (ui::mapKeyToImGui (code), expected) << code;
}

} // namespace
} // namespace nimbrel::test

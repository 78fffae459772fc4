// The canvas's keyboard: a key press is routed (CanvasKeyRouting) over what the canvas shows, the
// canvas's own keys act, and the rest goes on to ImGui's text fields and, unless the canvas took
// it, to the graph view.
//
// Lock order: a frame holds the view's model lock, then the interface lock. The key handler reads
// under the model lock and never takes the interface lock (a frame holds it while OpenGL draws).
// What reaches the view (undo, redo, the dock's visibility, the module browser's opening point, the
// panic mute) is posted to the message thread and runs after the handler returned, with no lock of
// the canvas held.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/components/HostNodeComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    CanvasKeyInput canvasKeyInputOf (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        CanvasKeyInput input;
        input.keyCode = key.getKeyCode();
        input.shift = mods.isShiftDown();
        input.ctrl = mods.isCtrlDown() || mods.isCommandDown();
        input.alt = mods.isAltDown();
        input.text = static_cast<int> (key.getTextCharacter());
        return input;
    }
} // namespace

bool ImGuiGraphCanvasComponent::keyPressed (const juce::KeyPress& key)
{
    const auto input = canvasKeyInputOf (key);
    noteModifiers (key.getModifiers());
    CanvasKeyDecision decision;
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        const auto state = readKeyState (key);
        // The view's count only counts: it takes no lock and calls nothing.
        decision = routeCanvasKey (input, state, [this]
        {
            return graphView.registerRapidRepeatAt (keyClock ? keyClock() : juce::Time::getMillisecondCounter());
        });
    }

    if (decision.forwardToImGui)
    {
        // A Ctrl+letter control code goes on as its letter. The arrows also reach the frames
        // through the navigation keys of `keyStateChanged`; Escape only from here, so that it acts
        // once, where the routing sent it.
        const auto character = canvasKeyCharacter (input);
        const bool printable = ! input.ctrl && ! input.alt && input.text > 31;
        if (mapKeyToImGui (character).has_value() || printable)
            textKeys.take (juce::KeyPress (character, key.getModifiers(), key.getTextCharacter()));
    }

    runKeyAction (decision.action);

    // What Escape closed may have been the text field that had the keys: until the next frame says
    // otherwise, ImGui no longer wants them, and the next key may go on to the view.
    if (decision.action >= CanvasKeyAction::closeImGuiPopup)
    {
        imguiWantsTextInput = false;
        imguiWantsKeyboard = false;
    }

    if (decision.forwardToImGui || decision.action != CanvasKeyAction::none)
        openGLContext.triggerRepaint();
    return decision.consumed;
}

CanvasKeyState ImGuiGraphCanvasComponent::readKeyState (const juce::KeyPress& key)
{
    CanvasKeyState state;
    // Not under the interface lock: a frame holds it while OpenGL draws, however long the driver
    // takes, and the key (and every event after it) would wait for that.
    state.hasImGuiContext = imguiContextMade.load();

    const auto viewMode = graphView.getViewMode();
    state.presetBrowserOpen = presetBrowser.open || viewMode == EditorViewMode::presetBrowser;
    state.automationManagerOpen = automationManager.isOpen();
    state.moduleBrowserOpen = moduleBrowser.open;
    state.editGraphView = viewMode == EditorViewMode::editGraph;
    state.moduleDockVisible = graphView.isModuleDockVisible();
    state.dockSearchFocused = moduleDock.searchFocused;
    state.dockSearchHasText = moduleDock.search[0] != '\0';
    state.renameActive = pointerInput.isRenameActive();
    state.dialogShowing = dialogs.isDialogPending();
    state.inspectorVisible = graphState.inspectorVisible;
    state.imguiWantsTextInput = imguiWantsTextInput.load();
    state.imguiWantsKeyboard = imguiWantsKeyboard.load();
    state.imguiPopupsToClose = imguiOpenPopups.load() - imguiPopupClosesAsked.load();

    if (key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
    {
        const juce::Point<float> pointer { pointerX.load(), pointerY.load() };
        const auto* host = dynamic_cast<const HostNodeComponent*> (pointerInput.nodeAt (pointer));
        state.pointerOverInlineEditor = host != nullptr && host->isExpanded()
                                     && rectContains (inlineEditorBounds (*host, graphScene.transform), { pointer.x, pointer.y });
    }
    return state;
}

void ImGuiGraphCanvasComponent::runKeyAction (CanvasKeyAction action)
{
    const auto releaseButtons = [this]
    {
        for (int button = 0; button < CanvasInputLatch::buttonCount; ++button)
            inputLatch.releaseButton (button);
    };
    const auto hideInspector = [this]
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        graphState.inspectorVisible = false;
        graphState.inspectorFocusRequest = false;
    };
    const auto withDock = [this] (auto change)
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        change (moduleDock, moduleListSourcesOf (graphView));
    };

    switch (action)
    {
        case CanvasKeyAction::none:
            break;
        case CanvasKeyAction::toggleModuleDock:
            postWhileAlive ([this] { toggleModuleDock(); });
            break;
        case CanvasKeyAction::openModuleBrowserAtPointer:
            postWhileAlive ([this] { openModuleBrowserAtPointerOrCentre(); });
            break;
        case CanvasKeyAction::undo:
            postWhileAlive ([this] { graphView.performGraphAction (graphCommandBase + undoAction); });
            break;
        case CanvasKeyAction::redo:
            postWhileAlive ([this] { graphView.performGraphAction (graphCommandBase + redoAction); });
            break;
        case CanvasKeyAction::openPresetBrowser:
            openPresetBrowser();   // posts itself
            break;
        case CanvasKeyAction::dockSelectNext:
            withDock ([] (CanvasModuleDockState& dock, const ModuleListSources& sources) { stepModuleDockSelection (dock, sources, +1); });
            break;
        case CanvasKeyAction::dockSelectPrevious:
            withDock ([] (CanvasModuleDockState& dock, const ModuleListSources& sources) { stepModuleDockSelection (dock, sources, -1); });
            break;
        case CanvasKeyAction::dockCreateSelected:
            withDock ([this] (CanvasModuleDockState& dock, const ModuleListSources& sources)
                      { createModuleDockSelection (dock, sources, deferredRequests); });
            break;
        case CanvasKeyAction::dockClearSearch:
            withDock ([] (CanvasModuleDockState& dock, const ModuleListSources&) { clearModuleDockSearch (dock); });
            break;
        case CanvasKeyAction::closeImGuiPopup:
        {
            // The next frame closes it. Once the last one is asked to go, a press that comes before
            // that frame is no longer the popup's (it would be lost to a popup already gone).
            const juce::ScopedLock modelLock (graphView.getModelLock());
            if (++imguiPopupClosesAsked >= imguiOpenPopups.load())
            {
                imguiPopupOpen = false;
                imguiPopupBounds = {};
                imguiWantsInput = imguiItemActive.load();
            }
            break;
        }
        case CanvasKeyAction::closePresetBrowser:
            closePresetBrowser();   // posts itself
            releaseButtons();
            break;
        case CanvasKeyAction::closeAutomationManager:
            postWhileAlive ([this] { closeAutomationManager(); });
            releaseButtons();
            break;
        case CanvasKeyAction::panicMute:
            // Not again while the mute is on: a fifth rapid Escape must not unmute.
            postWhileAlive ([this]
            {
                if (! graphView.isGraphActionTicked (graphCommandBase + panicMuteAction))
                    graphView.requestPanicMuteOutput (true);
            });
            closeModuleBrowser();
            pointerInput.finishNodeRename (false);
            hideInspector();
            break;
        case CanvasKeyAction::closeModuleBrowser:
            closeModuleBrowser();
            break;
        case CanvasKeyAction::cancelRename:
            pointerInput.finishNodeRename (false);
            break;
        case CanvasKeyAction::hideInspector:
            hideInspector();
            break;
    }
}

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include "engine/GraphTypes.h"
#include "ui/canvas/CanvasGestureRules.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/CanvasNodeRename.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/CanvasPointerRules.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/GraphDialogModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// What the pointer controller reaches of the rest of the canvas: the ImGui state of the last frame
// and the parts other pieces of the canvas own (module browser, dock, context menus, inspector
// drawing, dialogs). Every hook may be empty: an empty query answers "no", an empty action does
// nothing. Message thread.
struct CanvasPointerHooks
{
    // Adds what the canvas knows of the areas ImGui owns at the moment: the frame's popup, item
    // and input flags, the navigation bar, an open dialog, and the areas other canvas parts show
    // (module browser, inspector, preset browser, automation manager). The controller fills the
    // view mode, the top bar, the dock, the rename field and the host node editor itself.
    std::function<void (PointerRegions&)> describeUiRegions;
    std::function<bool()> isModuleBrowserOpen;
    std::function<void()> closeModuleBrowser;
    // The context menus; the controller has ended any gesture and selected what was clicked.
    std::function<void (NodeComponent& node, juce::Point<float> viewPoint, juce::Point<float> graphPoint)> openNodeContextMenu;
    std::function<void (juce::Point<float> viewPoint, juce::Point<float> graphPoint)> openCanvasContextMenu;
    std::function<void()> resetContextMenuState;
    // A module dragged out of the dock is released at this view point (true when one was being
    // dragged: the release is then the dock's), or abandoned.
    std::function<bool (juce::Point<float> viewPoint)> releaseModuleDockDrag;
    std::function<void()> abandonModuleDockDrag;
    // A double click asked the inspector to show this module (and reveal the parameter of the pin
    // that was clicked, when not empty). The controller has already written the inspector's node
    // and its visible and focus flags into the canvas state the inspector reads.
    std::function<void (NodeComponent& node, const std::string& parameterKey)> inspectorRequested;
    // Whether the host node's inline editor takes a right click itself.
    std::function<bool (const NodeComponent& node)> editorHandlesContextClick;
    // The buttons ImGui sees held in the next frame (left, right, middle).
    std::function<void (bool left, bool right, bool middle)> setImGuiButtons;
    // The graph took a press that ImGui does not see: ImGui's text field, which would have lost the
    // keys to a click outside it, lets them go (called under the model lock).
    std::function<void()> pressTakenByGraph;
    std::function<void()> flushPendingParameterEdit;
    std::function<void()> grabKeyboardFocus;
    std::function<void (juce::MouseCursor::StandardCursorType)> setMouseCursor;
    // "Module name already used" and the like, through the canvas's dialog slot.
    std::function<void (GraphDialogModel)> showDialog;
    std::function<void()> repaint;
};

// The canvas's pointer input on the graph: the JUCE handlers' routing (regions, selection clicks,
// the press in its order, double clicks, the wheel) and the gestures they start (pan, node drag
// with grid snap and Ctrl duplication, cable drag and re-routing, lasso, host editor resize), with
// the way each ends. Every completed gesture is at most one undo step through the view's undoable
// operations; a click without movement records nothing; a cancelled gesture leaves the graph as it
// was (the clones of a cancelled Ctrl drag are taken out again, since no undo step records them).
//
// What the frame draws of it (hover, the dragged cable, the lasso, the dragged nodes, the rename
// target, the inspector's node) is written into the canvas's `CanvasGraphState` under the view's
// model lock. The gestures hold modules by identity, not by component, so a module that an undo
// or a patch load takes away mid-gesture only ends that part of the gesture.
//
// Threads: message thread, except `drawRenameField` (render thread, inside the frame).
class CanvasPointerController
{
public:
    CanvasPointerController (GraphCanvasHost& view, CanvasGraphState& state, CanvasPointerHooks hooks = {});

    [[nodiscard]] CanvasPointerHooks& getHooks() noexcept { return hooks; }

    //==============================================================================
    // The canvas's JUCE handlers, one call each (positions in canvas pixels).
    void mouseMove (const juce::MouseEvent& event);
    void mouseExit (const juce::MouseEvent& event);
    void mouseDown (const juce::MouseEvent& event);
    void mouseDrag (const juce::MouseEvent& event);
    void mouseUp (const juce::MouseEvent& event);
    void mouseDoubleClick (const juce::MouseEvent& event);
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel);
    void focusLost();

    //==============================================================================
    // Gesture ends. Cancel: a new press, focus loss, a menu or a dialog; nothing is recorded and
    // the graph is as before the press. Complete: the release was lost (the timer saw no button
    // for a while); the gesture is kept as if released, except that a cable never connects.
    void cancelPointerInteraction();
    void completePointerInteraction();
    [[nodiscard]] bool isInteractionActive() const;
    // The view is about to let its components go: every gesture and the rename are dropped
    // without an edit (model lock held by the caller).
    void forgetGestures();
    // The selection menu or another part asks for the canvas menu at a view point.
    void openCanvasContextMenu (juce::Point<float> viewPoint);

    //==============================================================================
    // The in-place rename of a module's title.
    void beginNodeTitleRename (NodeComponent& node);
    // Message thread: ends the rename; with `commit`, renames the module as one undo step, or
    // shows "Module name already used" when the cleaned name is another module's.
    void finishNodeRename (bool commit);
    [[nodiscard]] bool isRenameActive() const;
    // Render thread, before the frame (model lock held): the rename field opens in this frame.
    [[nodiscard]] bool renameFieldAsksForKeys() const noexcept { return rename.asksForKeys(); }
    // Render thread, inside the frame (model lock held, an ImGui frame under way): the field over
    // the module's title at the scene's zoom and scroll. Enter, or leaving the field after an edit,
    // hands the finish to `post` for the message thread (the frame calls no view operation).
    void drawRenameField (const CanvasGraphScene& scene, const CanvasPalette& palette,
                          const std::function<void (std::function<void()>)>& post);
    // Applies a finished rename that the frame handed over: one undo step, or the dialog.
    void applyRename (const CanvasRenameRequest& request);

    // The view point of the last pointer event.
    [[nodiscard]] juce::Point<float> getPointerPosition() const noexcept { return pointer; }
    // Whether the last press went to ImGui (the next double click then does nothing on the graph).
    [[nodiscard]] bool wasPointerDownOverUi() const noexcept { return pointerDownOverUi; }

    // Hit tests over the geometry the frame draws (model lock taken).
    [[nodiscard]] PinComponent* pinAt (juce::Point<float> viewPoint);
    [[nodiscard]] EdgeComponent* cableAt (juce::Point<float> viewPoint);
    [[nodiscard]] NodeComponent* nodeAt (juce::Point<float> viewPoint);

private:
    struct NodeDragItem
    {
        Loomwork::Uuid nodeId;
        juce::Point<float> start;
    };

    // Each of these expects the model lock held and the scene refreshed.
    void refreshScene();
    [[nodiscard]] PointerRegions regionsAt (ImVec2 point);
    [[nodiscard]] PinComponent* pinAtPoint (ImVec2 point);
    [[nodiscard]] EdgeComponent* cableAtPoint (ImVec2 point);
    void updateHover (ImVec2 point);
    void clearHover();
    void setCursor (juce::MouseCursor::StandardCursorType cursor);
    [[nodiscard]] HostNodeComponent* hostNodeAt (ImVec2 point);
    [[nodiscard]] NodeComponent* resizeHandleNodeAt (ImVec2 point);
    void clickSelectNode (NodeComponent& node, bool shift);
    void clickSelectCable (EdgeComponent& cable, bool shift);
    void selectUnlessSelected (NodeComponent& node);
    [[nodiscard]] PinComponent* resolveCableSource() const;

    void beginNodeDrag (NodeComponent& node, ImVec2 point, bool shift);
    void dragSelectedNodes (ImVec2 point, bool ctrl);
    void duplicateDraggedNodes();
    void finishNodeDrag (bool commit);
    void beginCableDrag (PinComponent& pin, ImVec2 point, bool shift);
    void finishCableDrag (bool commit);
    void beginLasso (ImVec2 point, bool additive);
    void updateLasso (ImVec2 point);
    void finishLasso (bool commit);
    void beginHostEditorResize (NodeComponent& node, ImVec2 point);
    void resizeHostEditorTo (ImVec2 point);
    void finishHostEditorResize (bool commit);
    void endPointerInteraction (PointerInteractionEnd end);
    void continueGestures (ImVec2 point, bool ctrl);
    void applyPressDecision (const PressDecision& decision, const PointerPressInput& in, ImVec2 point, bool shift);
    void setImGuiButtons (bool left, bool right, bool middle);
    void showInspector (NodeComponent& node, const std::string& revealKey);
    // Edits are submitted once the model lock is released: the view's edit path takes its own locks.
    void runAfterLock (std::function<void()> edit) { afterLock.push_back (std::move (edit)); }
    void runDeferredEdits();

    //==============================================================================
    GraphCanvasHost& view;
    CanvasGraphState& state;
    CanvasPointerHooks hooks;
    CanvasGraphScene scene;
    CanvasGraphScratch scratch;
    CanvasNodeRename rename;

    juce::Point<float> pointer;
    bool pointerDownOverUi = false;

    ImVec2 panStartPointer, panStartScroll;

    ImVec2 nodeDragStart;
    std::vector<NodeDragItem> nodeDragItems;
    bool nodeDragDuplicated = false;
    std::vector<Loomwork::Uuid> duplicatedNodeIds, duplicatedCableIds;

    std::optional<Loomwork::Uuid> cableSourceNode, cableSourcePin;
    bool cableDragReroutes = false;
    // The source (node, pin) of a new cable whose release the timer took for lost, until the
    // release arrives after all or a new press comes.
    std::optional<std::pair<Loomwork::Uuid, Loomwork::Uuid>> lateCableRelease;

    LassoState lasso;

    std::optional<Loomwork::Uuid> resizeNode;
    ImVec2 resizeGrabOffset;
    bool resizeChanged = false;
    int resizeStartWidth = 0, resizeStartHeight = 0;   // the editor's size at the press

    std::vector<std::function<void()>> afterLock;
};

} // namespace Quorvane::Nimbrel::UI

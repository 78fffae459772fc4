/*
 * Turns mouse events on the canvas into selection, gestures, menus, renames and graph edits. An
 * event handler takes the view's model lock, calls refreshScene, collects what lies under the
 * pointer into a plain input record and lets a decide function choose the action. Gestures are
 * recorded here by node and pin identity, while the shared canvas state carries the matching
 * component pointers, looked up again on every refresh. Undoable edits, notifications and most
 * hooks are queued with runAfterLock and run by runDeferredEdits once the handler has released the
 * lock. A gesture starts in applyPressDecision, follows the pointer in continueGestures and is
 * closed by endPointerInteraction.
 */
#include "ui/canvas/CanvasPointerController.h"

#include "documents/FrontPanelState.h"
#include "engine/NodeProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/canvas/CanvasGraphSceneSource.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/components/HostNodeComponent.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    ImVec2 controllerVec (juce::Point<float> p) noexcept { return { p.x, p.y }; }
    juce::Point<float> controllerPoint (ImVec2 p) noexcept { return { p.x, p.y }; }
    // An empty rectangle becomes no region at all, so a bar that is not laid out cannot be hit.
    std::optional<CanvasRect> controllerRegion (juce::Rectangle<float> r)
    {
        if (r.isEmpty())
            return std::nullopt;
        return CanvasRect { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    }
    ImVec2 controllerRectCentre (CanvasRect r) noexcept { return { r.x + r.width * 0.5f, r.y + r.height * 0.5f }; }

    // The expand button of a host node: 18 × zoom square, 25 × zoom left of the body's right edge
    // and 7 × zoom below its top.
    bool isOnExpandButton (const NodeComponent& node, const CanvasViewTransform& transform, ImVec2 point)
    {
        // At zoom 2, with the body's right edge at 500 and its top at 100, the button covers 450
        // to 486 across and 114 to 150 down.
        constexpr float buttonSize = 18.0f, fromRight = 25.0f, fromTop = 7.0f;
        const auto body = nodeViewBounds (node, transform);
        const auto z = transform.zoom;
        const CanvasRect button { body.right() - fromRight * z, body.y + fromTop * z, buttonSize * z, buttonSize * z };
        return rectContains (button, point);
    }

    bool isControllerInputPin (const PinComponent& pin) noexcept { return pin.getPin().direction == Loomwork::PinDirection::input; }
} // namespace

CanvasPointerController::CanvasPointerController (GraphCanvasHost& owner, CanvasGraphState& shared, CanvasPointerHooks h)
    : view (owner), state (shared), hooks (std::move (h))
{
}

//==============================================================================
void CanvasPointerController::refreshScene()
{
    // Needs the model lock. The component pointers it puts into the scene and the shared state
    // hold while the lock is held; work queued for later has to carry identities and look them up
    // again.
    fillCanvasGraphScene (scene, view);
    validateCanvasGraphState (state, scene, scratch);
    // The gestures hold identities: their components are looked up again at every event.
    state.cableDragSource = resolveCableSource();
    // The source pin or its node is gone, for example after an undo, so the drag ends here. The
    // identities go too, because endPointerInteraction would take a remembered source node for a
    // drag still to be finished.
    if (state.cableDragSource == nullptr)
    {
        state.cableDragActive = false;
        cableSourceNode.reset();
        cableSourcePin.reset();
    }
    // Nodes that no longer exist drop out of the shared list but stay in this class's own
    // nodeDragItems, which is why the loops over those items test each lookup.
    state.nodeDragItems.clear();
    for (const auto& item : nodeDragItems)
        if (auto* node = view.findNodeComponent (item.nodeId))
            state.nodeDragItems.push_back (node);
    if (resizeNode.has_value())
        state.resizeTarget = view.findNodeComponent (*resizeNode);
    if (const auto target = rename.getTarget())
        state.renameTarget = view.findNodeComponent (*target);
}

PinComponent* CanvasPointerController::resolveCableSource() const
{
    if (! cableSourceNode || ! cableSourcePin)
        return nullptr;
    auto* node = view.findNodeComponent (*cableSourceNode);
    return node != nullptr ? node->findPin (*cableSourcePin) : nullptr;
}

// Call it after the handler's lock scope has closed. The queue is moved out before the loop
// because an edit may queue more work or call this method itself, as the press held back by
// mouseDown does; looping over the member would then run entries twice or over a changed vector.
void CanvasPointerController::runDeferredEdits()
{
    auto edits = std::move (afterLock);
    afterLock.clear();
    for (auto& edit : edits)
        edit();
}

void CanvasPointerController::setCursor (juce::MouseCursor::StandardCursorType cursor)
{
    if (hooks.setMouseCursor)
        hooks.setMouseCursor (cursor);
}

void CanvasPointerController::setImGuiButtons (bool left, bool right, bool middle)
{
    if (hooks.setImGuiButtons)
        hooks.setImGuiButtons (left, right, middle);
}

//==============================================================================
HostNodeComponent* CanvasPointerController::hostNodeAt (ImVec2 point)
{
    // The cast is applied to the one node found at the point, so a host node covered there by
    // another kind of node gives null.
    return dynamic_cast<HostNodeComponent*> (nodeComponentAt (scene, state, point));
}

NodeComponent* CanvasPointerController::resizeHandleNodeAt (ImVec2 point)
{
    auto* host = hostNodeAt (point);
    if (host == nullptr || ! rectContains (hostEditorResizeHandleBounds (*host, scene.transform), point))
        return nullptr;
    return host;
}

// Relies on a fresh scene, since the title and editor rectangles use its transform and the rename
// target from the shared state.
PointerRegions CanvasPointerController::regionsAt (ImVec2 point)
{
    PointerRegions regions;
    regions.editGraphView = view.getViewMode() == EditorViewMode::editGraph;
    const auto layout = view.computeLayoutRegions();
    regions.topBar = controllerRegion (layout.topBar);
    // A hidden dock leaves its region unset, whatever rectangle the layout holds for it.
    if (view.isModuleDockVisible())
        regions.moduleDock = controllerRegion (layout.moduleDock);
    if (state.renameTarget != nullptr)
        regions.renameField = nodeTitleBounds (*state.renameTarget, scene.transform);
    if (auto* host = hostNodeAt (point))
        regions.onHostEditorArea = rectContains (inlineEditorBounds (*host, scene.transform), point)
                                || rectContains (hostEditorResizeHandleBounds (*host, scene.transform), point);
    // The hook comes last, so it receives the regions already filled in and can add to them or
    // change them.
    if (hooks.describeUiRegions)
        hooks.describeUiRegions (regions);
    return regions;
}

PinComponent* CanvasPointerController::pinAtPoint (ImVec2 point)
{
    // The two vectors grow in step, with null pins left out of both, so the index returned by the
    // hit test picks the right pin.
    std::vector<PinHitCandidate> candidates;
    std::vector<PinComponent*> pins;
    auto* under = nodeComponentAt (scene, state, point);
    int onlyNode = -1;
    for (std::size_t i = 0; i < scene.nodes.size(); ++i)
    {
        auto* node = scene.nodes[i];
        if (node == nullptr)
            continue;
        // Over an expanded host node the hit test is given that node's scene index as the only one
        // to consider; otherwise it gets -1. The index matches the third value stored in each
        // candidate.
        if (node == under && asExpandedHostNode (*node) != nullptr)
            onlyNode = static_cast<int> (i);
        const auto rank = nodeDrawRank (*node, state);
        for (const auto* side : { &node->getInputPins(), &node->getOutputPins() })
            for (auto* pin : *side)
            {
                if (pin == nullptr)
                    continue;
                candidates.push_back ({ controllerRectCentre (pinDotViewBounds (*pin, scene.transform)), rank, static_cast<int> (i) });
                pins.push_back (pin);
            }
    }
    // The namespace is spelled out because the class has a pinAt of its own, which would hide the
    // free function.
    const auto found = UI::pinAt (candidates, point, onlyNode);
    return found >= 0 ? pins[static_cast<std::size_t> (found)] : nullptr;
}

// A cable that cannot be hit is marked to skip but still gets a candidate, so candidate indices
// stay equal to positions in scene.cables. The running index passed to the curve counts drawn
// cables instead: if the second of three is skipped, the third gets index 1.
EdgeComponent* CanvasPointerController::cableAtPoint (ImVec2 point)
{
    std::vector<CableHitCandidate> candidates;
    candidates.reserve (scene.cables.size());
    int index = 0;
    for (auto* cable : scene.cables)
    {
        CableHitCandidate candidate;
        auto* source = cable != nullptr ? cable->getSourcePin() : nullptr;
        auto* target = cable != nullptr ? cable->getTargetPin() : nullptr;
        candidate.skip = source == nullptr || target == nullptr || view.isReconnectingEdge (cable->getEdge().id);
        if (! candidate.skip)
            candidate.curvePoints = cableHitPoints (cableControlPoints (scene.catenaryCables, index++, pinCentre (*source, scene.transform),
                                                                        pinCentre (*target, scene.transform), 1.0f));
        candidates.push_back (std::move (candidate));
    }
    const auto found = UI::cableAt (candidates, point, false);
    return found >= 0 ? scene.cables[static_cast<std::size_t> (found)] : nullptr;
}

// Pins win over nodes and nodes over cables. A hovered pin also names its owner as the hovered
// node, so code that needs an empty spot must look at all three fields. finishCableDrag takes its
// drop target from the pin set here.
void CanvasPointerController::updateHover (ImVec2 point)
{
    if (auto* pin = pinAtPoint (point))
    {
        state.hoveredPin = pin;
        state.hoveredNode = pin->getOwner();
        state.hoveredCable = nullptr;
    }
    else
    {
        state.hoveredPin = nullptr;
        state.hoveredNode = nodeComponentAt (scene, state, point);
        state.hoveredCable = state.hoveredNode == nullptr ? cableAtPoint (point) : nullptr;
    }
    const bool any = state.hoveredPin != nullptr || state.hoveredNode != nullptr || state.hoveredCable != nullptr;
    setCursor (any ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void CanvasPointerController::clearHover()
{
    state.hoveredNode = nullptr;
    state.hoveredPin = nullptr;
    state.hoveredCable = nullptr;
    setCursor (juce::MouseCursor::NormalCursor);
}

PinComponent* CanvasPointerController::pinAt (juce::Point<float> viewPoint)
{
    const juce::ScopedLock lock (view.getModelLock());
    refreshScene();
    return pinAtPoint (controllerVec (viewPoint));
}

EdgeComponent* CanvasPointerController::cableAt (juce::Point<float> viewPoint)
{
    const juce::ScopedLock lock (view.getModelLock());
    refreshScene();
    const auto p = controllerVec (viewPoint);
    // The same precedence as in updateHover: a cable that passes beneath a pin or a node is not
    // reported.
    if (pinAtPoint (p) != nullptr || nodeComponentAt (scene, state, p) != nullptr)
        return nullptr;
    return cableAtPoint (p);
}

NodeComponent* CanvasPointerController::nodeAt (juce::Point<float> viewPoint)
{
    const juce::ScopedLock lock (view.getModelLock());
    refreshScene();
    return nodeComponentAt (scene, state, controllerVec (viewPoint));
}

//==============================================================================
void CanvasPointerController::clickSelectNode (NodeComponent& node, bool shift)
{
    bool changed = false;
    // Shift, the node's current selection and the kind of item decide between toggling, keeping
    // and selecting this node alone. Keeping is what lets a press on one of several selected nodes
    // drag them together.
    switch (decideClickSelection (shift, node.isSelected(), false))
    {
        case ClickSelection::toggle:
            changed = view.setNodeComponentSelected (&node, ! node.isSelected());
            break;
        case ClickSelection::keep:
            break;
        case ClickSelection::selectOnly:
            // The setter stands on the left of the or, so it runs for each item even after one has
            // already changed; with the operands swapped, the first change would stop the rest
            // from being updated.
            for (auto* other : scene.nodes)
                if (other != nullptr)
                    changed = view.setNodeComponentSelected (other, other == &node) || changed;
            for (auto* cable : scene.cables)
                if (cable != nullptr)
                    changed = view.setEdgeComponentSelected (cable, false) || changed;
            break;
    }
    // One notification covers the whole click, and none is sent when the selection was already as
    // asked. It waits until the lock is released.
    if (changed)
        runAfterLock ([this] { view.notifySelectionChanged(); });
}

void CanvasPointerController::clickSelectCable (EdgeComponent& cable, bool shift)
{
    bool changed = false;
    // Unlike for nodes, any answer other than toggle makes this cable the whole selection,
    // clearing the nodes and the other cables.
    if (decideClickSelection (shift, cable.isSelected(), true) == ClickSelection::toggle)
        changed = view.setEdgeComponentSelected (&cable, ! cable.isSelected());
    else
    {
        for (auto* node : scene.nodes)
            if (node != nullptr)
                changed = view.setNodeComponentSelected (node, false) || changed;
        for (auto* other : scene.cables)
            if (other != nullptr)
                changed = view.setEdgeComponentSelected (other, other == &cable) || changed;
    }
    if (changed)
        runAfterLock ([this] { view.notifySelectionChanged(); });
}

void CanvasPointerController::selectUnlessSelected (NodeComponent& node)
{
    // Leaves a multiple selection alone when the node already belongs to it; clickSelectNode could
    // reduce it to this one node.
    if (! node.isSelected())
        clickSelectNode (node, false);
}

void CanvasPointerController::showInspector (NodeComponent& node, const std::string& revealKey)
{
    // The shared state is set at once for the next frame. An empty key leaves an earlier reveal
    // request in place.
    state.inspectedNode = &node;
    state.inspectorVisible = true;
    state.inspectorFocusRequest = true;
    if (! revealKey.empty())
        state.revealParameterKey = revealKey;
    // The hook runs after the lock is released, so it gets the node by a new lookup: the component
    // captured now might no longer exist by then.
    if (hooks.inspectorRequested)
        runAfterLock ([this, id = node.getNodeId(), revealKey]
        {
            if (auto* shown = view.findNodeComponent (id); shown != nullptr && hooks.inspectorRequested)
                hooks.inspectorRequested (*shown, revealKey);
        });
}

//==============================================================================
void CanvasPointerController::mouseMove (const juce::MouseEvent& event)
{
    pointer = event.position;
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        const auto p = controllerVec (pointer);
        const bool browserOpen = hooks.isModuleBrowserOpen && hooks.isModuleBrowserOpen();
        // The resize handle is asked for before the interface regions, because it lies in the host
        // editor area that regionsAt reports and would otherwise not get its own cursor.
        if (! browserOpen && resizeHandleNodeAt (p) != nullptr)
        {
            // clearHover also sets the normal cursor, so the resize cursor has to be set after it.
            clearHover();
            setCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
        }
        else if (! browserOpen && ! isPointerOverUi (regionsAt (p), p))
            updateHover (p);
        else
            clearHover();
    }
    runDeferredEdits();
}

void CanvasPointerController::mouseExit (const juce::MouseEvent&)
{
    const juce::ScopedLock lock (view.getModelLock());
    // During a gesture the hover is kept when the pointer leaves, since a cable drag finds its
    // drop pin there.
    if (! isPointerInteractionActive (state))
        clearHover();
}

void CanvasPointerController::mouseDown (const juce::MouseEvent& event)
{

    // A parameter edit still pending is flushed before the press can select another node or start
    // an edit of its own.
    if (hooks.flushPendingParameterEdit)
        hooks.flushPendingParameterEdit();
    if (hooks.grabKeyboardFocus)
        hooks.grabKeyboardFocus();
    // A gesture still recorded (its release was lost) ends without a trace first.
    if (isInteractionActive())
        cancelPointerInteraction();
    // From here on a release belongs to this new press, so an earlier cable waiting for its late
    // release is given up.
    lateCableRelease.reset();

    pointer = event.position;
    const auto& mods = event.mods;
    const auto p = controllerVec (pointer);

    bool finishRenameFirst = false;
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        const auto regions = regionsForPress (regionsAt (p), p, mods.isRightButtonDown());

        PointerPressInput in;
        in.left = mods.isLeftButtonDown();
        in.right = mods.isRightButtonDown();
        in.middle = mods.isMiddleButtonDown();
        in.shift = mods.isShiftDown();
        in.editGraphView = regions.editGraphView;
        in.overOverlay = isPointerOverOverlay (regions, p);
        in.overModuleDock = isPointerOverModuleDock (regions, p);
        in.overUi = isPointerOverUi (regions, p);
        in.overTopBarOrNavigationBar = isPointerOverBars (regions, p);
        in.renameActive = rename.isActive();
        in.insideRenameField = regions.renameField && rectContains (*regions.renameField, p);
        in.moduleBrowserOpen = hooks.isModuleBrowserOpen && hooks.isModuleBrowserOpen();
        in.insideModuleBrowser = isPointerInModuleBrowser (regions, p);

        // Over a host node the press input also says whether the point is on the editor or its
        // handle, and whether that editor wants right clicks for itself.
        if (auto* host = hostNodeAt (p))
        {
            in.onEditorResizeHandle = rectContains (hostEditorResizeHandleBounds (*host, scene.transform), p);
            in.onInlineEditor = rectContains (inlineEditorBounds (*host, scene.transform), p);
            in.inlineEditorExcluded = isInlineEditorExcluded (state, *host);
            in.editorHandlesContextClick = hooks.editorHandlesContextClick && hooks.editorHandlesContextClick (*host);
        }

        // What hover would find: asked only for a press the graph may take.
        auto* pin = pinAtPoint (p);
        // The order is that of updateHover, but the shared hover is not written yet: the decision
        // may give the press to ImGui or the browser. applyPressDecision updates the hover when
        // the graph takes it.
        auto* node = pin != nullptr ? pin->getOwner() : nodeComponentAt (scene, state, p);
        auto* cable = node == nullptr ? cableAtPoint (p) : nullptr;
        in.hovered = pin != nullptr ? PointerTarget::pin : node != nullptr ? PointerTarget::node
                   : cable != nullptr ? PointerTarget::cable : PointerTarget::none;
        in.pinHasNode = pin == nullptr || pin->getOwner() != nullptr;
        in.onExpandButton = node != nullptr && dynamic_cast<HostNodeComponent*> (node) != nullptr
                         && ! isInlineEditorExcluded (state, *node) && isOnExpandButton (*node, scene.transform, p);

        const auto decision = decidePointerPress (in);
        // Kept for mouseDoubleClick, which must know whether the first press of the pair landed on
        // the interface.
        pointerDownOverUi = decision.pointerDownOverUi;
        // ImGui sees only the presses that are its own (its widgets, an editor that takes its right
        // click): a press the graph takes would reach whatever ImGui item appears under it in the
        // next frame (the rename field a double click opens, a menu the press opens).
        const bool imguisPress = decision.action == PressAction::imguiOnly || decision.action == PressAction::editorContextClick;
        setImGuiButtons (imguisPress && mods.isLeftButtonDown(), imguisPress && mods.isRightButtonDown(),
                         imguisPress && mods.isMiddleButtonDown());
        if (! imguisPress && hooks.pressTakenByGraph)
            hooks.pressTakenByGraph();
        // A press that ends a rename is queued and not applied here. finishNodeRename then applies
        // the new name, and the queued press runs after it on a refreshed scene, because the
        // rename edit may have changed the components found above.
        finishRenameFirst = decision.finishRename;
        if (! finishRenameFirst)
            applyPressDecision (decision, in, p, mods.isShiftDown());
        else
            runAfterLock ([this, decision, in, p, shift = mods.isShiftDown()]
            {
                {
                    const juce::ScopedLock relock (view.getModelLock());
                    refreshScene();
                    applyPressDecision (decision, in, p, shift);
                }
                runDeferredEdits();
            });
    }
    if (finishRenameFirst)
        finishNodeRename (true);
    runDeferredEdits();
}

// Needs the lock and a fresh scene. The actions in the first switch return without looking for a
// graph item; the rest go through updateHover and the second switch, which works on the hovered
// pin, node or cable. Each target is tested again, since a rename may have run between the
// decision and this call.
void CanvasPointerController::applyPressDecision (const PressDecision& decision, const PointerPressInput& in, ImVec2 p, bool shift)
{
    // The graph position is worked out now, so that a menu opened later still refers to the spot
    // that was pressed even if the view has scrolled by then.
    const auto graphPoint = view.viewToGraph (controllerPoint (p));
    auto* host = hostNodeAt (p);

    if (decision.selectEditorNode && host != nullptr)
        selectUnlessSelected (*host);

    switch (decision.action)
    {
        case PressAction::imguiOnly:
            clearHover();
            return;
        case PressAction::closeModuleBrowser:
            if (hooks.closeModuleBrowser)
                runAfterLock (hooks.closeModuleBrowser);
            return;
        case PressAction::beginEditorResize:
            // The handle is looked up again; if it is no longer under the point, the press does
            // nothing.
            if (auto* node = resizeHandleNodeAt (p))
            {
                selectUnlessSelected (*node);
                beginHostEditorResize (*node, p);
            }
            return;
        case PressAction::editorContextClick:
            if (host != nullptr)
                selectUnlessSelected (*host);
            return;
        case PressAction::editorNodeMenu:
            if (host != nullptr)
            {
                setImGuiButtons (false, false, false);
                clickSelectNode (*host, shift);
                // The menu hook runs without the lock, so it is handed the node by identity and is
                // not called when the node has gone.
                if (hooks.openNodeContextMenu)
                    runAfterLock ([this, id = host->getNodeId(), p, graphPoint]
                    {
                        if (auto* node = view.findNodeComponent (id); node != nullptr && hooks.openNodeContextMenu)
                            hooks.openNodeContextMenu (*node, controllerPoint (p), graphPoint);
                    });
            }
            return;
        default:
            break;
    }

    // The general press: hover is taken at the point.
    updateHover (p);
    switch (decision.action)
    {
        case PressAction::toggleExpanded:
            // The node is selected and switched at once, while the refresh of the view waits for
            // the lock to be released.
            if (auto* expandable = dynamic_cast<HostNodeComponent*> (state.hoveredNode))
            {
                selectUnlessSelected (*expandable);
                expandable->toggleExpanded();
                runAfterLock ([this] { view.refreshAfterGraphEdit(); });
            }
            break;
        case PressAction::cableMenu:
            // The cable is selected before the menu opens, so the menu's commands find it in the
            // selection.
            if (state.hoveredCable != nullptr)
                clickSelectCable (*state.hoveredCable, shift);
            runAfterLock ([this, p] { openCanvasContextMenu (controllerPoint (p)); });
            break;
        case PressAction::nodeMenu:
            if (state.hoveredNode != nullptr)
            {
                clickSelectNode (*state.hoveredNode, shift);
                if (hooks.openNodeContextMenu)
                    runAfterLock ([this, id = state.hoveredNode->getNodeId(), p, graphPoint]
                    {
                        if (auto* node = view.findNodeComponent (id); node != nullptr && hooks.openNodeContextMenu)
                            hooks.openNodeContextMenu (*node, controllerPoint (p), graphPoint);
                    });
            }
            break;
        case PressAction::canvasMenu:
            runAfterLock ([this, p] { openCanvasContextMenu (controllerPoint (p)); });
            break;
        case PressAction::beginPan:
        {
            // Both the pointer and the scroll offset at the press are kept, and every move is
            // computed from them, so rounding does not add up during a long pan.
            state.panning = true;
            panStartPointer = p;
            const auto scroll = view.getScrollOffset();
            panStartScroll = { scroll.x, scroll.y };
            break;
        }
        case PressAction::beginCableDrag:
            if (auto* pin = state.hoveredPin)
            {
                // Selecting the pin's node comes first; the same Shift state then tells
                // beginCableDrag whether to start a new cable or re-route an existing one.
                if (in.pinHasNode && pin->getOwner() != nullptr)
                    clickSelectNode (*pin->getOwner(), shift);
                beginCableDrag (*pin, p, shift);
            }
            break;
        case PressAction::beginNodeDrag:
            if (state.hoveredNode != nullptr)
                beginNodeDrag (*state.hoveredNode, p, shift);
            break;
        case PressAction::selectCable:
            if (state.hoveredCable != nullptr)
                clickSelectCable (*state.hoveredCable, shift);
            break;
        case PressAction::beginLasso:
            beginLasso (p, decision.lassoAdditive);
            break;
        default:
            break;
    }
}

// Moves whichever gesture is running, one per call, with the editor resize ahead of the others.
// mouseUp calls it too, so the point of release counts even if no drag event arrived for it.
void CanvasPointerController::continueGestures (ImVec2 p, bool ctrl)
{
    if (resizeNode.has_value())
        resizeHostEditorTo (p);
    else if (state.panning)
    {
        const auto scroll = panScrollOffset (panStartScroll, panStartPointer, p);
        view.setScrollOffset (scroll.x, scroll.y);
    }
    else if (state.cableDragActive)
    {
        state.cableDragEnd = p;
        // The hover is refreshed during the drag because the pin beneath the pointer becomes the
        // drop target.
        updateHover (p);
    }
    else if (state.nodeDragActive)
        dragSelectedNodes (p, ctrl);
    else
        updateLasso (p);
}

void CanvasPointerController::mouseDrag (const juce::MouseEvent& event)
{
    pointer = event.position;
    const auto p = controllerVec (pointer);
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        const bool gesture = state.panning || state.nodeDragActive || state.cableDragActive || state.lassoActive;
        if (gesture || resizeNode.has_value())
            setImGuiButtons (false, false, false);   // ImGui does not see the canvas's drags
        else
        {
            // Without a gesture the drag belongs to an ImGui widget, such as a slider, which needs
            // to see the buttons held.
            setImGuiButtons (event.mods.isLeftButtonDown(), event.mods.isRightButtonDown(), event.mods.isMiddleButtonDown());
            const bool browserOpen = hooks.isModuleBrowserOpen && hooks.isModuleBrowserOpen();
            if (browserOpen || isPointerOverUi (regionsAt (p), p))
                return;
        }
        if (gesture || resizeNode.has_value())
            continueGestures (p, event.mods.isCtrlDown());
    }
    runDeferredEdits();
}

void CanvasPointerController::mouseUp (const juce::MouseEvent& event)
{

    pointer = event.position;
    setImGuiButtons (false, false, false);
    const auto p = controllerVec (pointer);
    bool dockRelease = false;
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        if (resizeNode.has_value())
        {
            // The size is brought to the release point before the resize is committed, so the undo
            // step records the final size.
            resizeHostEditorTo (p);
            finishHostEditorResize (true);
        }
        else if (state.panning || state.nodeDragActive || state.cableDragActive || state.lassoActive)
        {
            // This last move also updates the hover, from which a cable drag takes its drop pin in
            // the next call.
            continueGestures (p, event.mods.isCtrlDown());
            endPointerInteraction (PointerInteractionEnd::release);
        }
        else if (lateCableRelease.has_value())
        {
            // The release of a cable drag that the timer took for lost: it was only late.
            cableSourceNode = lateCableRelease->first;
            cableSourcePin = lateCableRelease->second;
            lateCableRelease.reset();
            // endPointerInteraction cleared the hover when the timer ended the drag, so it is
            // found anew at the release point. If the source pin has gone since, finishCableDrag
            // finds none and connects nothing.
            updateHover (p);
            finishCableDrag (true);
        }
        else
        {
            dockRelease = true;
            if (! (hooks.isModuleBrowserOpen && hooks.isModuleBrowserOpen()) && isPointerOverUi (regionsAt (p), p))
                clearHover();
        }
    }
    // The dock's hook is called outside the lock, and just for a release that ended no gesture
    // here.
    if (dockRelease && hooks.releaseModuleDockDrag)
        hooks.releaseModuleDockDrag (pointer);
    runDeferredEdits();
}

void CanvasPointerController::mouseDoubleClick (const juce::MouseEvent& event)
{
    pointer = event.position;
    setImGuiButtons (false, false, false);
    // The flag is read and cleared in one step, so it describes the first press of this double
    // click and does not carry over to the next.
    const auto firstPressOverUi = std::exchange (pointerDownOverUi, false);
    const auto p = controllerVec (pointer);
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        const auto regions = regionsAt (p);

        DoubleClickInput in;
        in.firstPressOverUi = firstPressOverUi;
        in.editGraphView = regions.editGraphView;
        in.overOverlay = isPointerOverOverlay (regions, p);
        in.onHostEditorArea = regions.onHostEditorArea;
        // The graph is searched when no interface area claims the point; otherwise the input keeps
        // its default hovered target.
        if (! in.firstPressOverUi && in.editGraphView && ! in.overOverlay && ! in.onHostEditorArea)
        {
            updateHover (p);
            in.hovered = state.hoveredPin != nullptr ? PointerTarget::pin : state.hoveredNode != nullptr ? PointerTarget::node
                       : state.hoveredCable != nullptr ? PointerTarget::cable : PointerTarget::none;
            if (state.hoveredNode != nullptr)
            {
                in.insideNodeTitle = rectContains (nodeTitleBounds (*state.hoveredNode, scene.transform), p);
                in.isSubmodule = dynamic_cast<Processors::SubmoduleProcessor*> (state.hoveredNode->getProcessor().get()) != nullptr;
            }
        }

        switch (decideDoubleClick (in))
        {
            case DoubleClickAction::none:
                clearHover();
                break;
            case DoubleClickAction::deleteCable:
            {
                // The pointer is read before clearHover sets it to null, and the deletion is
                // queued by the cable's identity.
                auto* cable = state.hoveredCable;
                clearHover();
                runAfterLock ([this, id = cable->getEdge().id]
                {
                    // Looked up again: the first click's press may have changed the cables.
                    const auto& cables = view.getEdgeComponents();
                    if (const auto found = cables.find (id); found != cables.end())
                        view.deleteEdgeUndoable (found->second.get());
                });
                break;
            }
            case DoubleClickAction::inspectPin:
            {
                auto* pin = state.hoveredPin;
                auto* node = pin->getOwner();
                if (node == nullptr)
                    break;
                clickSelectNode (*node, false);
                // The key names the parameter tied to the pin, if the module's map has one.
                // Without it the inspector opens on the node and reveals nothing in particular.
                std::string key;
                if (const auto& module = node->getProcessor())
                    if (const auto found = module->pinParameterKeys.find (pin->getPin().id); found != module->pinParameterKeys.end())
                        key = found->second;
                showInspector (*node, key);
                break;
            }
            case DoubleClickAction::renameTitle:
                if (auto* node = state.hoveredNode; node != nullptr && node->getProcessor() != nullptr)
                {
                    // Just the edit state is set up here; the field appears when a later frame
                    // calls drawRenameField, hence the repaint request.
                    rename.begin (node->getNodeId(), node->getProcessor()->name);
                    state.renameTarget = node;
                    if (hooks.repaint)
                        runAfterLock (hooks.repaint);
                }
                break;
            case DoubleClickAction::openSubmodule:
                if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (state.hoveredNode->getProcessor().get()))
                    view.openSubmoduleEditor (*submodule);   // posted by the view
                break;
            case DoubleClickAction::inspectNode:
                showInspector (*state.hoveredNode, {});
                break;
        }
    }
    runDeferredEdits();
}

void CanvasPointerController::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    pointer = event.position;
    const auto p = controllerVec (pointer);
    // The decision is made on values read under the lock and applied after its release, so the
    // view's scroll and zoom setters are called without the lock held here.
    WheelDecision decision;
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        WheelInput in;
        in.deltaX = wheel.deltaX;
        in.deltaY = wheel.deltaY;
        in.ctrl = event.mods.isCtrlDown();
        in.overUi = isWheelOverUi (regionsAt (p), p);
        const auto scroll = view.getScrollOffset();
        in.scroll = { scroll.x, scroll.y };
        in.panSpeed = view.getTrackpadPanSpeed();
        in.zoom = view.getZoom();
        decision = decideWheel (in);
    }
    if (decision.kind == WheelDecision::Kind::pan)
        view.setScrollOffset (decision.newScroll.x, decision.newScroll.y);
    else if (decision.kind == WheelDecision::Kind::zoom)
        view.zoomAroundPoint (decision.zoomFactor, pointer);
}

void CanvasPointerController::focusLost()
{
    // The pending edit is written before anything else is closed, so a value typed or dragged just
    // before the focus went is kept. A running gesture is cancelled last, which puts dragged nodes
    // back.
    if (hooks.flushPendingParameterEdit)
        hooks.flushPendingParameterEdit();
    setImGuiButtons (false, false, false);
    if (hooks.closeModuleBrowser)
        hooks.closeModuleBrowser();
    if (hooks.abandonModuleDockDrag)
        hooks.abandonModuleDockDrag();
    if (hooks.resetContextMenuState)
        hooks.resetContextMenuState();
    if (isInteractionActive())
        cancelPointerInteraction();
}

void CanvasPointerController::openCanvasContextMenu (juce::Point<float> viewPoint)
{
    // Any gesture is ended before the menu opens, since the menu may keep the release from
    // arriving. The old menu state is reset ahead of the open hook so that the reset does not wipe
    // the new menu.
    cancelPointerInteraction();
    if (hooks.closeModuleBrowser)
        hooks.closeModuleBrowser();
    if (hooks.resetContextMenuState)
        hooks.resetContextMenuState();
    if (hooks.openCanvasContextMenu)
        hooks.openCanvasContextMenu (viewPoint, view.viewToGraph (viewPoint));
    if (hooks.grabKeyboardFocus)
        hooks.grabKeyboardFocus();
}

//==============================================================================
bool CanvasPointerController::isInteractionActive() const
{
    const juce::ScopedLock lock (view.getModelLock());
    // A Ctrl drag that has made clones counts as active by itself: those clones have no undo step
    // yet and still have to be committed or removed.
    return isPointerInteractionActive (state) || resizeNode.has_value() || nodeDragDuplicated;
}

void CanvasPointerController::forgetGestures()
{
    // Drops the gesture records without finishing anything: no node goes back, no undo step is
    // made and edits still queued are thrown away. To undo a gesture's effect,
    // cancelPointerInteraction is the call to use.
    const juce::ScopedLock lock (view.getModelLock());
    nodeDragItems.clear();
    nodeDragDuplicated = false;
    duplicatedNodeIds.clear();
    duplicatedCableIds.clear();
    cableSourceNode.reset();
    cableSourcePin.reset();
    lasso = {};
    resizeNode.reset();
    resizeChanged = false;
    rename.finish();
    state.panning = false;
    state.lassoActive = false;
    afterLock.clear();
}

void CanvasPointerController::cancelPointerInteraction()
{
    {
        // The lock covers ending the gesture but not the edits it queues, which run right after.
        // completePointerInteraction differs in the kind of end it passes.
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        endPointerInteraction (PointerInteractionEnd::cancel);
    }
    runDeferredEdits();
}

void CanvasPointerController::completePointerInteraction()
{
    {
        const juce::ScopedLock lock (view.getModelLock());
        refreshScene();
        endPointerInteraction (PointerInteractionEnd::complete);
    }
    runDeferredEdits();
}

void CanvasPointerController::endPointerInteraction (PointerInteractionEnd end)
{
    // The way the interaction ends is translated once into a yes or no for each kind of gesture,
    // and the finish methods below receive it as their commit argument.
    const auto outcome = gestureOutcome (end);
    if (resizeNode.has_value())
        finishHostEditorResize (outcome.resizeCommits);
    state.panning = false;
    // The timer reads the buttons from the window system, which can show a release before it
    // delivers the release event (it may even hold the event back until more input arrives): a
    // new cable taken for lost connects when that release does arrive, before any new press.
    lateCableRelease.reset();
    // This has to happen before finishCableDrag, which resets both identities. A re-routed cable
    // is left out because the view settles it as soon as the drag finishes.
    if (end == PointerInteractionEnd::complete && ! cableDragReroutes && cableSourceNode && cableSourcePin)
        lateCableRelease = std::pair { *cableSourceNode, *cableSourcePin };
    if (state.cableDragActive || cableSourceNode.has_value())
        finishCableDrag (outcome.cableConnects);
    finishNodeDrag (outcome.nodeDragCommits);
    if (state.lassoActive)
        finishLasso (outcome.lassoCommits);
    // After a real release the pointer is still over the canvas, so the hover stays. It may not be
    // cleared earlier, because finishCableDrag reads the hovered pin.
    if (end != PointerInteractionEnd::release)
    {
        clearHover();
        setImGuiButtons (false, false, false);
    }
}

//==============================================================================
// Node drag

void CanvasPointerController::beginNodeDrag (NodeComponent& node, ImVec2 point, bool shift)
{
    // The selection is settled first, since the drag takes every selected node. A Shift press that
    // deselects the pressed node leaves it out, and if nothing remains selected no drag starts.
    clickSelectNode (node, shift);
    nodeDragStart = point;
    nodeDragItems.clear();
    nodeDragItems.reserve (scene.nodes.size());
    nodeDragDuplicated = false;
    duplicatedNodeIds.clear();
    duplicatedCableIds.clear();
    state.nodeDragItems.clear();
    for (auto* selected : scene.nodes)
        if (selected != nullptr && selected->isSelected() && selected->getProcessor() != nullptr)
        {
            // The start is stored in graph coordinates and stays fixed for the whole drag, both as
            // the base for each move and as the place to return to on cancel.
            nodeDragItems.push_back ({ selected->getNodeId(), selected->getGraphPosition() });
            state.nodeDragItems.push_back (selected);
        }
    state.nodeDragActive = ! nodeDragItems.empty();
}

void CanvasPointerController::duplicateDraggedNodes()
{
    // Turns a running drag into a drag of copies. The sources' identities are recorded, the
    // sources return to their start, the selection is cloned and nodeDragItems is replaced by the
    // clones. Setting the flag first makes this happen once per drag.
    nodeDragDuplicated = true;
    duplicatedNodeIds.clear();
    duplicatedCableIds.clear();
    // These lists name the originals. finishNodeDrag passes them on, so that the view can record
    // the copy as one step or discard it.
    for (auto* node : scene.nodes)
        if (node != nullptr && node->isSelected())
            duplicatedNodeIds.push_back (node->getNodeId());
    for (auto* cable : scene.cables)
        if (cable != nullptr && cable->isSelected())
            duplicatedCableIds.push_back (cable->getEdge().id);

    // The nodes copied go back where they were first, so that the clones start there too (Ctrl may
    // come after the drag moved them); from here on the clones follow the pointer.
    view.suspendCableUpdates();
    for (const auto& item : nodeDragItems)
        if (auto* node = view.findNodeComponent (item.nodeId))
        {
            node->setGraphPosition (item.start);
            view.updateNodeComponentBounds (*node);
        }
    view.resumeCableUpdates();
    view.updateCablesOfSelectedNodes();

    const auto clones = view.cloneSelectedNodes ({});

    // The clones are listed in the order of their sources, so the first item, which snapping uses
    // as its reference, corresponds to the same node as before. A source without a usable clone
    // drops out.
    std::vector<NodeDragItem> cloneItems;
    for (const auto& item : nodeDragItems)
    {
        auto* source = view.findNodeComponent (item.nodeId);
        const auto found = source != nullptr ? clones.find (source) : clones.end();
        if (found != clones.end() && found->second != nullptr && found->second->getProcessor() != nullptr)
            cloneItems.push_back ({ found->second->getNodeId(), found->second->getGraphPosition() });
    }
    nodeDragItems = std::move (cloneItems);
    view.applyZoomToNodeComponents();
    view.updateContentBounds();
    // The scene lists the clones from now on.
    refreshScene();
}

void CanvasPointerController::dragSelectedNodes (ImVec2 point, bool ctrl)
{
    if (! state.nodeDragActive)
        return;
    view.markUiStateDirty();
    // Ctrl may be pressed at any moment of the drag; letting it go again does not turn the copies
    // back into a move.
    if (ctrl && ! nodeDragDuplicated)
        duplicateDraggedNodes();
    if (nodeDragItems.empty())
        return;

    NodeDragSnap snap;
    if (const auto* panel = view.getFrontPanel())
    {
        snap.enabled = panel->snap.graphEnabled;
        snap.gridSize = panel->snap.graphGridSize;
        // Snapping is referred to the first dragged node, and the one resulting offset is applied
        // to them all, which keeps their distances from each other.
        snap.firstStart = controllerVec (nodeDragItems.front().start);
    }
    // The offset is measured from the press, not from the last event. A node that started at x 100
    // stands at 130 for an offset of 30 and at 145 for the next offset of 45, not at 175.
    const auto delta = nodeDragDelta (point, nodeDragStart, view.getZoom(), snap);

    // Cable updates are held back while the nodes move one after another, then the affected cables
    // are updated together.
    view.suspendCableUpdates();
    for (const auto& item : nodeDragItems)
        if (auto* node = view.findNodeComponent (item.nodeId))
        {
            node->setGraphPosition (item.start + controllerPoint (delta));
            view.updateNodeComponentBounds (*node);
        }
    view.resumeCableUpdates();
    view.updateCablesOfSelectedNodes();
}

void CanvasPointerController::finishNodeDrag (bool commit)
{
    // endPointerInteraction calls this without checking, so a call with no node drag and no clones
    // pending must do nothing.
    if (! state.nodeDragActive && ! nodeDragDuplicated)
        return;

    const auto end = decideNodeDragEnd (commit, nodeDragDuplicated);
    // Everything the drag recorded is moved to locals and the members are reset before the outcome
    // is carried out, so the queued edits meet a controller with no drag in progress.
    auto items = std::move (nodeDragItems);
    auto sourceNodes = std::move (duplicatedNodeIds);
    auto sourceCables = std::move (duplicatedCableIds);
    nodeDragItems.clear();
    duplicatedNodeIds.clear();
    duplicatedCableIds.clear();
    nodeDragDuplicated = false;
    state.nodeDragActive = false;
    state.nodeDragItems.clear();

    if (end.restoreStartPositions)
    {
        view.suspendCableUpdates();
        for (const auto& item : items)
            if (auto* node = view.findNodeComponent (item.nodeId))
            {
                node->setGraphPosition (item.start);
                view.updateNodeComponentBounds (*node);
            }
        view.resumeCableUpdates();
        view.updateCablesOfSelectedNodes();
    }
    view.applyZoomToNodeComponents();
    view.updateContentBounds();

    if (end.submitMoves)
    {
        std::vector<NodeDragEntry> entries;
        for (const auto& item : items)
        {
            NodeDragEntry entry;
            entry.start = controllerVec (item.start);
            // A node that has disappeared keeps an entry whose current position equals its start,
            // which shows no movement.
            entry.current = entry.start;
            if (auto* node = view.findNodeComponent (item.nodeId); node != nullptr && node->getProcessor() != nullptr)
            {
                entry.nodeId = item.nodeId;
                entry.current = controllerVec (node->getGraphPosition());
            }
            entries.push_back (entry);
        }
        std::vector<NodeMove> moves;
        for (const auto& move : nodeDragMoves (entries))
            moves.push_back ({ move.nodeId, controllerPoint (move.before), controllerPoint (move.after) });
        // A press and release without movement yields no moves and therefore no undo step. The
        // lambda is mutable so that it can move its captured list into the call.
        if (! moves.empty())
            runAfterLock ([this, moves = std::move (moves)]() mutable { view.moveNodesUndoable (std::move (moves)); });
    }
    else if (end.commitClones)
        runAfterLock ([this, nodes = std::move (sourceNodes), cables = std::move (sourceCables)]() mutable
                      { view.commitExistingCtrlDragCloneUndoable (std::move (nodes), std::move (cables)); });
    else if (end.removeClones)
    {
        // No undo step records the clones of a cancelled Ctrl drag: they go again, and the graph is
        // as it was before the press.
        std::vector<Loomwork::Uuid> clones;
        // After duplicateDraggedNodes the items are the clones, so these are the nodes to remove,
        // while the other two lists name the originals.
        for (const auto& item : items)
            clones.push_back (item.nodeId);
        runAfterLock ([this, clones = std::move (clones), nodes = std::move (sourceNodes), cables = std::move (sourceCables)]() mutable
                      { view.discardCtrlDragClones (std::move (clones), std::move (nodes), std::move (cables)); });
    }
}

//==============================================================================
// Cable drag

void CanvasPointerController::beginCableDrag (PinComponent& pin, ImVec2 point, bool shift)
{
    auto* source = &pin;
    cableDragReroutes = decideCableDragStart (shift) == CableDragStart::reroute;
    // When re-routing, the view chooses the pin the cable stays attached to, which need not be the
    // one pressed. If it returns none, no drag starts.
    if (cableDragReroutes)
        source = view.beginEdgeReconnect (&pin);
    if (source == nullptr || source->getOwner() == nullptr)
        return;
    cableSourceNode = source->getOwner()->getNodeId();
    cableSourcePin = source->getPin().id;
    state.cableDragSource = source;
    state.cableDragActive = true;
    state.cableDragEnd = point;
    updateHover (point);
}

void CanvasPointerController::finishCableDrag (bool commit)
{
    // The source and the drop pin are read before the drag state is reset, since
    // resolveCableSource works from the identities cleared below.
    auto* source = resolveCableSource();
    auto* drop = state.hoveredPin;
    state.cableDragActive = false;
    state.cableDragSource = nullptr;
    cableSourceNode.reset();
    cableSourcePin.reset();

    // Pins travel as identities: the edits run once the model lock is released.
    struct PinId
    {
        Loomwork::Uuid node, pin;
    };
    const auto idOf = [] (PinComponent* pin) -> std::optional<PinId>
    {
        if (pin == nullptr || pin->getOwner() == nullptr)
            return std::nullopt;
        return PinId { pin->getOwner()->getNodeId(), pin->getPin().id };
    };
    runAfterLock ([this, commit, from = idOf (source), to = idOf (drop)]
    {
        const auto find = [this] (const std::optional<PinId>& id) -> PinComponent*
        {
            auto* node = id ? view.findNodeComponent (id->node) : nullptr;
            return node != nullptr ? node->findPin (id->pin) : nullptr;
        };
        auto* sourcePin = find (from);
        // A cancelled drag is treated as having no drop pin, even if one is hovered.
        auto* dropPin = commit ? find (to) : nullptr;

        CableDropInput in;
        in.commit = commit;
        // The view resolves a re-routed cable itself (back, elsewhere or deleted) as one edit, and
        // puts a cancelled one back.
        in.rerouteHandled = view.finishEdgeReconnect (sourcePin, dropPin, commit);
        in.hasSource = sourcePin != nullptr;
        in.hasDrop = dropPin != nullptr;
        // The view is asked whether the pins may be joined when both still exist; either may have
        // vanished since the release.
        in.canConnect = sourcePin != nullptr && dropPin != nullptr && view.canConnectPins (sourcePin, dropPin);
        in.sourceIsInput = sourcePin != nullptr && isControllerInputPin (*sourcePin);
        in.dropIsInput = dropPin != nullptr && isControllerInputPin (*dropPin);
        const auto outcome = decideCableDrop (in);
        if (outcome == CableDrop::nothing)
            return;
        // connectPinsUndoable gets the output first. A drag begun at an input and dropped on an
        // output has its two pins swapped here, so cables can be pulled from either end.
        const bool sourceIsOutput = outcome == CableDrop::connectSourceToDrop;
        view.connectPinsUndoable (sourceIsOutput ? sourcePin : dropPin, sourceIsOutput ? dropPin : sourcePin);
        // The new cable's component stays hidden behind the canvas.
        view.syncRendererVisibility();
    });
}

//==============================================================================
// Lasso

void CanvasPointerController::beginLasso (ImVec2 point, bool additive)
{
    // The last value says that the lasso has not moved yet; finishLasso uses it to tell a plain
    // click on the canvas from a real lasso.
    lasso = LassoState { point, point, additive, false };
    state.lassoStart = state.lassoEnd = point;
    state.lassoActive = true;
}

void CanvasPointerController::updateLasso (ImVec2 point)
{
    if (! state.lassoActive)
        return;
    lasso = updateLassoState (lasso, point);
    state.lassoEnd = point;

    // Null nodes are left out of all three lists alike, so position i means the same node in the
    // frames, in the earlier selection and in the result.
    std::vector<CanvasRect> frames;
    std::vector<bool> selectedBefore;
    std::vector<NodeComponent*> nodes;
    for (auto* node : scene.nodes)
        if (node != nullptr)
        {
            nodes.push_back (node);
            frames.push_back (nodeFrameBounds (*node, scene.transform));
            selectedBefore.push_back (node->isSelected());
        }
    // No result means the selection stays as it is. The selection passed in is the one standing at
    // this event, including what earlier moves of the same lasso changed.
    const auto selection = lassoSelection (lasso, frames, selectedBefore);
    if (! selection)
        return;

    if (selection->deselectCables)
        for (auto* cable : scene.cables)
            if (cable != nullptr)
                view.setEdgeComponentSelected (cable, false);
    // The selection follows the lasso without notifying anyone; finishLasso sends one notification
    // at the end.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        view.setNodeComponentSelected (nodes[i], selection->nodesSelected[i]);
}

void CanvasPointerController::finishLasso (bool commit)
{
    // When the rules say the lasso clears the selection, a notification follows if something was
    // in fact deselected. A committed lasso that moved notifies without comparing, because
    // updateLasso made its changes silently.
    if (lassoClearsSelection (lasso, commit))
    {
        bool changed = false;
        for (auto* node : scene.nodes)
            if (node != nullptr)
                changed = view.setNodeComponentSelected (node, false) || changed;
        for (auto* cable : scene.cables)
            if (cable != nullptr)
                changed = view.setEdgeComponentSelected (cable, false) || changed;
        if (changed)
            runAfterLock ([this] { view.notifySelectionChanged(); });
    }
    else if (commit && lasso.moved)
        runAfterLock ([this] { view.notifySelectionChanged(); });
    state.lassoActive = false;
    lasso = {};
}

//==============================================================================
// Host editor resize

void CanvasPointerController::beginHostEditorResize (NodeComponent& node, ImVec2 point)
{
    // The size at the press is kept for cancelling and for the undo step. The grab offset records
    // where on the handle the pointer took hold, and each later size calculation receives it.
    resizeNode = node.getNodeId();
    state.resizeTarget = &node;
    resizeChanged = false;
    const auto* host = dynamic_cast<const HostNodeComponent*> (&node);
    resizeStartWidth = host != nullptr ? host->getExpandedWidth() : 0;
    resizeStartHeight = host != nullptr ? host->getExpandedHeight() : 0;
    resizeGrabOffset = editorResizeGrabOffset (nodeViewBounds (node, scene.transform), point);
    setCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
}

void CanvasPointerController::resizeHostEditorTo (ImVec2 point)
{
    auto* host = resizeNode ? dynamic_cast<HostNodeComponent*> (view.findNodeComponent (*resizeNode)) : nullptr;
    if (host == nullptr)
        return;
    const EditorSize current { host->getExpandedWidth(), host->getExpandedHeight() };
    const auto asked = resizedEditorSize (nodeViewBounds (*host, scene.transform), point, resizeGrabOffset, view.getZoom(), current);
    host->setExpandedSize (asked.width, asked.height);
    // The host's size is read back and compared, not the size asked for, because setExpandedSize
    // may settle on another one. Without a real change the view is not refreshed and no undo step
    // will follow.
    if (host->getExpandedWidth() != current.width || host->getExpandedHeight() != current.height)
    {
        resizeChanged = true;
        view.refreshAfterGraphEdit();
    }
}

// A finished resize is one undo step; a cancelled one gives the editor its size from the press.
void CanvasPointerController::finishHostEditorResize (bool commit)
{
    // The values are copied out and the gesture reset first, so the early return below still
    // leaves no resize behind, even when the node has disappeared.
    const bool changed = resizeChanged;
    const auto nodeId = resizeNode;
    NodeEditorResize resize;
    resize.widthBefore = resizeStartWidth;
    resize.heightBefore = resizeStartHeight;
    resizeNode.reset();
    state.resizeTarget = nullptr;
    resizeGrabOffset = {};
    resizeChanged = false;
    setCursor (juce::MouseCursor::NormalCursor);

    auto* host = nodeId ? dynamic_cast<HostNodeComponent*> (view.findNodeComponent (*nodeId)) : nullptr;
    if (! changed || host == nullptr)
        return;
    if (! commit)
        host->setExpandedSize (resize.widthBefore, resize.heightBefore);
    view.applyZoomToNodeComponents();
    if (! commit)
    {
        view.refreshAfterGraphEdit();
        return;
    }
    resize.nodeId = *nodeId;
    // The sizes recorded for undo are those the host really has, read after the last change.
    resize.widthAfter = host->getExpandedWidth();
    resize.heightAfter = host->getExpandedHeight();
    runAfterLock ([this, resize] { view.resizeNodeEditorUndoable (resize); });
}

//==============================================================================
// Rename

void CanvasPointerController::beginNodeTitleRename (NodeComponent& node)
{
    const juce::ScopedLock lock (view.getModelLock());
    // A node without a processor has no name to edit, so the call leaves any rename already
    // running untouched.
    if (node.getProcessor() == nullptr)
        return;
    rename.begin (node.getNodeId(), node.getProcessor()->name);
    state.renameTarget = &node;
}

bool CanvasPointerController::isRenameActive() const
{
    const juce::ScopedLock lock (view.getModelLock());
    return rename.isActive();
}

void CanvasPointerController::finishNodeRename (bool commit)
{

    std::optional<CanvasRenameRequest> request;
    {
        // The text is taken and the field closed under the lock, and the name is applied after the
        // lock is released. Without commit the text is dropped.
        const juce::ScopedLock lock (view.getModelLock());
        request = rename.finish();
        state.renameTarget = nullptr;
    }
    if (commit && request.has_value())
        applyRename (*request);
}

void CanvasPointerController::drawRenameField (const CanvasGraphScene& frameScene, const CanvasPalette& palette,
                                               const std::function<void (std::function<void()>)>& post)
{
    // Runs within a frame and looks the module up in that frame's scene, not in the controller's
    // own. Without an active rename it returns at once.
    const auto target = rename.getTarget();
    if (! target.has_value())
        return;

    NodeComponent* node = nullptr;
    for (auto* candidate : frameScene.nodes)
        if (candidate != nullptr && candidate->getProcessor() != nullptr && candidate->getNodeId() == *target)
            node = candidate;
    if (node == nullptr)
    {
        // The module went (an undo, a patch load): the rename ends without a trace.
        rename.finish();
        state.renameTarget = nullptr;
        return;
    }
    state.renameTarget = node;
    if (! rename.drawField (nodeTitleBounds (*node, frameScene.transform), palette))
        return;

    // The rename is closed at once, so the next frame does not draw the field again, while the
    // graph edit is handed to post with its own copy of the text. If post is empty, the new name
    // is dropped.
    auto request = rename.finish();
    state.renameTarget = nullptr;
    if (request.has_value() && post)
        post ([this, finished = std::move (*request)] { applyRename (finished); });
}

void CanvasPointerController::applyRename (const CanvasRenameRequest& request)
{
    // The old name is read before the edit because the outcome is judged against it afterwards.
    // The lock covers this read alone.
    std::string oldName;
    bool hasModule = false;
    {
        const juce::ScopedLock lock (view.getModelLock());
        if (auto* node = view.findNodeComponent (request.nodeId); node != nullptr && node->getProcessor() != nullptr)
        {
            hasModule = true;
            oldName = node->getProcessor()->name;
        }
    }
    // The view is not asked when the module has gone meanwhile. Of the possible outcomes just a
    // name already in use opens a dialog; the others end silently.
    const auto accepted = hasModule && view.renameNodeUndoable (request.nodeId, juce::String::fromUTF8 (request.text.c_str()));
    const auto outcome = decideRenameOutcome (true, hasModule, accepted, request.text, oldName);
    if (outcome.kind != RenameOutcome::Kind::nameTaken || ! hooks.showDialog)
        return;

    GraphDialogModel dialog;
    dialog.title = moduleNameUsedTitle;
    dialog.message = juce::String::fromUTF8 (outcome.message.c_str());
    dialog.acceptText = "OK";
    hooks.showDialog (std::move (dialog));
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Turns mouse, wheel and key events on the graph view into selection, panning, zooming and
 * commands. The press chooses the gesture: the middle button stores the scroll position that later
 * drags are measured from, while a plain press clears the selection and shows a lasso that drags
 * resize. The release cleans up after both. Wheel events pan at once, or with Ctrl gather in a
 * pending amount until it is large enough to zoom. Key handlers answer whether the key was taken,
 * so a command that could not act leaves it to others.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int inputLassoStartSize = 10;
    constexpr float inputWheelZoomThreshold = 0.01f;
    constexpr float inputWheelZoomRate = 0.5f;
} // namespace

//==============================================================================
// Background press, drag and release

void GraphViewComponent::mouseDown (const juce::MouseEvent& event)
{
    // Tested before anything else, so a press on the menu button neither clears the selection nor
    // starts a lasso, even when no callback is installed.
    if (event.mods.isLeftButtonDown() && getMenuButtonBounds().contains (event.position))
    {
        if (onMenuButtonPressed)
            onMenuButtonPressed (event.position);
        return;
    }
    // Comes before the lasso because on macOS a Ctrl-click with the left button also counts as a
    // popup request.
    if (event.mods.isPopupMenu())
    {
        popupMenu (event);
        return;
    }
    if (event.mods.isMiddleButtonDown())
    {
        beginPan();
        return;
    }

    nodeGroupSelection = false;
    edgeGroupSelection = false;
    if (deselectAll())
        notifySelectionChanged();
    selectionComponent->setBounds (event.getPosition().x, event.getPosition().y, inputLassoStartSize, inputLassoStartSize);
    addAndMakeVisible (*selectionComponent);
}

void GraphViewComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isMiddleButtonDown())
        dragPan (event);
    else if (isLassoShown())
        updateLassoSelection (event);
}

void GraphViewComponent::mouseUp (const juce::MouseEvent&)
{
    // Runs for every button without asking which gesture ended; what was not started is simply not
    // there to remove.
    removeZoomSnapshot();
    removeChildComponent (selectionComponent.get());
}

void GraphViewComponent::beginPan()
{
    panStartX = horizontalScrollBar.getCurrentRangeStart();
    panStartY = verticalScrollBar.getCurrentRangeStart();
    beginZoomSnapshot();
}

void GraphViewComponent::dragPan (const juce::MouseEvent& event)
{
    const auto offset = event.getOffsetFromDragStart();
    // Each step starts from the position at the press and the whole offset, so rounding and
    // clamping do not add up. Dragging 40 to the right from a start of 100 scrolls to 60, and the
    // graph follows the pointer.
    scrollViewTo (panStartX - offset.x, panStartY - offset.y);
}

void GraphViewComponent::updateLassoSelection (const juce::MouseEvent& event)
{
    // The two corners may come in any order, so the lasso can be dragged in every direction.
    const auto lasso = juce::Rectangle<int> (event.getMouseDownPosition(), event.getPosition());
    selectionComponent->setBounds (lasso);

    bool changed = false;
    bool anyNode = false, anyEdge = false;
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
        {
            // Bounds in the parent include the node's transform, so zoom and scroll are already in
            // them.
            const auto bounds = node->getBoundsInParent();
            const bool hit = ! bounds.isEmpty() && ! lasso.isEmpty() && bounds.intersects (lasso);
            anyNode = anyNode || hit;
            // The setter stands left of the || so that it runs for every node; the other way round
            // it would be skipped after the first change.
            changed = setNodeComponentSelected (node.get(), hit) || changed;
        }
        // A cable is taken only when the lasso spans its whole width; crossing its middle is not enough.
        for (auto& [id, edge] : edgeComponents)
        {
            const auto b = edge->getBounds();
            // The comparisons include equal edges, so a perfectly straight cable whose bounds have
            // no height or width can still be hit. Across, a cable from 100 to 300 is taken by a
            // lasso from 90 to 310 but not by one from 90 to 250; downwards, touching is enough.
            const bool touches = b.getX() <= lasso.getRight() && b.getRight() >= lasso.getX()
                              && b.getY() <= lasso.getBottom() && b.getBottom() >= lasso.getY();
            const bool hit = touches && b.getX() >= lasso.getX() && b.getRight() <= lasso.getRight();
            anyEdge = anyEdge || hit;
            changed = setEdgeComponentSelected (edge.get(), hit) || changed;
        }
    }
    nodeGroupSelection = anyNode;
    edgeGroupSelection = anyEdge;
    if (changed)
        notifySelectionChanged();
}

//==============================================================================
// Wheel: zoom with Ctrl, else pan; only while the graph is edited

void GraphViewComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! isEditGraphMode())
        return;
    if (! std::isfinite (wheel.deltaX) || ! std::isfinite (wheel.deltaY))
        return;

    if (event.mods.isCtrlDown())
    {
        // Small movements add up: three deltas of 0.004 make 0.012, which passes the threshold of
        // 0.01 and zooms once.
        pendingWheelZoom += wheel.deltaX + wheel.deltaY;
        if (! std::isfinite (pendingWheelZoom))
            pendingWheelZoom = 0.0f;
        if (std::abs (pendingWheelZoom) > inputWheelZoomThreshold)
        {
            // A huge delta only drives the zoom to its limit.
            const auto exponent = std::clamp (inputWheelZoomRate * pendingWheelZoom, -20.0f, 20.0f);
            pendingWheelZoom = 0.0f;
            // The exponential makes equal movements up and down cancel out: a delta of 0.2 gives a
            // factor of about 1.105 and -0.2 its reciprocal, as long as no zoom limit steps in.
            zoomViewBy (std::exp (exponent), event.position);
        }
        return;
    }

    const auto speed = static_cast<double> (trackpadPanSpeed);
    auto x = horizontalScrollBar.getCurrentRangeStart();
    auto y = verticalScrollBar.getCurrentRangeStart();
    bool moved = false;
    if (wheel.deltaX != 0.0f)
    {
        x -= static_cast<double> (wheel.deltaX) * speed;
        moved = true;
    }
    if (wheel.deltaY != 0.0f)
    {
        y -= static_cast<double> (wheel.deltaY) * speed;
        moved = true;
    }
    if (moved)
        scrollViewTo (x, y);
}

//==============================================================================
// Keys

bool GraphViewComponent::registerRapidEscape (juce::uint32 nowMs)
{
    if (! registerRapidRepeatAt (nowMs))
        return false;
    // With the panic mute already on, a further burst of Escape requests nothing.
    if (isPanicMuteActive && isPanicMuteActive())
        return false;
    return requestPanicMuteOutput (true);
}

bool GraphViewComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        // Escape counts as taken whether or not this press led to a mute.
        registerRapidEscape (juce::Time::getMillisecondCounter());
        return true;
    }
    if (key.getModifiers().isCtrlDown())
        return handleCommandKey (key);

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return isEditGraphMode() && deleteSelection != nullptr && deleteSelection();
    return false;
}

bool GraphViewComponent::handleCommandKey (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // With Ctrl held the text character may be a control code, such as 26 for Ctrl+Z, so anything
    // outside printable ASCII falls back to the key code. Lower case lets the Shift variants match
    // the same letters.
    const auto letter = juce::CharacterFunctions::toLowerCase (key.getTextCharacter() >= ' ' && key.getTextCharacter() < 127
                                                                   ? key.getTextCharacter()
                                                                   : static_cast<juce::juce_wchar> (code));
    // Taken only when there is a step to undo or redo: otherwise the key is left to the host,
    // whose own undo then still works while the window has the focus.
    const auto runHookIf = [] (bool possible, const std::function<void()>& hook)
    {
        if (! possible || ! hook)
            return false;
        hook();
        return true;
    };

    if (letter == 'z' || letter == 'y')
        commitPendingCanvasEdit();   // before the question whether there is a step
    if (letter == 'z' && ! key.getModifiers().isShiftDown())
        return runHookIf (canUndo(), hooks.undoHook);
    // A z gets here only with Shift held, so Ctrl+Shift+Z and Ctrl+Y both redo.
    if (letter == 'z' || letter == 'y')
        return runHookIf (canRedo(), hooks.redoHook);
    if (letter == '0')
    {
        resetZoom();
        return true;
    }
    if (letter == '=' || letter == '+')
    {
        zoomIn();
        return true;
    }
    if (letter == '-')
    {
        zoomOut();
        return true;
    }
    if (letter == 'a')
    {
        selectAll();
        return true;
    }
    if (letter == 'm')
    {
        toggleMutedOfSelectedNodes();
        return true;
    }
    // Clone, copy and paste take the key only if their callback is installed and reports success.
    if (letter == 'd')
        return cloneSelection != nullptr && cloneSelection();
    if (letter == 'c')
        return copySelection != nullptr && copySelection();
    if (letter == 'v')
        return pasteClipboard != nullptr && pasteClipboard();
    return false;
}

} // namespace Quorvane::Nimbrel::UI

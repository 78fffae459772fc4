/*
 * Handles cable drags that start on a pin or on a cable's body, and turns the release into a
 * connect, re-route or delete callback. While a drag runs, the view remembers the fixed end
 * (cableAnchorPin) and the pin that would accept the cable (highlightedDropPin). Holding Shift as
 * a pin drag starts detaches that pin's only cable, which stays hidden until finishEdgeReconnect
 * commits or restores it. The release handlers read both pins before they clear them, because
 * clearing the highlight also forgets the drop target.
 */
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    bool cableDragIsOutput (const PinComponent* pin)
    {
        // A null pin counts as not an output, so callers that need an output can pass a missing
        // drop target without a check of their own.
        return pin != nullptr && pin->getPin().direction == Loomwork::PinDirection::output;
    }
} // namespace

void GraphViewComponent::setDropTargetPin (PinComponent* pin)
{
    // Drag events arrive continuously, so an unchanged target returns here without a repaint.
    // Otherwise the old pin loses its highlight before the new one gets it, which keeps at most
    // one pin lit.
    if (pin == highlightedDropPin.getComponent())
        return;
    if (auto* old = highlightedDropPin.getComponent())
    {
        old->setHighlighted (false);
        old->repaint();
    }
    highlightedDropPin = pin;
    if (pin != nullptr)
    {
        pin->setHighlighted (true);
        pin->repaint();
    }
}

void GraphViewComponent::forgetCableDragPins()
{
    setDropTargetPin (nullptr);
    cableAnchorPin = nullptr;
    cableCandidatePin = nullptr;
    cableBodyDragged = nullptr;
}

//==============================================================================
// Re-routing

PinComponent* GraphViewComponent::beginEdgeReconnect (PinComponent* grabbed)
{
    // Returns the pin at the far end of the grabbed pin's cable, which becomes the anchor of the
    // drag. Null means that no cable was detached.
    if (grabbed == nullptr || graph == nullptr)
        return nullptr;
    cancelEdgeReconnectIfAny();

    const bool grabbedIsOutput = cableDragIsOutput (grabbed);
    EdgeComponent* only = nullptr;
    int count = 0;
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, edge] : edgeComponents)
            if ((grabbedIsOutput ? edge->getSourcePin() : edge->getTargetPin()) == grabbed)
            {
                only = edge.get();
                ++count;
            }
    }
    // The cable to detach must be unambiguous. An output that feeds three inputs gives a count of
    // 3 and is refused, as is a pin with no cable.
    if (count != 1)
        return nullptr;
    auto* other = grabbedIsOutput ? only->getTargetPin() : only->getSourcePin();
    if (other == nullptr || other->getOwner() == nullptr)
        return nullptr;

    {
        const juce::ScopedLock lock (modelLock);
        // The shown graph, which the cable belongs to (not the patch's root while a submodule
        // is open): a release after the view moved to another graph must not edit this one.
        detachedEdgeGraph = graph;
        detachedEdge = only->getEdge();
        detachedEdgeId = detachedEdge.id;
        reconnectingEdge = true;
    }
    // The cable is only hidden, not removed from the graph. The edit happens at the release, so a
    // cancelled drag just has to show it again.
    only->setVisible (false);
    notifyCanvas();
    return other;
}

bool GraphViewComponent::isReconnectingEdge (Loomwork::Uuid edgeId) const noexcept
{
    return reconnectingEdge && detachedEdgeId == edgeId;
}

void GraphViewComponent::cancelEdgeReconnect()
{
    std::optional<Loomwork::Uuid> id;
    {
        const juce::ScopedLock lock (modelLock);
        reconnectingEdge = false;
        // The id is taken and cleared under the lock, and the component is then looked up by id
        // rather than by a kept pointer, so a cable that has gone in the meantime is simply not
        // restored.
        id = detachedEdgeId;
        detachedEdgeId.reset();
    }
    if (id.has_value())
        if (const auto found = edgeComponents.find (*id); found != edgeComponents.end())
        {
            auto& edge = *found->second;
            // A drag by the cable's body has taken the component out of the view, while a drag
            // from a pin has only hidden it. This covers both.
            if (edge.getParentComponent() != this)
                addChildComponent (edge);
            edge.setVisible (true);
            edge.toBack();
        }
    syncRendererVisibility();
    notifyCanvas();
}

void GraphViewComponent::cancelEdgeReconnectIfAny()
{
    if (reconnectingEdge)
        cancelEdgeReconnect();
}

// Returns whether a reconnect was in progress, not whether the graph was edited. endCableDragOnPin
// relies on this to avoid also making a new cable from the same release.
bool GraphViewComponent::finishEdgeReconnect (PinComponent* anchor, PinComponent* drop, bool commit)
{
    if (! reconnectingEdge)
        return false;
    if (! commit || detachedEdgeGraph != graph)
    {
        cancelEdgeReconnect();
        return true;
    }

    // The anchor may be either end. If it is an input, the drop pin has to be the output, and the
    // joinable test below rejects two pins of the same direction.
    auto* output = cableDragIsOutput (anchor) ? anchor : drop;
    auto* input = cableDragIsOutput (anchor) ? drop : anchor;
    const bool joinable = anchor != nullptr && drop != nullptr && cableDragIsOutput (output) && ! cableDragIsOutput (input)
                       && canConnectPins (output, input);
    const auto edge = detachedEdge;
    if (joinable && output->getPin().id == edge.fromPin && input->getPin().id == edge.toPin)
    {
        cancelEdgeReconnect();   // dropped back where it was
        return true;
    }

    {
        const juce::ScopedLock lock (modelLock);
        reconnectingEdge = false;
    }
    // A release without a joinable pin, such as over empty canvas, deletes the detached cable
    // instead of putting it back.
    const bool edited = joinable ? (reconnectEdge && reconnectEdge (edge, output, input))
                                 : (deleteEdge && deleteEdge (edge));
    // Nothing edited (the cable was gone, or no edit is installed): it is shown again unchanged.
    if (! edited)
    {
        // detachedEdgeId is still set at this point, which is what lets the cancel find the cable
        // and show it.
        cancelEdgeReconnect();
    }
    else
    {
        const juce::ScopedLock lock (modelLock);
        detachedEdgeId.reset();
    }
    return true;
}

//==============================================================================
// Dragging from a pin

void GraphViewComponent::dragCableFromPin (PinComponent* pin, const juce::MouseEvent& event)
{
    if (pin == nullptr)
        return;
    // The anchor is chosen only while no dragged cable is shown, at the start of the drag. Later
    // events just move the free end, so pressing or releasing Shift midway changes nothing.
    if (! isCableDragShown())
    {
        cableAnchorPin = pin;
        if (event.mods.isShiftDown())
        {
            cableAnchorPin = beginEdgeReconnect (pin);
            if (cableAnchorPin == nullptr)
            {
                cableCandidatePin = nullptr;
                draggedCable->setVisible (false);
                return;
            }
        }
        cableCandidatePin = nullptr;
    }
    const auto m = event.getEventRelativeTo (this).getPosition();
    cableEndPoint = m;
    auto* anchor = cableAnchorPin.getComponent();
    const auto from = anchor != nullptr ? getLocalPoint (anchor, anchor->getPinCentre()) : m;
    draggedCable->setCableEndpoints (from, m);
    // Without this the dragged cable could itself be found under the pointer, and getComponentAt
    // below would miss the pin.
    draggedCable->setInterceptsMouseClicks (false, false);
    if (! isCableDragShown())
        addAndMakeVisible (*draggedCable);
    draggedCable->setVisible (true);

    auto* under = dynamic_cast<PinComponent*> (getComponentAt (m));
    // A pin that cannot take the cable clears the target, so at the release a non-null target has
    // already passed canConnectPins.
    if (under != highlightedDropPin.getComponent())
        setDropTargetPin (under != nullptr && canConnectPins (anchor, under) ? under : nullptr);
}

void GraphViewComponent::endCableDragOnPin (PinComponent*, const juce::MouseEvent& event)
{
    cableEndPoint = event.getEventRelativeTo (this).getPosition();
    removeChildComponent (draggedCable.get());
    draggedCable->setVisible (false);

    auto* dropTarget = highlightedDropPin.getComponent();
    setDropTargetPin (nullptr);
    const bool wasReconnecting = finishEdgeReconnect (cableAnchorPin.getComponent(), dropTarget, true);
    if (! wasReconnecting && dropTarget != nullptr)
        connectDraggedCable (dropTarget);
    cableAnchorPin = nullptr;
    cableCandidatePin = nullptr;
}

void GraphViewComponent::connectDraggedCable (PinComponent* pin)
{
    auto* anchor = cableAnchorPin.getComponent();
    if (reconnectingEdge || anchor == nullptr || pin == nullptr || pin == anchor)
        return;
    cableCandidatePin = pin;
    if (! canConnectPins (anchor, pin))
        return;
    auto* output = cableDragIsOutput (anchor) ? anchor : pin;
    auto* input = cableDragIsOutput (anchor) ? pin : anchor;
    // Only one output and one input make a cable.
    if (cableDragIsOutput (output) && ! cableDragIsOutput (input) && connectPins)
        connectPins (output, input);
}

void GraphViewComponent::completeCableDropOnEnter (PinComponent* pin, const juce::MouseEvent& event)
{
    if (! reconnectingEdge && isCableDragShown() == false && cableAnchorPin != nullptr
        && cableEndPoint == event.getEventRelativeTo (this).getPosition())
        connectDraggedCable (pin);
}

//==============================================================================
// Pulling a cable by its body

void GraphViewComponent::dragCableBody (EdgeComponent* edge, const juce::MouseEvent& event)
{
    if (edge == nullptr || edge->getSourcePin() == nullptr || edge->getTargetPin() == nullptr)
        return;
    auto* source = edge->getSourcePin();
    auto* target = edge->getTargetPin();
    if (cableBodyDragged != edge)
    {
        const auto m = event.getEventRelativeTo (this).position;
        cableBodyDragged = edge;
        // Whole pixels are compared, so distances of 80.9 and 80.2 tie at 80. On a tie the target
        // pin becomes the anchor and the source end follows the pointer.
        cableBodySourceDistance = std::trunc (m.getDistanceFrom (getLocalPoint (source, source->getPinCentre()).toFloat()));
        cableBodyTargetDistance = std::trunc (m.getDistanceFrom (getLocalPoint (target, target->getPinCentre()).toFloat()));
        cableEndPoint = m.roundToInt();
        removeChildComponent (edge);
    }
    // The end nearer to the pointer at the start follows it; the far end stays as the anchor.
    dragCableFromPin (cableBodySourceDistance > cableBodyTargetDistance ? source : target, event);
}

void GraphViewComponent::endCableBodyDrag (EdgeComponent* edge, const juce::MouseEvent& event)
{
    cableBodyDragged = nullptr;
    cableEndPoint = event.getEventRelativeTo (this).getPosition();
    removeChildComponent (draggedCable.get());
    draggedCable->setVisible (false);
    auto* dropTarget = highlightedDropPin.getComponent();
    auto* anchor = cableAnchorPin.getComponent();
    setDropTargetPin (nullptr);

    if (reconnectingEdge)
    {
        finishEdgeReconnect (anchor, dropTarget, true);
    }
    else if (edge != nullptr)
    {
        // A pulled-off cable let go over a suitable pin is re-routed in one step; elsewhere it is
        // deleted. Outside Edit Graph nothing is edited and the cable goes back in place.
        bool edited = false;
        if (isEditGraphMode())
        {
            auto* output = cableDragIsOutput (anchor) ? anchor : dropTarget;
            auto* input = cableDragIsOutput (anchor) ? dropTarget : anchor;
            const auto savedId = detachedEdgeId;
            detachedEdgeId = edge->getEdge().id;   // the pulled cable does not block its own re-route
            const bool joinable = anchor != nullptr && dropTarget != nullptr && dropTarget != anchor
                               && cableDragIsOutput (output) && ! cableDragIsOutput (input) && canConnectPins (output, input);
            // The swap lasts only for the canConnectPins check; the earlier id must be back before
            // the callbacks run.
            detachedEdgeId = savedId;
            // The callbacks get a copy, which stays valid even if the edit takes the cable's
            // component away. The component is read again only if nothing was edited.
            const auto copy = edge->getEdge();
            edited = joinable ? (reconnectEdge && reconnectEdge (copy, output, input)) : (deleteEdge && deleteEdge (copy));
        }
        if (! edited)
            if (const auto found = edgeComponents.find (edge->getEdge().id); found != edgeComponents.end() && found->second.get() == edge)
            {
                addAndMakeVisible (*edge);
                edge->toBack();
            }
    }
    cableAnchorPin = nullptr;
    cableCandidatePin = nullptr;
}

} // namespace Quorvane::Nimbrel::UI

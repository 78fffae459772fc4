#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using ChildPin = NodeComponent::PinComponent;

    // The kind of child an event is for; pins first, since they sit inside node components.
    struct ChildTarget
    {
        ChildPin* pin = nullptr;
        NodeComponent* node = nullptr;
        EdgeComponent* edge = nullptr;
    };

    ChildTarget classifyChild (juce::Component* component)
    {
        ChildTarget target;
        target.pin = dynamic_cast<ChildPin*> (component);
        if (target.pin == nullptr)
            target.node = dynamic_cast<NodeComponent*> (component);
        if (target.pin == nullptr && target.node == nullptr)
            target.edge = dynamic_cast<EdgeComponent*> (component);
        return target;
    }
} // namespace

void GraphViewComponent::ChildrenMouseListener::mouseEnter (const juce::MouseEvent& event)
{
    if (auto* pin = dynamic_cast<ChildPin*> (event.eventComponent))
        view.showPinTooltip (pin);
}

void GraphViewComponent::ChildrenMouseListener::mouseExit (const juce::MouseEvent& event)
{
    if (auto* pin = dynamic_cast<ChildPin*> (event.eventComponent))
        view.hidePinTooltip (pin);
}

void GraphViewComponent::ChildrenMouseListener::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isMiddleButtonDown())
    {
        view.beginPan();
        return;
    }
    // A new gesture: nothing of the last cable drag is held any longer.
    view.cableAnchorPin = nullptr;
    view.cableCandidatePin = nullptr;
    const auto target = classifyChild (event.eventComponent);
    if (target.node != nullptr)
        view.removeZoomSnapshot();
    else if (target.edge != nullptr)
        view.toggleEdgeSelection (target.edge, event);
}

void GraphViewComponent::ChildrenMouseListener::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isMiddleButtonDown())
    {
        view.dragPan (event.getEventRelativeTo (&view));
        return;
    }
    const auto target = classifyChild (event.eventComponent);
    if (target.pin != nullptr)
        view.dragCableFromPin (target.pin, event);
}

void GraphViewComponent::ChildrenMouseListener::mouseUp (const juce::MouseEvent& event)
{
    if (view.isZoomSnapshotActive())
    {
        view.removeZoomSnapshot();
        return;
    }
    const auto target = classifyChild (event.eventComponent);
    if (target.pin != nullptr)
        view.endCableDragOnPin (target.pin, event);
    else if (target.node != nullptr)
        view.commitChildDrag (event);
}

void GraphViewComponent::ChildrenMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto target = classifyChild (event.eventComponent);
    if (target.pin != nullptr)
        view.selectOnlyPinNode (target.pin, event);
}

//==============================================================================
void GraphViewComponent::setDropTargetPin (PinComponent* pin)
{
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
}

void GraphViewComponent::dragCableFromPin (PinComponent* pin, const juce::MouseEvent& event)
{
    if (pin == nullptr)
        return;
    if (! isCableDragShown())
    {
        cableAnchorPin = pin;
        cableCandidatePin = nullptr;
    }
    const auto m = event.getEventRelativeTo (this).getPosition();
    cableEndPoint = m;
    auto* anchor = cableAnchorPin.getComponent();
    const auto from = anchor != nullptr ? getLocalPoint (anchor, anchor->getPinCentre()) : m.toFloat();
    draggedCable->setCableEndpoints (from, m.toFloat());
    draggedCable->setInterceptsMouseClicks (false, false);
    if (! isCableDragShown())
        addAndMakeVisible (*draggedCable);
    draggedCable->setVisible (true);

    auto* under = dynamic_cast<PinComponent*> (getComponentAt (m));
    if (under != highlightedDropPin.getComponent())
        setDropTargetPin (under != nullptr && canConnectPins (anchor, under) ? under : nullptr);
}

void GraphViewComponent::endCableDragOnPin (PinComponent*, const juce::MouseEvent& event)
{
    cableEndPoint = event.getEventRelativeTo (this).getPosition();
    removeChildComponent (draggedCable.get());
    draggedCable->setVisible (false);

    auto* dropTarget = highlightedDropPin.getComponent();
    auto* anchor = cableAnchorPin.getComponent();
    setDropTargetPin (nullptr);
    if (dropTarget != nullptr && anchor != nullptr && dropTarget != anchor && canConnectPins (anchor, dropTarget))
    {
        cableCandidatePin = dropTarget;
        const bool anchorIsOutput = anchor->getPin().direction == Loomwork::PinDirection::output;
        auto* output = anchorIsOutput ? anchor : dropTarget;
        auto* input = anchorIsOutput ? dropTarget : anchor;
        // Only one output and one input make a cable.
        if (output->getPin().direction == Loomwork::PinDirection::output
            && input->getPin().direction == Loomwork::PinDirection::input && connectPins)
            connectPins (output, input);
    }
    cableAnchorPin = nullptr;
    cableCandidatePin = nullptr;
}

} // namespace Quorvane::Nimbrel::UI

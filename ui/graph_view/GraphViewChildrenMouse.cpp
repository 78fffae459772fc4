/*
 * Routes mouse events from the graph view's child components to the view's own handlers. A drag,
 * release or double-click first sorts the event's component into pin, node or edge, and one view
 * method then acts on it; enter and exit concern pins alone. A press clears the pins held from the
 * last cable drag, so that drag and release start from a clean state. The middle button pans, and
 * is tested before any sorting, whichever child lies under the pointer.
 */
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

    // At most one pointer of the result is set. A component of another kind, or a null one, leaves
    // all three null, and the callers then do nothing.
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
    {
        view.showPinTooltip (pin);
        view.completeCableDropOnEnter (pin, event);
    }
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
        view.pressNodeComponent (target.node, event);
    else if (target.edge != nullptr)
        view.toggleEdgeSelection (target.edge, event);
}

void GraphViewComponent::ChildrenMouseListener::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isMiddleButtonDown())
    {
        // The event arrives in the child's coordinates; panning needs a position in the view's
        // own, or the same movement would read differently over each child.
        view.dragPan (event.getEventRelativeTo (&view));
        return;
    }
    const auto target = classifyChild (event.eventComponent);
    if (target.pin != nullptr)
        view.dragCableFromPin (target.pin, event);
    else if (target.node != nullptr)
        view.dragNodes (target.node, event);
    else if (target.edge != nullptr)
        view.dragCableBody (target.edge, event);
}

void GraphViewComponent::ChildrenMouseListener::mouseUp (const juce::MouseEvent& event)
{
    // An active zoom snapshot takes the release for itself: it is removed, and no drag is ended or
    // committed by this event.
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
    else if (target.edge != nullptr && target.edge == view.cableBodyDragged.getComponent())
        view.endCableBodyDrag (target.edge, event);
}

void GraphViewComponent::ChildrenMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    // An edge is deleted only in edit mode and with a deleteEdge callback set; calling an empty
    // std::function would throw.
    const auto target = classifyChild (event.eventComponent);
    if (target.pin != nullptr)
        view.selectOnlyPinNode (target.pin, event);
    else if (target.node != nullptr)
        view.handleNodeDoubleClick (target.node, event);
    else if (target.edge != nullptr && view.isEditGraphMode() && view.deleteEdge)
        view.deleteEdge (target.edge->getEdge());
}

} // namespace Quorvane::Nimbrel::UI

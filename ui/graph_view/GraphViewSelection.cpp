/*
 * Changes and reads the selection of modules and cables. The two single setters report whether a
 * flag really changed, and the bulk operations run them under `modelLock` and combine the results.
 * `selectAll` and `selectOnlyPinNode` notify listeners at most once, after releasing the lock;
 * `deselectAll` leaves that to its caller, who gets the result. The two group flags record that
 * several items are selected together, which alters what a plain click on a cable does.
 */
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

// Selection flags live in the components; these operations only set flags and request repaints,
// so the canvas may call them from its render thread while it holds `modelLock`.

bool GraphViewComponent::setNodeComponentSelected (NodeComponent* node, bool shouldBeSelected)
{
    if (node == nullptr || node->isSelected() == shouldBeSelected)
        return false;
    node->setSelected (shouldBeSelected);
    node->repaint();
    markUiStateDirty();
    return true;
}

bool GraphViewComponent::setEdgeComponentSelected (EdgeComponent* edge, bool shouldBeSelected)
{
    if (edge == nullptr || edge->isSelected() == shouldBeSelected)
        return false;
    edge->setSelected (shouldBeSelected);
    edge->repaint();
    return true;
}

// The lock covers only the collecting. The pointers are not owning, so they are valid only as long
// as the components stay in the map.
std::vector<NodeComponent*> GraphViewComponent::getSelectedNodeComponents() const
{
    std::vector<NodeComponent*> selected;
    const juce::ScopedLock lock (modelLock);
    for (const auto& [id, node] : nodeComponents)
        if (node->isSelected())
            selected.push_back (node.get());
    return selected;
}

std::vector<EdgeComponent*> GraphViewComponent::getSelectedEdgeComponents() const
{
    std::vector<EdgeComponent*> selected;
    const juce::ScopedLock lock (modelLock);
    for (const auto& [id, edge] : edgeComponents)
        if (edge->isSelected())
            selected.push_back (edge.get());
    return selected;
}

bool GraphViewComponent::deselectAll()
{
    bool changed = false;
    const juce::ScopedLock lock (modelLock);
    // The setter stands left of `||` on purpose: the other way round, the first change would
    // short-circuit the rest and leave them selected.
    for (auto& [id, node] : nodeComponents)
        changed = setNodeComponentSelected (node.get(), false) || changed;
    for (auto& [id, edge] : edgeComponents)
        changed = setEdgeComponentSelected (edge.get(), false) || changed;
    return changed;
}

void GraphViewComponent::selectAll()
{
    bool changed = false;
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
            changed = setNodeComponentSelected (node.get(), true) || changed;
        for (auto& [id, edge] : edgeComponents)
            changed = setEdgeComponentSelected (edge.get(), true) || changed;
        // Set even when everything was selected already; an empty map leaves its flag false.
        nodeGroupSelection = ! nodeComponents.empty();
        edgeGroupSelection = ! edgeComponents.empty();
    }
    if (changed)
        notifySelectionChanged();
}

void GraphViewComponent::toggleEdgeSelection (EdgeComponent* edge, const juce::MouseEvent& event)
{
    if (edge == nullptr)
        return;
    const bool shift = event.mods.isShiftDown();
    // Must be tested before the toggle below. A plain click on an unselected cable ends the group,
    // while one on a selected member keeps it: with A and B grouped, clicking A deselects A and
    // leaves B.
    if (! shift && edgeGroupSelection && ! edge->isSelected())
        edgeGroupSelection = false;

    setEdgeComponentSelected (edge, ! edge->isSelected());

    if (shift || edgeGroupSelection)
    {
        edgeGroupSelection = true;
        return;
    }

    // A plain click outside a group clears everything else. The clicked cable keeps its toggled
    // state, so clicking the only selected cable leaves nothing selected.
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, other] : edgeComponents)
        if (other.get() != edge)
            setEdgeComponentSelected (other.get(), false);
    for (auto& [id, node] : nodeComponents)
        setNodeComponentSelected (node.get(), false);
}

void GraphViewComponent::selectOnlyPinNode (PinComponent* pin, const juce::MouseEvent&)
{
    auto* owner = pin != nullptr ? pin->getOwner() : nullptr;
    if (owner == nullptr)
        return;
    nodeGroupSelection = false;
    edgeGroupSelection = false;

    bool changed = setNodeComponentSelected (owner, true);
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
            if (node.get() != owner)
                changed = setNodeComponentSelected (node.get(), false) || changed;
        for (auto& [id, edge] : edgeComponents)
            changed = setEdgeComponentSelected (edge.get(), false) || changed;
    }
    if (changed)
        notifySelectionChanged();
    // Runs even when the selection did not change, so a repeated click reveals the parameter
    // again. The owner test above has already ruled out a null pin.
    if (hooks.revealParameterById)
        hooks.revealParameterById (owner, pin->getPin().id);
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Moves selected nodes with the mouse, from press through drag to release. A press settles the
 * selection and the starting point. Each drag step then either slides one picture of the whole
 * selection or moves the real nodes, depending on whether cables are attached to them. In both
 * cases positions are worked out from the recorded origins plus the total pointer offset, so
 * rounding does not build up from step to step. The picture leaves the nodes where they were until
 * the drag ends, when they are moved and reported, or put back.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int nodeDragGhostMargin = 4;
    constexpr float nodeDragMinimumMove = 0.001f;
    constexpr float nodeDragZoomFloor = 0.0001f;
} // namespace

void GraphViewComponent::pressNodeComponent (NodeComponent* node, const juce::MouseEvent& event)
{
    if (node == nullptr)
        return;
    removeZoomSnapshot();
    // If a picture drag is still open, its nodes return to their origins before the new press
    // records anything.
    endNodeDrag (event, false);
    // A Ctrl-drag whose release never came: its clones exist, so they are recorded all the same.
    finishCtrlDragClone();
    pressScreenPosition = event.getScreenPosition();
    dragOrigins.clear();
    markUiStateDirty();
    applyZoomToNodeComponents();

    if (event.mods.isShiftDown())
    {
        setNodeComponentSelected (node, ! node->isSelected());
        nodeGroupSelection = true;
        notifySelectionChanged();
        return;
    }
    // Pressing a member of a group keeps the group selected, so that the whole of it can be
    // dragged.
    if (nodeGroupSelection && node->isSelected())
        return;

    const bool wasGroup = nodeGroupSelection;
    nodeGroupSelection = false;
    bool changed = setNodeComponentSelected (node, true);
    {
        const juce::ScopedLock lock (modelLock);
        // The call stands left of `||` on purpose: the other way round, the first change would
        // stop the remaining nodes from being deselected.
        for (auto& [id, other] : nodeComponents)
            if (other.get() != node)
                changed = setNodeComponentSelected (other.get(), false) || changed;
        for (auto& [id, edge] : edgeComponents)
            changed = setEdgeComponentSelected (edge.get(), false) || changed;
    }
    if (changed || wasGroup)
        notifySelectionChanged();
}

juce::Point<float> GraphViewComponent::getDragOffset (const juce::MouseEvent& event) const
{
    // Screen coordinates: the pressed component moves under the pointer while it is dragged.
    if (pressScreenPosition.has_value())
        return (event.getScreenPosition() - *pressScreenPosition).toFloat();
    return event.getOffsetFromDragStart().toFloat();
}

// Allows the picture only for two or more selected nodes with no cable at either end. The real
// nodes stay put during such a drag, so an attached cable would not follow the picture.
bool GraphViewComponent::canDragSelectionAsGhost() const
{
    const juce::ScopedLock lock (modelLock);
    int selected = 0;
    for (const auto& [id, node] : nodeComponents)
        selected += node->isSelected() ? 1 : 0;
    if (selected < 2)
        return false;
    for (const auto& [id, edge] : edgeComponents)
    {
        auto* source = edge->getSourcePin();
        auto* target = edge->getTargetPin();
        if (source == nullptr || target == nullptr)
            continue;
        const auto selectedOwner = [] (PinComponent* pin) { return pin->getOwner() != nullptr && pin->getOwner()->isSelected(); };
        if (selectedOwner (source) || selectedOwner (target))
            return false;
    }
    return true;
}

bool GraphViewComponent::beginDragGhost()
{
    // Called on each drag step; once the picture exists, this returns at once.
    if (! dragGhostEntries.empty())
        return true;
    if (! canDragSelectionAsGhost())
        return false;

    const auto selected = getSelectedNodeComponents();
    juce::Rectangle<int> area;
    for (auto* node : selected)
        if (const auto b = node->getBoundsInParent(); ! b.isEmpty())
            area = area.isEmpty() ? b : area.getUnion (b);
    if (area.isEmpty())
        return false;

    // An area at (100, 60) sized 200 x 80 gives origin (96, 56) and an image of 208 x 88, so the
    // leftmost node is drawn 4 pixels in.
    dragGhostOrigin = area.getTopLeft() - juce::Point<int> (nodeDragGhostMargin, nodeDragGhostMargin);
    juce::Image image (juce::Image::ARGB, area.getWidth() + 2 * nodeDragGhostMargin,
                       area.getHeight() + 2 * nodeDragGhostMargin, true);
    {
        juce::Graphics g (image);
        for (auto* node : selected)
        {
            const auto shot = node->createComponentSnapshot (node->getLocalBounds(), true, 1.0f);
            const auto place = node->getBoundsInParent() - dragGhostOrigin;
            g.drawImage (shot, place.toFloat());
            dragGhostEntries.push_back ({ node, node->getGraphPosition(), node->getAlpha() });
        }
    }
    if (dragGhost != nullptr)
        removeChildComponent (dragGhost.get());
    dragGhost = std::make_unique<juce::ImageComponent>();
    dragGhost->setInterceptsMouseClicks (false, false);
    dragGhost->setImage (image, juce::RectanglePlacement::stretchToFit);
    dragGhost->setBounds (juce::Rectangle<int> (image.getWidth(), image.getHeight()).withPosition (dragGhostOrigin));
    addAndMakeVisible (*dragGhost);
    for (auto& entry : dragGhostEntries)
    {
        // The nodes turn transparent rather than invisible, so the pressed one stays a showing
        // component and keeps getting the drag's mouse events.
        entry.node->setAlpha (0.0f);
        entry.node->repaint();
    }
    return true;
}

bool GraphViewComponent::moveDragGhost (const juce::MouseEvent& event)
{
    if (dragGhostEntries.empty() || dragGhost == nullptr)
        return false;
    // The picture lives in view coordinates, so the offset is not divided by the zoom as it is for
    // graph positions.
    dragGhost->setTopLeftPosition (getDragOffset (event).roundToInt() + dragGhostOrigin);
    return true;
}

void GraphViewComponent::dragNodes (NodeComponent* node, const juce::MouseEvent& event)
{
    if (node == nullptr)
        return;
    removeZoomSnapshot();
    markUiStateDirty();
    if (! ctrlDragCloning && event.mods.isCtrlDown())
        beginCtrlDragClone (node, event);
    if (beginDragGhost())
    {
        moveDragGhost (event);
        return;
    }

    // Pointer pixels become graph units: 60 pixels at zoom 1.5 are 40 units. The floor prevents
    // division by zero.
    const auto delta = getDragOffset (event) / std::max (zoom, nodeDragZoomFloor);
    if (ctrlDragCloning)
    {
        moveCtrlDragClones (delta);
        return;
    }
    if (dragOrigins.empty())
        for (auto* selected : getSelectedNodeComponents())
            dragOrigins.push_back ({ selected, selected->getGraphPosition(), selected->getAlpha() });

    // Without the suspension, each moved node would lay out every cable through
    // childBoundsChanged.
    suspendCableUpdates();
    for (auto& origin : dragOrigins)
        if (auto* moved = origin.node.getComponent())
        {
            moved->setGraphPosition (origin.position + delta);
            updateNodeComponentBounds (*moved);
        }
    resumeCableUpdates();
    updateCablesOfSelectedNodes();
}

void GraphViewComponent::endNodeDrag (const juce::MouseEvent& event, bool commit)
{
    if (dragGhostEntries.empty())
        return;
    const auto delta = getDragOffset (event) / std::max (zoom, nodeDragZoomFloor);
    if (dragGhost != nullptr)
        removeChildComponent (dragGhost.get());
    dragGhost.reset();

    // The entries are taken out first, so the view no longer counts as dragging a picture while
    // the nodes are put in place.
    const auto entries = std::move (dragGhostEntries);
    dragGhostEntries.clear();
    for (const auto& entry : entries)
        if (auto* node = entry.node.getComponent())
        {
            node->setAlpha (entry.alpha);
            node->setGraphPosition (commit ? entry.position + delta : entry.position);
            updateNodeComponentBounds (*node);
            node->repaint();
        }
    updateCablesOfSelectedNodes();
    // A Ctrl-drag's clones are recorded as the clone edit, not as a move.
    if (commit && ! ctrlDragCloning)
        submitNodeMoves (entries, delta);
}

void GraphViewComponent::dropNodeDrag()
{
    // The nodes are going: nothing of the drag may be recorded or drawn afterwards.
    if (dragGhost != nullptr)
        removeChildComponent (dragGhost.get());
    dragGhost.reset();
    dragGhostEntries.clear();
    dragOrigins.clear();
    pressScreenPosition.reset();
    clearCtrlDragClone();
}

void GraphViewComponent::submitNodeMoves (const std::vector<NodeDragOrigin>& origins, juce::Point<float> delta)
{
    std::vector<NodeMove> moves;
    for (const auto& origin : origins)
    {
        auto* node = origin.node.getComponent();
        if (node == nullptr || node->getProcessor() == nullptr)
            continue;
        // A node is left out only when both axes are below the limit; a move of (0, 0.5) is still
        // recorded.
        if (std::abs (delta.x) < nodeDragMinimumMove && std::abs (delta.y) < nodeDragMinimumMove)
            continue;
        moves.push_back ({ node->getNodeId(), origin.position, origin.position + delta });
    }
    if (! moves.empty() && moveNodes)
        moveNodes (moves);
}

} // namespace Quorvane::Nimbrel::UI

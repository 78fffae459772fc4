/*
 * Moves nodes into a tidy arrangement, either the whole shown graph in columns or the selected
 * nodes in a line. Both paths sort the nodes by id, turn them into boxes, let a layout function
 * compute positions and write these back by index. The node list must therefore keep its order
 * from the sort until the last position is set. Afterwards the content bounds are refreshed and
 * the UI state is marked dirty.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include "ui/graph_view/GraphAutoLayout.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Identity order first, so that nodes the layout sees as tied always come out the same way.
    void sortByNodeIdentity (std::vector<NodeComponent*>& nodes)
    {
        std::sort (nodes.begin(), nodes.end(), [] (const NodeComponent* a, const NodeComponent* b)
                   { return a->getNodeId() < b->getNodeId(); });
    }

    std::vector<LayoutBox> layoutBoxesOf (const std::vector<NodeComponent*>& nodes)
    {
        std::vector<LayoutBox> boxes;
        boxes.reserve (nodes.size());
        for (const auto* node : nodes)
            boxes.push_back ({ node->getGraphPosition(), static_cast<float> (node->getWidth()), static_cast<float> (node->getHeight()) });
        return boxes;
    }
} // namespace

void GraphViewComponent::autoArrangeGraph()
{
    removeZoomSnapshot();

    std::vector<NodeComponent*> nodes;
    std::vector<LayoutLink> links;
    {
        const juce::ScopedLock lock (modelLock);
        if (nodeComponents.empty())
            return;
        for (const auto& [id, node] : nodeComponents)
            nodes.push_back (node.get());
        sortByNodeIdentity (nodes);

        // Links name nodes by their index in the sorted list, the same index that boxes and
        // positions use. With nodes A, B and C in that order, a cable from C to A becomes the link
        // 2 to 0.
        std::unordered_map<const NodeComponent*, std::size_t> indexOf;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            indexOf.emplace (nodes[i], i);
        for (const auto& [id, edge] : edgeComponents)
        {
            const auto* source = edge->getSourcePin() != nullptr ? edge->getSourcePin()->getOwner() : nullptr;
            const auto* target = edge->getTargetPin() != nullptr ? edge->getTargetPin()->getOwner() : nullptr;
            const auto from = indexOf.find (source), to = indexOf.find (target);
            // A cable with a missing pin or owner finds no index and is left out, as is one that
            // joins a node to itself. Two cables between the same pair of nodes give two links.
            if (from != indexOf.end() && to != indexOf.end() && from->second != to->second)
                links.push_back ({ from->second, to->second });
        }
    }

    // Runs after modelLock is released; the lock covers only the gathering of nodes and links.
    const auto positions = arrangeInColumns (layoutBoxesOf (nodes), links);

    // The cables follow once, after every node has moved.
    suspendCableUpdates();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        setNodeComponentPosition (*nodes[i], positions[i]);
    resumeCableUpdates();

    updateAllEdgeComponents();
    updateContentBounds();
    setScrollPosition (true, 0.0, 0.0);
    markUiStateDirty();
    repaint();
}

void GraphViewComponent::alignSelection (int axis)
{
    removeZoomSnapshot();
    hidePinTooltip();

    auto selected = getSelectedNodeComponents();
    // A single node has nothing to line up with, so its position stays as it is.
    if (selected.size() < 2)
        return;
    sortByNodeIdentity (selected);

    const auto positions = alignInLine (layoutBoxesOf (selected), axis);
    for (std::size_t i = 0; i < selected.size(); ++i)
        selected[i]->setGraphPosition (positions[i]);

    updateContentBounds();
    relayoutComponents();
    markUiStateDirty();
    applyZoomToNodeComponents();
    repaint();
}

} // namespace Quorvane::Nimbrel::UI

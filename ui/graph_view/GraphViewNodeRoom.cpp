// Making room below a module that grew: the modules it would cover move down out of its way.

#include "ui/graph_view/GraphViewComponent.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Space left between the grown module and the first one moved below it (graph units).
    constexpr float roomGap = 12.0f;

    juce::Rectangle<float> graphBoundsOf (const NodeComponent& node)
    {
        return { node.getGraphPosition(), node.getGraphPosition() + juce::Point<float> (static_cast<float> (node.getWidth()),
                                                                                        static_cast<float> (node.getHeight())) };
    }
} // namespace

void GraphViewComponent::makeRoomBelowNode (const NodeComponent& grown)
{
    if (! isEditGraphMode())
        return;

    const auto top = grown.getGraphPosition().y;
    std::vector<const NodeComponent*> below;
    {
        const juce::ScopedLock lock (modelLock);
        for (const auto& [id, node] : nodeComponents)
            if (node.get() != &grown && node->getGraphPosition().y >= top)
                below.push_back (node.get());
    }
    std::sort (below.begin(), below.end(), [] (const NodeComponent* a, const NodeComponent* b)
    {
        return a->getGraphPosition().y < b->getGraphPosition().y;
    });

    // Top down: a module that overlaps the grown one, or one moved already, goes just below it.
    // Modules that overlapped each other before stay as the user placed them.
    std::vector<juce::Rectangle<float>> movedOrGrown { graphBoundsOf (grown) };
    std::vector<NodeMove> moves;
    for (const auto* node : below)
    {
        const auto before = graphBoundsOf (*node);
        auto bounds = before;
        for (bool shifted = true; shifted;)
        {
            shifted = false;
            for (const auto& occupied : movedOrGrown)
                if (bounds.intersects (occupied))
                {
                    bounds.setY (occupied.getBottom() + roomGap);
                    shifted = true;
                }
        }
        if (bounds.getY() != before.getY())
        {
            moves.push_back ({ node->getNodeId(), before.getPosition(), bounds.getPosition() });
            movedOrGrown.push_back (bounds);
        }
    }
    moveNodesUndoable (std::move (moves));
}

} // namespace Quorvane::Nimbrel::UI

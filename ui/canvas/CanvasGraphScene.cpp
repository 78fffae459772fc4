/*
 * Keeps the canvas's interaction state in step with the components a frame lists, and settles
 * which node is in front at a point. The state holds bare pointers, so validation has to run on a
 * freshly filled scene before anything follows them. Drawing priority and hit testing share one
 * rank, worked out from that same state. The remaining functions are small queries on the state or
 * scene, and one that points the inspector at a parameter.
 */
#include "ui/canvas/CanvasGraphScene.h"

#include "engine/NodeProcessor.h"
#include "ui/components/HostNodeComponent.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The list must be sorted by address, since the search is binary; null never counts as live.
    template <typename T>
    bool isLive (const std::vector<const T*>& sorted, const T* item)
    {
        return item != nullptr && std::binary_search (sorted.begin(), sorted.end(), item);
    }

    template <typename T>
    void clearUnlessLive (const std::vector<const T*>& sorted, T*& item)
    {
        if (! isLive (sorted, static_cast<const T*> (item)))
            item = nullptr;
    }
} // namespace

void validateCanvasGraphState (CanvasGraphState& state, const CanvasGraphScene& scene, CanvasGraphScratch& scratch)
{
    scratch.liveNodes.clear();
    scratch.livePins.clear();
    for (const auto* node : scene.nodes)
    {
        if (node == nullptr)
            continue;
        scratch.liveNodes.push_back (node);
        // Pins are gathered only from listed nodes, so a pin goes stale together with its node.
        for (const auto* pins : { &node->getInputPins(), &node->getOutputPins() })
            scratch.livePins.insert (scratch.livePins.end(), pins->begin(), pins->end());
    }
    std::sort (scratch.liveNodes.begin(), scratch.liveNodes.end());
    std::sort (scratch.livePins.begin(), scratch.livePins.end());

    // Only addresses are compared: a pointer whose component is gone is never followed.
    clearUnlessLive (scratch.livePins, state.hoveredPin);
    clearUnlessLive (scratch.livePins, state.cableDragSource);
    // Also ends a drag that is flagged active without a source.
    if (state.cableDragSource == nullptr)
        state.cableDragActive = false;
    clearUnlessLive (scratch.liveNodes, state.hoveredNode);
    clearUnlessLive (scratch.liveNodes, state.renameTarget);
    clearUnlessLive (scratch.liveNodes, state.inspectedNode);
    clearUnlessLive (scratch.liveNodes, state.resizeTarget);
    std::erase_if (state.nodeDragItems, [&scratch] (const NodeComponent* n) { return ! isLive (scratch.liveNodes, n); });

    // A single linear search is enough here; the cable list stays in drawing order, so it could
    // not be searched by halves.
    if (state.hoveredCable != nullptr
        && std::find (scene.cables.begin(), scene.cables.end(), state.hoveredCable) == scene.cables.end())
        state.hoveredCable = nullptr;
}

// Clears without comparing anything, so it needs no scene. Panning and the lasso hold no component
// and carry on, and the inspector's visibility is kept.
void forgetCanvasGraphComponents (CanvasGraphState& state)
{
    state.hoveredNode = nullptr;
    state.hoveredPin = nullptr;
    state.hoveredCable = nullptr;
    state.cableDragSource = nullptr;
    state.cableDragActive = false;
    state.nodeDragItems.clear();
    state.nodeDragActive = false;
    state.resizeTarget = nullptr;
    state.renameTarget = nullptr;
    state.inspectedNode = nullptr;
}

int nodeDrawRank (const NodeComponent& node, const CanvasGraphState& state)
{
    NodeRankFlags flags;
    flags.expandedHost = asExpandedHostNode (node) != nullptr;
    flags.selected = node.isSelected();
    flags.hovered = &node == state.hoveredNode;
    flags.active = &node == state.renameTarget || &node == state.inspectedNode;
    flags.dragged = std::find (state.nodeDragItems.begin(), state.nodeDragItems.end(), &node) != state.nodeDragItems.end();
    return nodeDrawRank (flags);
}

NodeComponent* nodeComponentAt (const CanvasGraphScene& scene, const CanvasGraphState& state, ImVec2 point)
{
    NodeComponent* best = nullptr;
    int bestRank = 0;
    for (auto* node : scene.nodes)
    {
        if (node == nullptr || ! rectContains (nodeFrameBounds (*node, scene.transform), point))
            continue;
        const auto rank = nodeDrawRank (*node, state);
        // The null test takes the first hit whatever its rank. With hits ranked 1, 3, 3 the third
        // wins, because an equal rank replaces the earlier one.
        if (best == nullptr || rank >= bestRank)
        {
            best = node;
            bestRank = rank;
        }
    }
    return best;
}

NodeComponent* singleSelectedNode (const CanvasGraphScene& scene) noexcept
{
    NodeComponent* only = nullptr;
    for (auto* node : scene.nodes)
    {
        if (node == nullptr || ! node->isSelected())
            continue;
        // A second selected node settles the answer, so the rest are not looked at.
        if (only != nullptr)
            return nullptr;
        only = node;
    }
    return only;
}

bool isPointerInteractionActive (const CanvasGraphState& s) noexcept
{
    // Resizing has no flag of its own: a set target is what marks it as under way.
    return s.panning || s.nodeDragActive || s.cableDragActive || s.lassoActive || s.resizeTarget != nullptr;
}

bool isInlineEditorExcluded (const CanvasGraphState& state, const NodeComponent& node)
{
    const auto& processor = node.getProcessor();
    // The set is keyed by the processor's id text, so a node without a processor is never
    // excluded.
    return processor != nullptr && state.excludedInlineEditors.count (uuids::to_string (processor->id)) > 0;
}

// A null node returns before any write, leaving the node inspected so far in place. The reveal and
// flash keys are separate copies of the same id.
void revealInInspector (CanvasGraphState& state, NodeComponent* node, const std::string& parameterId, juce::uint32 nowMs)
{
    if (node == nullptr)
        return;
    state.inspectedNode = node;
    state.inspectorVisible = true;
    state.inspectorFocusRequest = true;
    state.revealParameterKey = parameterId;
    state.flashParameterKey = parameterId;
    state.flashStartTime = nowMs;
}

} // namespace Quorvane::Nimbrel::UI

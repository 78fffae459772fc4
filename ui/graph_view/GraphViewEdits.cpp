// The graph view's edit path: handing actions to the editor's hook (from any thread), the
// builders of the structural edits, and the view operations the actions change the view through.

#include "ui/graph_view/GraphViewComponent.h"

#include "documents/FrontPanelModel.h"
#include "documents/FrontPanelState.h"
#include "engine/NodeProcessor.h"
#include "ui/graph_view/DeleteSelectionGraphAction.h"
#include "ui/graph_view/MessageThreadCheck.h"
#include "ui/graph_view/RecordedNodeComponent.h"
#include "ui/graph_view/StructuralGraphActions.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Moves shorter than this (graph units) are not recorded.
    constexpr float smallestRecordedMove = 0.001f;
} // namespace

//==============================================================================
void GraphViewComponent::performOrApplyGraphEditAction (std::unique_ptr<GraphEditAction> action, Loomwork::Graph* target)
{
    if (action == nullptr || target == nullptr)
        return;

    if (isOffMessageThread())
    {
        // Shared, because the posted call may be copied; whoever runs it first takes the action.
        auto holder = std::make_shared<std::unique_ptr<GraphEditAction>> (std::move (action));
        // The safe pointer turns null if the view is deleted before the message runs, and the edit
        // is then dropped. Because the call is only posted, the caller gets control back before
        // the edit has happened and cannot rely on its result.
        juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<juce::Component> (this), holder, target]
        {
            auto* view = dynamic_cast<GraphViewComponent*> (safeView.getComponent());
            if (view != nullptr && *holder != nullptr)
                view->performOrApplyGraphEditAction (std::move (*holder), target);
        });
        return;
    }

    // Once a hook is set it takes ownership of the action and decides how to run it. The return
    // matters: the action has been moved away, so it must not be performed here as well.
    if (hooks.performEdit)
    {
        hooks.performEdit (std::move (action), target);
        return;
    }

    // Without a hook the action runs directly on this view and is destroyed on return, so nothing
    // is kept here for undo. An action is performed against the view, so one aimed at a graph
    // other than the shown one is dropped.
    if (target == graph)
        action->perform (*this);
}

void GraphViewComponent::submitGraphEditAction (std::unique_ptr<GraphEditAction> action)
{
    performOrApplyGraphEditAction (std::move (action), graph);
}

void GraphViewComponent::addNodeUndoable (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> graphPosition)
{
    if (processor == nullptr)
        return;
    // The name is copied first, because moving the processor into the action leaves this pointer
    // empty.
    auto name = processor->name;
    submitGraphEditAction (std::make_unique<GraphEdits::AddNodeGraphAction> (std::move (processor), graphPosition, std::move (name)));
}

// Accepts the two pins in either order. If a is an input and b an output, source becomes b and
// target becomes a; two pins of the same direction are refused without any edit.
void GraphViewComponent::connectPinsUndoable (PinComponent* a, PinComponent* b)
{
    if (a == nullptr || b == nullptr)
        return;

    const auto isOutput = [] (const PinComponent* pin) { return pin->getPin().direction == Loomwork::PinDirection::output; };
    const auto isInput = [] (const PinComponent* pin) { return pin->getPin().direction == Loomwork::PinDirection::input; };
    if (! ((isOutput (a) && isInput (b)) || (isInput (a) && isOutput (b))))
        return;
    auto* source = isOutput (a) ? a : b;
    auto* target = isOutput (a) ? b : a;

    if (! canConnectPins (source, target))
        return;

    // The action is given node and pin ids, not component pointers, so it does not depend on these
    // pin components still existing when it is performed or undone.
    submitGraphEditAction (std::make_unique<GraphEdits::AddEdgeGraphAction> (source->getOwner()->getNodeId(), source->getPin().id,
                                                                             target->getOwner()->getNodeId(), target->getPin().id));
}

// Moves one end of a cable by pairing the removal of the old edge with the addition of a new one.
// A true result means the edit was submitted; off the message thread it has only been posted by
// then.
bool GraphViewComponent::reconnectEdgeUndoable (const Loomwork::Graph::Edge& edge, PinComponent* output, PinComponent* input)
{
    if (output == nullptr || input == nullptr || ! isEditGraphMode() || output->getOwner() == nullptr || input->getOwner() == nullptr)
        return false;
    // The old edge is captured while it still exists, since its record is what the removal half
    // works from. No record means there is nothing to replace, so no new edge is added either.
    auto removal = GraphEdits::DeleteEdgesGraphAction::capture (*this, { edge.id });
    if (removal == nullptr || removal->getRecords().empty())
        return false;
    GraphEdits::AddEdgeGraphAction addition (output->getOwner()->getNodeId(), output->getPin().id,
                                             input->getOwner()->getNodeId(), input->getPin().id);
    // Both halves travel in one action, so the hook receives a single edit and is not handed a
    // removal without its matching addition.
    submitGraphEditAction (std::make_unique<GraphEdits::ReconnectEdgeGraphAction> (std::move (*removal), std::move (addition)));
    return true;
}

// Fills the view's gesture callbacks with versions that go through submitGraphEditAction. Their
// boolean results tell the gesture whether a request was accepted, which is why several repeat
// checks that the void methods behind them also make or would pass over silently.
void GraphViewComponent::installUndoableGestureEdits()
{
    connectPins = [this] (PinComponent* output, PinComponent* input)
    {
        if (! canConnectPins (output, input))
            return false;
        connectPinsUndoable (output, input);
        return true;
    };
    reconnectEdge = [this] (const Loomwork::Graph::Edge& edge, PinComponent* output, PinComponent* input)
    {
        return reconnectEdgeUndoable (edge, output, input);
    };
    deleteEdge = [this] (const Loomwork::Graph::Edge& edge)
    {
        auto action = GraphEdits::DeleteEdgesGraphAction::capture (*this, { edge.id });
        if (! isEditGraphMode() || action == nullptr || action->getRecords().empty())
            return false;
        submitGraphEditAction (std::move (action));
        return true;
    };
    moveNodes = [this] (const std::vector<NodeMove>& moves) { moveNodesUndoable (moves); };
    deleteSelection = [this]
    {
        // Nodes or cables alone are enough here, whereas cloneSelection below needs at least one
        // selected node and answers false for a selection of cables only.
        if (! isEditGraphMode() || (getSelectedNodeComponents().empty() && getSelectedEdgeComponents().empty()))
            return false;
        deleteSelectionUndoable();
        return true;
    };
    cloneSelection = [this]
    {
        if (getSelectedNodeComponents().empty())
            return false;
        cloneSelectionUndoable ({ 20.0f, 20.0f });
        return true;
    };
    copySelection = [this]
    {
        copySelectionToClipboard();
        return true;
    };
    pasteClipboard = [this] { return pasteClipboardContents(); };
}

// Filters each move by its own length, so nodes that really moved are kept even if others in the
// same drag did not. A shift of 0.0006 on both axes is about 0.00085 long and is removed; if no
// move remains, nothing is submitted.
void GraphViewComponent::moveNodesUndoable (std::vector<NodeMove> moves)
{
    std::erase_if (moves, [] (const NodeMove& move)
    {
        return std::hypot (move.after.x - move.before.x, move.after.y - move.before.y) < smallestRecordedMove;
    });
    if (! moves.empty())
        submitGraphEditAction (std::make_unique<GraphEdits::MoveNodesGraphAction> (std::move (moves)));
}

void GraphViewComponent::resizeNodeEditorUndoable (NodeEditorResize resize)
{
    if (resize.changesSize())
        submitGraphEditAction (std::make_unique<GraphEdits::ResizeNodeEditorGraphAction> (resize));
}

void GraphViewComponent::deleteEdgeUndoable (EdgeComponent* edge)
{
    if (edge == nullptr || viewMode != EditorViewMode::editGraph)
        return;
    auto action = GraphEdits::DeleteEdgesGraphAction::capture (*this, { edge->getEdge().id });
    if (! action->getRecords().empty())
        submitGraphEditAction (std::move (action));
}

void GraphViewComponent::deleteSelectionUndoable()
{
    auto action = GraphEdits::DeleteSelectionGraphAction::capture (*this);
    if (! action->isEmpty())
        submitGraphEditAction (std::move (action));
}

//==============================================================================
bool GraphViewComponent::removeEdgeAndComponent (Loomwork::Uuid edgeId)
{
    // The JUCE lock is re-entrant, so removeNodeAndComponent can call this while already holding
    // it. The result is true if either the graph or the view still had the edge, which lets a
    // half-removed edge be cleaned up.
    const juce::ScopedLock lock (modelLock);
    const bool removedFromGraph = graph != nullptr && graph->removeEdge (edgeId);

    const auto found = edgeComponents.find (edgeId);
    if (found == edgeComponents.end())
        return removedFromGraph;

    // The component is detached while its map entry still holds it; erasing first would leave the
    // reference and the iterator invalid. The revision goes up because the map's contents have
    // changed.
    detachAndDelete (*found->second);
    edgeComponents.erase (found);
    ++componentMapsRevision;
    return true;
}

bool GraphViewComponent::removeNodeAndComponent (Loomwork::Uuid nodeId)
{
    const juce::ScopedLock lock (modelLock);
    const auto found = nodeComponents.find (nodeId);
    if (found == nodeComponents.end())
        return false;

    if (nodeRecords != nullptr)
    {
        // The lock object stays empty when there is no graph. With a graph, its mutex is taken
        // after modelLock, the same order as in restoreNodeComponent, and is released at the end
        // of this block: a std::mutex is not re-entrant, so it should not be held across the calls
        // on the graph below.
        std::unique_lock<std::mutex> graphLock;
        if (graph != nullptr)
            graphLock = std::unique_lock<std::mutex> (graph->mutex);
        nodeRecords->erase (nodeId);
    }

    if (auto* node = found->second.get())
    {
        // Ids are gathered first because removeEdgeAndComponent erases from edgeComponents, which
        // would invalidate the iterator of a loop running over that map. The cables go before the
        // node they are attached to.
        std::vector<Loomwork::Uuid> cables;
        for (const auto& [id, edge] : edgeComponents)
            if (edge->getEdge().fromNode == nodeId || edge->getEdge().toNode == nodeId)
                cables.push_back (id);
        for (const auto id : cables)
            removeEdgeAndComponent (id);

        if (graph != nullptr)
            graph->removeNode (nodeId);

        // Both pointers refer to pins owned by this node. They have to be cleared before the node
        // is deleted, as even asking a pin for its owner afterwards would read freed memory.
        if (highlightedDropPin != nullptr && highlightedDropPin->getOwner() == node)
            highlightedDropPin = nullptr;
        if (hoveredPin != nullptr && hoveredPin->getOwner() == node)
            hidePinTooltip();
        // Cleared before tear-down so that a late pin rebuild cannot call back into the view about
        // a node that is going away.
        node->onPinsRebuilt = nullptr;
        detachAndDelete (*node);
    }
    nodeComponents.erase (found);
    ++componentMapsRevision;
    return true;
}

// Takes no lock itself; restoreNodeComponent calls it holding modelLock and, if there is a graph,
// the graph's mutex. A new record replaces the one under the same id, while a record without a
// processor is discarded and leaves the stored one alone.
void GraphViewComponent::storeNodeDescriptor (NodeComponent& node)
{
    if (nodeRecords == nullptr || node.getProcessor() == nullptr)
        return;
    if (auto record = node.createUiRecord(); record != nullptr && record->processor != nullptr)
        (*nodeRecords)[node.getNodeId()] = std::move (record);
}

// Rebuilds a node from its record, attaches the component, then makes sure the graph holds the
// processor. A record that yields no component or no processor returns null before the view or
// graph has been touched.
NodeComponent* GraphViewComponent::restoreNodeComponent (const Serialization::NodeDescriptor& record,
                                                         std::optional<std::size_t> nodeOrderIndex)
{
    auto component = makeRecordedNodeComponent (record);
    if (component == nullptr || component->getProcessor() == nullptr)
        return nullptr;

    const juce::ScopedLock lock (modelLock);
    auto* node = component.get();
    const auto processor = node->getProcessor();
    attachNodeComponent (std::move (component));

    if (graph != nullptr)
    {
        // Both values are read under the graph's mutex, which is released again before addNode is
        // called.
        bool known = false;
        std::size_t count = 0;
        {
            const std::scoped_lock graphLock (graph->mutex);
            known = graph->nodes.contains (processor->id);
            count = graph->nodeOrder.size();
        }
        // The wanted index is capped at the current node count: index 7 in a graph of 4 nodes
        // becomes 4, the end of the order. A node the graph already knows is not added twice, and
        // its place in the order stays as it is.
        if (! known)
            graph->addNode (processor, nodeOrderIndex.has_value() ? std::optional<std::size_t> (std::min (*nodeOrderIndex, count))
                                                                  : std::nullopt);
    }

    setNodeComponentPosition (*node, node->getGraphPosition());
    {
        std::unique_lock<std::mutex> graphLock;
        if (graph != nullptr)
            graphLock = std::unique_lock<std::mutex> (graph->mutex);
        storeNodeDescriptor (*node);
    }
    return node;
}

// Each flag records whether at least one component of its kind is selected. With includingNodes
// false, nodeGroupFlag keeps its previous value.
void GraphViewComponent::updateGroupFlags (bool includingNodes)
{
    const juce::ScopedLock lock (modelLock);
    cableGroupFlag = std::any_of (edgeComponents.begin(), edgeComponents.end(), [] (const auto& e) { return e.second->isSelected(); });
    if (includingNodes)
        nodeGroupFlag = std::any_of (nodeComponents.begin(), nodeComponents.end(), [] (const auto& n) { return n.second->isSelected(); });
}

// The flags and the refresh come first, so that whoever is told about the selection or the canvas
// change finds the view already up to date.
void GraphViewComponent::finishGraphEdit (bool announceSelection)
{
    updateGroupFlags (false);
    refreshAfterGraphEdit();
    if (announceSelection)
        notifySelectionChanged();
    notifyCanvas();
}

//==============================================================================
std::vector<juce::String> GraphViewComponent::findFrontPanelControlsOf (const std::string& moduleName) const
{
    // Controls refer to modules by name and only in the root graph, so elsewhere the answer is
    // empty. An empty list also makes followRestoredModuleName do nothing.
    if (frontPanel == nullptr || ! isEditingRootGraph())
        return {};
    return Serialization::findControlItemIdsForModule (*frontPanel, juce::String::fromUTF8 (moduleName.c_str()));
}

void GraphViewComponent::followRestoredModuleName (const std::string& oldName, const std::string& newName,
                                                   const std::vector<juce::String>& controlItemIds)
{
    if (frontPanel == nullptr || ! isEditingRootGraph() || controlItemIds.empty())
        return;

    // Carries the result out of the locked block, so the hook and the canvas are notified after
    // modelLock and the document lock have been released.
    bool followed = false;
    {
        const juce::ScopedLock lock (modelLock);
        const auto changing = lockDocumentForChange();
        followed = Serialization::followModuleNameInFrontPanel (*frontPanel, juce::String::fromUTF8 (oldName.c_str()),
                                                                juce::String::fromUTF8 (newName.c_str()), &controlItemIds);
    }
    if (followed)
    {
        if (hooks.onDocumentChanged)
            hooks.onDocumentChanged (true);
        notifyCanvasFrontPanelChanged();
    }
}

} // namespace Quorvane::Nimbrel::UI

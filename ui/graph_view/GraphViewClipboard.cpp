// The graph view's duplicates of modules: Ctrl+D's clone, the Ctrl-drag clone, and the clipboard
// of Ctrl+C and Ctrl+V, which lives in the view (there is no system-clipboard format).

#include "ui/graph_view/GraphViewComponent.h"

#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "ui/graph_view/CloneGraphActions.h"
#include "ui/graph_view/MessageThreadCheck.h"
#include "ui/graph_view/RecordedNodeComponent.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Where each paste lands relative to the one before (the first relative to the copied modules).
    const juce::Point<float> clipboardPasteStep { 20.0f, 20.0f };

    // A pin's rank is its place in this order, not its index: pins with the indices 7, 2 and 5
    // have the ranks 2, 0 and 1. The list is sorted as a copy, so the component's own pin list
    // keeps its order.
    std::vector<PinComponent*> pinsInRankOrder (const std::vector<PinComponent*>& pins)
    {
        auto sorted = pins;
        // The comparison below dereferences both pins, so nulls have to go before the sort.
        std::erase (sorted, nullptr);
        std::stable_sort (sorted.begin(), sorted.end(), [] (const PinComponent* a, const PinComponent* b)
        {
            if (a->getPin().index != b->getPin().index)
                return a->getPin().index < b->getPin().index;
            // Pins that share an index are ordered by address. std::less gives a total order even
            // for pointers into unrelated objects, which the built-in operator does not promise.
            return std::less<const PinComponent*>() (a, b);
        });
        return sorted;
    }

    // Every cable component with both pin components, in the graph's edge order (the graph's
    // mutex is held only while the order is copied).
    template <typename Visit>
    void forEachBoundCableInEdgeOrder (Loomwork::Graph* graph, const GraphViewComponent::EdgeComponentMap& cables, Visit&& visit)
    {
        if (graph == nullptr)
            return;
        std::vector<Loomwork::Uuid> order;
        {
            const std::scoped_lock lock (graph->mutex);
            order = graph->edgeOrder;
        }
        // The walk goes over the copied ids, so the visitor runs without the mutex. An id with no
        // cable component, or a cable lacking a pin at either end, is passed over.
        for (const auto id : order)
            if (const auto found = cables.find (id); found != cables.end())
                if (auto* source = found->second->getSourcePin(), *target = found->second->getTargetPin(); source != nullptr && target != nullptr)
                    visit (*found->second, *source, *target);
    }
} // namespace

//==============================================================================
std::int64_t GraphViewComponent::pinRank (const std::vector<PinComponent*>& pins, std::uint32_t pinIndex)
{
    // An index that no pin in the list has also gives 0, the same as the first pin, so pass the
    // index of a pin that belongs to this list. pinAtRank turns the result back into a pin on a
    // clone.
    const auto sorted = pinsInRankOrder (pins);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i]->getPin().index == pinIndex)
            return static_cast<std::int64_t> (i);
    return 0;
}

PinComponent* GraphViewComponent::pinAtRank (const std::vector<PinComponent*>& pins, std::int64_t rank)
{
    const auto sorted = pinsInRankOrder (pins);
    // The range is checked while the rank is still signed; a negative one would become a huge
    // index after the cast. Null tells the caller that the clone has no matching pin, and the
    // cable is then left out.
    if (rank < 0 || rank >= static_cast<std::int64_t> (sorted.size()))
        return nullptr;
    return sorted[static_cast<std::size_t> (rank)];
}

std::vector<NodeComponent*> GraphViewComponent::collectSelectedNodeComponents() const
{
    std::vector<NodeComponent*> collected;
    // modelLock is taken first and the graph's mutex inside it, the latter only while the order is
    // copied. Code that needs both must keep this order, or two threads could each wait for the
    // other.
    const juce::ScopedLock lock (modelLock);
    std::vector<Loomwork::Uuid> order;
    if (graph != nullptr)
    {
        const std::scoped_lock graphLock (graph->mutex);
        order = graph->nodeOrder;
    }
    std::unordered_set<const NodeComponent*> taken;
    for (const auto id : order)
        if (auto* node = findNodeComponent (id); node != nullptr && node->isSelected() && taken.insert (node).second)
            collected.push_back (node);
    // Selected components that the graph's order did not reach come last, in the map's order. The
    // taken set keeps a node found by the first loop from being collected twice.
    for (const auto& [id, node] : nodeComponents)
        if (node->isSelected() && taken.insert (node.get()).second)
            collected.push_back (node.get());
    return collected;
}

void GraphViewComponent::setSelectionGroups (bool nodes, bool cables)
{
    nodeGroupSelection = nodes;
    edgeGroupSelection = cables;
    setGroupFlags (nodes, cables);
}

//==============================================================================
std::unordered_map<NodeComponent*, NodeComponent*> GraphViewComponent::cloneSelectedNodes (juce::Point<float> offset)
{
    // Maps each source to its clone. Cables are matched through it below, and beginCtrlDragClone
    // takes the clones to move from the returned map.
    std::unordered_map<NodeComponent*, NodeComponent*> clones;
    bool changed = false;
    for (auto* source : collectSelectedNodeComponents())
    {
        auto* clone = cloneNodeComponent (*source, offset);
        if (clone == nullptr)
            continue;   // a module that cannot be cloned stays selected as it was
        // The call stands left of the || on purpose: with changed first, a value that is already
        // true would short-circuit and the selection would not be set.
        changed = setNodeComponentSelected (source, false) || changed;
        changed = setNodeComponentSelected (clone, true) || changed;
        clones.emplace (source, clone);
    }

    // Only cables with both ends cloned are duplicated, each between the matching clone pins.
    std::vector<std::pair<PinComponent*, PinComponent*>> cablesToAdd;
    // A cable is duplicated because both its modules were cloned, whether or not the cable itself
    // was selected. New connections are only collected here and made after the walk, so no cable
    // is added while the existing ones are being visited.
    forEachBoundCableInEdgeOrder (graph, edgeComponents, [&] (EdgeComponent& cable, PinComponent& sourcePin, PinComponent& targetPin)
    {
        const auto from = clones.find (sourcePin.getOwner());
        const auto to = clones.find (targetPin.getOwner());
        if (from == clones.end() || to == clones.end())
            return;
        // Pins are matched by rank, so a clone need not carry the same pin indices. With source
        // outputs 2, 5 and 7, a cable on 5 has rank 1 and goes to the clone's second output.
        auto* cloneSource = pinAtRank (from->second->getOutputPins(), pinRank (from->first->getOutputPins(), sourcePin.getPin().index));
        auto* cloneTarget = pinAtRank (to->second->getInputPins(), pinRank (to->first->getInputPins(), targetPin.getPin().index));
        if (cloneSource == nullptr || cloneTarget == nullptr)
            return;
        cablesToAdd.emplace_back (cloneSource, cloneTarget);
        changed = setEdgeComponentSelected (&cable, false) || changed;
    });

    // A clone cable is selected only if the connection was made; a refused one leaves the modules
    // cloned without it.
    for (const auto& [output, input] : cablesToAdd)
        if (const auto [cable, connected] = connectPinComponents (output, input); connected)
            changed = setEdgeComponentSelected (cable, true) || changed;

    // One notification covers the whole operation, sent after the selection has moved from the
    // sources to the clones.
    if (changed)
        notifySelectionChanged();
    repaint();
    return clones;
}

void GraphViewComponent::cloneSelectionUndoable (juce::Point<float> offset)
{
    // The action gets ids rather than component pointers, so it does not depend on these
    // components living as long as it does. Selected cables without a selected module make no
    // edit.
    GraphEdits::IdentitySet nodes, cables;
    for (auto* node : getSelectedNodeComponents())
        nodes.insert (node->getNodeId());
    for (auto* cable : getSelectedEdgeComponents())
        cables.insert (cable->getEdge().id);
    if (nodes.empty())
        return;
    submitGraphEditAction (std::make_unique<GraphEdits::CloneSelectionGraphAction> (offset, std::move (nodes), std::move (cables)));
}

//==============================================================================
// Ctrl-drag clone: at the first drag event with Ctrl held the selection is cloned in place, the
// clones follow the pointer and the sources stay; the release records the clones as one edit.

void GraphViewComponent::beginCtrlDragClone (NodeComponent* pressed, const juce::MouseEvent& event)
{
    // Ctrl may come only after the drag moved the selection: the sources go back where they were,
    // since it is the clones that follow the pointer from there.
    endNodeDrag (event, false);
    // A component deleted since the drag began gives null here and is skipped.
    for (const auto& origin : dragOrigins)
        if (auto* moved = origin.node.getComponent())
        {
            moved->setGraphPosition (origin.position);
            updateNodeComponentBounds (*moved);
        }
    dragOrigins.clear();

    // Selecting the pressed module makes sure that it is among the sources even if it was not
    // selected before.
    ctrlDragCloning = true;
    setNodeComponentSelected (pressed, true);
    ctrlDragSourceNodes.clear();
    ctrlDragSourceCables.clear();
    // The source ids must be stored before cloneSelectedNodes runs, because it moves the selection
    // to the clones; read afterwards, this list would name the clones instead.
    for (auto* node : getSelectedNodeComponents())
    {
        ctrlDragSourceNodes.push_back (node->getNodeId());
        updateNodeComponentBounds (*node);
    }
    for (auto* cable : getSelectedEdgeComponents())
        ctrlDragSourceCables.push_back (cable->getEdge().id);

    ctrlDragCloneOrigins.clear();
    // A zero offset puts each clone exactly on its source. Position and alpha are noted before
    // beginDragGhost, so they are the values from before the drag.
    for (const auto& [source, clone] : cloneSelectedNodes ({}))
        ctrlDragCloneOrigins.push_back ({ clone, clone->getGraphPosition(), clone->getAlpha() });
    beginDragGhost();
}

void GraphViewComponent::moveCtrlDragClones (juce::Point<float> delta)
{
    // The delta is the whole distance from the start, not the step since the last event. A clone
    // that began at (100, 50) and gets (10, 0) and then (25, 5) ends at (125, 55), so rounding
    // does not add up over a long drag.
    suspendCableUpdates();
    for (const auto& origin : ctrlDragCloneOrigins)
        if (auto* clone = origin.node.getComponent())
        {
            clone->setGraphPosition (origin.position + delta);
            updateNodeComponentBounds (*clone);
        }
    resumeCableUpdates();
    // Cable updates are held back during the moves and done once here. The clones are the selected
    // nodes at this point, so this reaches their cables.
    updateCablesOfSelectedNodes();
}

void GraphViewComponent::finishCtrlDragClone()
{
    // Without a running clone drag this does nothing, so a second call records no second edit.
    if (! ctrlDragCloning)
        return;
    // The ids are moved out first, since clearCtrlDragClone empties both lists. The state is
    // cleared before the commit, so the drag already counts as over when the action is submitted.
    auto nodes = std::move (ctrlDragSourceNodes);
    auto cables = std::move (ctrlDragSourceCables);
    clearCtrlDragClone();
    commitExistingCtrlDragCloneUndoable (std::move (nodes), std::move (cables));
}

void GraphViewComponent::clearCtrlDragClone()
{
    ctrlDragCloning = false;
    ctrlDragCloneOrigins.clear();
    ctrlDragSourceNodes.clear();
    ctrlDragSourceCables.clear();
}

void GraphViewComponent::commitExistingCtrlDragCloneUndoable (std::vector<Loomwork::Uuid> sourceNodes,
                                                              std::vector<Loomwork::Uuid> sourceCables)
{
    // Off the message thread the call posts itself there and returns. By the time it runs the view
    // may be gone or show another graph: the SafePointer covers the first, and the comparison with
    // the graph captured here covers the second. In either case the edit is dropped.
    if (isOffMessageThread())
    {
        juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<juce::Component> (this), shown = graph,
                                          nodes = std::move (sourceNodes), cables = std::move (sourceCables)]() mutable
        {
            auto* view = dynamic_cast<GraphViewComponent*> (safeView.getComponent());
            if (view != nullptr && view->getGraph() == shown)
                view->commitExistingCtrlDragCloneUndoable (std::move (nodes), std::move (cables));
        });
        return;
    }

    // The clones are already in the graph, so the action does not have to make them: it captures
    // them from the view, using the source ids, before it is submitted.
    auto action = std::make_unique<GraphEdits::ExistingCtrlDragCloneGraphAction> (
        GraphEdits::IdentitySet (sourceNodes.begin(), sourceNodes.end()),
        GraphEdits::IdentitySet (sourceCables.begin(), sourceCables.end()));
    // Without clones left to stand for there is nothing to undo; clones that exist stay.
    if (action->captureClones (*this))
        submitGraphEditAction (std::move (action));
}

//==============================================================================
void GraphViewComponent::copySelectionToClipboard()
{
    // The old contents go first, so copying with nothing selected leaves an empty clipboard.
    copiedNodes.clear();
    copiedCables.clear();

    std::unordered_map<const NodeComponent*, int> places;
    for (auto* node : collectSelectedNodeComponents())
    {
        if (node->getProcessor() == nullptr)
            continue;
        auto record = node->createUiRecord();
        if (record == nullptr)
            continue;
        // A clone, so that edits of the module after the copy do not reach the clipboard.
        record->processor = node->getProcessor()->clone();
        if (record->processor == nullptr)
            continue;
        // The place is the record's index in copiedNodes, taken just before it is added. Modules
        // skipped above get no place, and cables that touch them are left out below.
        places.emplace (node, static_cast<int> (copiedNodes.size()));
        copiedNodes.push_back (std::move (record));
    }

    forEachBoundCableInEdgeOrder (graph, edgeComponents, [&] (EdgeComponent&, PinComponent& sourcePin, PinComponent& targetPin)
    {
        const auto from = places.find (sourcePin.getOwner());
        const auto to = places.find (targetPin.getOwner());
        if (from == places.end() || to == places.end())
            return;
        // Cables refer to modules by place and keep both the pin index and the pin rank of each
        // end. Pasting finds the pins by rank.
        copiedCables.push_back ({ from->second, to->second,
                                  static_cast<int> (sourcePin.getPin().index), static_cast<int> (targetPin.getPin().index),
                                  pinRank (sourcePin.getOwner()->getOutputPins(), sourcePin.getPin().index),
                                  pinRank (targetPin.getOwner()->getInputPins(), targetPin.getPin().index) });
    });
}

bool GraphViewComponent::pasteClipboardContents()
{
    // One slot for each record, null until its module is pasted. A record that fails keeps its
    // null slot, so the places stored in the cables still point to the right modules.
    std::vector<NodeComponent*> pasted (copiedNodes.size(), nullptr);
    {
        const juce::ScopedLock lock (modelLock);
        if (copiedNodes.empty() || graph == nullptr)
            return false;

        // The old selection is dropped only once it is known that there is something to paste, so
        // a paste that returns false leaves it as it was.
        for (auto& [id, node] : nodeComponents)
            node->setSelected (false);
        for (auto& [id, cable] : edgeComponents)
            cable->setSelected (false);

        for (std::size_t i = 0; i < copiedNodes.size(); ++i)
        {
            const auto& record = *copiedNodes[i];
            if (record.processor == nullptr)
                continue;
            // The clipboard may have been filled in another scope: its modules clone into this graph.
            record.processor->setOwnerGraph (graph);
            // The record keeps its own processor and each paste gets a new clone, so the same
            // contents can be pasted again and again.
            auto clone = record.processor->clone();
            if (clone == nullptr)
                continue;
            clone->setOwnerGraph (graph);
            auto base = clone->name;
            // The unique name is asked for after the owner graph is set: the function is given
            // only the clone and the base name, so the clone has to lead it to the graph.
            clone->name = Loomwork::makeUniqueNodeName (*clone, base);

            // A copy of the record carries the new clone into the component; the clipboard's
            // record goes on holding its own processor.
            auto working = record;
            working.processor = clone;
            auto component = makeRecordedNodeComponent (working);
            if (component == nullptr)
                continue;
            // The raw pointer is taken before the unique_ptr is moved away; afterwards component
            // is empty.
            auto* node = component.get();
            attachNodeComponent (std::move (component));
            setNodeComponentPosition (*node, juce::Point<float> (record.positionX, record.positionY) + clipboardPasteStep);
            node->setSelected (true);
            graph->addNode (clone);
            pasted[i] = node;
        }
    }

    bool anyCable = false;
    for (const auto& copied : copiedCables)
    {
        // The sign is tested before the cast to an unsigned size, so a negative place is refused
        // rather than turned into a large one.
        const auto placeOk = [&] (int place) { return place >= 0 && static_cast<std::size_t> (place) < pasted.size(); };
        if (! placeOk (copied.sourceNode) || ! placeOk (copied.targetNode))
            continue;
        auto* from = pasted[static_cast<std::size_t> (copied.sourceNode)];
        auto* to = pasted[static_cast<std::size_t> (copied.targetNode)];
        if (from == nullptr || to == nullptr)
            continue;
        auto* output = pinAtRank (from->getOutputPins(), copied.sourcePinRank);
        auto* input = pinAtRank (to->getInputPins(), copied.targetPinRank);
        if (output == nullptr || input == nullptr)
            continue;
        if (const auto [cable, connected] = connectPinComponents (output, input); connected)
        {
            cable->setSelected (true);
            anyCable = true;
        }
    }

    // The next paste lands one step further, so that pastes do not cover each other.
    for (auto& record : copiedNodes)
    {
        // For a module copied at (100, 50), the first paste lands at (120, 70). The record then
        // moves to that position, and the second paste lands at (140, 90). The translation is
        // rebuilt with it so that the two agree.
        record->positionX += clipboardPasteStep.x;
        record->positionY += clipboardPasteStep.y;
        record->translation = Serialization::NodeTransform::translation (record->positionX, record->positionY);
    }

    // The group flags, the follow-up for added components and the notification come once, after
    // all modules and cables are in. The result is true even if single records or cables were
    // skipped.
    setSelectionGroups (true, anyCable);
    afterNodeComponentAdded();
    repaint();
    notifySelectionChanged();
    return true;
}

} // namespace Quorvane::Nimbrel::UI

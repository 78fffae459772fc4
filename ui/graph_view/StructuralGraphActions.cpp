/*
 * Carries out the undoable edits that add a module, add, delete or re-route cables, move nodes and
 * resize a host node's editor. An action changes the graph and the components through the view,
 * mostly under `modelLock`, and refreshes once the lock is released. What undo and redo need is
 * kept in the action itself: the processor object, the cable with its id and edge-order index, or
 * the positions before and after. Deleting and re-routing share the record helpers at the top,
 * which expect records sorted by index before they are restored. The re-route is built from a
 * delete action and an add action.
 */
#include "ui/graph_view/StructuralGraphActions.h"

#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

// The lock is released on return, so the map is a snapshot and goes stale with the next change to
// the edge order.
std::unordered_map<Loomwork::Uuid, std::uint64_t> edgeOrderPositions (Loomwork::Graph& graph)
{
    std::unordered_map<Loomwork::Uuid, std::uint64_t> positions;
    const std::scoped_lock lock (graph.mutex);
    positions.reserve (graph.edgeOrder.size());
    for (std::size_t i = 0; i < graph.edgeOrder.size(); ++i)
        positions.emplace (graph.edgeOrder[i], static_cast<std::uint64_t> (i));
    return positions;
}

// The sort is stable, so records without an index keep their order among themselves. Indices 7,
// none, 2 come out as 2, 7, none.
void sortSavedEdgeRecords (std::vector<SavedEdgeRecord>& records)
{
    const auto key = [] (const SavedEdgeRecord& record)
    {
        return record.hasPosition ? record.position : std::numeric_limits<std::uint64_t>::max();
    };
    std::stable_sort (records.begin(), records.end(), [&] (const auto& a, const auto& b) { return key (a) < key (b); });
}

// Records must come in ascending by index, because an index is only right once the cables before
// it are back. With B and C deleted from A B C D, putting B at 1 and then C at 2 gives A B C D; C
// first would give A D C and then A B D C.
void restoreSavedEdges (GraphViewComponent& view, const std::vector<SavedEdgeRecord>& records)
{
    for (const auto& record : records)
        view.ensureEdgeComponent (record.edge, record.selected,
                                  record.hasPosition ? std::optional<std::size_t> (static_cast<std::size_t> (record.position))
                                                     : std::nullopt);
}

//==============================================================================
AddNodeGraphAction::AddNodeGraphAction (std::shared_ptr<Loomwork::NodeProcessor> processorToAdd, juce::Point<float> where,
                                        std::string moduleName)
    : processor (std::move (processorToAdd)), position (where), name (std::move (moduleName))
{
}

AddNodeGraphAction::~AddNodeGraphAction() = default;

// Refuses when a component with the processor's id is already in the view, so the same module is
// not added twice.
bool AddNodeGraphAction::perform (GraphViewComponent& view)
{
    auto* graph = view.getGraph();
    if (processor == nullptr || graph == nullptr || view.findNodeComponent (processor->id) != nullptr)
        return false;

    processor->setOwnerGraph (graph);
    const auto previousName = processor->name;
    // Each perform starts from the requested name, not from the one given last time, so a redo
    // does not build on an earlier unique name. The list of panel controls is still empty on the
    // first perform, since only undo fills it.
    auto base = name;
    processor->name = Loomwork::makeUniqueNodeName (*processor, base, processor.get());
    // A redo under another name than before: the controls that named the module follow it.
    view.followRestoredModuleName (previousName, processor->name, panelItemIds);

    view.addNodeComponent (processor, position);
    view.applyZoomToNodeComponents();
    return view.findNodeComponent (processor->id) != nullptr;
}

bool AddNodeGraphAction::undo (GraphViewComponent& view)
{
    if (processor == nullptr)
        return false;

    // The control ids are looked up by the module's current name and before the module is taken
    // out. The next perform passes them on so those controls can follow the name given then. The
    // action's shared pointer keeps the processor alive in between.
    bool removed = false;
    {
        const juce::ScopedLock lock (view.modelLock);
        panelItemIds = view.findFrontPanelControlsOf (processor->name);
        removed = view.removeNodeAndComponent (processor->id);
        view.updateGroupFlags (true);
    }
    if (! removed)
        return false;

    view.notifySelectionChanged();
    view.notifyCanvasChanged();
    return true;
}

//==============================================================================
AddEdgeGraphAction::AddEdgeGraphAction (Loomwork::Uuid sourceNode, Loomwork::Uuid sourcePin, Loomwork::Uuid targetNode,
                                        Loomwork::Uuid targetPin)
    : fromNode (sourceNode), fromPin (sourcePin), toNode (targetNode), toPin (targetPin)
{
}

// Only the first successful perform connects by pins. Later ones put the stored edge back, with
// the same id and at the stored index, so other steps that refer to that id still match.
bool AddEdgeGraphAction::perform (GraphViewComponent& view)
{
    if (! captured)
        return connectFirstTime (view);

    EdgeComponent* restored = nullptr;
    {
        const juce::ScopedLock lock (view.modelLock);
        restored = view.ensureEdgeComponent (edge, false,
                                             hasPosition ? std::optional<std::size_t> (static_cast<std::size_t> (position)) : std::nullopt);
    }
    if (restored == nullptr)
        return false;
    view.finishGraphEdit (false);
    return true;
}

bool AddEdgeGraphAction::connectFirstTime (GraphViewComponent& view)
{
    // A cable already joining these pins is refused; otherwise undo would take away a cable this
    // action did not make.
    if (view.findEdgeComponentBetween (fromPin, toPin) != nullptr)
        return false;

    auto* source = view.findPinComponent (fromNode, fromPin);
    auto* target = view.findPinComponent (toNode, toPin);
    if (source == nullptr || target == nullptr)
        return false;

    const auto [component, connected] = view.connectPinComponents (source, target);
    if (! connected || component == nullptr)
        return false;

    // From here on perform restores instead of connecting and undo is allowed. The edge is copied
    // before the flag is set, since both rely on it.
    edge = component->getEdge();
    captured = true;

    // The index is taken once, straight after connecting. Without a graph or an entry in the order
    // `hasPosition` stays false, and a redo passes no index.
    if (auto* graph = view.getGraph())
    {
        const std::scoped_lock lock (graph->mutex);
        if (const auto found = std::find (graph->edgeOrder.begin(), graph->edgeOrder.end(), edge.id); found != graph->edgeOrder.end())
        {
            position = static_cast<std::uint64_t> (std::distance (graph->edgeOrder.begin(), found));
            hasPosition = true;
        }
    }

    view.finishGraphEdit (false);
    return true;
}

// False when nothing was ever connected or the cable has gone since; the view is not refreshed
// then.
bool AddEdgeGraphAction::undo (GraphViewComponent& view)
{
    if (! captured)
        return false;

    bool removed = false;
    {
        const juce::ScopedLock lock (view.modelLock);
        removed = view.removeEdgeAndComponent (edge.id);
    }
    if (removed)
        view.finishGraphEdit (false);
    return removed;
}

//==============================================================================
DeleteEdgesGraphAction::DeleteEdgesGraphAction (std::vector<SavedEdgeRecord> saved) : records (std::move (saved))
{
}

std::unique_ptr<DeleteEdgesGraphAction> DeleteEdgesGraphAction::capture (GraphViewComponent& view,
                                                                         const std::vector<Loomwork::Uuid>& edgeIds)
{
    // Indices are read once, before anything is deleted, so they all describe the same complete
    // edge order. Without a graph the map stays empty and the records carry no index.
    std::unordered_map<Loomwork::Uuid, std::uint64_t> positions;
    if (auto* graph = view.getGraph())
        positions = edgeOrderPositions (*graph);

    std::vector<SavedEdgeRecord> saved;
    std::unordered_set<Loomwork::Uuid> taken;
    for (const auto id : edgeIds)
    {
        const auto component = view.getEdgeComponents().find (id);
        // The component test comes first, so an id without a component never enters `taken`; a
        // repeated id fails the insert and is recorded once.
        if (component == view.getEdgeComponents().end() || ! taken.insert (id).second)
            continue;

        SavedEdgeRecord record;
        record.edge = component->second->getEdge();
        record.selected = component->second->isSelected();
        if (const auto position = positions.find (id); position != positions.end())
        {
            record.position = position->second;
            record.hasPosition = true;
        }
        saved.push_back (record);
    }

    // The ids may come in any order, such as that of a selection, while restoring needs ascending
    // indices.
    sortSavedEdgeRecords (saved);
    return std::make_unique<DeleteEdgesGraphAction> (std::move (saved));
}

// Succeeds even when none of the cables were left to remove. The records are not captured again,
// so a redo and the next undo use the first capture.
bool DeleteEdgesGraphAction::perform (GraphViewComponent& view)
{
    {
        const juce::ScopedLock lock (view.modelLock);
        for (const auto& record : records)
            view.removeEdgeAndComponent (record.edge.id);   // a cable that is gone already is skipped
    }
    view.finishGraphEdit (true);
    return true;
}

bool DeleteEdgesGraphAction::undo (GraphViewComponent& view)
{
    {
        const juce::ScopedLock lock (view.modelLock);
        restoreSavedEdges (view, records);
    }
    view.finishGraphEdit (true);
    return true;
}

//==============================================================================
ReconnectEdgeGraphAction::ReconnectEdgeGraphAction (DeleteEdgesGraphAction removedPart, AddEdgeGraphAction addedPart)
    : removal (std::move (removedPart)), addition (std::move (addedPart))
{
}

bool ReconnectEdgeGraphAction::perform (GraphViewComponent& view)
{
    // The old cable goes first. Were it still there, connecting the same two pins again would be
    // refused as a duplicate by the addition's first perform. The result needs no check, as the
    // removal returns true in all cases.
    removal.perform (view);
    if (addition.perform (view))
        return true;

    // The new ends were refused: the graph goes back to how it was.
    restoreRemovedCables (view);
    return false;
}

bool ReconnectEdgeGraphAction::undo (GraphViewComponent& view)
{
    bool removed = false;
    // The new cable is removed directly by its stored id. If the addition never connected,
    // `removed` stays false and the undo is refused.
    if (addition.isCaptured())
    {
        {
            const juce::ScopedLock lock (view.modelLock);
            removed = view.removeEdgeAndComponent (addition.getEdge().id);
        }
        if (removed)
            view.finishGraphEdit (false);
    }
    if (! removed)
        return false;   // nothing changes: the old cable is not brought back beside a new one that is gone

    restoreRemovedCables (view);
    return true;
}

// Serves both a refused perform and a successful undo, and takes `modelLock` itself, as
// `restoreSavedEdges` requires of its caller.
void ReconnectEdgeGraphAction::restoreRemovedCables (GraphViewComponent& view)
{
    {
        const juce::ScopedLock lock (view.modelLock);
        restoreSavedEdges (view, removal.getRecords());
    }
    view.finishGraphEdit (true);
}

//==============================================================================
MoveNodesGraphAction::MoveNodesGraphAction (std::vector<NodeMove> entries) : moves (std::move (entries))
{
}

// Positions are set outright rather than as offsets, so performing over nodes that already stand
// at `after` leaves them there. Nodes that are gone are skipped, and the step still counts as
// done.
bool MoveNodesGraphAction::moveTo (GraphViewComponent& view, bool backwards)
{
    if (moves.empty())
        return true;

    bool moved = false;
    {
        const juce::ScopedLock lock (view.modelLock);
        for (const auto& move : moves)
        {
            if (auto* node = view.findNodeComponent (move.nodeId))
            {
                view.setNodeComponentPosition (*node, backwards ? move.before : move.after);
                moved = true;
            }
        }
    }
    // With no node found there is nothing to redraw or announce, so the view is left alone.
    if (moved)
    {
        view.refreshAfterGraphEdit();
        view.notifyCanvasChanged();
    }
    return true;
}

ResizeNodeEditorGraphAction::ResizeNodeEditorGraphAction (NodeEditorResize record) : resize (record)
{
}

bool ResizeNodeEditorGraphAction::resizeTo (GraphViewComponent& view, int width, int height)
{
    {
        const juce::ScopedLock lock (view.modelLock);
        // The cast gives null both for a node that is gone and for one of another kind, so one
        // test covers the two and the step is refused before the refresh below.
        auto* host = dynamic_cast<HostNodeComponent*> (view.findNodeComponent (resize.nodeId));
        if (host == nullptr)
            return false;
        // A collapsed editor is left as it is.
        host->setExpandedSize (width, height);
    }
    view.applyZoomToNodeComponents();
    view.refreshAfterGraphEdit();
    view.markUiStateDirty();
    view.notifyCanvasChanged();
    return true;
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits

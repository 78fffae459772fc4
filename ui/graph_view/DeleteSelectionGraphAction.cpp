/*
 * Deletes the selected modules and cables and can put them back as they were. capture copies what
 * undo needs while everything still exists: node records, cable records, their order and the
 * modules' variant entries. perform then removes by those records, not by the selection at that
 * moment, and also takes a before and after snapshot of each variant scope it edits. undo restores
 * modules first, then cables, then variant entries, using a snapshot where the scope is unchanged
 * and the single captured entries elsewhere. The captured entries serve for the action's whole
 * life, while the snapshots are renewed by each perform and dropped by undo.
 */
#include "ui/graph_view/DeleteSelectionGraphAction.h"

#include "documents/PatchDocument.h"
#include "documents/VariantCapture.h"
#include "engine/NodeNames.h"
#include "ui/graph_view/GraphViewComponent.h"
#include "ui/graph_view/StructuralGraphActions.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

using Serialization::VariantModuleState;
using Serialization::VariantScopeState;

namespace
{
    // The top-level scope an entry or snapshot belongs to, or null when its variant is gone.
    VariantScopeState* topLevelScope (Serialization::VariantSet& variants, bool inDefault, bool inCommitted, const juce::String& variantName)
    {
        // The name counts only when both flags are false. The pointer leads into the given set, so
        // writing through it changes the document.
        if (inDefault)
            return &variants.defaultScope;
        if (inCommitted)
            return &variants.committedBase;
        auto* variant = Serialization::findVariant (variants, variantName);
        return variant != nullptr ? &variant->scope : nullptr;
    }

    // Visits the default scope, the committed base and then each named variant. The flags and name
    // handed to the visitor are the same key that topLevelScope uses to find the scope again at
    // undo.
    template <typename Visit>
    void forEachTopLevelScope (Serialization::VariantSet& variants, Visit&& visit)
    {
        visit (variants.defaultScope, true, false, juce::String());
        visit (variants.committedBase, false, true, juce::String());
        for (auto& variant : variants.variants)
            visit (variant.scope, false, false, variant.name);
    }

    // No value stands for an unknown place, so it cannot be mistaken for index 0.
    std::optional<std::size_t> orderIndexOf (const DeleteSelectionGraphAction::DeletedNodeRecord& record)
    {
        return record.hasPosition ? std::optional<std::size_t> (static_cast<std::size_t> (record.position)) : std::nullopt;
    }
} // namespace

//==============================================================================
std::unique_ptr<DeleteSelectionGraphAction> DeleteSelectionGraphAction::capture (GraphViewComponent& view)
{
    auto action = std::make_unique<DeleteSelectionGraphAction>();
    auto* graph = view.getGraph();

    std::unordered_map<Loomwork::Uuid, std::uint64_t> nodePositions, edgePositions;
    if (graph != nullptr)
    {
        edgePositions = edgeOrderPositions (*graph);
        // The graph's mutex is held while its node order is read. An order of A, B, C gives the
        // positions 0, 1 and 2.
        const std::scoped_lock lock (graph->mutex);
        for (std::size_t i = 0; i < graph->nodeOrder.size(); ++i)
            nodePositions.emplace (graph->nodeOrder[i], static_cast<std::uint64_t> (i));
    }

    std::unordered_set<Loomwork::Uuid> deleted;
    for (const auto& [id, node] : view.getNodeComponents())
    {
        if (! node->isSelected())
            continue;
        deleted.insert (id);

        DeletedNodeRecord record;
        record.identity = id;
        record.descriptor = node->createUiRecord();
        record.name = node->getProcessor() != nullptr ? node->getProcessor()->name : std::string();
        record.selected = node->isSelected();
        // A module missing from the order keeps hasPosition false, which sorts it last below.
        if (const auto position = nodePositions.find (id); position != nodePositions.end())
        {
            record.position = position->second;
            record.hasPosition = true;
        }
        action->nodes.push_back (std::move (record));
    }

    // Deleting cables alone touches no variant entry, so none are looked for then.
    if (! action->nodes.empty() && view.getPatchDocument() != nullptr && graph != nullptr)
        action->captureVariantEntries (view);

    // Lowest position first: undo restores in this order, so each index already counts the deleted
    // modules that stood before it. Records without a position get the largest key and go to the
    // end.
    std::stable_sort (action->nodes.begin(), action->nodes.end(), [] (const auto& a, const auto& b)
    {
        const auto key = [] (const DeletedNodeRecord& r) { return r.hasPosition ? r.position : std::numeric_limits<std::uint64_t>::max(); };
        return key (a) < key (b);
    });

    std::unordered_set<Loomwork::Uuid> taken;
    for (const auto& [id, edge] : view.getEdgeComponents())
    {
        const auto& e = edge->getEdge();
        // One deleted end is enough, whether or not the cable is selected; a cable between two
        // kept modules is taken only when selected. The insert into taken comes last in the test,
        // so only cables that qualify are entered, each once.
        if (! (deleted.contains (e.fromNode) || deleted.contains (e.toNode) || edge->isSelected()) || ! taken.insert (id).second)
            continue;

        SavedEdgeRecord record;
        record.edge = e;
        record.selected = edge->isSelected();
        if (const auto position = edgePositions.find (id); position != edgePositions.end())
        {
            record.position = position->second;
            record.hasPosition = true;
        }
        action->edges.push_back (record);
    }
    sortSavedEdgeRecords (action->edges);
    return action;
}

// Needs the node records filled in, as their identities decide which entries are copied. Their
// order does not matter here, so it can run before they are sorted.
void DeleteSelectionGraphAction::captureVariantEntries (GraphViewComponent& view)
{
    auto& root = *view.getActiveGraph();
    auto& target = *view.getGraph();
    std::unordered_set<Loomwork::Uuid> deleted;
    for (const auto& record : nodes)
        deleted.insert (record.identity);

    forEachTopLevelScope (view.getPatchDocument()->variants,
                          [&] (VariantScopeState& top, bool inDefault, bool inCommitted, const juce::String& variantName)
    {
        // Found by identity, else by name: the capture keeps what the removal below may not find.
        const auto* scope = Serialization::findNestedScopeByIdOrName (top, root, target);
        if (scope == nullptr)
            return;
        // Walking the list upwards stores one scope's entries with rising indices, which
        // restoreVariantEntries depends on when it inserts them.
        for (std::size_t i = 0; i < scope->modules.size(); ++i)
            if (deleted.contains (scope->modules[i].nodeId))
                variantEntries.push_back ({ inDefault, inCommitted, variantName, static_cast<std::uint64_t> (i), scope->modules[i] });
    });
}

//==============================================================================
juce::String DeleteSelectionGraphAction::getName() const
{
    // Modules decide the name as soon as there is one: a module with four cables is "Delete Node",
    // and cables are counted only when no module goes.
    if (nodes.empty())
        return edges.size() == 1 ? "Delete Edge" : "Delete Edges";
    return nodes.size() == 1 ? "Delete Node" : "Delete Nodes";
}

int DeleteSelectionGraphAction::getSizeInUnits() const
{
    // Two modules with three cables count as 5; an empty deletion still counts as 1.
    return std::max (1, static_cast<int> (nodes.size() + edges.size()));
}

bool DeleteSelectionGraphAction::perform (GraphViewComponent& view)
{
    const juce::ScopedLock lock (view.modelLock);

    if (! nodes.empty() && view.hooks.onNodeSelected)
        view.hooks.onNodeSelected (nullptr);   // the inspector lets go before the modules disappear

    removeVariantEntries (view);

    // The controls are looked up by the module's present name while it is still in the graph. Undo
    // needs this list to rename exactly those controls if the module comes back under another
    // name.
    for (auto& record : nodes)
        if (record.descriptor != nullptr && record.descriptor->processor != nullptr)
            record.panelItemIds = view.findFrontPanelControlsOf (record.descriptor->processor->name);

    // Cables go before modules, so no module is removed while a recorded cable still hangs on it.
    for (const auto& record : edges)
        view.removeEdgeAndComponent (record.edge.id);
    for (const auto& record : nodes)
        view.removeNodeAndComponent (record.identity);

    view.clearGroupFlags();
    view.refreshAfterGraphEdit();
    view.notifySelectionChanged();
    view.notifyCanvasChanged();
    return true;
}

void DeleteSelectionGraphAction::removeVariantEntries (GraphViewComponent& view)
{
    // Cleared before the early return, so snapshots of an earlier perform cannot survive into the
    // next undo.
    scopeSnapshots.clear();
    auto* document = view.getPatchDocument();
    auto* graph = view.getGraph();
    auto* root = view.getActiveGraph();
    if (nodes.empty() || document == nullptr || graph == nullptr || root == nullptr)
        return;

    std::unordered_set<Loomwork::Uuid> deleted;
    for (const auto& record : nodes)
        deleted.insert (record.identity);

    // The returned lock object lives to the end of the function and so covers all the scopes
    // changed below.
    const auto changing = view.lockDocumentForChange();
    forEachTopLevelScope (document->variants, [&] (VariantScopeState& top, bool inDefault, bool inCommitted, const juce::String& variantName)
    {
        auto* scope = Serialization::findNestedScope (top, *root, *graph);
        if (scope == nullptr)
            return;

        // The whole top-level scope is copied before anything is erased, because the prune works
        // on all of it and not just on the nested scope.
        ScopeSnapshot snapshot { inDefault, inCommitted, variantName, top, {} };
        std::erase_if (scope->modules, [&] (const VariantModuleState& entry) { return deleted.contains (entry.nodeId); });
        Serialization::pruneVariantScope (top);
        // Taken after the prune, since undo compares the document with this state. The pointer to
        // the nested scope is not used past the prune, which may have dropped what it points to.
        snapshot.after = top;
        scopeSnapshots.push_back (std::move (snapshot));
    });
}

//==============================================================================
bool DeleteSelectionGraphAction::undo (GraphViewComponent& view)
{
    const juce::ScopedLock lock (view.modelLock);

    // Everything present is deselected first, so that afterwards the selection comes from the
    // records alone.
    for (const auto& [id, node] : view.getNodeComponents())
        node->setSelected (false);
    for (const auto& [id, edge] : view.getEdgeComponents())
        edge->setSelected (false);

    for (auto& record : nodes)
        restoreNode (view, record);

    // The modules have to be back before the cables that end on them.
    restoreSavedEdges (view, edges);
    restoreVariantEntries (view);

    const bool anyNodeSelected = std::any_of (nodes.begin(), nodes.end(), [] (const auto& r) { return r.selected; });
    const bool anyCableSelected = std::any_of (edges.begin(), edges.end(), [] (const auto& r) { return r.selected; });
    view.setGroupFlags (anyNodeSelected, anyCableSelected);

    view.refreshAfterGraphEdit();
    view.notifySelectionChanged();
    view.notifyCanvasChanged();
    return true;
}

void DeleteSelectionGraphAction::restoreNode (GraphViewComponent& view, DeletedNodeRecord& record)
{
    if (record.descriptor == nullptr)
        return;

    // A copy is handed to the view and the record stays as captured, ready for another redo and
    // undo. The module itself is not duplicated.
    auto copy = *record.descriptor;
    copy.selected = record.selected;

    if (const auto& processor = copy.processor; processor != nullptr && view.getGraph() != nullptr)
    {
        // The owner is set before the name is chosen, since makeUniqueNodeName is given the module
        // but no graph.
        processor->setOwnerGraph (view.getGraph());
        const auto previousName = processor->name;
        // Each undo asks for the captured name again, not for a substitute that an earlier undo
        // had to accept. The local copy keeps record.name out of the call's reach.
        auto base = record.name;
        processor->name = Loomwork::makeUniqueNodeName (*processor, base);
        // Another module took the name meanwhile: the controls that named this one follow it.
        view.followRestoredModuleName (previousName, processor->name, record.panelItemIds);
    }

    // The view may return no component, and then there is nothing to select.
    if (auto* node = view.restoreNodeComponent (copy, orderIndexOf (record)))
        node->setSelected (record.selected);
}

// Works in two passes: first whole scopes from their snapshots, then single entries for the scopes
// that changed since the deletion or have no snapshot. Edits made to a scope in between are thus
// kept.
void DeleteSelectionGraphAction::restoreVariantEntries (GraphViewComponent& view)
{
    auto* document = view.getPatchDocument();
    auto* graph = view.getGraph();
    auto* root = view.getActiveGraph();
    if (document == nullptr || graph == nullptr || root == nullptr)
        return;

    const auto changing = view.lockDocumentForChange();
    // Scopes nobody touched since the deletion come back whole, with what the prune dropped.
    std::vector<const ScopeSnapshot*> restoredWhole;
    for (const auto& snapshot : scopeSnapshots)
    {
        auto* top = topLevelScope (document->variants, snapshot.inDefaultScope, snapshot.inCommittedBase, snapshot.variantName);
        // Any difference from the state left by the deletion rules out the whole copy, as it would
        // overwrite the newer change.
        if (top != nullptr && Serialization::sameVariantScope (*top, snapshot.after))
        {
            *top = snapshot.before;
            // These pointers lead into scopeSnapshots, so that list must not change until the last
            // use of wasRestoredWhole.
            restoredWhole.push_back (&snapshot);
        }
    }

    const auto wasRestoredWhole = [&] (const DeletedVariantEntry& entry)
    {
        return std::any_of (restoredWhole.begin(), restoredWhole.end(), [&] (const ScopeSnapshot* s)
        {
            // Names are compared only for named variants, without regard to case; the default
            // scope and the committed base are settled by their flags.
            return s->inDefaultScope == entry.inDefaultScope && s->inCommittedBase == entry.inCommittedBase
                && (entry.inDefaultScope || entry.inCommittedBase || s->variantName.equalsIgnoreCase (entry.variantName));
        });
    };

    for (const auto& entry : variantEntries)
    {
        if (wasRestoredWhole (entry))
            continue;
        auto* top = topLevelScope (document->variants, entry.inDefaultScope, entry.inCommittedBase, entry.variantName);
        // The nested scope may have been pruned away when its last entry went, so it is created
        // again if needed.
        auto* scope = top != nullptr ? Serialization::findOrCreateNestedScope (*top, *root, *graph) : nullptr;
        if (scope == nullptr)
            continue;
        // An entry for the same module may be there already, and it wins over the captured one;
        // inserting both would list the module twice.
        const bool present = std::any_of (scope->modules.begin(), scope->modules.end(),
                                          [&] (const VariantModuleState& e) { return e.nodeId == entry.state.nodeId; });
        if (present)
            continue;
        // The list may be shorter than at capture: index 5 in a list of three becomes 3, which
        // appends. Unclamped, the iterator would pass the end.
        const auto index = std::min<std::size_t> (static_cast<std::size_t> (entry.index), scope->modules.size());
        // Rising indices rebuild the order. If B (1) and D (3) were removed from A B C D E, then A
        // C E becomes A B C E and then A B C D E; inserting D first would leave it after E.
        scope->modules.insert (scope->modules.begin() + static_cast<std::ptrdiff_t> (index), entry.state);
    }

    // The snapshots describe one deletion only; the next perform takes new ones.
    scopeSnapshots.clear();
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits

/*
 * Wraps a callback that changes one module so that the change can be undone along with the cables
 * it drops. Performing records the parameter values and the touching cables first, runs the
 * callback, then keeps just the cables whose ids have left the graph. Undoing runs the callback
 * backwards, writes the values back, rebuilds the node's pins and resolves each saved pin place to
 * the pin that now holds it. Both directions share `valuesBefore` and `removedCables`, so undo
 * depends on an earlier perform that succeeded.
 */
#include "ui/graph_view/ModulePinsGraphAction.h"

#include "documents/ParameterState.h"
#include "engine/NodeProcessor.h"
#include "engine/ParameterSets.h"
#include "ui/graph_view/GraphViewComponent.h"
#include "ui/graph_view/StructuralGraphActions.h"

#include <mutex>
#include <unordered_map>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

namespace
{
    using PinPlace = ModulePinsGraphAction::PinPlace;

    // Every pin of the module with its place: a parameter's pin by the parameter's key, any other
    // by its group's name and its position in that group.
    std::unordered_map<Loomwork::Uuid, PinPlace> collectPinPlaces (const Loomwork::NodeProcessor& module)
    {
        std::unordered_map<Loomwork::Uuid, PinPlace> places;
        const auto addSide = [&places] (const auto& groups, bool input)
        {
            for (const auto& [groupId, group] : groups)
                for (std::size_t index = 0; index < group.pinIds.size(); ++index)
                    places[group.pinIds[index]] = PinPlace { input, {}, group.name, index };
        };
        addSide (module.inputGroups, true);
        addSide (module.outputGroups, false);
        // Runs after the groups so that a pin listed in both ends up under its parameter key,
        // which `findPinAt` tries first.
        for (const auto& [pinId, key] : module.pinParameterKeys)
            places[pinId] = PinPlace { true, key, {}, 0 };
        return places;
    }

    // The pin in that place now; none when the module has no such pin any more.
    std::optional<Loomwork::Uuid> findPinAt (const Loomwork::NodeProcessor& module, const PinPlace& place)
    {
        if (! place.parameterKey.empty())
        {
            const auto* parameter = module.findParameter (place.parameterKey);
            return parameter != nullptr && ! parameter->pinId.is_nil() ? std::optional (parameter->pinId) : std::nullopt;
        }

        const auto& groups = place.input ? module.inputGroups : module.outputGroups;
        // The first group with the right name settles the answer: place index 2 in a group that
        // now has two pins gives none, and no later group is tried.
        for (const auto& [groupId, group] : groups)
            if (group.name == place.groupName)
                return place.index < group.pinIds.size() ? std::optional (group.pinIds[place.index]) : std::nullopt;
        return std::nullopt;
    }
} // namespace

ModulePinsGraphAction::ModulePinsGraphAction (Loomwork::Uuid module, juce::String stepName, Change changeToMake)
    : nodeId (module), name (std::move (stepName)), change (std::move (changeToMake))
{
}

std::shared_ptr<Loomwork::NodeProcessor> ModulePinsGraphAction::findModule (GraphViewComponent& view) const
{
    return view.findShownModule (nodeId);
}

bool ModulePinsGraphAction::perform (GraphViewComponent& view)
{
    const auto module = findModule (view);
    if (module == nullptr || ! change)
        return false;

    // Recorded afresh on each perform, since values may have been edited between an undo and a
    // redo.
    valuesBefore.clear();
    for (const auto& key : module->parameterOrder)
        if (const auto* parameter = module->findParameter (key))
            valuesBefore.emplace_back (key, Serialization::parameterValueAsVar (*parameter));

    // The cables at the module's pins, so that those the change deletes can be put back.
    const auto places = collectPinPlaces (*module);
    auto* graph = module->ownerGraph;
    std::vector<SavedCable> touching;
    if (graph != nullptr)
    {
        const auto positions = edgeOrderPositions (*graph);
        const std::scoped_lock lock (graph->mutex);
        for (const auto& [id, edge] : graph->edges)
        {
            if (edge.fromNode != nodeId && edge.toNode != nodeId)
                continue;

            SavedCable cable;
            cable.record.edge = edge;
            if (const auto position = positions.find (id); position != positions.end())
            {
                cable.record.position = position->second;
                cable.record.hasPosition = true;
            }
            // Only an end on this module can get a place. The other end stays empty, and undo then
            // uses its recorded pin id as it is; a cable from the module to itself can get both.
            if (const auto from = places.find (edge.fromPin); edge.fromNode == nodeId && from != places.end())
                cable.from = from->second;
            if (const auto to = places.find (edge.toPin); edge.toNode == nodeId && to != places.end())
                cable.to = to->second;
            touching.push_back (std::move (cable));
        }
    }

    // The values, places and cables must be captured before this call, because the callback may
    // delete cables and replace pins. The graph's lock has been released by now.
    if (! change (*module, false))
        return false;

    removedCables.clear();
    if (graph != nullptr)
    {
        const std::scoped_lock lock (graph->mutex);
        // Surviving cables are dropped here, so undo doesn't restore one that the change left in
        // the graph.
        for (auto& cable : touching)
            if (! graph->edges.contains (cable.record.edge.id))
                removedCables.push_back (std::move (cable));
    }

    if (auto* node = view.findNodeComponent (nodeId))
        node->rebuildPinComponents();
    view.finishGraphEdit (false);
    return true;
}

bool ModulePinsGraphAction::undo (GraphViewComponent& view)
{
    const auto module = findModule (view);
    // The old state has to come back first: the parameters and pins looked up below are those the
    // callback leaves.
    if (module == nullptr || ! change || ! change (*module, true))
        return false;

    for (const auto& [key, value] : valuesBefore)
        if (auto* parameter = module->findParameter (key))
            Loomwork::postStoredParameterValue (*module, *parameter, value, Loomwork::ChangeOrigin::userEdit);

    // The node shows the module's pins as they are now before its cables are joined again.
    if (auto* node = view.findNodeComponent (nodeId))
        node->rebuildPinComponents();

    std::vector<SavedEdgeRecord> records;
    for (const auto& cable : removedCables)
    {
        auto record = cable.record;
        // A cable saved at index 1 of an input group joins whatever pin is second in that group
        // now, while a far end on another module keeps its recorded id. If a place no longer
        // exists, the cable is left out and the undo still succeeds.
        const auto from = cable.from ? findPinAt (*module, *cable.from) : std::optional (record.edge.fromPin);
        const auto to = cable.to ? findPinAt (*module, *cable.to) : std::optional (record.edge.toPin);
        if (! from || ! to)
            continue;
        record.edge.fromPin = *from;
        record.edge.toPin = *to;
        records.push_back (record);
    }

    sortSavedEdgeRecords (records);
    {
        const juce::ScopedLock lock (view.modelLock);
        restoreSavedEdges (view, records);
    }
    view.finishGraphEdit (false);
    return true;
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits

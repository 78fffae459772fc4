/*
 * Changes the entry count of a module's variable pin group and makes that change undoable. An
 * apply records the count, the parameter values and the cables at the group's pins, runs the edit,
 * and then keeps just the cables the graph has lost. A revert restores the entries first, finds
 * the new pins by their place in the group, and rejoins the cables there with their old ids. The
 * single action refreshes the view after each call, while the batch action runs many such steps
 * under one `modelLock` and refreshes once.
 */
#include "ui/graph_view/VariableGroupGraphAction.h"

#include "engine/NodeProcessor.h"
#include "engine/ParameterSets.h"
#include "ui/graph_view/GraphViewComponent.h"
#include "ui/graph_view/StructuralGraphActions.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace Quorvane::Nimbrel::UI
{

// Inserting and removing return the module's own answer. Only `resizeTo` leaves the switch and
// goes on to the clamping below.
bool applyVariableGroupEdit (Loomwork::NodeProcessor& module, const VariableGroupEdit& edit)
{
    switch (edit.kind)
    {
        case VariableGroupEdit::Kind::insertAt: return module.insertVariableGroupEntry (edit.groupName, edit.argument);
        case VariableGroupEdit::Kind::removeAt: return module.removeVariableGroupEntry (edit.groupName, edit.argument);
        case VariableGroupEdit::Kind::resizeTo: break;
    }

    const auto found = module.variableGroups.find (edit.groupName);
    if (found == module.variableGroups.end())
        return false;

    const auto& group = found->second;
    // In a range of 1 to 8 an argument of 12 gives 8 and 0 gives 1. The upper limit is applied
    // last, so it decides when the limits cross.
    const auto target = std::min (group.maximum, std::max (edit.argument, group.minimum));
    if (target == static_cast<std::int32_t> (group.entries.size()))
        return false;

    // `group` is a reference into the module, so its size after the call is the new count.
    // Comparing the two sizes reports what really happened, not what was asked for.
    const auto countBefore = group.entries.size();
    module.resizePinGroup (edit.groupName, target);
    // The module holds the count to its own range (a range it left empty ends at its minimum).
    return group.entries.size() != countBefore;
}

bool resizeVariablePinGroup (Loomwork::NodeProcessor& module, const std::string& groupKey, std::int32_t count)
{
    return applyVariableGroupEdit (module, { VariableGroupEdit::Kind::resizeTo, groupKey, count });
}

// Call it after the pins have changed, as listeners may read them at once. A module without a
// callback or an owner graph skips that part.
void announceVariableGroupChange (Loomwork::NodeProcessor& module)
{
    if (module.pinsChangedCallback)
        module.pinsChangedCallback();
    if (module.ownerGraph != nullptr)
        module.ownerGraph->notifyGraphChanged ({ Loomwork::GraphEventKind::pinsChanged });
}

namespace GraphEdits
{

namespace
{
    // The pointer leads into the module's own map, so it is good only while that group stays
    // there. Null means the module has no group of that name.
    const Loomwork::VariablePinGroup* findVariableGroup (const Loomwork::NodeProcessor& module, const std::string& name)
    {
        const auto found = module.variableGroups.find (name);
        return found != module.variableGroups.end() ? &found->second : nullptr;
    }
} // namespace

VariableGroupGraphAction::VariableGroupGraphAction (Loomwork::Uuid module, VariableGroupEdit groupEdit)
    : nodeId (module), edit (std::move (groupEdit))
{
}

juce::String VariableGroupGraphAction::getName() const
{
    switch (edit.kind)
    {
        case VariableGroupEdit::Kind::insertAt: return "Add Group Entry";
        case VariableGroupEdit::Kind::removeAt: return "Remove Group Entry";
        case VariableGroupEdit::Kind::resizeTo: break;
    }
    return "Resize Group";
}

// The module is looked up by id for each apply and revert, so the action does not keep it alive
// between them. The returned shared pointer holds it for the length of one edit.
std::shared_ptr<Loomwork::NodeProcessor> VariableGroupGraphAction::findModule (GraphViewComponent& view) const
{
    return view.findShownModule (nodeId);
}

namespace
{
    // Every pin of the group's entries, with the entry position, side and member that name it.
    template <typename Slot>
    std::unordered_map<Loomwork::Uuid, Slot> collectGroupPinSlots (Loomwork::NodeProcessor& module,
                                                                   const Loomwork::VariablePinGroup& group)
    {
        // `Slot` is a template parameter because `PinSlot` is private to the action and cannot be
        // named by a free function; the member functions pass it in.
        std::unordered_map<Loomwork::Uuid, Slot> slots;
        for (std::size_t position = 0; position < group.entries.size(); ++position)
        {
            const auto& entry = group.entries[position];
            for (const auto& [member, pinId] : entry.inputPins)
                slots[pinId] = Slot { position, Slot::Side::input, member };
            for (const auto& [member, pinId] : entry.outputPins)
                slots[pinId] = Slot { position, Slot::Side::output, member };
            // A parameter is reached through its key, and one with a nil pin id has no pin a cable
            // could touch, so it gets no slot.
            for (const auto& [member, key] : entry.parameterKeys)
                if (const auto* parameter = module.findParameter (key); parameter != nullptr && ! parameter->pinId.is_nil())
                    slots[parameter->pinId] = Slot { position, Slot::Side::parameter, member };
        }
        return slots;
    }

    // The pin of that slot in the group as it is now; none when the entry or member is gone.
    template <typename Slot>
    std::optional<Loomwork::Uuid> findGroupPin (Loomwork::NodeProcessor& module, const Loomwork::VariablePinGroup& group,
                                                const Slot& slot)
    {
        // The group may have fewer entries than when the slot was taken, so the position is
        // checked before it is used as an index.
        if (slot.position >= group.entries.size())
            return std::nullopt;

        const auto& entry = group.entries[slot.position];
        const auto lookUp = [&slot] (const auto& pins) -> std::optional<Loomwork::Uuid>
        {
            const auto found = pins.find (slot.memberKey);
            return found != pins.end() ? std::optional (found->second) : std::nullopt;
        };

        if (slot.side == Slot::Side::input)
            return lookUp (entry.inputPins);
        if (slot.side == Slot::Side::output)
            return lookUp (entry.outputPins);

        // Parameters take two lookups, from member to key and from key to parameter, where the
        // other sides hold the pin id directly.
        const auto key = entry.parameterKeys.find (slot.memberKey);
        const auto* parameter = key != entry.parameterKeys.end() ? module.findParameter (key->second) : nullptr;
        return parameter != nullptr && ! parameter->pinId.is_nil() ? std::optional (parameter->pinId) : std::nullopt;
    }
} // namespace

bool VariableGroupGraphAction::perform (GraphViewComponent& view)
{
    if (! applyEdit (view))
        return false;
    view.finishGraphEdit (false);
    return true;
}

// Lost cables still mean the entries came back, so the view is refreshed although the result is
// false. Only a refusal skips the refresh.
bool VariableGroupGraphAction::undo (GraphViewComponent& view)
{
    const auto outcome = revertEdit (view);
    if (outcome != RevertOutcome::refused)
        view.finishGraphEdit (false);
    return outcome == RevertOutcome::reverted;
}

bool VariableGroupGraphAction::applyEdit (GraphViewComponent& view)
{
    const auto module = findModule (view);
    const auto* group = module != nullptr ? findVariableGroup (*module, edit.groupName) : nullptr;
    if (group == nullptr)
        return false;

    // All of this must be read before the edit, which deletes entries along with their values.
    // Each apply overwrites the earlier capture, so a redo records the state it starts from.
    countBefore = static_cast<std::int32_t> (group->entries.size());
    valuesBefore = module->captureVariableGroupValues (*group);
    removedCables.clear();

    // The cables at the group's pins, so that those the edit deletes can be put back.
    const auto slots = collectGroupPinSlots<PinSlot> (*module, *group);
    auto* graph = module->ownerGraph;
    std::vector<SavedGroupCable> touching;
    if (graph != nullptr)
    {
        // `edgeOrderPositions` takes the graph's mutex itself, so it is called before the lock on
        // the next line and the two are not nested.
        const auto positions = edgeOrderPositions (*graph);
        const std::scoped_lock lock (graph->mutex);
        for (const auto& [id, edge] : graph->edges)
        {
            // An end gets a slot only if its pin belongs to the group. A cable between two entries
            // of the same group gets both, and one with neither end here is passed over.
            const auto from = slots.find (edge.fromPin);
            const auto to = slots.find (edge.toPin);
            if (from == slots.end() && to == slots.end())
                continue;

            SavedGroupCable cable;
            cable.record.edge = edge;
            if (const auto position = positions.find (id); position != positions.end())
            {
                cable.record.position = position->second;
                cable.record.hasPosition = true;
            }
            if (from != slots.end())
                cable.fromSlot = from->second;
            if (to != slots.end())
                cable.toSlot = to->second;
            touching.push_back (std::move (cable));
        }
    }

    if (! applyVariableGroupEdit (*module, edit))
        return false;

    // What went is found by comparing with the graph after the edit, without predicting it. If a
    // group of 4 shrinks to 2, a cable at entry 3 is kept for undo and one at entry 0, still in
    // the graph, is dropped from the list.
    if (graph != nullptr)
    {
        const std::scoped_lock lock (graph->mutex);
        for (auto& cable : touching)
            if (! graph->edges.contains (cable.record.edge.id))
                removedCables.push_back (std::move (cable));
    }

    // Announced after the comparison, so whatever listeners do to cables in response is not
    // recorded as the edit's doing.
    announceVariableGroupChange (*module);
    return true;
}

VariableGroupGraphAction::RevertOutcome VariableGroupGraphAction::revertEdit (GraphViewComponent& view)
{
    const auto module = findModule (view);
    if (module == nullptr)
        return RevertOutcome::refused;

    // Every cable the edit deleted comes back, or the undo is refused before anything changes: a
    // cable whose other end has gone since cannot be rejoined, and an undo that brought the
    // entries back without it would lose it silently.
    for (const auto& cable : removedCables)
    {
        const auto& edge = cable.record.edge;
        // Only ends outside the group are checked. An end with a slot may well have no pin at this
        // point, because restoring the entries is what makes it again.
        if ((! cable.fromSlot && view.findPinComponent (edge.fromNode, edge.fromPin) == nullptr)
            || (! cable.toSlot && view.findPinComponent (edge.toNode, edge.toPin) == nullptr))
            return RevertOutcome::refused;
    }

    if (! module->restoreVariableGroup (edit.groupName, countBefore, valuesBefore))
        return RevertOutcome::refused;

    // The new pins are announced before the cables are put back, so the node component has heard
    // of them by the time the cables need them.
    announceVariableGroupChange (*module);

    // Entries made again have new pins: each cable is rejoined at the pin in its old place.
    std::vector<SavedEdgeRecord> records;
    if (const auto* group = findVariableGroup (*module, edit.groupName))
    {
        for (const auto& cable : removedCables)
        {
            auto record = cable.record;
            // Say entry 1 of 3 was removed with a cable at its input. The slot still says position
            // 1, and after the restore it leads to the pin that entry has now. An end outside the
            // group keeps its saved pin.
            const auto from = cable.fromSlot ? findGroupPin (*module, *group, *cable.fromSlot) : std::optional (record.edge.fromPin);
            const auto to = cable.toSlot ? findGroupPin (*module, *group, *cable.toSlot) : std::optional (record.edge.toPin);
            if (! from || ! to)
                continue;
            // Only the pin ids change; the cable keeps its own id, so other steps that refer to it
            // still find it.
            record.edge.fromPin = *from;
            record.edge.toPin = *to;
            records.push_back (record);
        }
    }

    // The cables were gathered by walking `graph->edges`, not the edge order, so they are sorted
    // before being restored by index.
    sortSavedEdgeRecords (records);
    // A cable whose slot led to no pin was skipped above. With 3 removed and 2 records left this
    // is false from the start, even if both of those come back.
    bool allRejoined = records.size() == removedCables.size();
    {
        const juce::ScopedLock lock (view.modelLock);
        restoreSavedEdges (view, records);
        // `restoreSavedEdges` returns nothing, so success is read from the graph. The graph's
        // mutex is taken only after the restore has finished.
        if (auto* graph = module->ownerGraph)
        {
            const std::scoped_lock graphLock (graph->mutex);
            for (const auto& record : records)
                allRejoined = allRejoined && graph->edges.contains (record.edge.id);
        }
    }
    // The entries are back either way; a cable that did not come back is reported, not hidden.
    return allRejoined ? RevertOutcome::reverted : RevertOutcome::cablesLost;
}

//==============================================================================
VariableGroupEditsGraphAction::VariableGroupEditsGraphAction (std::vector<NodeEdit> edits)
{
    steps.reserve (edits.size());
    for (auto& nodeEdit : edits)
        steps.emplace_back (nodeEdit.nodeId, std::move (nodeEdit.edit));
}

juce::String VariableGroupEditsGraphAction::getName() const
{
    // The first step is read only when there is one, as `front()` on an empty vector is undefined.
    return steps.empty() ? juce::String ("Resize Group") : steps.front().getName();
}

bool VariableGroupEditsGraphAction::perform (GraphViewComponent& view)
{
    bool any = false;
    // Reset on each perform, since a redo may find other edits possible than the last time, and
    // undo must revert only what this run changed.
    changed.assign (steps.size(), false);
    {
        // A frame never sees the edits half made.
        const juce::ScopedLock lock (view.modelLock);
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
            // A refused edit does not stop the ones after it; the step as a whole succeeds if at
            // least one took effect.
            changed[i] = steps[i].applyEdit (view);
            any = any || changed[i];
        }
    }

    if (any)
        refresh (view);
    return any;
}

bool VariableGroupEditsGraphAction::undo (GraphViewComponent& view)
{
    bool allReverted = true, any = false;
    {
        // `revertEdit` locks `modelLock` again while it is held here, which works because a JUCE
        // critical section can be re-entered by the same thread.
        const juce::ScopedLock lock (view.modelLock);
        // Last first, because each step's capture was taken after the earlier steps ran. Resizing
        // from 2 to 4 and then to 6 records counts 2 and 4, so undo must go from 6 to 4 to 2.
        // Testing before decrementing lets the unsigned index reach 0 without wrapping.
        for (std::size_t i = steps.size(); i-- > 0;)
        {
            // The size test covers an undo with no perform before it, when `changed` is still
            // empty.
            if (i >= changed.size() || ! changed[i])
                continue;
            const auto outcome = steps[i].revertEdit (view);
            any = any || outcome != VariableGroupGraphAction::RevertOutcome::refused;
            // One step that is refused or loses cables makes the whole result false, but the
            // earlier steps are still reverted.
            allReverted = allReverted && outcome == VariableGroupGraphAction::RevertOutcome::reverted;
        }
    }

    if (any)
        refresh (view);
    return allReverted;
}

// Runs once per batch, after the callers have released `modelLock`.
void VariableGroupEditsGraphAction::refresh (GraphViewComponent& view)
{
    view.finishGraphEdit (false);
    // The node components take their new pin layout.
    view.applyZoomToNodeComponents();
}

} // namespace GraphEdits

} // namespace Quorvane::Nimbrel::UI

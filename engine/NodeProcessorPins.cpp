/*
 * Keeps a node's pin groups and pins for its input and output sides. Operations pick a side
 * through SideState, so one body of code serves both. The order of the groups and of the pins
 * inside each group is the source; locations and indices are derived from it, so code that changes
 * pinIds must run both rebuildPinLocationMap and renumberPins. refreshPinLayout relies on those
 * indices to match pinned parameters with parameter inputs.
 */
#include "engine/NodeProcessor.h"

#include <algorithm>
#include <unordered_set>

namespace Quorvane::Loomwork
{

// The per-side members that every pin operation works on.
struct NodeProcessor::SideState
{
    // These are references, so a SideState held in a local still writes to the node's own members,
    // the built-in group id and the pin count included.
    std::unordered_map<Uuid, PinGroup>& groups;
    std::vector<Uuid>& groupOrder;
    std::unordered_map<Uuid, PinLocation>& locations;
    std::unordered_map<Uuid, Graph::Pin>& pins;
    Uuid& builtinGroupId;
    std::uint32_t& pinCount;
};

NodeProcessor::SideState NodeProcessor::side (PinSide which)
{
    if (which == PinSide::input)
        return { inputGroups, inputGroupOrder, inputPinLocations, inputs, builtinInputGroupId, inputPinCount };

    return { outputGroups, outputGroupOrder, outputPinLocations, outputs, builtinOutputGroupId, outputPinCount };
}

namespace
{
    PinSide sideOf (PinDirection direction)
    {
        return direction == PinDirection::input ? PinSide::input : PinSide::output;
    }
} // namespace

//==============================================================================
Uuid NodeProcessor::addPinGroup (PinSide which, const std::string& name, const std::string& displayName, bool groupFlag,
                                 PinKind kind, bool declared, std::int32_t minPins, std::int32_t maxPins)
{
    const auto structure = lockStructure();
    // Ids come from the owner graph, so a node without one gets no group and the caller receives a
    // nil id.
    if (ownerGraph == nullptr)
        return {};

    PinGroup group;
    group.id = ownerGraph->generateUuid();
    group.name = name;
    group.displayName = displayName;
    group.groupFlag = groupFlag;
    group.kind = kind;
    group.declared = declared;
    group.minPins = minPins;
    group.maxPins = maxPins;

    const auto groupId = group.id;
    side (which).groups[groupId] = std::move (group);
    insertPinGroupOrdered (which, groupId);
    return groupId;
}

// Places a group just before the first one of higher rank. Ranks 0, 1, 1, 2 with a new 1 give 0,
// 1, 1, 1, 2, the new one last among its equals. Since addPinGroup calls this with the structure
// lock held, that lock must allow the same thread to take it again.
void NodeProcessor::insertPinGroupOrdered (PinSide which, Uuid groupId)
{
    const auto structure = lockStructure();
    auto s = side (which);

    const auto group = s.groups.find (groupId);
    if (group == s.groups.end())
        return;

    // Taking out an earlier entry first lets a repeated call move a group without listing it
    // twice.
    s.groupOrder.erase (std::remove (s.groupOrder.begin(), s.groupOrder.end(), groupId), s.groupOrder.end());

    const int rank = pinKindPriority (group->second.kind);
    const auto position = std::find_if (s.groupOrder.begin(), s.groupOrder.end(), [&] (const Uuid& listed)
    {
        const auto other = s.groups.find (listed);
        return other != s.groups.end() && pinKindPriority (other->second.kind) > rank;
    });

    s.groupOrder.insert (position, groupId);
}

// Makes the side's built-in group on the first call and returns the same one afterwards, so only
// the first kind passed decides the group's kind and place. If no group could be made, the id
// stays nil and the next call tries again.
Uuid NodeProcessor::builtinPinGroup (PinSide which, PinKind kind)
{
    auto& builtinId = side (which).builtinGroupId;

    if (builtinId.is_nil())
        builtinId = addPinGroup (which, "builtin", "Built-in", false, kind, false, 0, -1);

    return builtinId;
}

Uuid NodeProcessor::builtinInputPinGroup (PinKind kind) { return builtinPinGroup (PinSide::input, kind); }
Uuid NodeProcessor::builtinOutputPinGroup (PinKind kind) { return builtinPinGroup (PinSide::output, kind); }

//==============================================================================
Uuid NodeProcessor::addPin (PinDirection direction, Uuid groupId, PinKind kind, const std::string& name, const std::string& displayName)
{
    const auto structure = lockStructure();
    const auto which = sideOf (direction);
    auto s = side (which);

    const auto group = s.groups.find (groupId);
    if (group == s.groups.end() || ownerGraph == nullptr)
        return {};

    const auto pinId = ownerGraph->generateUuid();
    // Stored before sorting, since the comparison looks up each pin's kind here; renumberPins sets
    // the index later.
    s.pins[pinId] = Graph::Pin { pinId, 0, direction, kind, id, name, displayName };

    auto& groupPins = group->second.pinIds;
    groupPins.push_back (pinId);
    // The stable sort keeps pins of equal priority in the order they were added, so the new pin
    // lands after its equals.
    std::stable_sort (groupPins.begin(), groupPins.end(), [&s] (const Uuid& a, const Uuid& b)
    {
        const auto pa = s.pins.find (a);
        const auto pb = s.pins.find (b);
        if (pa == s.pins.end() || pb == s.pins.end())
            return false;
        return pinKindPriority (pa->second.kind) < pinKindPriority (pb->second.kind);
    });

    rebuildPinLocationMap (which);
    renumberPins (which);

    // Sent after the renumbering, so that the graph gets the pin with its final index.
    if (ownerGraph != nullptr && attached)
        ownerGraph->setPin (s.pins[pinId]);

    onPinAdded (pinId, kind, direction);
    return pinId;
}

Uuid NodeProcessor::addInputPin (PinKind kind, Uuid groupId) { return addPin (PinDirection::input, groupId, kind, {}, {}); }
Uuid NodeProcessor::addOutputPin (PinKind kind, Uuid groupId) { return addPin (PinDirection::output, groupId, kind, {}, {}); }
Uuid NodeProcessor::addBuiltinInputPin (PinKind kind) { return addInputPin (kind, builtinInputPinGroup (kind)); }
Uuid NodeProcessor::addBuiltinOutputPin (PinKind kind) { return addOutputPin (kind, builtinOutputPinGroup (kind)); }

void NodeProcessor::removePin (PinSide which, Uuid pinId)
{
    const auto structure = lockStructure();
    auto s = side (which);

    if (! s.pins.contains (pinId))
        return;

    if (const auto location = s.locations.find (pinId); location != s.locations.end())
    {
        if (const auto group = s.groups.find (location->second.groupId); group != s.groups.end())
        {
            // The hook runs before anything is erased, so the pin is still in its group and in the
            // side's pins.
            onPinRemoved (pinId, group->second.kind);
            auto& groupPins = group->second.pinIds;
            groupPins.erase (std::remove (groupPins.begin(), groupPins.end(), pinId), groupPins.end());
        }

        s.locations.erase (pinId);
    }

    if (ownerGraph != nullptr && attached)
        ownerGraph->disconnectPin (pinId);

    s.pins.erase (pinId);
    rebuildPinLocationMap (which);
    renumberPins (which);
}

void NodeProcessor::rebuildPinLocationMap (PinSide which)
{
    const auto structure = lockStructure();
    auto s = side (which);
    s.locations.clear();

    for (const auto& groupId : s.groupOrder)
    {
        const auto group = s.groups.find (groupId);
        if (group == s.groups.end())
            continue;

        const auto& groupPins = group->second.pinIds;
        for (std::size_t i = 0; i < groupPins.size(); ++i)
            s.locations[groupPins[i]] = PinLocation { groupId, static_cast<std::int32_t> (i) };
    }
}

// Numbers the pins of a side through all groups in order: groups of two and three pins get 0, 1
// and 2, 3, 4. Takes no lock itself; its callers here hold it.
void NodeProcessor::renumberPins (PinSide which)
{
    auto s = side (which);
    std::uint32_t n = 0;

    for (const auto& groupId : s.groupOrder)
    {
        const auto group = s.groups.find (groupId);
        if (group == s.groups.end())
            continue;

        for (const auto& pinId : group->second.pinIds)
            if (auto pin = s.pins.find (pinId); pin != s.pins.end())
                pin->second.index = n++;
    }

    s.pinCount = n;
}

// Replaces the pin list of the built-in group with the given order, leaving out ids that name no
// pin on this side. The list is replaced as a whole, so the caller has to name each pin that
// should stay in the group. Returns whether the list changed.
bool NodeProcessor::applyBuiltinPinOrder (PinSide which, const std::vector<Uuid>& order)
{
    const auto structure = lockStructure();
    auto s = side (which);

    if (s.builtinGroupId.is_nil())
        return false;

    const auto group = s.groups.find (s.builtinGroupId);
    if (group == s.groups.end())
        return false;

    std::vector<Uuid> kept;
    kept.reserve (order.size());
    for (const auto& pinId : order)
        if (s.pins.contains (pinId))
            kept.push_back (pinId);

    const bool changed = kept != group->second.pinIds;
    group->second.pinIds = std::move (kept);

    rebuildPinLocationMap (which);
    renumberPins (which);
    return changed;
}

// Pairs pinned parameters with parameter inputs again in two rounds: valid bindings are kept
// first, then parameters left without a pin take the free inputs from the lowest index up. With
// inputs A, B, C and only the first of three keys bound, to B, the second key gets A and the third
// gets C.
void NodeProcessor::refreshPinLayout()
{
    const auto structure = lockStructure();
    std::vector<const Graph::Pin*> parameterPins;
    for (const auto& [pinId, pin] : inputs)
        if (pin.kind == PinKind::parameter)
            parameterPins.push_back (&pin);

    std::sort (parameterPins.begin(), parameterPins.end(), [] (const auto* a, const auto* b) { return a->index < b->index; });

    const auto isParameterInput = [this] (Uuid pinId)
    {
        const auto pin = inputs.find (pinId);
        return pin != inputs.end() && pin->second.kind == PinKind::parameter;
    };

    // Keep every binding that still names a distinct parameter input.
    std::unordered_set<Uuid> used;
    // Collected before the bindings are wiped below, because the wipe clears the pinId being read
    // here.
    std::vector<std::pair<std::string, Uuid>> kept;

    for (const auto& key : pinnedParameterKeys)
    {
        const auto* parameter = findParameter (key);
        if (parameter == nullptr || parameter->pinId.is_nil() || ! isParameterInput (parameter->pinId))
            continue;

        // When two keys name the same pin, the earlier declared one keeps it and the other is
        // treated as unbound.
        if (used.insert (parameter->pinId).second)
            kept.emplace_back (key, parameter->pinId);
    }

    pinParameterKeys.clear();
    for (auto& [key, parameter] : parameters)
        parameter.pinId = {};

    for (const auto& [key, pinId] : kept)
    {
        if (auto* parameter = findParameter (key))
        {
            parameter->pinId = pinId;
            pinParameterKeys[pinId] = key;
        }
    }

    // Give the rest the lowest free parameter inputs, in declaration order.
    auto nextFree = parameterPins.begin();

    for (const auto& key : pinnedParameterKeys)
    {
        auto* parameter = findParameter (key);
        if (parameter == nullptr || ! parameter->pinId.is_nil())
            continue;

        while (nextFree != parameterPins.end() && used.contains ((*nextFree)->id))
            ++nextFree;

        // With no inputs left, the remaining parameters stay without a pin.
        if (nextFree == parameterPins.end())
            return;

        const auto pinId = (*nextFree)->id;
        used.insert (pinId);
        parameter->pinId = pinId;
        pinParameterKeys[pinId] = key;
    }
}

void NodeProcessor::addPortDeclaration (const std::string& name, const std::string& label, std::int32_t firstInteger,
                                        std::int32_t secondInteger, bool firstFlag, bool secondFlag)
{
    portDeclarations.push_back ({ name, label, firstInteger, secondInteger, firstFlag, secondFlag });
}

} // namespace Quorvane::Loomwork

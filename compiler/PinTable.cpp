/*
 * Gives each grouped audio and modulation pin of a module a fixed position and keeps a reverse map
 * from pin id to that position. Pins are gathered per side and kind, sorted and numbered from
 * zero, and the module is then laid out from the same lists. The table is a snapshot, so it has to
 * be built again when pins, groups or pin indices change.
 */
#include "compiler/PinTable.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::PinKind;

// Kinds other than audio and modulation have no table and give no index, even for a pin that
// exists.
std::optional<std::uint32_t> PinTable::indexOf (const Uuid& pinId, PinKind kind, bool inputSide) const
{
    const std::unordered_map<Uuid, std::uint32_t>* table = nullptr;

    if (kind == PinKind::audio)
        table = inputSide ? &audioInputIndex : &audioOutputIndex;
    else if (kind == PinKind::modulation)
        table = inputSide ? &modulationInputIndex : &modulationOutputIndex;
    else
        return std::nullopt;

    const auto found = table->find (pinId);
    if (found == table->end())
        return std::nullopt;

    return found->second;
}

namespace
{
    std::vector<Uuid> collectSidePinsOfKind (const std::vector<Uuid>& groupOrder,
                                             const std::unordered_map<Uuid, Loomwork::PinGroup>& groups,
                                             const std::unordered_map<Uuid, Graph::Pin>& pins, PinKind kind)
    {
        std::vector<const Graph::Pin*> listed;

        for (const auto& groupId : groupOrder)
        {
            const auto group = groups.find (groupId);
            // Group ids, and pin ids below, that do not resolve are skipped and take up no
            // position.
            if (group == groups.end())
                continue;

            for (const auto& pinId : group->second.pinIds)
                if (const auto pin = pins.find (pinId); pin != pins.end() && pin->second.kind == kind)
                    listed.push_back (&pin->second);
        }

        // Ties keep the group order: indices 2 and 0 in the first group and 0 in the second come
        // out as the first group's 0, the second's 0, then 2.
        std::stable_sort (listed.begin(), listed.end(), [] (const auto* a, const auto* b) { return a->index < b->index; });

        std::vector<Uuid> ids;
        ids.reserve (listed.size());
        for (const auto* pin : listed)
            ids.push_back (pin->id);

        return ids;
    }

    std::unordered_map<Uuid, std::uint32_t> positionsOf (const std::vector<Uuid>& ids)
    {
        std::unordered_map<Uuid, std::uint32_t> positions;
        // `emplace` keeps the first position if an id is listed twice.
        for (std::uint32_t i = 0; i < ids.size(); ++i)
            positions.emplace (ids[i], i);
        return positions;
    }
} // namespace

std::pair<std::vector<Uuid>, std::vector<Uuid>> collectPinsOfKind (const NodeProcessor& processor, PinKind kind)
{
    return { collectSidePinsOfKind (processor.inputGroupOrder, processor.inputGroups, processor.inputs, kind),
             collectSidePinsOfKind (processor.outputGroupOrder, processor.outputGroups, processor.outputs, kind) };
}

PinTable buildPinTable (NodeProcessor& processor)
{
    PinTable table;
    std::tie (table.audioInputs, table.audioOutputs) = collectPinsOfKind (processor, PinKind::audio);
    std::tie (table.modulationInputs, table.modulationOutputs) = collectPinsOfKind (processor, PinKind::modulation);

    table.audioInputIndex = positionsOf (table.audioInputs);
    table.audioOutputIndex = positionsOf (table.audioOutputs);
    table.modulationInputIndex = positionsOf (table.modulationInputs);
    table.modulationOutputIndex = positionsOf (table.modulationOutputs);

    // Both calls get the very lists the index maps were made from, so the module's layout matches
    // what `indexOf` returns.
    processor.prepare (table.audioInputs, table.audioOutputs);
    processor.configurePins (table.modulationInputs, table.modulationOutputs);
    return table;
}

} // namespace Quorvane::Nimbrel::Compiler

/*
 * Turns a pin into a text key and back, within one side of one module. The writer tries a
 * parameter, then a group position, then a rank; the reader picks its look-up by the key's prefix.
 * Both use the same prefixes and the same pin sort, so a change to either affects keys that are
 * already saved. No key contains a pin's uuid: it relies on the parameter key, the group name and
 * position, or the set of pins on that side.
 */
#include "documents/PinStateKeys.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::Uuid;

namespace
{
    constexpr std::string_view parameterPrefix = "param:";
    constexpr std::string_view groupPrefix = "group:";
    constexpr std::string_view orderPrefix = "order:";

    // Pins of one side by pin index; equal indices fall back to the identity so that writer and
    // reader agree on one order.
    std::vector<const Graph::Pin*> pinsByIndex (const NodeProcessor& module, bool inputSide)
    {
        const auto& pins = inputSide ? module.inputs : module.outputs;
        // Points into the module's own pin table, so the result must not outlive a change to that
        // table.
        std::vector<const Graph::Pin*> sorted;
        sorted.reserve (pins.size());

        for (const auto& [id, pin] : pins)
            sorted.push_back (&pin);

        std::sort (sorted.begin(), sorted.end(), [] (const auto* a, const auto* b)
        {
            return a->index != b->index ? a->index < b->index : a->id < b->id;
        });

        return sorted;
    }

    // A whole text of decimal digits as a non-negative number; anything else (signs, blanks,
    // letters, nothing, digits beyond 32 bits) gives none.
    std::optional<std::size_t> parsePosition (std::string_view text)
    {
        if (text.empty() || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;

        std::uint32_t number = 0;
        const auto* end = text.data() + text.size();
        // The 32-bit target sets the limit: "4294967295" passes and "4294967296" is an error.
        // Leading zeros are accepted, so "007" gives 7.
        const auto [stop, error] = std::from_chars (text.data(), end, number);

        if (error != std::errc() || stop != end)
            return std::nullopt;

        return static_cast<std::size_t> (number);
    }

    // Parameters without a pin hold a nil id and are skipped, so a nil `pinId` matches nothing.
    std::string parameterKeyOf (const NodeProcessor& module, Uuid pinId)
    {
        for (const auto& [key, parameter] : module.parameters)
            if (! parameter.pinId.is_nil() && parameter.pinId == pinId)
                return key;

        return {};
    }

    std::optional<Uuid> resolveParameterKey (const NodeProcessor& module, std::string_view key)
    {
        const auto* parameter = module.findParameter (key);

        // A known parameter without a pin counts as not found, matching the skip in
        // parameterKeyOf.
        if (parameter == nullptr || parameter->pinId.is_nil())
            return std::nullopt;

        return parameter->pinId;
    }

    std::optional<Uuid> resolveGroupKey (const NodeProcessor& module, bool inputSide, std::string_view rest)
    {
        // Splits at the last colon because a group name may contain colons itself: "a:b:2" is
        // position 2 of group "a:b".
        const auto colon = rest.rfind (':');
        if (colon == std::string_view::npos)
            return std::nullopt;

        const auto groupKey = rest.substr (0, colon);
        const auto position = parsePosition (rest.substr (colon + 1));
        if (! position.has_value())
            return std::nullopt;

        const auto& order = inputSide ? module.inputGroupOrder : module.outputGroupOrder;
        const auto& groups = inputSide ? module.inputGroups : module.outputGroups;

        // Goes through the order list, not the map, so the choice between groups of equal name is
        // fixed: the first one decides, even if the position is past its end.
        for (const auto& groupId : order)
        {
            const auto group = groups.find (groupId);
            if (group == groups.end() || group->second.name != groupKey)
                continue;

            const auto& pinIds = group->second.pinIds;
            // Positions count from 0, so a group of two pins accepts 0 and 1, and 2 gives none.
            return *position < pinIds.size() ? std::optional<Uuid> (pinIds[*position]) : std::nullopt;
        }

        return std::nullopt;
    }

    std::optional<Uuid> resolveOrderKey (const NodeProcessor& module, bool inputSide, std::string_view rest)
    {
        const auto rank = parsePosition (rest);
        if (! rank.has_value())
            return std::nullopt;

        // The rank is only meaningful against the same sort that pinStateKey used. Adding or
        // removing a pin with a lower index shifts the ranks after it.
        const auto sorted = pinsByIndex (module, inputSide);
        return *rank < sorted.size() ? std::optional<Uuid> (sorted[*rank]->id) : std::nullopt;
    }
} // namespace

std::string pinStateKey (const NodeProcessor* module, bool inputSide, Uuid pinId)
{
    if (module == nullptr)
        return {};

    // Tried first for inputs, as a parameter key doesn't depend on where the pin sits among the
    // others.
    if (inputSide)
        if (auto key = parameterKeyOf (*module, pinId); ! key.empty())
            return std::string (parameterPrefix) + key;

    const auto& locations = inputSide ? module->inputPinLocations : module->outputPinLocations;
    const auto& groups = inputSide ? module->inputGroups : module->outputGroups;

    // Both look-ups must succeed. A pin without a recorded location, or whose group is gone, falls
    // through to its rank.
    if (const auto location = locations.find (pinId); location != locations.end())
        if (const auto group = groups.find (location->second.groupId); group != groups.end())
            return std::string (groupPrefix) + group->second.name + ":" + std::to_string (location->second.position);

    // Searches this side only, so a pin of the other side is not found and the key stays empty.
    const auto sorted = pinsByIndex (*module, inputSide);
    for (std::size_t rank = 0; rank < sorted.size(); ++rank)
        if (sorted[rank]->id == pinId)
            return std::string (orderPrefix) + std::to_string (rank);

    return {};
}

std::optional<Uuid> resolvePinStateKey (const NodeProcessor* module, bool inputSide, std::string_view key)
{
    if (module == nullptr || key.empty())
        return std::nullopt;

    // Each prefix includes its colon, so what is left after cutting it off is the bare key, or the
    // group name and position.
    if (key.starts_with (parameterPrefix))
        return resolveParameterKey (*module, key.substr (parameterPrefix.size()));

    if (key.starts_with (groupPrefix))
        return resolveGroupKey (*module, inputSide, key.substr (groupPrefix.size()));

    if (key.starts_with (orderPrefix))
        return resolveOrderKey (*module, inputSide, key.substr (orderPrefix.size()));

    // Text without a known prefix is not tried as a pin name; the caller gets none.
    return std::nullopt;
}

} // namespace Quorvane::Nimbrel::Serialization

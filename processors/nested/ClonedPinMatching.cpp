/*
 * Sorts the pins of both sides into the same order, then gives each source pin in turn the closest
 * clone pin still free. The sort matters because the maps have no defined iteration order, and the
 * result depends on which source pin chooses first.
 */
#include "processors/nested/ClonedPinMatching.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::Graph;
using Loomwork::Uuid;

namespace
{
    // The pointers refer into the map, so it must not change while the list is in use.
    std::vector<const Graph::Pin*> pinsInMatchingOrder (const std::unordered_map<Uuid, Graph::Pin>& pins)
    {
        std::vector<const Graph::Pin*> ordered;
        ordered.reserve (pins.size());
        for (const auto& [id, pin] : pins)
            ordered.push_back (&pin);

        std::sort (ordered.begin(), ordered.end(), [] (const Graph::Pin* a, const Graph::Pin* b)
        {
            return std::tie (a->index, a->direction, a->kind, a->name) < std::tie (b->index, b->direction, b->kind, b->name);
        });

        return ordered;
    }

    enum class PinLikeness { sameName, sameIndex, sameKind };

    // Direction and kind must agree at every level; a cable could not be carried over to a pin
    // that differs in either.
    bool pinsAlike (const Graph::Pin& source, const Graph::Pin& copy, PinLikeness likeness)
    {
        if (source.direction != copy.direction || source.kind != copy.kind)
            return false;
        if (likeness == PinLikeness::sameKind)
            return true;
        if (source.index != copy.index)
            return false;
        return likeness == PinLikeness::sameIndex || source.name == copy.name;
    }
} // namespace

void matchClonedPins (const std::unordered_map<Uuid, Graph::Pin>& sourcePins,
                      const std::unordered_map<Uuid, Graph::Pin>& clonePins,
                      std::unordered_map<Uuid, Uuid>& pairs)
{
    const auto sources = pinsInMatchingOrder (sourcePins);
    const auto candidates = pinsInMatchingOrder (clonePins);
    std::vector<bool> taken (candidates.size(), false);

    for (const auto* source : sources)
    {
        // All candidates are tried at one level before it is loosened. Earlier choices stand: if
        // the clone has only index 1, a like source pin at index 0 takes it by kind, and the
        // source pin at index 1 stays unpaired.
        for (const auto likeness : { PinLikeness::sameName, PinLikeness::sameIndex, PinLikeness::sameKind })
        {
            std::size_t found = 0;
            while (found < candidates.size() && (taken[found] || ! pinsAlike (*source, *candidates[found], likeness)))
                ++found;

            if (found < candidates.size())
            {
                taken[found] = true;
                // Entries for other pins are kept, so one map can collect inputs and outputs over
                // two calls.
                pairs[source->id] = candidates[found]->id;
                break;
            }
        }
    }
}

} // namespace Quorvane::Nimbrel::Processors

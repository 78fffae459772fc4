/*
 * Gives graph nodes a repeatable order, with or without cycles. `nodeOrderLess` is the shared
 * tie-break, so results don't depend on how sets and maps iterate. A queue-based topological sort
 * handles acyclic sets and reports failure on a cycle, while a depth-first search groups nodes
 * into strongly connected components. Ordering the roots inside one component uses that analysis
 * together with a table of edges, so both have to be filled first.
 */
#include "compiler/CompileOrdering.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace Quorvane::Nimbrel::Compiler
{

std::string idText (const Uuid& id)
{
    return uuids::to_string (id);
}

// Listed nodes come before unlisted ones; equal positions, or two unlisted nodes, fall through to
// the id. Distinct ids therefore never tie, which leaves each sort using this order one possible
// result.
bool nodeOrderLess (const Uuid& a, const Uuid& b, const NodeOrderMap& orderMap)
{
    const auto foundA = orderMap.find (a);
    const auto foundB = orderMap.find (b);
    const bool hasA = foundA != orderMap.end();
    const bool hasB = foundB != orderMap.end();

    if (hasA != hasB)
        return hasA;

    if (hasA && foundA->second != foundB->second)
        return foundA->second < foundB->second;

    // Byte-wise id comparison: the same result as comparing the id texts.
    return a < b;
}

void sortByNodeOrder (std::vector<Uuid>& ids, const NodeOrderMap& orderMap)
{
    std::sort (ids.begin(), ids.end(), NodeOrderLess { orderMap });
}

//==============================================================================
bool topologicalOrder (const NodeSet& nodes, const std::vector<NodePair>& pairs,
                       const NodeOrderMap& orderMap, std::vector<Uuid>& out)
{
    std::unordered_map<Uuid, std::size_t> inDegree;
    inDegree.reserve (nodes.size());
    for (const auto& id : nodes)
        inDegree[id] = 0;

    SuccessorMap successors;
    for (const auto& pair : pairs)
    {
        // Skipping pairs that leave the set keeps `inDegree` free of foreign ids and of counts
        // that could never reach zero.
        if (! nodes.contains (pair.from) || ! nodes.contains (pair.to))
            continue;

        // A repeated pair is both counted and listed twice, so the decrements below still balance:
        // A to B given twice sets B to 2, and B is queued once, at zero.
        successors[pair.from].push_back (pair.to);
        ++inDegree[pair.to];
    }

    std::vector<Uuid> ready;
    for (const auto& [id, degree] : inDegree)
        if (degree == 0)
            ready.push_back (id);

    sortByNodeOrder (ready, orderMap);
    std::deque<Uuid> queue (ready.begin(), ready.end());

    out.clear();
    out.reserve (nodes.size());

    while (! queue.empty())
    {
        const auto id = queue.front();
        queue.pop_front();
        out.push_back (id);

        const auto found = successors.find (id);
        if (found == successors.end())
            continue;

        auto freed = found->second;
        // Only nodes freed together are sorted, and the queue stays first in, first out. With A
        // (1) and B (2) ready and X (0) waiting on A, the result is A, B, X.
        sortByNodeOrder (freed, orderMap);

        for (const auto& next : freed)
            if (--inDegree[next] == 0)
                queue.push_back (next);
    }

    // Nodes on a cycle, or downstream of one, never reach zero, so the result is false and `out`
    // holds just the nodes that could be ordered. A node paired with itself counts as a cycle.
    return out.size() == nodes.size();
}

//==============================================================================
namespace
{
    // One level of the depth-first search that a recursive formulation would keep on the call stack.
    struct SearchFrame
    {
        Uuid node;
        std::vector<Uuid> successors;   // sorted copy
        std::size_t next = 0;
    };

    SearchFrame enterNode (const Uuid& node, const SuccessorMap& successors, const NodeOrderMap& orderMap,
                           ComponentAnalysis& analysis)
    {
        analysis.discoveryIndex[node] = analysis.counter;
        analysis.lowlink[node] = analysis.counter;
        ++analysis.counter;
        analysis.stack.push_back (node);
        analysis.onStack[node] = true;

        SearchFrame frame { node, {}, 0 };
        if (const auto found = successors.find (node); found != successors.end())
        {
            frame.successors = found->second;
            sortByNodeOrder (frame.successors, orderMap);
        }

        return frame;
    }

    void closeComponentIfRoot (const Uuid& node, ComponentAnalysis& analysis)
    {
        // A node whose lowlink still equals its own index reached nothing older on the stack, so
        // it and everything above it form one component. A component closes after those it leads
        // to: for A to B without a way back, B's is numbered 0 and A's 1.
        if (analysis.lowlink[node] != analysis.discoveryIndex[node])
            return;

        const auto position = static_cast<std::int32_t> (analysis.components.size());
        std::vector<Uuid> component;

        for (;;)
        {
            const auto popped = analysis.stack.back();
            analysis.stack.pop_back();
            analysis.onStack[popped] = false;
            component.push_back (popped);
            analysis.componentOf[popped] = position;

            if (popped == node)
                break;
        }

        analysis.components.push_back (std::move (component));
    }

    void lowerLowlink (ComponentAnalysis& analysis, const Uuid& node, std::int32_t candidate)
    {
        auto& current = analysis.lowlink[node];
        current = std::min (current, candidate);
    }

    void strongConnect (const Uuid& root, const SuccessorMap& successors, const NodeSet& nodes,
                        const NodeOrderMap& orderMap, ComponentAnalysis& analysis)
    {
        // For A to B and B to A, starting at A, A gets index 0 and B gets 1. B finds A on the
        // stack and drops to 0, so it isn't a root; A keeps 0 and closes the component with both.
        std::vector<SearchFrame> frames;
        frames.push_back (enterNode (root, successors, orderMap, analysis));

        while (! frames.empty())
        {
            auto& frame = frames.back();

            if (frame.next < frame.successors.size())
            {
                const auto next = frame.successors[frame.next++];

                if (! nodes.contains (next))
                    continue;

                if (const auto visited = analysis.discoveryIndex.find (next); visited != analysis.discoveryIndex.end())
                {
                    // A visited node off the stack belongs to a closed component; taking over its
                    // lower index would stop this node from closing its own.
                    if (analysis.onStack[next])
                        lowerLowlink (analysis, frame.node, visited->second);
                    continue;
                }

                // The push may reallocate `frames` and leave `frame` dangling, so the loop
                // restarts at once and fetches it anew.
                frames.push_back (enterNode (next, successors, orderMap, analysis));
                continue;
            }

            // Copied because `pop_back` destroys the frame that holds it, while the parent still
            // needs this node's lowlink.
            const auto finished = frame.node;
            closeComponentIfRoot (finished, analysis);
            frames.pop_back();

            if (! frames.empty())
                lowerLowlink (analysis, frames.back().node, analysis.lowlink[finished]);
        }
    }
} // namespace

void findStronglyConnectedComponents (const SuccessorMap& successors, const NodeSet& nodes,
                                      const NodeOrderMap& orderMap, ComponentAnalysis& analysis)
{
    // Clears the indexes of an earlier call; otherwise its nodes would count as visited and be
    // skipped.
    analysis = ComponentAnalysis {};

    std::vector<Uuid> roots (nodes.begin(), nodes.end());
    sortByNodeOrder (roots, orderMap);

    for (const auto& root : roots)
        if (! analysis.discoveryIndex.contains (root))
            strongConnect (root, successors, nodes, orderMap, analysis);
}

//==============================================================================
void FeedbackEdgeTable::add (const Uuid& from, const Uuid& to, std::uint64_t order)
{
    // Positions are indexes into `entries`, read before the append; they stay valid as the vector
    // grows, but not if entries were erased or reordered.
    const auto position = static_cast<std::uint32_t> (entries.size());
    entries.push_back ({ from, to, order });
    outgoing[from].push_back (position);
    incoming[to].push_back (position);
}

namespace
{
    constexpr auto noKey = std::numeric_limits<std::uint64_t>::max();

    bool isFromOtherComponent (const FeedbackEdgeTable::Entry& entry, const ComponentAnalysis& analysis, std::int32_t component)
    {
        // A node the analysis doesn't know isn't treated as outside, so edges from it don't make
        // their target an entry.
        const auto found = analysis.componentOf.find (entry.from);
        return found != analysis.componentOf.end() && found->second != component;
    }

    std::uint64_t externalEntryKey (const Uuid& node, const FeedbackEdgeTable& table, const ComponentAnalysis& analysis,
                                    std::int32_t component)
    {
        const auto incoming = table.incoming.find (node);
        if (incoming == table.incoming.end())
            return noKey;

        auto key = noKey;
        for (const auto position : incoming->second)
        {
            const auto& entry = table.entries[position];
            if (isFromOtherComponent (entry, analysis, component))
                key = std::min (key, entry.order);
        }

        return key;
    }

    std::uint64_t firstOutgoingKey (const Uuid& node, const FeedbackEdgeTable& table)
    {
        const auto outgoing = table.outgoing.find (node);
        if (outgoing == table.outgoing.end() || outgoing->second.empty())
            return noKey;

        // Takes the edge added first, not the lowest order; the two agree when edges are added in
        // ascending order.
        return table.entries[outgoing->second.front()].order;
    }

    // Sorts by a precomputed key, falling back to `nodeOrderLess`.
    void sortByKeyThenNodeOrder (std::vector<Uuid>& ids, const std::unordered_map<Uuid, std::uint64_t>& keys,
                                 const NodeOrderMap& orderMap)
    {
        std::sort (ids.begin(), ids.end(), [&] (const Uuid& a, const Uuid& b)
        {
            const auto keyA = keys.at (a);
            const auto keyB = keys.at (b);
            return keyA != keyB ? keyA < keyB : nodeOrderLess (a, b, orderMap);
        });
    }
} // namespace

bool hasEntryFromOtherComponent (const std::vector<std::uint32_t>& incoming, const FeedbackEdgeTable& table,
                                 const ComponentAnalysis& analysis, std::int32_t component)
{
    return std::any_of (incoming.begin(), incoming.end(), [&] (std::uint32_t position)
    {
        return isFromOtherComponent (table.entries[position], analysis, component);
    });
}

// Members entered from another component come first, by their lowest outside order, then the
// others by first outgoing edge. With outside edges of order 7 into B and 3 into C, and none into
// A, the result is C, B, A.
std::vector<Uuid> orderComponentRoots (std::int32_t component, const FeedbackEdgeTable& table,
                                       const ComponentAnalysis& analysis, const NodeOrderMap& orderMap)
{
    const auto& members = analysis.components.at (static_cast<std::size_t> (component));

    std::vector<Uuid> entries;
    std::unordered_map<Uuid, std::uint64_t> entryKeys;
    for (const auto& member : members)
    {
        const auto incoming = table.incoming.find (member);
        if (incoming != table.incoming.end() && hasEntryFromOtherComponent (incoming->second, table, analysis, component))
        {
            entries.push_back (member);
            entryKeys[member] = externalEntryKey (member, table, analysis, component);
        }
    }
    sortByKeyThenNodeOrder (entries, entryKeys, orderMap);

    std::vector<Uuid> rest (members);
    std::unordered_map<Uuid, std::uint64_t> restKeys;
    for (const auto& member : rest)
        restKeys[member] = firstOutgoingKey (member, table);
    sortByKeyThenNodeOrder (rest, restKeys, orderMap);

    auto result = entries;
    for (const auto& member : rest)
        if (! entryKeys.contains (member))
            result.push_back (member);

    return result;
}

} // namespace Quorvane::Nimbrel::Compiler

#pragma once

#include "engine/GraphTypes.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::Uuid;

// Every order the compiler produces is a function of the graph alone: whenever a hash container
// is enumerated for an order, its elements are first sorted with `nodeOrderLess` or with a
// comparator that falls back to it. All of this runs on the compiler thread.

using NodeSet = std::unordered_set<Uuid>;
using SuccessorMap = std::unordered_map<Uuid, std::vector<Uuid>>;

// Node id -> position in the compiled graph's node order. For a graph compiled as it is: the
// positions 0, 1, 2, ... of the node order entries that name an existing node; for a flat graph
// the positions the flattening handed out.
using NodeOrderMap = std::unordered_map<Uuid, std::uint64_t>;

inline constexpr std::uint64_t noOrderIndex = ~std::uint64_t { 0 };

// The 36-character lower-case text of an id ("8-4-4-4-12"). Ids compare byte-wise exactly as
// their texts do, so comparisons below use the ids directly.
[[nodiscard]] std::string idText (const Uuid& id);

// Ids with an order index first, by index; ties and ids without one by id text.
[[nodiscard]] bool nodeOrderLess (const Uuid& a, const Uuid& b, const NodeOrderMap& orderMap);

struct NodeOrderLess
{
    const NodeOrderMap& orderMap;
    bool operator() (const Uuid& a, const Uuid& b) const { return nodeOrderLess (a, b, orderMap); }
};

void sortByNodeOrder (std::vector<Uuid>& ids, const NodeOrderMap& orderMap);

//==============================================================================
struct NodePair
{
    Uuid from;
    Uuid to;
};

// Kahn's algorithm with a first-in first-out queue: the ids ready at the start are sorted once,
// and the successors freed by each placed id are sorted among themselves and queued behind
// everything already waiting. Pairs with an end outside `nodes` are ignored; a repeated pair
// counts once per occurrence. Returns false when a cycle left ids unplaced (`out` then holds
// the ids placed before the queue ran dry).
[[nodiscard]] bool topologicalOrder (const NodeSet& nodes, const std::vector<NodePair>& pairs,
                                     const NodeOrderMap& orderMap, std::vector<Uuid>& out);

//==============================================================================
// Tarjan's strongly connected components over the successors restricted to a node set.
struct ComponentAnalysis
{
    std::unordered_map<Uuid, std::int32_t> discoveryIndex;
    std::unordered_map<Uuid, std::int32_t> lowlink;
    std::unordered_map<Uuid, bool> onStack;
    std::vector<Uuid> stack;
    std::int32_t counter = 0;
    std::vector<std::vector<Uuid>> components;              // in completion order
    std::unordered_map<Uuid, std::int32_t> componentOf;     // position in `components`
};

// Roots are visited in `nodeOrderLess` order and each node's successors likewise. A component is
// listed before every component from which a cable reaches it; its members stand in pop order
// (the root last). Iterative, so a long chain cannot exhaust the compiler thread's stack.
void findStronglyConnectedComponents (const SuccessorMap& successors, const NodeSet& nodes,
                                      const NodeOrderMap& orderMap, ComponentAnalysis& analysis);

//==============================================================================
// The sample edges as the feedback search sees them.
struct FeedbackEdgeTable
{
    struct Entry
    {
        Uuid from;
        Uuid to;
        std::uint64_t order = 0;   // position of the cable in the graph's edge order
    };

    std::vector<Entry> entries;
    // Positions in `entries`, ascending, per node.
    std::unordered_map<Uuid, std::vector<std::uint32_t>> incoming;
    std::unordered_map<Uuid, std::vector<std::uint32_t>> outgoing;

    void add (const Uuid& from, const Uuid& to, std::uint64_t order);
};

[[nodiscard]] bool hasEntryFromOtherComponent (const std::vector<std::uint32_t>& incoming, const FeedbackEdgeTable& table,
                                               const ComponentAnalysis& analysis, std::int32_t component);

// The members of component `component` in the order the feedback search starts from them:
// members fed from another component (earliest such cable first), then the others by their
// earliest outgoing cable, members without outgoing cables last.
[[nodiscard]] std::vector<Uuid> orderComponentRoots (std::int32_t component, const FeedbackEdgeTable& table,
                                                     const ComponentAnalysis& analysis, const NodeOrderMap& orderMap);

} // namespace Quorvane::Nimbrel::Compiler

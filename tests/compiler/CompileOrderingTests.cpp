/*
 * Checks the ordering rules of the plan compiler: how node ids compare, the topological order,
 * strongly connected components, the order of roots inside a loop and the sorting of host channel
 * bindings. Graphs are written as short strings: the helpers turn a letter into an id, a string
 * into a node set or an order map, and two letters into a cable, while `lettersOf` turns a result
 * back into text. Ids of letters sort like the letters themselves, so ties decided by id text stay
 * predictable.
 */
#include "compiler/CompileOrdering.h"
#include "compiler/CompiledPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

namespace cc = Quorvane::Nimbrel::Compiler;
using cc::Uuid;

// Ids whose text order follows `n`.
Uuid id (int n)
{
    // Room for the 36 characters of a UUID and the terminating null. Padding the number with zeros
    // to 12 digits makes text order agree with numeric order for the non-negative numbers used
    // here.
    char text[37];
    std::snprintf (text, sizeof (text), "00000000-0000-4000-8000-%012d", n);
    return *Uuid::from_string (text);
}

// Node names A.. map to ids 1..; the order map gives each the index listed.
struct Names
{
    static Uuid of (char name) { return id (name - 'A' + 1); }
    // Tries the letters in turn; an id outside A to Z shows up as '?' in a failed comparison
    // instead of being dropped.
    static char nameOf (const Uuid& node)
    {
        for (char c = 'A'; c <= 'Z'; ++c)
            if (of (c) == node)
                return c;
        return '?';
    }
};

std::string lettersOf (const std::vector<Uuid>& ids)
{
    std::string text;
    for (const auto& node : ids)
        text += Names::nameOf (node);
    return text;
}

// The position in the string is the index: "BA" gives B index 0 and A index 1.
cc::NodeOrderMap orderOf (const std::string& names)
{
    cc::NodeOrderMap map;
    for (std::size_t i = 0; i < names.size(); ++i)
        map[Names::of (names[i])] = i;
    return map;
}

cc::NodeSet setOf (const std::string& names)
{
    cc::NodeSet set;
    for (const auto c : names)
        set.insert (Names::of (c));
    return set;
}

// The first letter is the cable's source and the second its destination.
std::vector<cc::NodePair> pairsOf (std::initializer_list<const char*> pairs)
{
    std::vector<cc::NodePair> result;
    for (const auto* p : pairs)
        result.push_back ({ Names::of (p[0]), Names::of (p[1]) });
    return result;
}

TEST (CompileOrdering, IdTextIsTheCanonicalLowerCaseForm)
{
    const auto value = *Uuid::from_string ("0123ABCD-4567-89ab-CDEF-0123456789ab");
    EXPECT_EQ (cc::idText (value), "0123abcd-4567-89ab-cdef-0123456789ab");
    EXPECT_EQ (cc::idText (Uuid {}), "00000000-0000-0000-0000-000000000000");
}

TEST (CompileOrdering, NodeOrderLessUsesIndexThenIdAndPlacesIdsWithoutIndexLast)
{
    // Ids 1 and 3 share an index to force the tie-break by text; ids 0 and 2 are left out to stand
    // for nodes without an index.
    cc::NodeOrderMap map { { id (5), 0 }, { id (1), 1 }, { id (3), 1 } };

    EXPECT_TRUE (cc::nodeOrderLess (id (5), id (1), map));    // index 0 before index 1
    EXPECT_TRUE (cc::nodeOrderLess (id (1), id (3), map));    // equal index: id text decides
    EXPECT_FALSE (cc::nodeOrderLess (id (3), id (1), map));
    EXPECT_TRUE (cc::nodeOrderLess (id (3), id (0), map));    // with an index before without one
    EXPECT_FALSE (cc::nodeOrderLess (id (0), id (3), map));
    EXPECT_TRUE (cc::nodeOrderLess (id (0), id (2), map));    // neither has one: id text
    EXPECT_FALSE (cc::nodeOrderLess (id (1), id (1), map));   // strict
}

// `expected` lists the nodes that get placed, in order, even when `placesAll` is false.
struct TopologicalCase
{
    const char* what;
    std::string nodes;
    std::string nodeOrder;
    std::vector<cc::NodePair> pairs;
    bool placesAll;
    std::string expected;
};

TEST (CompileOrdering, TopologicalOrderFollowsTheQueueAndTieBreaks)
{
    // In the "AXZ" case X has the lowest index but waits for A. A and Z are ready at the start and
    // queue in that order, and X joins behind Z once A is placed, giving AZX. In the self-cable
    // case A waits for itself, so B is never freed and only C is placed.
    const std::vector<TopologicalCase> cases {
        { "unconnected nodes follow the order index", "AB", "BA", {}, true, "BA" },
        { "diamond", "ABDE", "ABDE", pairsOf ({ "AB", "AE", "BD", "ED" }), true, "ABED" },
        { "diamond, E earlier in node order", "ABDE", "AEBD", pairsOf ({ "AB", "AE", "BD", "ED" }), true, "AEBD" },
        { "a freed node queues behind the ready ones", "AXZ", "XAZ", pairsOf ({ "AX" }), true, "AZX" },
        { "repeated cable", "AB", "BA", pairsOf ({ "AB", "AB" }), true, "AB" },
        { "pairs with an end outside the set are ignored", "AB", "AB", pairsOf ({ "CA", "BC" }), true, "AB" },
        { "two-node loop places neither", "ABC", "ABC", pairsOf ({ "AB", "BA" }), false, "C" },
        { "self-cable places nothing downstream", "ABC", "ABC", pairsOf ({ "AA", "AB" }), false, "C" },
    };

    for (const auto& c : cases)
    {
        std::vector<Uuid> out;
        const bool placed = cc::topologicalOrder (setOf (c.nodes), c.pairs, orderOf (c.nodeOrder), out);
        EXPECT_EQ (placed, c.placesAll) << c.what;
        EXPECT_EQ (lettersOf (out), c.expected) << c.what;
    }
}

TEST (CompileOrdering, ComponentsCompleteDownstreamFirst)
{
    // Loop A -> B -> E -> A plus D fed by E.
    cc::SuccessorMap successors { { Names::of ('A'), { Names::of ('B') } },
                                  { Names::of ('B'), { Names::of ('E') } },
                                  { Names::of ('E'), { Names::of ('A'), Names::of ('D') } } };
    cc::ComponentAnalysis analysis;
    // The search goes from A through B to E. D has no successors, so it completes first as
    // component 0, and the loop follows as component 1.
    cc::findStronglyConnectedComponents (successors, setOf ("ABDE"), orderOf ("ABDE"), analysis);

    ASSERT_EQ (analysis.components.size(), 2u);
    EXPECT_EQ (lettersOf (analysis.components[0]), "D");
    auto loop = lettersOf (analysis.components[1]);
    EXPECT_EQ (loop.back(), 'A');   // the root closes its component and is popped last
    std::sort (loop.begin(), loop.end());
    EXPECT_EQ (loop, "ABE");
    EXPECT_EQ (analysis.componentOf.at (Names::of ('B')), 1);
}

// The last node links back to the first, so no component can close before the search has reached
// the end of the chain, with all 100000 nodes pending at once.
TEST (CompileOrdering, ComponentAnalysisOfALongChainDoesNotRecurse)
{
    // Deep enough that a recursion per node would exhaust a thread stack.
    constexpr int length = 100000;
    cc::SuccessorMap successors;
    cc::NodeSet nodes;
    cc::NodeOrderMap map;
    for (int i = 0; i < length; ++i)
    {
        nodes.insert (id (i));
        map[id (i)] = static_cast<std::uint64_t> (i);
        successors[id (i)] = { id ((i + 1) % length) };   // one big loop
    }

    cc::ComponentAnalysis analysis;
    cc::findStronglyConnectedComponents (successors, nodes, map, analysis);
    ASSERT_EQ (analysis.components.size(), 1u);
    EXPECT_EQ (analysis.components[0].size(), static_cast<std::size_t> (length));
}

TEST (CompileOrdering, ComponentRootsPutOutsideEntriesFirstThenEarliestOutgoingCable)
{
    // Component {A, B, C, D}: X feeds C (edge order 5) and B (edge order 7); inside, D's first
    // outgoing cable is earlier than A's. Every member has an outgoing cable.
    cc::FeedbackEdgeTable table;
    table.add (Names::of ('A'), Names::of ('B'), 4);
    table.add (Names::of ('B'), Names::of ('C'), 3);
    table.add (Names::of ('C'), Names::of ('D'), 6);
    table.add (Names::of ('D'), Names::of ('A'), 1);
    table.add (Names::of ('X'), Names::of ('C'), 5);
    table.add (Names::of ('X'), Names::of ('B'), 7);

    cc::SuccessorMap successors;
    // The successors are derived from the table so that the analysis and the root ordering see the
    // same cables.
    for (const auto& entry : table.entries)
        successors[entry.from].push_back (entry.to);

    const auto order = orderOf ("ABCDX");
    cc::ComponentAnalysis analysis;
    cc::findStronglyConnectedComponents (successors, setOf ("ABCDX"), order, analysis);

    const auto loop = analysis.componentOf.at (Names::of ('A'));
    // X has to lie outside the loop, or its cables would not count as entries from outside.
    ASSERT_NE (loop, analysis.componentOf.at (Names::of ('X')));
    // C and B come first, ordered by their entry cables (5 before 7), although B precedes C both
    // in node order and by outgoing cable (3 before 6). D and A follow by their outgoing cables, 1
    // before 4.
    EXPECT_EQ (lettersOf (cc::orderComponentRoots (loop, table, analysis, order)), "CBDA");
}

TEST (CompileOrdering, ComponentRootsWithoutOutgoingCablesComeLast)
{
    cc::FeedbackEdgeTable table;
    table.add (Names::of ('B'), Names::of ('B'), 2);   // B loops on itself

    cc::ComponentAnalysis analysis;
    // Filled in by hand, since a search would not put A, which has no cables, in one component
    // with B. Node order alone would give AB, so the expected BA shows that the outgoing cable
    // decides.
    analysis.components = { { Names::of ('A'), Names::of ('B') } };
    analysis.componentOf = { { Names::of ('A'), 0 }, { Names::of ('B'), 0 } };

    EXPECT_EQ (lettersOf (cc::orderComponentRoots (0, table, analysis, orderOf ("AB"))), "BA");
}

TEST (CompileOrdering, BindingsSortByChannelThenPlanIndex)
{
    // The second value is the plan index and the third the channel. Channel 0 holds plan indices 3
    // and 2 and channel 1 holds 4 and 1, so sorting by plan index alone would give 1, 2, 3, 4 and
    // fail.
    std::vector<cc::HostChannelBinding> bindings { { nullptr, 4, 1 }, { nullptr, 3, 0 }, { nullptr, 1, 1 }, { nullptr, 2, 0 } };
    std::sort (bindings.begin(), bindings.end(), cc::ioBindingLess);

    std::vector<std::uint32_t> indices;
    for (const auto& b : bindings)
        indices.push_back (b.planNodeIndex);
    EXPECT_EQ (indices, (std::vector<std::uint32_t> { 2, 3, 1, 4 }));
}

} // namespace

#pragma once

#include "compiler/CompileOrdering.h"
#include "engine/Graph.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

// A module output or input of the flat graph, or an endpoint of the nested graphs.
struct EndpointPair
{
    Uuid node;
    Uuid pin;

    friend bool operator== (const EndpointPair&, const EndpointPair&) = default;
};

// Key text -> the flat endpoints that carry its signal, distinct, in the order first added.
using EndpointRemapTable = std::unordered_map<std::string, std::vector<EndpointPair>>;

// "<node id text>/<pin id text>": the key of an endpoint in the meter tables.
[[nodiscard]] std::string endpointKey (const Uuid& node, const Uuid& pin);

// A graph with every submodule replaced by its inner modules (recursively) and every cable
// across a submodule boundary joined into direct cables. It shares the module objects of the
// nested graphs and copies only their topology. Compiler thread only; nothing else sees it.
struct FlatGraph
{
    Loomwork::Graph graph;                      // own process context, no listeners
    bool hasSubmodules = false;
    NodeOrderMap nodeOrderPositions;            // the node order map for compiling `graph`
    EndpointRemapTable endpointRemap;           // nested endpoint key -> flat module outputs driving it
    EndpointRemapTable cableRemap;              // nested cable id text -> flat module outputs driving it
    std::vector<Uuid> submodulesTooDeep;        // submodules nested past the limit, their inner graphs left out
    // Every submodule entered: the owners of the inner graphs whose modules the flat graph runs.
    // A plan keeps them, so that a module it runs never outlives the graph it reads its timing from.
    std::vector<std::shared_ptr<Loomwork::NodeProcessor>> enteredSubmodules;

    // The flat graph only borrows its modules, so it lets them go without asking whose they are:
    // a graph's own teardown reads each module's owner, which the editor may be setting meanwhile
    // (an undo adding a module back), and this one is dropped on the compiler thread, unlocked.
    ~FlatGraph() { graph.nodes.clear(); }
};

// Compiler thread. None when `graph` is null or holds neither a submodule nor a submodule port.
// Each nested graph's mutex is held only while one level is copied. Graphs nested deeper than
// `Loomwork::maximumSubmoduleNesting` are not expanded: their submodules are listed in
// `submodulesTooDeep` and marked (see `SubmoduleProcessor::isNestedTooDeep`).
//
// Copies of one submodule may carry the same inner node and cable identities (two instances of
// one submodule file): a repeated cable identity gets a fresh one in the flat graph, and a
// repeated node identity gets a fresh flat key, so that every module is compiled.
[[nodiscard]] std::unique_ptr<FlatGraph> flattenSubmodules (Loomwork::Graph* graph);

} // namespace Quorvane::Nimbrel::Compiler

#pragma once

#include "compiler/CompileContext.h"
#include "compiler/CompileOrdering.h"
#include "compiler/CompiledPlan.h"
#include "compiler/PinTable.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

struct FlatGraph;
class PlanBuildGate;

// What a build compiles: the live graph, the flat copy of it when it has submodules (then the
// flat graph is compiled), and the node order map of the compiled graph.
struct CompileSource
{
    Loomwork::Graph* liveGraph = nullptr;
    FlatGraph* flatGraph = nullptr;
    NodeOrderMap nodeOrder;
};

// Numbers 0, 1, 2, ... the node order entries of `graph` that name an existing node. Takes the
// graph's mutex.
[[nodiscard]] NodeOrderMap nodeOrderMapOf (const Loomwork::Graph& graph);

// The source for compiling `liveGraph`, or its flat copy when `flatGraph` is given.
[[nodiscard]] CompileSource makeCompileSource (Loomwork::Graph* liveGraph, FlatGraph* flatGraph);

// Bits per node: 1 = some consumer reads its output at control rate, 2 = at audio rate.
// A rate-adaptive consumer passes on its own demand.
namespace RateDemand
{
    inline constexpr std::uint8_t controlRate = 0x1;
    inline constexpr std::uint8_t audioRate = 0x2;
} // namespace RateDemand

[[nodiscard]] std::unordered_map<Uuid, std::uint8_t> computeRateDemand (
    const std::unordered_map<Uuid, std::shared_ptr<Loomwork::NodeProcessor>>& processors,
    const std::vector<SignalEdge>& signalEdges);

// Compiler thread. Compiles the flat graph of `source` when it has one, else its live graph, for
// the given host channel counts (negative counts as 0) and samples per control tick (clamped to
// 1..64). Null when the graph cannot be compiled: the node order map or the edge order does not
// match the graph, or a loop of control-rate cables remains. A graph without live modules gives
// a plan without nodes.
//
// The compiled graph's mutex is held for the whole build. When `gate` is given it is closed from
// before the first module is re-laid out until the build returns; a caller that publishes the
// plan afterwards should hold its own closing until the plan is published (see PlanBuildGate).
[[nodiscard]] std::unique_ptr<CompiledPlan> buildCompiledGraph (const CompileSource& source, std::int32_t inputs,
                                                                std::int32_t outputs, std::int32_t divider,
                                                                bool forceAudioRateModulationFromAudioInputs,
                                                                PlanBuildGate* gate = nullptr);

} // namespace Quorvane::Nimbrel::Compiler

#pragma once

#include "compiler/CompileContext.h"
#include "compiler/CompileOrdering.h"
#include "compiler/CompiledPlan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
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

// The audio- and modulation-kind pins of one module in compiled order; a position in a list is
// the pin's index in the module's value slots and in the plan's edges.
struct PinTable
{
    std::vector<Uuid> audioInputs;
    std::vector<Uuid> audioOutputs;
    std::vector<Uuid> modulationInputs;
    std::vector<Uuid> modulationOutputs;
    std::unordered_map<Uuid, std::uint32_t> audioInputIndex;
    std::unordered_map<Uuid, std::uint32_t> audioOutputIndex;
    std::unordered_map<Uuid, std::uint32_t> modulationInputIndex;
    std::unordered_map<Uuid, std::uint32_t> modulationOutputIndex;

    [[nodiscard]] bool hasAudioPins() const noexcept { return ! audioInputs.empty() || ! audioOutputs.empty(); }
    [[nodiscard]] bool hasModulationPins() const noexcept { return ! modulationInputs.empty() || ! modulationOutputs.empty(); }

    // The index of an audio- or modulation-kind pin on one side; none when it is not listed.
    [[nodiscard]] std::optional<std::uint32_t> indexOf (const Uuid& pinId, Loomwork::PinKind kind, bool inputSide) const;
};

// A module's pins of one kind on each side (inputs, outputs): group by group in the side's group
// order and in each group's pin order, then by pin index. Pins outside every group are left out.
[[nodiscard]] std::pair<std::vector<Uuid>, std::vector<Uuid>> collectPinsOfKind (const Loomwork::NodeProcessor& processor,
                                                                                 Loomwork::PinKind kind);

// Compiler thread, while no plan step uses the module (see PlanBuildGate): builds the table and
// lays the module's value slots out for it (`prepare`, then `configurePins`).
[[nodiscard]] PinTable buildPinTable (Loomwork::NodeProcessor& processor);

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

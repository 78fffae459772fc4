#pragma once

#include "compiler/PlanMeter.h"
#include "engine/NodeProcessor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::Uuid;

// One compiled module.
struct PlanNode
{
    std::shared_ptr<Loomwork::NodeProcessor> processor;   // shared with the graph; never null
    Loomwork::NodeProcessor* module = nullptr;            // the same object, for the per-sample calls
    std::uint64_t order = ~std::uint64_t { 0 };           // index in the node order map; all bits: none
    bool runsPerSample = false;                           // listed in `sampleOrder`
    bool runsAtControlTick = false;                       // listed in `controlOrder`
    bool controlRateSampleMode = false;                   // rate-adaptive module running its audio step at the tick
    std::vector<std::uint32_t> sampleEdgesOut;            // forward sample edges leaving it, in edge order
    std::vector<std::uint32_t> controlEdgesOut;           // control edges delivered right after its tick update
    std::vector<std::uint32_t> meters;                    // its metered outputs, indices into `edgeMeters`
};

// One cable as the step carries it. Pin indices are positions in the tables given to the
// modules' `prepare` (audio kind) and `configurePins` (modulation kind) at build time.
struct PlanEdge
{
    Uuid id;
    std::uint64_t order = 0;   // position in the graph's edge order
    std::uint32_t sourceNode = 0;
    std::uint32_t targetNode = 0;
    std::uint32_t sourcePin = 0;
    std::uint32_t targetPin = 0;
    Uuid sourcePinId;
    Uuid targetPinId;
    bool sourceIsModulation = false;
    bool targetIsModulation = false;
    bool isFeedback = false;
    float heldValue = 0.0f;   // feedback edges: the source's value of the previous sample

    // Resolved from the plan nodes at build time so that a transfer touches no other table.
    Loomwork::NodeProcessor* source = nullptr;
    Loomwork::NodeProcessor* target = nullptr;
};

// The per-sample part of a plan packed for the step: `sampleOrder`, the nodes' forward edges and
// meters laid out contiguously in run order, so one sample walks a few flat arrays instead of
// chasing each node's own lists. Derived from the tables above at build time.
struct SampleProgram
{
    struct Step
    {
        Loomwork::NodeProcessor* module = nullptr;
        std::uint32_t firstEdge = 0;    // range in `edges`: the node's forward edges, in edge order
        std::uint32_t edgeCount = 0;
        std::uint32_t firstMeter = 0;   // range in `meters`: indices into `edgeMeters`
        std::uint32_t meterCount = 0;
    };

    struct Edge
    {
        Loomwork::NodeProcessor* source = nullptr;
        Loomwork::NodeProcessor* target = nullptr;
        std::uint32_t sourcePin = 0;
        std::uint32_t targetPin = 0;
        bool sourceIsModulation = false;
        bool targetIsModulation = false;
    };

    std::vector<Loomwork::NodeProcessor*> modules;   // `sampleOrder`'s modules, for the input-cycle pass
    std::vector<Step> steps;
    std::vector<Edge> edges;
    std::vector<std::uint32_t> meters;
};

// An audio input or output module bound to a host channel.
struct HostChannelBinding
{
    Loomwork::NodeProcessor* processor = nullptr;
    std::uint32_t planNodeIndex = 0;
    std::int32_t channel = 0;   // 0-based, within the host's channel count
};

// By channel, then by plan node index.
[[nodiscard]] bool ioBindingLess (const HostChannelBinding& a, const HostChannelBinding& b) noexcept;

using MeterIndexTable = std::unordered_map<std::string, std::vector<std::uint32_t>>;

// The immutable per-sample program of a graph. Built on the compiler thread, then stepped only
// by the audio thread; after the build only `stepCounter`, the held values, the meters and the
// modules' own state change.
struct CompiledPlan
{
    static constexpr std::uint32_t defaultDivider = 4;
    static constexpr std::uint32_t maximumDivider = 64;

    std::vector<PlanNode> nodes;
    std::unordered_map<Uuid, std::uint32_t> nodeIndex;   // for routing audio-thread commands; never used by the step
    std::vector<PlanEdge> sampleEdges;                   // forward, feedback and re-delivered edges
    std::vector<std::uint32_t> feedbackEdges;
    std::vector<std::uint32_t> redeliveredEdges;         // control-rate source feeding a per-sample input
    std::vector<PlanEdge> controlEdges;
    std::vector<std::uint32_t> controlEdgeOrder;         // per-sample source feeding a tick consumer, read at tick start
    std::vector<std::uint32_t> sampleOrder;
    std::vector<std::uint32_t> controlOrder;
    std::vector<std::uint32_t> audioInputNodes;
    std::vector<std::uint32_t> audioOutputNodes;
    std::vector<HostChannelBinding> inputBindings;
    std::vector<HostChannelBinding> outputBindings;
    std::vector<PlanMeter> edgeMeters;
    std::vector<PlanMeter> inputMeters;                  // one per host input channel, updated by the owner
    std::vector<PlanMeter> outputMeters;                 // one per host output channel, updated by the owner
    std::unordered_map<std::string, std::uint32_t> edgeMeterKeys;   // "<node id>/<pin id>" -> edge meter
    MeterIndexTable pinMeterIndices;                     // unflattened endpoint key -> edge meters
    MeterIndexTable cableMeterIndices;                   // unflattened cable id text -> edge meters
    std::uint32_t divider = defaultDivider;              // samples per control tick, 1..64
    std::uint32_t stepCounter = 0;                       // a control tick runs in a step that starts at 0
    Loomwork::ProcessContext* context = nullptr;         // not owned; null in a plan without modules
    bool usesTransport = false;
    bool advancesTickClock = false;

    SampleProgram sampleProgram;   // what the step walks every sample (see `packSampleProgram`)
};

// Compiler thread, once the plan's tables are final: fills `sampleProgram` from `sampleOrder`,
// the nodes' forward edges and their meters.
void packSampleProgram (CompiledPlan& plan);

// Audio thread. One sample of the whole graph; `meterEdges` enables the per-output meters.
// A null plan is ignored.
void runCompiledPlanStep (CompiledPlan* plan, bool meterEdges) noexcept;

// Audio thread. Clears held values, the step counter, every meter and every module's buffers.
void resetCompiledPlan (CompiledPlan* plan) noexcept;

// Audio thread, at block end: publish and restart the given meters.
void publishMeters (std::vector<PlanMeter>& meters) noexcept;

} // namespace Quorvane::Nimbrel::Compiler

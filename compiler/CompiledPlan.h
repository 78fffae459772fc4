#pragma once

#include "compiler/PlanMeter.h"
#include "compiler/SpanProgram.h"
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

// The per-sample part of a plan packed for the step: `sampleOrder` with each node's forward
// edges and meters laid out contiguously in run order, and every cable resolved to the two value
// slots it joins, so that one sample walks a few flat arrays and calls into a module only to run
// it. Derived from the tables above at build time.
//
// Every audio input of a per-sample module receives the same deliveries in every sample, in the
// same order (re-delivered edges, feedback edges, then forward edges as their sources run), and
// every sample starts a new input cycle for it. So the first delivery of a sample into an input
// always stores and each later one adds: the builder marks which is which, and the step moves the
// values itself instead of asking the modules to accumulate them. The slots are reached through
// pointers, which stay valid until the next build lays the modules out again; by then this plan
// is no longer stepped.
struct SampleProgram
{
    // One delivery: `*to = *from`, or `*to += *from` for a later cable into the same input.
    struct Transfer
    {
        const float* from = nullptr;
        float* to = nullptr;
        bool adds = false;
    };

    // A module's forward edges lie in `transfers` as its stores first, then its adds, each part
    // in edge order: a store is always the first delivery into its input, so no add into that
    // input can come before it, and the adds keep their order among themselves.
    struct Step
    {
        Loomwork::NodeProcessor* module = nullptr;
        std::uint32_t firstTransfer = 0;   // range in `transfers`: the node's forward edges
        std::uint32_t transferCount = 0;
        std::uint32_t storeCount = 0;      // how many of them, from the first on, store
        std::uint32_t firstMeter = 0;      // range in `meters`
        std::uint32_t meterCount = 0;

        // A module whose audio input 0 receives one forward cable, from the step before it, runs
        // by `carrier->processCarriedSample` where it states it can: the step computes that
        // input's value itself (`*carriedFrom`, or the value the step before returned when it
        // ran the same way and the cable leaves its audio output 0; added to what the input
        // holds when the cable adds) and hands it over in a register. The step before then
        // leaves out that delivery: it lies last among its stores (`handsOverStore`) or adds.
        Loomwork::PlanStepTraits* carrier = nullptr;
        const float* carriedFrom = nullptr;
        const float* carriedInput = nullptr;
        bool carriedAdds = false;
        bool carriedFromPrevious = false;
        bool handsOverStore = false;
        bool handsOverAdd = false;

        // How many steps after this one are links of a chain (see `Link`); 0 when the next step
        // is none. Used while no meter is read, since a link's meters are left out.
        std::uint32_t linksAfter = 0;

        // The deliveries the step makes, resolved from the ranges above once packing is done:
        // the stores, then the adds, each without the one the next step takes over.
        const Transfer* stores = nullptr;
        const Transfer* storesEnd = nullptr;
        const Transfer* adds = nullptr;
        const Transfer* addsEnd = nullptr;

        // Two like modules run side by side (`Loomwork::PlanStepTraits::processSamplePair`): the
        // first step runs both, the next one only makes its module's deliveries and meters.
        // Neither carries a value in a register.
        PairRole pairRole = PairRole::none;
        Loomwork::PlanStepTraits* pair = nullptr;      // first step: this module's traits
        Loomwork::PlanStepTraits* partner = nullptr;   // first step: the next step's module's
    };

    // A step that runs as a bare link of a chain: it takes the value the step before returned,
    // added to `*addedTo` where its input also has an earlier delivery (else as it is), and the
    // step before makes no delivery but the one it hands over. A run of such steps is one call
    // after another with the value in a register, without reading the rest of each step.
    // `addedTo` is the input slot, or the held value of the one feedback cable that stores into
    // it when that is the input's only other delivery: the link then adds the held value itself
    // and `feedbackInLinked` leaves that store out. Indexed like `steps`; a step that is no link
    // has a null carrier here.
    struct Link
    {
        Loomwork::PlanStepTraits* carrier = nullptr;
        const float* addedTo = nullptr;
    };

    struct Meter
    {
        std::uint32_t index = 0;          // into `edgeMeters`
        const float* value = nullptr;     // the metered output slot
    };

    std::vector<Loomwork::NodeProcessor*> cycleStarts;   // per-sample modules that extend the input cycle start
    std::vector<Transfer> redelivered;                    // `redeliveredEdges`, in order
    std::vector<Transfer> feedbackIn;                     // held value -> target, `feedbackEdges` order
    std::vector<Transfer> feedbackInLinked;               // the same without the stores that links take over
    std::vector<Transfer> feedbackOut;                    // source -> held value, `feedbackEdges` order
    std::vector<Step> steps;
    std::vector<Link> links;                              // one per step
    std::vector<Transfer> transfers;
    std::vector<Meter> meters;
    float discarded = 0.0f;                               // where a delivery to a pin outside the target's table goes

    SampleProgram() = default;
    SampleProgram (const SampleProgram&) = delete;              // its pointers lead into its own plan
    SampleProgram& operator= (const SampleProgram&) = delete;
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
    // The submodules whose inner graphs hold modules of this plan: kept until the plan is freed
    // (on the message thread, after the audio thread let go of it), so that no module it steps
    // reads a graph that an edit has already freed.
    std::vector<std::shared_ptr<Loomwork::NodeProcessor>> enclosingSubmodules;
    std::unordered_map<Uuid, std::uint32_t> nodeIndex;   // for routing audio-thread commands; never used by the step
    std::vector<PlanEdge> sampleEdges;                   // forward, feedback and re-delivered edges
    std::vector<std::uint32_t> feedbackEdges;
    std::vector<std::uint32_t> redeliveredEdges;         // control-rate source feeding a per-sample input
    std::vector<PlanEdge> controlEdges;
    std::vector<std::uint32_t> controlEdgeOrder;         // per-sample source feeding a tick consumer, read at tick start
    std::vector<std::uint32_t> sampleOrder;
    std::vector<std::uint32_t> samplePairs;              // positions in `sampleOrder` whose module runs with the next one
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
    std::vector<std::uint32_t> activeControlOrder;   // `controlOrder` without the modules whose tick does nothing
    SpanProgram spanProgram;   // the same program cut for stretches of samples (see `runCompiledPlanSpan`)

    CompiledPlan() = default;
    CompiledPlan (const CompiledPlan&) = delete;
    CompiledPlan& operator= (const CompiledPlan&) = delete;
};

// Compiler thread, once the plan's tables are final and the modules laid out: fills
// `sampleProgram` from `sampleOrder`, the sample edges and the meters, and `activeControlOrder`
// from `controlOrder`. A module leaves the control tick only when it says its tick update is idle
// without inputs (`Loomwork::PlanStepTraits`), nothing is cabled to its
// modulation inputs, nothing reads its tick outputs, and it does not run its audio step there.
// Then cuts the span program from the sample program.
void packSampleProgram (CompiledPlan& plan);

// Audio thread. One sample of the whole graph; `meterEdges` enables the per-output meters.
// A null plan is ignored.
void runCompiledPlanStep (CompiledPlan* plan, bool meterEdges) noexcept;

// Audio thread. The control tick that a step starting with `stepCounter` at 0 runs first: the
// span program runs it inside a segment.
void runCompiledPlanControlTick (CompiledPlan& plan) noexcept;

// Audio thread. `samples` consecutive samples of the whole graph (at most
// `SpanProgram::maximumSamples`), computing bit for bit what as many `runCompiledPlanStep` calls
// compute, control ticks included, with block-wise regions run a stretch at a time. The caller
// must have nothing to do between those samples: no host event, no parameter change, no control
// runtime tick with work. Before the call it points `spanProgram.hostInputs` (one entry per
// `inputBindings` entry; null is silence) at `samples` values for each bound input module; what
// each `outputBindings` entry's module gave is then in `spanHostOutput`.
void runCompiledPlanSpan (CompiledPlan* plan, std::uint32_t samples, bool meterEdges) noexcept;

// The samples of the last span for the plan's output binding `binding`.
[[nodiscard]] inline const float* spanHostOutput (const CompiledPlan& plan, std::size_t binding) noexcept
{
    return plan.spanProgram.hostOutputs.data() + binding * SpanProgram::maximumSamples;
}

// Audio thread. Clears held values, the step counter, every meter and every module's buffers.
void resetCompiledPlan (CompiledPlan* plan) noexcept;

// Audio thread, at block end: publish and restart the given meters.
void publishMeters (std::vector<PlanMeter>& meters) noexcept;

} // namespace Quorvane::Nimbrel::Compiler

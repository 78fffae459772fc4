#pragma once

#include "compiler/PlanMeter.h"
#include "compiler/SlotCopy.h"
#include "compiler/StepPairing.h"
#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"

#include <cstdint>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{
class AudioIoNodeProcessor;
} // namespace Quorvane::Nimbrel::Processors

namespace Quorvane::Nimbrel::Compiler
{

struct CompiledPlan;

// The plan's per-sample program cut into segments for running a stretch of samples (a span) at
// once, each segment over the whole span before the next one starts:
//
// - A block segment is a run of modules in `sampleOrder` that can process spans
//   (`Loomwork::PlanStepTraits::processesAudioSpans`) and that take and give only audio: each is
//   called once over the span, reading and writing sample buffers.
// - A sample segment holds everything else, above all every module between the two ends of a
//   feedback cable (the loop needs each sample of the one before): it steps its modules sample
//   by sample as the per-sample program does, loading what earlier segments computed from their
//   buffers and keeping what later segments read in buffers of its own.
//
// Every module input receives the same deliveries in the same order as in the per-sample program
// (the first stores, the later ones add), so a span computes bit for bit what as many per-sample
// steps compute, as long as no control tick, host event or parameter change falls inside it; the
// caller cuts its spans there. Built with the sample program; the pointers lead into the plan's
// own modules and buffers.
struct SpanProgram
{
    static constexpr std::uint32_t maximumSamples = 64;

    // `to[s * toStride] = from[s * fromStride]`, or `+=` for a later delivery into the same input.
    // A stride of 0 is a value slot or a held value, 1 a buffer of the span.
    struct Move
    {
        const float* from = nullptr;
        float* to = nullptr;
        std::uint8_t fromStride = 0;
        std::uint8_t toStride = 0;
        bool adds = false;
    };

    struct Range
    {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    struct Meter
    {
        std::uint32_t index = 0;        // into the plan's `edgeMeters`
        const float* values = nullptr;  // the metered value slot (sample segment) or buffer (block segment)
    };

    struct SampleStep
    {
        Loomwork::NodeProcessor* module = nullptr;
        Processors::AudioIoNodeProcessor* hostInput = nullptr;    // bound audio input: fed from `hostInputs`
        Processors::AudioIoNodeProcessor* hostOutput = nullptr;   // bound audio output: kept in `hostOutputs`
        std::uint32_t hostChannel = 0;                            // its binding's position
        // Its forward cables within the segment and its outputs kept for later segments, in this
        // order: the cables that store (slot to slot), the kept outputs (slot to the buffer at
        // the sample's position), then the cables that add (slot to slot), each part in the
        // per-sample program's order.
        Range moves;
        std::uint32_t storeCount = 0;
        std::uint32_t keepCount = 0;
        Range meters;

        // The same three parts of `moves`, resolved once the program is packed: stores from
        // `stores`, keeps from `keeps`, adds from `adds` up to `movesEnd`.
        const Move* stores = nullptr;
        const Move* keeps = nullptr;
        const Move* adds = nullptr;
        const Move* movesEnd = nullptr;

        // As in the per-sample program, where both modules of a pair step in this segment.
        PairRole pairRole = PairRole::none;
        Loomwork::PlanStepTraits* pair = nullptr;
        Loomwork::PlanStepTraits* partner = nullptr;
    };

    struct BlockStep
    {
        Loomwork::NodeProcessor* module = nullptr;
        Loomwork::PlanStepTraits* span = nullptr;
        Range gathers;    // moves that fill its input buffers before it runs
        Range inputs;     // into `inputPointers`
        Range outputs;    // into `outputPointers`
        Range meters;
    };

    struct Segment
    {
        bool blockWise = false;
        bool runsControlTick = false;   // sample segment: the control ticks of the span run in it (`ticksInside`)
        Range steps;          // into `blockSteps` or `sampleSteps`
        Range cycleStarts;    // sample segment: into `cycleStarts`
        Range loads;          // sample segment: moves at the start of each sample, the stores first
        std::uint32_t loadStoreCount = 0;   // how many of the loads, from the first on, store
        Range feedbackOut;    // sample segment: moves at the end of each sample
    };

    // Stretches between control ticks shorter than this run through the per-sample program: each
    // stretch pays for its segments' loads, gathers and slot updates once, and over a few samples
    // that costs more than the block-wise modules save.
    static constexpr std::uint32_t defaultShortestSpan = 16;

    bool usable = false;   // false: no block segment, or a plan shape the segments do not cover
    std::uint32_t shortestSpan = defaultShortestSpan;

    // A control tick with work runs inside the one sample segment that holds every step it
    // touches (the modules it updates, the ends of control cables, the targets of cables from
    // control-rate sources), at the sample where the per-sample program runs it, so that spans
    // need not be cut at ticks: the modules of the other segments neither change at a tick nor
    // give the tick anything to read. Only when the tick moves no clock.
    bool ticksInside = false;
    std::vector<Segment> segments;
    std::vector<SampleStep> sampleSteps;
    std::vector<BlockStep> blockSteps;
    std::vector<Move> moves;
    std::vector<Meter> meters;
    std::vector<Loomwork::NodeProcessor*> cycleStarts;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<float> buffers;          // `maximumSamples` per buffer

    // Per bound input (output) module, in the order of the plan's `inputBindings` (`outputBindings`).
    std::vector<Processors::AudioIoNodeProcessor*> inputModules;
    std::vector<Processors::AudioIoNodeProcessor*> outputModules;
    std::vector<std::uint32_t> unsteppedInputs;    // bindings whose module is no step of the plan
    std::vector<std::uint32_t> unsteppedOutputs;
    std::vector<const float*> hostInputs;   // set by the caller for each span; null is silence
    std::vector<float> hostOutputs;          // `maximumSamples` per output binding

    SpanProgram() = default;
    SpanProgram (const SpanProgram&) = delete;
    SpanProgram& operator= (const SpanProgram&) = delete;
};

// Compiler thread, after the sample program was packed.
void packSpanProgram (CompiledPlan& plan);

// Where the control ticks fall in a span run with `SpanProgram::ticksInside`: at `first` (a
// sample position within the span) and every `divider` samples after it; `plan` runs them.
struct SpanTicks
{
    CompiledPlan* plan = nullptr;   // null: no tick inside the span
    std::uint32_t first = 0;
    std::uint32_t divider = 1;
};

// Audio thread. Runs every segment of a usable span program over `samples` samples, reading the
// host inputs and writing the host outputs from position `hostOffset` on; the two together stay
// within `SpanProgram::maximumSamples`. The segment that `runsControlTick` runs `ticks` where
// they fall.
void runSpanSegments (SpanProgram& program, std::vector<PlanMeter>& edgeMeters, std::uint32_t samples,
                      std::uint32_t hostOffset, bool meterEdges, const SpanTicks& ticks = {}) noexcept;

} // namespace Quorvane::Nimbrel::Compiler

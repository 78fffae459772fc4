#include "compiler/CompiledPlan.h"

#include "engine/PlanStepTraits.h"
#include "processors/io/AudioIoNodeProcessor.h"

#include <algorithm>

#include <unordered_map>
#include <unordered_set>

namespace Quorvane::Nimbrel::Compiler
{

//==============================================================================
PlanMeter::PlanMeter (Loomwork::NodeProcessor* meteredProcessor, Loomwork::Uuid node, Loomwork::Uuid pin,
                      std::uint32_t index) noexcept
    : processor (meteredProcessor), nodeId (node), pinId (pin), pinIndex (index)
{
}

PlanMeter::PlanMeter (const PlanMeter& other) noexcept
    : processor (other.processor), nodeId (other.nodeId), pinId (other.pinId), pinIndex (other.pinIndex),
      peak (other.peak), flags (other.flags),
      publishedPeak (other.publishedPeak.load (std::memory_order_relaxed)),
      publishedFlags (other.publishedFlags.load (std::memory_order_relaxed))
{
}

PlanMeter& PlanMeter::operator= (const PlanMeter& other) noexcept
{
    processor = other.processor;
    nodeId = other.nodeId;
    pinId = other.pinId;
    pinIndex = other.pinIndex;
    peak = other.peak;
    flags = other.flags;
    publishedPeak.store (other.publishedPeak.load (std::memory_order_relaxed), std::memory_order_relaxed);
    publishedFlags.store (other.publishedFlags.load (std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

//==============================================================================
bool ioBindingLess (const HostChannelBinding& a, const HostChannelBinding& b) noexcept
{
    if (a.channel != b.channel)
        return a.channel < b.channel;

    return a.planNodeIndex < b.planNodeIndex;
}

//==============================================================================
namespace
{
    // What a read outside a module's output table gives.
    constexpr float silentSlot = 0.0f;

    const Loomwork::PlanStepTraits* traitsOf (const Loomwork::NodeProcessor& module) noexcept
    {
        return dynamic_cast<const Loomwork::PlanStepTraits*> (&module);
    }

    bool extendsAudioInputCycle (const Loomwork::NodeProcessor& module) noexcept
    {
        const auto* traits = traitsOf (module);
        return traits != nullptr && traits->extendsAudioInputCycle();
    }

    bool idleAtControlTickWithoutInputs (const Loomwork::NodeProcessor& module) noexcept
    {
        const auto* traits = traitsOf (module);
        return traits != nullptr && traits->idleAtControlTickWithoutInputs();
    }

    const float* outputSlot (Loomwork::NodeProcessor& module, bool modulation, std::uint32_t pin) noexcept
    {
        const auto& group = modulation ? module.modulation : module.audio;
        return pin < group.outputs.size() ? &group.outputs[pin] : &silentSlot;
    }

    // Resolves deliveries in the order the step makes them, so that the first one into each input
    // stores and the later ones add.
    class TransferPacker
    {
    public:
        explicit TransferPacker (SampleProgram& packed) : program (packed) {}

        SampleProgram::Transfer to (const float* from, Loomwork::NodeProcessor& target, bool modulation, std::uint32_t pin)
        {
            auto& group = modulation ? target.modulation : target.audio;
            if (pin >= group.inputs.size())
                return { from, &program.discarded, false };

            auto* slot = &group.inputs[pin];
            return { from, slot, ! delivered.insert (slot).second };
        }

        SampleProgram::Transfer edge (const PlanEdge& edge)
        {
            return to (outputSlot (*edge.source, edge.sourceIsModulation, edge.sourcePin),
                       *edge.target, edge.targetIsModulation, edge.targetPin);
        }

    private:
        SampleProgram& program;
        std::unordered_set<const float*> delivered;
    };

    Loomwork::PlanStepTraits* carrierOf (Loomwork::NodeProcessor& module) noexcept
    {
        auto* traits = dynamic_cast<Loomwork::PlanStepTraits*> (&module);
        return traits != nullptr && traits->processesCarriedSamples() && ! module.audio.inputs.empty() ? traits : nullptr;
    }

    // The pairs the builder made (`CompiledPlan::samplePairs`), on their steps.
    void markPairs (CompiledPlan& plan)
    {
        auto& steps = plan.sampleProgram.steps;
        for (const auto position : plan.samplePairs)
        {
            if (position + 1 >= steps.size())
                continue;

            auto& first = steps[position];
            auto& second = steps[position + 1];
            first.pairRole = PairRole::runsPair;
            first.pair = dynamic_cast<Loomwork::PlanStepTraits*> (first.module);
            first.partner = dynamic_cast<Loomwork::PlanStepTraits*> (second.module);
            second.pairRole = PairRole::ranInPair;
        }
    }

    // Marks the steps that take their audio input 0 from the step before them in a register (see
    // `SampleProgram::Step::carrier`): where the module can, and the only forward delivery into
    // that input comes from the step before. That delivery moves to the end of its part of the
    // step before's transfers; the others keep their order.
    void carrySamplesAlongChains (SampleProgram& program)
    {
        std::unordered_map<const float*, std::uint32_t> forwardDeliveries;
        for (const auto& transfer : program.transfers)
            ++forwardDeliveries[transfer.to];

        for (std::size_t i = 1; i < program.steps.size(); ++i)
        {
            auto& step = program.steps[i];
            auto& previous = program.steps[i - 1];
            auto* carrier = carrierOf (*step.module);
            if (carrier == nullptr || step.pairRole != PairRole::none)
                continue;

            const auto* input = &step.module->audio.inputs[0];
            if (forwardDeliveries[input] != 1)
                continue;

            auto* first = program.transfers.data() + previous.firstTransfer;
            auto* stores = first + previous.storeCount;
            auto* end = first + previous.transferCount;
            auto* found = std::find_if (first, end, [input] (const auto& transfer) { return transfer.to == input; });
            if (found == end)
                continue;

            const bool adds = found->adds;
            std::rotate (found, found + 1, adds ? end : stores);
            const auto& handed = adds ? *(end - 1) : *(stores - 1);

            step.carrier = carrier;
            step.carriedFrom = handed.from;
            step.carriedInput = input;
            step.carriedAdds = adds;
            step.carriedFromPrevious = previous.carrier != nullptr && ! previous.module->audio.outputs.empty()
                                       && handed.from == &previous.module->audio.outputs[0];
            (adds ? previous.handsOverAdd : previous.handsOverStore) = true;
        }
    }

    // Marks the steps that run as bare links of a chain (see `SampleProgram::Link`): each takes
    // the value the step before it returned, and the step before has no delivery to make but
    // that one. Counted backwards, so that each step knows how many links follow it.
    void linkCarriedRuns (SampleProgram& program)
    {
        // Inputs that a feedback cable stores into as their only delivery before the step's own.
        std::unordered_map<const float*, int> earlierDeliveries;
        for (const auto* transfers : { &program.redelivered, &program.feedbackIn })
            for (const auto& transfer : *transfers)
                ++earlierDeliveries[transfer.to];

        std::unordered_set<const float*> takenOver;
        const auto count = program.steps.size();
        program.links.assign (count, {});
        for (std::size_t i = 1; i < count; ++i)
        {
            const auto& step = program.steps[i];
            if (step.carrier == nullptr || ! step.carriedFromPrevious || program.steps[i - 1].transferCount != 1)
                continue;

            auto& link = program.links[i];
            link.carrier = step.carrier;
            if (! step.carriedAdds)
                continue;

            link.addedTo = step.carriedInput;
            if (earlierDeliveries[step.carriedInput] != 1)
                continue;

            for (const auto& transfer : program.feedbackIn)
                if (transfer.to == step.carriedInput && ! transfer.adds)
                {
                    link.addedTo = transfer.from;
                    takenOver.insert (transfer.to);
                }
        }

        program.feedbackInLinked.clear();
        for (const auto& transfer : program.feedbackIn)
            if (! takenOver.contains (transfer.to))
                program.feedbackInLinked.push_back (transfer);

        for (std::size_t i = count; i-- > 0;)
        {
            const bool linkFollows = i + 1 < count && program.links[i + 1].carrier != nullptr;
            program.steps[i].linksAfter = linkFollows ? 1 + program.steps[i + 1].linksAfter : 0;
        }
    }

    // Points each step at its deliveries; `transfers` no longer changes after this.
    void resolveStepTransfers (SampleProgram& program) noexcept
    {
        const auto* transfers = program.transfers.data();
        for (auto& step : program.steps)
        {
            const auto* first = transfers + step.firstTransfer;
            step.stores = first;
            step.storesEnd = first + step.storeCount - (step.handsOverStore ? 1u : 0u);
            step.adds = first + step.storeCount;
            step.addsEnd = first + step.transferCount - (step.handsOverAdd ? 1u : 0u);
        }
    }

    void packSampleSteps (CompiledPlan& plan)
    {
        auto& program = plan.sampleProgram;
        TransferPacker packer (program);

        for (const auto index : plan.sampleOrder)
            if (extendsAudioInputCycle (*plan.nodes[index].module))
                program.cycleStarts.push_back (plan.nodes[index].module);

        for (const auto index : plan.redeliveredEdges)
            program.redelivered.push_back (packer.edge (plan.sampleEdges[index]));

        for (const auto index : plan.feedbackEdges)
        {
            auto& edge = plan.sampleEdges[index];
            program.feedbackIn.push_back (packer.to (&edge.heldValue, *edge.target, edge.targetIsModulation, edge.targetPin));
            program.feedbackOut.push_back ({ outputSlot (*edge.source, edge.sourceIsModulation, edge.sourcePin), &edge.heldValue, false });
        }

        program.steps.reserve (plan.sampleOrder.size());

        for (const auto index : plan.sampleOrder)
        {
            const auto& node = plan.nodes[index];

            SampleProgram::Step step;
            step.module = node.module;
            step.firstTransfer = static_cast<std::uint32_t> (program.transfers.size());
            step.transferCount = static_cast<std::uint32_t> (node.sampleEdgesOut.size());
            step.firstMeter = static_cast<std::uint32_t> (program.meters.size());

            std::vector<SampleProgram::Transfer> adds;
            for (const auto edgeIndex : node.sampleEdgesOut)
            {
                const auto transfer = packer.edge (plan.sampleEdges[edgeIndex]);
                if (transfer.adds)
                    adds.push_back (transfer);
                else
                    program.transfers.push_back (transfer);
            }
            step.storeCount = static_cast<std::uint32_t> (program.transfers.size()) - step.firstTransfer;
            program.transfers.insert (program.transfers.end(), adds.begin(), adds.end());

            for (const auto meterIndex : node.meters)
                if (meterIndex < plan.edgeMeters.size())
                    program.meters.push_back ({ meterIndex, outputSlot (*node.module, false, plan.edgeMeters[meterIndex].pinIndex) });

            step.meterCount = static_cast<std::uint32_t> (program.meters.size()) - step.firstMeter;
            program.steps.push_back (step);
        }

        markPairs (plan);

        carrySamplesAlongChains (program);
        linkCarriedRuns (program);
        resolveStepTransfers (program);
    }

    void packActiveControlOrder (CompiledPlan& plan)
    {
        // Modules that the tick must keep: cabled modulation inputs, or tick outputs that a cable reads.
        std::unordered_set<const Loomwork::NodeProcessor*> cabled;
        for (const auto& edge : plan.controlEdges)
        {
            cabled.insert (edge.target);
            cabled.insert (edge.source);
        }
        for (const auto index : plan.redeliveredEdges)
            cabled.insert (plan.sampleEdges[index].source);

        plan.activeControlOrder.clear();
        for (const auto index : plan.controlOrder)
        {
            const auto& node = plan.nodes[index];
            const bool idle = ! node.controlRateSampleMode && node.controlEdgesOut.empty()
                              && ! cabled.contains (node.module) && idleAtControlTickWithoutInputs (*node.module);

            if (! idle)
                plan.activeControlOrder.push_back (index);
        }
    }
} // namespace

void packSampleProgram (CompiledPlan& plan)
{
    auto& program = plan.sampleProgram;
    for (auto* transfers : { &program.redelivered, &program.feedbackIn, &program.feedbackInLinked, &program.feedbackOut,
                             &program.transfers })
        transfers->clear();
    program.cycleStarts.clear();
    program.steps.clear();
    program.links.clear();
    program.meters.clear();

    packSampleSteps (plan);
    packActiveControlOrder (plan);
    packSpanProgram (plan);
}

//==============================================================================
namespace
{
    template <typename EdgeType>
    float readSource (const EdgeType& edge) noexcept
    {
        return edge.sourceIsModulation ? edge.source->readModulationOutput (edge.sourcePin)
                                       : edge.source->readAudioOutput (edge.sourcePin);
    }

    template <typename EdgeType>
    void deliver (const EdgeType& edge, float value) noexcept
    {
        if (edge.targetIsModulation)
            edge.target->accumulateModulationInput (edge.targetPin, value);
        else
            edge.target->accumulateAudioInput (edge.targetPin, value);
    }

    template <typename EdgeType>
    void transfer (const EdgeType& edge) noexcept
    {
        deliver (edge, readSource (edge));
    }

    void apply (const SampleProgram::Transfer& transfer) noexcept
    {
        if (transfer.adds)
            *transfer.to += *transfer.from;
        else
            copySlot (transfer.from, transfer.to);
    }

    void applyAll (const std::vector<SampleProgram::Transfer>& transfers) noexcept
    {
        for (const auto& transfer : transfers)
            apply (transfer);
    }

    // One call after another, the value in a register. Kept out of line: with nothing else live
    // across the calls, the loop's own pointers stay in registers that the calls preserve.
    [[gnu::noinline]] float runLinks (const SampleProgram::Link* link, const SampleProgram::Link* end, float carried) noexcept
    {
        for (; link != end; ++link)
            carried = link->carrier->processCarriedSample (link->addedTo != nullptr ? *link->addedTo + carried : carried);
        return carried;
    }

    // Deliveries that all store.
    void storeAll (const std::vector<SampleProgram::Transfer>& transfers) noexcept
    {
        for (const auto& transfer : transfers)
            copySlot (transfer.from, transfer.to);
    }

    bool tickClockRuns (const CompiledPlan& plan) noexcept
    {
        return plan.advancesTickClock && plan.context != nullptr && plan.context->tickClockValid;
    }

    void runControlTick (CompiledPlan& plan) noexcept
    {
        const bool advancesClock = tickClockRuns (plan);
        if (advancesClock)
            plan.context->beginControlTick();

        for (const auto index : plan.activeControlOrder)
        {
            auto& node = plan.nodes[index];
            if (node.controlRateSampleMode)
                node.module->beginAudioInputCycle();
            else
                node.module->beginModulationInputCycle();
        }

        // No module has run yet in this step: these carry the per-sample sources' previous outputs.
        for (const auto index : plan.controlEdgeOrder)
            transfer (plan.controlEdges[index]);

        for (const auto index : plan.activeControlOrder)
        {
            auto& node = plan.nodes[index];
            if (node.controlRateSampleMode)
                node.module->processSample();
            else
                node.module->updateControlInputs();

            for (const auto edgeIndex : node.controlEdgesOut)
                transfer (plan.controlEdges[edgeIndex]);
        }

        if (advancesClock)
            plan.context->endControlTick();
    }

} // namespace

void runCompiledPlanControlTick (CompiledPlan& plan) noexcept
{
    runControlTick (plan);
}

namespace
{
    // One sample of the whole graph. With `metered` the per-output meters are updated, and the
    // chains' links run as steps, since a link's meters are left out. Inlined into each caller
    // so that a run of samples pays for no call and no reload of the program per sample.
    template <bool metered>
    [[gnu::always_inline]] inline void stepProgram (CompiledPlan& plan) noexcept
    {
        if (plan.stepCounter == 0)
            runControlTick (plan);

        // The remainder, without a division in the usual case of a counter below the divider.
        const auto divider = plan.divider == 0 ? 1u : plan.divider;
        const auto nextCount = plan.stepCounter + 1;
        plan.stepCounter = nextCount < divider ? nextCount : nextCount % divider;

        const auto& program = plan.sampleProgram;

        for (auto* module : program.cycleStarts)
            module->beginAudioInputCycle();

        applyAll (program.redelivered);
        applyAll (metered ? program.feedbackIn : program.feedbackInLinked);

        const auto* meters = program.meters.data();
        const auto* const firstStep = program.steps.data();
        const auto* const lastStep = firstStep + program.steps.size();
        const auto* const links = program.links.data();

        // Audio output 0 of the last module that ran with its input handed over.
        float carried = 0.0f;

        for (const auto* stepAt = firstStep; stepAt != lastStep; ++stepAt)
        {
            if (stepAt->carrier != nullptr)
            {
                auto input = stepAt->carriedFromPrevious ? carried : *stepAt->carriedFrom;
                if (stepAt->carriedAdds)
                    input = *stepAt->carriedInput + input;
                carried = stepAt->carrier->processCarriedSample (input);
            }
            else if (stepAt->pairRole == PairRole::none) [[likely]]
            {
                stepAt->module->processSample();
            }
            else if (stepAt->pairRole == PairRole::runsPair)
            {
                stepAt->pair->processSamplePair (*stepAt->partner);
            }

            if constexpr (metered)
            {
                for (auto m = stepAt->firstMeter; m < stepAt->firstMeter + stepAt->meterCount; ++m)
                    plan.edgeMeters[meters[m].index].update (*meters[m].value);
            }
            else if (stepAt->linksAfter != 0)
            {
                // The links that follow, then the last of them goes on as a step, making its deliveries.
                const auto* link = links + (stepAt - firstStep) + 1;
                carried = runLinks (link, link + stepAt->linksAfter, carried);
                stepAt += stepAt->linksAfter;
            }

            // The delivery the next step takes over is left out of these ranges.
            for (const auto* transfer = stepAt->stores; transfer != stepAt->storesEnd; ++transfer)
                copySlot (transfer->from, transfer->to);
            for (const auto* transfer = stepAt->adds; transfer != stepAt->addsEnd; ++transfer)
                *transfer->to += *transfer->from;
        }

        // Read after every module ran: the target gets this value one sample late, breaking the loop.
        storeAll (program.feedbackOut);
    }
} // namespace

void runCompiledPlanStep (CompiledPlan* plan, bool meterEdges) noexcept
{
    if (plan == nullptr)
        return;

    if (meterEdges)
        stepProgram<true> (*plan);
    else
        stepProgram<false> (*plan);
}

namespace
{
    // Whether a control tick of this plan changes anything; an idle one need not cut a span.
    bool controlTickIdle (const CompiledPlan& plan) noexcept
    {
        return plan.activeControlOrder.empty() && plan.controlEdgeOrder.empty() && ! tickClockRuns (plan);
    }

    // Spans of a plan without block-wise regions: the per-sample step, fed and read like the host.
    template <bool metered>
    void stepSampleBySample (CompiledPlan& plan, std::uint32_t samples) noexcept
    {
        auto& span = plan.spanProgram;
        auto* const* inputModules = span.inputModules.data();
        const auto* const* hostInputs = span.hostInputs.data();
        const auto inputCount = span.inputModules.size();
        const auto* const* outputModules = span.outputModules.data();
        auto* hostOutputs = span.hostOutputs.data();
        const auto outputCount = span.outputModules.size();

        for (std::uint32_t s = 0; s < samples; ++s)
        {
            for (std::size_t i = 0; i < inputCount; ++i)
                if (auto* module = inputModules[i])
                    module->hostSample = hostInputs[i] != nullptr ? hostInputs[i][s] : 0.0f;

            stepProgram<metered> (plan);

            for (std::size_t i = 0; i < outputCount; ++i)
                if (const auto* module = outputModules[i])
                    hostOutputs[i * SpanProgram::maximumSamples + s] = module->hostSample;
        }
    }
} // namespace

void runCompiledPlanSpan (CompiledPlan* plan, std::uint32_t samples, bool meterEdges) noexcept
{
    if (plan == nullptr)
        return;

    auto& span = plan->spanProgram;
    samples = std::min (samples, SpanProgram::maximumSamples);

    const auto divider = plan->divider == 0 ? 1u : plan->divider;
    const bool tickIdle = controlTickIdle (*plan);

    // A control tick with work cuts a stretch every `divider` samples, unless it runs inside.
    const bool ticksInside = span.ticksInside && ! tickIdle;
    if (! span.usable || (! tickIdle && (ticksInside ? samples : divider) < span.shortestSpan))
        return meterEdges ? stepSampleBySample<true> (*plan, samples) : stepSampleBySample<false> (*plan, samples);

    if (ticksInside)
    {
        const SpanTicks ticks { plan, (divider - plan->stepCounter % divider) % divider, divider };
        runSpanSegments (span, plan->edgeMeters, samples, 0, meterEdges, ticks);
        plan->stepCounter = static_cast<std::uint32_t> ((plan->stepCounter + samples) % divider);
        return;
    }

    // Up to each control tick that has work, then the tick, as the per-sample step runs it.
    for (std::uint32_t done = 0; done < samples;)
    {
        if (plan->stepCounter == 0)
            runControlTick (*plan);

        const auto length = tickIdle ? samples - done : std::min (samples - done, divider - plan->stepCounter);
        runSpanSegments (span, plan->edgeMeters, length, done, meterEdges);
        plan->stepCounter = static_cast<std::uint32_t> ((plan->stepCounter + length) % divider);
        done += length;
    }
}

void resetCompiledPlan (CompiledPlan* plan) noexcept
{
    if (plan == nullptr)
        return;

    for (auto& edge : plan->sampleEdges)
        edge.heldValue = 0.0f;
    for (auto& edge : plan->controlEdges)
        edge.heldValue = 0.0f;

    plan->stepCounter = 0;

    for (auto* meters : { &plan->edgeMeters, &plan->inputMeters, &plan->outputMeters })
        for (auto& meter : *meters)
            meter.clear();

    for (auto& node : plan->nodes)
        node.module->clearBuffers();
}

void publishMeters (std::vector<PlanMeter>& meters) noexcept
{
    for (auto& meter : meters)
        meter.publish();
}

} // namespace Quorvane::Nimbrel::Compiler

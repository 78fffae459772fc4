#include "compiler/CompiledPlan.h"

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
void packSampleProgram (CompiledPlan& plan)
{
    auto& program = plan.sampleProgram;
    program = SampleProgram {};
    program.modules.reserve (plan.sampleOrder.size());
    program.steps.reserve (plan.sampleOrder.size());

    for (const auto index : plan.sampleOrder)
    {
        const auto& node = plan.nodes[index];
        program.modules.push_back (node.module);

        SampleProgram::Step step;
        step.module = node.module;
        step.firstEdge = static_cast<std::uint32_t> (program.edges.size());
        step.edgeCount = static_cast<std::uint32_t> (node.sampleEdgesOut.size());
        step.firstMeter = static_cast<std::uint32_t> (program.meters.size());

        for (const auto edgeIndex : node.sampleEdgesOut)
        {
            const auto& edge = plan.sampleEdges[edgeIndex];
            program.edges.push_back ({ edge.source, edge.target, edge.sourcePin, edge.targetPin,
                                       edge.sourceIsModulation, edge.targetIsModulation });
        }

        for (const auto meterIndex : node.meters)
            if (meterIndex < plan.edgeMeters.size())
                program.meters.push_back (meterIndex);

        step.meterCount = static_cast<std::uint32_t> (program.meters.size()) - step.firstMeter;
        program.steps.push_back (step);
    }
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

    bool tickClockRuns (const CompiledPlan& plan) noexcept
    {
        return plan.advancesTickClock && plan.context != nullptr && plan.context->tickClockValid;
    }

    void runControlTick (CompiledPlan& plan) noexcept
    {
        const bool advancesClock = tickClockRuns (plan);
        if (advancesClock)
            plan.context->beginControlTick();

        for (const auto index : plan.controlOrder)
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

        for (const auto index : plan.controlOrder)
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

void runCompiledPlanStep (CompiledPlan* plan, bool meterEdges) noexcept
{
    if (plan == nullptr)
        return;

    if (plan->stepCounter == 0)
        runControlTick (*plan);

    const auto divider = plan->divider == 0 ? 1u : plan->divider;
    plan->stepCounter = (plan->stepCounter + 1) % divider;

    const auto& program = plan->sampleProgram;

    for (auto* module : program.modules)
        module->beginAudioInputCycle();

    for (const auto index : plan->redeliveredEdges)
        transfer (plan->sampleEdges[index]);

    for (const auto index : plan->feedbackEdges)
    {
        const auto& edge = plan->sampleEdges[index];
        deliver (edge, edge.heldValue);
    }

    const auto* edges = program.edges.data();
    const auto* meters = program.meters.data();

    for (const auto& step : program.steps)
    {
        step.module->processSample();

        if (meterEdges)
        {
            for (auto m = step.firstMeter; m < step.firstMeter + step.meterCount; ++m)
            {
                auto& meter = plan->edgeMeters[meters[m]];
                meter.update (step.module->readAudioOutput (meter.pinIndex));
            }
        }

        for (auto e = step.firstEdge; e < step.firstEdge + step.edgeCount; ++e)
            transfer (edges[e]);
    }

    // Read after every module ran: the target gets this value one sample late, breaking the loop.
    for (const auto index : plan->feedbackEdges)
    {
        auto& edge = plan->sampleEdges[index];
        edge.heldValue = readSource (edge);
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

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
namespace
{
    float readSource (const PlanEdge& edge) noexcept
    {
        return edge.sourceIsModulation ? edge.source->readModulationOutput (edge.sourcePin)
                                       : edge.source->readAudioOutput (edge.sourcePin);
    }

    void deliver (const PlanEdge& edge, float value) noexcept
    {
        if (edge.targetIsModulation)
            edge.target->accumulateModulationInput (edge.targetPin, value);
        else
            edge.target->accumulateAudioInput (edge.targetPin, value);
    }

    void transfer (const PlanEdge& edge) noexcept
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

    void updateEdgeMeters (const PlanNode& node, std::vector<PlanMeter>& meters) noexcept
    {
        for (const auto index : node.meters)
        {
            if (index >= meters.size())
                continue;

            auto& meter = meters[index];
            meter.update (node.module->readAudioOutput (meter.pinIndex));
        }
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

    for (const auto index : plan->sampleOrder)
        plan->nodes[index].module->beginAudioInputCycle();

    for (const auto index : plan->redeliveredEdges)
        transfer (plan->sampleEdges[index]);

    for (const auto index : plan->feedbackEdges)
    {
        const auto& edge = plan->sampleEdges[index];
        deliver (edge, edge.heldValue);
    }

    for (const auto index : plan->sampleOrder)
    {
        const auto& node = plan->nodes[index];
        node.module->processSample();

        if (meterEdges)
            updateEdgeMeters (node, plan->edgeMeters);

        for (const auto edgeIndex : node.sampleEdgesOut)
            transfer (plan->sampleEdges[edgeIndex]);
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

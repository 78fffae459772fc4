#pragma once

#include "engine/Graph.h"
#include "engine/Parameter.h"
#include "engine/RealtimeThread.h"
#include "processors/delays/DelayLine.h"
#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

// Small rules the delay modules share.

// The graph's rate as stored; 0 without a graph or for a rate that is not finite (the modules
// then pass their input through).
[[nodiscard]] inline float graphRateHz (const Loomwork::Graph* graph) noexcept
{
    const auto rateHz = graph != nullptr ? graph->sampleRate.load (std::memory_order_relaxed) : 0.0f;
    return std::isfinite (rateHz) ? rateHz : 0.0f;
}

// The budget that the graph's instance keeps for patch-sized buffers (none without a graph).
[[nodiscard]] inline std::shared_ptr<Loomwork::BufferMemoryBudget> bufferBudgetOf (const Loomwork::Graph* graph)
{
    return graph != nullptr && graph->context != nullptr ? graph->context->bufferBudget : nullptr;
}

// A time setting clamped into its range; a non-finite value counts as 0 first.
[[nodiscard]] inline float clampTime (float valueMs, float lowestMs, float highestMs) noexcept
{
    return std::clamp (finiteOrZero (valueMs), lowestMs, std::max (lowestMs, highestMs));
}

// Message thread: clamps the parameter's value into lowest..highest, writes it back through the
// float setter and returns it.
inline float writeBackClamped (Loomwork::Parameter& parameter, float lowestMs, float highestMs)
{
    const auto clamped = clampTime (parameter.value, lowestMs, highestMs);
    parameter.setFloatValue (clamped);
    return clamped;
}

// Message thread: gives the parameter the range lowest..highest, clamps its value into it and
// returns the value.
inline float rebound (Loomwork::Parameter& parameter, float lowestMs, float highestMs)
{
    parameter.minimum = lowestMs;
    parameter.maximum = std::max (lowestMs, highestMs);
    return writeBackClamped (parameter, lowestMs, highestMs);
}

// Message or compiler thread: sizes the line for the graph's current rate with the module's
// length rule (length in samples from the maximum in ms and the rate). Nothing happens at a rate
// of 1 Hz or less, where the delays pass their input through, nor on the audio thread (a maximum
// moved by host automation): there the line stays as it is, read clamped to its length, until the
// next plan build or the next change of the maximum on the message thread sizes it.
template <typename LengthRule>
void sizeDelayLine (DelayLine& line, const Loomwork::Graph* graph, float maximumMs, LengthRule lengthFor, bool emptyLine)
{
    if (Loomwork::isRealtimeThread())
        return;

    const auto rateHz = graphRateHz (graph);

    if (rateHz > 1.0f)
        (void) line.ensureSize (lengthFor (maximumMs, rateHz), rateHz, emptyLine, bufferBudgetOf (graph));
}

} // namespace Quorvane::Nimbrel::Processors

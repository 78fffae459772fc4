#pragma once

#include "engine/NodeProcessor.h"
#include "processors/utility/ModulationCableWatch.h"
#include "processors/utility/PendingRequest.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

// Rules the filter modules share: the sample rate their designs use, the modulated cutoff and
// the test whether the modulation input is cabled.

inline constexpr float fallbackFilterSampleRateHz = 44100.0f;

// The graph's rate as stored (44100 Hz without a graph); may be anything, NaN included.
[[nodiscard]] inline float graphSampleRateHz (const Loomwork::Graph* graph) noexcept
{
    return graph != nullptr ? graph->sampleRate.load (std::memory_order_relaxed) : fallbackFilterSampleRateHz;
}

// A rate below 1 Hz or not finite designs at 44100 Hz.
[[nodiscard]] inline float usableFilterSampleRate (float sampleRateHz) noexcept
{
    return std::isfinite (sampleRateHz) && sampleRateHz >= 1.0f ? sampleRateHz : fallbackFilterSampleRateHz;
}

// Clamps a setting into its range; a non-finite value counts as 0 first.
[[nodiscard]] inline float clampSetting (float value, float lowest, float highest) noexcept
{
    return std::clamp (std::isfinite (value) ? value : 0.0f, lowest, highest);
}

// A modulation input value as the filters use it: a non-finite value counts as 0, so that it
// cannot reach a design.
[[nodiscard]] inline float usableModulation (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

// The first-level coefficient cache: a redesign that is not forced is skipped while the cutoff
// and the graph's rate moved by no more than this (Hz).
inline constexpr float cutoffCacheTolerance = 0.0001f;

// "modamt" at or below this (Hz) leaves the cutoff unmodulated.
inline constexpr float modulationAmountThresholdHz = 0.0001f;

// How far the modulation input must move before a filter redesigns.
inline constexpr float modulationStepThreshold = 1.0e-7f;

// The cutoff a filter designs at: the base, or base + amount x modulation clamped to the
// module's range while the modulation input is cabled and the amount exceeds `amountThreshold`.
[[nodiscard]] inline float modulatedCutoffHz (float baseHz, float amountHz, float modulation, bool modulationConnected,
                                              float amountThreshold, float lowestHz, float highestHz) noexcept
{
    if (! modulationConnected || ! (amountHz > amountThreshold))
        return baseHz;

    return std::clamp (baseHz + amountHz * modulation, lowestHz, highestHz);
}

} // namespace Quorvane::Nimbrel::Processors

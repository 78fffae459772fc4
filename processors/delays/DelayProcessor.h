#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/delays/DelayLine.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A plain delay by a whole number of samples: the nearest whole number to "delayamt" ms at the
// graph's rate, at most the line's length - 1. The line holds ceil(0.001 x "maxdelay" x rate) + 1
// samples, computed in single precision (57,602 for the default 1200 ms at 48 kHz: the product
// lands just above 57,600). At a graph rate of 1 Hz or less the input passes through.
//
// Thread contract: the handlers (message thread, or the audio thread for host automation) store
// settings as single words, resize the line off the audio thread (see `DelayLine`) and post a
// request to recompute the delay; the audio thread alone computes it and owns the line it runs
// on. A maximum moved on the audio thread resizes nothing there: the delay is clamped to the line
// the module has until the next plan build or message-thread change of the maximum sizes it.
class DelayProcessor final : public Loomwork::NodeProcessor,
                             public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "DelayProcessor";

    static constexpr float lowestDelayMs = 1.0f;
    static constexpr float highestMaximumDelayMs = 60000.0f;

    explicit DelayProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] std::string problemText() const override { return line.problemText(); }

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // Outside feedback loops the plan runs it over spans: the ring and the delay are brought up
    // to date as the span's first sample would, then every sample reads and writes as
    // `processSample` does (a delay shorter than the span reads samples written within it).
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // ceil(0.001 x maximum x rate) + 1, at least 1.
    [[nodiscard]] static std::int64_t lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept;

    // Audio thread (or a test between samples).
    [[nodiscard]] std::int32_t lineLength() const noexcept { return line.length(); }
    [[nodiscard]] std::int32_t delaySamples() const noexcept { return delayInSamples; }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return line.hasAllocationFailed(); }

private:
    void applyMaximumDelay (float requestedMs, bool emptyLine);
    void sizeLine (bool emptyLine);
    void recomputeDelay (float sampleRateHz) noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> maximumDelayMs { 1200.0f };
    RelaxedAtomic<float> delayMs { 250.0f };
    PendingRequest delayRequest;
    DelayLine line;

    // Audio thread.
    std::int32_t delayInSamples = 0;
    float delayRateHz = 0.0f;

    Loomwork::Parameter* maximumDelayParameter = nullptr;
    Loomwork::Parameter* delayParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

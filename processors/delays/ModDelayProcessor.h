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

// A delay whose time is modulated and glides towards its set value, read with linear
// interpolation. The time used is (modulation clamped to -1..1) x "modamt" + the glide position,
// then 0.1 ms..maximum; the glide position moves towards "delayamt" by at most "glidespeed" ms per
// second of audio. The line holds ceil(maximum x 0.001 x rate) + 2 samples.
//
// Thread contract: the handlers (message thread, or the thread of a control source for the
// pinned settings) store settings as single words; the maximum's handler also resizes the line
// off the audio thread and may ask the glide to jump. Run on the audio thread (host automation),
// it resizes nothing: the module reads the line it has, clamped to its length, until the next
// plan build or message-thread change of the maximum sizes it. The audio thread alone moves the
// glide, clamping it into 0.1 ms..maximum at every sample, and owns the line it runs on.
class ModDelayProcessor final : public Loomwork::NodeProcessor,
                                public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ModDelayProcessor";

    static constexpr float lowestDelayMs = 0.1f;
    static constexpr float highestMaximumDelayMs = 60000.0f;
    static constexpr float highestGlideSpeed = 1000.0f;   // ms per second

    explicit ModDelayProcessor (Loomwork::Graph* owner);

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

    // The tick update is the base one (nothing): "mod" is read by every sample itself.
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // ceil(maximum x 0.001 x rate) + 2, at least 2.
    [[nodiscard]] static std::int64_t lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept;

    // Audio thread (or a test between samples).
    [[nodiscard]] std::int32_t lineLength() const noexcept { return line.length(); }
    [[nodiscard]] float glidePositionMs() const noexcept { return glideMs; }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return line.hasAllocationFailed(); }
    // A ring sized off the audio thread waits to be adopted at the next sample.
    [[nodiscard]] bool hasNewLineWaiting() const noexcept { return line.hasPendingRing(); }

private:
    void applyMaximumDelay (float requestedMs, bool emptyLine, bool jumpGlide);
    void sizeLine (bool emptyLine);
    [[nodiscard]] float clampedTargetMs() const noexcept;
    void moveGlide (float sampleRateHz, float targetMs, float maximumMs) noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> maximumDelayMs { 1200.0f };
    RelaxedAtomic<float> delayTargetMs { 10.0f };
    RelaxedAtomic<float> modulationAmountMs { 2.0f };
    RelaxedAtomic<float> glideSpeed { 500.0f };
    PendingRequest glideJump;   // the glide position takes the target at once
    PendingRequest lineRestart; // the line empties (a plan build prepared the module)
    DelayLine line;

    float glideMs = 10.0f;      // audio thread

    Loomwork::Parameter* maximumDelayParameter = nullptr;
    Loomwork::Parameter* delayParameter = nullptr;
    Loomwork::Parameter* modulationAmountParameter = nullptr;
    Loomwork::Parameter* glideSpeedParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

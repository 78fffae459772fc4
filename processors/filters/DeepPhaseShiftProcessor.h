#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A phase-shift branch of 1 to 12 all-pass stages whose corners are spread around a centre on an
// exponential scale from 60 Hz to 0.49 x the rate, with a saturated feedback from the output and
// a branch gain. The controls follow a 0..127 scale: "freq" places the centre, the modulation
// input sweeps it upwards by "depth", "spread" widens the stages. A stage is a pair of
// first-order all-passes ("1-Pole") or one second-order all-pass with a Q ("2-Pole").
//
// Thread contract: the handlers store single words and raise requests (smoothing, a new stage
// layout, a stage reset); the smoothed values, coefficients and stage states belong to the audio
// thread.
class DeepPhaseShiftProcessor final : public Loomwork::NodeProcessor,
                                      public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "DeepPhaseShiftProcessor";
    static constexpr std::int32_t maximumStages = 12;

    explicit DeepPhaseShiftProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // A span runs the per-sample step over its samples, without the plan's call and slot copies
    // for each.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // In a feedback loop (a cross-fed stereo phaser) the plan hands it its input in a register.
    [[nodiscard]] bool processesCarriedSamples() const noexcept override { return true; }
    [[nodiscard]] float processCarriedSample (float input) noexcept override;

    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    // Fills the stage coefficients for a centre and a spread (0..127) unless they were computed
    // for these and the current settings already. Audio thread.
    void computeStageCoefficients (float centre, float spread) noexcept;

    //==============================================================================
    // Audio side, for tests between samples.
    [[nodiscard]] float stagePosition (std::int32_t i) const noexcept { return positions[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float stageFrequency (std::int32_t i) const noexcept { return frequencies[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float firstCoefficient (std::int32_t i) const noexcept { return coefficients[static_cast<std::size_t> (i)].a; }
    [[nodiscard]] float secondCoefficient (std::int32_t i) const noexcept { return coefficients[static_cast<std::size_t> (i)].b; }
    [[nodiscard]] float smoothedFreq() const noexcept { return smoothed[0]; }

    // The feedback amount for a "feedback" value: sign(h) |h|^1.65 x 0.9999 with h = value / 63.
    [[nodiscard]] static float feedbackAmount (float feedback) noexcept;

private:
    enum SmoothedControl { freqControl = 0, depthControl = 1, spreadControl = 2, feedbackControl = 3 };

    // (c1, c2) for "1-Pole", (A1, A2) for "2-Pole".
    struct StageCoefficients
    {
        float a = 0.0f;
        float b = 0.0f;
    };

    struct CacheKey
    {
        float centre = -1000.0f;
        float spread = -1000.0f;
        float rate = -1000.0f;
        float density = -1000.0f;
        float reach = -1000.0f;
        float q = -1000.0f;
        std::int32_t stages = -1;
        std::int32_t mode = -1;
    };

    // What the stages' offsets from the centre were computed for.
    struct SpreadKey
    {
        float spread = -1000.0f;
        float density = -1000.0f;
        float reach = -1000.0f;
        std::int32_t stages = -1;
    };

    [[nodiscard]] float designRate() const noexcept;
    void zeroStates() noexcept;
    void restartFromTargets() noexcept;
    void takeRequests() noexcept;
    void smoothControls() noexcept;
    // One sample: the input and the modulation input as given; returns the output.
    [[nodiscard]] float stepSample (float input, float m) noexcept;
    [[nodiscard]] float runStages (float v, std::int32_t stageCount, std::int32_t stageMode) noexcept;

    // Settings, written by the handlers.
    std::array<RelaxedAtomic<float>, 4> targets { 64.0f, 0.0f, 64.0f, 0.0f };   // freq, depth, spread, feedback
    RelaxedAtomic<std::int32_t> stageCount { 6 };
    RelaxedAtomic<float> spreadDensity { 1.45f };
    RelaxedAtomic<float> spreadReach { 0.78f };
    RelaxedAtomic<float> stageQ { 0.707f };
    RelaxedAtomic<std::int32_t> mode { 0 };
    RelaxedAtomic<float> branchGain { 1.0f };
    PendingRequest smoothingStarts;
    PendingRequest stateResets;
    PendingRequest restarts;
    PendingRequest cacheResets;

    // Audio thread.
    std::array<float, 4> smoothed { 64.0f, 0.0f, 64.0f, 0.0f };
    bool smoothing = false;
    std::array<StageCoefficients, maximumStages> coefficients {};
    std::array<std::array<float, 4>, maximumStages> states {};   // "2-Pole" uses the first two
    std::array<float, maximumStages> positions {};
    std::array<float, maximumStages> frequencies {};
    float lastOutput = 0.0f;
    // The feedback amount of the smoothed feedback whose bits these are (a NaN pattern at first,
    // which no smoothed value takes, so the first sample works it out).
    std::uint32_t amountFeedbackBits = 0xffffffffu;
    float amount = 0.0f;
    CacheKey key;
    SpreadKey spreadKey;
    std::array<float, maximumStages> spreadOffsets {};
    // log2 (top / 60) of the highest stage frequency `log2SpanTop`, worked out when the rate moves.
    float log2SpanTop = -1.0f;
    double log2Span = 0.0;

    Loomwork::Parameter* stagesParameter = nullptr;
    Loomwork::Parameter* freqParameter = nullptr;
    Loomwork::Parameter* depthParameter = nullptr;
    Loomwork::Parameter* spreadParameter = nullptr;
    Loomwork::Parameter* feedbackParameter = nullptr;
    Loomwork::Parameter* densityParameter = nullptr;
    Loomwork::Parameter* reachParameter = nullptr;
    Loomwork::Parameter* modeParameter = nullptr;
    Loomwork::Parameter* qParameter = nullptr;
    Loomwork::Parameter* branchGainParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

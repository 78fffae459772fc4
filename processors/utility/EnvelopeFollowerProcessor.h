#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/RelaxedAtomic.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Turns audio into a smoothed, unipolar envelope: the absolute value followed by a one-pole
// filter with separate attack and release times. It tracks the owner graph's sample rate itself
// (44100 Hz without a graph). An input sample that is not finite counts as silence.
//
// Thread contract: `onParameterChanged` may run on any thread and only stores the settings and
// bumps a revision; the audio thread (`processSample`, `clearBuffers`, `resetState`) alone
// computes the coefficients from them and owns the envelope.
class EnvelopeFollowerProcessor final : public Loomwork::NodeProcessor,
                                        public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "EnvelopeFollowerProcessor";

    static constexpr float minimumAttackMs = 0.05f;
    static constexpr float maximumAttackMs = 2000.0f;
    static constexpr float minimumReleaseMs = 0.05f;
    static constexpr float maximumReleaseMs = 10000.0f;

    explicit EnvelopeFollowerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // Over spans outside feedback loops: the coefficients brought up to date as the span's first
    // sample would, the envelope kept in a register meanwhile.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

private:
    void followSettingsAndRate() noexcept;
    void recomputeCoefficients (float sampleRateHz) noexcept;

    // Settings: written by parameter changes, read by the audio thread.
    RelaxedAtomic<float> attackMs { 5.0f };
    RelaxedAtomic<float> releaseMs { 100.0f };
    std::atomic<std::uint32_t> settingsRevision { 0 };
    RelaxedAtomic<float> lastSampleRate { 0.0f };   // 0: not yet seen

    // Audio thread.
    std::uint32_t appliedRevision = 0;
    float effectiveAttackMs = 5.0f;
    float effectiveReleaseMs = 100.0f;
    float sampleRate = 44100.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = 0.0f;

    Loomwork::Parameter* attackParameter = nullptr;
    Loomwork::Parameter* releaseParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

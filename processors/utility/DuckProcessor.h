#pragma once

#include "engine/NodeProcessor.h"
#include "processors/utility/RelaxedAtomic.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The settings in use by a ducker (clamped) and the timing derived from them.
struct DuckEnvelope
{
    float thresholdDb = -24.0f;
    float amountDb = 12.0f;
    float attackMs = 3.0f;
    float releaseMs = 180.0f;
    float shape = 0.5f;
    float detectorAttackMs = 0.0f;
    float detectorReleaseMs = 0.0f;
    float usedSampleRate = 0.0f;
    float detectorAttackCoefficient = 0.0f;
    float detectorReleaseCoefficient = 0.0f;
    float detectorLevel = 0.0f;      // linear
    float sampleRate = 44100.0f;     // requested
    float attackStepDb = 0.0f;       // reduction added per sample above the threshold
    float releaseStep = 1.0f;        // share of the release that passes per sample
};

// Ducks its first input under its second: while the side-chain level (a fast detector, in dB)
// is above the threshold the gain reduction grows towards the amount within the attack time;
// below it the reduction releases over the release time along a curve set by "shape" (0: linear
// in dB; higher values recover faster at first and settle slowly). Tracks the graph's sample
// rate itself (44100 Hz without a graph).
//
// Thread contract: `onParameterChanged` may run on any thread and only stores the settings and
// bumps a revision; the audio thread (`processSample`, `clearBuffers`, `resetState`) alone
// applies them to the envelope and owns the detector and reduction state.
class DuckProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "DuckProcessor";

    explicit DuckProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

private:
    void followSettingsAndRate() noexcept;
    void updateDuckCoefficients() noexcept;
    void applyDuckSettings() noexcept;
    [[nodiscard]] float detectLevelDb (float sideChain) noexcept;
    void updateReduction (float levelDb) noexcept;

    // Settings as last set: written by parameter changes, read by the audio thread.
    RelaxedAtomic<float> thresholdDb { -24.0f };
    RelaxedAtomic<float> amountDb { 12.0f };
    RelaxedAtomic<float> attackMs { 3.0f };
    RelaxedAtomic<float> releaseMs { 180.0f };
    RelaxedAtomic<float> shape { 0.5f };
    std::atomic<std::uint32_t> settingsRevision { 0 };
    RelaxedAtomic<float> lastSampleRate { 0.0f };   // 0: not yet seen

    // Audio thread.
    DuckEnvelope envelope;
    std::uint32_t appliedRevision = 0;
    bool releasing = false;
    float releaseProgress = 1.0f;
    float releaseStartDb = 0.0f;
    float reductionDb = 0.0f;
    float detectorDb = -140.0f;
    float gainDb = 0.0f;
    float gain = 1.0f;

    Loomwork::Parameter* thresholdParameter = nullptr;
    Loomwork::Parameter* amountParameter = nullptr;
    Loomwork::Parameter* attackParameter = nullptr;
    Loomwork::Parameter* releaseParameter = nullptr;
    Loomwork::Parameter* shapeParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

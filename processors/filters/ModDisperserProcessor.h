#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/filters/DisperserDesign.h"
#include "processors/filters/DisperserPlayer.h"
#include "processors/reverb/RuntimeSnapshotMailbox.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Smears the phase of a mono signal through up to 128 all-pass stages: one-sample sections whose
// coefficients run along a curve between two bounds (continuous, or shared within 1..16 groups),
// or identical second-order sections tuned to a frequency. "amount" plus the modulation input
// times "modamt" scales every coefficient, sample by sample; "motion" says how a new design
// takes over (see `DisperserPlayer`).
//
// Thread contract: the parameter handlers run on whichever thread changed the parameter (the
// message thread, or the audio thread for control deliveries); they store settings as single
// words, build the whole design there and post it as a snapshot through the mailbox (one waiting
// snapshot, latest wins). The audio thread alone changes the player: through the snapshot's
// ring command at the top of a block, or before its next sample.
class ModDisperserProcessor final : public Loomwork::NodeProcessor,
                                    public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ModDisperserProcessor";

    explicit ModDisperserProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // The modulation input is read by every sample; the control tick has nothing to do.
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // A design at rest runs its stages over a whole span at once (see `DisperserEngine::runSpan`).
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // The settings as the handlers last stored them (any thread).
    [[nodiscard]] DisperserSettings settings() const noexcept;

    // Posts the current settings for the audio thread (any thread; nothing while the module
    // belongs to no graph: prepare applies them).
    void submitRuntimeSnapshotUpdate (bool reset);

    // Audio thread: the queued command's work, and the adoption of one snapshot.
    void adoptPendingSnapshot() noexcept;
    void applyDisperserSnapshot (const DisperserSnapshot& snapshot, bool reset) noexcept;

    // For tests between samples.
    [[nodiscard]] const DisperserPlayer& player() const noexcept { return audioSide; }

private:
    // The parameters in declaration order.
    enum class DisperserKey : std::size_t
    {
        mode, motion, stages, amount, character, spread, curve, direction, groups, frequency, pinch, glide, modamt, count
    };

    void applyCurrentSettings() noexcept;
    void applyWaitingSnapshot() noexcept;
    void copySettingsFrom (const ModDisperserProcessor& other) noexcept;

    // Settings: written by the parameter handlers, read when a snapshot is built.
    RelaxedAtomic<std::int32_t> mode { 0 };
    RelaxedAtomic<std::int32_t> motion { 1 };
    RelaxedAtomic<std::int32_t> direction { 0 };
    RelaxedAtomic<std::int32_t> stageCount { 80 };
    RelaxedAtomic<std::int32_t> groupCount { 4 };
    RelaxedAtomic<float> amount { 0.65f };
    RelaxedAtomic<float> character { 0.5f };
    RelaxedAtomic<float> spread { 0.7f };
    RelaxedAtomic<float> curve { 0.5f };
    RelaxedAtomic<float> frequencyHz { 3000.0f };
    RelaxedAtomic<float> pinch { 0.5f };
    RelaxedAtomic<float> glideMs { 50.0f };
    RelaxedAtomic<float> modAmount { 0.0f };

    // Set while the parameters are declared (message thread), read by the handlers.
    std::array<Loomwork::Parameter*, static_cast<std::size_t> (DisperserKey::count)> parameterFor {};

    RuntimeSnapshotMailbox<DisperserSnapshot> mailbox;

    // Audio thread.
    DisperserPlayer audioSide;
};

} // namespace Quorvane::Nimbrel::Processors

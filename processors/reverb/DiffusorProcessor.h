#pragma once

#include "engine/PlanStepTraits.h"
#include "processors/reverb/DelayLineBank.h"
#include "processors/reverb/DiffusorProcessorBase.h"
#include "processors/reverb/RuntimeSnapshotMailbox.h"

#include <array>
#include <memory>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A mono chain of up to 32 all-pass sections on lines sized for 660 ms, whose delays glide to
// their targets ((delay - 0.25) x size + 0.25 ms) and whose gains are diffusion x g.
//
// Thread contract: see `DiffusorProcessorBase` for the settings; the bank and the per-section
// arrays belong to the audio thread, which changes them only from a taken snapshot, and to
// prepare/resetState/clearBuffers.
class DiffusorProcessor final : public DiffusorProcessorBase,
                                public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "DiffusorProcessor";
    static constexpr float lineMaximumMs = 660.0f;

    explicit DiffusorProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createParameters() override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // A span runs one section at a time over all its samples: each section reads and writes a
    // line of its own and glides on its own, so only the order between lines changes, and no
    // line sees another's. The chain's value per sample still passes the sections in order.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    void postRuntimeUpdate() override;
    void postResettingRuntimeUpdate() override;

    // Audio thread: applies the newest waiting snapshot (the queued command's work).
    void adoptPendingSnapshot() noexcept;
    void applyDiffusorSnapshot (const DiffusorRuntimeSnapshot& snapshot, bool reset) noexcept;

    //==============================================================================
    // Audio side, for tests between samples
    [[nodiscard]] const DelayLineBank& lineBank() const noexcept { return bank; }
    [[nodiscard]] std::int32_t activeSectionCount() const noexcept { return activeSections; }
    [[nodiscard]] float targetDelay (std::int32_t i) const noexcept { return targetDelayMs[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float currentDelay (std::int32_t i) const noexcept { return currentDelayMs[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float sectionGain (std::int32_t i) const noexcept { return gain[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float glide() const noexcept { return glideCoefficient; }

private:
    void applyWaitingSnapshot() noexcept;
    // Sizing threads: a block for the current section count at the graph's rate.
    void reserveLines();
    void postSnapshot (bool reset);

    RuntimeSnapshotMailbox<DiffusorRuntimeSnapshot> mailbox;

    // Audio thread.
    DelayLineBank bank;
    std::array<float, maximumSections> targetDelayMs {};
    std::array<float, maximumSections> currentDelayMs {};
    std::array<float, maximumSections> gain {};
    float samplesPerMs = 44.1f;
    float glideCoefficient = 1.0f;
    std::int32_t activeSections = 0;
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/PlanStepTraits.h"
#include "processors/reverb/DelayLineBank.h"
#include "processors/reverb/DiffusorProcessorBase.h"
#include "processors/reverb/RuntimeSnapshotMailbox.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

struct ModDiffuserRuntimeSnapshot
{
    static constexpr std::int32_t capacity = DiffusorRuntimeSnapshot::capacity;

    std::int32_t count = 0;
    float sampleRate = 44100.0f;
    float diffusion = 0.0f, size = 0.0f;
    float moddepth = 0.0f, modrate = 0.0f, modratespan = 0.0f;
    float gliderate = 0.0f, chaos = 0.0f;
    std::array<float, capacity> delays {};
    std::array<float, capacity> gains {};
    bool reset = false;
};

// How the random walks of the mod diffuser move, each value moving linearly with chaos from its
// calm end (chaos 0) to its wild end (chaos 1).
struct ModDiffuserWalkShape
{
    float jumpScale = 0.42f;         // largest random move of a walk target, in walk ranges
    float minMove = 0.1f;            // smallest accepted distance of a new target
    float maxFallbackStep = 0.88f;   // largest step of the fallback target
    float edgeZone = 0.06f;          // zones near 0 and 1 that force the fallback direction
    float rateStep = 0.24f;          // largest move of the rate position per segment
    float slowRateLow = 0.28f, slowRateHigh = 0.4f;
    float fastRateLow = 0.82f, fastRateHigh = 0.98f;

    [[nodiscard]] static ModDiffuserWalkShape forChaos (float chaos) noexcept;
};

// The diffusor chain (32 lines of 8192 samples) whose section delays wander between their base
// and base + moddepth in straight segments at randomly varied speeds. All randomness comes from
// integer hashes of the instance seed, the section index and a 16-bit shift register stepped
// every 64 samples, so one instance replays the same modulation after each reset; the seed
// travels with the module's saved state.
//
// Thread contract: as `DiffusorProcessor`; the walk state belongs to the audio thread.
class ModDiffuserProcessor final : public DiffusorProcessorBase,
                                   public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ModDiffuserProcessor";
    static constexpr std::int32_t bankLines = 32;
    static constexpr std::int32_t bankLineLength = 8192;
    static constexpr float longestDelaySamples = 8190.0f;
    static constexpr std::uint32_t samplesPerNoiseStep = 64;

    explicit ModDiffuserProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createParameters() override;
    bool onSubclassParameterChanged (Loomwork::Parameter* parameter) override;
    void saveCustomState (juce::ValueTree& state) const override;
    void loadCustomState (const juce::ValueTree& state) override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // A span runs one section at a time over all its samples: a section's walk, line and read
    // are its own, and the noise register they share steps with the sample count alone, so each
    // section replays it from the span's start. The chain's value per sample still passes the
    // sections in order.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    void postRuntimeUpdate() override;
    void postResettingRuntimeUpdate() override;

    [[nodiscard]] ModDiffuserRuntimeSnapshot makeModDiffuserSnapshot (bool reset) const noexcept;

    // Audio thread.
    void adoptPendingSnapshot() noexcept;
    void applyModDiffuserSnapshot (const ModDiffuserRuntimeSnapshot& snapshot) noexcept;
    void resetModDiffuserState() noexcept;

    //==============================================================================
    // For tests between samples
    [[nodiscard]] std::uint32_t seed() const noexcept { return instanceSeed; }
    [[nodiscard]] std::uint16_t noiseRegisterValue() const noexcept { return noiseRegister; }
    [[nodiscard]] float currentDelay (std::int32_t i) const noexcept { return walk.currentDelay[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float baseDelay (std::int32_t i) const noexcept { return walk.baseDelay[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float speed (std::int32_t i) const noexcept { return walk.speed[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float rateFactor (std::int32_t i) const noexcept { return walk.rateFactor[static_cast<std::size_t> (i)]; }
    [[nodiscard]] float sectionTarget (std::int32_t i) const noexcept { return walk.sectionTarget[static_cast<std::size_t> (i)]; }
    [[nodiscard]] const ModDiffuserWalkShape& walkShape() const noexcept { return shape; }
    [[nodiscard]] float longestDelayMs() const noexcept { return maxDelayMs; }
    [[nodiscard]] bool isFrozen() const noexcept { return frozen; }

private:
    void applyWaitingSnapshot() noexcept;
    struct WalkState
    {
        std::array<float, bankLines> sectionTarget {}, gain {}, baseDelay {}, currentDelay {}, walkTarget {};
        std::array<float, bankLines> speed {}, position {}, ratePosition {}, rateFactor {};
        std::array<std::int32_t, bankLines> direction {};
    };

    void initialiseAudioSide() noexcept;
    void postSnapshot (bool reset);
    void seedDelayWalks() noexcept;
    void startWalkSegment (std::int32_t i, float lower, float upper) noexcept;
    [[nodiscard]] float chooseFallbackTarget (std::int32_t i, float g) const noexcept;
    void stepDelayWalk (std::int32_t i) noexcept;
    void stepNoise() noexcept;
    void stopWalk (std::int32_t i, float at) noexcept;
    [[nodiscard]] float walkUpperBound (float base) const noexcept;
    [[nodiscard]] float speedFor (float factor, float direction) const noexcept;
    [[nodiscard]] float rateMap (float r) const noexcept;

    // Settings (any thread).
    RelaxedAtomic<float> moddepthSetting { 0.6f };
    RelaxedAtomic<float> modrateSetting { 15.0f };
    RelaxedAtomic<float> modratespanSetting { 1.0f };
    RelaxedAtomic<float> chaosSetting { 0.0f };
    Loomwork::Parameter* moddepthParameter = nullptr;
    Loomwork::Parameter* modrateParameter = nullptr;
    Loomwork::Parameter* modratespanParameter = nullptr;
    Loomwork::Parameter* chaosParameter = nullptr;

    RuntimeSnapshotMailbox<ModDiffuserRuntimeSnapshot> mailbox;

    // Set at construction and clone, or from saved state before the module runs.
    std::uint32_t instanceSeed = 0;

    // Audio thread.
    DelayLineBank bank;
    WalkState walk;
    ModDiffuserWalkShape shape;
    std::uint16_t noiseRegister = 0xACE1;
    std::uint16_t rotatedRegister = 0;
    std::uint32_t epochCounter = 0;
    bool seeded = false;
    bool frozen = false;
    float sampleRate = 44100.0f, samplesPerMs = 44.1f, maxDelayMs = 185.71428f;
    float moddepth = 0.0f, modrate = 0.0f, modratespan = 0.0f, glideCoefficient = 1.0f;
    std::int32_t count = 0;
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/NodeProcessor.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace Quorvane::Nimbrel::Processors
{

// The settings every diffuser posts to its audio side: the section list and the three shared
// values, as the handlers last stored them.
struct DiffusorRuntimeSnapshot
{
    static constexpr std::int32_t capacity = 32;

    std::int32_t count = 0;            // sections, at most 32
    float sampleRate = 44100.0f;
    float diffusion = 0.0f;
    float size = 0.0f;
    float gliderate = 0.0f;
    std::array<float, capacity> delays {};   // ms; entries from count on are 0
    std::array<float, capacity> gains {};
    bool reset = false;
};

// What the diffusor and the mod diffuser share: a mono chain of 2..32 all-pass sections, each
// with its delay ("delayamt", saved as "delay") and gain ("g"), scaled by "diffusion" and "size",
// with "gliderate" setting how fast delays follow their targets. The settings reach the audio
// side only as complete runtime snapshots.
//
// Thread contract: the handlers run on whichever thread changed the parameter (the message
// thread, or the audio thread for control deliveries); they store settings as single atomic
// words and post a snapshot. Structural changes (the section count) and declaration run on the
// message thread only.
class DiffusorProcessorBase : public Loomwork::NodeProcessor
{
public:
    static constexpr std::int32_t minimumSections = 2;
    static constexpr std::int32_t maximumSections = DiffusorRuntimeSnapshot::capacity;
    static constexpr float newSectionDelayMs = 50.0f;
    static constexpr float newSectionGain = 0.5f;

    explicit DiffusorProcessorBase (Loomwork::Graph* owner);

    void createPins() override;
    void declarePinsAndParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onStructuralParameterChanged (const std::string& groupName) override;

    // Posts the current settings; the second form asks the audio side to clear its lines.
    virtual void postRuntimeUpdate() = 0;
    virtual void postResettingRuntimeUpdate() = 0;
    // A parameter the base does not know; true when the subclass took it.
    virtual bool onSubclassParameterChanged (Loomwork::Parameter* parameter);

    //==============================================================================
    // Settings (any thread)
    [[nodiscard]] float diffusionSetting() const noexcept { return diffusion.get(); }
    [[nodiscard]] float sizeSetting() const noexcept { return size.get(); }
    [[nodiscard]] float glideRateSetting() const noexcept { return gliderate.get(); }
    [[nodiscard]] std::int32_t sectionCount() const noexcept { return sectionTotal.get(); }
    [[nodiscard]] float sectionDelayMs (std::int32_t index) const noexcept;
    [[nodiscard]] float sectionGainSetting (std::int32_t index) const noexcept;
    [[nodiscard]] const std::string& sectionGroupTitle() const noexcept { return groupTitle; }
    [[nodiscard]] float maximumSectionDelayMs() const noexcept { return maxSectionDelayMs; }

    // The snapshot of the current settings, for the graph's sample rate (44100 below 1 Hz).
    [[nodiscard]] DiffusorRuntimeSnapshot makeDiffusorSnapshot (bool reset) const noexcept;

protected:
    void declareDiffusionParameters();
    void declareGlideRateParameter();
    void declareSectionParameters (const std::string& title, float maxDelayMs);
    void rebuildDiffusorSections();
    void copyDiffusorStateFrom (const DiffusorProcessorBase& other);

    [[nodiscard]] bool runtimeUpdatesSuppressed() const noexcept { return suppressRuntimeUpdates; }

private:
    struct Section
    {
        RelaxedAtomic<float> delayMs { newSectionDelayMs };
        RelaxedAtomic<float> g { newSectionGain };
        std::atomic<Loomwork::Parameter*> delayParameter { nullptr };
        std::atomic<Loomwork::Parameter*> gainParameter { nullptr };
    };

    void rereadSectionsFromParameters();
    [[nodiscard]] float clampSectionDelay (float valueMs) const noexcept;

    RelaxedAtomic<float> diffusion { 0.91f };
    RelaxedAtomic<float> size { 0.91f };
    RelaxedAtomic<float> gliderate { 1.0f };
    // The section list always holds 2..32 sections; entries from the count on are unused.
    std::array<Section, maximumSections> sections;
    RelaxedAtomic<std::int32_t> sectionTotal { minimumSections };
    std::string groupTitle = "Sections";
    float maxSectionDelayMs = 600.0f;

    Loomwork::Parameter* diffusionParameter = nullptr;
    Loomwork::Parameter* sizeParameter = nullptr;
    Loomwork::Parameter* glideRateParameter = nullptr;
    bool suppressRuntimeUpdates = false;

    Loomwork::Uuid delaysGroup, audioGroup, outputsGroup, controlsGroup;
};

//==============================================================================
// Rules the two diffusers apply alike.

// The per-sample glide of a delay toward its target for a glide rate r: 1 (immediate) at
// r >= 0.999, else 0.00499 r^3 + 0.00001.
[[nodiscard]] float diffusorGlideCoefficient (float glideRate) noexcept;

// A section's delay scaled by size about 0.25 ms (before each diffuser's own clamp).
[[nodiscard]] inline float scaledSectionDelayMs (float delayMs, float size) noexcept { return (delayMs - 0.25f) * size + 0.25f; }

// A section's gain: diffusion x g, held within +-0.995 so no section is lossless.
[[nodiscard]] float scaledSectionGain (float diffusion, float g) noexcept;

} // namespace Quorvane::Nimbrel::Processors

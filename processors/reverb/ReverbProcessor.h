#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/reverb/ReverbNetwork.h"
#include "processors/reverb/RuntimeSnapshotMailbox.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The nineteen settings of the reverb, in the order the module stores them.
enum class ReverbSetting : std::int32_t
{
    weights, maxdelay, decay, roomsize, predelay, wetonly, inputdecayscale, outputdecayscale, lowfreq, lowatten,
    highfreq, highatten, moddepth, modrate, modspread, modbias, readmode, panmod, gliderate
};

inline constexpr std::int32_t reverbSettingCount = 19;

// The value of each setting in a new Reverb, in `ReverbSetting` order.
inline constexpr std::array<float, reverbSettingCount> reverbSettingDefaults {
    5.0f, 2000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 100.0f, 0.0f, 2000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f
};

// A stereo feedback delay network of 4..32 lines ("delayLines", items "dl1".. each with its
// "delay") with predelay, a choice of nine feedback profiles ("weights"), decay gains for a
// reverberation time, a two-band tone control, random delay modulation and five read modes.
// The network itself is `ReverbNetwork`.
//
// Thread contract: the handlers run on whichever thread changed the parameter; they store each
// setting as one atomic word and post a complete snapshot (latest wins). "maxdelay" and the line
// count change parameter ranges and size the line blocks, so they change on the message thread
// only (neither has a pin). The network belongs to the audio thread.
class ReverbProcessor final : public Loomwork::NodeProcessor,
                              public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ReverbProcessor";
    static constexpr std::int32_t minimumLines = 4;
    static constexpr std::int32_t maximumLines = reverbMaximumLines;
    static constexpr std::int32_t defaultLines = 20;
    static constexpr float newLineDelayMs = 20.0f;
    static constexpr float shortestLineDelayMs = 0.25f;

    explicit ReverbProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] std::string problemText() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void saveCustomState (juce::ValueTree& state) const override;
    void loadCustomState (const juce::ValueTree& state) override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // Spans run the network sample after sample without the plan's step between them.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    //==============================================================================
    // Settings (any thread)
    [[nodiscard]] float setting (ReverbSetting which) const noexcept { return settings[static_cast<std::size_t> (which)].get(); }
    [[nodiscard]] std::int32_t lineCount() const noexcept { return lineTotal.get(); }
    [[nodiscard]] float lineDelayMs (std::int32_t i) const noexcept;
    [[nodiscard]] float lineMaxMs() const noexcept;
    [[nodiscard]] std::uint32_t seed() const noexcept { return instanceSeed; }

    [[nodiscard]] ReverbRuntimeSnapshot makeReverbSnapshot (bool reset) const noexcept;
    void submitRuntimeSnapshotUpdate (bool reset);

    // Audio thread.
    void adoptPendingSnapshot() noexcept;
    [[nodiscard]] const ReverbNetwork& network() const noexcept { return reverbNetwork; }

private:
    void applyWaitingSnapshot() noexcept;
    struct LineSetting
    {
        RelaxedAtomic<float> delayMs { newLineDelayMs };
        std::atomic<Loomwork::Parameter*> parameter { nullptr };
    };

    void rebuildReverbDelayLines();
    void applyLineDelayLimits();
    void reserveNetwork();
    void copyReverbStateFrom (const ReverbProcessor& other);
    void storeSetting (std::int32_t index, const Loomwork::Parameter& parameter) noexcept;

    std::array<RelaxedAtomic<float>, reverbSettingCount> settings { {
        reverbSettingDefaults[0], reverbSettingDefaults[1], reverbSettingDefaults[2], reverbSettingDefaults[3],
        reverbSettingDefaults[4], reverbSettingDefaults[5], reverbSettingDefaults[6], reverbSettingDefaults[7],
        reverbSettingDefaults[8], reverbSettingDefaults[9], reverbSettingDefaults[10], reverbSettingDefaults[11],
        reverbSettingDefaults[12], reverbSettingDefaults[13], reverbSettingDefaults[14], reverbSettingDefaults[15],
        reverbSettingDefaults[16], reverbSettingDefaults[17], reverbSettingDefaults[18] } };
    std::array<Loomwork::Parameter*, reverbSettingCount> settingParameters {};
    std::array<LineSetting, maximumLines> lineSettings;
    RelaxedAtomic<std::int32_t> lineTotal { defaultLines };
    bool postingSuppressed = false;   // message thread: while declaring or copying

    RuntimeSnapshotMailbox<ReverbRuntimeSnapshot> mailbox;
    std::uint32_t instanceSeed = 0;

    // Audio thread.
    ReverbNetwork reverbNetwork;
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/pitch/PitchShiftModuleSupport.h"
#include "processors/pitch/PitchShiftVoice.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One mono input shifted by up to four independent amounts, each shifted copy on its own
// output. Each voice is a whole `PitchShiftVoice`; all four always exist and are prepared
// together, and the instance count of the variable group "voices" (1..4) says how many are
// stepped. "minpitch", "gatelevel" and "crossfadetime" are shared; every voice has its own
// "shift", "modamt", "delayamt" and modulation input.
//
// Thread contract:
// - The voice parameter table (`voiceParameters`: a fixed array of four entries and a count,
//   every field a single word) is rebuilt on the message thread when the voice count changes;
//   parameter handlers, which may run on the audio thread, only compare handles and store values,
//   so they never walk a table being resized.
// - Handlers post a request after storing; the audio thread hands the values (and the count) to
//   the voices at the top of its next sample. The voices belong to the audio thread.
// - Rings are sized off the audio thread (`prepare`, `configurePins`); `resetState` and
//   `processSample` prepare on the rings they have. A failed sizing leaves the module silent.
class MultiPitchProcessor final : public Loomwork::NodeProcessor,
                                  public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "MultiPitchProcessor";
    static constexpr std::int32_t voiceCapacity = 4;

    explicit MultiPitchProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void declarePinsAndParameters() override;
    void createPins() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                        const std::vector<Loomwork::Uuid>& modulationOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // The modulation inputs are read by `processSample`; the tick has nothing to do.
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // Message thread: the entry count (1..4) and voice i's stored values.
    [[nodiscard]] std::int32_t voiceParameterCount() const noexcept { return entryCount.get(); }
    [[nodiscard]] const PitchShiftVoiceValues& storedVoiceValues (std::int32_t index) const noexcept
    {
        return voiceParameters[static_cast<std::size_t> (index)].values;
    }

    // Audio thread, or a test between samples.
    [[nodiscard]] const PitchShiftVoice& voiceState (std::int32_t index) const noexcept { return voices[static_cast<std::size_t> (index)]; }
    [[nodiscard]] double preparedSampleRate() const noexcept { return cachedSampleRate.get(); }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return allocationFailed.get(); }

private:
    // One voice's parameters: the values they last reported and their handles (null when the
    // voice has no instance).
    struct MultiPitchVoiceParameters
    {
        PitchShiftVoiceValues values;
        PitchShiftVoiceParameters parameters;

        void clear() noexcept
        {
            values.zero();
            parameters.clear();
        }
    };

    // Message thread.
    void syncVoiceParameterTable();
    void copyParameterValues();
    void applyMultiPitchSettings() noexcept;
    void writeParameterValues();

    // `mayAllocate`: off the audio thread only.
    void prepareMultiPitch (bool mayAllocate);
    // Audio thread.
    void applyToVoices() noexcept;

    std::array<PitchShiftVoice, voiceCapacity> voices;   // audio thread
    std::int32_t steppedVoices = 1;                      // audio thread
    RelaxedAtomic<double> cachedSampleRate { 0.0 };
    PitchShiftSharedValues sharedValues;
    std::array<MultiPitchVoiceParameters, voiceCapacity> voiceParameters;
    RelaxedAtomic<std::int32_t> entryCount { 0 };        // entries of `voiceParameters` in use
    PendingRequest settingsRequest;
    RelaxedAtomic<bool> allocationFailed { false };
    bool declaring = false;                              // message thread

    PitchShiftSharedParameters sharedParameters;
    Loomwork::Uuid audioGroup, sharedControlsGroup, modInputsGroup, voiceControlsGroup, outputsGroup;
    Loomwork::Uuid audioInputPin;
};

} // namespace Quorvane::Nimbrel::Processors

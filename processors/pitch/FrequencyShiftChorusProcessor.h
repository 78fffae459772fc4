#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/pitch/HilbertFirTable.h"
#include "processors/pitch/HilbertQuadratureSplit.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A chorus made of frequency shifting. The input is split once into in-phase and quadrature parts
// (Clean or Fast, as the frequency shifter does); each of 1..16 voices (4 by default) shifts that
// pair by its own slowly modulated frequency ("shift" + its "offset" x "spread" + a sine LFO of
// "moddepth" at a per-voice multiple of "modrate"), passes it through its own delay line
// ("delayamt", modulated by "delaymoddepth" at a per-voice multiple of "delaymodrate") with
// feedback "g", and the voices are summed with the gain 1 / sqrt(voices). The stereo module pans
// every voice onto its two outputs with an equal-power law ("pan"). There is no dry path.
//
// The delay lines of all sixteen voices (16 x 19,204 samples, about 1.2 MB) are members, made
// with the module on the message thread: changing the voice count never allocates, and the
// processing never does.
//
// Thread contract: declarations, voice-count changes and cloning run on the message thread; the
// handlers (message thread, or a control source's thread for the pinned settings) store every
// setting as a single word (shared controls, per-voice values, the bound voice parameters and the
// voice count) and post requests for resets. The audio thread alone owns the split, the
// smoothing and the voices' state, and answers the requests before its next sample.
template <bool isStereo>
class BasicFrequencyShiftChorusProcessor final : public Loomwork::NodeProcessor,
                                                 public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = isStereo ? "StereoFrequencyShiftChorusProcessor"
                                                                    : "FrequencyShiftChorusProcessor";

    static constexpr std::int32_t maximumVoices = 16;
    static constexpr std::int32_t initialVoices = 4;
    static constexpr std::size_t delayLineLength = 19204;
    static constexpr std::int32_t cleanQuality = 0;
    static constexpr std::int32_t fastQuality = 1;

    // The shared settings, in their declaration order after "quality".
    struct ControlValues
    {
        float shiftHz = 0.0f;
        float spreadPercent = 100.0f;
        float modRateHz = 0.23f;
        float modDepthHz = 0.55f;
        float delayModRateHz = 0.31f;
        float delayModDepthMs = 2.5f;
    };

    // The per-voice settings; "pan" exists in the stereo module only.
    enum VoiceItem : std::size_t { offsetItem, delayItem, feedbackItem, panItem };
    static constexpr std::size_t voiceItemCount = isStereo ? 4 : 3;

    explicit BasicFrequencyShiftChorusProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void declarePinsAndParameters() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // The Hilbert table that every module of this class shares, made once per process.
    [[nodiscard]] static const HilbertFirTable& classHilbertTable() noexcept;

    // The default value of an item for voice `voice` (from 0; voices past the table take its last row).
    [[nodiscard]] static float defaultVoiceValue (VoiceItem item, std::int32_t voice) noexcept;

    // Per-voice modulation rate factors (voice from 0).
    [[nodiscard]] static float shiftLfoRateFactor (std::int32_t voice) noexcept;
    [[nodiscard]] static float delayLfoRateFactor (std::int32_t voice) noexcept;

    //==============================================================================
    // Settings as the processing reads them (any thread)
    [[nodiscard]] std::int32_t quality() const noexcept { return qualitySetting.get(); }
    [[nodiscard]] std::int32_t voiceCount() const noexcept { return boundVoices.get(); }
    [[nodiscard]] float voiceValue (VoiceItem item, std::int32_t voice) const noexcept;
    [[nodiscard]] ControlValues targetControls() const noexcept;

    // Message thread: the "voices" entry count clamped to 1..16; 1 without the group.
    [[nodiscard]] std::int32_t activeVoiceCount() const;

    // Audio thread (or a test between samples).
    [[nodiscard]] const ControlValues& smoothedControls() const noexcept { return smoothed; }
    [[nodiscard]] float smoothedVoiceShiftHz (std::int32_t voice) const noexcept { return voices[static_cast<std::size_t> (voice)].smoothedShiftHz; }
    [[nodiscard]] float smoothedVoiceDelayMs (std::int32_t voice) const noexcept { return voices[static_cast<std::size_t> (voice)].smoothedDelayMs; }
    [[nodiscard]] float largestDelayLineMagnitude (std::int32_t voice) const noexcept;

private:
    struct VoiceState
    {
        float carrierPhase = 0.0f;
        float shiftLfoPhase = 0.0f;
        float shiftLfoOffset = 0.0f;
        float delayLfoPhase = 0.0f;
        float delayLfoOffset = 0.0f;
        float smoothedShiftHz = 0.0f;
        float smoothedDelayMs = 0.0f;
        std::size_t delayWriteIndex = 0;   // 0..19203
        float gainsForPan = std::numeric_limits<float>::quiet_NaN();   // the pan the gains below were made for (NaN: none)
        float leftGain = 0.0f, rightGain = 0.0f;
        std::array<float, delayLineLength> delayLine {};
    };

    // One per-voice setting: its value (clamped) and the parameter it follows, null when unbound.
    struct VoiceItemSetting
    {
        RelaxedAtomic<float> value { 0.0f };
        RelaxedAtomic<Loomwork::Parameter*> parameter { nullptr };
    };

    struct ControlTargets
    {
        RelaxedAtomic<float> shiftHz { 0.0f };
        RelaxedAtomic<float> spreadPercent { 100.0f };
        RelaxedAtomic<float> modRateHz { 0.23f };
        RelaxedAtomic<float> modDepthHz { 0.55f };
        RelaxedAtomic<float> delayModRateHz { 0.31f };
        RelaxedAtomic<float> delayModDepthMs { 2.5f };
    };

    // Message thread.
    void refreshChorusTargets();
    void bindVoiceParameters();
    void seedVoiceDefaults (std::int32_t firstVoice, std::int32_t endVoice);
    void pushVoiceValuesToParameters (const BasicFrequencyShiftChorusProcessor& source);
    [[nodiscard]] bool storeSharedSetting (Loomwork::Parameter* parameter);

    // Audio thread (or a thread that owns the module while no plan steps it).
    void resetChorusVoices (bool snapControls) noexcept;
    void answerRequests() noexcept;
    void smoothControls() noexcept;
    void updateCoefficients (float rateHz) noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<std::int32_t> qualitySetting { cleanQuality };
    ControlTargets targets;
    std::array<std::array<VoiceItemSetting, voiceItemCount>, maximumVoices> voiceItems {};
    RelaxedAtomic<std::int32_t> boundVoices { initialVoices };
    PendingRequest snappingReset;   // voices restart, the controls jump to their targets
    PendingRequest voiceReset;      // voices restart, the controls keep gliding

    // Audio thread.
    HilbertQuadratureSplit split;
    ControlValues smoothed;
    float coefficientRateHz = 0.0f;
    float controlGlideStep = 0.0f;   // 1 - exp(-1 / (0.008 x rate))
    float voiceGlideStep = 0.0f;     // 1 - exp(-1 / (0.006 x rate))
    std::array<VoiceState, maximumVoices> voices {};

    const HilbertFirTable& hilbertTable;

    Loomwork::Parameter* qualityParameter = nullptr;
    std::array<Loomwork::Parameter*, 6> controlParameters {};
    Loomwork::Uuid audioGroup, outputsGroup, controlsGroup, voiceControlsGroup;
};

using FrequencyShiftChorusProcessor = BasicFrequencyShiftChorusProcessor<false>;
using StereoFrequencyShiftChorusProcessor = BasicFrequencyShiftChorusProcessor<true>;

extern template class BasicFrequencyShiftChorusProcessor<false>;
extern template class BasicFrequencyShiftChorusProcessor<true>;

} // namespace Quorvane::Nimbrel::Processors

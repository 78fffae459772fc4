#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/pitch/PitchShiftModuleSupport.h"
#include "processors/pitch/PitchShiftVoice.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The mono pitch shifter: one audio input, one modulation input that moves the shift by
// "modamt" cents per unit (clamped to +-1), one audio output, driven by one `PitchShiftVoice`.
// With the default settings it puts out the input of 3 samples earlier times 0.92.
//
// Thread contract:
// - Parameter handlers (message thread, or the audio thread for control sources) store the six
//   values as single words and post a request; the audio thread hands them to the voice at the
//   top of its next sample. The voice belongs to the audio thread.
// - The rings are sized off the audio thread: in `prepare` and `configurePins` (compiler thread,
//   while no plan step runs this module). `resetState` and `processSample` prepare the voice
//   again on the audio thread without allocating, on the rings they have.
// - Sizing that fails (memory, or an absurd rate) leaves the module silent and is reported by
//   `hasAllocationFailed` until a later sizing succeeds.
class PitchShiftProcessor final : public Loomwork::NodeProcessor,
                                  public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "PitchShiftProcessor";

    explicit PitchShiftProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                        const std::vector<Loomwork::Uuid>& modulationOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // The modulation inputs are read by `processSample`; the tick has nothing to do.
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // Audio thread, or a test between samples.
    [[nodiscard]] const PitchShiftVoice& voiceState() const noexcept { return voice; }
    [[nodiscard]] double preparedSampleRate() const noexcept { return cachedSampleRate.get(); }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return allocationFailed.get(); }

private:
    // `mayAllocate`: off the audio thread only.
    void prepareVoice (bool mayAllocate);
    void applySettings() noexcept;

    PitchShiftVoice voice;                          // audio thread
    RelaxedAtomic<double> cachedSampleRate { 0.0 };
    PitchShiftSharedValues sharedValues;
    PitchShiftVoiceValues voiceValues;
    PendingRequest settingsRequest;
    RelaxedAtomic<bool> allocationFailed { false };

    PitchShiftSharedParameters sharedParameters;
    PitchShiftVoiceParameters voiceParameters;
};

} // namespace Quorvane::Nimbrel::Processors

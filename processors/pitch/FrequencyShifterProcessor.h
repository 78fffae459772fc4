#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/pitch/HilbertFirTable.h"
#include "processors/pitch/HilbertQuadratureSplit.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A single-sideband frequency shifter: every component of the input moves by "freq" hertz (up
// for positive values), which, unlike a pitch shift, does not keep harmonic ratios. The input is
// split into in-phase and quadrature parts ("mode": Clean, the Hilbert FIR with 128 samples of
// latency; or Fast, two all-pass chains) and mixed with a quadrature oscillator at the shift
// frequency, which glides to "freq" with a 2 ms time constant. The shift is limited to
// min(12000, 0.49 x rate) so that it stays below the Nyquist frequency.
//
// Thread contract: the handlers (message thread, or a control source's thread for the pinned
// "freq") store the settings as single words and post requests; the audio thread alone owns the
// split, the oscillator and the glide, and answers the requests before its next sample.
class FrequencyShifterProcessor final : public Loomwork::NodeProcessor,
                                        public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "FrequencyShifterProcessor";

    static constexpr float highestShiftHz = 12000.0f;
    static constexpr float fallbackRateHz = 44100.0f;
    static constexpr std::int32_t cleanMode = 0;
    static constexpr std::int32_t fastMode = 1;

    explicit FrequencyShifterProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // The rate the frequency-shift modules compute with: the graph's when above 1000 Hz, else
    // 44100 Hz.
    [[nodiscard]] static float effectiveRateHz (const Loomwork::Graph* graph) noexcept;

    // The largest shift at a rate: min(12000, 0.49 x rate).
    [[nodiscard]] static float shiftLimitHz (float rateHz) noexcept;

    // An oscillator phase brought back into -pi..pi (as the IEEE remainder by 2 pi) once it has
    // left that range.
    [[nodiscard]] static float wrapOscillatorPhase (float radians) noexcept;

    // 1 - exp(-1 / (seconds x rate)): the step of a one-pole glide with that time constant.
    [[nodiscard]] static float glideStepFor (float seconds, float rateHz) noexcept;

    // This module's own copy of the Hilbert table, made by its constructor.
    [[nodiscard]] const HilbertFirTable& hilbertTable() const noexcept { return hilbertFirTable; }

    // Audio thread (or a test between samples).
    [[nodiscard]] float smoothedShiftHz() const noexcept { return glidingShiftHz; }
    [[nodiscard]] float oscillatorPhase() const noexcept { return phase; }
    [[nodiscard]] std::int32_t mode() const noexcept { return modeSetting.get(); }
    [[nodiscard]] float targetShiftHz() const noexcept { return targetShift.get(); }

private:
    void resetProcessingState() noexcept;
    [[nodiscard]] float clampedTargetHz (float limitHz) const noexcept;
    void answerRequests() noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> targetShift { 0.0f };          // -12000..12000
    RelaxedAtomic<std::int32_t> modeSetting { cleanMode };
    PendingRequest fullReset;      // split, oscillator and glide start again
    PendingRequest pathReset;      // the split and the oscillator start again; the glide goes on

    // Audio thread.
    HilbertQuadratureSplit split;
    float glidingShiftHz = 0.0f;
    float phase = 0.0f;            // radians, kept within -pi..pi
    float glideRateHz = 0.0f;      // the rate `glideCoefficient` was computed for
    float glideCoefficient = 0.0f; // 1 - exp(-1 / (0.002 x rate))

    const HilbertFirTable hilbertFirTable;

    Loomwork::Parameter* freqParameter = nullptr;
    Loomwork::Parameter* modeParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

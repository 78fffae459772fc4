#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/filters/BiquadSection.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A tone control: a low shelf, then a high shelf that is bypassed at 0 dB. Both corners move
// with the amount of cut or boost (see `toneLowShelfCornerHz` and `designToneHighShelf`).
//
// A graph rate that is not a number or below 1 Hz designs at 44100 Hz, so the coefficients stay
// finite.
//
// Thread contract: parameter handlers and `prepare` store settings as single words and post a
// design request; the audio thread alone designs (on a request or a rate change) and owns both
// sections.
class ToneProcessor final : public Loomwork::NodeProcessor,
                            public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ToneProcessor";

    explicit ToneProcessor (Loomwork::Graph* owner);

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

    // Outside feedback loops the plan runs it over spans, designing first as the first of the
    // span's samples would; the samples are those of per-sample steps.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // Audio thread (or a test between samples).
    [[nodiscard]] const BiquadCoefficients& lowShelfCoefficients() const noexcept { return lowShelf.coefficients; }
    [[nodiscard]] const BiquadCoefficients& highShelfCoefficients() const noexcept { return highShelf.coefficients; }
    [[nodiscard]] std::int32_t highShelfMode() const noexcept { return highMode; }
    [[nodiscard]] float designSampleRateHz() const noexcept { return designedRateHz; }

private:
    static constexpr float highestFrequencyHz = 20000.0f;
    void updateToneCoefficients() noexcept;

    // Settings: written by parameter handlers on any thread, read by the audio thread.
    RelaxedAtomic<float> lowFrequencyHz { 250.0f };
    RelaxedAtomic<float> lowLevelDb { 0.0f };
    RelaxedAtomic<float> highFrequencyHz { 20000.0f };
    RelaxedAtomic<float> highLevelDb { 0.0f };
    PendingRequest designRequests;

    // Audio thread.
    BiquadSection lowShelf, highShelf;
    std::int32_t highMode = 0;      // 0 bypassed, 1 cut, 2 boost
    float designedRateHz = 0.0f;    // 0: nothing designed yet

    Loomwork::Parameter* lowFrequencyParameter = nullptr;
    Loomwork::Parameter* lowLevelParameter = nullptr;
    Loomwork::Parameter* highFrequencyParameter = nullptr;
    Loomwork::Parameter* highLevelParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

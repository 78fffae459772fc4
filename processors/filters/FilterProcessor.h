#pragma once

#include "engine/PlanStepTraits.h"
#include "processors/filters/BiquadSection.h"
#include "processors/filters/ModulatedCutoffFilter.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One resonant section (lowpass, bandpass, highpass or notch) whose cutoff follows the
// modulation input by "modamt" Hz per unit while that input is cabled.
//
// Coefficients are cached on two levels: a redesign is skipped while the modulated cutoff and
// the graph's rate moved by no more than 0.0001 (first level, skipped by forced updates), and
// when the clamped settings equal those of the coefficients in use (second level, always).
//
// Thread contract (see `ModulatedCutoffFilter`): parameter handlers store settings as single
// words and post a design request; only the audio thread (the sample, the control tick,
// `resetState`) designs, so the section is never read half-written.
class FilterProcessor final : public ModulatedCutoffFilter,
                              public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "FilterProcessor";

    static constexpr float highestFrequencyHz = 20000.0f;
    static constexpr float lowestQ = 0.5f;
    static constexpr float highestQ = 1000.0f;

    explicit FilterProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // Outside feedback loops the plan runs it over spans, designing first as the first of the
    // span's samples would; the samples are those of per-sample steps.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // Audio thread (or a test between samples): the coefficients in use.
    [[nodiscard]] const BiquadCoefficients& coefficients() const noexcept { return section.coefficients; }

private:
    bool storeSetting (Loomwork::Parameter* parameter) noexcept;
    void updateCoefficients (bool force) noexcept override;

    // Settings: written by parameter handlers on any thread, read by the audio thread.
    RelaxedAtomic<std::int32_t> filterType { 0 };
    RelaxedAtomic<float> frequencyHz { 1000.0f };
    RelaxedAtomic<float> modulationAmountHz { 0.0f };
    RelaxedAtomic<float> qFactor { 0.5f };

    // Audio thread.
    float cachedCutoffHz = -1.0f, cachedSampleRateHz = -1.0f;
    std::int32_t appliedType = 0;
    float appliedCutoffHz = 1000.0f, appliedQ = 0.5f, appliedSampleRateHz = 0.0f;
    BiquadSection section;

    Loomwork::Parameter* typeParameter = nullptr;
    Loomwork::Parameter* frequencyParameter = nullptr;
    Loomwork::Parameter* modulationAmountParameter = nullptr;
    Loomwork::Parameter* qParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

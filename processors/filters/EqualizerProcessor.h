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

// One equaliser band: low shelf, peak or high shelf, with a "Musical" curve that reshapes the
// band with its gain (see `designEqualizerBand`). Coefficients are cached on two levels, as the
// filter's are.
//
// Thread contract: parameter handlers, `prepare` and `refreshDerivedValues` store settings as
// single words and post a design request; the audio thread alone designs and owns the section.
class EqualizerProcessor final : public Loomwork::NodeProcessor,
                                 public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "EqualizerProcessor";

    explicit EqualizerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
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
    static constexpr float highestFrequencyHz = 20000.0f;
    struct BandSettings
    {
        std::int32_t type = 0, mode = 1;
        float frequencyHz = 1000.0f, q = 1.0f, gainDb = 0.0f, sampleRateHz = 0.0f;

        friend bool operator== (const BandSettings&, const BandSettings&) = default;
    };

    bool storeSetting (Loomwork::Parameter* parameter) noexcept;
    void updateEqualizerCoefficients (bool force) noexcept;

    // Settings: written by parameter handlers on any thread, read by the audio thread.
    RelaxedAtomic<float> frequencyHz { 1000.0f };
    RelaxedAtomic<float> qFactor { 1.0f };
    RelaxedAtomic<float> boostDb { 0.0f };
    RelaxedAtomic<std::int32_t> bandType { 0 };
    RelaxedAtomic<std::int32_t> curveMode { 1 };
    PendingRequest designRequests;

    // Audio thread. The first-level cache holds values no real setting matches until it is used.
    BandSettings cached { 0, 1, -1.0f, -1.0f, 999.0f, -1.0f };
    BandSettings applied;
    BiquadSection section;

    Loomwork::Parameter* frequencyParameter = nullptr;
    Loomwork::Parameter* qParameter = nullptr;
    Loomwork::Parameter* boostParameter = nullptr;
    Loomwork::Parameter* typeParameter = nullptr;
    Loomwork::Parameter* modeParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

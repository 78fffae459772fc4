#pragma once

#include "processors/filters/IirCascade.h"
#include "processors/filters/ModulatedCutoffFilter.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A cascade of 1 to 32 double-precision sections (see `IirCascade`) whose cutoff follows the
// modulation input by "modamt" Hz per unit while that input is cabled. Coefficients are cached on
// two levels as the filter's are. A change of the section count or of the type clears the
// cascade's memory after the redesign; other changes keep it.
//
// Thread contract (see `ModulatedCutoffFilter`): parameter handlers store settings as single
// words and post requests (redesign; clear the memory); the audio thread alone designs and owns
// the cascade.
class IIRProcessor final : public ModulatedCutoffFilter
{
public:
    static constexpr std::string_view registeredTypeName = "IIRProcessor";

    static constexpr float lowestFrequencyHz = 20.0f;
    static constexpr float highestFrequencyHz = 20000.0f;
    static constexpr float lowestQ = 0.9f;
    static constexpr float highestQ = 1000.0f;

    explicit IIRProcessor (Loomwork::Graph* owner);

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

    // Audio thread (or a test between samples): the cascade in use.
    [[nodiscard]] const IirCascade& cascade() const noexcept { return sections; }

private:
    void updateCoefficients (bool force) noexcept override;

    // Settings: written by parameter handlers on any thread, read by the audio thread.
    RelaxedAtomic<std::int32_t> sectionCount { 1 };
    RelaxedAtomic<float> frequencyHz { 1000.0f };
    RelaxedAtomic<float> modulationAmountHz { 0.0f };
    RelaxedAtomic<float> qFactor { 1.0f };
    RelaxedAtomic<std::int32_t> filterType { 0 };
    PendingRequest clearRequests;   // posted after the design request it belongs to

    // Audio thread.
    float cachedCutoffHz = -1.0f, cachedSampleRateHz = -1.0f;
    IirCascade sections;

    Loomwork::Parameter* sectionsParameter = nullptr;
    Loomwork::Parameter* frequencyParameter = nullptr;
    Loomwork::Parameter* modulationAmountParameter = nullptr;
    Loomwork::Parameter* qParameter = nullptr;
    Loomwork::Parameter* typeParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

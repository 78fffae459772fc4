#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Scales its audio input by a fixed gain set in decibels (-96..48 dB). A change applies from the
// next sample, without smoothing; a non-finite input passes through the multiplication as it is.
class GainProcessor final : public Loomwork::NodeProcessor,
                            public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "GainProcessor";

    explicit GainProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;

    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
    [[nodiscard]] bool processesCarriedSamples() const noexcept override { return true; }
    [[nodiscard]] float processCarriedSample (float input) noexcept override;

private:
    RelaxedAtomic<float> gainDb { 0.0f };
    RelaxedAtomic<float> gainLinear { 1.0f };
    Loomwork::Parameter* gainParameter = nullptr;
};

//==============================================================================
// Multiplies its audio input by ("mod" x amount + offset), where "mod" is a modulation input
// read every sample: tremolo, ring modulation and gates. A non-finite product gives 0.
class AmpModProcessor final : public Loomwork::NodeProcessor,
                              public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "AmpModProcessor";

    explicit AmpModProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;

    // The tick update is the base one (nothing): "mod" is read by every sample itself.
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

private:
    Loomwork::Parameter* modAmountParameter = nullptr;
    Loomwork::Parameter* offsetParameter = nullptr;
    RelaxedAtomic<float> modAmount { 0.0f };
    RelaxedAtomic<float> offset { 0.0f };
};

} // namespace Quorvane::Nimbrel::Processors

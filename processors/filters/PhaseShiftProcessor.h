#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/ModuleSupport.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A cascade of 1 to 50 identical first-order all-passes (-c + z^-1) / (1 - c z^-1) whose
// coefficient follows the modulation input at audio rate, c = sin(0.485 pi m), scaled by a
// depth. The output is the all-passed signal alone.
//
// Thread contract: the handlers store single words; a new pole count also asks the audio thread
// to zero the section states, which it alone writes.
class PhaseShiftProcessor final : public Loomwork::NodeProcessor,
                                  public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "PhaseShiftProcessor";
    static constexpr std::int32_t maximumPoles = 50;

    explicit PhaseShiftProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // A span runs section by section, each over every sample of the span with its memory in
    // registers: the same operations on the same values as sample by sample, but a section's
    // recursion no longer waits on the sections before it within each sample.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    // The sections' coefficient for a modulation value: 0 for a value that is not finite, held
    // at its value for +-1 beyond.
    [[nodiscard]] static float coefficientFor (float modulation) noexcept;

private:
    struct Section
    {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    void zeroSections() noexcept;
    // The coefficient for the modulation input as it stands (kept while its bits hold).
    [[nodiscard]] float currentCoefficient() noexcept
    {
        const auto m = readInputSlot (modulation, 0);
        const auto modulationBits = std::bit_cast<std::uint32_t> (m);
        if (! hasCoefficient || modulationBits != coefficientModulationBits)
        {
            coefficient = coefficientFor (m);
            coefficientModulationBits = modulationBits;
            hasCoefficient = true;
        }

        return coefficient;
    }

    RelaxedAtomic<std::int32_t> poleCount { 2 };
    RelaxedAtomic<float> depth { 1.0f };
    PendingRequest sectionResets;

    // Audio thread.
    std::array<Section, maximumPoles> sections {};
    // The coefficient of the last modulation value, by its bits: modulation mostly arrives at the
    // control rate and holds between ticks, and the coefficient takes a sine.
    std::uint32_t coefficientModulationBits = 0;
    float coefficient = 0.0f;
    bool hasCoefficient = false;

    Loomwork::Parameter* polesParameter = nullptr;
    Loomwork::Parameter* depthParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/PlanStepTraits.h"
#include "processors/filters/ModulatedCutoffFilter.h"
#include "processors/filters/Sk20Engine.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The SK20 filter module: a drive-able nonlinear two-integrator filter (lowpass, bandpass or
// highpass, see `Sk20Engine`) run at 1 to 8 times the sample rate. Cutoff and resonance are
// normalised to 0..1 and may glide ("inertia"); the cutoff follows the modulation input by
// "modamt" per unit while that input is cabled.
//
// Thread contract (see `ModulatedCutoffFilter`): parameter handlers store the clamped settings
// as single words and post a configuration request; the audio thread alone configures the
// engine from them before its next sample, so the engine's coefficients and its resampling
// filters are never changed while it runs. The engine's tap sets are designed once per process
// and only selected.
//
// Two SK20 modules that the plan runs side by side (a stereo pair, say) step their engines
// together (`Sk20Engine::processPair`): the two solvers' dependent chains overlap, with the same
// samples as one module after the other.
class SK20FilterProcessor final : public ModulatedCutoffFilter, public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "SK20FilterProcessor";

    static constexpr float lowestGainDb = -6.0f;
    static constexpr float highestGainDb = 24.0f;
    static constexpr std::int32_t highestOversampling = 8;

    explicit SK20FilterProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    void clearBuffers() override;
    void processSample() noexcept override;

    // Another SK20 module: the two share nothing but the immutable tap sets.
    [[nodiscard]] bool pairsWith (const Loomwork::PlanStepTraits& other) const noexcept override;
    void processSamplePair (Loomwork::PlanStepTraits& other) noexcept override;

    // Audio thread (or a test between samples).
    [[nodiscard]] const Sk20Engine& engine() const noexcept { return model; }

private:
    [[nodiscard]] bool storeSetting (Loomwork::Parameter* parameter) noexcept;
    [[nodiscard]] Sk20Settings currentSettings() const noexcept;
    void updateCoefficients (bool force) noexcept override;

    // Settings: written by parameter handlers on any thread, read by the audio thread.
    RelaxedAtomic<float> driveDb { 4.0f };
    RelaxedAtomic<float> postBoostDb { 0.0f };
    RelaxedAtomic<float> cutoff { 1.0f };
    RelaxedAtomic<float> modulationAmount { 0.0f };
    RelaxedAtomic<float> resonance { 0.0f };
    RelaxedAtomic<std::int32_t> filterType { Sk20Settings::lowpass };
    RelaxedAtomic<std::int32_t> inertia { 1 };
    RelaxedAtomic<std::int32_t> saturation { Sk20Settings::tanhSaturation };
    RelaxedAtomic<std::int32_t> clipper { Sk20Settings::hardClipper };
    RelaxedAtomic<std::int32_t> oversampling { 2 };

    // Audio thread: the first-level cache (the effective cutoff and the graph's rate of the last
    // configuration) and the engine.
    float cachedCutoff = -1.0f, cachedSampleRateHz = -1.0f;
    Sk20Engine model;

    Loomwork::Parameter* driveParameter = nullptr;
    Loomwork::Parameter* postBoostParameter = nullptr;
    Loomwork::Parameter* cutoffParameter = nullptr;
    Loomwork::Parameter* modulationAmountParameter = nullptr;
    Loomwork::Parameter* resonanceParameter = nullptr;
    Loomwork::Parameter* typeParameter = nullptr;
    Loomwork::Parameter* inertiaParameter = nullptr;
    Loomwork::Parameter* saturationParameter = nullptr;
    Loomwork::Parameter* clipperParameter = nullptr;
    Loomwork::Parameter* oversamplingParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

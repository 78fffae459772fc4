#pragma once

#include "engine/NodeProcessor.h"
#include "processors/modulation/NoiseSource.h"
#include "processors/utility/RelaxedAtomic.h"

#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// An audio-rate source: sine, triangle, square, saw, white or pink noise, one value per sample
// on its audio output. The frequency is "freq" + "modamt" x the modulation input (0..20000 Hz);
// a periodic wave reports the phase before each advance, so a new module starts at phase 0.
// The noise is seeded from the module's identity, so two modules differ and one module gives
// the same sequence on every run.
//
// Threads: settings are atomic words written by the parameter handlers; the sample-rate cache
// is written off the audio thread (prepare, refresh) and by `resetState`, read by
// `processSample`. Phase and noise state belong to the audio thread.
class OscillatorProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "OscillatorProcessor";
    static constexpr float maximumFrequencyHz = 20000.0f;

    explicit OscillatorProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    [[nodiscard]] float currentPhase() const noexcept { return phase.get(); }
    [[nodiscard]] const NoiseSource& noiseSource() const noexcept { return noise; }
    [[nodiscard]] float cachedSampleRate() const noexcept { return sampleRate.get(); }

private:
    void refreshSampleRate() noexcept;

    RelaxedAtomic<float> frequency { 440.0f };          // Hz, 0..20000
    RelaxedAtomic<float> modulationAmount { 0.0f };     // Hz per unit of the modulation input
    RelaxedAtomic<std::int32_t> wave { 0 };             // 0 sine .. 5 pink noise
    RelaxedAtomic<float> duty { 0.5f };                 // 0..1
    RelaxedAtomic<float> sampleRate { 44100.0f };
    RelaxedAtomic<float> secondsPerSample { 1.0f / 44100.0f };

    const Loomwork::Parameter* frequencyParameter = nullptr;
    const Loomwork::Parameter* modulationAmountParameter = nullptr;
    const Loomwork::Parameter* waveParameter = nullptr;
    const Loomwork::Parameter* dutyParameter = nullptr;

    RelaxedAtomic<float> phase { 0.0f };   // cycles, in [0, 1); atomic so that a clone may copy it
    NoiseSource noise;
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/PlanStepTraits.h"
#include "processors/filters/ModulatedCutoffFilter.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The fixed-point coefficients of the ladder: G, the one-pole coefficient, and K4, a quarter of
// the feedback gain, both in Q23 (value x 2^23).
struct LadderCoefficients
{
    std::int32_t g = 0;
    std::int32_t k4 = 0;

    friend bool operator== (const LadderCoefficients&, const LadderCoefficients&) = default;
};

// G = 1 - exp(-2 pi cutoff / rate) (at most 0.99999), K4 = 2.6 (res - 0.5) / 49.5 x
// max(0, 1 - 0.05 w^2) / 4; computed in single precision, truncated towards zero.
[[nodiscard]] LadderCoefficients designLadder (float cutoffHz, float resonance, float sampleRateHz) noexcept;

// The fixed-point signal path of the ladder, one sample at a time: the input clipped to
// -1..0.99999 in Q23, the feedback of the last stage subtracted, a cubic saturator
// (S(u) ~ 1.5703251 u + 0.0716144 u^2 - 0.6419424 u^3), four one-pole stages with Q46
// accumulators, and the output tap of the filter type. Integer-only apart from the conversions.
struct LadderCore
{
    std::int64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;   // Q46
    std::int32_t y4 = 0;                            // s4 >> 23, Q23

    [[nodiscard]] float process (float input, const LadderCoefficients& coefficients, std::int32_t type) noexcept;
    void clear() noexcept { s1 = s2 = s3 = s4 = 0; y4 = 0; }

    // The saturator on a Q23 value, clamped to the Q23 range.
    [[nodiscard]] static std::int32_t saturate (std::int32_t u) noexcept;
    // The input in Q23: clipped to -1..0.99999, truncated; a non-finite input counts as 0.
    [[nodiscard]] static std::int32_t toFixed (float x) noexcept;
};

// A four-pole ladder lowpass with resonance in 23-bit fixed point (see `LadderCore`), with taps
// for 24 and 12 dB/octave lowpass, bandpass and highpass. Cutoff and resonance glide towards new
// settings by 0.5 % of the remaining distance per sample, redesigning at every gliding sample; the
// cutoff follows the modulation input by "modamt" Hz per unit while that input is cabled.
//
// Thread contract (see `ModulatedCutoffFilter`): parameter handlers store the targets as single
// words and post requests (start a glide; redesign); the audio thread alone glides, designs and
// owns the stages.
class LadderFilterProcessor final : public ModulatedCutoffFilter,
                                    public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "LadderFilterProcessor";

    static constexpr float lowestFrequencyHz = 13.75f;
    static constexpr float highestFrequencyHz = 21100.0f;
    static constexpr float lowestResonance = 0.5f;
    static constexpr float highestResonance = 50.0f;

    explicit LadderFilterProcessor (Loomwork::Graph* owner);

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

    // Over spans outside feedback loops: requests taken up as the span's first sample would,
    // then every sample, and every step of a glide, as `processSample` computes it.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // Audio thread (or a test between samples).
    [[nodiscard]] const LadderCoefficients& coefficients() const noexcept { return applied; }
    [[nodiscard]] float currentFrequencyHz() const noexcept { return currentFrequency; }
    [[nodiscard]] bool isGliding() const noexcept { return gliding; }

private:
    bool storeSetting (Loomwork::Parameter* parameter) noexcept;
    void updateCoefficients (bool force) noexcept override;
    void glide() noexcept;

    // Settings: written by parameter handlers on any thread, read by the audio thread.
    RelaxedAtomic<std::int32_t> filterType { 0 };
    RelaxedAtomic<float> targetFrequencyHz { 1000.0f };
    RelaxedAtomic<float> modulationAmountHz { 0.0f };
    RelaxedAtomic<float> targetResonance { 0.5f };
    PendingRequest glideRequests;

    // Audio thread.
    float currentFrequency = 1000.0f, currentResonance = 0.5f;
    bool gliding = false;
    float cachedCutoffHz = -1.0f, cachedResonance = -1.0f, cachedSampleRateHz = -1.0f;
    std::int32_t appliedType = 0;
    float appliedCutoffHz = 1000.0f, appliedResonance = 0.5f, appliedSampleRateHz = 0.0f;
    LadderCoefficients applied;   // silent (G = 0) until the first design
    LadderCore core;

    Loomwork::Parameter* typeParameter = nullptr;
    Loomwork::Parameter* frequencyParameter = nullptr;
    Loomwork::Parameter* modulationAmountParameter = nullptr;
    Loomwork::Parameter* resonanceParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

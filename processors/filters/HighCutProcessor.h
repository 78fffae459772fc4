#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A one-pole lowpass: y = (1 - p) x + p y with p = exp(-2 pi f / rate), f at least 1 Hz. At a
// graph rate of 1 Hz or less (or not finite) it passes its input through.
//
// Thread contract: the frequency handler stores one word and posts a design request; the audio
// thread alone computes the pole (on a request or a rate change) and owns the output state.
class HighCutProcessor final : public Loomwork::NodeProcessor,
                               public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "HighCutProcessor";

    explicit HighCutProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

    // Audio thread (or a test between samples).
    [[nodiscard]] float pole() const noexcept { return p; }
    [[nodiscard]] float inputGain() const noexcept { return c; }

private:
    // Recomputes the pole after a setting or the graph rate changed.
    void refreshDesign() noexcept;

    // One sample: a non-finite input counts as 0, and a state that overflowed restarts from 0.
    [[nodiscard]] float step (float input, float state) const noexcept
    {
        return finiteSampleOrZero (recur (c, p, finiteSampleOrZero (input), state));
    }

    // The recurrence itself, shared by the guarded step and the span's unguarded pass so that
    // both compute the same expression.
    [[nodiscard]] static float recur (float gain, float pole, float input, float state) noexcept { return gain * input + pole * state; }

    // Runs `count` guarded steps from `state`; returns the last state.
    [[nodiscard]] float runGuarded (const float* in, float* out, std::uint32_t count, float state) const noexcept;

    static constexpr float highestFrequencyHz = 20000.0f;
    RelaxedAtomic<float> frequencyHz { 20000.0f };   // written by the handler, read by the audio thread
    PendingRequest designRequests;

    // Audio thread.
    float p = 0.0f, c = 1.0f;
    float designedRateHz = 0.0f;
    float y = 0.0f;

    Loomwork::Parameter* frequencyParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

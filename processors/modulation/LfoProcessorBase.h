#pragma once

#include "engine/NodeProcessor.h"
#include "processors/modulation/LfoWave.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::Processors
{

// What every LFO of the family shares: the six wave settings with their parameters ("freq",
// "modamt", "wave", "dutycycle", "polarity", "offset"), the "mod" input and the "out" output,
// and the control rate at which the phase moves. The LFOs do their work once per control tick in
// `updateControlInputs`; they have no audio pins.
//
// Threads: parameter handlers (message thread, or the audio thread's parameter-change batch)
// write each setting as one atomic word; the tick (audio thread) reads them. A tick may see some
// settings of a multi-parameter change before the others.
class LfoProcessorBase : public Loomwork::NodeProcessor
{
public:
    static constexpr float maximumFrequencyHz = 1000.0f;

    explicit LfoProcessorBase (Loomwork::Graph* owner);

    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    [[nodiscard]] float frequencyHz() const noexcept { return frequency.get(); }
    [[nodiscard]] std::uint32_t waveShape() const noexcept { return wave.get(); }
    [[nodiscard]] float dutyCycle() const noexcept { return duty.get(); }
    [[nodiscard]] bool isBipolar() const noexcept { return bipolar.get(); }
    [[nodiscard]] float outputOffset() const noexcept { return offset.get(); }

protected:
    // Audio thread (the tick). Control ticks per second (sample rate / modulation divider), or
    // none when there is no graph, the sample rate is not above 1 or the tick rate is not above 1.
    // Worked out again only when the sample rate or the divider moves.
    [[nodiscard]] std::optional<float> controlTickRate() noexcept;

    // frequency + modulation amount x `modInput`, within 0..1000 Hz; a rate that is not a
    // number (a bad "mod" input) gives 0 Hz, so the phase stands rather than being lost.
    [[nodiscard]] float modulatedRateHz (float modInput) const noexcept;

    // The current wave at `phase`.
    [[nodiscard]] float waveAt (float phase) const noexcept { return waveShapeNow().at (phase); }

    // The four settings that shape the wave, read once for a tick that evaluates several phases.
    struct WaveShape
    {
        std::uint32_t wave = 0;
        std::int32_t bipolar = 1;
        float duty = 0.5f;
        float offset = 0.0f;

        [[nodiscard]] float at (float phase) const noexcept { return evaluateLfoWave (wave, bipolar, duty, offset, phase); }
    };

    [[nodiscard]] WaveShape waveShapeNow() const noexcept
    {
        return { wave.get(), bipolar.get() ? 1 : 0, duty.get(), offset.get() };
    }

    // Applies a change of one of the six wave parameters; false for any other parameter.
    bool applyWaveParameter (const Loomwork::Parameter* parameter) noexcept;

    // Clone, before the copy declares its parameters: the six settings become its defaults.
    void copyWaveSettingsFrom (const LfoProcessorBase& source) noexcept;

    // The "mod" input and the "out" output are modulation input and output 0.
    static constexpr std::uint32_t modInputSlot = 0;
    static constexpr std::uint32_t outOutputSlot = 0;

    // Declaration helpers, for subclasses that declare in their own order.
    void declareModInput();
    void declareOutOutput();

private:
    RelaxedAtomic<float> frequency { 0.25f };        // Hz, 0..1000
    RelaxedAtomic<float> modulationAmount { 0.0f };  // Hz per unit of "mod", -1000..1000
    RelaxedAtomic<std::uint32_t> wave { 0 };         // an LfoWave value
    RelaxedAtomic<float> duty { 0.5f };              // 0..1; the evaluator narrows it further
    RelaxedAtomic<bool> bipolar { true };
    RelaxedAtomic<float> offset { 0.0f };            // -1..1

    // Audio thread only: the last control tick rate and what it was worked out from.
    struct TickRate
    {
        std::uint32_t sampleRateBits = 0;
        std::int32_t divider = 0;
        std::optional<float> ticksPerSecond;
        bool known = false;
    };

    TickRate tickRate;

    const Loomwork::Parameter* frequencyParameter = nullptr;
    const Loomwork::Parameter* modulationAmountParameter = nullptr;
    const Loomwork::Parameter* waveParameter = nullptr;
    const Loomwork::Parameter* dutyParameter = nullptr;
    const Loomwork::Parameter* polarityParameter = nullptr;
    const Loomwork::Parameter* offsetParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

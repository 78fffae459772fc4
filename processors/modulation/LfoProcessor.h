#pragma once

#include "processors/modulation/LfoProcessorBase.h"

#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The plain LFO: its phase moves by rate / control-tick rate once per control tick, and "out"
// carries the wave at the phase after that move. A rising edge on "trig" (through 0.5) jumps the
// phase to half the "trigval" input instead of moving it (0.5 when "trigval" lies outside -1..1).
//
// The running state (phase, last trigger) belongs to the audio thread; it is kept in relaxed
// atomics so that a clone on the message thread can copy it while the tick runs.
class LfoProcessor final : public LfoProcessorBase
{
public:
    static constexpr std::string_view registeredTypeName = "LfoProcessor";

    explicit LfoProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void clearBuffers() override;
    void updateControlInputs() noexcept override;
    void createPins() override;

    [[nodiscard]] float currentPhase() const noexcept { return phase.get(); }

private:
    static constexpr std::uint32_t triggerValueSlot = 1;   // "trigval"
    static constexpr std::uint32_t triggerSlot = 2;        // "trig"

    RelaxedAtomic<float> phase { 0.0f };         // cycles, in [0, 1)
    RelaxedAtomic<float> lastTrigger { 0.0f };   // the "trig" value of the previous tick
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "processors/modulation/LfoProcessorBase.h"
#include "processors/modulation/MasterPhase.h"

#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// An LFO that can be locked to another. As a master it runs like the plain LFO, publishes its
// raw phase on "sync", and on a "trig" edge returns to the cycle start at once or glides there
// over "trigslew" percent of a period. As a slave it takes its phase from "mod" (a master's
// "sync"); "phase" (degrees) shifts its wave against the master in both modes.
//
// Threads: as for every LFO, settings are atomic words written by the parameter handlers and
// read by the tick; the running phase belongs to the tick.
class SynchronizedLfoProcessor final : public LfoProcessorBase
{
public:
    static constexpr std::string_view registeredTypeName = "SynchronizedLfoProcessor";

    explicit SynchronizedLfoProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void clearBuffers() override;
    void updateControlInputs() noexcept override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    [[nodiscard]] float currentPhase() const noexcept { return master.phase.get(); }
    [[nodiscard]] std::int32_t slewTicksLeft() const noexcept { return master.slewTicksLeft.get(); }
    [[nodiscard]] float slewStep() const noexcept { return master.slewStep.get(); }

private:
    static constexpr std::uint32_t triggerSlot = 1;   // "trig" input
    static constexpr std::uint32_t syncSlot = 1;      // "sync" output

    MasterPhase master;
    MasterSettings settings;
};

} // namespace Quorvane::Nimbrel::Processors

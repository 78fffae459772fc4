#pragma once

namespace Quorvane::Loomwork
{

// Optional facts that a module states about its per-sample and control-tick operations, for the
// plan builder. A module with something to state inherits this interface beside `NodeProcessor`
// and overrides what applies; the plan builder looks for it once per build (compiler thread).
//
// Per sample, the compiled plan moves values straight between the `audio` and `modulation` value
// slots of the modules it joins (the first cable into an input stores, the others add) instead
// of calling the slot operations (`accumulateAudioInput`, `readAudioOutput` and their modulation
// twins), which stay for the control tick and for callers outside the plan. It calls
// `beginAudioInputCycle` every sample only on modules that answer true to
// `extendsAudioInputCycle`.
class PlanStepTraits
{
public:
    virtual ~PlanStepTraits() = default;

    // True when the module overrides `beginAudioInputCycle` to do more than start the cycle of its
    // audio inputs.
    [[nodiscard]] virtual bool extendsAudioInputCycle() const noexcept { return false; }

    // True when the module's control-tick work (`beginModulationInputCycle`, then
    // `updateControlInputs`) changes nothing while no cable reaches its modulation inputs and
    // nothing reads its modulation outputs: the plan then leaves it out of the control tick. A
    // module whose tick update counts ticks, or derives state that `processSample` does not
    // derive again, answers false.
    [[nodiscard]] virtual bool idleAtControlTickWithoutInputs() const noexcept { return false; }

protected:
    PlanStepTraits() = default;
    PlanStepTraits (const PlanStepTraits&) = default;
    PlanStepTraits& operator= (const PlanStepTraits&) = default;
};

} // namespace Quorvane::Loomwork

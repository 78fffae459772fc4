#pragma once

#include <cstdint>

namespace Quorvane::Loomwork
{

// The samples of a stretch that a module runs over in one call: one array per audio value slot,
// `samples` values each, in the order of the module's `audio.inputs` and `audio.outputs`. No
// output array overlaps another array.
struct AudioSpan
{
    const float* const* inputs = nullptr;
    std::uint32_t inputCount = 0;
    float* const* outputs = nullptr;
    std::uint32_t outputCount = 0;
    std::uint32_t samples = 0;
};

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
//
// The plug-in steps the plan in spans (stretches of samples without host events or control
// ticks); a module that answers true to `processesAudioSpans` may then be run over a whole span
// by `processAudioSpan` where no feedback loop or per-sample modulation cable needs it sample by
// sample. Two like modules may run side by side (`pairsWith`, `processSamplePair`).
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

    // True when `processAudioSpan` may stand for consecutive `processSample` calls. Where no
    // feedback loop, host event or control tick falls inside a stretch of samples, the plan then
    // runs the module over the whole stretch in one call (block-wise) instead of once per sample.
    [[nodiscard]] virtual bool processesAudioSpans() const noexcept { return false; }

    // Audio thread. Must compute, bit for bit, what `span.samples` calls of `processSample` would:
    // call s reading audio input i from `span.inputs[i][s]` and leaving output o in
    // `span.outputs[o][s]`. Settings and modulation inputs are read as `processSample` reads them;
    // they do not change within a span. The audio value slots need not be touched: the plan
    // leaves the last sample's values in them afterwards.
    virtual void processAudioSpan (const AudioSpan& span) noexcept { static_cast<void> (span); }

    // True when `processCarriedSample` may stand for `processSample`: the per-sample plan then
    // hands the module the value of its audio input 0 in a register. Inside a feedback loop every
    // module waits for the output of the one before it, and a value passed along in registers
    // reaches the next module sooner than one stored into its slot and read back from it.
    [[nodiscard]] virtual bool processesCarriedSamples() const noexcept { return false; }

    // Audio thread, only where the plan has sized the module's slots and `audio.inputs` is not
    // empty. Must do what `processSample` does with `input` as the value of audio input 0: store
    // it in that slot, compute bit for bit what `processSample` computes, leave every output in
    // its slot; and return the value of audio output 0 (0 when the module has none).
    [[nodiscard]] virtual float processCarriedSample (float input) noexcept { return input; }

    // True when `processSamplePair` may run this module together with `other`: a module of the
    // same kind whose state shares nothing with this one's. The per-sample plan then runs two
    // such modules in one step where neither feeds the other within the sample (directly or
    // through other modules), so that a module whose sample is one long dependent chain can
    // interleave its chain with the other's. Asked on the compiler thread, only of two distinct
    // modules of the same type.
    [[nodiscard]] virtual bool pairsWith (const PlanStepTraits& other) const noexcept
    {
        static_cast<void> (other);
        return false;
    }

    // Audio thread, only with a module that `pairsWith` answered true for. Must compute, bit for
    // bit, what `processSample` of this module and then of `other` computes, leaving both
    // modules' outputs in their slots.
    virtual void processSamplePair (PlanStepTraits& other) noexcept { static_cast<void> (other); }

protected:
    PlanStepTraits() = default;
    PlanStepTraits (const PlanStepTraits&) = default;
    PlanStepTraits& operator= (const PlanStepTraits&) = default;
};

} // namespace Quorvane::Loomwork

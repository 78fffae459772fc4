#pragma once

#include "engine/NodeNames.h"
#include "processors/control/ControlOutputPort.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "processors/utility/ModuleSupport.h"

#include <atomic>
#include <string>

namespace Quorvane::Nimbrel::Processors
{

// A front-panel knob that a host slot or MIDI controller can also turn, and whose value goes
// over a control cable to any number of parameters, optionally smoothed by a linear ramp.
//
// Threads: parameter changes arrive on the message thread (editor edits) and on the audio
// thread (host, MIDI and control deliveries); both only move the atomics below (target,
// published value, smoothing) and raise the restart flag. The ramp itself belongs to `advance`, which
// the control runtime calls on the audio thread while the knob is active; no other code reads
// or writes it.
class MacroKnobProcessorBase : public HostAutomationSourceProcessor, public SingleOutputControlSource
{
public:
    static constexpr float smoothingLimitMs = 10000.0f;

    explicit MacroKnobProcessorBase (Loomwork::Graph* owner);

    //==============================================================================
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onConnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void refreshDerivedValues() override;
    void onLinkedParameterChanged (Uuid outputPinId, float value) override;

    //==============================================================================
    // ICompiledControlSource
    [[nodiscard]] bool advancesOnRequest() const override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;
    bool advance (std::uint32_t elapsedSamples, float sampleRate) noexcept override;
    void bindActivation (ControlActivationBinding binding) override;
    void clearActivation() override;
    void unbindRuntime (const void* runtime) override;

    //==============================================================================
    // The knob's value in output units ("value" mapped by the module; 0 when not finite).
    [[nodiscard]] float currentKnobValue() const noexcept;
    // The "value" that stands for an output value.
    [[nodiscard]] virtual float knobValueFromOutput (float outputValue) const noexcept = 0;
    [[nodiscard]] float knobStep() const;
    // Six decimals at most, trailing zeros and point dropped; "0" for a value that is not finite
    // or is within 1e-9 of zero.
    [[nodiscard]] static std::string formatKnobValue (float value);

    [[nodiscard]] float publishedOutput() const noexcept { return published.load (std::memory_order_relaxed); }
    [[nodiscard]] float knobTarget() const noexcept { return target.load (std::memory_order_relaxed); }
    [[nodiscard]] float smoothingMs() const noexcept { return smoothing.load (std::memory_order_relaxed); }

    // Two values differ meaningfully when both are finite and further apart than float rounding
    // explains, or when one is not finite and they differ.
    [[nodiscard]] static bool differMeaningfully (float a, float b) noexcept;

protected:
    [[nodiscard]] virtual float knobValueToOutput (float value) const noexcept = 0;
    // Fixes the settings this module always has; runs before they are declared.
    virtual void prepareDeclaration() {}
    // Adjusts the declared "value" parameter (unit, name).
    virtual void finishDeclaration (Loomwork::Parameter&) {}
    // Gives "value" its allowed form before the change is handled.
    virtual void snapKnobValue (Loomwork::Parameter&) {}

    template <typename Knob>
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> cloneKnob() const
    {
        auto copy = std::make_shared<Knob> (ownerGraph);
        copyHostAutomationSettingsTo (*copy);
        static_cast<MacroKnobProcessorBase&> (*copy).smoothingDefault.store (smoothing.load());
        Loomwork::initialiseNewNode (*copy);
        finishClone (*this, *copy);
        return copy;
    }

private:
    struct Ramp
    {
        float value = 0.0f, end = 0.0f;
        std::int32_t stepsLeft = 0;
        float increment = 0.0f;
        std::int32_t length = 0;
        bool initialised = false;
        float lastTarget = 0.0f, lastTickRate = 0.0f, lastSmoothing = -1.0f;
    };

    enum class RampStep { noSmoothing, restart, retarget, move, settle };

    void publish (float value) noexcept;
    void resync (bool publishNow) noexcept;
    void reset() noexcept;
    void applySmoothing (float value, std::int32_t origin);
    void requestActivation() const noexcept;

    [[nodiscard]] RampStep chooseRampStep (float targetNow, float smoothingNow, float tickRate, bool restartRequested) noexcept;
    bool finishWithoutSmoothing (float targetNow, float smoothingNow, float tickRate) noexcept;
    void restartRamp (float targetNow, float smoothingNow, float tickRate, RampStep& next) noexcept;
    void retargetRamp (float targetNow, RampStep& next) noexcept;
    void moveRamp() noexcept;
    void settle (float targetNow) noexcept;

    ControlBindingCell<ControlActivationBinding> activation;
    std::atomic<float> smoothingDefault { 0.0f };   // the declaration's default for "smoothing"
    Loomwork::Parameter* smoothingParameter = nullptr;
    Loomwork::Parameter* knobValue = nullptr;
    Loomwork::Parameter* minimumParameter = nullptr;
    Loomwork::Parameter* maximumParameter = nullptr;
    std::atomic<float> target { 0.0f }, published { 0.0f }, smoothing { 0.0f };
    std::atomic<bool> restartPending { true };
    Ramp ramp;   // audio thread (`advance`) only
};

} // namespace Quorvane::Nimbrel::Processors

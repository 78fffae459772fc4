#pragma once

#include "processors/control/ControlSourceInterfaces.h"
#include "processors/control/HostCommandQueue.h"
#include "processors/control/MidiBindingTypes.h"

#include <atomic>
#include <optional>
#include <string>

namespace Quorvane::Nimbrel::Processors
{

// A module fed by one of the host's automation slots and by a MIDI binding: the Automation module
// and the macro knobs derive from it.
//
// Threads: the settings are mirrored into atomics by the parameter handlers, whichever thread
// changed them, and read by the binding tables on the audio thread. The host value and host
// parameter are bound on the compiler thread. Commands for the host parameter are posted from
// any thread into a lock-free queue and applied only by `drainHostCommands` on the message
// thread, which is the only place the host parameter is touched (apart from the end of a gesture
// when a binding is dropped on the message thread itself).
class HostAutomationSourceProcessor : public Loomwork::NodeProcessor,
                                      public IHostAutomationSource,
                                      public ISteppable
{
public:
    static constexpr float valueLimit = 16777216.0f;
    static constexpr float stepLimit = 33554432.0f;
    static constexpr std::int32_t slotCount = 64;
    static constexpr std::uint32_t automationBadgeStatus = 0x1;

    explicit HostAutomationSourceProcessor (Loomwork::Graph* owner);

    [[nodiscard]] virtual std::string automationKindName() const;

    //==============================================================================
    // Declaration and parameter handling (NodeProcessor)
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    [[nodiscard]] bool isHiddenParameter (std::string_view key) const override;
    [[nodiscard]] juce::ValueTree getInstanceState() const override;
    void setInstanceState (const juce::ValueTree& state) override;
    void resetInstanceState() override;

    //==============================================================================
    // IHostAutomationSource
    [[nodiscard]] std::optional<std::int32_t> getAutomationSlot() const override;
    void restoreAutomationSlot (std::optional<std::int32_t> slot) override;
    void setAutomationSlot (std::optional<std::int32_t> slot) override;
    void bindHostValue (std::atomic<float>* value) override;
    void bindHostParameter (IHostParameter* parameter) override;
    void clearCompiledHostAutomationValue() override;
    [[nodiscard]] float getAutomationValue() const override;
    [[nodiscard]] float getMinimum() const override;
    [[nodiscard]] float getFallbackValue() const override;
    [[nodiscard]] float getNormalisedFallback() const override;
    [[nodiscard]] bool hasUserValue() const override;
    bool takeHostPushRequest() override;
    void sendValueToHost() override;
    [[nodiscard]] Loomwork::Parameter* getValueParameter() override;

    //==============================================================================
    // ISteppable
    [[nodiscard]] const Loomwork::Parameter* stepParameter() const override;
    [[nodiscard]] Loomwork::Parameter* stepParameter() override;

    //==============================================================================
    // Host gestures (any thread: they only post commands)
    void beginHostGesture();
    void setHostValue();
    void endHostGestureWithValue();

    // Message thread: applies the posted commands to the bound host parameter, in order.
    void drainHostCommands();

    // MIDI binding, as set by a MIDI learn or the automation manager.
    void setMidiBinding (std::int32_t type, std::int32_t channel, std::int32_t controller, std::int32_t origin);

    //==============================================================================
    // Settings as the binding tables read them (any thread).
    [[nodiscard]] float getMaximum() const noexcept { return maximum.load (std::memory_order_relaxed); }
    [[nodiscard]] float getStep() const noexcept { return step.load (std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t getAutomationIndex() const noexcept { return automationIndex.load (std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t getMidiBindingType() const noexcept { return midiBindingType.load (std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t getMidiChannel() const noexcept { return midiChannel.load (std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t getMidiController() const noexcept { return midiController.load (std::memory_order_relaxed); }
    [[nodiscard]] std::atomic<float>* boundHostValue() const noexcept { return hostValue.load (std::memory_order_acquire); }
    [[nodiscard]] IHostParameter* boundHostParameter() const noexcept { return hostParameter.load (std::memory_order_acquire); }
    [[nodiscard]] bool isEditing() const noexcept { return editing.load (std::memory_order_acquire); }
    [[nodiscard]] bool isGestureOpen() const noexcept { return gestureOpen.load (std::memory_order_acquire); }
    [[nodiscard]] const std::string& getAutomationName() const noexcept { return automationName; }

    // The automation slot of an "automationIndex": none for 0 or less, index - 1 for 1..64, the
    // last slot above 64.
    [[nodiscard]] static std::optional<std::int32_t> slotForIndex (std::int32_t index) noexcept;

    struct ValueRange
    {
        float minimum = 0.0f, maximum = 1.0f;
    };

    // Clamps both ends to the value limit, orders them and separates equal ends by 1.
    [[nodiscard]] static ValueRange sanitiseRange (float minimum, float maximum) noexcept;

protected:
    // Copies the settings a clone carries (name, slot, range, fallback, step, MIDI binding).
    void copyHostAutomationSettingsTo (HostAutomationSourceProcessor& copy) const;

    // The range, fallback and step that the next declaration starts from: a module that fixes
    // them (a percentage, a switch) sets them before `createParameters` declares them.
    struct DeclaredSettings
    {
        float minimum = 0.0f, maximum = 1.0f, fallback = 0.0f, step = 0.0f;
    };

    [[nodiscard]] DeclaredSettings declaredSettings() const noexcept;
    void setDeclaredSettings (const DeclaredSettings& settings) noexcept;

private:
    void applyIndex (std::int32_t index);
    void applyRange();
    void assignSlot (std::optional<std::int32_t> slot, bool quietly);
    void postHostCommand (HostCommandKind kind, float normalisedValue);
    void writeHostValue (float normalisedValue) noexcept;
    void applyHostCommand (IHostParameter& parameter, const HostCommand& command);
    void applyMidiSettings (std::int32_t type, std::int32_t channel, std::int32_t controller, std::int32_t origin, bool direct);
    void notifyBindingsChanged();

    std::string automationName;
    std::atomic<std::int32_t> automationIndex { 0 };
    std::atomic<float> minimum { 0.0f }, maximum { 1.0f }, fallback { 0.0f }, step { 0.0f };
    std::atomic<std::int32_t> midiChannel { 0 }, midiBindingType { 0 }, midiController { 0 };

    std::atomic<std::atomic<float>*> hostValue { nullptr };
    std::atomic<IHostParameter*> hostParameter { nullptr };
    std::atomic<IHostParameter*> gestureToEnd { nullptr };   // left open by a dropped binding

    HostCommandQueue hostCommands;
    std::atomic<std::uint32_t> commandEpoch { 0 };
    std::atomic<float> latestNormalisedValue { 0.0f };

    std::atomic<bool> gestureOpen { false }, editing { false }, hostPushPending { false }, userValue { false };
    // Message thread: set while one binding change that sets several parameters is applied
    // (the MIDI settings, a slot assignment), so that listeners hear of it once, at its end.
    bool bindingBatch = false;
    Loomwork::Parameter* valueParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

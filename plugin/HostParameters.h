#pragma once

#include "compiler/AutomationBindings.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Quorvane::Nimbrel::Plugin
{

// The three fixed host parameters, in their layout order.
enum class FixedParameterType : std::int32_t
{
    bypass = 0,
    mix = 1,
    killDsp = 2
};

inline constexpr std::size_t fixedParameterCount = 3;
inline constexpr std::size_t automationSlotCount = 64;
static_assert (automationSlotCount == Compiler::hostAutomationSlotCount);

struct FixedParameterRef
{
    std::atomic<float>* value = nullptr;        // the parameter's live value, read by the audio thread
    juce::RangedAudioParameter* parameter = nullptr;
};

// Pointers into the processor's parameter state, resolved once at construction.
struct HostParameterRefs
{
    std::array<FixedParameterRef, fixedParameterCount> fixed {};
    std::array<std::atomic<float>*, automationSlotCount> slotValues {};
    std::array<juce::RangedAudioParameter*, automationSlotCount> slotParameters {};

    [[nodiscard]] const FixedParameterRef& operator[] (FixedParameterType type) const noexcept
    {
        return fixed[static_cast<std::size_t> (type)];
    }
};

// One of the 64 slot parameters as a host automation source drives it. The source applies its
// queued gestures on the message thread only, so that is where these calls arrive.
class HostSlotParameter final : public Processors::IHostParameter
{
public:
    HostSlotParameter() = default;
    explicit HostSlotParameter (juce::RangedAudioParameter* slotParameter) noexcept : parameter (slotParameter) {}

    void beginChangeGesture() override;
    void setValueNotifyingHost (float normalisedValue) override;
    void endChangeGesture() override;

private:
    juce::RangedAudioParameter* parameter = nullptr;
};

// The host slot table the automation bindings are compiled against: each slot's live value and
// its parameter behind the adapter. It points into itself, so it stays where it was made.
class HostAutomationSlots
{
public:
    HostAutomationSlots() = default;
    HostAutomationSlots (const HostAutomationSlots&) = delete;
    HostAutomationSlots& operator= (const HostAutomationSlots&) = delete;

    // Message thread, once the parameter pointers are resolved and before the compiler starts.
    void bind (const HostParameterRefs& refs);

    [[nodiscard]] const Compiler::HostAutomationSlotTable& table() const noexcept { return slots; }

private:
    std::array<HostSlotParameter, automationSlotCount> parameters {};
    Compiler::HostAutomationSlotTable slots {};
};

// "plugin_bypass", "plugin_mix", "plugin_kill_dsp"; empty for other values.
[[nodiscard]] juce::String fixedParameterId (FixedParameterType type);

// "auto_001".."auto_064" and "Auto 001".."Auto 064" for slots 0..63.
[[nodiscard]] juce::String automationSlotParameterId (int slotIndex);
[[nodiscard]] juce::String automationSlotParameterName (int slotIndex);

// Null for a value outside the three types.
[[nodiscard]] std::unique_ptr<juce::RangedAudioParameter> makePluginParameter (FixedParameterType type);
[[nodiscard]] std::unique_ptr<juce::RangedAudioParameter> makeAutomationSlotParameter (int slotIndex);

// The 67 host parameters: the three fixed ones, then the 64 automation slots.
[[nodiscard]] juce::AudioProcessorValueTreeState::ParameterLayout createHostParameters();

// Missing identifiers leave null pointers.
void resolveHostParameterPointers (HostParameterRefs& refs, juce::AudioProcessorValueTreeState& state);

// Replaces `state`'s parameters' state tree with `values` so that, when it returns, every
// parameter reads the value `values` stores for it, or its default when `values` has none, and
// the host was told of each change. Message thread.
void replaceHostParameterState (juce::AudioProcessorValueTreeState& state, juce::ValueTree values);

// Depth first, the tree before its children: sets "value" on the first tree whose "id" is
// `parameterId`. False when none matches.
bool setParameterValueInStateTree (juce::ValueTree tree, const juce::String& parameterId, float value);

} // namespace Quorvane::Nimbrel::Plugin

/*
 * Defines the parameters the host sees and connects them to the rest of the plugin. The layout is
 * built first; once a state tree holds those parameters, their pointers are looked up by the same
 * ids and the automation slots are bound to them. The remaining functions put stored values back,
 * either through the live state or directly in a detached tree.
 */
#include "plugin/HostParameters.h"

#include <fmt/format.h>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    struct FixedParameterText
    {
        const char* id;
        const char* name;
    };

    // Rows are indexed by the numeric value of FixedParameterType, so their order must follow the
    // enum. The ids also serve as lookup keys in the state tree, so changing one detaches values
    // stored under it.
    constexpr std::array<FixedParameterText, fixedParameterCount> fixedParameterTexts { {
        { "plugin_bypass", "Bypass" },
        { "plugin_mix", "Mix" },
        { "plugin_kill_dsp", "Kill DSP" },
    } };

    constexpr int automationSlotVersionHint = 16;

    // Guards the table lookups: the signed cast lets negative values be rejected along with the
    // count itself and anything above.
    bool isFixedParameterType (FixedParameterType type) noexcept
    {
        const auto value = static_cast<std::int32_t> (type);
        return value >= 0 && value < static_cast<std::int32_t> (fixedParameterCount);
    }
} // namespace

juce::String fixedParameterId (FixedParameterType type)
{
    return isFixedParameterType (type) ? juce::String (fixedParameterTexts[static_cast<std::size_t> (type)].id)
                                       : juce::String();
}

// Slot indices start at 0 but ids at 1: index 0 gives "auto_001" and index 11 "auto_012". Creation
// and lookup both go through here, so they cannot drift apart.
juce::String automationSlotParameterId (int slotIndex)
{
    return fmt::format ("auto_{:03d}", slotIndex + 1);
}

juce::String automationSlotParameterName (int slotIndex)
{
    return fmt::format ("Auto {:03d}", slotIndex + 1);
}

std::unique_ptr<juce::RangedAudioParameter> makePluginParameter (FixedParameterType type)
{
    if (! isFixedParameterType (type))
        return nullptr;

    const auto& text = fixedParameterTexts[static_cast<std::size_t> (type)];
    const juce::ParameterID id { text.id, static_cast<int> (type) + 1 };

    // The mix is continuous and starts fully up at 1; the other fixed parameters are switches that
    // start off.
    if (type == FixedParameterType::mix)
        return std::make_unique<juce::AudioParameterFloat> (id, text.name, juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f);

    return std::make_unique<juce::AudioParameterBool> (id, text.name, false);
}

std::unique_ptr<juce::RangedAudioParameter> makeAutomationSlotParameter (int slotIndex)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { automationSlotParameterId (slotIndex), automationSlotVersionHint },
        automationSlotParameterName (slotIndex), juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f);
}

juce::AudioProcessorValueTreeState::ParameterLayout createHostParameters()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Fixed parameters go in ahead of the slots, and this sequence sets the order in which the
    // host lists them.
    for (std::size_t i = 0; i < fixedParameterCount; ++i)
        layout.add (makePluginParameter (static_cast<FixedParameterType> (i)));

    for (int slot = 0; slot < static_cast<int> (automationSlotCount); ++slot)
        layout.add (makeAutomationSlotParameter (slot));

    return layout;
}

// Needs a state already built from the layout above. An unknown id yields null pointers, and the
// pointers belong to the state, so the refs must not outlive it.
void resolveHostParameterPointers (HostParameterRefs& refs, juce::AudioProcessorValueTreeState& state)
{
    for (std::size_t i = 0; i < fixedParameterCount; ++i)
    {
        const juce::String id (fixedParameterTexts[i].id);
        refs.fixed[i] = { state.getRawParameterValue (id), state.getParameter (id) };
    }

    for (int slot = 0; slot < static_cast<int> (automationSlotCount); ++slot)
    {
        const auto id = automationSlotParameterId (slot);
        refs.slotValues[static_cast<std::size_t> (slot)] = state.getRawParameterValue (id);
        refs.slotParameters[static_cast<std::size_t> (slot)] = state.getParameter (id);
    }
}

//==============================================================================
void HostSlotParameter::beginChangeGesture()
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void HostSlotParameter::setValueNotifyingHost (float normalisedValue)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (normalisedValue);
}

void HostSlotParameter::endChangeGesture()
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

void HostAutomationSlots::bind (const HostParameterRefs& refs)
{
    for (std::size_t slot = 0; slot < automationSlotCount; ++slot)
    {
        parameters[slot] = HostSlotParameter (refs.slotParameters[slot]);
        slots[slot].value = refs.slotValues[slot];
        // Points into this object's own array, so the address holds only while the object stays in
        // place. A slot without a host parameter gets null.
        slots[slot].parameter = refs.slotParameters[slot] != nullptr ? &parameters[slot] : nullptr;
    }
}

//==============================================================================
void replaceHostParameterState (juce::AudioProcessorValueTreeState& state, juce::ValueTree values)
{
    // The framework's own entry form: "id" and the unnormalised "value". A parameter the tree
    // leaves out gets an entry with its default from the framework.
    const juce::Identifier idKey ("id"), valueKey ("value");

    state.replaceState (values);

    // The framework leaves a parameter alone when the value it mirrors for it already equals the
    // stored one, but that mirror is snapped while the parameter keeps what the host set: a switch
    // a host set to 0.3 mirrors "off" and goes on reading 0.3. Such a parameter is set here.
    for (auto* each : state.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        // Skips parameters that this state does not manage under their own id.
        if (parameter == nullptr || state.getParameter (parameter->paramID) != parameter)
            continue;

        const auto entry = values.getChildWithProperty (idKey, parameter->paramID);
        // Entries hold plain values while getValue is normalised, so the stored one is converted
        // before comparing. Without an entry the default is used. A switch at 0.3 with "off"
        // stored compares 0.3 with 0 and is set to 0.
        const auto stored = parameter->convertTo0to1 (static_cast<float> (entry.getProperty (valueKey, parameter->convertFrom0to1 (parameter->getDefaultValue()))));
        if (parameter->getValue() != stored)
            parameter->setValueNotifyingHost (stored);
    }
}

// The tree is a shared handle, so although passed by value, the write reaches the caller's data.
// The search is depth first from the root and stops at the first match; false means nothing was
// changed.
bool setParameterValueInStateTree (juce::ValueTree tree, const juce::String& parameterId, float value)
{
    if (! tree.isValid())
        return false;

    if (tree.getProperty ("id").toString() == parameterId)
    {
        tree.setProperty ("value", value, nullptr);
        return true;
    }

    for (auto child : tree)
        if (setParameterValueInStateTree (child, parameterId, value))
            return true;

    return false;
}

} // namespace Quorvane::Nimbrel::Plugin

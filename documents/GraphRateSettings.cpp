/*
 * Converts a graph's rate settings to and from two saved forms, a JSON object and a ValueTree.
 * Both writers sanitise their own copy before storing it. Both readers go through one template
 * that starts from the defaults, takes over the keys it finds and sanitises the result. A divider
 * outside the allowed set therefore neither leaves nor enters through these functions.
 */
#include "documents/GraphRateSettings.h"

#include "documents/ParameterState.h"

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // Both forms share these keys. Renaming one makes values saved earlier read as absent, so they
    // fall back to the defaults without any report.
    const juce::Identifier automationKey { "automationResolutionDivider" };
    const juce::Identifier modulationKey { "modulationResolutionDivider" };
    const juce::Identifier forceKey { "forceAudioRateModulationFromAudioInputs" };

    std::int32_t sanitisedDivider (std::int32_t divider) noexcept
    {
        switch (divider)
        {
            case 1: case 2: case 4: case 8: case 16: return divider;
            default:                                 return 4;
        }
    }

    // Reads whichever keys `has` reports present, through `get`.
    template <typename Has, typename Get>
    GraphRateSettings readPresentKeys (Has&& has, Get&& get)
    {
        // Starting from the defaults is what gives an absent key its value: with only the
        // automation key saved, as 16, the result is 16, 4 and false.
        GraphRateSettings settings;

        if (has (automationKey))
            settings.automationResolutionDivider = varToInt32 (get (automationKey));
        if (has (modulationKey))
            settings.modulationResolutionDivider = varToInt32 (get (modulationKey));
        if (has (forceKey))
            settings.forceAudioRateModulationFromAudioInputs = static_cast<bool> (get (forceKey));

        // Runs last because the loaded numbers are unchecked until here: a saved 3 leaves as 4.
        sanitiseGraphRateSettings (settings);
        return settings;
    }
} // namespace

void sanitiseGraphRateSettings (GraphRateSettings& settings)
{
    settings.automationResolutionDivider = sanitisedDivider (settings.automationResolutionDivider);
    settings.modulationResolutionDivider = sanitisedDivider (settings.modulationResolutionDivider);
}

juce::var writeGraphSettings (GraphRateSettings settings)
{
    sanitiseGraphRateSettings (settings);

    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (automationKey, settings.automationResolutionDivider);
    object->setProperty (modulationKey, settings.modulationResolutionDivider);
    object->setProperty (forceKey, settings.forceAudioRateModulationFromAudioInputs);
    // The var takes its own counted reference, so the object outlives the local pointer.
    return juce::var (object.get());
}

GraphRateSettings readGraphSettingsJson (const juce::var& value)
{
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return {};

    return readPresentKeys ([object] (const juce::Identifier& key) { return object->hasProperty (key); },
                            [object] (const juce::Identifier& key) { return object->getProperty (key); });
}

juce::ValueTree writeGraphSettingsTree (GraphRateSettings settings)
{
    sanitiseGraphRateSettings (settings);

    juce::ValueTree tree { "settings" };
    tree.setProperty (automationKey, settings.automationResolutionDivider, nullptr);
    tree.setProperty (modulationKey, settings.modulationResolutionDivider, nullptr);
    tree.setProperty (forceKey, settings.forceAudioRateModulationFromAudioInputs, nullptr);
    return tree;
}

GraphRateSettings readGraphSettingsTree (const juce::ValueTree& tree)
{
    // An invalid tree has no properties, so it needs no test of its own and yields the defaults.
    return readPresentKeys ([&tree] (const juce::Identifier& key) { return tree.hasProperty (key); },
                            [&tree] (const juce::Identifier& key) { return tree.getProperty (key); });
}

} // namespace Quorvane::Nimbrel::Serialization

/*
 * Turns the configured channel counts into the plug-in's buses and judges the layouts a host
 * proposes. createBusLayout runs addSide once for inputs and once for outputs, and each run hands
 * its buses to a callback that appends them to the shared record, main bus first.
 * isMainBusLayoutSupported works apart from that and looks at channel counts alone, not at speaker
 * arrangements.
 */
#include "plugin/BusLayout.h"

#include <fmt/format.h>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    int sanitisedSideCount (int count) noexcept
    {
        return Settings::isAllowedChannelCount (count) ? count : 2;
    }

    template <typename AddBus>
    void addSide (int settingsCount, const char* auxPrefix, AddBus&& addBus)
    {
        const auto count = sanitisedSideCount (settingsCount);

        // One channel is a mono main bus: without any bus the plug-in could accept no layout.
        addBus ("Main Output", channelSetForCount (count == 1 ? 1 : 2));

        // A count of 4 gives a stereo main bus plus mono buses 3 and 4, so the channels add up to
        // 4; counts 1 and 2 add no mono bus.
        for (int k = 3; k <= count; ++k)
            addBus (fmt::format ("{}{:d}", auxPrefix, k), juce::AudioChannelSet::mono());
    }
} // namespace

juce::AudioChannelSet channelSetForCount (int count)
{
    if (count <= 1)
        return juce::AudioChannelSet::mono();
    if (count > maximumChannelsPerSide)
        return juce::AudioChannelSet::discreteChannels (maximumChannelsPerSide);

    // An odd count drops its last channel: 7 becomes 6 and gives 5.1, 3 becomes stereo.
    const int even = count - (count % 2);

    switch (even)
    {
        case 2: return juce::AudioChannelSet::stereo();
        case 4: return juce::AudioChannelSet::quadraphonic();
        case 6: return juce::AudioChannelSet::create5point1();
        case 8: return juce::AudioChannelSet::create7point1();
        default: return juce::AudioChannelSet::canonicalChannelSet (even);
    }
}

BusesProperties createBusLayout (const Settings::GlobalSettings& settings)
{
    BusesProperties buses;

    addSide (settings.inputChannels, "Aux In ", [&buses] (const juce::String& name, const juce::AudioChannelSet& set)
    { buses.addBus (true, name, set, true); });
    addSide (settings.outputChannels, "Aux Out ", [&buses] (const juce::String& name, const juce::AudioChannelSet& set)
    { buses.addBus (false, name, set, true); });

    return buses;
}

bool isMainBusLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts)
{
    // A side without buses counts as 0 channels, which passes for the input.
    const int inputs = layouts.inputBuses.isEmpty() ? 0 : layouts.getMainInputChannels();
    const int outputs = layouts.outputBuses.isEmpty() ? 0 : layouts.getMainOutputChannels();

    return (inputs == 0 || Settings::isAllowedChannelCount (inputs)) && Settings::isAllowedChannelCount (outputs);
}

} // namespace Quorvane::Nimbrel::Plugin

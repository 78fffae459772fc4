// The plug-in client's entry point: one processor per plug-in instance.

#include "plugin/AudioPluginAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Quorvane::Nimbrel::Plugin::AudioPluginAudioProcessor();
}

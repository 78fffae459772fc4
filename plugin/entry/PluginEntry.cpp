// The plug-in client's entry point: one processor per plug-in instance.

#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/FreedMemoryRelease.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The OpenGL canvas is part of the plug-in: its editors may draw the graph with it, where the
    // settings choose it and the machine can make its context.
    // The registration belongs to the message thread, where hosts normally make plug-ins.
    static const bool canvasRegistered = []
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            Quorvane::Nimbrel::UI::registerImGuiGraphCanvas();
        else
            juce::MessageManager::callAsync ([] { Quorvane::Nimbrel::UI::registerImGuiGraphCanvas(); });
        return true;
    }();
    juce::ignoreUnused (canvasRegistered);
    Quorvane::Nimbrel::Plugin::releaseFreedMemoryAtFrameworkShutdown();
    return new Quorvane::Nimbrel::Plugin::AudioPluginAudioProcessor();
}

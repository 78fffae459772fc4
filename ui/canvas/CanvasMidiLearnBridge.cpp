/*
 * Carries MIDI learn between the frames and the message thread by request number. A start or stop
 * changes the shared request under the lock, then posts the matching host call; the tick polls the
 * host and stores a message, which the poll callback takes out.
 */
#include "ui/canvas/CanvasMidiLearnBridge.h"

namespace Quorvane::Nimbrel::UI
{

ImGuiAutomationManager::LearnCallbacks CanvasMidiLearnBridge::makeCallbacks()
{
    ImGuiAutomationManager::LearnCallbacks callbacks;
    callbacks.start = [this] (int channel) { requestStart (channel); };
    callbacks.stop = [this] { requestStop(); };
    callbacks.poll = [this] { return takeCapture(); };
    return callbacks;
}

void CanvasMidiLearnBridge::requestStart (int channel)
{
    std::uint64_t request = 0;
    {
        // Released before posting, so neither the poster nor the host is called under the lock.
        const juce::ScopedLock scoped (lock);
        request = ++requestNumber;
        startRequested = true;
        capture.reset();
    }

    if (post)
        post ([this, request, channel]
        {
            host.beginMidiLearn (channel);
            armed = true;
            armedRequest = request;
        });
}

void CanvasMidiLearnBridge::requestStop()
{
    {
        const juce::ScopedLock scoped (lock);
        // A stop takes a number too: after start 1 and stop 2, a tick still armed for 1 fails the
        // comparison.
        ++requestNumber;
        startRequested = false;
        capture.reset();
    }

    if (post)
        post ([this] { disarm(); });
}

std::optional<std::pair<int, int>> CanvasMidiLearnBridge::takeCapture()
{
    const juce::ScopedLock scoped (lock);
    return std::exchange (capture, std::nullopt);
}

void CanvasMidiLearnBridge::pollOnMessageThread()
{
    if (! armed)
        return;

    {
        // A start or stop made since this arming is still on its way here: the capture waits for it.
        const juce::ScopedLock scoped (lock);
        if (! startRequested || requestNumber != armedRequest)
            return;
    }

    const auto message = host.pollMidiLearn();
    if (! message.has_value())
        return;

    // A capture ends the processor's arming by itself.
    armed = false;
    // The lock was free during the host's poll, so a newer request may have come in; the message
    // is then dropped.
    const juce::ScopedLock scoped (lock);
    if (startRequested && requestNumber == armedRequest)
        capture = message;
}

void CanvasMidiLearnBridge::disarm()
{
    if (! armed)
        return;
    armed = false;
    host.cancelMidiLearn();
}

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace Quorvane::Nimbrel::Plugin
{

// Learns the next controller, pitch-bend or channel-pressure message. The editor arms it on the
// message thread and polls `takeCapture`; the audio thread offers each block's MIDI to
// `captureFrom`. A compare-and-exchange on the armed token lets an arm or cancel and a capture
// never both succeed for one arming, and the generation drops captures of an earlier arming.
class MidiLearn
{
public:
    enum Kind : std::int32_t
    {
        controller = 1,
        pitchBend = 2,
        channelPressure = 3
    };

    struct Capture
    {
        std::int32_t kind = 0;
        std::int32_t number = 0;
        bool captured = false;
    };

    // Message thread. Channel 0 = any; returns the channel used (clamped to 0..16).
    std::int32_t arm (std::int32_t channel) noexcept;
    void cancel() noexcept;
    Capture takeCapture (std::int32_t defaultKind, std::int32_t defaultNumber) noexcept;

    // Audio thread. The messages stay in the buffer.
    void captureFrom (const juce::MidiBuffer& midi) noexcept;

    [[nodiscard]] bool isArmed() const noexcept { return armedToken.load() != 0; }

private:
    std::atomic<bool> captured { false };
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<std::uint32_t> armedToken { 0 };
    std::atomic<std::uint32_t> capturedToken { 0 };
    std::atomic<std::int32_t> channelFilter { 0 };
    std::atomic<std::int32_t> kind { 0 };
    std::atomic<std::int32_t> number { 0 };
};

} // namespace Quorvane::Nimbrel::Plugin

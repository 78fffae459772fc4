#include "plugin/MidiLearn.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

std::int32_t MidiLearn::arm (std::int32_t channel) noexcept
{
    armedToken = 0;
    const auto previousGeneration = generation.fetch_add (1);
    captured = false;
    kind = 0;
    number = 0;
    const auto used = std::clamp (channel, 0, 16);
    channelFilter = used;
    // The token names the generation it was armed in, so a capture can be matched to its arming.
    armedToken = previousGeneration + 1;
    return used;
}

void MidiLearn::cancel() noexcept
{
    armedToken = 0;
    generation.fetch_add (1);
    captured = false;
}

MidiLearn::Capture MidiLearn::takeCapture (std::int32_t defaultKind, std::int32_t defaultNumber) noexcept
{
    // The flag is taken first: the audio thread writes the kind, the number and the token before
    // it raises the flag, so they are read only once the flag said they are complete. Read before
    // it, a poll between the two could see an old kind and consume the capture it rejects.
    if (! captured.exchange (false))
        return { defaultKind, defaultNumber, false };

    const auto learnedKind = kind.load();
    if (capturedToken.load() == generation.load() && learnedKind >= controller && learnedKind <= channelPressure)
        return { learnedKind, std::clamp (number.load(), 0, 127), true };

    return { defaultKind, defaultNumber, false };
}

namespace
{
    struct LearnedControl
    {
        std::int32_t kind = 0;
        std::int32_t number = 0;
        std::int32_t channel = 0;   // 1..16
    };

    // Read from the raw bytes: making a message object copies a long (system-exclusive) message
    // to the heap, which the audio thread must not do.
    LearnedControl learnableControl (const juce::uint8* data, int size) noexcept
    {
        if (data == nullptr || size < 2 || data[0] < 0x80 || data[0] >= 0xF0)
            return {};

        const auto channel = (data[0] & 0x0F) + 1;

        switch (data[0] & 0xF0)
        {
            case 0xB0: return { MidiLearn::controller, std::min (std::int32_t { data[1] }, 127), channel };
            case 0xE0: return { MidiLearn::pitchBend, 0, channel };
            case 0xD0: return { MidiLearn::channelPressure, 0, channel };
            default: return {};
        }
    }
} // namespace

void MidiLearn::captureFrom (const juce::MidiBuffer& midi) noexcept
{
    auto token = armedToken.load();

    if (token == 0)
        return;

    const auto filter = channelFilter.load();

    for (const auto metadata : midi)
    {
        const auto learned = learnableControl (metadata.data, metadata.numBytes);

        if (learned.kind == 0 || (filter != 0 && learned.channel != filter))
            continue;

        if (armedToken.compare_exchange_strong (token, 0))
        {
            kind = learned.kind;
            number = learned.number;
            capturedToken = token;
            captured = true;
            return;
        }

        if (token == 0)
            return;   // cancelled meanwhile
    }
}

} // namespace Quorvane::Nimbrel::Plugin

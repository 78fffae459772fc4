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
    const auto learnedKind = kind.load();

    if (captured.exchange (false) && capturedToken.load() == generation.load() && learnedKind >= controller
        && learnedKind <= channelPressure)
        return { learnedKind, std::clamp (number.load(), 0, 127), true };

    return { defaultKind, defaultNumber, false };
}

void MidiLearn::captureFrom (const juce::MidiBuffer& midi) noexcept
{
    auto token = armedToken.load();

    if (token == 0)
        return;

    const auto filter = channelFilter.load();

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        std::int32_t learnedKind = 0, learnedNumber = 0;

        if (message.isController())
        {
            learnedKind = controller;
            learnedNumber = std::clamp (message.getControllerNumber(), 0, 127);
        }
        else if (message.isPitchWheel())
            learnedKind = pitchBend;
        else if (message.isChannelPressure())
            learnedKind = channelPressure;
        else
            continue;

        if (filter != 0 && message.getChannel() != filter)
            continue;

        if (armedToken.compare_exchange_strong (token, 0))
        {
            kind = learnedKind;
            number = learnedNumber;
            capturedToken = token;
            captured = true;
            return;
        }

        if (token == 0)
            return;   // cancelled meanwhile
    }
}

} // namespace Quorvane::Nimbrel::Plugin

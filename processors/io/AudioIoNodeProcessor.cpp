/*
 * Keeps the channel selection that the audio input and output modules share. Once the parameter
 * exists, loadCustomState and selectChannel set it and dispatch the change, and onParameterChanged
 * stores the index and sends the notices; before that they store the index themselves. The
 * parameter and saved state count channels from 1 and channelIndex from 0, so each path clamps in
 * the 1-based range and then subtracts one.
 */
#include "processors/io/AudioIoNodeProcessor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::ChangeOrigin::controlSource;
using Loomwork::ChangeOrigin::savedValues;
using Loomwork::ChangeOrigin::userEdit;

namespace
{
    constexpr const char* channelKey = "channel";

    std::int32_t clampChannel (std::int32_t channel) noexcept
    {
        return std::clamp (channel, AudioIoNodeProcessor::minimumChannel, AudioIoNodeProcessor::maximumChannel);
    }

    // Saved documents may carry any number (or text) here; clamp in floating point so that huge
    // or non-finite values cannot overflow the integer conversion.
    std::int32_t readSavedChannel (const juce::var& saved)
    {
        const auto number = static_cast<double> (saved);

        // Infinity also gives channel 1, not 32. NaN has to leave here because std::clamp would
        // pass it through to the integer conversion.
        if (! std::isfinite (number))
            return AudioIoNodeProcessor::minimumChannel;

        // For example, 1e12 becomes 32 and -5 becomes 1, while 7.9 passes and is cut to 7 below.
        const auto clamped = std::clamp (number,
                                         static_cast<double> (AudioIoNodeProcessor::minimumChannel),
                                         static_cast<double> (AudioIoNodeProcessor::maximumChannel));
        return static_cast<std::int32_t> (clamped);
    }
} // namespace

// The 0-based argument is shifted to the 1-based range, clamped and shifted back: 40 becomes 41,
// then 32, and is stored as 31.
AudioIoNodeProcessor::AudioIoNodeProcessor (Loomwork::Graph* owner, std::int32_t initialChannelIndex)
    : NodeProcessor (owner),
      channelIndex (clampChannel (initialChannelIndex + 1) - 1)
{
}

// The editor's callback goes before the base part of the module.
AudioIoNodeProcessor::~AudioIoNodeProcessor()
{
    channelLayoutChanged = nullptr;
}

bool AudioIoNodeProcessor::isDeletable() const { return false; }

std::optional<std::pair<std::int32_t, std::int32_t>> AudioIoNodeProcessor::preferredEditorSize() const
{
    return std::pair { 160, 75 };
}

bool AudioIoNodeProcessor::defaultEditorExpanded() const { return false; }

std::string AudioIoNodeProcessor::channelDisplayName (const char* prefix) const
{
    // Index 0 with the prefix "AIn" gives "AIn1".
    return fmt::format ("{}{}", prefix, getChannelIndex() + 1);
}

//==============================================================================
void AudioIoNodeProcessor::createParameters()
{
    // The channel cannot be driven by a cable: changing it changes the plan's host bindings.
    channelParameter = addIntParameter (channelKey, channelKey, minimumChannel, maximumChannel, getChannelIndex() + 1, false);
}

void AudioIoNodeProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    if (parameter == nullptr || parameter != channelParameter)
        return;

    const auto newIndex = clampChannel (parameter->intValue) - 1;
    // The exchange stores the new index and yields the old one in a single step, for the
    // comparison below.
    const auto previousIndex = channelIndex.exchange (newIndex);

    // Only a linked value that leaves the channel unchanged is dropped; an edit or a restore still
    // notifies.
    if (origin == controlSource && newIndex == previousIndex)
        return;

    notifyChannelLayoutChanged();

    // Only an edit asks for a recompile; restores and linked values are followed by their own.
    if (origin == userEdit && ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::pinsChanged });
}

void AudioIoNodeProcessor::loadCustomState (const juce::ValueTree& state)
{
    // State without a channel leaves the current selection alone.
    if (! state.hasProperty (channelKey))
        return;

    const auto channel = readSavedChannel (state.getProperty (channelKey));

    if (channelParameter == nullptr)
    {
        // Stored without a notice; createParameters later uses this index as the parameter's
        // initial value.
        channelIndex.store (channel - 1);
        return;
    }

    // The savedValues origin lets onParameterChanged refresh the editor without sending
    // pinsChanged.
    if (channelParameter->setIntValue (channel))
        dispatchParameterChange (channelParameter, savedValues);
}

void AudioIoNodeProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    // The channel and host count survive; only the exchanged sample is silenced.
    hostSample = 0.0f;
}

//==============================================================================
bool AudioIoNodeProcessor::setHostChannelCount (std::int32_t newCount)
{
    newCount = std::max (newCount, 0);

    // The clamped count is compared, so -3 after 0 reports no change and sends no notice.
    if (hostChannelCount.exchange (newCount) == newCount)
        return false;

    notifyChannelLayoutChanged();
    return true;
}

void AudioIoNodeProcessor::selectChannel (std::int32_t channel)
{
    channel = clampChannel (channel);

    if (channelParameter != nullptr)
    {
        // The userEdit origin makes onParameterChanged send both the notices and the graph event,
        // so this branch returns without repeating them.
        if (channelParameter->setIntValue (channel))
            dispatchParameterChange (channelParameter, userEdit);
        return;
    }

    // channelIndex is 0-based: channel 5 is stored as 4, and choosing it again ends here.
    if (channelIndex.exchange (channel - 1) == channel - 1)
        return;

    notifyChannelLayoutChanged();

    if (ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::pinsChanged });
}

void AudioIoNodeProcessor::notifyChannelLayoutChanged()
{
    // Either callback may be unset, and calling an empty std::function throws.
    if (channelLayoutChanged)
        channelLayoutChanged();

    if (statusChangedCallback)
        statusChangedCallback();
}

} // namespace Quorvane::Nimbrel::Processors

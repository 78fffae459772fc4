/*
 * Hands the graph's audio to one host channel by leaving the current input sample in hostSample
 * for the host side to collect. Channel selection and its notices come from the base class.
 */
#include "processors/io/AudioOutNodeProcessor.h"

namespace Quorvane::Nimbrel::Processors
{

AudioOutNodeProcessor::AudioOutNodeProcessor (Loomwork::Graph* owner, std::int32_t initialChannelIndex)
    : AudioIoNodeProcessor (owner, initialChannelIndex)
{
}

std::string AudioOutNodeProcessor::displayName() const { return channelDisplayName ("AOut"); }
std::string AudioOutNodeProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> AudioOutNodeProcessor::clone() const
{
    return cloneAudioModule (*this);
}

void AudioOutNodeProcessor::createPins()
{
    addBuiltinInputPin (Loomwork::PinKind::audio);
}

// Without an input slot (no plan layout yet) the module contributes silence.
void AudioOutNodeProcessor::processSample() noexcept
{
    // Assigned on every step, so a lost input gives 0 instead of repeating the last sample.
    hostSample = audio.inputs.empty() ? 0.0f : audio.inputs.front();
}

} // namespace Quorvane::Nimbrel::Processors

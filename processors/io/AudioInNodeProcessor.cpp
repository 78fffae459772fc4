/*
 * Feeds one host channel into the graph: processSample copies hostSample, which must be filled
 * beforehand, to the audio output. Channel selection and its notices come from the base class.
 */
#include "processors/io/AudioInNodeProcessor.h"

namespace Quorvane::Nimbrel::Processors
{

AudioInNodeProcessor::AudioInNodeProcessor (Loomwork::Graph* owner, std::int32_t initialChannelIndex)
    : AudioIoNodeProcessor (owner, initialChannelIndex)
{
}

std::string AudioInNodeProcessor::displayName() const { return channelDisplayName ("AIn"); }
std::string AudioInNodeProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> AudioInNodeProcessor::clone() const
{
    return cloneAudioModule (*this);
}

void AudioInNodeProcessor::createPins()
{
    addBuiltinOutputPin (Loomwork::PinKind::audio);
}

void AudioInNodeProcessor::processSample() noexcept
{
    // With no output slot the sample is dropped, because front() on an empty container is
    // undefined.
    if (! audio.outputs.empty())
        audio.outputs.front() = hostSample;
}

} // namespace Quorvane::Nimbrel::Processors

#include "compiler/HostAudioEndpoint.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Compiler
{

namespace
{
    constexpr std::int32_t highestChannelNumber = 32;   // the "channel" parameter's range is 1..32
}

HostAudioEndpoint findHostAudioEndpoint (const Loomwork::NodeProcessor& processor)
{
    const auto type = processor.typeName();

    HostAudioEndpoint endpoint;
    if (type == audioInputTypeName)
        endpoint.role = HostAudioEndpoint::Role::input;
    else if (type == audioOutputTypeName)
        endpoint.role = HostAudioEndpoint::Role::output;
    else
        return endpoint;

    // A module whose parameter is not declared yet sits on its first channel.
    if (const auto* channel = processor.findParameter ("channel"))
        endpoint.channel = std::clamp (channel->intValue.load(), 1, highestChannelNumber) - 1;

    return endpoint;
}

} // namespace Quorvane::Nimbrel::Compiler

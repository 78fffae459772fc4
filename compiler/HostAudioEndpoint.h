#pragma once

#include "engine/NodeProcessor.h"

#include <cstdint>

namespace Quorvane::Nimbrel::Compiler
{

// The graph's boundary with the host's audio channels: the audio input and output modules.
// They are recognised by their type names ("AudioInNodeProcessor", "AudioOutNodeProcessor"), and
// their 0-based host channel is read from their 1-based "channel" parameter, so the compiler needs
// nothing of those classes beyond what every module offers.
struct HostAudioEndpoint
{
    enum class Role
    {
        none,
        input,    // presents one host input channel as an audio output
        output    // contributes its audio input to one host output channel
    };

    Role role = Role::none;
    std::int32_t channel = 0;   // 0-based host channel

    [[nodiscard]] bool isInput() const noexcept { return role == Role::input; }
    [[nodiscard]] bool isOutput() const noexcept { return role == Role::output; }

    // A negative channel count lets every channel qualify.
    [[nodiscard]] bool channelWithin (std::int32_t channelCount) const noexcept
    {
        return channelCount < 0 || (channel >= 0 && channel < channelCount);
    }
};

inline constexpr const char* audioInputTypeName = "AudioInNodeProcessor";
inline constexpr const char* audioOutputTypeName = "AudioOutNodeProcessor";

// Compiler thread; reads the module's type name and "channel" parameter.
[[nodiscard]] HostAudioEndpoint findHostAudioEndpoint (const Loomwork::NodeProcessor& processor);

} // namespace Quorvane::Nimbrel::Compiler

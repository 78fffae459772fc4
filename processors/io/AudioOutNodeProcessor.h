#pragma once

#include "processors/io/AudioIoNodeProcessor.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Takes one audio input of the graph and contributes it to one host output channel. After every
// plan step the plug-in processor's block loop adds `hostSample` into that channel, so several
// output modules on one channel sum.
class AudioOutNodeProcessor final : public AudioIoNodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "AudioOutNodeProcessor";

    explicit AudioOutNodeProcessor (Loomwork::Graph* owner, std::int32_t initialChannelIndex = 0);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void processSample() noexcept override;
};

} // namespace Quorvane::Nimbrel::Processors

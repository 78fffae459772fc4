#pragma once

#include "processors/io/AudioIoNodeProcessor.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Presents one host input channel as an audio output of the graph. The plug-in processor's block
// loop stores the channel's sample in `hostSample` before every plan step.
class AudioInNodeProcessor final : public AudioIoNodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "AudioInNodeProcessor";

    explicit AudioInNodeProcessor (Loomwork::Graph* owner, std::int32_t initialChannelIndex = 0);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void processSample() noexcept override;
};

} // namespace Quorvane::Nimbrel::Processors

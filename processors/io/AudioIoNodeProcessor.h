#pragma once

#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

// Shared part of the audio input and output modules: the boundary between the graph and one
// host audio channel. The module carries the selected channel ("channel", 1..32, shown 1-based)
// and exchanges one sample per sample period with the plug-in processor through `hostSample`.
//
// Threads: `hostSample` belongs to the audio thread's block loop. The channel index and the host
// channel count are changed on the message thread and read there, by the compiler thread when a
// plan is built and by the canvas's render thread when it draws the channel selector, so both
// are atomic words. `channelLayoutChanged` belongs to the message thread.
class AudioIoNodeProcessor : public Loomwork::NodeProcessor
{
public:
    static constexpr std::int32_t minimumChannel = 1;
    static constexpr std::int32_t maximumChannel = 32;
    static constexpr std::int32_t initialHostChannelCount = 2;

    ~AudioIoNodeProcessor() override;

    [[nodiscard]] bool isDeletable() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] bool defaultEditorExpanded() const override;

    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void loadCustomState (const juce::ValueTree& state) override;
    void clearBuffers() override;

    // 0-based host channel, always within 0..31.
    [[nodiscard]] std::int32_t getChannelIndex() const noexcept { return channelIndex.load (std::memory_order_relaxed); }
    [[nodiscard]] std::int32_t getHostChannelCount() const noexcept { return hostChannelCount.load (std::memory_order_relaxed); }

    // The channel editor's choice (1-based, held to 1..32): set through "channel" as the user's
    // edit, or, on a module without that parameter, stored directly with the same notices. It
    // records no undo step. Message thread.
    void selectChannel (std::int32_t channel);

    // Stores the number of host channels on the module's side (negative counts as 0) and tells
    // the editor when it changed. Returns whether it changed.
    bool setHostChannelCount (std::int32_t newCount);

    // Set by the module's channel-selector editor so that it can refresh itself; may be empty.
    std::function<void()> channelLayoutChanged;

    // The sample exchanged with the host in the current sample period (audio thread only).
    float hostSample = 0.0f;

protected:
    AudioIoNodeProcessor (Loomwork::Graph* owner, std::int32_t initialChannelIndex);

    [[nodiscard]] std::string channelDisplayName (const char* prefix) const;

    // New module of the same class on the source's graph, on the source's channel and with the
    // source's host channel count. Neither the muted flag nor a graph event is carried over.
    template <typename ModuleType>
    [[nodiscard]] static std::shared_ptr<Loomwork::NodeProcessor> cloneAudioModule (const ModuleType& source);

private:
    void notifyChannelLayoutChanged();

    Loomwork::Parameter* channelParameter = nullptr;
    std::atomic<std::int32_t> channelIndex { 0 };
    std::atomic<std::int32_t> hostChannelCount { initialHostChannelCount };
};

//==============================================================================
template <typename ModuleType>
std::shared_ptr<Loomwork::NodeProcessor> AudioIoNodeProcessor::cloneAudioModule (const ModuleType& source)
{
    auto copy = std::make_shared<ModuleType> (source.ownerGraph, source.getChannelIndex());
    Loomwork::initialiseNewNode (*copy);
    copy->setHostChannelCount (source.getHostChannelCount());
    return copy;
}

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/NodeProcessor.h"

#include <atomic>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Turns its "in" control value into an audio-rate signal, optionally smoothed by a one-pole
// filter. Settings written by parameter handlers are atomics that `processSample` reads; the
// smoother memory is the audio thread's, atomic so that `clone` can copy it while audio runs.
class ControlToAudioProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "ControlToAudioProcessor";

    explicit ControlToAudioProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;

    void createPins() override;
    void createParameters() override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void resetState() override;
    void refreshDerivedValues() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;
    void clearBuffers() override;

    [[nodiscard]] float output() const noexcept { return smoothedValue.load (std::memory_order_relaxed); }
    [[nodiscard]] float coefficient() const noexcept { return smoothingCoefficient.load(); }

private:
    void updateTiming();
    [[nodiscard]] float clampedInput() const noexcept;

    std::atomic<float> timeConstantMs { 0.0f };
    std::atomic<bool> filterEnabled { true };
    std::atomic<float> inputValue { 0.0f };
    std::atomic<float> sampleRate { 44100.0f };   // written where timing is updated, read by parameter changes on any thread
    std::atomic<float> effectiveTimeConstantMs { 0.0f };
    std::atomic<float> smoothingCoefficient { 1.0f };
    std::atomic<float> smoothedValue { 0.0f };
    std::atomic<bool> jumpToInput { false };
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "processors/control/ControlBindingCell.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <atomic>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Samples an audio signal, optionally low-passed at the audio rate, into a parameter-kind output
// once every automation tick. Settings are written by parameter handlers (any thread) and read
// by `processSample` (audio thread) as atomics; the running state is the audio thread's, kept in
// relaxed atomics so that `clone` on the message thread can copy it while audio runs.
class AudioToControlProcessor final : public Loomwork::NodeProcessor, public ICompiledControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "AudioToControlProcessor";

    explicit AudioToControlProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;

    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;
    void clearBuffers() override;
    void resetState() override;

    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override;
    void clearControlOutputBindings() override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;
    void unbindRuntime (const void* runtime) override;

    [[nodiscard]] float lastValue() const noexcept { return value.load (std::memory_order_relaxed); }
    [[nodiscard]] float coefficient() const noexcept { return filterCoefficient; }
    [[nodiscard]] std::uint32_t samplesPerTick() const noexcept { return divider.load (std::memory_order_relaxed); }

private:
    void updateTiming (float rate, std::uint32_t newDivider) noexcept;
    void recomputeCoefficient (float rate) noexcept;

    std::atomic<float> cutoffHz { 20.0f };
    std::atomic<bool> filterEnabled { true };
    std::atomic<float> sampleRate { 0.0f };   // written by the audio thread, read by "cutoff" changes
    std::atomic<std::uint32_t> divider { 4 };   // samples per automation tick, at least 1
    std::atomic<std::uint32_t> counter { 0 };   // position within the current tick
    std::atomic<float> filterCoefficient { 0.0f };
    std::atomic<float> filterState { 0.0f };
    std::atomic<float> value { 0.0f };
    Uuid outputPin;
    ControlBindingCell<ControlOutputBinding> binding;
};

} // namespace Quorvane::Nimbrel::Processors

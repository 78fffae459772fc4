#pragma once

#include "engine/NodeProcessor.h"
#include "processors/utility/RelaxedAtomic.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Pulses "trig" for one control tick each time the playing transport crosses a point of a grid
// of "interval" ms anchored at timeline position 0. It reads the per-tick transport that the
// plan moves on at every control tick, so the pulse comes at the first tick at or after a grid
// point. A jump back, a stop, or a change of "interval" or "enabled" re-arms it: the first tick
// after that pulses only if it lies exactly on a grid point.
//
// Threads: the tick runs on the audio thread and owns the running fields; parameter handlers
// (message thread or the audio thread's batch) store the settings as atomic words and ask the
// tick to re-arm through an atomic flag, never touching the running fields themselves.
class TempoTriggerProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "TempoTriggerProcessor";
    static constexpr float minimumIntervalMs = 0.1f;
    static constexpr float maximumIntervalMs = 60000.0f;
    static constexpr double exactHitTolerance = 0.000001;   // samples

    explicit TempoTriggerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void clearBuffers() override;
    void updateControlInputs() noexcept override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    [[nodiscard]] bool isArmed() const noexcept { return armed; }
    [[nodiscard]] double nextTriggerPosition() const noexcept { return nextTrigger; }
    [[nodiscard]] float intervalMs() const noexcept { return interval.get(); }

private:
    void disarm() noexcept;

    RelaxedAtomic<bool> enabled { true };
    RelaxedAtomic<float> interval { 250.0f };   // ms, 0.1..60000
    std::atomic<bool> disarmRequested { false };

    // Audio thread only.
    double lastPosition = 0.0;   // samples
    double nextTrigger = 0.0;    // samples
    bool armed = false;

    Loomwork::Parameter* enabledParameter = nullptr;
    Loomwork::Parameter* intervalParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

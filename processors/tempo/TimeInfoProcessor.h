#pragma once

#include "processors/control/ControlBindingCell.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "processors/tempo/TempoTransport.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Turns the host transport into control values: tempo, quarter-note length in ms and samples,
// position in samples and quarter notes, beat and bar phase, and playing; they are published
// whenever the block processing reports a transport change. "start" (modulation) is 1 for the
// one control tick at which the host started playing.
class TimeInfoProcessor final : public Loomwork::NodeProcessor, public ICompiledControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "TimeInfoProcessor";
    static constexpr std::size_t valueCount = 8;

    // The published values, in pin order.
    using Values = std::array<float, valueCount>;

    explicit TimeInfoProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void onTransportChanged (const TransportSnapshot& transport) override;
    void updateControlInputs() noexcept override;
    void createPins() override;

    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override;
    void clearControlOutputBindings() override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;
    void unbindRuntime (const void* runtime) override;

    // "bpm", "quarterMs", "quarterSamples", "samplePosition", "ppqPosition", "beatPhase",
    // "barPhase", "playing" for one transport reading. Pure; any thread.
    [[nodiscard]] static Values valuesFor (const TransportSnapshot& transport) noexcept;

    [[nodiscard]] const std::array<Uuid, valueCount>& valuePins() const noexcept { return pins; }

private:
    [[nodiscard]] Values currentValues() const noexcept;

    std::array<Uuid, valueCount> pins;
    std::array<ControlBindingCell<ControlOutputBinding>, valueCount> bindings;
};

} // namespace Quorvane::Nimbrel::Processors

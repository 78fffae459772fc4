#pragma once

#include "processors/control/ControlBindingCell.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "processors/tempo/TempoTransport.h"
#include "processors/utility/RelaxedAtomic.h"

#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Publishes a time in milliseconds on its tempo output and the matching rate on "hz": either
// the "msec" value, or a note division (plain, dotted or triplet) at the host tempo. It is never
// advanced; it publishes when a setting changes and, in a note mode, when the transport does.
//
// Threads: parameter handlers run on the message thread or inside the audio thread's batch; the
// transport hook on the audio thread; the editor reads `currentMilliseconds` on the message
// thread. Every setting they share is one atomic word; the bindings are rewritten by the
// compiler thread through their cells.
class TempoSelectorProcessor final : public Loomwork::NodeProcessor, public ICompiledControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "TempoSelectorProcessor";

    enum Mode : std::int32_t { msec = 0, note = 1, dotted = 2, triplet = 3 };

    explicit TempoSelectorProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void onTransportChanged (const TransportSnapshot& transport) override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;
    void onLinkedParameterChanged (Uuid outputPinId, float value) override;

    void bindControlOutput (Uuid pinId, ControlOutputBinding binding) override;
    void clearControlOutputBindings() override;
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;
    void unbindRuntime (const void* runtime) override;

    // The time the module publishes now, in milliseconds (no floor).
    [[nodiscard]] float currentMilliseconds() const noexcept;

    // Computes the time and publishes it on the tempo output with `origin`, and the rate on
    // "hz" with origin 3.
    void updateTempoOutputs (std::int32_t origin) noexcept;

    [[nodiscard]] TempoDivision storedDivision() const noexcept { return { numerator.get(), denominator.get() }; }
    [[nodiscard]] Uuid tempoOutputPin() const noexcept { return tempoPin; }
    [[nodiscard]] Uuid hzOutputPin() const noexcept { return hzPin; }

private:
    // Re-reads both division parameters, each within 1..1024. True when a stored value or the
    // normalised division changed.
    bool reReadDivision() noexcept;
    [[nodiscard]] bool hasDivisionParameters() const noexcept;
    [[nodiscard]] static std::int32_t publishOrigin (std::int32_t changeOrigin) noexcept;

    RelaxedAtomic<float> milliseconds { 250.0f };   // the "msec" setting, 0..60000
    RelaxedAtomic<std::int32_t> mode { msec };
    RelaxedAtomic<std::int32_t> numerator { 1 };     // 1..1024
    RelaxedAtomic<std::int32_t> denominator { 4 };   // 1..1024
    RelaxedAtomic<std::uint64_t> handledTransportChange { 0 };

    Loomwork::Parameter* msecParameter = nullptr;
    Loomwork::Parameter* modeParameter = nullptr;
    Loomwork::Parameter* numeratorParameter = nullptr;
    Loomwork::Parameter* denominatorParameter = nullptr;

    Uuid tempoPin, hzPin;
    ControlBindingCell<ControlOutputBinding> tempoBinding, hzBinding;
};

} // namespace Quorvane::Nimbrel::Processors

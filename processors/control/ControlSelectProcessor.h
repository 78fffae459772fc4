/*
 * Declares a two-way control switch that computes its output on demand. Parameter deliveries write
 * the atomic caches and the read-back loads them, so the two can run on different threads without
 * a lock. Binding of the output slot comes from the single-output base, whose port also identifies
 * the pin.
 */
#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/RelaxedAtomic.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Passes "b" on while "select" is at least 0.5, else "a". A pull source, like the decibel
// converter.
class ControlSelectProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "ControlSelectProcessor";

    explicit ControlSelectProcessor (Loomwork::Graph* owner);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

private:
    // These three stay null until createParameters fills them; afterwards they serve to recognise
    // which parameter a change belongs to, by address.
    Loomwork::Parameter* selectParameter = nullptr;
    Loomwork::Parameter* aParameter = nullptr;
    Loomwork::Parameter* bParameter = nullptr;
    // With these starting values the output is 0 until a change is delivered or a clone copies
    // other values in.
    RelaxedAtomic<float> select { 0.0f }, a { 0.0f }, b { 0.0f };
};

} // namespace Quorvane::Nimbrel::Processors

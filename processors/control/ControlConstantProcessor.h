/*
 * Declares a control source with a single output whose value is held in an atomic, written when
 * the parameter changes and read back on request. The parameter exists only once createPins has
 * run.
 */
#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/RelaxedAtomic.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A constant the user sets, sent over its control output whenever it changes.
class ControlConstantProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "ControlConstantProcessor";

    explicit ControlConstantProcessor (Loomwork::Graph* owner);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    // Gives the stored value for the output's own pin and an empty optional for any other.
    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

private:
    // Holds the sanitised value, which can differ from the parameter's own.
    RelaxedAtomic<float> value { 0.0f };
    // Null until createPins sets it; onParameterChanged recognises its parameter by this pointer.
    Loomwork::Parameter* valueParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

/*
 * Declares the macro knob whose value reaches the output unscaled, filling in the names, clone and
 * value mapping that the shared base class asks for.
 */
#pragma once

#include "processors/control/MacroKnobProcessorBase.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A knob over a free range: the output carries "value" as it is.
class MacroKnobProcessor final : public MacroKnobProcessorBase
{
public:
    static constexpr std::string_view registeredTypeName = "MacroKnobProcessor";

    explicit MacroKnobProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::string automationKindName() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    // Public because the base declares it so; its counterpart knobValueToOutput stays protected,
    // and outside callers get the mapped value from currentKnobValue.
    [[nodiscard]] float knobValueFromOutput (float outputValue) const noexcept override;

protected:
    [[nodiscard]] float knobValueToOutput (float value) const noexcept override;
};

} // namespace Quorvane::Nimbrel::Processors

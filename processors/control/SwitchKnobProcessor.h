/*
 * Declares a two-state form of the macro knob that adds no data of its own: it overrides hooks of
 * MacroKnobProcessorBase for naming, declaration, snapping and conversion.
 */
#pragma once

#include "processors/control/MacroKnobProcessorBase.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// An on/off switch: "value" is 0 or 1 (any value from 0.5 up counts as on), and so is the output.
class SwitchKnobProcessor final : public MacroKnobProcessorBase
{
public:
    static constexpr std::string_view registeredTypeName = "SwitchKnobProcessor";

    explicit SwitchKnobProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::string automationKindName() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    // Uses the same threshold as knobValueToOutput, so 0 and 1 survive a round trip unchanged,
    // while 0.7 comes back as 1.
    [[nodiscard]] float knobValueFromOutput (float outputValue) const noexcept override;

protected:
    [[nodiscard]] float knobValueToOutput (float value) const noexcept override;
    void prepareDeclaration() override;
    void finishDeclaration (Loomwork::Parameter& value) override;
    // Rewrites the parameter in place, and only when it does not already hold 0 or 1.
    void snapKnobValue (Loomwork::Parameter& value) override;
};

} // namespace Quorvane::Nimbrel::Processors

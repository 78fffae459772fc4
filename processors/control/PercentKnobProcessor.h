/*
 * Declares a knob on a percent scale as a set of overrides on the macro knob base, which holds the
 * settings and the cloning helper. The class adds no data of its own, so a change of scale touches
 * the two conversions and the declaration hooks together.
 */
#pragma once

#include "processors/control/MacroKnobProcessorBase.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A knob for a percentage: "value" runs 0..100 and the output carries a hundredth of it.
class PercentKnobProcessor final : public MacroKnobProcessorBase
{
public:
    static constexpr std::string_view registeredTypeName = "PercentKnobProcessor";

    explicit PercentKnobProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::string automationKindName() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] float knobValueFromOutput (float outputValue) const noexcept override;

protected:
    // Divides by a hundred without clamping; the 0..100 limit comes from the range that
    // prepareDeclaration sets.
    [[nodiscard]] float knobValueToOutput (float value) const noexcept override;
    void prepareDeclaration() override;
    void finishDeclaration (Loomwork::Parameter& value) override;
};

} // namespace Quorvane::Nimbrel::Processors

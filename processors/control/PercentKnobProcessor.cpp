/*
 * Implements a knob that shows 0 to 100 and sends out 0 to 1. The base class does the general knob
 * work; the overrides here fix the range, convert between the two scales and set the unit.
 */
#include "processors/control/PercentKnobProcessor.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

PercentKnobProcessor::PercentKnobProcessor (Loomwork::Graph* owner) : MacroKnobProcessorBase (owner)
{
    setDeclaredSettings ({ 0.0f, 100.0f, 0.0f, 0.0f });
}

std::string PercentKnobProcessor::displayName() const { return "PercentKnob"; }
std::string PercentKnobProcessor::shortName() const { return displayName(); }
std::string PercentKnobProcessor::typeName() const { return std::string (registeredTypeName); }
std::string PercentKnobProcessor::automationKindName() const { return "Percent"; }

std::optional<std::pair<std::int32_t, std::int32_t>> PercentKnobProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 150, 150 };
}

std::shared_ptr<Loomwork::NodeProcessor> PercentKnobProcessor::clone() const { return cloneKnob<PercentKnobProcessor>(); }

// This and knobValueFromOutput must stay inverses, apart from rounding: a knob at 25 sends 0.25,
// and 0.25 maps back to 25.
float PercentKnobProcessor::knobValueToOutput (float value) const noexcept { return value * 0.01f; }
float PercentKnobProcessor::knobValueFromOutput (float outputValue) const noexcept { return outputValue * 100.0f; }

void PercentKnobProcessor::prepareDeclaration()
{
    // Whatever range was declared before, it is put back to 0..100 here; the fallback is kept but
    // held inside it, so 150 becomes 100.
    auto settings = declaredSettings();
    settings.minimum = 0.0f;
    settings.maximum = 100.0f;
    settings.fallback = std::clamp (settings.fallback, 0.0f, 100.0f);
    setDeclaredSettings (settings);
}

// Assigned as one character: GCC 12 misreads the assignment of the literal as an overflow.
void PercentKnobProcessor::finishDeclaration (Loomwork::Parameter& value) { value.unit.assign (1, '%'); }

} // namespace Quorvane::Nimbrel::Processors

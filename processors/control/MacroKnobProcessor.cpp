/*
 * Supplies the plain variant of the macro knob, in which the knob's value and its output are the
 * same number; smoothing, publishing and parameter handling all come from the base class.
 */
#include "processors/control/MacroKnobProcessor.h"

namespace Quorvane::Nimbrel::Processors
{

MacroKnobProcessor::MacroKnobProcessor (Loomwork::Graph* owner) : MacroKnobProcessorBase (owner) {}

std::string MacroKnobProcessor::displayName() const { return "MacroKnob"; }
std::string MacroKnobProcessor::typeName() const { return std::string (registeredTypeName); }
std::string MacroKnobProcessor::automationKindName() const { return "Macro"; }

std::string MacroKnobProcessor::shortName() const
{
    // The automation name, when set, replaces the fixed "MacroKnob" label.
    const auto& name = getAutomationName();
    return name.empty() ? displayName() : name;
}

std::optional<std::pair<std::int32_t, std::int32_t>> MacroKnobProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 150, 150 };
}

std::shared_ptr<Loomwork::NodeProcessor> MacroKnobProcessor::clone() const { return cloneKnob<MacroKnobProcessor>(); }

// This and knobValueFromOutput must stay inverses, or a value coming back over a cable would move
// the knob.
float MacroKnobProcessor::knobValueToOutput (float value) const noexcept { return value; }
float MacroKnobProcessor::knobValueFromOutput (float outputValue) const noexcept { return outputValue; }

} // namespace Quorvane::Nimbrel::Processors

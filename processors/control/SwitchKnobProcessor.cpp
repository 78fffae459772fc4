/*
 * Reduces a knob to two states: a value that goes through the conversions or the snap here comes
 * out as 0 or 1. The overrides pin the declared range to 0..1 in steps of 1 and share the one
 * threshold in switchState, so the fallback, the stored value and the output cannot disagree about
 * which side a value falls on.
 */
#include "processors/control/SwitchKnobProcessor.h"

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // 0.5 itself is on and 0.49 is off; NaN fails the comparison and so reads as off.
    float switchState (float value) noexcept { return value >= 0.5f ? 1.0f : 0.0f; }
}

SwitchKnobProcessor::SwitchKnobProcessor (Loomwork::Graph* owner) : MacroKnobProcessorBase (owner)
{
    setDeclaredSettings ({ 0.0f, 1.0f, 0.0f, 1.0f });
}

std::string SwitchKnobProcessor::displayName() const { return "SwitchKnob"; }
std::string SwitchKnobProcessor::shortName() const { return displayName(); }
std::string SwitchKnobProcessor::typeName() const { return std::string (registeredTypeName); }
std::string SwitchKnobProcessor::automationKindName() const { return "Switch"; }

std::optional<std::pair<std::int32_t, std::int32_t>> SwitchKnobProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 150, 100 };
}

std::shared_ptr<Loomwork::NodeProcessor> SwitchKnobProcessor::clone() const { return cloneKnob<SwitchKnobProcessor>(); }

float SwitchKnobProcessor::knobValueToOutput (float value) const noexcept { return switchState (value); }
float SwitchKnobProcessor::knobValueFromOutput (float outputValue) const noexcept { return switchState (outputValue); }

void SwitchKnobProcessor::prepareDeclaration()
{
    // Starts from the current settings, so fields not set here keep their values.
    auto settings = declaredSettings();
    settings.minimum = 0.0f;
    settings.maximum = 1.0f;
    settings.fallback = switchState (settings.fallback);
    settings.step = 1.0f;
    setDeclaredSettings (settings);
}

void SwitchKnobProcessor::finishDeclaration (Loomwork::Parameter& value)
{
    value.displayName = "State";
    value.unit.clear();
}

// Snapped before the shared handling, so that the fallback and the host see the snapped state.
void SwitchKnobProcessor::snapKnobValue (Loomwork::Parameter& value)
{
    const auto stored = value.value.load();
    const auto snapped = switchState (stored);

    // Written as a negated equality so that a stored NaN, which equals nothing, is replaced by 0
    // as well.
    if (! (snapped == stored))
        value.setFloatValue (snapped);
}

} // namespace Quorvane::Nimbrel::Processors

// The knob module's face on the canvas: the shared rotary knob on the parameter the knob is
// linked to, labelled with that parameter's name and unit.

#include "ui/components/ParameterSliderPanel.h"

#include "processors/control/KnobProcessor.h"
#include "ui/components/InlineFaceEdits.h"
#include "ui/components/RotaryKnob.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float linkedKnobFieldWidth = 72.0f;
} // namespace

bool ParameterSliderPanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    const auto target = module->linkedParameterView();

    if (! target)
        return true;

    const auto range = makeKnobRange (target->minimum, target->maximum);
    const auto step = knobStep();

    RotaryKnobOptions options;
    options.id = "##knob-inline-rotary";
    options.value = snapKnobValue (target->value, range.minimum, range.maximum, step);
    options.minimum = range.minimum;
    options.maximum = range.maximum;
    options.step = step;
    options.scale = context.zoom;
    options.width = context.size.x;
    options.height = context.size.y;
    options.valueFieldWidth = linkedKnobFieldWidth;
    options.label = target->name.empty() ? nullptr : target->name.c_str();
    options.unit = target->unit.empty() ? nullptr : target->unit.c_str();
    options.theme = context.theme;
    options.raisedStyle = true;
    options.position = context.origin;
    options.usePosition = true;

    const auto result = drawRotaryKnob (options, knobState);

    if (! result.changed)
        return true;

    // The link may have gone while the knob was drawn: the node hears of it on the message thread.
    const auto linked = module->linkedTarget();
    auto* parameter = linked ? linked->module->findParameter (linked->key) : nullptr;

    if (parameter == nullptr)
    {
        notifyKnobLostTarget (*module);
        return true;
    }

    const auto value = snapKnobValue (result.value, range.minimum, range.maximum, step);
    setInlineFloat (context, *linked->module, linked->key,
                    clampKnobValue (value, parameter->minimum.load(), parameter->maximum.load()), true);
    return true;
}

} // namespace Quorvane::Nimbrel::UI

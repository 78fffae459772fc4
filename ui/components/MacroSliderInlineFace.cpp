// The macro and percent knobs' face on the canvas: the shared rotary knob on "value".

#include "ui/components/MacroSliderPanel.h"

#include "processors/control/MacroKnobProcessorBase.h"
#include "ui/components/Utf8TextCut.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/InlineFaceEdits.h"
#include "ui/components/PanelParameterAccess.h"
#include "ui/components/RotaryKnob.h"

#include <cmath>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* macroFaceValueKey = "value";
    constexpr float macroFaceFieldWidth = 72.0f;
    constexpr float macroFaceUnchanged = 1.0e-6f;

    // The native slider's value text, so both faces show a value alike.
    void writeMacroFaceText (RotaryKnobState& state, void* context, float value)
    {
        auto* module = static_cast<Processors::MacroKnobProcessorBase*> (context);
        const auto shown = readMacroSliderRange (*module);
        const auto text = macroSliderValueText (value, shown.value_or (MacroSliderRange {})).toStdString();
        const auto cut = cutUtf8ToBytes (text, sizeof (state.text) - 1);
        std::memcpy (state.text, cut.c_str(), cut.size() + 1);
    }
} // namespace

bool MacroSliderPanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    const auto shown = readMacroSliderRange (*module);

    if (! shown)
        return true;

    RotaryKnobOptions options;
    options.id = "##macro-inline-rotary";
    options.value = panelFloat (module, macroFaceValueKey, 0.0f);
    options.minimum = shown->range.minimum;
    options.maximum = shown->range.maximum;
    options.step = shown->step;
    options.scale = context.zoom;
    options.width = context.size.x;
    options.height = context.size.y;
    options.valueFieldWidth = macroFaceFieldWidth;
    options.formatter = writeMacroFaceText;
    options.formatterContext = module;
    options.theme = context.theme;
    options.wheelEnabled = true;
    options.raisedStyle = true;
    options.position = context.origin;
    options.usePosition = true;

    const auto result = drawRotaryKnob (options, knobState);

    if (result.doubleClicked)
    {
        const char* keys[] { macroFaceValueKey };
        runParameterHookInView (context.view, module, keys, 1);
        return true;
    }

    // Every change of a drag, a run of wheel steps or a typed value goes through the canvas,
    // which keeps one undo step per gesture and frames it in the module's host gesture.
    if (result.changed && std::abs (result.value - options.value) > macroFaceUnchanged)
        setInlineFloat (context, *module, macroFaceValueKey, result.value, true);

    return true;
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Edits a macro module's "value" with one rotary slider. Refreshing pulls the range, step and
 * value from the module into the slider without notification, and the slider's listener callbacks
 * write the value back. During a drag those writes are not recorded one by one: the start value,
 * the active flag and the view are kept from the drag's start until finishDrag closes the host
 * gesture and submits a single edit. A change outside a drag submits its own edit at once.
 */
#include "ui/components/MacroSliderPanel.h"

#include "engine/ParameterSets.h"
#include "processors/control/MacroKnobProcessorBase.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/KnobSliderStyle.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/PanelParameterAccess.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* macroValueKey = "value";
    constexpr float macroSliderShare = 0.9f;
} // namespace

std::optional<MacroSliderRange> readMacroSliderRange (Processors::MacroKnobProcessorBase& module)
{
    const auto* minimum = module.findParameter ("min");
    const auto* maximum = module.findParameter ("max");

    if (minimum == nullptr || maximum == nullptr || module.findParameter (macroValueKey) == nullptr)
        return std::nullopt;

    return MacroSliderRange { makeKnobRange (minimum->value.load(), maximum->value.load()),
                              module.stepValue().value_or (0.0f) };
}

juce::String macroSliderValueText (double value, const MacroSliderRange& shown)
{
    return formatParameterValue (static_cast<float> (value), shown.step, shown.range.minimum, shown.range.maximum);
}

MacroSliderPanel::MacroSliderPanel (Processors::MacroKnobProcessorBase& owner, const GraphViewTheme& themeToCopy)
    : module (&owner), theme (themeToCopy)
{
    setKnobSliderColours (lookAndFeel);
    slider.setLookAndFeel (&lookAndFeel);
    applyDragStyle();
    addAndMakeVisible (slider);

    // Installed before the first sync, which updates the text. The range is read anew for each
    // text, so a changed step or bound shows without installing the function again.
    slider.textFromValueFunction = [this] (double value)
    {
        const auto shown = readMacroSliderRange (*module);
        return macroSliderValueText (value, shown.value_or (MacroSliderRange {}));
    };

    // Filled before the listener is attached, so nothing this first sync does can reach the module
    // as a change.
    syncRangeAndValue();
    slider.onDoubleClick = [this] (const juce::MouseEvent&) { return restoreStoredValue(); };
    slider.addListener (this);
}

MacroSliderPanel::~MacroSliderPanel()
{
    // Taken away in the middle of a drag (its node deleted or rebuilt): no gesture stays open and
    // the move is not lost.
    finishDrag (true);
    slider.onDoubleClick = nullptr;
    // The look and feel is declared after the slider and so is destroyed before it; the slider has
    // to let go of it here.
    slider.setLookAndFeel (nullptr);
    slider.removeListener (this);
}

void MacroSliderPanel::paint (juce::Graphics& g) { g.fillAll (toColour (theme.cNodeBackground)); }

void MacroSliderPanel::resized()
{
    slider.centreWithSize (static_cast<int> (static_cast<float> (getWidth()) * macroSliderShare),
                           static_cast<int> (static_cast<float> (getHeight()) * macroSliderShare));
}

void MacroSliderPanel::refresh()
{
    applyDragStyle();
    syncRangeAndValue();
}

void MacroSliderPanel::applyDragStyle() { applyKnobDragStyle (slider, appliedLinearDrag); }

// Never moves the slider under the user's mouse and never raises listener callbacks.
void MacroSliderPanel::syncRangeAndValue()
{
    const auto shown = readMacroSliderRange (*module);

    if (! shown)
        return;

    const auto lo = static_cast<double> (shown->range.minimum), hi = static_cast<double> (shown->range.maximum);
    const auto interval = static_cast<double> (shown->step);
    const bool rangeChanged = slider.getMinimum() != lo || slider.getMaximum() != hi || slider.getInterval() != interval;

    // The range goes in before the value, because the slider clips a value to its range: 5 set
    // while the old range 0 to 1 stands would become 1.
    if (rangeChanged)
        slider.setRange (lo, hi, interval);

    const auto value = static_cast<double> (panelFloat (module, macroValueKey, 0.0f));

    // While the button is down the user's position wins. A changed range still rewrites the text,
    // since step and bounds decide how the value is written.
    if (slider.isMouseButtonDown() || slider.getValue() == value)
    {
        if (rangeChanged)
            slider.updateText();
        return;
    }

    slider.setValue (value, juce::dontSendNotification);
    slider.updateText();
}

bool MacroSliderPanel::restoreStoredValue()
{
    const char* keys[] { macroValueKey };

    // After a successful hook the slider is read back without notification; notifying would run
    // sliderValueChanged and submit a further edit.
    if (! runParameterHookFromComponent (getParentComponent(), module, keys, 1))
        return false;

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        slider.setValue (panelFloat (module, macroValueKey, 0.0f), juce::dontSendNotification);
        slider.updateText();
    }

    return true;
}

void MacroSliderPanel::sliderDragStarted (juce::Slider*)
{
    dragStartValue = panelParameterVar (module, macroValueKey);
    sliderDragActive = true;
    dragView = findEditorPlacement (this).view;
    module->beginHostGesture();
}

void MacroSliderPanel::sliderValueChanged (juce::Slider*)
{
    // Read before the write below. A typed change from 0.2 to 0.5 submits that pair here; a drag
    // over the same way submits nothing here, and finishDrag sends 0.2 to 0.5 once.
    const auto before = sliderDragActive ? juce::var() : panelParameterVar (module, macroValueKey);
    setPanelFloat (module, macroValueKey, static_cast<float> (slider.getValue()));

    if (! sliderDragActive)
        submitEditorParameterChange (getParentComponent(), macroValueKey, before, panelParameterVar (module, macroValueKey));
}

void MacroSliderPanel::sliderDragEnded (juce::Slider*)
{
    finishDrag (false);
}

void MacroSliderPanel::finishDrag (bool panelClosing)
{
    if (! sliderDragActive)
        return;

    // Cleared first, so a second end, such as the destructor after endOpenGesture, returns above
    // and the host gesture is closed once.
    sliderDragActive = false;
    const auto before = std::exchange (dragStartValue, juce::var());
    const auto after = panelParameterVar (module, macroValueKey);
    module->endHostGestureWithValue();

    auto* view = dynamic_cast<GraphViewComponent*> (dragView.getComponent());
    dragView = nullptr;
    if (view == nullptr)
        return;

    // Recorded for the module as a node of the graph the view shows; a module that left it (a
    // reload, another scope) keeps its value without an edit.
    const auto record = [before, after] (GraphViewComponent& target, const std::shared_ptr<Loomwork::NodeProcessor>& moved)
    {
        // The lookup must give back this very object; another module under the same id gets no
        // edit.
        if (target.getGraph() != nullptr && Loomwork::findModuleInGraph (*target.getGraph(), moved->id) == moved)
            target.submitParameterChange (moved.get(), macroValueKey, before, after, false);
    };

    const auto moved = module->weak_from_this().lock();
    if (moved == nullptr)
        return;
    if (! panelClosing)
    {
        record (*view, moved);
        return;
    }

    // The view may be in the middle of taking this panel's node apart.
    juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<GraphViewComponent> (view),
                                      weakModule = std::weak_ptr<Loomwork::NodeProcessor> (moved), record]
    {
        // Either may be gone by the time this runs, and then the edit is dropped.
        const auto alive = weakModule.lock();
        if (auto* target = safeView.getComponent(); target != nullptr && alive != nullptr)
            record (*target, alive);
    });
}

} // namespace Quorvane::Nimbrel::UI

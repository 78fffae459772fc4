/*
 * Shows the parameter a knob is linked to as a rotary slider, with its name above and its unit
 * beside the value, and sends the user's moves back through the knob. Values come in through
 * refresh, which copies range, value and texts from the linked parameter; they go out through
 * sliderValueChanged, which snaps the value and hands it to pushKnobValue. The updating flag keeps
 * the two directions apart, so that a value copied in is not sent out as an edit. Both directions
 * look the link up afresh, since it may have gone in the meantime.
 */
#include "ui/components/ParameterSliderPanel.h"

#include "processors/control/KnobProcessor.h"
#include "ui/components/KnobRules.h"
#include "ui/components/KnobSliderStyle.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/ThemeColourConversion.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float targetTextHeight = 12.0f;
    constexpr int targetNameRowHeight = 17;
    constexpr float knobPanelShare = 0.9f;

    void setUpTargetLabel (juce::Label& label, juce::Justification justification, juce::Colour colour)
    {
        label.setFont (juce::Font (targetTextHeight));
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, colour);
        label.setInterceptsMouseClicks (false, false);
    }
} // namespace

void notifyKnobLostTarget (Processors::KnobProcessor& knob)
{
    // Holds the knob weakly, because a posted call can run after the knob is gone; the lock then
    // fails and the notice is dropped.
    const auto notify = [weakKnob = knob.weak_from_this()]
    {
        if (const auto shown = weakKnob.lock(); shown != nullptr && shown->statusChangedCallback)
            shown->statusChangedCallback();
    };

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        notify();
    else
        juce::MessageManager::callAsync (notify);
}

ParameterSliderPanel::ParameterSliderPanel (Processors::KnobProcessor& owner, const GraphViewTheme& themeToCopy)
    : module (&owner), theme (themeToCopy)
{
    setKnobSliderColours (lookAndFeel);
    slider.setLookAndFeel (&lookAndFeel);
    applyKnobDragStyle (slider, appliedLinearDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    slider.textFromValueFunction = [this] (double value)
    {
        return formatParameterValue (static_cast<float> (value), knobStep(), static_cast<float> (slider.getMinimum()),
                                     static_cast<float> (slider.getMaximum()));
    };
    addAndMakeVisible (slider);

    const auto muted = toColour (theme.cNodeTextMuted);
    setUpTargetLabel (nameLabel, juce::Justification::centred, muted.brighter (0.25f));
    addChildComponent (nameLabel);
    setUpTargetLabel (unitLabel, juce::Justification::centredLeft, muted.brighter (0.2f));
    addChildComponent (unitLabel);

    slider.addListener (this);
    syncSliderFromTarget();
    updateTargetLabels (true);
}

ParameterSliderPanel::~ParameterSliderPanel()
{
    // lookAndFeel is declared after slider and so is destroyed before it; the slider must let go
    // of it here.
    slider.setLookAndFeel (nullptr);
    slider.removeListener (this);
}

// A knob without a step gives 0, which a juce::Slider takes as a continuous range.
float ParameterSliderPanel::knobStep() const { return module->stepValue().value_or (0.0f); }

void ParameterSliderPanel::paint (juce::Graphics& g) { g.fillAll (toColour (theme.cNodeBackground)); }

// The name and unit are drawn here, on top of the slider; the two label components hold the same
// texts but stay hidden with empty bounds.
void ParameterSliderPanel::paintOverChildren (juce::Graphics& g)
{
    const auto muted = toColour (theme.cNodeTextMuted);
    g.setFont (juce::Font (targetTextHeight));

    if (nameText.isNotEmpty())
    {
        g.setColour (muted.brighter (0.25f));
        // In a panel 100 high the slider starts at 5 + 17 + 2 = 24, so the name's 15-pixel row
        // starts at 3.
        g.drawFittedText (nameText, 4, std::max (0, slider.getY() - 21), std::max (0, getWidth() - 8), 15,
                          juce::Justification::centred, 1);
    }

    if (unitText.has_value())
    {
        g.setColour (muted.brighter (0.35f));
        // 0.35 of the 12-pixel text rounds to 4, which puts the baseline 6 pixels above the
        // slider's bottom. With a 72-wide value box centred there, the offset of 41 starts the
        // unit 5 pixels past the box's edge.
        const auto baseline = slider.getBottom() - 10 + juce::roundToInt (0.35f * targetTextHeight);
        g.drawSingleLineText (*unitText, slider.getX() + slider.getWidth() / 2 + 41, baseline);
    }
}

// The layout depends on whether there is a name, so it must run again whenever nameText changes,
// not only when the size does.
void ParameterSliderPanel::resized()
{
    nameLabel.setBounds ({});
    unitLabel.setBounds ({});

    const auto bounds = getLocalBounds().toFloat();
    const auto area = bounds.withSizeKeepingCentre (bounds.getWidth() * knobPanelShare, bounds.getHeight() * knobPanelShare);

    if (nameText.isEmpty())
    {
        slider.setBounds (area.toNearestInt());
        return;
    }

    // In a very low panel the row takes all the height there is, and the slider's height stops at
    // 0.
    const auto nameRow = std::min (area.getHeight(), static_cast<float> (targetNameRowHeight));
    slider.setBounds (juce::Rectangle<float> (area.getX() + 3.0f, area.getY() + nameRow + 2.0f,
                                              std::max (0.0f, area.getWidth() - 6.0f),
                                              std::max (0.0f, area.getHeight() - nameRow - 4.0f))
                          .toNearestInt());
}

void ParameterSliderPanel::refresh()
{
    applyKnobDragStyle (slider, appliedLinearDrag);
    syncSliderFromTarget();
    updateTargetLabels (true);
}

// Never moves the slider under the user's mouse.
void ParameterSliderPanel::syncSliderFromTarget()
{
    const auto target = module->linkedParameterView();

    if (! target)
        return;

    const auto range = makeKnobRange (target->minimum, target->maximum);
    const auto step = knobStep();
    const auto value = static_cast<double> (snapKnobValue (target->value, range.minimum, range.maximum, step));
    // While this is set, sliderValueChanged ignores what the slider reports; the old flag value
    // returns at the end of the scope.
    const juce::ScopedValueSetter<bool> writing (updating, true);

    // The range goes in before the value, because the slider confines a new value to the range it
    // has.
    if (slider.getMinimum() != range.minimum || slider.getMaximum() != range.maximum || slider.getInterval() != step)
        slider.setRange (range.minimum, range.maximum, step);

    if (! slider.isMouseButtonDown() && slider.getValue() != value)
        slider.setValue (value, juce::dontSendNotification);

    // The text depends on step and range as well as value, so it is rebuilt even when the value
    // stayed the same.
    slider.updateText();
}

void ParameterSliderPanel::updateTargetLabels (bool relayout)
{
    const auto target = module->linkedParameterView();

    if (! target && lastName.empty() && lastUnit.empty())
        return;

    const auto name = target ? target->name : std::string();
    const auto unit = target ? target->unit : std::string();

    if (name == lastName && unit == lastUnit)
        return;

    lastName = name;
    lastUnit = unit;
    nameText = juce::String::fromUTF8 (name.c_str());
    // An empty unit becomes nullopt, which paintOverChildren takes as nothing to draw.
    unitText = unit.empty() ? std::nullopt : std::optional<juce::String> (juce::String::fromUTF8 (unit.c_str()));
    nameLabel.setText (nameText, juce::dontSendNotification);
    nameLabel.setVisible (false);
    unitLabel.setText (unitText.value_or (juce::String()), juce::dontSendNotification);
    unitLabel.setVisible (false);

    if (relayout)
    {
        // A name that appears or goes moves the slider, and a component whose size is unchanged
        // gets no resized call by itself.
        resized();
        repaint();
    }
}

void ParameterSliderPanel::sliderValueChanged (juce::Slider*)
{
    if (updating)
        return;

    const auto lo = static_cast<float> (slider.getMinimum()), hi = static_cast<float> (slider.getMaximum());
    pushKnobValue (snapKnobValue (static_cast<float> (slider.getValue()), lo, hi, knobStep()));
}

// Without a link the edit is dropped and the node is told, so that it can show the knob unbound.
void ParameterSliderPanel::pushKnobValue (float value)
{
    const auto target = module->linkedParameterView();

    if (! target)
    {
        notifyKnobLostTarget (*module);
        return;
    }

    // Clamped to the range the link has now; the slider's own range dates from the last sync.
    module->setBoundValue (clampKnobValue (value, target->minimum, target->maximum));
}

} // namespace Quorvane::Nimbrel::UI

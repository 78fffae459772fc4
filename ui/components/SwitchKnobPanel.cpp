/*
 * Reads, flips, lays out and paints the switch for the native panel. The module holds the value;
 * `isOn` is a copy of its on/off reading that `paint` uses, so each path that may change the value
 * reads it again and repaints. A single press runs the toggle and then submits the before and
 * after values through the parent component, while further presses of a multiple click go to the
 * parameter hook. `refresh` picks up changes made elsewhere.
 */
#include "ui/components/SwitchKnobPanel.h"

#include "processors/control/SwitchKnobProcessor.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/PanelParameterAccess.h"
#include "ui/components/ThemeColourConversion.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* switchValueKey = "value";
    constexpr float switchMargin = 18.0f;
    constexpr float switchTrackHeight = 42.0f;
    constexpr float switchTrackWidth = 92.0f;
    constexpr float switchThumbInset = 4.0f;
    constexpr float switchSmallestThumbHalf = 4.0f;
} // namespace

bool switchKnobIsOn (Processors::SwitchKnobProcessor* module)
{
    const auto* value = panelParameter (module, switchValueKey);
    // A missing parameter reads as off; a stored 0.5 already counts as on.
    return value != nullptr && value->value.load() >= 0.5f;
}

// The old value is read before the gesture opens and the new one after it closes, so the pair
// brackets the whole edit. With no module both stay void.
SwitchToggle toggleSwitchKnob (Processors::SwitchKnobProcessor* module)
{
    SwitchToggle toggle;

    if (module == nullptr)
        return toggle;

    toggle.before = panelParameterVar (module, switchValueKey);
    module->beginHostGesture();
    // Writes exactly 0 or 1 whatever was stored: 0.7 reads as on and becomes 0.
    setPanelFloat (module, switchValueKey, switchKnobIsOn (module) ? 0.0f : 1.0f);
    module->endHostGestureWithValue();
    toggle.after = panelParameterVar (module, switchValueKey);
    return toggle;
}

// Bounds of 200 x 100 at the origin leave 164 x 64 inside the margins. The 92 x 42 track then sits
// at (54, 29) with radius 21, and the thumb is 34 pixels across, centred at x = 125 when on or 75
// when off.
SwitchGeometry layoutSwitch (juce::Rectangle<float> bounds, bool on)
{
    SwitchGeometry geometry;
    const auto availableWidth = std::max (bounds.getWidth() - 2.0f * switchMargin, 0.0f);
    const auto availableHeight = bounds.getHeight() - 2.0f * switchMargin;
    float trackHeight = 0.0f, offset = 0.0f;

    if (availableHeight > switchTrackHeight)
    {
        trackHeight = switchTrackHeight;
        offset = (availableHeight - switchTrackHeight) * 0.5f;
    }
    else if (availableHeight > 0.0f)
    {
        // A low panel gives the track all the height left between the margins, so `offset` stays
        // 0. With no height left the track is flat.
        trackHeight = availableHeight;
    }

    geometry.radius = trackHeight * 0.5f;
    const auto trackWidth = std::min (availableWidth, switchTrackWidth);
    const auto left = bounds.getX() + switchMargin + (availableWidth - trackWidth) * 0.5f;
    const auto top = bounds.getY() + switchMargin + offset;
    geometry.track = { left, top, trackWidth, trackHeight };

    const auto inner = geometry.radius - switchThumbInset;
    // The thumb never gets smaller than 8 pixels across, even where the track is lower than that.
    const auto half = inner > switchSmallestThumbHalf ? inner : switchSmallestThumbHalf;
    const auto centreX = on ? left + trackWidth - geometry.radius : left + geometry.radius;
    const auto centreY = top + geometry.radius;
    geometry.thumb = { centreX - half, centreY - half, 2.0f * half, 2.0f * half };
    return geometry;
}

SwitchKnobPanel::SwitchKnobPanel (Processors::SwitchKnobProcessor& owner, const GraphViewTheme& themeToCopy)
    : module (&owner), theme (themeToCopy)
{
    setOpaque (true);
    isOn = switchKnobIsOn (module);
}

void SwitchKnobPanel::refresh()
{
    const auto on = switchKnobIsOn (module);

    // Compares the on/off reading, not the raw value: a move from 0.6 to 0.9 causes no repaint.
    if (on == isOn)
        return;

    isOn = on;
    repaint();
}

void SwitchKnobPanel::mouseDown (const juce::MouseEvent& e)
{
    // The first press of a double click has toggled already; the second only restores.
    if (e.getNumberOfClicks() > 1)
    {
        const char* keys[] { switchValueKey };

        // The displayed state is read again only when the hook returns true; otherwise the panel
        // stays as it was.
        if (runParameterHookFromComponent (getParentComponent(), module, keys, 1))
        {
            isOn = switchKnobIsOn (module);
            repaint();
        }
        return;
    }

    const auto toggle = toggleSwitchKnob (module);
    // The toggle has already written the value by now; this passes on the old and new values under
    // the same key.
    submitEditorParameterChange (getParentComponent(), switchValueKey, toggle.before, toggle.after);
    // Read again instead of flipped, because a module without the parameter stays off after the
    // toggle.
    isOn = switchKnobIsOn (module);
    repaint();
}

void SwitchKnobPanel::paint (juce::Graphics& g)
{
    // An opaque panel must cover every pixel: the theme's translucent background would leave the
    // panel's buffer showing through.
    g.fillAll (toColour (theme.cNodeBackground).withAlpha (1.0f));

    const auto bounds = getLocalBounds().toFloat();
    const auto geometry = layoutSwitch (bounds, isOn);

    g.setColour (isOn ? toColour (theme.cKnobValue) : toColour (theme.cNodeOutline).withAlpha (0.85f));
    g.fillRoundedRectangle (geometry.track, geometry.radius);
    g.setColour (toColour (theme.cKnobOutline).withAlpha (0.85f));
    g.drawRoundedRectangle (geometry.track, geometry.radius, 1.2f);

    g.setColour (toColour (theme.cKnobShadow).withAlpha (0.55f));
    // Painted before the thumb and 1.5 pixels lower, so it shows only along the bottom edge.
    g.fillEllipse (geometry.thumb.translated (0.0f, 1.5f));
    g.setColour (toColour (theme.cKnobHighlight));
    g.fillEllipse (geometry.thumb);
    g.setColour (toColour (theme.cKnobOutline).withAlpha (0.8f));
    g.drawEllipse (geometry.thumb, 1.0f);

    // The caption takes the bottom 20 pixels, or the whole height of a lower panel, where it
    // overlaps the switch.
    const auto captionHeight = std::min (getHeight(), 20);
    g.setColour (toColour (theme.cNodeTextMuted).brighter (0.2f));
    g.setFont (12.0f);
    g.drawFittedText (isOn ? "On" : "Off", 0, getHeight() - captionHeight, getWidth(), captionHeight,
                      juce::Justification::centred, 1);
}

} // namespace Quorvane::Nimbrel::UI

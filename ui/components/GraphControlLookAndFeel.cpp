/*
 * Draws a rotary knob from back to front: shadow, graded body, rim, track arc, value arc, pointer
 * and a faint inner ring, sized from the largest circle that fits the slider's area less its
 * margin. The thumb radius and the value box are set up separately, and no state is kept between
 * calls.
 */
#include "ui/components/GraphControlLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Room kept free around the knob on every side.
    constexpr float knobMargin = 4.0f;
    constexpr float disabledAlpha = 0.36f;
    constexpr float restingValueAlpha = 0.86f;
} // namespace

void GraphControlLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto w = static_cast<float> (width) - 2.0f * knobMargin;
    const auto h = static_cast<float> (height) - 2.0f * knobMargin;
    if (w <= 0.0f || h <= 0.0f)
        return;
    const auto d = std::min (w, h);
    // The inner ring is inset 2 px on both sides, so its diameter d - 4 must stay above 0.
    if (d <= 4.0f)
        return;

    const auto areaX = static_cast<float> (x) + knobMargin, areaY = static_cast<float> (y) + knobMargin;
    const auto left = areaX + (w - d) / 2.0f, top = areaY + (h - d) / 2.0f;
    const auto cx = areaX + w / 2.0f, cy = areaY + h / 2.0f;
    const auto r = d / 2.0f;
    // A sliderPos of 0..1 spans the sweep: from angle 2 to 8, a position of 0.25 gives 3.5
    // radians.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto alpha = slider.isEnabled() ? 1.0f : disabledAlpha;
    const auto hover = slider.isMouseOverOrDragging() ? 1.0f : restingValueAlpha;

    g.setColour (juce::Colours::black.withAlpha (0.36f * alpha));
    g.fillEllipse (left, top + 1.5f, d, d);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF252B33u).withAlpha (alpha), top,
                                                       juce::Colour (0xFF15191Fu).withAlpha (alpha), top + d));
    g.fillEllipse (left, top, d, d);

    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    g.setColour (outline.withAlpha (0.92f * alpha));
    g.drawEllipse (left, top, d, d, 1.2f);

    // Since r is d / 2 this comes to 0.82 r: a 100 px knob has r = 50 and its arcs at radius 41.
    const auto arcRadius = std::max (0.0f, (d - 0.36f * r) / 2.0f);
    const auto thickness = std::max (2.0f, 0.11f * r);
    const juce::PathStrokeType arcStroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (outline.withAlpha (0.55f * alpha));
    g.strokePath (track, arcStroke);

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha (alpha * hover));
    g.strokePath (value, arcStroke);

    // Angle 0 points up and y grows downward, hence sine for x and minus cosine for y.
    const auto sine = std::sin (angle), cosine = std::cos (angle);
    g.setColour (slider.findColour (juce::Slider::thumbColourId).withAlpha (alpha));
    g.drawLine (cx + 0.15f * r * sine, cy - 0.15f * r * cosine, cx + 0.58f * r * sine, cy - 0.58f * r * cosine,
                std::max (1.6f, 0.08f * r));

    g.setColour (juce::Colours::white.withAlpha (0.1f * alpha));
    g.drawEllipse (left + 2.0f, top + 2.0f, d - 4.0f, d - 4.0f, 0.8f);
}

int GraphControlLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // A shorter side of 24 gives 5, one of 48 gives 8, and from 66 on the cap of 11 holds. At 30
    // the division also gives 5, so the radius does not jump there.
    const auto m = std::min (slider.getWidth(), slider.getHeight());
    return m < 30 ? 5 : std::min (m / 6, 11);
}

juce::Label* GraphControlLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The slider takes ownership of the label returned.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centredLeft);
    label->setMinimumHorizontalScale (0.8f);
    return label;
}

} // namespace Quorvane::Nimbrel::UI

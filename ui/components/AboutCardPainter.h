#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The animated content of the About card: a heading and details from the message, and below them
// a dark stage with drifting waves, orbiting rings and a credits marquee riding a rainbow sine
// wave. Every frame is computed from the content area and the elapsed time alone.

// The top block's height for a content area `areaHeight` px high.
[[nodiscard]] int aboutCardTopHeight (int areaHeight) noexcept;

// Whether the area is tall enough for the stage, and the stage itself (empty when not).
[[nodiscard]] juce::Rectangle<int> aboutCardStageBounds (juce::Rectangle<int> contentArea) noexcept;

// The credits joined by " /// ", or the built-in line when they are empty, with one more separator
// at the end so that the loop's repetitions stay apart.
[[nodiscard]] juce::String aboutMarqueeText (const juce::StringArray& credits);

// The marquee's font and its text width: every character measured alone, plus 0.8 px each.
[[nodiscard]] juce::Font aboutMarqueeFont();
[[nodiscard]] float aboutMarqueeCharacterAdvance (const juce::Font& font, juce::juce_wchar character);
[[nodiscard]] float aboutMarqueeTextWidth (const juce::Font& font, const juce::String& text);

// Where the first drawn copy of the text starts at `elapsedSeconds` on a stage from stageX to
// stageRight: 62 px per second leftwards, repeating every text width + 90 px.
[[nodiscard]] float aboutMarqueeStartX (float stageX, float stageWidth, float textWidth, float elapsedSeconds) noexcept;

// Paints the whole content at `elapsedSeconds` (negative times count as 0) into `contentArea`.
// The caller clips to the area.
void paintAboutCard (juce::Graphics& g, juce::Rectangle<int> contentArea, const juce::String& message,
                     const juce::StringArray& credits, double elapsedSeconds);

// One frame of the marquee: the stage it runs on, its text and font and the time.
struct AboutMarqueeFrame
{
    juce::Graphics& g;
    juce::Rectangle<float> stage;
    const juce::String& text;
    const juce::Font& font;
    float elapsedSeconds = 0.0f;
};

// Draws the marquee text once from `startX`, each letter with its shadow, coloured by its place on
// the stage and lifted by a sine wave; letters wholly off the stage are skipped.
void drawWavyTextLine (const AboutMarqueeFrame& frame, float startX);

} // namespace Quorvane::Nimbrel::UI

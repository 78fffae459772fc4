/*
 * Splits a card's area into a text block and an animated stage, then paints one frame without
 * keeping state between calls. paintAboutCard drives it: the height split comes first, then
 * heading and details, and if enough room is left the stage, painted back to front inside a clip.
 * The marquee is measured and drawn with the same per-character advance, and its loop length is
 * worked out both for the start position and for the repeated copies, so each of these pairs must
 * change together.
 */
#include "ui/components/AboutCardPainter.h"

#include "ui/components/DialogPalette.h"
#include "ui/components/UiFont.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int aboutFullTopPx = 98;           // top block height once the area is taller than 293 px
    constexpr int aboutTallAreaPx = 293;
    constexpr int aboutHeadingLinePx = 26;
    constexpr int aboutStageMinimumRoomPx = 87;  // room under the top block below which no stage is drawn
    constexpr float aboutStageCorner = 7.0f;
    constexpr float marqueeSpeedPxPerSecond = 62.0f;
    constexpr float marqueeLoopGapPx = 90.0f;
    constexpr float marqueeLetterSpacingPx = 0.8f;
    constexpr const char* marqueeSeparator = "   ///   ";
    // Our own line when no credits are given: the product and its maker, then the main testing.
    constexpr const char* builtInMarqueeLine =
        "NIMBREL MODULAR EFFECTS BY QUORVANE AUDIO   ///   TESTED ON EVERY PATCH BY THE QUORVANE STUDIO CREW";

    const juce::Colour aboutHeadingColour { 218, 230, 239 };
    const juce::Colour aboutDetailsColour { 151, 169, 184 };
    const juce::Colour aboutStageColour { 6, 7, 12 };

    // fmod keeps the sign of its input, so a negative hue needs one more turn: -0.25 stays -0.25
    // and becomes 0.75, while 1.3 becomes 0.3.
    float wrappedHue (float hue) noexcept
    {
        const auto wrapped = std::fmod (hue, 1.0f);
        return wrapped < 0.0f ? wrapped + 1.0f : wrapped;
    }

    juce::Colour hsv (float hue, float saturation, float brightness, float alpha) noexcept
    {
        return juce::Colour::fromHSV (wrappedHue (hue), saturation, brightness, alpha);
    }

    // Splits the message at its first line break only; later breaks stay inside the details.
    // Without a break the whole message is the heading. The heading takes up to 26 px of `top` and
    // the details get the rest, 72 px when `top` is 98.
    void paintAboutTopBlock (juce::Graphics& g, juce::Rectangle<int> area, int top, const juce::String& message)
    {
        const auto lineBreak = message.indexOfChar ('\n');
        const auto heading = lineBreak < 0 ? message : message.substring (0, lineBreak);
        const auto details = lineBreak < 0 ? juce::String() : message.substring (lineBreak + 1).trim();
        const auto headingHeight = std::min (top, aboutHeadingLinePx);

        g.setColour (aboutHeadingColour);
        g.setFont (makeBoldUiFont (17.5f));
        g.drawText (heading, juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), headingHeight),
                    juce::Justification::centredLeft, true);

        g.setColour (aboutDetailsColour);
        g.setFont (makeUiFont (13.5f));
        g.drawFittedText (details, juce::Rectangle<int> (area.getX(), area.getY() + headingHeight, area.getWidth(),
                                                         top - headingHeight),
                          juce::Justification::topLeft, 5);
    }

    void paintAboutWaves (juce::Graphics& g, juce::Rectangle<float> s, float t)
    {
        for (int i = 0; i < 7; ++i)
        {
            const auto fi = static_cast<float> (i);
            // Amplitudes cycle through 10, 16 and 22 px, and the base lines step from 12% to 84%
            // of the stage height.
            const auto amplitude = static_cast<float> ((i % 3) * 6 + 10);
            const auto baseLine = (0.12f + 0.12f * fi) * s.getHeight() + s.getY();
            juce::Path wave;
            for (float x = s.getX() - 10.0f; x <= s.getRight() + 10.0f; x += 7.0f)
            {
                // The phase uses x in the coordinates of `g`, not relative to the stage, so moving
                // the card also shifts the wave pattern.
                const auto y = amplitude * std::sin (t * (0.12f * fi + 0.75f) + 0.024f * x + 0.9f * fi) + baseLine;
                if (wave.isEmpty())
                    wave.startNewSubPath (x, y);
                else
                    wave.lineTo (x, y);
            }
            g.setColour (hsv (0.105f * fi + 0.58f + 0.025f * t, 0.88f, 0.95f, 0.22f));
            g.strokePath (wave, juce::PathStrokeType (i % 2 == 0 ? 2.0f : 3.0f));
        }
    }

    // Each centre swings around the middle of the stage by up to 38% of its width and 28% of its
    // height. Radii grow from 18 to 98 px, so rings can reach past the stage and rely on the
    // caller's clip.
    void paintAboutRings (juce::Graphics& g, juce::Rectangle<float> s, float t)
    {
        for (int j = 0; j < 9; ++j)
        {
            const auto fj = static_cast<float> (j);
            const auto a = (0.025f * fj + 0.32f) * t;
            const auto cx = 0.5f * s.getWidth() + s.getX() + std::sin (1.7f * fj + a) * s.getWidth() * 0.38f;
            const auto cy = 0.5f * s.getHeight() + s.getY() + std::cos (1.3f * a + fj) * s.getHeight() * 0.28f;
            const auto r = 10.0f * fj + 18.0f;
            g.setColour (hsv (0.07f * fj + 0.82f + 0.018f * t, 0.82f, 1.0f, 0.12f));
            g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);
        }
    }
} // namespace

//==============================================================================
int aboutCardTopHeight (int areaHeight) noexcept
{
    // Areas up to 293 px give a third to the text: 293 yields 97, and 294 switches to the fixed
    // 98, so there is no visible jump. The min below only matters for a negative height.
    const auto top = areaHeight > aboutTallAreaPx ? aboutFullTopPx : areaHeight / 3;
    return std::min (top, areaHeight);
}

juce::Rectangle<int> aboutCardStageBounds (juce::Rectangle<int> area) noexcept
{
    const auto top = aboutCardTopHeight (area.getHeight());
    // A height of 130 gives a top of 43 and leaves 87, so there is no stage; 131 leaves 88 and
    // gets a stage 80 px high, after 4 px of margin above and below.
    if (area.getHeight() - top <= aboutStageMinimumRoomPx)
        return {};
    return { area.getX(), area.getY() + top + 4, std::max (0, area.getWidth()), std::max (0, area.getHeight() - top - 8) };
}

juce::String aboutMarqueeText (const juce::StringArray& credits)
{
    auto text = credits.joinIntoString (marqueeSeparator);
    // No credits, or a single blank one, join to an empty text and select the built-in line.
    if (text.isEmpty())
        text = builtInMarqueeLine;
    return text + marqueeSeparator;
}

juce::Font aboutMarqueeFont()
{
    return makeBoldUiFont (17.0f);
}

// Measuring one character at a time leaves out kerning. The width sum and the drawing loop both
// step by this value, which keeps the measured width equal to the distance the letters really
// cover.
float aboutMarqueeCharacterAdvance (const juce::Font& font, juce::juce_wchar character)
{
    return font.getStringWidthFloat (juce::String::charToString (character)) + marqueeLetterSpacingPx;
}

float aboutMarqueeTextWidth (const juce::Font& font, const juce::String& text)
{
    float width = 0.0f;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        width += aboutMarqueeCharacterAdvance (font, *p);
    return width;
}

float aboutMarqueeStartX (float stageX, float stageWidth, float textWidth, float elapsedSeconds) noexcept
{
    // The lower bound of 1 keeps the divisor of fmod positive. With a 400 px stage at 0 and a 510
    // px text the cycle is 600; after 10 s the text has moved 620 px, the offset is 20 and the
    // copy starts at 380.
    const auto cycle = std::max (1.0f, textWidth + marqueeLoopGapPx);
    const auto offset = std::fmod (marqueeSpeedPxPerSecond * std::max (0.0f, elapsedSeconds), cycle);
    return stageX + stageWidth - offset;
}

void drawWavyTextLine (const AboutMarqueeFrame& frame, float startX)
{
    const auto& s = frame.stage;
    const auto t = frame.elapsedSeconds;
    const auto base = 0.5f * s.getHeight() + s.getY() + 4.0f;
    frame.g.setFont (frame.font);

    auto x = startX;
    for (auto p = frame.text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto character = *p;
        const auto advance = aboutMarqueeCharacterAdvance (frame.font, character);
        // A letter that is partly on the stage is still drawn, so `d` can be slightly negative at
        // the left edge; hsv wraps the hue that results.
        if (x + advance >= s.getX() && x <= s.getRight())
        {
            const auto d = x - s.getX();
            // Avoids dividing by a zero width. Across the stage the hue covers 0.42 of the colour
            // circle, so a letter changes colour as it travels.
            const auto position = s.getWidth() > 1.0f ? d / s.getWidth() : d;
            const auto hue = position * 0.42f + 0.48f + 0.045f * t;
            const auto y = std::sin (0.035f * d + 3.0f * t) * 18.0f + base;
            const auto boxWidth = static_cast<int> (std::ceil (advance + 4.0f));
            const auto letter = juce::String::charToString (character);

            // The shadow goes first so that the coloured letter covers it.
            frame.g.setColour (juce::Colours::black.withAlpha (0.86f));
            frame.g.drawText (letter, juce::Rectangle<int> (juce::roundToInt (x + 1.5f), juce::roundToInt (y + 2.0f), boxWidth, 24),
                              juce::Justification::centredLeft, false);
            frame.g.setColour (hsv (hue, 0.78f, 1.0f, 0.98f));
            frame.g.drawText (letter, juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y), boxWidth, 24),
                              juce::Justification::centredLeft, false);
        }
        // Skipped letters advance the position too; otherwise the visible ones would shift as
        // others leave the stage.
        x += advance;
    }
}

void paintAboutCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& message,
                     const juce::StringArray& credits, double elapsedSeconds)
{
    // An infinite or NaN time would turn every sine and position below into NaN, so it counts as
    // 0.
    const auto t = static_cast<float> (std::isfinite (elapsedSeconds) ? std::max (0.0, elapsedSeconds) : 0.0);
    const auto top = aboutCardTopHeight (area.getHeight());
    paintAboutTopBlock (g, area, top, message);
    // The same test as in aboutCardStageBounds, made after the text is painted, so a short card
    // still shows its message.
    if (area.getHeight() - top <= aboutStageMinimumRoomPx)
        return;

    const auto stageBounds = aboutCardStageBounds (area);
    const auto s = stageBounds.toFloat();

    g.setColour (aboutStageColour);
    g.fillRoundedRectangle (s, aboutStageCorner);
    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (stageBounds);
        paintAboutWaves (g, s, t);
        paintAboutRings (g, s, t);
        // This veil dims the waves and rings but not the marquee, which is drawn after it.
        g.setColour (juce::Colours::black.withAlpha (0.43f));
        g.fillRoundedRectangle (s, aboutStageCorner);

        const auto text = aboutMarqueeText (credits);
        const auto font = aboutMarqueeFont();
        const auto width = aboutMarqueeTextWidth (font, text);
        // Must equal the cycle in aboutMarqueeStartX, or the text jumps whenever the offset wraps.
        // With a start of 380 and a cycle of 600, the copy at -220 ends at 290 for a 510 px text,
        // 90 px before the next one.
        const auto cycle = std::max (1.0f, width + marqueeLoopGapPx);
        const auto start = aboutMarqueeStartX (s.getX(), s.getWidth(), width, t);
        // The frame only refers to `g`, `text` and `font`, so it must not outlive this block.
        const AboutMarqueeFrame frame { g, s, text, font, t };
        for (const auto copyStart : { start, start + cycle, start - cycle })
            drawWavyTextLine (frame, copyStart);
    }

    // Drawn once the clip is restored. The inset of 0.75 px is half the line width, which keeps
    // the border inside the stage.
    g.setColour (DialogPalette::cardBorder.withAlpha (0.88f));
    g.drawRoundedRectangle (s.getX() + 0.75f, s.getY() + 0.75f, std::max (0.0f, s.getWidth() - 1.5f),
                            std::max (0.0f, s.getHeight() - 1.5f), aboutStageCorner, 1.5f);
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Turns colours, labels, knob drags, strokes and titles into ImGui draw calls or the plain numbers
 * behind them, keeping nothing from one call to the next. Soft lines and polylines share one
 * function that settles width and alpha. Drawing a knob and reading a drag on it are separate
 * steps: the drag takes the current value as an argument and returns the new one. Title fitting
 * measures only through the caller's callback.
 */
#include "ui/canvas/CanvasHelpers.h"

#include "ui/components/KnobRules.h"
#include "ui/components/RotaryKnob.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float helperPi = 3.14159265358979f;
    constexpr float helperTwoPi = 2.0f * helperPi;
    // The dial's sweep, from straight up and clockwise: from the lower left through the top to the
    // lower right, leaving a gap of 0.4 pi at the bottom.
    constexpr float dialStartAngle = 1.2f * helperPi;
    // 1.2 pi + 1.6 pi is 2.8 pi, one turn past 0.8 pi, where the gap starts; the three constants
    // have to change together.
    constexpr float dialSweepAngle = 1.6f * helperPi;
    constexpr float dialGapStartAngle = 0.8f * helperPi;
    // Share of the range a pixel of drag moves the value when the angle cannot be used.
    constexpr float knobDragFallbackPerPixel = 0.005f;

    ImU32 packedOpaqueFactor (std::uint32_t argb) noexcept { return argbToImU32 (argb, 1.0f); }

    // One 8-bit channel of a packed colour, moved from `top` toward `bottom` by t, truncated.
    ImU32 blendChannel (ImU32 top, ImU32 bottom, int shift, float t) noexcept
    {
        const auto a = static_cast<int> ((top >> shift) & 0xffu);
        const auto b = static_cast<int> ((bottom >> shift) & 0xffu);
        // The difference is signed, so a channel can also fall: 200 towards 100 at t = 0.25 gives
        // 200 - 25 = 175. With t in 0..1 the result stays between the two ends.
        return static_cast<ImU32> (a + static_cast<int> (t * static_cast<float> (b - a))) << shift;
    }

    ImU32 blendPacked (ImU32 top, ImU32 bottom, float t) noexcept
    {
        return blendChannel (top, bottom, 0, t) | blendChannel (top, bottom, 8, t)
             | blendChannel (top, bottom, 16, t) | blendChannel (top, bottom, 24, t);
    }
} // namespace

void fillVerticalGradient (ImDrawList& drawList, CanvasRect rect, std::uint32_t topArgb, std::uint32_t bottomArgb,
                           ImDrawFlags cornerFlags, float rounding)
{
    if (! rect.hasArea())
        return;

    const auto top = packedOpaqueFactor (topArgb);
    const auto bottom = packedOpaqueFactor (bottomArgb);

    if (! (rounding > 0.0f))
    {
        drawList.AddRectFilledMultiColor (rect.topLeft(), rect.bottomRight(), top, top, bottom, bottom);
        return;
    }

    // Marks where this shape's vertices begin, so that the recolouring leaves alone what the list
    // already held.
    const auto firstVertex = drawList.VtxBuffer.Size;
    drawList.AddRectFilled (rect.topLeft(), rect.bottomRight(), IM_COL32_WHITE, rounding, cornerFlags);

    for (auto i = firstVertex; i < drawList.VtxBuffer.Size; ++i)
    {
        auto& vertex = drawList.VtxBuffer[i];
        // The clamp catches vertices that anti-aliasing puts just outside the rectangle. From y =
        // 100 and 40 high, a vertex at 110 gets t = 0.25.
        const auto t = std::clamp ((vertex.pos.y - rect.y) / rect.height, 0.0f, 1.0f);
        vertex.col = blendPacked (top, bottom, t);
    }
}

float fittedLabelScale (CanvasRect rect, ImVec2 textSize, float maximumScale, float minimumScale) noexcept
{
    if (! rect.hasArea() || ! (textSize.x > 0.0f) || ! (textSize.y > 0.0f))
        return 0.0f;

    const auto fit = std::min ({ rect.width / textSize.x, rect.height / textSize.y, maximumScale });
    // std::clamp needs ordered bounds, hence the inner min. The minimum can win over the fit: a
    // text 100 wide in a rectangle 60 wide fits at 0.6, but a minimum of 0.7 makes it 70 wide.
    return std::clamp (fit, std::min (minimumScale, maximumScale), maximumScale);
}

void drawFittedLabel (ImDrawList& drawList, CanvasRect rect, const juce::String& text, std::uint32_t argb,
                      float maximumScale, float minimumScale)
{
    if (text.isEmpty() || ! rect.hasArea())
        return;

    const auto utf8 = text.toStdString();
    const auto textSize = ImGui::CalcTextSize (utf8.c_str(), utf8.c_str() + utf8.size(), false);
    const auto scale = fittedLabelScale (rect, textSize, maximumScale, minimumScale);

    if (scale <= 0.0f)
        return;

    const auto fontSize = ImGui::GetFontSize() * scale;
    const auto x = rect.x + rect.width / 2.0f - textSize.x * scale / 2.0f;
    // A text too tall starts at the top edge, while one too wide spills equally on both sides,
    // where the clip cuts it.
    const auto y = rect.y + std::max (0.0f, (rect.height - textSize.y * scale) / 2.0f);
    const ImVec4 clip { rect.x, rect.y, rect.right(), rect.bottom() };
    const auto labelAlpha = static_cast<float> ((argb >> 24) & 0xffu) / 255.0f;
    constexpr float shadowAlphaShare = 0.36f;
    const auto shadow = colourToImU32 (juce::Colours::black, labelAlpha * shadowAlphaShare);
    auto* font = ImGui::GetFont();

    drawList.AddText (font, fontSize, { x + 1.0f, y + 1.0f }, shadow, utf8.c_str(), utf8.c_str() + utf8.size(), 0.0f, &clip);
    drawList.AddText (font, fontSize, { x, y }, packedOpaqueFactor (argb), utf8.c_str(), utf8.c_str() + utf8.size(), 0.0f, &clip);
}

void drawKnob (ImDrawList& drawList, std::uint32_t valueArgb, const GraphViewTheme& theme, ImVec2 centre,
               float radius, float value, float alpha)
{
    // The editor's one knob face, raised, with the caller's value colour.
    value = std::clamp (std::isfinite (value) ? value : 0.0f, 0.0f, 1.0f);
    alpha = std::clamp (std::isfinite (alpha) ? alpha : 0.0f, 0.0f, 1.0f);
    drawRotaryKnobFace (drawList, theme, centre, radius, value, false, true, alpha, ThemeColour { valueArgb });
}

float knobValueFromPointer (ImVec2 centre, ImVec2 pointer, ImVec2 pointerDelta, float currentValue) noexcept
{
    const auto v = std::clamp (std::isfinite (currentValue) ? currentValue : 0.0f, 0.0f, 1.0f);
    auto angle = std::atan2 (pointer.x - centre.x, centre.y - pointer.y);   // 0 straight up, clockwise

    if (angle < 0.0f)
        angle += helperTwoPi;
    else if (angle >= helperTwoPi)
        angle -= helperTwoPi;

    auto t = -1.0f;

    // Both branches measure from the dial's start; the second adds a turn for angles past the top,
    // so straight up gives 0.8 pi / 1.6 pi = 0.5. In the gap, or for a NaN angle, t stays at -1.
    if (angle >= dialStartAngle)
        t = (angle - dialStartAngle) / dialSweepAngle;
    else if (angle <= dialGapStartAngle)
        t = std::min (1.0f, (angle + helperTwoPi - dialStartAngle) / dialSweepAngle);

    // At 0.95, a pointer crossing the gap to read 0.02 would jump by 0.93, so the movement
    // decides: 3 right and 1 up add 4 * 0.005, giving 0.97.
    if (t >= 0.0f && std::abs (t - v) <= 0.5f)
        return t;

    const auto moved = v + (pointerDelta.x - pointerDelta.y) * knobDragFallbackPerPixel;
    return std::clamp (std::isfinite (moved) ? moved : v, 0.0f, 1.0f);
}

SoftStroke wholePixelSoftStroke (ImU32 colour, float width) noexcept
{
    // Written as a negated range so that a NaN width also returns here. The upper bound keeps the
    // rounded width below the texture's maximum.
    if (! (width > 1.0f && width < static_cast<float> (IM_DRAWLIST_TEX_LINES_WIDTH_MAX) - 0.5f))
        return { colour, width };
    const auto drawn = std::round (width);
    // Width 2.6 with alpha 100 becomes 3 with alpha 87. Rounding down raises the alpha instead:
    // 2.4 at 255 would need 306 and is held to 255.
    const auto alpha = static_cast<float> ((colour & IM_COL32_A_MASK) >> IM_COL32_A_SHIFT) * (width / drawn);
    const auto scaled = static_cast<ImU32> (std::min (std::lround (alpha), 255L));
    return { (colour & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT), drawn };
}

void addSoftPolyline (ImDrawList& drawList, const ImVec2* points, int count, ImU32 colour, float width)
{
    const auto stroke = wholePixelSoftStroke (colour, width);
    drawList.AddPolyline (points, count, stroke.colour, ImDrawFlags_None, stroke.width);
}

void addSoftLine (ImDrawList& drawList, ImVec2 from, ImVec2 to, ImU32 colour, float width)
{
    const auto stroke = wholePixelSoftStroke (colour, width);
    drawList.AddLine (from, to, stroke.colour, stroke.width);
}

float sanitiseGridSize (float value, float fallback) noexcept
{
    constexpr float smallest = 2.0f, largest = 256.0f;
    const auto size = (std::isfinite (value) && value > 0.0f) ? value : fallback;
    // The fallback is checked too, since std::clamp would hand a NaN back. With a fallback of 24,
    // 0 gives 24, 1 gives 2 and 1000 gives 256.
    return std::isfinite (size) ? std::clamp (size, smallest, largest) : smallest;
}

namespace
{
    bool isContinuationByte (char c) noexcept
    {
        return (static_cast<unsigned char> (c) & 0xC0u) == 0x80u;
    }

    // The byte offsets after each of the first `count` code points of `text`, at most.
    std::vector<std::size_t> codePointEnds (std::string_view text, std::size_t count)
    {
        std::vector<std::size_t> ends;
        ends.reserve (std::min (count, text.size()));

        for (std::size_t at = 0; at < text.size() && ends.size() < count;)
        {
            // One byte is taken whatever it is, so malformed text still moves forward. The three
            // bytes of "aé" give the ends 1 and 3.
            ++at;
            while (at < text.size() && isContinuationByte (text[at]))
                ++at;
            ends.push_back (at);
        }

        return ends;
    }

    std::string_view withoutTrailingBlanks (std::string_view text) noexcept
    {
        while (! text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix (1);
        return text;
    }
} // namespace

std::string fitTitleToWidth (std::string_view label, float bandWidth,
                             const std::function<float (std::string_view)>& textWidth)
{
    if (label.empty() || ! (bandWidth > 0.0f) || ! textWidth)
        return {};

    // No glyph a title is drawn with is narrower than a pixel, so a band shows at most one code
    // point per pixel: only that prefix is ever measured, however long the label is.
    const auto showable = static_cast<std::size_t> (std::min (bandWidth, 65536.0f)) + 1;
    const auto ends = codePointEnds (label, showable);
    // The label is not empty and at least one code point is asked for, so there is a last entry.
    // If it falls short of the label's end, the label is shortened without being measured whole.
    const bool wholeIsShowable = ends.back() == label.size();

    if (wholeIsShowable && textWidth (label) <= bandWidth)
        return std::string (label);

    static constexpr std::string_view ellipsis = "...";
    if (textWidth (ellipsis) > bandWidth)
        return {};

    const auto shortened = [&] (std::size_t codePoints)
    {
        const auto kept = codePoints == 0 ? std::string_view {} : label.substr (0, ends[codePoints - 1]);
        // Blanks go before the dots are added: the first four characters of "Mix A" become
        // "Mix...".
        return std::string (withoutTrailingBlanks (kept)) + std::string (ellipsis);
    };

    // The widths grow with the number of code points kept, so the longest fit is found by halving.
    std::size_t fits = 0;
    // One past the largest count, taken as too long and never measured. With 4 ends the search
    // tries 2; if that fits it tries 3, and if that does not, 2 is the answer.
    std::size_t tooLong = ends.size() + 1;
    while (tooLong - fits > 1)
    {
        const auto middle = fits + (tooLong - fits) / 2;
        if (textWidth (shortened (middle)) <= bandWidth)
            fits = middle;
        else
            tooLong = middle;
    }

    return shortened (fits);
}

} // namespace Quorvane::Nimbrel::UI

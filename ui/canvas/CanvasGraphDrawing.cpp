/*
 * Works out how cables, node bodies, pins and scroll bars look, as numbers and colours, and puts
 * node bodies and pin dots into a draw list. For a cable, cableControlPoints takes the progress
 * that cableAnimationProgress gives, and its curve can then go to cableSegmentCount, while
 * cableStrokes settles widths and opacities. For a node body, colours and strips are computed
 * apart and matched by index, so both need the same zoom. Nothing is stored between calls.
 */
#include "ui/canvas/CanvasGraphDrawing.h"

#include "ui/components/KnobRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr double catenarySettleMs = 800.0;
    constexpr double cableGrowMs = 320.0;
    // Catenary sag: the extra depth while settling, the resting sag per horizontal pixel and its
    // least value, and the swing's depth and phase step per cable.
    constexpr float settlingSag = 150.0f, restingSagPerPixel = 0.3f, leastRestingSag = 15.0f;
    constexpr float swingDepth = 120.0f, swingPhasePerCable = 1.37f;
    constexpr float leastHandle = 36.0f;

    constexpr float thumbLeast = 28.0f;
    constexpr float scrollTrackWidth = 4.0f;

    float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
    // The finite test has to come first, as std::clamp returns NaN unchanged. Infinity also ends
    // as 0, not 1.
    float unitClamp (float v) noexcept { return std::clamp (finiteOrZero (v), 0.0f, 1.0f); }

    int gradientStripCount (float zoom) noexcept
    {
        // Zoom 0.5 gives 6 strips, 0.1 is raised to 3, and zoom 1 reaches the maximum of 12, which
        // is also the size of the arrays indexed with this count.
        return std::clamp (static_cast<int> (finiteOrZero (zoom) * 12.0f), 3, maximumGradientStrips);
    }
    // Where strip `index` of `count` takes its colour between the top (0) and the bottom (1).
    float gradientStripMix (int index, int count) noexcept
    {
        return (static_cast<float> (index) + 0.5f) / static_cast<float> (count);
    }
} // namespace

juce::Colour mixColours (juce::Colour a, juce::Colour b, float t) noexcept
{
    const auto k = unitClamp (t);
    const auto mix = [k] (float x, float y) { return x + (y - x) * k; };
    return juce::Colour::fromFloatRGBA (mix (a.getFloatRed(), b.getFloatRed()), mix (a.getFloatGreen(), b.getFloatGreen()),
                                        mix (a.getFloatBlue(), b.getFloatBlue()), mix (a.getFloatAlpha(), b.getFloatAlpha()));
}

CanvasPinKind canvasPinKind (int kind) noexcept
{
    switch (kind)
    {
        case 0: return CanvasPinKind::audio;
        case 1: return CanvasPinKind::midi;
        case 3: return CanvasPinKind::modulation;
        default: return CanvasPinKind::parameter;
    }
}

juce::Colour cableColourOfKind (const CanvasPalette& p, int kind) noexcept
{
    switch (canvasPinKind (kind))
    {
        case CanvasPinKind::audio: return toJuceColour (p.audioCableColour);
        case CanvasPinKind::midi: return toJuceColour (p.midiCableColour);
        case CanvasPinKind::modulation: return toJuceColour (p.modulationCableColour);
        case CanvasPinKind::parameter: break;
    }
    return toJuceColour (p.parameterCableColour);
}

juce::Colour pinColourOfKind (const CanvasPalette& p, int kind) noexcept
{
    switch (canvasPinKind (kind))
    {
        case CanvasPinKind::audio: return toJuceColour (p.audioPinColour);
        case CanvasPinKind::midi: return toJuceColour (p.midiPinColour);
        case CanvasPinKind::modulation: return toJuceColour (p.modulationPinColour);
        case CanvasPinKind::parameter: break;
    }
    return toJuceColour (p.parameterPinColour);
}

juce::Colour pinHighlightOfKind (const CanvasPalette& p, int kind) noexcept
{
    switch (canvasPinKind (kind))
    {
        case CanvasPinKind::audio: return toJuceColour (p.audioPinHighlight);
        // Midi and modulation reuse their normal pin colour here, so when hovered they stand out
        // by opacity, size and ring rather than by hue.
        case CanvasPinKind::midi: return toJuceColour (p.midiPinColour);
        case CanvasPinKind::modulation: return toJuceColour (p.modulationPinColour);
        case CanvasPinKind::parameter: break;
    }
    return toJuceColour (p.parameterPinHighlight);
}

//==============================================================================
float cableAnimationProgress (bool catenary, double elapsedMs) noexcept
{
    if (! std::isfinite (elapsedMs))
        return 1.0f;
    if (catenary)
        return static_cast<float> (std::clamp (elapsedMs / catenarySettleMs, 0.0, 1.0));
    const auto t = std::clamp (elapsedMs / cableGrowMs, 0.0, 1.0);
    const auto rest = 1.0 - t;
    // Cubic ease-out: at 160 of 320 ms the rest is 0.5, its cube 0.125, and the progress already
    // 0.875.
    return static_cast<float> (1.0 - rest * rest * rest);
}

CableCurve cableControlPoints (bool catenary, int index, ImVec2 start, ImVec2 end, float progress) noexcept
{
    const auto p = finiteOrZero (progress);
    if (catenary)
    {
        // The cube makes the extra depth and the swing fade together and vanish at progress 1,
        // leaving only the resting sag. For ends 200 px apart and index 0, the sag is 210 at
        // progress 0, 63.75 at 0.5 and 60 at 1.
        const auto rest = std::max (1.0f - p, 0.0f);
        const auto m = rest * rest * rest;
        const auto sag = settlingSag * m + std::max (restingSagPerPixel * std::abs (end.x - start.x), leastRestingSag)
                       + std::sin (swingPhasePerCable * static_cast<float> (index) + 3.0f * juce::MathConstants<float>::pi * p) * swingDepth * m;
        return { start, ImVec2 { start.x, start.y + sag }, ImVec2 { end.x, end.y + sag }, end };
    }

    const ImVec2 grown { start.x + (end.x - start.x) * p, start.y + (end.y - start.y) * p };
    // Half the horizontal reach: a cable grown 200 px across gets handles of 100, while one 40 px
    // across would get 20 and is raised to 36.
    const auto handle = std::max (std::abs (grown.x - start.x) * 0.5f, leastHandle);
    if (start.x > grown.x)
        return { start, ImVec2 { start.x - handle, start.y }, ImVec2 { grown.x + handle, grown.y }, grown };
    return { start, ImVec2 { start.x + handle, start.y }, ImVec2 { grown.x - handle, grown.y }, grown };
}

ImVec2 bezierPoint (const CableCurve& c, float t) noexcept
{
    const auto u = 1.0f - t;
    const auto w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
    return { w0 * c[0].x + w1 * c[1].x + w2 * c[2].x + w3 * c[3].x, w0 * c[0].y + w1 * c[1].y + w2 * c[2].y + w3 * c[3].y };
}

int cableSegmentCount (const CableCurve& c, float zoom) noexcept
{
    // Written as a negation so that a NaN zoom, for which the comparison is false, takes the full
    // count too.
    if (! (zoom < 1.0f))
        return cableBezierSegments;
    // A cubic cut into n equal steps of t strays from its chords by at most 3/4 * M / n^2, where M
    // is the larger second difference of its control points.
    const auto secondDifference = [] (ImVec2 a, ImVec2 b, ImVec2 d) { return std::hypot (a.x - 2.0f * b.x + d.x, a.y - 2.0f * b.y + d.y); };
    const auto m = std::max (secondDifference (c[0], c[1], c[2]), secondDifference (c[1], c[2], c[3]));
    if (! std::isfinite (m))
        return cableBezierSegments;
    // Solving that bound for n with a tolerance of 0.25 gives n = sqrt (3 * M): an M of 48 needs
    // 12 segments, and from 192 on the full 24 are used. The curve must be in screen pixels, as
    // the tolerance is.
    const auto wanted = std::ceil (std::sqrt (0.75f * m / cableChordTolerancePixels));
    return static_cast<int> (std::clamp (wanted, static_cast<float> (fewestCableSegments), static_cast<float> (cableBezierSegments)));
}

CableStrokes cableStrokes (const CableStrokeInput& in) noexcept
{
    const auto base = (in.selected ? in.selectedCableWidth : in.cableWidth) * in.zoom;
    // The preference scales both level and tint, so at 0 percent a cable shows no activity at all.
    // A level of 0.8 at 50 percent gives a = 0.4 and a core 1.26 times its base width.
    const auto intensity = unitClamp (finiteOrZero (in.activityIntensityPercent) * 0.01f);
    const auto a = unitClamp (in.activityLevel) * intensity;
    const auto t = unitClamp (in.activityTint) * intensity;

    CableStrokes s;
    s.colour = (in.selected ? in.selectedColour : in.kindColour).interpolatedWith (in.activityColour, t);
    s.coreWidth = (1.0f + 0.65f * a) * base;
    s.coreAlpha = std::min (0.92f + 0.22f * a, 1.0f);
    const bool emphasised = in.hovered || in.selected;
    s.glowAlpha = (emphasised ? 0.3f : 0.12f) + 0.3f * a;
    // Only the core follows the zoom; the added margins are plain pixels. The glow is built on the
    // core and the shadow on the glow, so these assignments must stay in this order.
    s.glowWidth = 3.0f * a + (emphasised ? 4.5f : 1.8f) + s.coreWidth;
    s.shadowAlpha = emphasised ? 0.38f : 0.24f;
    s.shadowWidth = s.glowWidth + 1.2f;
    return s;
}

//==============================================================================
int gradientStrips (float minY, float maxY, float radius, float zoom, std::array<GradientStrip, maximumGradientStrips>& strips) noexcept
{
    const auto height = std::max (maxY - minY, 1.0f);
    const auto count = gradientStripCount (zoom);
    // Held to half the height so that the top and bottom corner arcs do not overlap; a negative
    // radius means square corners.
    const auto rho = std::min (0.5f * height, std::max (finiteOrZero (radius), 0.0f));
    const auto n = static_cast<float> (count);

    for (int i = 0; i < count; ++i)
    {
        const auto fi = static_cast<float> (i);
        auto& strip = strips[static_cast<std::size_t> (i)];
        strip.top = minY + height * fi / n;
        strip.bottom = minY + height * (fi + 1.0f) / n + 0.65f;   // a little overlap: no seams
        strip.mix = gradientStripMix (i, count);

        const auto c = height * (fi + 0.5f) / n;
        strip.inset = 0.0f;
        // Inset of a corner arc at vertical distance d from its centre. With height 60, 12 strips
        // and radius 10, the first strip's middle is 2.5 down, d is 7.5 and the inset about 3.39;
        // the last strip mirrors it. Strips between the corners keep 0.
        const auto edge = [rho] (float d) {
            const auto root = rho * rho - d * d;
            return root >= 0.0f ? rho - std::sqrt (root) : 0.0f;
        };
        if (c < rho)
            strip.inset = edge (rho - c);
        else if (c > height - rho)
            strip.inset = edge (c - (height - rho));
    }
    return count;
}

GradientStripColours gradientStripColours (juce::Colour top, juce::Colour bottom, float zoom) noexcept
{
    GradientStripColours colours {};
    // Uses the same count and mix as gradientStrips, which makes colour i the colour of strip i.
    // Slots past the count stay 0.
    const auto count = gradientStripCount (zoom);
    for (int i = 0; i < count; ++i)
        colours[static_cast<std::size_t> (i)] = colourToImU32 (mixColours (top, bottom, gradientStripMix (i, count)), 1.0f);
    return colours;
}

void fillVerticalGradientRoundedRect (ImDrawList& drawList, const GradientStripColours& colours, ImVec2 min, ImVec2 max,
                                      float radius, float zoom)
{
    std::array<GradientStrip, maximumGradientStrips> strips;
    // The colours must have been made at this same zoom; from a smaller one, the last strips here
    // could index slots left at 0.
    const auto count = gradientStrips (min.y, max.y, radius, zoom, strips);
    for (int i = 0; i < count; ++i)
    {
        const auto& s = strips[static_cast<std::size_t> (i)];
        drawList.AddRectFilled ({ min.x + s.inset, s.top }, { max.x - s.inset, s.bottom }, colours[static_cast<std::size_t> (i)]);
    }
}

float nodeCornerRadius (int themeRadius, float zoom) noexcept
{
    return std::max (static_cast<float> (themeRadius - 1) * zoom, 1.0f);
}

//==============================================================================
PinDrawStyle pinDrawStyle (const CanvasPalette& palette, int kind, const PinDrawState& state) noexcept
{
    PinDrawStyle style;
    // Set apart from the branches below, so a hovered pin that is also a drag source or valid
    // target carries both halo and ring.
    style.halo = state.dragSource || state.validTarget;
    if (state.hovered || state.highlighted)
    {
        style.colour = pinHighlightOfKind (palette, kind);
        style.alpha = 1.0f;
        style.grown = true;
        style.ring = true;
    }
    else if (state.dragSource || state.validTarget)
    {
        style.colour = pinHighlightOfKind (palette, kind);
        style.alpha = 1.0f;
        style.grown = state.validTarget;
    }
    else
        style.colour = pinColourOfKind (palette, kind);
    return style;
}

PinSquare pinSquare (CanvasRect dot, float zoom, bool grown) noexcept
{
    const auto m = std::min (dot.width, dot.height);
    auto side = 4.0f, radius = 1.2f;
    // Dots of 4 px or less start from a 4 px square centred on the dot, so a far zoom does not
    // shrink the pin along with its dot.
    if (m > 4.0f)
    {
        side = m;
        radius = 0.3f * m;
    }
    radius = std::max (radius, 2.0f);
    // Takes 0.35 * zoom off each side, matching the offset below: a 10 px dot at zoom 1 is drawn
    // 9.3 px wide, 0.35 in from its edges.
    const auto drawnSide = std::max (side - 0.7f * zoom, 0.0f);
    CanvasRect square { dot.x + (dot.width - side) * 0.5f + 0.35f * zoom, dot.y + (dot.height - side) * 0.5f + 0.35f * zoom,
                        drawnSide, drawnSide };
    if (grown)
        square = { square.x - 1.5f * zoom, square.y - 1.5f * zoom, square.width + 3.0f * zoom, square.height + 3.0f * zoom };
    return { square, radius };
}

void drawPinDot (ImDrawList& drawList, CanvasRect dot, bool input, float zoom, const PinDrawStyle& style)
{
    const auto [square, radius] = pinSquare (dot, zoom, style.grown);
    const ImDrawFlags corners = input ? (ImDrawFlags_RoundCornersTopLeft | ImDrawFlags_RoundCornersBottomLeft)
                                      : (ImDrawFlags_RoundCornersTopRight | ImDrawFlags_RoundCornersBottomRight);
    drawList.AddRectFilled (square.topLeft(), square.bottomRight(), colourToImU32 (style.colour.withAlpha (style.alpha), 1.0f),
                            radius, corners);
    if (style.halo)
    {
        const auto g = 1.3f * zoom;
        drawList.AddRect ({ square.x - g, square.y - g }, { square.right() + g, square.bottom() + g },
                          colourToImU32 (style.colour.brighter (0.65f).withAlpha (0.7f), 1.0f), radius + 1.0f, corners, 2.2f * zoom);
    }
    if (style.ring)
        drawList.AddRect (square.topLeft(), square.bottomRight(), IM_COL32 (255, 255, 255, 0xF5), radius, corners, 1.6f * zoom);
}

//==============================================================================
ScrollBarThumb scrollBarThumb (CanvasRect strip, const ScrollBarRange& r, bool vertical) noexcept
{
    const auto total = r.maximum - r.minimum, shown = r.end - r.start;
    const auto spare = total - shown;
    // Comparisons are negated so that NaN is refused as well, and a positive spare is what allows
    // the division by it further down.
    if (! strip.hasArea() || ! std::isfinite (total) || ! std::isfinite (shown) || ! std::isfinite (r.start)
        || ! (total > 0.0) || ! (shown > 0.0) || ! (spare > 0.0))
        return {};

    auto length = (vertical ? strip.height : strip.width) - 4.0f;
    float thumb = 1.0f;
    if (length > 1.0f)
    {
        thumb = static_cast<float> (length * shown / total);
        // A 200 px track showing 100 of 1000 would get a thumb of 20 px, which is raised to 28; a
        // 20 px track gets one of 20 that fills it.
        thumb = thumb > thumbLeast ? std::min (thumb, length) : std::min (thumbLeast, length);
    }
    else
        length = 1.0f;

    // Measured against spare, not total, since start equals minimum plus spare when the view
    // reaches the end. At 450 of 900 the share is 0.5, and a 28 px thumb on a 200 px track sits 86
    // px in; at 900 it ends flush with the track.
    const auto share = static_cast<float> (std::clamp ((r.start - r.minimum) / spare, 0.0, 1.0));
    const auto offset = std::max (length - thumb, 0.0f) * share;

    ScrollBarThumb result;
    result.visible = true;
    if (vertical)
    {
        const auto x = strip.x + strip.width * 0.5f - scrollTrackWidth * 0.5f;
        result.track = { x, strip.y + 2.0f, scrollTrackWidth, length };
        result.thumb = { x, strip.y + 2.0f + offset, scrollTrackWidth, thumb };
    }
    else
    {
        const auto y = strip.y + strip.height * 0.5f - scrollTrackWidth * 0.5f;
        result.track = { strip.x + 2.0f, y, length, scrollTrackWidth };
        result.thumb = { strip.x + 2.0f + offset, y, thumb, scrollTrackWidth };
    }
    return result;
}

} // namespace Quorvane::Nimbrel::UI

#include "ui/graph_view/GraphBackgroundPainter.h"

#include "ui/components/ThemeColourConversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float backgroundMinorWeight = 0.28f;
    constexpr float backgroundVignetteAlpha = 0.55f;
    constexpr double backgroundTimeWrap = 4096.0;

    double backgroundFrac (double x) noexcept { return x - std::floor (x); }
    double backgroundNear (double x) noexcept
    {
        const double f = backgroundFrac (x);
        return std::min (f, 1.0 - f);
    }
    double backgroundBand (double x, double width) noexcept
    {
        const double d = backgroundNear (x) / width;
        return std::exp (-0.5 * d * d);
    }

    // A stroke along a line: a straight grid line or light is filled as the rectangle it covers,
    // which costs the renderer a fraction of a path's raster under a clip of many rectangles (a
    // repaint of the lights alone has one), and covers the same pixels.
    void strokeGridLine (juce::Graphics& g, juce::Line<float> line, float thickness)
    {
        const float half = 0.5f * thickness;
        if (line.isVertical())
            g.fillRect (juce::Rectangle<float> (line.getStartX() - half, std::min (line.getStartY(), line.getEndY()), thickness,
                                                std::abs (line.getEndY() - line.getStartY())));
        else if (line.isHorizontal())
            g.fillRect (juce::Rectangle<float> (std::min (line.getStartX(), line.getEndX()), line.getStartY() - half,
                                                std::abs (line.getEndX() - line.getStartX()), thickness));
        else
            g.drawLine (line, thickness);
    }

    // Where a family's lines cross `bounds`: the first at or after its start, then every `spacing`.
    std::vector<float> gridLinePositions (float start, float end, float scroll, float spacing)
    {
        std::vector<float> positions;
        for (float p = firstGridLine (start, scroll, spacing); p < end; p += spacing)
            positions.push_back (p);
        return positions;
    }

    // Whether a stroke of this thickness along `line` can touch `clip`.
    bool strokeReaches (juce::Line<float> line, float thickness, juce::Rectangle<float> clip)
    {
        return juce::Rectangle<float> (line.getStart(), line.getEnd()).expanded (thickness + 1.0f).intersects (clip);
    }

    // Every stretch of `line` its light draws within reach of `clip`, in order, with what it is
    // drawn with; stretches too faint to show are left out. Painting and the lights' repaint
    // areas both walk the lines through here, so that they never disagree about what is lit.
    template <typename Draw>
    void forEachLitStretch (juce::Line<float> line, float weight, const GraphBackgroundState& state, float minor,
                            juce::Rectangle<float> clip, Draw&& draw)
    {
        const float segment = weight < 0.5f ? std::max (1.45f * minor, 16.0f) : std::max (0.85f * minor, 12.0f);
        const float share = (weight - backgroundMinorWeight) / (1.0f - backgroundMinorWeight);
        const float glowWidth = 2.4f + (4.2f - 2.4f) * share;
        const float coreWidth = 0.85f + 0.5f * share;
        const float length = line.getLength();
        const auto warp = [&state] (juce::Point<float> p) { return warpGridPoint (p, state.focus, state.gridMode, state.warpStrength); };

        for (float start = 0.0f; start < length; start += segment)
        {
            const float end = std::min (start + segment, length);
            GridLightStroke stroke;
            stroke.line = { warp (line.getPointAlongLine (start)), warp (line.getPointAlongLine (end)) };
            if (! strokeReaches (stroke.line, glowWidth, clip))
                continue;
            const auto middle = line.getPointAlongLine (0.5f * (start + end));
            const auto light = gridLightAt (state.lightingMode, middle + state.scroll, state.timeSeconds);
            stroke.alpha = weight * light.intensity;
            if (stroke.alpha < 0.025f)
                continue;
            stroke.glowWidth = glowWidth;
            stroke.coreWidth = coreWidth;
            stroke.colour = light.colour;
            draw (stroke);
        }
    }

    // One grid family (minor or major) over the background's bounds.
    class GridLinePainter
    {
    public:
        GridLinePainter (juce::Graphics& graphics, juce::Rectangle<float> area, const GraphBackgroundState& backgroundState,
                         float minorSpacing)
            : g (graphics), bounds (area), state (backgroundState), minor (minorSpacing),
              clip (graphics.getClipBounds().toFloat())
        {
        }

        // The lines of one family and their lights. A straight grid may draw its lines and its
        // lights apart (the lines do not move with time); a bent one draws each line with its
        // lights. Whatever lies wholly outside the clip is skipped: it would not change a pixel.
        void draw (juce::Colour colour, bool lightsOn, float spacing, float thickness, float weight,
                   bool withLines = true, bool withLights = true)
        {
            lineColour = tinted (colour);
            lights = lightsOn && state.lightingMode != GridLighting::off && withLights;
            width = thickness;
            lightWeight = weight;

            const auto columns = gridLinePositions (bounds.getX(), bounds.getRight(), state.scroll.x, spacing);
            const auto rows = gridLinePositions (bounds.getY(), bounds.getBottom(), state.scroll.y, spacing);

            if (! isGridWarped (state))
            {
                g.setColour (lineColour);
                if (withLines)
                {
                    for (const float x : columns)
                        if (reaches (verticalLine (x), width))
                            strokeGridLine (g, verticalLine (x), width);
                    for (const float y : rows)
                        if (reaches (horizontalLine (y), width))
                            strokeGridLine (g, horizontalLine (y), width);
                }
                for (const float x : columns)
                    drawLights (verticalLine (x));
                for (const float y : rows)
                    drawLights (horizontalLine (y));
                return;
            }

            for (const float x : columns)
            {
                drawWarped (verticalLine (x));
                drawLights (verticalLine (x));
            }
            for (const float y : rows)
            {
                drawWarped (horizontalLine (y));
                drawLights (horizontalLine (y));
            }
        }

    private:
        juce::Line<float> verticalLine (float x) const { return { x, bounds.getY(), x, bounds.getBottom() }; }
        juce::Line<float> horizontalLine (float y) const { return { bounds.getX(), y, bounds.getRight(), y }; }

        juce::Colour tinted (juce::Colour colour) const { return gridLineColour (colour, state.visibility); }

        juce::Point<float> warp (juce::Point<float> p) const
        {
            return warpGridPoint (p, state.focus, state.gridMode, state.warpStrength);
        }

        // Whether a stroke of this thickness along `line` can touch the clip.
        bool reaches (juce::Line<float> line, float thickness) const { return strokeReaches (line, thickness, clip); }

        void drawWarped (juce::Line<float> line)
        {
            // A bent line stays within its straight place and the bending disc around the focus.
            const auto disc = juce::Rectangle<float> (state.focus, state.focus).expanded (gridWarpRadius + minor + width + 1.0f);
            if (! reaches (line, width) && ! disc.intersects (clip))
                return;

            juce::Path path;
            path.startNewSubPath (warp (line.getStart()));
            const float length = line.getLength();
            for (float along = minor; along < length; along += minor)
                path.lineTo (warp (line.getPointAlongLine (along)));
            path.lineTo (warp (line.getEnd()));
            g.setColour (lineColour);
            g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        void drawLights (juce::Line<float> line)
        {
            if (! lights)
                return;
            forEachLitStretch (line, lightWeight, state, minor, clip, [this] (const GridLightStroke& stroke)
            {
                g.setColour (stroke.colour.withAlpha (0.17f * stroke.alpha));
                strokeGridLine (g, stroke.line, stroke.glowWidth);
                g.setColour (stroke.colour.withAlpha (0.78f * stroke.alpha));
                strokeGridLine (g, stroke.line, stroke.coreWidth);
            });
        }

        juce::Graphics& g;
        juce::Rectangle<float> bounds;
        const GraphBackgroundState& state;
        float minor;
        juce::Rectangle<float> clip;
        juce::Colour lineColour;
        bool lights = false;
        float width = 1.0f;
        float lightWeight = 1.0f;
    };
} // namespace

juce::Colour gridLineColour (juce::Colour colour, float visibility) noexcept
{
    const float v = std::min (visibility, 1.0f);
    if (! (v > 0.0f))
        return colour;
    colour = colour.interpolatedWith (juce::Colours::white, 0.78f * v);
    const float a = colour.getFloatAlpha();
    return colour.withAlpha (a + (std::max (0.48f, a) - a) * v);
}

float minorGridSpacing (const GraphViewTheme& theme, float zoom) noexcept
{
    const float z = std::isfinite (zoom) ? std::clamp (zoom, 0.6f, 2.0f) : 1.0f;
    const float spacing = static_cast<float> (theme.gridSpacing) * z;
    return spacing > 8.0f ? spacing : 8.0f;
}

float firstGridLine (float origin, float scroll, float spacing) noexcept
{
    const float offset = std::isfinite (scroll) ? std::fmod (-scroll, spacing) : 0.0f;
    const float first = origin + offset;
    return first < origin ? first + spacing : first;
}

juce::Point<float> warpGridPoint (juce::Point<float> point, juce::Point<float> focus, int mode, float strength) noexcept
{
    if (! (strength > 0.0f) || (mode != GridMode::gravity && mode != GridMode::frameDragging))
        return point;
    const float s = std::min (strength, 1.0f);
    const auto d = focus - point;
    const float distanceSquared = d.x * d.x + d.y * d.y;
    if (! (distanceSquared < gridWarpRadius * gridWarpRadius))
        return point;

    const float closeness = 1.0f - std::sqrt (distanceSquared) / gridWarpRadius;
    const float pull = closeness * closeness * s;
    if (mode == GridMode::gravity)
        return point + d * (0.65f * pull);

    const auto r = (point - focus) * (1.0f - 0.18f * pull);
    const float angle = 2.35f * pull;
    const float c = std::cos (angle), sn = std::sin (angle);
    return focus + juce::Point<float> (r.x * c - r.y * sn, r.x * sn + r.y * c);
}

GridLight backgroundGridLight (float x, float y, double timeSeconds)
{
    const double tau = std::fmod (timeSeconds, backgroundTimeWrap);
    const double m1 = backgroundBand (0.0038 * x + 0.0064 * y - 0.42 * tau, 0.06);
    const double u = backgroundBand (0.0056 * x - 0.0032 * y + 0.31 * tau + 0.37, 0.05);
    const double v = std::sin (2.15 * tau + 0.004 * x);
    const double intensity = std::clamp ((0.72 * u + m1) * (0.22 * v + 0.78), 0.0, 1.0);
    const double hue = backgroundFrac (0.055 * tau + 0.7 + 0.00022 * x + 0.00041 * y + 0.24 * u);
    return { juce::Colour::fromHSV (static_cast<float> (hue), 0.96f, 1.0f, 1.0f), static_cast<float> (intensity) };
}

GridLight gridLightAt (int lightingMode, juce::Point<float> point, double timeSeconds)
{
    if (lightingMode == GridLighting::pulses)
        return backgroundGridLight (point.x, point.y, timeSeconds);
    if (lightingMode != GridLighting::fractal)
        return {};

    const double tau = std::fmod (timeSeconds, backgroundTimeWrap);
    const double x = point.x, y = point.y;
    const auto first = backgroundGridLight (point.x, point.y, timeSeconds);

    auto second = backgroundGridLight (static_cast<float> (2.15 * x + 34.0 * std::sin (0.63 * tau)),
                                       static_cast<float> (2.15 * y + 27.0 * std::cos (0.51 * tau)), 1.17 * timeSeconds + 7.0);
    const double i2 = second.intensity * 0.44 * (0.26 * std::sin (1.11 * tau + 0.0021 * x - 0.0014 * y) + 0.74);

    const auto third = backgroundGridLight (static_cast<float> (4.6 * x + 48.0 * std::cos (0.91 * tau)),
                                            static_cast<float> (4.6 * y + 36.0 * std::sin (0.73 * tau)), 1.39 * timeSeconds + 23.0);
    const double a = std::sin (1.87 * tau - 0.0033 * x + 0.0021 * y);
    const double g1 = backgroundBand (0.011 * x - 0.014 * y + 1.35 * tau, 0.1);
    const double g2 = backgroundBand (0.007 * x + 0.009 * y - 0.72 * tau, 0.15);
    const double i3 = 0.18 * g1 * g2 + third.intensity * 0.24 * (0.32 * a + 0.68);

    const double j = std::clamp (0.38 * std::sin (0.96 * tau + 0.0017 * x + 0.0012 * y) + 0.62, 0.0, 1.0);
    const double i1 = first.intensity;
    const double intensity = j * std::clamp (i1 + i2 + i3, 0.0, 1.0);

    const double w1 = std::max (i1, 0.0001), w2 = std::max (i2, 0.0001), w3 = std::max (i3, 0.0001);
    const auto mean = [&] (float c1, float c2, float c3)
    {
        return static_cast<float> ((w1 * c1 + w2 * c2 + w3 * c3) / (w1 + w2 + w3));
    };
    const auto colour = juce::Colour::fromFloatRGBA (mean (first.colour.getFloatRed(), second.colour.getFloatRed(), third.colour.getFloatRed()),
                                                     mean (first.colour.getFloatGreen(), second.colour.getFloatGreen(), third.colour.getFloatGreen()),
                                                     mean (first.colour.getFloatBlue(), second.colour.getFloatBlue(), third.colour.getFloatBlue()),
                                                     1.0f);
    return { colour.interpolatedWith (juce::Colours::white, static_cast<float> (std::clamp (0.22 * i3, 0.0, 0.22))),
             static_cast<float> (intensity) };
}

bool isGridWarped (const GraphBackgroundState& state) noexcept
{
    return state.gridMode != GridMode::off && state.warpStrength > 0.0f;
}

bool hasTimedBackgroundLayer (const GraphBackgroundState& state) noexcept
{
    return state.lightingMode != GridLighting::off;
}

void paintGraphBackground (juce::Graphics& g, juce::Rectangle<float> bounds, const GraphViewTheme& theme,
                           const GraphBackgroundState& state, BackgroundLayer layer, const juce::Image* vignette)
{
    // The steps in their order; a layer draws the ones it owns. With lights, everything from the
    // first lit family on is timed, so that the timed layer over the timeless one composes what
    // the whole background draws. A bent grid has no layers: it is drawn whole.
    const bool split = layer != BackgroundLayer::whole && ! isGridWarped (state);
    const bool lit = hasTimedBackgroundLayer (state);
    const bool fractal = state.lightingMode == GridLighting::fractal;
    const bool timeless = ! split || layer == BackgroundLayer::timeless;
    const bool timed = ! split || layer == BackgroundLayer::timed;
    if (layer == BackgroundLayer::timed && ! split)
        return;

    if (timeless)
    {
        g.setGradientFill (juce::ColourGradient (toColour (theme.cBackgroundTop), bounds.getCentreX(), bounds.getY(),
                                                 toColour (theme.cBackground), bounds.getCentreX(), bounds.getBottom(), false));
        g.fillRect (bounds);
    }

    const float minor = minorGridSpacing (theme, state.zoom);
    const float major = static_cast<float> (std::max (1, theme.gridMajorEvery)) * minor;
    GridLinePainter lines (g, bounds, state, minor);
    // Minor lines: timeless; their lights (Fractal only): timed.
    if (timeless || (timed && fractal))
        lines.draw (toColour (theme.cGrid), fractal, minor, 0.5f, backgroundMinorWeight, timeless, timed);
    // Major lines: timed after lit minor lines, else timeless; their lights: timed.
    const bool majorLines = split ? (fractal ? timed : timeless) : true;
    if (majorLines || (timed && lit))
        lines.draw (toColour (theme.cGridMajor), lit, major, 0.75f, 1.0f, majorLines, timed);

    // The vignette covers the lights: timed when there are any.
    if (split ? (lit ? timed : timeless) : true)
    {
        if (vignette != nullptr && layer == BackgroundLayer::timed)
        {
            g.setOpacity (1.0f);   // an image is drawn with the current colour's opacity
            g.drawImage (*vignette, bounds);
        }
        else
            paintGraphBackgroundVignette (g, bounds, theme);
    }
}

juce::RectangleList<int> gridLightArea (juce::Rectangle<float> bounds, const GraphViewTheme& theme, const GraphBackgroundState& state)
{
    juce::RectangleList<int> area;
    if (! hasTimedBackgroundLayer (state) || bounds.isEmpty())
        return area;

    // The families paintGraphBackground lights: Fractal also lights the minor lines.
    const float minor = minorGridSpacing (theme, state.zoom);
    const float major = static_cast<float> (std::max (1, theme.gridMajorEvery)) * minor;
    struct Family { float spacing; float weight; };
    std::vector<Family> families;
    if (state.lightingMode == GridLighting::fractal)
        families.push_back ({ minor, backgroundMinorWeight });
    families.push_back ({ major, 1.0f });

    // One rectangle per lit line, over all its lit stretches with their glow and antialiasing: a
    // clip of many small rectangles costs the renderer more, per thing drawn, than the unlit
    // pixels between the stretches would.
    const auto walk = [&] (juce::Line<float> line, float weight)
    {
        juce::Rectangle<float> lit;
        forEachLitStretch (line, weight, state, minor, bounds, [&lit] (const GridLightStroke& stroke)
        {
            const auto covered = juce::Rectangle<float> (stroke.line.getStart(), stroke.line.getEnd())
                                     .expanded (0.5f * stroke.glowWidth + 1.0f);
            lit = lit.isEmpty() ? covered : lit.getUnion (covered);
        });
        if (! lit.isEmpty())
            area.addWithoutMerging (lit.getSmallestIntegerContainer());
    };
    for (const auto& family : families)
    {
        for (const float x : gridLinePositions (bounds.getX(), bounds.getRight(), state.scroll.x, family.spacing))
            walk ({ x, bounds.getY(), x, bounds.getBottom() }, family.weight);
        for (const float y : gridLinePositions (bounds.getY(), bounds.getBottom(), state.scroll.y, family.spacing))
            walk ({ bounds.getX(), y, bounds.getRight(), y }, family.weight);
    }
    return area;
}

juce::RectangleList<int> joinGridLightAreas (const juce::RectangleList<int>& first, const juce::RectangleList<int>& second)
{
    // A line's rectangle keeps its place across the line (x and width of a vertical one, y and
    // height of a horizontal one) and only grows or shrinks along it.
    const auto sameLine = [] (juce::Rectangle<int> a, juce::Rectangle<int> b)
    {
        const bool aVertical = a.getHeight() > a.getWidth(), bVertical = b.getHeight() > b.getWidth();
        if (aVertical != bVertical)
            return false;
        return aVertical ? a.getX() == b.getX() && a.getWidth() == b.getWidth() : a.getY() == b.getY() && a.getHeight() == b.getHeight();
    };
    std::vector<juce::Rectangle<int>> joined (first.begin(), first.end());
    for (const auto& area : second)
    {
        const auto match = std::find_if (joined.begin(), joined.end(), [&] (const auto& r) { return sameLine (r, area); });
        if (match != joined.end())
            *match = match->getUnion (area);
        else
            joined.push_back (area);
    }
    juce::RectangleList<int> result;
    for (const auto& area : joined)
        result.addWithoutMerging (area);
    return result;
}

void paintGraphBackgroundVignette (juce::Graphics& g, juce::Rectangle<float> bounds, const GraphViewTheme& theme)
{
    const auto vignette = toColour (theme.cVignette);
    g.setGradientFill (juce::ColourGradient (vignette.withAlpha (0.0f), bounds.getCentre(),
                                             vignette.withAlpha (backgroundVignetteAlpha), bounds.getBottomRight(), true));
    g.fillRect (bounds);
}

} // namespace Quorvane::Nimbrel::UI

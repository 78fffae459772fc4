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

            std::vector<float> columns, rows;
            for (float x = firstGridLine (bounds.getX(), state.scroll.x, spacing); x < bounds.getRight(); x += spacing)
                columns.push_back (x);
            for (float y = firstGridLine (bounds.getY(), state.scroll.y, spacing); y < bounds.getBottom(); y += spacing)
                rows.push_back (y);

            if (! isGridWarped (state))
            {
                g.setColour (lineColour);
                if (withLines)
                {
                    for (const float x : columns)
                        if (reaches (verticalLine (x), width))
                            g.drawLine (x, bounds.getY(), x, bounds.getBottom(), width);
                    for (const float y : rows)
                        if (reaches (horizontalLine (y), width))
                            g.drawLine (bounds.getX(), y, bounds.getRight(), y, width);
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
        bool reaches (juce::Line<float> line, float thickness) const
        {
            return juce::Rectangle<float> (line.getStart(), line.getEnd()).expanded (thickness + 1.0f).intersects (clip);
        }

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
            const float segment = lightWeight < 0.5f ? std::max (1.45f * minor, 16.0f) : std::max (0.85f * minor, 12.0f);
            const float share = (lightWeight - backgroundMinorWeight) / (1.0f - backgroundMinorWeight);
            const float glowWidth = 2.4f + (4.2f - 2.4f) * share;
            const float coreWidth = 0.85f + 0.5f * share;
            const float length = line.getLength();

            for (float start = 0.0f; start < length; start += segment)
            {
                const float end = std::min (start + segment, length);
                const juce::Line<float> lit { warp (line.getPointAlongLine (start)), warp (line.getPointAlongLine (end)) };
                if (! reaches (lit, glowWidth))
                    continue;
                const auto middle = line.getPointAlongLine (0.5f * (start + end));
                const auto light = gridLightAt (state.lightingMode, middle + state.scroll, state.timeSeconds);
                const float a = lightWeight * light.intensity;
                if (a < 0.025f)
                    continue;
                g.setColour (light.colour.withAlpha (0.17f * a));
                g.drawLine (lit, glowWidth);
                g.setColour (light.colour.withAlpha (0.78f * a));
                g.drawLine (lit, coreWidth);
            }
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

void paintGraphBackgroundVignette (juce::Graphics& g, juce::Rectangle<float> bounds, const GraphViewTheme& theme)
{
    const auto vignette = toColour (theme.cVignette);
    g.setGradientFill (juce::ColourGradient (vignette.withAlpha (0.0f), bounds.getCentre(),
                                             vignette.withAlpha (backgroundVignetteAlpha), bounds.getBottomRight(), true));
    g.fillRect (bounds);
}

} // namespace Quorvane::Nimbrel::UI

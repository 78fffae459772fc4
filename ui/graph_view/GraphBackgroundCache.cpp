#include "ui/graph_view/GraphBackgroundCache.h"

namespace Quorvane::Nimbrel::UI
{

GraphBackgroundCache::Key GraphBackgroundCache::keyFor (juce::Rectangle<int> bounds, const GraphViewTheme& theme,
                                                        const GraphBackgroundState& state, float scale)
{
    Key made;
    made.bounds = bounds;
    made.scale = scale;
    made.scroll = state.scroll;
    made.zoom = state.zoom;
    made.visibility = state.visibility;
    made.lightingMode = state.lightingMode;
    made.top = theme.cBackgroundTop;
    made.bottom = theme.cBackground;
    made.grid = theme.cGrid;
    made.gridMajor = theme.cGridMajor;
    made.vignette = theme.cVignette;
    made.gridSpacing = theme.gridSpacing;
    made.gridMajorEvery = theme.gridMajorEvery;
    return made;
}

void GraphBackgroundCache::invalidate()
{
    image = {};
    vignette = {};
    validArea = {};
}

bool GraphBackgroundCache::holds (juce::Rectangle<int> area, const GraphViewTheme& theme, const GraphBackgroundState& state,
                                  float scale) const
{
    return image.isValid() && ! isGridWarped (state) && keyFor (key.bounds, theme, state, scale) == key
        && validArea.contains (area);
}

void GraphBackgroundCache::paint (juce::Graphics& g, juce::Rectangle<int> bounds, const GraphViewTheme& theme,
                                  const GraphBackgroundState& state)
{
    if (bounds.isEmpty())
        return;

    // The bent grid changes with every step of the pointer: keeping it would cost more than it saves.
    if (isGridWarped (state))
    {
        paintGraphBackground (g, bounds.toFloat(), theme, state);
        return;
    }

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto wanted = keyFor (bounds, theme, state, scale);
    if (image.isNull() || ! (wanted == key))
    {
        // While a gesture scrolls or zooms, every paint shows another picture: keeping each would
        // cost a copy more than drawing it. A picture is kept from its second paint on.
        if (! (wanted == lastDirectKey))
        {
            lastDirectKey = wanted;
            paintGraphBackground (g, bounds.toFloat(), theme, state);
            return;
        }

        const auto width = std::max (1, juce::roundToInt (static_cast<float> (bounds.getWidth()) * scale));
        const auto height = std::max (1, juce::roundToInt (static_cast<float> (bounds.getHeight()) * scale));
        if (image.isNull() || image.getWidth() != width || image.getHeight() != height)
            image = juce::Image (juce::Image::ARGB, width, height, true);
        key = wanted;
        validArea = {};
        vignette = {};
        ++generation;
    }

    if (g.getClipBounds().getIntersection (bounds).isEmpty())
        return;

    // Drawn whole, never in parts: clipped fills shade the pixels along a clip's edge a little
    // differently, and the picture must not show where earlier repaints ended.
    if (validArea.isEmpty())
    {
        image.clear (image.getBounds());
        juce::Graphics cache (image);
        cache.addTransform (juce::AffineTransform::translation (static_cast<float> (-bounds.getX()), static_cast<float> (-bounds.getY()))
                                .scaled (scale));
        paintGraphBackground (cache, bounds.toFloat(), theme, state, BackgroundLayer::timeless);
        validArea = bounds;
    }

    g.setOpacity (1.0f);   // an image is drawn with the current colour's opacity
    if (scale == 1.0f)
        g.drawImageAt (image, bounds.getX(), bounds.getY());
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (static_cast<float> (bounds.getWidth()) / static_cast<float> (image.getWidth()),
                                                                     static_cast<float> (bounds.getHeight()) / static_cast<float> (image.getHeight()))
                                           .translated (bounds.getPosition().toFloat()));

    if (! hasTimedBackgroundLayer (state))
        return;
    if (vignette.isNull())
    {
        vignette = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics over (vignette);
        over.addTransform (juce::AffineTransform::translation (static_cast<float> (-bounds.getX()), static_cast<float> (-bounds.getY()))
                               .scaled (scale));
        paintGraphBackgroundVignette (over, bounds.toFloat(), theme);
    }
    paintGraphBackground (g, bounds.toFloat(), theme, state, BackgroundLayer::timed, &vignette);
}

} // namespace Quorvane::Nimbrel::UI

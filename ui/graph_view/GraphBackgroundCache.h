#pragma once

#include "ui/graph_view/GraphBackgroundPainter.h"

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::Nimbrel::UI
{

// The graph view's background kept in an image, so that a repaint of a cable, a node or a corner
// costs a copy of that corner instead of the grid. The image holds the timeless layer (gradient,
// grid lines, and the vignette when no light moves) at the paint's pixel scale, drawn whole at the
// second paint of the same picture (the first is drawn directly: a scroll or zoom gesture paints
// each picture once), and starts afresh when anything it was drawn from changes: size, pixel
// scale, scroll, zoom, theme, grid visibility or lighting mode. The moving lights are drawn
// over it live on every paint, and the vignette over them from an image of its own. A bent grid
// moves with the pointer and is drawn directly.
// Message thread only.
class GraphBackgroundCache
{
public:
    // What `paint` draws in `bounds` equals paintGraphBackground of the same arguments (a paint
    // with a clip may shade the pixels along the clip's edge by a step, as a direct one does).
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds, const GraphViewTheme& theme, const GraphBackgroundState& state);

    // Drops the image; the next paint draws anew.
    void invalidate();

    // How often the image was started afresh, and whether it holds all of `area` for this state
    // now (both for tests and benchmarks).
    [[nodiscard]] int getGeneration() const noexcept { return generation; }
    [[nodiscard]] bool holds (juce::Rectangle<int> area, const GraphViewTheme& theme, const GraphBackgroundState& state,
                              float scale = 1.0f) const;

private:
    // Everything the timeless layer depends on.
    struct Key
    {
        juce::Rectangle<int> bounds;
        float scale = 1.0f;
        juce::Point<float> scroll;
        float zoom = 1.0f;
        float visibility = 0.0f;
        int lightingMode = GridLighting::off;
        ThemeColour top, bottom, grid, gridMajor, vignette;
        int gridSpacing = 0, gridMajorEvery = 0;

        bool operator== (const Key&) const = default;
    };
    [[nodiscard]] static Key keyFor (juce::Rectangle<int> bounds, const GraphViewTheme& theme, const GraphBackgroundState& state,
                                     float scale);

    juce::Image image;
    juce::Rectangle<int> validArea;       // view coordinates: empty, or the whole picture
    juce::Image vignette;                 // whole, or null until lights need it
    Key key;
    Key lastDirectKey;                    // the picture last drawn directly
    int generation = 0;
};

} // namespace Quorvane::Nimbrel::UI

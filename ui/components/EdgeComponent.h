#pragma once

#include "engine/Graph.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// One cable of the graph view, laid out in view coordinates over its two pin dots. It strokes an
// S-shaped curve from the right middle of its source (output) pin's dot to the left middle of its
// target (input) pin's dot, over a shadow, in the colour of the source pin's kind, widened and
// tinted by the cable's signal activity. Clicks count only near the curve. Message thread only.
class EdgeComponent : public juce::Component
{
public:
    EdgeComponent (const GraphViewTheme& theme, PinComponent* source, PinComponent* target,
                   ThemeColour activityColour, float activityIntensity, const Loomwork::Graph::Edge& edge);

    [[nodiscard]] PinComponent* getSourcePin() const noexcept { return sourcePin; }
    [[nodiscard]] PinComponent* getTargetPin() const noexcept { return targetPin; }
    void setPins (PinComponent* source, PinComponent* target) noexcept;
    // Whether the cable joins these two pins, in either order.
    [[nodiscard]] bool connectsPins (const PinComponent* a, const PinComponent* b) const noexcept;

    [[nodiscard]] const Loomwork::Graph::Edge& getEdge() const noexcept { return edge; }

    void setSelected (bool shouldBeSelected);
    [[nodiscard]] bool isSelected() const noexcept { return selected; }

    // Set by the view when the target pin lies left of the source pin: the curve then bulges
    // outward at both ends.
    bool rightToLeft = false;
    // Grabbed by the user for re-routing, and the pointer's distances to both ends at the grab.
    bool grabbedForReroute = false;
    float dragDistanceToSource = 0.0f;
    float dragDistanceToTarget = 0.0f;
    // Signal activity: level (0..1, widens and brightens), glow (0..1, blends toward the activity
    // colour) and whether either changed since the last paint.
    float activityLevel = 0.0f;
    float activityGlow = 0.0f;
    bool activityChanged = false;

    void setActivityStyle (ThemeColour colour, float intensity);
    [[nodiscard]] ThemeColour getActivityColour() const noexcept { return activityColour; }
    [[nodiscard]] float getActivityIntensity() const noexcept { return activityIntensity; }

    // The stroke of the cable at its current activity: colour and width, then the shadow's width.
    struct Stroke
    {
        juce::Colour colour;
        float width = 0.0f;
        float shadowWidth = 0.0f;
    };
    [[nodiscard]] Stroke computeStroke() const;

    // The curve from the pins' current places, in this component's coordinates (also kept for
    // hit testing).
    const juce::Path& updatePath();
    [[nodiscard]] const juce::Path& getPath() const noexcept { return path; }

    // The cable's S-curve between two points; `mirrored` bends it outward at both ends.
    [[nodiscard]] static juce::Path makeCablePath (juce::Point<float> start, juce::Point<float> end, bool mirrored);

    // Whether a point lies closer than `hitDistance` to the curve last built.
    [[nodiscard]] bool isNearCurve (juce::Point<float> point) const;

    // Repaints the band along the curve that the cable's strokes can cover, in short pieces,
    // rather than the whole box between its pins: what a change of activity needs.
    void repaintAlongCurve();

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

    // Clicks closer than this to the curve hit the cable.
    static constexpr float hitDistance = 5.0f;

private:
    GraphViewTheme theme;
    PinComponent* sourcePin;
    PinComponent* targetPin;
    ThemeColour activityColour;
    float activityIntensity;
    Loomwork::Graph::Edge edge;
    bool selected = false;
    juce::Path path;
};

} // namespace Quorvane::Nimbrel::UI

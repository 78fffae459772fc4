#pragma once

#include "engine/Graph.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// One cable of the graph view, laid out in view coordinates over its two pin dots. It strokes a
// curve from its source (output) pin to its target (input) pin in the colour of the source pin's
// kind, brightened and widened by the cable's signal activity. Message thread only.
class EdgeComponent : public juce::Component
{
public:
    EdgeComponent (const GraphViewTheme& theme, PinComponent* source, PinComponent* target,
                   ThemeColour activityColour, float activityIntensity, const Loomwork::Graph::Edge& edge);

    [[nodiscard]] PinComponent* getSourcePin() const noexcept { return sourcePin; }
    [[nodiscard]] PinComponent* getTargetPin() const noexcept { return targetPin; }
    void setPins (PinComponent* source, PinComponent* target) noexcept;

    [[nodiscard]] const Loomwork::Graph::Edge& getEdge() const noexcept { return edge; }

    void setSelected (bool shouldBeSelected);
    [[nodiscard]] bool isSelected() const noexcept { return selected; }

    // Set when the target pin lies left of the source pin.
    bool rightToLeft = false;
    // Grabbed by the user for re-routing, and the pointer's distances to both ends at the grab.
    bool grabbedForReroute = false;
    float dragDistanceToSource = 0.0f;
    float dragDistanceToTarget = 0.0f;
    // Signal activity 0..1 (level and glow) and whether it changed since the last paint.
    float activityLevel = 0.0f;
    float activityGlow = 0.0f;
    bool activityChanged = false;

    void setActivityStyle (ThemeColour colour, float intensity);
    [[nodiscard]] ThemeColour getActivityColour() const noexcept { return activityColour; }
    [[nodiscard]] float getActivityIntensity() const noexcept { return activityIntensity; }

    // Where the curve starts and ends, in this component's coordinates; set by the view when it
    // places the cable over its pins.
    void setCurveEnds (juce::Point<float> sourceEnd, juce::Point<float> targetEnd);

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

    static constexpr float hitDistance = 5.0f;

private:
    [[nodiscard]] juce::Path makeCurve() const;
    [[nodiscard]] juce::Colour kindColour() const;

    GraphViewTheme theme;
    PinComponent* sourcePin;
    PinComponent* targetPin;
    ThemeColour activityColour;
    float activityIntensity;
    Loomwork::Graph::Edge edge;
    bool selected = false;
    juce::Point<float> curveStart, curveEnd;
};

} // namespace Quorvane::Nimbrel::UI

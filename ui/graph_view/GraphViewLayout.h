#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::Nimbrel::UI
{

// The regions of the graph view, in its local coordinates; the canvas draws each of its parts
// into one of them.
struct GraphViewLayout
{
    juce::Rectangle<float> bounds;
    juce::Rectangle<float> topBar;
    juce::Rectangle<float> graphArea;
    juce::Rectangle<float> moduleDock;
    juce::Rectangle<float> verticalScrollBar;
    juce::Rectangle<float> horizontalScrollBar;
    juce::Rectangle<float> inspectorArea;
    juce::Rectangle<float> mainArea;
    juce::Rectangle<float> sidePanelArea;
    float rightEdgeX = 0.0f;

    static constexpr float topBarHeight = 54.0f;
    static constexpr float scrollBarThickness = 10.0f;
    static constexpr float moduleDockWidth = 321.0f;
    static constexpr float moduleDockClearance = 80.0f;   // graph width the dock always leaves
    static constexpr float inspectorWidth = 320.0f;
    static constexpr float sidePanelWidth = 260.0f;
    static constexpr float sidePanelClearance = 40.0f;
    static constexpr float sidePanelGap = 22.0f;
};

} // namespace Quorvane::Nimbrel::UI

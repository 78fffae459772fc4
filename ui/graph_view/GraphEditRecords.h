#pragma once

#include "engine/Graph.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>

namespace Quorvane::Nimbrel::UI
{

// One module of a move gesture: where it was and where it ended, in graph units.
struct NodeMove
{
    Loomwork::Uuid nodeId;
    juce::Point<float> before;
    juce::Point<float> after;
};

// The inline editor of a host node resized by one gesture: its expanded size before and after, in
// the node's own units (unzoomed pixels).
struct NodeEditorResize
{
    Loomwork::Uuid nodeId;
    int widthBefore = 0, heightBefore = 0;
    int widthAfter = 0, heightAfter = 0;

    [[nodiscard]] bool changesSize() const noexcept { return widthBefore != widthAfter || heightBefore != heightAfter; }
};

// A cable as a deletion saved it, so that undo puts it back with its identity at its old place in
// the graph's edge order.
struct SavedEdgeRecord
{
    Loomwork::Graph::Edge edge;
    std::uint64_t position = 0;   // index in the graph's edge order when saved
    bool hasPosition = false;     // the edge order held the cable
    bool selected = false;
};

// What a parameter widget reports when its gesture ends. Values are typed by the parameter's type
// (float as double, integer and choice as int, toggle as bool, text as string); void when the
// reporter has none.
struct ParameterValueChange
{
    std::string parameterId;
    juce::var before;
    juce::var after;
};

} // namespace Quorvane::Nimbrel::UI

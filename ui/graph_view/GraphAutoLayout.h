#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// A node as the layout sees it: its top-left and its size, in graph units.
struct LayoutBox
{
    juce::Point<float> position;
    float width = 0.0f;
    float height = 0.0f;
};

// A cable between two boxes, by their indices. A cable from a box to itself is ignored; two
// cables between one pair count twice.
struct LayoutLink
{
    std::size_t from = 0;
    std::size_t to = 0;
};

// Left to right, then top to bottom; x within 0.001 counts as equal.
[[nodiscard]] bool isBeforeInPositionOrder (juce::Point<float> a, juce::Point<float> b) noexcept;

// Columns by signal flow: each box in the column of its longest path from a source, boxes on or
// behind a cycle by their current x (220 units a column). The column order is refined to reduce
// crossings; columns start at x 40 with 112 between them and are centred against the tallest,
// 30 between boxes. Returns the new position of every box, in the order given.
[[nodiscard]] std::vector<juce::Point<float>> arrangeInColumns (const std::vector<LayoutBox>& boxes,
                                                                const std::vector<LayoutLink>& links);

// Lines the boxes up one after another 24 units apart from their common top-left: axis 0 in one
// row, left to right; axis 1 in one column, top to bottom. Fewer than two boxes stay where they
// are. Returns the new position of every box, in the order given.
[[nodiscard]] std::vector<juce::Point<float>> alignInLine (const std::vector<LayoutBox>& boxes, int axis);

} // namespace Quorvane::Nimbrel::UI

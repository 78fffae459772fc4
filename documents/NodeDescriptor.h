#pragma once

#include "engine/NodeProcessor.h"
#include "ui/components/GraphViewTheme.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Quorvane::Nimbrel::Serialization
{

// A 2-D affine transform (row-major 2 x 3), as much of one as the node descriptors need.
struct NodeTransform
{
    float mat00 = 1.0f, mat01 = 0.0f, mat02 = 0.0f;
    float mat10 = 0.0f, mat11 = 1.0f, mat12 = 0.0f;

    [[nodiscard]] static NodeTransform translation (float x, float y) noexcept { return { 1.0f, 0.0f, x, 0.0f, 1.0f, y }; }
    [[nodiscard]] static NodeTransform scale (float factor) noexcept { return { factor, 0.0f, 0.0f, 0.0f, factor, 0.0f }; }
    [[nodiscard]] float translationX() const noexcept { return mat02; }
    [[nodiscard]] float translationY() const noexcept { return mat12; }

    friend bool operator== (const NodeTransform&, const NodeTransform&) = default;
};

// The editor's record of how one module is shown: its view kind, a copy of the theme it is drawn
// with, selection, colour and placement, and per-module editor data. Message thread.
struct NodeDescriptor
{
    enum Kind : std::int32_t
    {
        plainNode = 0,   // a plain node view
        hostNode = 1     // a node view that hosts the module's editor panel
    };

    std::int32_t kind = plainNode;
    GraphViewTheme theme;
    std::shared_ptr<Loomwork::NodeProcessor> processor;
    bool selected = false;
    ThemeColour backgroundColour;
    float zoom = 0.0f;           // 1.0 when read from a document
    float positionX = 0.0f;
    float positionY = 0.0f;
    NodeTransform translation;
    NodeTransform scale;
    juce::ValueTree nodeData { "nd-node-data" };   // "expanded", "expandedWidth", "expandedHeight", ...
};

// Module identity -> its record; replacing an entry destroys the previous record.
using NodeDescriptorMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<NodeDescriptor>>;

// The module with this id in the graph, or null.
[[nodiscard]] const Loomwork::NodeProcessor* findProcessor (const Loomwork::Graph& graph, Loomwork::Uuid id);

// Sets the "nd-" properties on `tree` ("nd-kind" only for kinds 0 and 1) and appends the node
// data as its child.
void writeNodeDescriptor (const NodeDescriptor& descriptor, juce::ValueTree& tree);

// A new record from a descriptor tree; anything absent or unreadable keeps its default. The
// processor is left empty for the caller to set.
[[nodiscard]] std::unique_ptr<NodeDescriptor> readNodeDescriptor (const juce::ValueTree& tree);

} // namespace Quorvane::Nimbrel::Serialization

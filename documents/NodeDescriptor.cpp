/*
 * Converts a module's editor record to and from the "nd-" properties of a ValueTree, and looks up
 * a graph node as a processor. Writing stores only the offsets of the translation and leaves out
 * zoom, scale, theme and processor; reading sets zoom and scale to 1 and leaves the other two as a
 * new record has them. The editor data travels as a copied child tree, so record and document
 * never share it.
 */
#include "documents/NodeDescriptor.h"

#include "documents/ParameterState.h"
#include "engine/Graph.h"
#include "engine/ParameterVars.h"

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    const juce::Identifier kindKey { "nd-kind" };
    const juce::Identifier selectedKey { "nd-selected" };
    const juce::Identifier backgroundKey { "nd-cNodeBackgroundCurrent" };
    const juce::Identifier positionXKey { "nd-position-x" };
    const juce::Identifier positionYKey { "nd-position-y" };
    const juce::Identifier translationXKey { "nd-translation-x" };
    const juce::Identifier translationYKey { "nd-translation-y" };
    const juce::Identifier nodeDataType { "nd-node-data" };
} // namespace

void writeNodeDescriptor (const NodeDescriptor& descriptor, juce::ValueTree& tree)
{
    // Another kind is left out, and the reader then takes the record for a plain node.
    if (descriptor.kind == NodeDescriptor::plainNode || descriptor.kind == NodeDescriptor::hostNode)
        tree.setProperty (kindKey, descriptor.kind, nullptr);

    tree.setProperty (selectedKey, descriptor.selected, nullptr);
    // The colour goes through a signed 32-bit value with its bits unchanged: 0xFF000000 is stored
    // as -16777216, and the reader's cast back to unsigned restores it.
    tree.setProperty (backgroundKey, static_cast<int> (static_cast<std::int32_t> (descriptor.backgroundColour.argb)), nullptr);
    tree.setProperty (positionXKey, static_cast<double> (descriptor.positionX), nullptr);
    tree.setProperty (positionYKey, static_cast<double> (descriptor.positionY), nullptr);
    tree.setProperty (translationXKey, static_cast<double> (descriptor.translation.translationX()), nullptr);
    tree.setProperty (translationYKey, static_cast<double> (descriptor.translation.translationY()), nullptr);

    // A ValueTree can have only one parent, so a copy is appended and the record keeps its own
    // tree.
    if (descriptor.nodeData.isValid())
        tree.appendChild (descriptor.nodeData.createCopy(), nullptr);
}

std::unique_ptr<NodeDescriptor> readNodeDescriptor (const juce::ValueTree& tree)
{
    auto descriptor = std::make_unique<NodeDescriptor>();

    descriptor->kind = tree.hasProperty (kindKey) && varToInt32 (tree[kindKey]) == 1 ? NodeDescriptor::hostNode
                                                                                      : NodeDescriptor::plainNode;
    descriptor->selected = static_cast<bool> (tree[selectedKey]);
    descriptor->backgroundColour = ThemeColour { static_cast<std::uint32_t> (varToInt32 (tree[backgroundKey])) };
    descriptor->zoom = 1.0f;
    descriptor->positionX = Loomwork::varToFiniteFloat (tree[positionXKey]);
    descriptor->positionY = Loomwork::varToFiniteFloat (tree[positionYKey]);

    // With neither offset saved, the position stands in for the translation. One saved offset is
    // enough to turn this off for both axes.
    const bool hasTranslation = tree.hasProperty (translationXKey) || tree.hasProperty (translationYKey);
    const auto translationX = hasTranslation ? Loomwork::varToFiniteFloat (tree[translationXKey]) : descriptor->positionX;
    const auto translationY = hasTranslation ? Loomwork::varToFiniteFloat (tree[translationYKey]) : descriptor->positionY;

    descriptor->translation = NodeTransform::translation (translationX, translationY);
    descriptor->scale = NodeTransform::scale (1.0f);

    if (const auto nodeData = tree.getChildWithName (nodeDataType); nodeData.isValid())
        descriptor->nodeData = nodeData.createCopy();

    return descriptor;
}

const Loomwork::NodeProcessor* findProcessor (const Loomwork::Graph& graph, Loomwork::Uuid id)
{
    const auto node = graph.nodes.find (id);
    // The cast also gives null for a node that exists but is not a processor.
    return node != graph.nodes.end() ? dynamic_cast<const Loomwork::NodeProcessor*> (node->second.get()) : nullptr;
}

} // namespace Quorvane::Nimbrel::Serialization

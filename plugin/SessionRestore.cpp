/*
 * Turns the host's bytes into a session in steps that can each refuse or fall back. The block is
 * checked and decoded to a tree first; the side parts and the graph are then read from that tree
 * independently of each other. The side parts fall back to defaults, whereas a damaged graph is
 * answered with a report and no change to the caller's objects.
 */
#include "plugin/SessionRestore.h"

#include "documents/GraphStateTreeReader.h"
#include "documents/ValueTreeBlobCheck.h"
#include "documents/VariantForms.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace Ids = SessionTreeIds;

namespace
{
    const juce::Identifier idNodes { "nodes" };
    const juce::Identifier idEdges { "edges" };

    // Both collections have to be present, but they may be empty. A missing graph child fails here
    // too, because looking up a child of an invalid tree gives an invalid tree.
    bool hasGraphCollections (const juce::ValueTree& graphChild)
    {
        return graphChild.getChildWithName (idNodes).isValid() && graphChild.getChildWithName (idEdges).isValid();
    }

    Serialization::GraphLoadReport refusedGraphReport (const juce::ValueTree& graphChild)
    {
        Serialization::GraphLoadReport report;
        report.sourceKind = Serialization::GraphLoadSource::sourceHostState;
        report.name = "DAW/session state";
        // The text tells a graph child that is absent from one that is there but lacks a
        // collection.
        report.issues.push_back ({ Serialization::GraphLoadIssueKind::invalidGraphData, "Patch", {}, {}, {},
                                   graphChild.isValid() ? "The saved graph has no modules or cables collection."
                                                        : "The saved state has no graph." });
        return report;
    }

    // A missing property gives false, and so does a text value such as "true": the kind is tested
    // before the conversion.
    bool flag (const juce::ValueTree& tree, const juce::Identifier& key)
    {
        const auto* value = tree.getPropertyPointer (key);
        return value != nullptr && (value->isBool() || value->isInt() || value->isInt64() || value->isDouble())
               && static_cast<bool> (*value);
    }
} // namespace

juce::ValueTree decodeHostState (const void* data, int sizeInBytes, juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& why)
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return juce::ValueTree {};
    };

    // Nothing was stored, so there is nothing to tell the user: `whyNot` is set to an empty text,
    // replacing what it held.
    if (data == nullptr || sizeInBytes <= 0)
        return refuse ({});

    // Damaged and cut blocks are refused before the framework's reader sees them: it would take
    // a cut block for a smaller whole tree, and trusts counts and texts that can exhaust the host.
    const auto size = static_cast<std::size_t> (sizeInBytes);
    if (! Serialization::isCompleteValueTreeBlob (data, size))
        return refuse ("The state the host stored (" + juce::String (sizeInBytes)
                       + " bytes) is damaged or cut short: it is not one whole saved session.");

    auto tree = juce::ValueTree::readFromData (data, size);
    // A foreign type name comes from the data and may be long, so the sentence quotes at most its
    // first 64 characters.
    if (! tree.hasType (Ids::root))
        return refuse ("The state the host stored is not a Nimbrel session (its data is of the kind \""
                       + tree.getType().toString().substring (0, 64) + "\").");
    return tree;
}

SessionTreeParts readSessionTreeParts (const juce::ValueTree& state)
{
    SessionTreeParts parts;
    parts.layout = readEditorLayoutTree (state.getChildWithName (Ids::ui));
    parts.document = Serialization::readPatchDocumentTree (state);
    parts.variantRuntime = Serialization::readVariants (state.getChildWithName (Ids::variantRuntime));

    // Without this child the tree is invalid and has no properties, so both flags below come out
    // false.
    const auto hostRuntime = state.getChildWithName (Ids::hostRuntime);
    parts.killDspOnTransportStop = flag (hostRuntime, Ids::killDspOnTransportStop);
    parts.pluginMixFrozen = flag (hostRuntime, Ids::pluginMixFrozen);
    return parts;
}

Serialization::GraphLoadReport restoreSessionGraph (const juce::ValueTree& state, Loomwork::Graph& graph,
                                                    Serialization::NodeDescriptorMap& descriptors,
                                                    Serialization::GraphRateSettings& settings)
{
    const auto graphChild = state.getChildWithName (Ids::graph);
    if (! hasGraphCollections (graphChild))
        return refusedGraphReport (graphChild);

    return Serialization::restoreGraphFromValueTree (graphChild, &graph, descriptors, settings,
                                                     Serialization::GraphLoadSource::sourceHostState,
                                                     "DAW/session state", "Patch");
}

juce::String settledActiveVariantName (const juce::String& stored, const Serialization::VariantSet& variants)
{
    const auto name = stored.trim();
    if (name.isEmpty())
        return "Default";
    // The name keeps its stored spelling: " default " comes back as "default", not "Default", so
    // code that looks for the base variant has to compare without regard to case.
    if (name.equalsIgnoreCase ("Default") || Serialization::findVariant (variants, name) != nullptr)
        return name;
    return "Default";
}

} // namespace Quorvane::Nimbrel::Plugin

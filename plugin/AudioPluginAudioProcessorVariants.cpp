// Data the processor derives from the loaded patch's variants and the live graph: the host program
// of the active variant and the parameters whose edits do not mark the patch's values modified.
// Message thread.

#include "plugin/AudioPluginAudioProcessor.h"

#include "compiler/VariantScopeComparison.h"
#include "documents/VariantCapture.h"
#include "engine/ParameterSets.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

using Loomwork::Graph;
using Loomwork::Parameter;
using ParameterSet = std::unordered_set<const Parameter*>;

namespace
{
    // Caps how many list entries can have a host program. An active variant beyond the 127th
    // reports program 0, the same number as the base.
    constexpr int maximumVariantPrograms = 127;

    // Parameters whose pin receives a cable, in this graph and every inner graph below it.
    void collectCableDrivenParameters (Graph& graph, ParameterSet& parameters)
    {
        // Inner graphs are collected under this graph's lock but visited after its release, so
        // this function does not hold an outer and an inner graph's mutex at once.
        std::vector<Processors::SubmoduleProcessor*> submodules;
        {
            const std::lock_guard lock (graph.mutex);

            for (const auto& [edgeId, edge] : graph.edges)
            {
                const auto node = graph.nodes.find (edge.toNode);
                auto* processor = node != graph.nodes.end() ? dynamic_cast<Loomwork::NodeProcessor*> (node->second.get()) : nullptr;
                if (processor == nullptr)
                    continue;

                // An edge counts only if its target pin maps to a parameter key and the node has
                // that parameter; other cables add nothing. The set stores addresses, which are
                // valid only as long as the node's parameters exist.
                if (const auto key = processor->pinParameterKeys.find (edge.toPin); key != processor->pinParameterKeys.end())
                    if (const auto parameter = processor->parameters.find (key->second); parameter != processor->parameters.end())
                        parameters.insert (&parameter->second);
            }

            for (const auto& [nodeId, node] : graph.nodes)
                if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()))
                    submodules.push_back (submodule);
        }

        for (auto* submodule : submodules)
            collectCableDrivenParameters (submodule->innerGraph(), parameters);
    }

    // Walks the stored scope alongside the live graph. Entries whose module is gone and keys the
    // module no longer has are skipped, and nested scopes are followed into the matching inner
    // graph.
    void collectVariantHeldParameters (const Serialization::VariantScopeState& scope, Graph& graph, ParameterSet& parameters)
    {
        for (const auto& entry : scope.modules)
        {
            const auto node = Loomwork::findScopeEntryModule (graph, entry);
            if (node == nullptr)
                continue;

            for (const auto& [key, value] : entry.values)
                if (const auto parameter = node->parameters.find (key); parameter != node->parameters.end())
                    if (Serialization::isParameterCapturedByVariant (*node, key, parameter->second, Serialization::CaptureTarget::Variant))
                        parameters.insert (&parameter->second);

            if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()); submodule != nullptr && entry.nested != nullptr)
                collectVariantHeldParameters (*entry.nested, submodule->innerGraph(), parameters);
        }
    }
} // namespace

void AudioPluginAudioProcessor::refreshVariantTracking()
{
    const auto activeName = session.activeVariantName.trim();
    const bool variantActive = ! Serialization::isReservedVariantName (activeName);
    const auto& variants = session.patchDocument.variants.variants;

    int program = 0;
    if (variantActive)
    {
        // With 200 variants, only indices 0 to 126 are searched. The active one at index 2 gives
        // program 3, while one at index 130 is not reached and program stays 0.
        const auto searched = std::min (static_cast<int> (variants.size()), maximumVariantPrograms);
        for (int index = 0; index < searched && program == 0; ++index)
            if (variants[static_cast<std::size_t> (index)].name.equalsIgnoreCase (activeName))
                program = index + 1;
    }

    // The flag is raised only when the number really changes, for instance when deleting an
    // earlier variant moves the active one from program 3 to 2.
    if (currentProgramIndex.exchange (program) != program)
        programListChanged = true;

    // Both sets are emptied before the graph check so that no pointers to an earlier graph's
    // parameters remain when there is none.
    variantHeldParameters.clear();
    cableDrivenParameters.clear();

    if (graph == nullptr)
        return;

    collectCableDrivenParameters (*graph, cableDrivenParameters);

    if (variantActive)
        if (const auto* variant = Serialization::findVariant (session.patchDocument.variants, activeName))
            collectVariantHeldParameters (variant->scope, *graph, variantHeldParameters);
}

// Compares the live graph with what is stored for the active entry. With nothing to compare
// against, such as no graph, an empty base or an unknown name, the answer is false.
bool AudioPluginAudioProcessor::isActiveVariantModified()
{
    if (graph == nullptr)
        return false;

    const auto& variants = session.patchDocument.variants;
    const Serialization::VariantScopeState* reference = nullptr;

    if (Serialization::isReservedVariantName (session.activeVariantName))
    {
        // committedBase comes first, since defaultScope can already contain folded live edits.
        reference = ! variants.committedBase.isEmpty() ? &variants.committedBase
                  : ! variants.defaultScope.isEmpty()  ? &variants.defaultScope
                                                       : nullptr;
    }
    else if (const auto* variant = Serialization::findVariant (variants, session.activeVariantName))
    {
        reference = &variant->scope;
    }

    return reference != nullptr && ! Compiler::variantScopeMatchesGraph (*reference, *graph);
}

// Fills only what is empty, so repeated calls keep an existing base. Commands call it before they
// fold into or apply the base.
Serialization::VariantSet& AudioPluginAudioProcessor::ensureVariantBase (Serialization::VariantSet& set, Graph& graph,
                                                                          Serialization::VariantScopeState* seed)
{
    if (set.defaultScope.isEmpty())
    {
        if (seed != nullptr && ! seed->isEmpty())
        {
            // The seed is moved out and left empty for its owner. Its entries are then resolved
            // against this graph, a step the captured branch does not need.
            set.defaultScope = std::exchange (*seed, {});
            Loomwork::resolveParameterSetNodes (set.defaultScope, graph);
        }
        else
        {
            set.defaultScope = Serialization::captureGraphScope (graph, Serialization::CaptureTarget::Base, true);
        }
    }

    // The committed copy is taken once and not refreshed here, so later folds change defaultScope
    // alone and a revert can return to this state. If the capture was empty, both stay empty,
    // which is why readers test isEmpty.
    if (set.committedBase.isEmpty())
        set.committedBase = set.defaultScope;

    return set;
}

} // namespace Quorvane::Nimbrel::Plugin

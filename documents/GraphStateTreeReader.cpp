/*
 * Rebuilds a graph and its nested submodule graphs from a ValueTree. After a check on the number
 * of modules, restoreScope has restoreThroughStaging run restoreGraphTree on a staging graph.
 * There modules come first, then cables, then descriptors, since the later two look up modules
 * restored before them. A submodule leads back into restoreScope for its inner graph, with one
 * TreeRestore shared by all levels. A bad module, cable or descriptor becomes an issue in the
 * report while the rest carries on.
 */
#include "documents/GraphStateTreeReader.h"

#include "documents/NodeParameterTree.h"
#include "documents/SavedConnections.h"
#include "documents/StagingGraphLoad.h"
#include "documents/Utf8Text.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::Uuid;

namespace
{
    // What one restore shares across its nested graphs.
    struct TreeRestore
    {
        std::unordered_set<Uuid> moduleIds;   // every module identity restored so far, at any depth
        // Number of submodule graphs currently being restored inside one another: 0 in the root
        // graph, 1 in a submodule placed directly in it.
        int depth = 0;
    };

    // Returns void, so callers can write `return addIssue (...)` to report a problem and leave in
    // one statement.
    void addIssue (GraphLoadReport& report, GraphLoadIssueKind kind, const std::string& scope, std::string module,
                   std::string message)
    {
        report.issues.push_back ({ kind, scope, std::move (module), {}, {}, std::move (message) });
    }

    // 32 hexadecimal digits; dashes are ignored and the whole may stand in braces.
    std::optional<Uuid> parseSavedUuid (const juce::String& text)
    {
        // The common braced form shrinks from 38 characters to 36 without its braces and to 32
        // without its four dashes. A lone brace is not stripped and fails the digit test below.
        auto digits = text.trim();

        if (digits.startsWithChar ('{') && digits.endsWithChar ('}'))
            digits = digits.substring (1, digits.length() - 1);

        digits = digits.removeCharacters ("-");

        // Both tests are needed before the conversion: the length keeps the 16 substrings in
        // range, and the digit check matters because getHexValue32 does not report a bad
        // character.
        if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        std::array<uuids::uuid::value_type, 16> bytes {};
        // Byte i comes from characters 2i and 2i + 1; the last one, i = 15, reads characters 30
        // and 31.
        for (int i = 0; i < 16; ++i)
            bytes[static_cast<std::size_t> (i)] = static_cast<uuids::uuid::value_type> (digits.substring (2 * i, 2 * i + 2).getHexValue32());

        return Uuid (bytes);
    }

    // Declared ahead because the recursion is mutual: restoreScope reaches restoreModule, which
    // reaches restoreSubmoduleGraphTree, which calls restoreScope again.
    GraphLoadReport restoreScope (const juce::ValueTree& tree, Graph* destination, NodeDescriptorMap& descriptors,
                                  GraphRateSettings& settings, GraphLoadSource sourceKind, const std::string& name,
                                  const std::string& scope, TreeRestore& restore);

    // The module entries of a graph tree and of its submodules' graphs, counting no further than
    // `limit`, to any depth up to the nesting the reader accepts.
    std::size_t countDeclaredModules (const juce::ValueTree& tree, std::size_t limit, int depth = 0)
    {
        // An invalid tree or a missing "nodes" child has no children and counts as 0.
        const auto nodes = tree.getChildWithName ("nodes");
        auto count = static_cast<std::size_t> (nodes.getNumChildren());

        // Same bound as in restoreSubmoduleGraphTree: graphs below this depth are refused there,
        // so their modules are not counted here.
        if (depth >= maximumSubmoduleNesting)
            return count;

        for (const auto& entry : nodes)
        {
            // Once over the limit the exact number no longer matters, so the result may be too low
            // but is still above `limit`.
            if (count > limit)
                break;

            // The inner graph may stand inside a "submodule-graph" holder or directly under the
            // entry; the holder wins. restoreSubmoduleGraphTree looks in the same order, and the
            // two must agree or the count would cover other graphs than the restore.
            auto nested = entry.getChildWithName ("submodule-graph").getChildWithName ("GraphState");
            if (! nested.isValid())
                nested = entry.getChildWithName ("GraphState");

            // The nested call gets only what is left of the limit. With a limit of 100 and 30
            // counted so far it may go up to 70; if it returns 71, the sum of 101 is over the
            // limit. The std::min keeps the unsigned subtraction from wrapping.
            if (nested.isValid())
                count += countDeclaredModules (nested, limit - std::min (count, limit), depth + 1);
        }

        return count;
    }

    // Restores the inner graph of a submodule and does nothing for other modules. The submodule is
    // not yet part of the staging graph at this point.
    void restoreSubmoduleGraphTree (NodeProcessor& module, const juce::ValueTree& entry, GraphLoadReport& report,
                                    const std::string& nestedScope, TreeRestore& restore)
    {
        auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (&module);
        if (submodule == nullptr)
            return;

        auto nestedRoot = entry.getChildWithName ("submodule-graph").getChildWithName ("GraphState");
        if (! nestedRoot.isValid())
            nestedRoot = entry.getChildWithName ("GraphState");

        // Too deep a graph costs only itself: the submodule is still restored, without the saved
        // inner graph, and the issue names the nested scope.
        if (nestedRoot.isValid() && restore.depth >= maximumSubmoduleNesting)
        {
            addIssue (report, GraphLoadIssueKind::invalidGraphData, nestedScope, {}, "The submodules are nested too deeply to restore.");
        }
        else if (nestedRoot.isValid())
        {
            // Raised only around the nested restore, so that sibling submodules start from the
            // same depth.
            ++restore.depth;
            auto nested = restoreScope (nestedRoot, &submodule->innerGraph(), submodule->innerDescriptors, submodule->rateSettings,
                                        report.sourceKind, report.name, nestedScope, restore);
            --restore.depth;
            mergeNestedReport (report, std::move (nested));
        }

        // Runs with or without a saved inner graph. It has to come after the inner graph is in
        // place and before the holder's cables are connected, which happens once all modules of
        // the scope are done.
        submodule->rebuildSubmodulePins (false);
    }

    // Restores one module entry into the staging graph. An early return leaves the module out, so
    // modulesDeclared minus modulesRestored is the number of modules lost.
    void restoreModule (Graph& staging, const juce::ValueTree& entry, RestoredModuleMap& modules,
                        std::unordered_map<std::string, std::string>& namesById, Loomwork::NodeNameIndex& names,
                        GraphLoadReport& report, const std::string& scope, TreeRestore& restore)
    {
        ++report.modulesDeclared;

        const auto type = entry.getType().toString().toStdString();
        const auto savedName = entry["name"].toString().toStdString();
        const auto idText = entry["id"].toString().toStdString();
        const auto label = moduleLabel (savedName, type);
        // Recorded before any check can fail, so that cable issues can show the name of a module
        // that was not restored.
        namesById[idText] = savedName;

        if (type.empty() || ! Processors::isProcessorTypeRegistered (type))
            return addIssue (report, GraphLoadIssueKind::moduleUnavailable, scope, label,
                             "The processor type is not registered in this build.");

        auto module = Processors::createProcessor (type, &staging);
        if (module == nullptr)
            return addIssue (report, GraphLoadIssueKind::moduleUnavailable, scope, label,
                             "The processor registry could not construct the module.");

        // Comes before the saved values are read, so that the saved id, name and muted flag
        // replace whatever it has set.
        Loomwork::initialiseNewNode (*module, &names);

        const auto savedId = parseSavedUuid (entry["id"].toString());
        if (! savedId.has_value())
            return addIssue (report, GraphLoadIssueKind::moduleNotRestored, scope, label, "The saved module UUID is invalid.");

        // The set is shared by all depths, so an id used in the root graph is also refused inside
        // a submodule. The first module met with an id keeps it.
        if (! restore.moduleIds.insert (*savedId).second)
            return addIssue (report, GraphLoadIssueKind::moduleNotRestored, scope, label, "The saved module UUID is duplicated.");

        // Set before addNode, because readDescriptors later finds the module in the staging graph
        // under this saved id.
        module->id = *savedId;
        adoptSavedName (*module, savedName, names, report, scope);
        module->muted = static_cast<bool> (entry["muted"]);

        readStructureState (*module, entry);
        module->loadCustomState (entry);
        readNodeParamsTreeEntries (*module, entry);
        // The nested scope uses the name the module ended up with, which can differ from the saved
        // one; issues then read like "Patch / Voice".
        restoreSubmoduleGraphTree (*module, entry, report, scope + " / " + module->name, restore);
        finishRestoredModule (*module);
        // Added only when fully restored, so a refused module never appears in the staging graph.
        // Its name joins the index so that later modules of this graph are kept distinct from it.
        staging.addNode (module);
        names.add (module->name);

        // Keyed by the id text exactly as saved, not by the parsed id; cables carry their ends as
        // text too.
        modules[idText] = module;
        ++report.modulesRestored;
    }

    // Only gathers the cables; restoreSavedEdges does the connecting. Each end is kept twice, as
    // id and pin key for the lookup and as readable text for messages.
    std::vector<SavedEdge> readSavedEdges (const juce::ValueTree& edges, const std::unordered_map<std::string, std::string>& namesById)
    {
        // Falls back to the id text when the module is unknown or was saved without a name.
        const auto shownName = [&namesById] (const std::string& idText)
        {
            const auto name = namesById.find (idText);
            return name != namesById.end() && ! name->second.empty() ? name->second : idText;
        };

        std::vector<SavedEdge> saved;

        for (const auto& edge : edges)
        {
            SavedEdge entry;
            entry.sourceModule = edge["src"].toString().toStdString();
            entry.sourcePin = edge["srcPin"].toString().toStdString();
            entry.targetModule = edge["dst"].toString().toStdString();
            entry.targetPin = edge["dstPin"].toString().toStdString();
            entry.sourceText = shownName (entry.sourceModule) + "." + entry.sourcePin;
            entry.targetText = shownName (entry.targetModule) + "." + entry.targetPin;
            // Stays empty when the cable's id is missing or malformed; the cable is still passed
            // on.
            entry.edgeId = parseSavedUuid (edge["id"].toString());
            entry.pinsAreStateKeys = true;
            saved.push_back (std::move (entry));
        }

        return saved;
    }

    // Each entry's type name is the id of the module it describes. Needs the modules to be in
    // `staging` already, and finds only those of this graph, not of its submodules.
    void readDescriptors (const juce::ValueTree& list, Graph& staging, NodeDescriptorMap& descriptors, GraphLoadReport& report,
                          const std::string& scope)
    {
        for (const auto& entry : list)
        {
            const auto typeText = entry.getType().toString();
            const auto moduleId = parseSavedUuid (typeText);

            if (! moduleId.has_value())
            {
                addIssue (report, GraphLoadIssueKind::descriptorModuleMissing, scope, typeText.toStdString(), "The descriptor UUID is invalid.");
                continue;
            }

            const auto node = staging.nodes.find (*moduleId);
            if (node == staging.nodes.end())
            {
                addIssue (report, GraphLoadIssueKind::descriptorModuleMissing, scope, typeText.toStdString(),
                          "The descriptor's module was not restored.");
                continue;
            }

            auto processor = std::dynamic_pointer_cast<NodeProcessor> (node->second);
            if (processor == nullptr)
                continue;

            auto descriptor = readNodeDescriptor (entry);
            // The link to the live module is not in the tree, so it is set here. A second entry
            // for the same module replaces the first.
            descriptor->processor = std::move (processor);
            descriptors[*moduleId] = std::move (descriptor);
        }
    }

    // Fills the staging graph from one graph tree. An invalid tree returns before `ok` is set;
    // after that, missing collections only add issues.
    void restoreGraphTree (const juce::ValueTree& tree, Graph& staging, NodeDescriptorMap& descriptors, GraphRateSettings& settings,
                           GraphLoadReport& report, const std::string& scope, TreeRestore& restore)
    {
        if (! tree.isValid())
            return addIssue (report, GraphLoadIssueKind::invalidGraphData, scope, {}, "The saved graph ValueTree is invalid.");

        report.ok = true;
        staging.async = static_cast<bool> (tree["async"]);

        // Without a "settings" child the settings stay as they were handed in.
        if (const auto saved = tree.getChildWithName ("settings"); saved.isValid())
            settings = readGraphSettingsTree (saved);

        // These three are made anew for each graph: names need to be distinct only within one
        // graph, and cables connect modules of the same graph.
        RestoredModuleMap modules;
        std::unordered_map<std::string, std::string> namesById;
        Loomwork::NodeNameIndex names;

        if (const auto nodes = tree.getChildWithName ("nodes"); nodes.isValid())
        {
            for (const auto& entry : nodes)
                restoreModule (staging, entry, modules, namesById, names, report, scope, restore);
        }
        else
        {
            addIssue (report, GraphLoadIssueKind::invalidGraphData, scope, {}, "The saved state has no nodes collection.");
        }

        if (const auto edges = tree.getChildWithName ("edges"); edges.isValid())
            restoreSavedEdges (staging, modules, readSavedEdges (edges, namesById), report, scope);
        else
            addIssue (report, GraphLoadIssueKind::invalidGraphData, scope, {}, "The saved state has no edges collection.");

        // No descriptors is a normal case: a missing child is an invalid tree without children, so
        // nothing is read and nothing reported.
        readDescriptors (tree.getChildWithName ("descriptors"), staging, descriptors, report, scope);
    }

    GraphLoadReport restoreScope (const juce::ValueTree& tree, Graph* destination, NodeDescriptorMap& descriptors,
                                  GraphRateSettings& settings, GraphLoadSource sourceKind, const std::string& name,
                                  const std::string& scope, TreeRestore& restore)
    {
        GraphLoadReport report;
        report.sourceKind = sourceKind;
        report.name = name;

        if (destination == nullptr)
        {
            addIssue (report, GraphLoadIssueKind::invalidGraphData, "Patch", {}, "The destination graph is unavailable.");
            return report;
        }

        // The lambda captures by reference and writes to the same report that is passed in, so the
        // outcome of restoreGraphTree is visible to restoreThroughStaging.
        restoreThroughStaging (*destination, descriptors, settings, report, scope,
                               [&] (Graph& staging, NodeDescriptorMap& stagingDescriptors, GraphRateSettings& stagingSettings)
                               { restoreGraphTree (tree, staging, stagingDescriptors, stagingSettings, report, scope, restore); });
        return report;
    }
} // namespace

GraphLoadReport restoreGraphFromValueTree (const juce::ValueTree& tree, Graph* destination, NodeDescriptorMap& descriptors,
                                           GraphRateSettings& settings, GraphLoadSource sourceKind, const std::string& name,
                                           const std::string& scope)
{
    try
    {
        // Done before any module is constructed, so an oversized document is turned away without
        // building part of it.
        if (countDeclaredModules (tree, maximumModulesPerDocument) > maximumModulesPerDocument)
        {
            GraphLoadReport report;
            report.sourceKind = sourceKind;
            report.name = name;
            addIssue (report, GraphLoadIssueKind::invalidGraphData, scope, {}, tooManyModulesMessage());
            return report;
        }

        // One per document: ids must be distinct within a document, while restoring the same
        // document again starts with an empty set.
        TreeRestore restore;
        return restoreScope (tree, destination, descriptors, settings, sourceKind, name, scope, restore);
    }
    catch (...)
    {
        // Only resource exhaustion or a module's own failure gets here, before anything was published.
        GraphLoadReport report;
        // The report in progress is gone with the unwound calls, so the caller gets a new one
        // holding just this issue.
        report.sourceKind = sourceKind;
        report.name = name;
        addIssue (report, GraphLoadIssueKind::invalidGraphData, scope, {}, "The graph could not be restored.");
        return report;
    }
}

} // namespace Quorvane::Nimbrel::Serialization

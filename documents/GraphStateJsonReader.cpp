/*
 * Restores a patch graph from JSON text, submodules included, and reports what could not be
 * rebuilt. The text is parsed, then module count, nesting depth, names and cable endpoints are
 * checked over the whole document, and one failure there refuses it before any restoring starts.
 * Each scope is then built through a staging graph: modules first, then cables and descriptors,
 * since those look modules up by saved name. An entry that cannot be rebuilt at this stage is
 * skipped and listed while the rest goes on. Submodules repeat this path for their inner graph,
 * with a nested report merged into the outer one.
 */
#include "documents/GraphStateJsonReader.h"

#include "documents/NodeParameterJson.h"
#include "documents/NodeParameterTree.h"
#include "documents/SavedConnections.h"
#include "documents/StagingGraphLoad.h"
#include "documents/Utf8Text.h"
#include "documents/ValueTreeJson.h"
#include "engine/NestedGraphs.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/files/GuardedJson.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <exception>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;

namespace
{
    const juce::Identifier nodesKey { "nodes" };
    const juce::Identifier edgesKey { "edges" };
    const juce::Identifier nameKey { "name" };
    const juce::Identifier typeKey { "type" };
    const juce::Identifier fromKey { "from" };
    const juce::Identifier toKey { "to" };
    const juce::Identifier subgraphKey { "subgraph" };

    const char* const unsupportedDocumentMessage = "The file does not contain a supported Nimbrel patch graph.";

    std::string quoted (const std::string& text)
    {
        return "\"" + text + "\"";
    }

    // A missing key gives a void var and so empty text, and a number gives its digits. Callers can
    // read any entry this way and leave the refusal to their own checks, such as isUsableEndpoint
    // for an empty endpoint.
    std::string textOf (const juce::var& value)
    {
        return value.toString().toStdString();
    }

    // Whether some "." of the text has something before and after it. Names saved with a dot
    // ("Delay.1") are found again by trying each split, so the first dot alone does not decide.
    bool isUsableEndpoint (const std::string& text)
    {
        // In ".a" the dot is at 0 and in "a." nothing follows it, so neither is usable; "a.b"
        // passes with its dot at 1 and a size of 3.
        for (auto dot = text.find ('.'); dot != std::string::npos; dot = text.find ('.', dot + 1))
            if (dot > 0 && dot + 1 < text.size())
                return true;

        return false;
    }

    //==============================================================================
    PatchScopeCheck refuse (std::string message)
    {
        return { false, std::move (message) };
    }

    // Checks a scope's entries in order and, through loadPatchScope, the graph inside each one.
    // The two functions call each other once per nesting level, so the depth must be bounded
    // before the first call, as restoreGraphFromJson does.
    PatchScopeCheck checkModuleNames (const juce::Array<juce::var>& nodes, const std::string& scope)
    {
        std::unordered_set<std::string> seen;

        for (const auto& node : nodes)
        {
            if (node.getDynamicObject() == nullptr)
                return refuse ("Graph scope " + quoted (scope) + " contains an invalid module entry.");

            const auto raw = textOf (node[nameKey]);
            const auto cleaned = Loomwork::sanitizeNodeName (raw);

            if (cleaned.empty())
                return refuse ("Graph scope " + quoted (scope) + " contains a module with no valid name.");

            // Both spellings are remembered because restoreModule later registers a module under
            // either one, and a name shared by two modules would make the lookup of cable ends
            // ambiguous. A module saved as "X" therefore clashes with a later one whose name only
            // becomes "X" once cleaned.
            if (seen.contains (raw) || seen.contains (cleaned))
                return refuse ("Cannot load corrupt patch: graph scope " + quoted (scope) + " contains more than one module named "
                               + quoted (cleaned) + ". The previous graph was left unchanged.");

            seen.insert (raw);
            seen.insert (cleaned);

            // The presence of the key decides, not its content: a null "subgraph" is passed on and
            // refused as an invalid object. The label grows with each level, for example to "Patch
            // / Sub1".
            if (node.getDynamicObject()->hasProperty (subgraphKey))
                if (auto nested = loadPatchScope (node[subgraphKey], scope + " / " + cleaned); ! nested.ok)
                    return nested;
        }

        return {};
    }

    // Tests only the form of the endpoints. Whether a module has the named pin is not known until
    // the modules are built, so it cannot be a reason to refuse the document here.
    PatchScopeCheck checkCables (const juce::Array<juce::var>& edges, const std::string& scope)
    {
        for (const auto& edge : edges)
        {
            if (edge.getDynamicObject() == nullptr)
                return refuse ("Graph scope " + quoted (scope) + " contains an invalid cable entry.");

            const auto from = textOf (edge[fromKey]);
            const auto to = textOf (edge[toKey]);

            if (! isUsableEndpoint (from) || ! isUsableEndpoint (to))
                return refuse ("Graph scope " + quoted (scope) + " contains an invalid cable endpoint: " + quoted (from) + " to "
                               + quoted (to) + ".");
        }

        return {};
    }

    //==============================================================================
    // The module and pin parts of a saved endpoint: the first split at a "." whose module is known
    // and whose pin resolves; else the first split whose module is known; else the first split.
    std::pair<std::string, std::string> splitSavedEndpoint (const std::string& text, const RestoredModuleMap& modules,
                                                            bool inputSide)
    {
        std::optional<std::pair<std::string, std::string>> firstKnown, firstUsable;

        // With "Delay.1.Out" the first split is "Delay" and "1.Out". If a module "Delay" exists
        // but has no such pin, the pair is kept as firstKnown and the loop goes on to "Delay.1"
        // and "Out", which is returned at once if that pin resolves.
        for (auto dot = text.find ('.'); dot != std::string::npos; dot = text.find ('.', dot + 1))
        {
            if (dot == 0 || dot + 1 >= text.size())
                continue;

            auto parts = std::pair { text.substr (0, dot), text.substr (dot + 1) };

            if (! firstUsable.has_value())
                firstUsable = parts;

            const auto module = modules.find (parts.first);
            if (module == modules.end())
                continue;

            if (Loomwork::resolvePinByName (module->second, inputSide, parts.second).has_value())
                return parts;

            if (! firstKnown.has_value())
                firstKnown = std::move (parts);
        }

        // A split with a known module is preferred because then only the pin is in doubt. The
        // empty pair results only when no dot is usable, which readSavedEdges has already ruled
        // out with isUsableEndpoint.
        return firstKnown.value_or (firstUsable.value_or (std::pair<std::string, std::string> {}));
    }

    // Sizes each variable pin group to fit its saved instances. Cable ends are resolved by pin
    // name once all entries have been restored, so the instances must exist by then.
    void readVariableGroupCounts (NodeProcessor& module, const juce::var& entry)
    {
        for (const auto& groupName : module.variableGroupOrder)
        {
            const auto group = module.variableGroups.find (groupName);
            if (group == module.variableGroups.end())
                continue;

            // A group without an object in the entry keeps its present size, whereas an empty
            // object leads to a resize to 0.
            auto* groupObject = entry[juce::Identifier (utf8ToJuce (groupName))].getDynamicObject();
            if (groupObject == nullptr)
                continue;

            std::int32_t count = 0;
            // The highest index decides, not the number of entries: saved indexes 0 and 3 give a
            // count of 4, gap included. Names that do not parse as an instance are passed over.
            for (const auto& [instanceName, value] : groupObject->getProperties())
                if (const auto index = group->second.parseInstanceIndex (instanceName.toString()); index.has_value())
                    count = std::max (count, *index + 1);

            module.resizePinGroup (groupName, count);
        }
    }

    // Properties go on the tree itself, and the entries of "state" become its children in saved
    // order. An entry that converts to no valid tree is left out without an issue in the report.
    void readNodeCustomState (const juce::var& entry, juce::ValueTree& state)
    {
        if (auto* properties = entry["stateProps"].getDynamicObject())
            for (const auto& [name, value] : properties->getProperties())
                state.setProperty (name, value, nullptr);

        if (const auto* children = entry["state"].getArray())
            for (const auto& child : *children)
                if (auto childTree = jsonToValueTree (child); childTree.isValid())
                    state.appendChild (childTree, nullptr);
    }

    // Rebuilds from the JSON entry the tree that loadCustomState takes. The id is read from the
    // live module, not from the entry, and the name is the one the module ended up with, so
    // adoptSavedName has to run first.
    void loadModuleCustomState (NodeProcessor& module, const std::string& type, const juce::var& entry)
    {
        juce::ValueTree state { juce::Identifier (utf8ToJuce (type)) };
        state.setProperty ("id", utf8ToJuce (uuids::to_string (module.id)), nullptr);
        state.setProperty ("name", utf8ToJuce (module.name), nullptr);
        state.setProperty ("muted", module.muted, nullptr);

        // Left off the tree when the entry has none, so that a missing channel stays
        // distinguishable from a saved one.
        if (entry.getDynamicObject()->hasProperty ("channel"))
            state.setProperty ("channel", entry["channel"], nullptr);

        // Runs after the properties above are set, so a "stateProps" value with the same name as
        // one of them replaces it.
        readNodeCustomState (entry, state);
        module.loadCustomState (state);
    }

    void restoreSubgraphFromJson (NodeProcessor& module, const juce::var& entry, GraphLoadReport& report,
                                  const std::string& nestedScope)
    {
        auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (&module);
        if (submodule == nullptr)
            return;

        if (entry.getDynamicObject()->hasProperty (subgraphKey))
        {
            // The inner scope gets a report of its own so that its ok flag and counts do not
            // overwrite the outer ones while it is being built. Source kind and name are copied
            // because they describe the whole load.
            GraphLoadReport nested;
            nested.sourceKind = report.sourceKind;
            nested.name = report.name;
            restoreGraphScopeFromJson (entry[subgraphKey], &submodule->innerGraph(), submodule->innerDescriptors,
                                       submodule->rateSettings, nested, nestedScope);
            mergeNestedReport (report, std::move (nested));
        }

        // Runs after the inner graph is restored, and also when no "subgraph" was saved. Cables of
        // the outer scope are resolved against this module's pins later, so the pins have to be
        // settled here.
        submodule->rebuildSubmodulePins (false);
    }

    // Builds one module entry into the staging graph; records why when it cannot.
    void restoreModule (Graph& staging, const juce::var& entry, RestoredModuleMap& modules, Loomwork::NodeNameIndex& names,
                        GraphLoadReport& report, const std::string& scope)
    {
        // Counted before any check, so an entry that fails below shows up as declared but not
        // restored.
        ++report.modulesDeclared;

        if (entry.getDynamicObject() == nullptr)
        {
            report.issues.push_back ({ GraphLoadIssueKind::moduleNotRestored, scope, "<invalid module>", {}, {},
                                       "The module entry is not an object." });
            return;
        }

        const auto type = textOf (entry[typeKey]);
        const auto savedName = textOf (entry[nameKey]);
        const auto label = moduleLabel (savedName, type);

        if (! Processors::isProcessorTypeRegistered (type))
        {
            report.issues.push_back ({ GraphLoadIssueKind::moduleUnavailable, scope, label, {}, {},
                                       "The processor type is not registered in this build." });
            return;
        }

        auto module = Processors::createProcessor (type, &staging);
        if (module == nullptr)
        {
            report.issues.push_back ({ GraphLoadIssueKind::moduleUnavailable, scope, label, {}, {},
                                       "The processor registry could not construct the module." });
            return;
        }

        // The order matters from here on. The name is settled early because both the custom state
        // and the nested scope label use module->name. addNode comes only after state, inner graph
        // and parameters have been read, so a module that throws on the way is not added to the
        // staging graph.
        Loomwork::initialiseNewNode (*module, &names);
        adoptSavedName (*module, savedName, names, report, scope);
        module->muted = static_cast<bool> (entry["muted"]);

        readVariableGroupCounts (*module, entry);
        loadModuleCustomState (*module, type, entry);
        restoreSubgraphFromJson (*module, entry, report, scope + " / " + module->name);
        readNodeParamsJson (*module, entry);
        readNodeParamJsonEntry (*module, entry);
        finishRestoredModule (*module);
        staging.addNode (module);
        names.add (module->name);

        // The exact saved name is assigned, so it wins over an alias left by an earlier module,
        // while the cleaned and final names only fill free slots. Saved cables and descriptors
        // refer to modules by name, so giving an alias precedence could attach them to the wrong
        // module.
        modules[savedName] = module;
        modules.try_emplace (Loomwork::sanitizeNodeName (savedName), module);
        modules.try_emplace (module->name, module);
        ++report.modulesRestored;
    }

    // Turns cable entries into split endpoints and needs the complete module map to do so. Only
    // the entries dropped here add to connectionsDeclared; those handed back are not counted by
    // this function.
    std::vector<SavedEdge> readSavedEdges (const juce::Array<juce::var>& edges, const RestoredModuleMap& modules,
                                           GraphLoadReport& report, const std::string& scope)
    {
        std::vector<SavedEdge> saved;

        for (const auto& edge : edges)
        {
            if (edge.getDynamicObject() == nullptr)
            {
                ++report.connectionsDeclared;
                report.issues.push_back ({ GraphLoadIssueKind::connectionRejected, scope, {}, "<invalid>", "<invalid>",
                                           "The cable entry is not an object." });
                continue;
            }

            const auto from = textOf (edge[fromKey]);
            const auto to = textOf (edge[toKey]);

            if (! isUsableEndpoint (from) || ! isUsableEndpoint (to))
            {
                ++report.connectionsDeclared;
                report.issues.push_back ({ GraphLoadIssueKind::connectionRejected, scope, {}, from, to,
                                           "The cable endpoint syntax is invalid." });
                continue;
            }

            // The flag picks the side on which the pin is looked up: false for an output of the
            // source, true for an input of the target.
            auto [sourceModule, sourcePin] = splitSavedEndpoint (from, modules, false);
            auto [targetModule, targetPin] = splitSavedEndpoint (to, modules, true);
            // The unsplit texts travel with the parts, so the cable can still be named as it was
            // saved, whichever split was chosen.
            saved.push_back ({ std::move (sourceModule), std::move (sourcePin), std::move (targetModule), std::move (targetPin),
                               from, to, std::nullopt, false });
        }

        return saved;
    }

    // Attaches saved descriptors to the restored modules. The file links them by module name, but
    // the map is keyed by the live module's id, so a second descriptor for the same module
    // replaces the first.
    void readDescriptors (const juce::var& root, const RestoredModuleMap& modules, NodeDescriptorMap& descriptors,
                          GraphLoadReport& report, const std::string& scope)
    {
        const auto* entries = root["descriptors"].getArray();
        if (entries == nullptr)
            return;

        for (const auto& entry : *entries)
        {
            const auto tree = jsonToValueTree (entry);
            const auto node = tree["node"].toString().toStdString();
            const auto module = modules.find (node);

            if (module == modules.end())
            {
                report.issues.push_back ({ GraphLoadIssueKind::descriptorModuleMissing, scope, node, {}, {},
                                           "The descriptor's module was not restored." });
                continue;
            }

            auto descriptor = readNodeDescriptor (tree);
            descriptor->processor = module->second;
            descriptors[module->second->id] = std::move (descriptor);
        }
    }

    void buildStagingGraphFromJson (const juce::var& root, Graph& staging, NodeDescriptorMap& descriptors,
                                    GraphRateSettings& settings, GraphLoadReport& report, const std::string& scope)
    {
        if (root.getDynamicObject() == nullptr)
        {
            report.issues.push_back ({ GraphLoadIssueKind::invalidGraphData, scope, {}, {}, {}, "The graph JSON root is invalid." });
            return;
        }

        const auto* nodes = root[nodesKey].getArray();
        const auto* edges = root[edgesKey].getArray();

        if (nodes == nullptr || edges == nullptr)
        {
            report.issues.push_back ({ GraphLoadIssueKind::invalidGraphData, scope, {}, {}, {},
                                       "The graph is missing its nodes or edges array." });
            return;
        }

        // From here ok says that the scope has a usable shape, not that everything in it was
        // restored. Failures of single entries show in the issues and the counts.
        report.ok = true;
        descriptors.clear();
        staging.async = static_cast<bool> (root["async"]);

        // Without a "settings" key the settings passed in stay as they are. With one, keys absent
        // inside it get the defaults, since readGraphSettingsJson starts from a fresh object.
        if (root.getDynamicObject()->hasProperty ("settings"))
            settings = readGraphSettingsJson (root["settings"]);

        RestoredModuleMap modules;
        Loomwork::NodeNameIndex names;
        for (const auto& entry : *nodes)
            restoreModule (staging, entry, modules, names, report, scope);

        // The inner call finishes first, so malformed cables are listed before any problem found
        // while connecting the others.
        restoreSavedEdges (staging, modules, readSavedEdges (*edges, modules, report, scope), report, scope);
        readDescriptors (root, modules, descriptors, report, scope);
    }

    // The module entries of a scope and of every nested scope, counting no further than `limit`.
    std::size_t countDeclaredModules (const juce::var& root, std::size_t limit)
    {
        const auto* nodes = root[nodesKey].getArray();

        if (nodes == nullptr)
            return 0;

        auto count = static_cast<std::size_t> (nodes->size());

        for (const auto& node : *nodes)
        {
            if (count > limit)
                break;

            // The nested call gets only what is left of the limit: with a limit of 10 and 8
            // counted so far it receives 2. Counting stops soon after the limit is passed, so a
            // result above it means "too many" and is not an exact total.
            if (auto* object = node.getDynamicObject(); object != nullptr && object->hasProperty (subgraphKey))
                count += countDeclaredModules (object->getProperty (subgraphKey), limit - std::min (count, limit));
        }

        return count;
    }

    // How many levels of submodule graphs lie below the document's root: 0 without a "subgraph".
    // Counts no further than `stopAbove` + 1. Walks with a list of its own, not by recursion.
    int nestedSubgraphLevels (const juce::var& root, int stopAbove)
    {
        // The list holds pointers into the document, which must therefore stay alive and unchanged
        // during the walk. Each pair is copied out before it is popped, because adding children
        // may reallocate the list.
        std::vector<std::pair<const juce::var*, int>> pending { { &root, 0 } };
        int deepest = 0;

        while (! pending.empty())
        {
            const auto [scope, depth] = pending.back();
            pending.pop_back();
            deepest = std::max (deepest, depth);

            // Past the bound the exact depth no longer matters: with a stopAbove of 4, the first
            // scope taken at depth 5 ends the walk with 5.
            if (deepest > stopAbove)
                return stopAbove + 1;

            if (const auto* nodes = (*scope)[nodesKey].getArray())
                for (const auto& node : *nodes)
                    if (auto* object = node.getDynamicObject(); object != nullptr && object->hasProperty (subgraphKey))
                        pending.emplace_back (&object->getProperty (subgraphKey), depth + 1);
        }

        return deepest;
    }

    void addInvalidDataIssue (GraphLoadReport& report, const std::string& scope, std::string message)
    {
        report.issues.push_back ({ GraphLoadIssueKind::invalidGraphData, scope, {}, {}, {}, std::move (message) });
    }
} // namespace

//==============================================================================
PatchScopeCheck loadPatchScope (const juce::var& root, const std::string& scope)
{
    // Nothing is loaded here: the function validates this scope and those nested in it, and
    // returns the first failure. Names are checked before cables, so a scope with both problems
    // reports the name.
    if (root.getDynamicObject() == nullptr)
        return refuse ("Graph scope " + quoted (scope) + " is not a valid object.");

    const auto* nodes = root[nodesKey].getArray();
    const auto* edges = root[edgesKey].getArray();

    if (nodes == nullptr || edges == nullptr)
        return refuse ("Graph scope " + quoted (scope) + " is missing its nodes or edges array.");

    if (auto names = checkModuleNames (*nodes, scope); ! names.ok)
        return names;

    return checkCables (*edges, scope);
}

GraphLoadReport& restoreGraphScopeFromJson (const juce::var& root, Graph* destination, NodeDescriptorMap& descriptors,
                                            GraphRateSettings& settings, GraphLoadReport& report, const std::string& scope)
{
    if (destination == nullptr)
    {
        addInvalidDataIssue (report, scope, "The destination graph is unavailable.");
        return report;
    }

    // The build writes to the staging objects handed to the lambda, not to the caller's graph,
    // descriptors and settings. The report is the exception: it is captured by reference and
    // filled directly, so issues found before an exception are still in it afterwards.
    restoreThroughStaging (*destination, descriptors, settings, report, scope,
                           [&] (Graph& staging, NodeDescriptorMap& stagingDescriptors, GraphRateSettings& stagingSettings)
                           { buildStagingGraphFromJson (root, staging, stagingDescriptors, stagingSettings, report, scope); });
    return report;
}

GraphLoadReport restoreGraphFromJson (const juce::String& text, Graph* destination, NodeDescriptorMap& descriptors,
                                      GraphRateSettings& settings, GraphLoadSource sourceKind, const std::string& name,
                                      const std::string& scope)
{
    GraphLoadReport report;
    report.sourceKind = sourceKind;
    report.name = name;

    try
    {
        const auto parsed = parseGuardedJson (text);

        // Only an empty or oversized text gets a message of its own. Other problems are not told
        // apart, and a text that gave no object ends with the general message below.
        if (parsed.problem == GuardedJsonProblem::empty)
        {
            addInvalidDataIssue (report, scope, "The patch file is empty.");
            return report;
        }

        if (parsed.problem == GuardedJsonProblem::tooLarge)
        {
            addInvalidDataIssue (report, scope, describeGuardedJsonProblem (parsed.problem).toStdString());
            return report;
        }

        const auto& root = parsed.value;
        auto* object = root.getDynamicObject();

        if (object == nullptr || ! object->hasProperty (nodesKey) || ! object->hasProperty (edgesKey))
        {
            addInvalidDataIssue (report, scope, unsupportedDocumentMessage);
            return report;
        }

        // The limit is also passed as the counting bound, so a huge document is refused without a
        // full count.
        if (countDeclaredModules (root, maximumModulesPerDocument) > maximumModulesPerDocument)
        {
            addInvalidDataIssue (report, scope, tooManyModulesMessage());
            return report;
        }

        // Has to come before loadPatchScope, because that check and the restore after it both
        // recurse once per level.
        if (nestedSubgraphLevels (root, Loomwork::maximumSubmoduleNesting) > Loomwork::maximumSubmoduleNesting)
        {
            addInvalidDataIssue (report, scope, nestedTooDeeplyToLoadMessage());
            return report;
        }

        // A refusal here rejects the whole document, whereas the same faults met during the build
        // would cost only single entries.
        if (auto check = loadPatchScope (root, scope); ! check.ok)
        {
            addInvalidDataIssue (report, scope, std::move (check.message));
            return report;
        }

        // The call hands back a reference to the local report, which is copied out because this
        // function returns by value.
        return restoreGraphScopeFromJson (root, destination, descriptors, settings, report, scope);
    }
    catch (const std::exception& failure)
    {
        // Only resource exhaustion or a module's own failure gets here, before anything was published.
        report.ok = report.published;
        report.complete = false;
        addInvalidDataIssue (report, scope, std::string ("The graph could not be restored: ") + failure.what());
        return report;
    }
    catch (...)
    {
        // The flag may already be true from buildStagingGraphFromJson when the exception strikes,
        // so it is set back to whether the graph was actually published.
        report.ok = report.published;
        report.complete = false;
        addInvalidDataIssue (report, scope, "The graph could not be restored.");
        return report;
    }
}

} // namespace Quorvane::Nimbrel::Serialization

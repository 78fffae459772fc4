/*
 * Builds a graph scope in a private staging graph and moves it into the live destination only if
 * the report is still usable afterwards. `restoreThroughStaging` drives the sequence: it prepares
 * the staging graph, runs the caller's build on staging copies of the descriptors and settings,
 * then publishes. The other helpers serve a reader while it fills the staging graph. The report
 * ties the steps together, since the build signals failure through it and publication adjusts its
 * counts.
 */
#include "documents/StagingGraphLoad.h"

#include "documents/StagingPublication.h"
#include "engine/NestedGraphs.h"
#include "engine/NodeNames.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::PinDirection;
using Loomwork::PinSide;

void prepareStagingGraph (Graph& staging, Graph& destination)
{
    // Stays in force when the destination has no context to ask.
    double sampleRate = Loomwork::ProcessContext::fallbackSampleRate;

    {
        const std::scoped_lock lock (destination.mutex);
        staging.async = destination.async;
        staging.automationResolutionDivider = destination.automationResolutionDivider.load();
        staging.modulationResolutionDivider = destination.modulationResolutionDivider.load();

        if (destination.context != nullptr)
            sampleRate = destination.context->transport.sampleRate.load();
    }

    // NaN and infinities fail the first test; zero, negative rates and exactly 1.0 fail the
    // second. A context rate of 0 therefore gives the fallback, while 48000 passes unchanged.
    if (! std::isfinite (sampleRate) || sampleRate <= 1.0)
        sampleRate = Loomwork::ProcessContext::fallbackSampleRate;

    staging.sampleRate = static_cast<float> (sampleRate);
    staging.ownContext.storeSampleRate (sampleRate);
}

std::string tooManyModulesMessage()
{
    return "The patch holds more than " + std::to_string (maximumModulesPerDocument)
         + " modules, more than can be loaded. The previous graph was left unchanged.";
}

std::string nestedTooDeeplyToLoadMessage()
{
    return "The patch nests submodules more than " + std::to_string (Loomwork::maximumSubmoduleNesting)
         + " levels deep, more than can be loaded. The previous graph was left unchanged.";
}

std::string moduleLabel (const std::string& name, const std::string& type)
{
    return name.empty() ? type : name + " (" + type + ")";
}

void finishRestoredModule (NodeProcessor& module)
{
    module.rebuildPinLocationMap (PinSide::input);
    module.rebuildPinLocationMap (PinSide::output);
    module.refreshPinLayout();

    // The map a pin sits in decides its direction, whatever the pin held before.
    for (auto& [pinId, pin] : module.inputs)
    {
        pin.node = module.id;
        pin.direction = PinDirection::input;
    }

    for (auto& [pinId, pin] : module.outputs)
    {
        pin.node = module.id;
        pin.direction = PinDirection::output;
    }
}

void adoptSavedName (NodeProcessor& module, const std::string& savedName, Loomwork::NodeNameIndex& names,
                     GraphLoadReport& report, const std::string& scope)
{
    const auto cleaned = Loomwork::sanitizeNodeName (savedName);

    // A name that cleans to nothing leaves `names` untouched, so the default name is not claimed
    // in the index here.
    if (! cleaned.empty())
        module.name = names.uniqueName (cleaned);

    // The last field is true only when uniqueness changed the name: saved "Osc" that becomes "Osc
    // 2" sets it, a name altered by cleaning alone does not. An empty saved name is not reported
    // as a rename.
    if (! savedName.empty() && module.name != savedName)
        report.renamedModules.push_back ({ scope, savedName, module.name, ! cleaned.empty() && module.name != cleaned });
}

void publishRestoredScope (Graph& staging, Graph& destination, NodeDescriptorMap& stagingDescriptors,
                           NodeDescriptorMap& descriptors, const GraphRateSettings& restoredSettings,
                           GraphRateSettings& settings, GraphLoadReport& report, const std::string& scope)
{
    // Must come before publication, which empties the staging maps the keys are read from.
    const auto keys = collectConnectionKeys (staging);
    publishStagingGraph (staging, destination);

    NodeDescriptorMap previous;
    std::vector<std::shared_ptr<NodeProcessor>> restored;

    {
        const std::scoped_lock lock (destination.mutex);
        previous.swap (descriptors);
        descriptors = std::move (stagingDescriptors);

        // Shared pointers are gathered under the mutex so the refresh below can run without it;
        // nodes that are not a `NodeProcessor` are left out.
        for (const auto& nodeId : destination.nodeOrder)
            if (const auto node = destination.nodes.find (nodeId); node != destination.nodes.end())
                if (auto processor = std::dynamic_pointer_cast<NodeProcessor> (node->second))
                    restored.push_back (std::move (processor));
    }

    // The previous records may own the last references to replaced modules: freed unlocked.
    previous.clear();
    settings = restoredSettings;

    for (const auto& processor : restored)
        processor->refreshDerivedValues();

    verifyPublishedConnections (keys, destination, report, scope);
    report.published = true;
}

void restoreThroughStaging (Graph& destination, NodeDescriptorMap& descriptors, GraphRateSettings& settings,
                            GraphLoadReport& report, const std::string& scope, const StagingBuild& build)
{
    // On the heap: a graph holds its command rings, tens of kilobytes, and each nested level of a
    // restore keeps one while the levels inside it are built.
    const auto stagingGraph = std::make_unique<Graph>();
    auto& staging = *stagingGraph;
    prepareStagingGraph (staging, destination);

    NodeDescriptorMap stagingDescriptors;
    // Starts from the current settings, so whatever the build does not set keeps its present
    // value.
    auto stagingSettings = settings;
    build (staging, stagingDescriptors, stagingSettings);

    // The build returns nothing; `report.ok` is its only verdict. Leaving here drops the staging
    // graph with everything built in it.
    if (! report.ok)
        return;

    publishRestoredScope (staging, destination, stagingDescriptors, descriptors, stagingSettings, settings, report, scope);
    // Evaluated after publication because verification can add issues and lower the count: 5
    // cables declared and restored, then one lost, leaves 4 of 5 and an incomplete load. Renames
    // do not count against completeness.
    report.complete = report.issues.empty() && report.modulesDeclared == report.modulesRestored
                   && report.connectionsDeclared == report.connectionsRestored;
}

// The nested `ok`, `published` and `complete` flags are not carried over. Merged during the outer
// build, the counts feed the outer completeness test: 3 of 3 modules plus a nested 1 of 2 gives 4
// of 5.
void mergeNestedReport (GraphLoadReport& outer, GraphLoadReport&& nested)
{
    outer.modulesDeclared += nested.modulesDeclared;
    outer.modulesRestored += nested.modulesRestored;
    outer.connectionsDeclared += nested.connectionsDeclared;
    outer.connectionsRestored += nested.connectionsRestored;

    for (auto& issue : nested.issues)
        outer.issues.push_back (std::move (issue));

    for (auto& rename : nested.renamedModules)
        outer.renamedModules.push_back (std::move (rename));
}

} // namespace Quorvane::Nimbrel::Serialization

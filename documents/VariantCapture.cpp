#include "documents/VariantCapture.h"

#include "documents/VariantSet.h"
#include "engine/ParameterSets.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::Parameter;
using Loomwork::ParameterType;
using Loomwork::Uuid;

namespace
{
    bool isPinCabledTo (Graph& graph, const Uuid& nodeId, const Uuid& pinId)
    {
        const std::lock_guard lock (graph.mutex);
        return std::any_of (graph.edges.begin(), graph.edges.end(), [&] (const auto& entry)
                            { return entry.second.toNode == nodeId && entry.second.toPin == pinId; });
    }

    std::unordered_set<Uuid> cableTargetPins (Graph& graph)
    {
        std::unordered_set<Uuid> pins;
        const std::lock_guard lock (graph.mutex);
        for (const auto& [edgeId, edge] : graph.edges)
            pins.insert (edge.toPin);
        return pins;
    }

    std::shared_ptr<NodeProcessor> findNodeById (Graph& graph, const Uuid& id)
    {
        const std::lock_guard lock (graph.mutex);
        const auto found = graph.nodes.find (id);
        return found != graph.nodes.end() ? std::dynamic_pointer_cast<NodeProcessor> (found->second) : nullptr;
    }

    // The entry for a live node: by identity, else by name (re-bound to the node).
    VariantModuleState* matchEntry (VariantScopeState& scope, const NodeProcessor& node)
    {
        for (auto& entry : scope.modules)
            if (entry.nodeId == node.id)
                return &entry;

        if (node.name.empty())
            return nullptr;

        for (auto& entry : scope.modules)
        {
            if (entry.nodeName.toStdString() == node.name)
            {
                entry.nodeId = node.id;
                entry.nodeName = juce::String (node.name);
                return &entry;
            }
        }

        return nullptr;
    }

    bool isFoldable (NodeProcessor& node, const std::string& key, const Parameter& parameter)
    {
        if (! parameter.saveable || node.isHiddenParameter (key)
            || node.isStructuralParameter (const_cast<Parameter*> (&parameter)))
            return false;

        if (dynamic_cast<Processors::IHostAutomationSource*> (&node) != nullptr)
            return key == "value";

        return true;
    }

    bool storedValueEquals (const Parameter& parameter, const juce::var& stored)
    {
        switch (parameter.type)
        {
            case ParameterType::floatValue:
            {
                const auto live = static_cast<double> (parameter.value);
                const auto saved = static_cast<double> (stored);
                const auto limit = 1.0e-6 * std::max ({ 1.0, std::abs (live), std::abs (saved) });
                return std::abs (live - saved) <= limit;
            }
            case ParameterType::integerValue:
            case ParameterType::choiceValue:
                return static_cast<int> (stored) == parameter.intValue;
            case ParameterType::toggleValue:
                return static_cast<bool> (stored) == parameter.boolValue;
            case ParameterType::textValue:
                return stored.toString().toStdString() == parameter.textValue;
        }

        return stored.isVoid();
    }
} // namespace

bool isParameterCapturedByVariant (NodeProcessor& node, const std::string& key, const Parameter& parameter,
                                   CaptureTarget target)
{
    if (! parameter.saveable || node.isHiddenParameter (key))
        return false;

    if (target == CaptureTarget::Variant && ! node.isDeletable())
        return false;

    if (node.isStructuralParameter (const_cast<Parameter*> (&parameter)))
        return false;

    if (dynamic_cast<Processors::IHostAutomationSource*> (&node) != nullptr)
        return key == "value";

    if (target == CaptureTarget::Base)
        return true;

    if (node.ownerGraph == nullptr || parameter.pinId.is_nil())
        return true;

    return ! isPinCabledTo (*node.ownerGraph, node.id, parameter.pinId);
}

juce::var storedParameterValue (const Parameter& parameter)
{
    switch (parameter.type)
    {
        case ParameterType::floatValue: return static_cast<double> (parameter.value);
        case ParameterType::integerValue:
        case ParameterType::choiceValue: return parameter.intValue;
        case ParameterType::toggleValue: return parameter.boolValue;
        case ParameterType::textValue: return juce::String (parameter.textValue);
    }

    return {};
}

VariantModuleState captureModuleState (const std::shared_ptr<NodeProcessor>& node, CaptureTarget target, bool includeNested)
{
    VariantModuleState entry;

    if (node == nullptr)
        return entry;

    entry.nodeId = node->id;
    entry.nodeName = juce::String (node->name);

    for (const auto& [key, parameter] : node->parameters)
        if (isParameterCapturedByVariant (*node, key, parameter, target))
            entry.values[key] = storedParameterValue (parameter);

    if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()); includeNested && submodule != nullptr)
        if (auto nested = captureGraphScope (submodule->innerGraph(), target, true); ! nested.isEmpty())
            entry.nested = std::make_shared<VariantScopeState> (std::move (nested));

    return entry;
}

VariantScopeState captureGraphScope (Graph& graph, CaptureTarget target, bool includeNested)
{
    VariantScopeState scope;

    for (const auto& node : Loomwork::snapshotProcessors (graph))
        if (auto entry = captureModuleState (node, target, includeNested); ! entry.isEmpty())
            scope.modules.push_back (std::move (entry));

    return scope;
}

void refreshScopeFromGraph (VariantScopeState& scope, Graph& graph, CaptureTarget target)
{
    for (auto& entry : scope.modules)
    {
        auto node = findNodeById (graph, entry.nodeId);

        if (node == nullptr && entry.nodeName.isNotEmpty())
            node = Loomwork::findProcessorByName (graph, entry.nodeName.toStdString());

        if (node == nullptr)
            continue;

        entry.nodeId = node->id;
        entry.nodeName = juce::String (node->name);

        for (auto stored = entry.values.begin(); stored != entry.values.end();)
        {
            const auto parameter = node->parameters.find (stored->first);

            if (parameter == node->parameters.end()
                || ! isParameterCapturedByVariant (*node, stored->first, parameter->second, target))
            {
                stored = entry.values.erase (stored);
                continue;
            }

            stored->second = storedParameterValue (parameter->second);
            ++stored;
        }

        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()); entry.nested != nullptr && submodule != nullptr)
            refreshScopeFromGraph (*entry.nested, submodule->innerGraph(), target);
    }

    pruneVariantScope (scope);
}

bool foldLiveValuesIntoBase (VariantScopeState& base, Graph& graph, const VariantScopeState* variant)
{
    const auto cabledPins = cableTargetPins (graph);
    bool changed = false;

    for (const auto& node : Loomwork::snapshotProcessors (graph))
    {
        auto* entry = matchEntry (base, *node);

        if (entry == nullptr)
        {
            if (auto captured = captureModuleState (node, CaptureTarget::Base, true); ! captured.isEmpty())
            {
                base.modules.push_back (std::move (captured));
                changed = true;
            }
            continue;
        }

        for (const auto& [key, parameter] : node->parameters)
        {
            if (! isFoldable (*node, key, parameter))
                continue;
            if (variant != nullptr && findScopeValue (*variant, node->id, key).has_value())
                continue;
            if (! parameter.pinId.is_nil() && cabledPins.contains (parameter.pinId))
                continue;

            const auto stored = entry->values.find (key);
            if (stored == entry->values.end() || ! storedValueEquals (parameter, stored->second))
            {
                entry->values[key] = storedParameterValue (parameter);
                changed = true;
            }
        }

        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()))
        {
            if (entry->nested == nullptr)
                entry->nested = std::make_shared<VariantScopeState>();

            changed |= foldLiveValuesIntoBase (*entry->nested, submodule->innerGraph(), variant);
        }
    }

    pruneVariantScope (base);
    return changed;
}

} // namespace Quorvane::Nimbrel::Serialization

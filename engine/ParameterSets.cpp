/*
 * Walks saved module trees alongside live graphs, either posting their stored values as parameter
 * changes or rewriting their ids and names to those of the modules found. Both walks build one
 * ModuleLookup per graph level and recurse where an entry has nested state and its module has an
 * inner graph. The graph mutex is held just while nodes or cable pins are copied out, so no lock
 * taken here spans posting or recursion. Posted values take effect when the outermost batch scope
 * ends, not during the walk.
 */
#include "engine/ParameterSets.h"

#include "engine/NestedGraphs.h"
#include "engine/ParameterChangeBatch.h"
#include "engine/ParameterVars.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace Quorvane::Loomwork
{

namespace
{
    // Each of the two lookups takes the graph mutex by itself, which suits single entries;
    // ModuleLookup applies the same matching to whole sets. An id that finds no module still falls
    // through to the name.
    std::shared_ptr<NodeProcessor> findEntryProcessor (const VariantModuleState& entry, Graph& graph, bool tryNilId)
    {
        std::shared_ptr<NodeProcessor> processor;

        if (tryNilId || ! entry.nodeId.is_nil())
            processor = findModuleInGraph (graph, entry.nodeId);

        if (processor == nullptr && entry.nodeName.isNotEmpty())
            processor = findProcessorByName (graph, entry.nodeName.toStdString());

        return processor;
    }

    // The modules of one graph by identity and by name (the first in node order for a name),
    // taken once under the graph mutex, so that a set of thousands of entries costs one walk
    // over the graph instead of one per entry.
    class ModuleLookup
    {
    public:
        explicit ModuleLookup (Graph& graph)
        {
            for (auto& processor : snapshotProcessors (graph))
            {
                // try_emplace keeps the first module for a repeated name: with modules 1 and 2
                // both called Osc, an entry with unknown id 9 and name Osc gets module 1. The name
                // goes in first because the next line moves the pointer away.
                byName.try_emplace (processor->name, processor);
                byId.try_emplace (processor->id, std::move (processor));
            }
        }

        // As findEntryProcessor.
        [[nodiscard]] std::shared_ptr<NodeProcessor> find (const VariantModuleState& entry, bool tryNilId) const
        {
            if (tryNilId || ! entry.nodeId.is_nil())
                if (const auto found = byId.find (entry.nodeId); found != byId.end())
                    return found->second;

            if (entry.nodeName.isNotEmpty())
                if (const auto found = byName.find (entry.nodeName.toStdString()); found != byName.end())
                    return found->second;

            return nullptr;
        }

    private:
        std::unordered_map<Uuid, std::shared_ptr<NodeProcessor>> byId;
        std::unordered_map<std::string, std::shared_ptr<NodeProcessor>> byName;
    };


    void applyScope (const VariantScopeState& state, Graph& graph, ParameterSetMode mode)
    {
        // Gathered afresh at each level, because a nested call works on the inner graph and its
        // own cables. In applyAll mode the set stays empty.
        const auto cabledPins = mode == ParameterSetMode::skipCabledParameters ? collectCableTargetPinIds (graph)
                                                                                : std::unordered_set<Uuid> {};

        const ModuleLookup modules (graph);

        for (const auto& entry : state.modules)
        {
            const auto processor = modules.find (entry, true);

            // An unmatched entry drops its whole subtree, nested state included.
            if (processor == nullptr)
                continue;

            for (const auto& [key, value] : entry.values)
            {
                auto* parameter = processor->findParameter (key);

                if (parameter == nullptr)
                    continue;

                // A parameter with a nil pin id cannot be matched to a cable, so its value is
                // posted in either mode.
                if (mode == ParameterSetMode::skipCabledParameters && ! parameter->pinId.is_nil()
                    && cabledPins.contains (parameter->pinId))
                    continue;

                postStoredParameterValue (*processor, *parameter, value, ChangeOrigin::savedValues);
            }

            if (entry.nested != nullptr)
                if (auto* inner = innerGraphOf (*processor))
                    applyScope (*entry.nested, *inner, mode);
        }
    }

    // An entry without a match keeps its old id and name, and its nested entries stay unresolved
    // as well. With tryNilId false, a nil id goes straight to the name lookup.
    void resolveScope (VariantScopeState& state, Graph& graph, bool tryNilId)
    {
        const ModuleLookup modules (graph);

        for (auto& entry : state.modules)
        {
            const auto processor = modules.find (entry, tryNilId);

            if (processor == nullptr)
                continue;

            entry.nodeId = processor->id;
            entry.nodeName = juce::String::fromUTF8 (processor->name.c_str());

            if (entry.nested != nullptr)
                if (auto* inner = innerGraphOf (*processor))
                    resolveScope (*entry.nested, *inner, tryNilId);
        }
    }
} // namespace

void postStoredParameterValue (NodeProcessor& processor, Parameter& parameter, const juce::var& value, std::int32_t origin)
{
    // Stored numbers may come from a document: they saturate rather than wrap or overflow.
    switch (parameter.type)
    {
        case ParameterType::floatValue:
            postFloatParameterChange (&processor, &parameter, varToFiniteFloat (value), origin);
            break;
        case ParameterType::integerValue:
        case ParameterType::choiceValue:
            postIntParameterChange (&processor, &parameter, varToInt32 (value), origin);
            break;
        case ParameterType::toggleValue:
            postBoolParameterChange (&processor, &parameter, static_cast<bool> (value), origin);
            break;
        case ParameterType::textValue:
            // The view passed on points into a temporary string that ends with this statement, so
            // the callee must take what it needs before returning.
            postStringParameterChange (&processor, &parameter, value.toString().toStdString(), origin);
            break;
    }
}

void applyParameterSet (const VariantScopeState& state, Graph& graph, ParameterSetMode mode)
{
    // Declared before the walk so that its destructor runs after the last post. Inside a caller's
    // own scope nothing is applied yet when this function returns; the changes wait for that outer
    // scope to end.
    const ScopedParameterChangeBatch scope;
    applyScope (state, graph, mode);
}

std::shared_ptr<NodeProcessor> findProcessorByName (Graph& graph, const std::string& name)
{
    const std::lock_guard lock (graph.mutex);

    for (const auto& id : graph.nodeOrder)
    {
        const auto found = graph.nodes.find (id);

        if (found == graph.nodes.end() || found->second == nullptr || found->second->name != name)
            continue;

        // A plain node with the wanted name fails the cast and the search goes on, so a later
        // module of that name can still be returned.
        if (auto processor = std::dynamic_pointer_cast<NodeProcessor> (found->second))
            return processor;
    }

    return nullptr;
}

std::vector<std::shared_ptr<NodeProcessor>> snapshotProcessors (Graph& graph)
{
    std::vector<std::shared_ptr<NodeProcessor>> processors;
    const std::lock_guard lock (graph.mutex);
    processors.reserve (graph.nodeOrder.size());

    for (const auto& id : graph.nodeOrder)
    {
        const auto found = graph.nodes.find (id);

        // The cast gives null for a null pointer as well as for a plain node, so the result may be
        // shorter than nodeOrder.
        if (found != graph.nodes.end())
            if (auto processor = std::dynamic_pointer_cast<NodeProcessor> (found->second))
                processors.push_back (std::move (processor));
    }

    return processors;
}

bool graphContains (Graph& outer, const Graph& inner, std::vector<Uuid>& path)
{
    const auto found = findGraphPath (outer, &inner);
    if (! found.has_value())
        return false;

    // Ids are appended, so whatever the caller already had in path stays in front.
    path.insert (path.end(), found->begin(), found->end());
    return true;
}

void resolveParameterSetNodes (VariantScopeState& state, Graph& graph) { resolveScope (state, graph, false); }
void resolveNodeReferenceTree (VariantScopeState& state, Graph& graph) { resolveScope (state, graph, true); }

std::shared_ptr<NodeProcessor> findModuleInGraph (Graph& graph, const Uuid& id)
{
    const std::lock_guard lock (graph.mutex);
    const auto found = graph.nodes.find (id);
    return found != graph.nodes.end() ? std::dynamic_pointer_cast<NodeProcessor> (found->second) : nullptr;
}

std::shared_ptr<NodeProcessor> findScopeEntryModule (Graph& graph, const VariantModuleState& entry)
{
    return findEntryProcessor (entry, graph, true);
}

std::unordered_set<Uuid> collectCableTargetPinIds (Graph& graph)
{
    std::unordered_set<Uuid> pins;
    const std::lock_guard lock (graph.mutex);
    // The edge count is an upper bound: two cables into one pin give a single entry.
    pins.reserve (graph.edges.size());

    for (const auto& [edgeId, edge] : graph.edges)
        pins.insert (edge.toPin);

    return pins;
}

} // namespace Quorvane::Loomwork

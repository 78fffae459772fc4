#include "ui/editor/EditorScopes.h"

#include "engine/Graph.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_set>

namespace Quorvane::Nimbrel::Plugin
{

using Processors::SubmoduleProcessor;

namespace
{
using SubmoduleList = std::vector<std::shared_ptr<SubmoduleProcessor>>;

// The submodules of one graph in its node order, held so that they outlive the lock.
SubmoduleList submodulesOf (Loomwork::Graph& graph)
{
    SubmoduleList found;
    const std::scoped_lock lock (graph.mutex);
    for (const auto& id : graph.nodeOrder)
        if (const auto node = graph.nodes.find (id); node != graph.nodes.end())
            if (auto submodule = std::dynamic_pointer_cast<SubmoduleProcessor> (node->second))
                found.push_back (std::move (submodule));
    return found;
}

std::shared_ptr<SubmoduleProcessor> submoduleIn (Loomwork::Graph& graph, const Loomwork::Uuid& id)
{
    const std::scoped_lock lock (graph.mutex);
    const auto node = graph.nodes.find (id);
    return node != graph.nodes.end() ? std::dynamic_pointer_cast<SubmoduleProcessor> (node->second) : nullptr;
}
} // namespace

juce::String submoduleScopeTitle (const SubmoduleProcessor& submodule)
{
    return submodule.submoduleName.empty() ? juce::String (unnamedSubmoduleTitle)
                                           : juce::String (juce::CharPointer_UTF8 (submodule.submoduleName.c_str()));
}

juce::String scopeLevelTitle (const juce::String& title, int level)
{
    const auto shown = title.isNotEmpty() ? title : juce::String (level == 0 ? rootScopeTitle : unnamedSubmoduleTitle);
    return shown + " - level " + juce::String (level);
}

// Iterative, so that a deeply nested patch cannot exhaust the message thread's stack.
std::optional<ScopePath> graphPathForGraph (Loomwork::Graph& root, const Loomwork::Graph* target)
{
    if (target == nullptr)
        return std::nullopt;
    if (target == &root)
        return ScopePath {};

    struct Level
    {
        SubmoduleList submodules;
        std::size_t next = 0;
        Loomwork::Uuid entered;   // the submodule whose inner graph this level searches
    };

    std::unordered_set<const Loomwork::Graph*> visited { &root };
    std::vector<Level> levels;
    levels.push_back ({ submodulesOf (root), 0, {} });

    while (! levels.empty())
    {
        auto& level = levels.back();
        if (level.next == level.submodules.size())
        {
            levels.pop_back();
            continue;
        }

        const auto submodule = level.submodules[level.next++];
        auto& inner = submodule->innerGraph();
        if (! visited.insert (&inner).second)
            continue;

        if (&inner == target)
        {
            ScopePath path;
            for (std::size_t i = 1; i < levels.size(); ++i)
                path.push_back (levels[i].entered);
            path.push_back (submodule->id);
            return path;
        }
        levels.push_back ({ submodulesOf (inner), 0, submodule->id });
    }
    return std::nullopt;
}

std::optional<ResolvedScope> resolveScopeForPath (Loomwork::Graph& root, const ScopePath& path)
{
    ResolvedScope scope { &root, nullptr, rootScopeTitle };
    for (const auto& id : path)
    {
        auto submodule = submoduleIn (*scope.graph, id);
        if (submodule == nullptr)
            return std::nullopt;

        scope.titlePath << " > " << submoduleScopeTitle (*submodule);
        scope.graph = &submodule->innerGraph();
        scope.submodule = std::move (submodule);
    }
    return scope;
}

bool isModuleTypeOfferedInScope (std::string_view typeName, bool insideSubmodule) noexcept
{
    static constexpr std::string_view submodulePorts[] = { "SubmoduleAudioInputProcessor",      "SubmoduleAudioOutputProcessor",
                                                            "SubmoduleModulationInputProcessor", "SubmoduleModulationOutputProcessor",
                                                            "SubmoduleParameterInputProcessor",  "SubmoduleParameterOutputProcessor" };
    static constexpr std::string_view hostPorts[] = { "AudioInNodeProcessor",  "AudioOutNodeProcessor",  "AudioIn1NodeProcessor",
                                                       "AudioIn2NodeProcessor", "AudioOut1NodeProcessor", "AudioOut2NodeProcessor" };

    const auto listed = [typeName] (const auto& types) { return std::find (std::begin (types), std::end (types), typeName) != std::end (types); };
    if (listed (submodulePorts))
        return insideSubmodule;
    if (listed (hostPorts))
        return ! insideSubmodule;
    return true;
}

} // namespace Quorvane::Nimbrel::Plugin

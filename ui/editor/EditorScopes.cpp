/*
 * Turns a path of submodule ids into the graph it leads to, descending one level per id and
 * gathering the titles on the way. The same title helper names unnamed submodules in that path,
 * while a separate name check decides which module types a scope offers.
 */
#include "ui/editor/EditorScopes.h"

#include "engine/Graph.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace Quorvane::Nimbrel::Plugin
{

using Processors::SubmoduleProcessor;

namespace
{
std::shared_ptr<SubmoduleProcessor> submoduleIn (Loomwork::Graph& graph, const Loomwork::Uuid& id)
{
    // Held for this one lookup only; the shared pointer returned keeps the submodule alive after
    // the lock is released.
    const std::scoped_lock lock (graph.mutex);
    const auto node = graph.nodes.find (id);
    return node != graph.nodes.end() ? std::dynamic_pointer_cast<SubmoduleProcessor> (node->second) : nullptr;
}
} // namespace

juce::String submoduleScopeTitle (const SubmoduleProcessor& submodule)
{
    // The name's bytes are decoded explicitly as UTF-8, so non-ASCII characters survive the
    // conversion.
    return submodule.submoduleName.empty() ? juce::String (unnamedSubmoduleTitle)
                                           : juce::String (juce::CharPointer_UTF8 (submodule.submoduleName.c_str()));
}

juce::String scopeLevelTitle (const juce::String& title, int level)
{
    const auto shown = title.isNotEmpty() ? title : juce::String (level == 0 ? rootScopeTitle : unnamedSubmoduleTitle);
    return shown + " - level " + juce::String (level);
}

std::optional<ResolvedScope> resolveScopeForPath (Loomwork::Graph& root, const ScopePath& path)
{
    // An empty path skips the loop and yields the root graph, no submodule and "Patch".
    ResolvedScope scope { &root, nullptr, rootScopeTitle };
    for (const auto& id : path)
    {
        auto submodule = submoduleIn (*scope.graph, id);
        if (submodule == nullptr)
            return std::nullopt;

        scope.titlePath << " > " << submoduleScopeTitle (*submodule);
        // Must come before the move below, which empties the local pointer. That move also drops
        // the previous level's submodule, so the result holds only the innermost one.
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
    // A type on neither list is offered everywhere, so a new port type stays unrestricted until
    // its exact name is listed above.
    return true;
}

} // namespace Quorvane::Nimbrel::Plugin

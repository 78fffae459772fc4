#include "engine/NestedGraphs.h"

#include <unordered_set>
#include <vector>

namespace Quorvane::Loomwork
{

bool visitModulesDepthFirst (Graph& graph, const std::function<bool (const std::shared_ptr<NodeProcessor>&)>& visit)
{
    std::vector<std::shared_ptr<NodeProcessor>> modules;
    {
        const std::scoped_lock lock (graph.mutex);
        modules.reserve (graph.nodes.size());
        for (const auto& [id, node] : graph.nodes)
            if (auto module = std::dynamic_pointer_cast<NodeProcessor> (node))
                modules.push_back (std::move (module));
    }

    for (const auto& module : modules)
    {
        if (! visit (module))
            return false;

        if (auto* inner = innerGraphOf (*module); inner != nullptr && ! visitModulesDepthFirst (*inner, visit))
            return false;
    }

    return true;
}

std::shared_ptr<NodeProcessor> findModuleById (Graph& graph, const Uuid& id)
{
    std::shared_ptr<NodeProcessor> found;
    visitModulesDepthFirst (graph, [&] (const std::shared_ptr<NodeProcessor>& module)
    {
        if (module->id == id)
            found = module;
        return found == nullptr;
    });
    return found;
}

namespace
{
    using NestedModuleList = std::vector<std::shared_ptr<NodeProcessor>>;

    // The modules of one graph that hold a graph, in node order, kept alive past the lock.
    NestedModuleList modulesHoldingGraphs (Graph& graph)
    {
        NestedModuleList found;
        const std::scoped_lock lock (graph.mutex);
        for (const auto& id : graph.nodeOrder)
            if (const auto node = graph.nodes.find (id); node != graph.nodes.end())
                if (auto module = std::dynamic_pointer_cast<NodeProcessor> (node->second); module != nullptr && innerGraphOf (*module) != nullptr)
                    found.push_back (std::move (module));
        return found;
    }
} // namespace

std::optional<std::vector<Uuid>> findGraphPath (Graph& root, const Graph* target)
{
    if (target == nullptr)
        return std::nullopt;
    if (target == &root)
        return std::vector<Uuid> {};

    // One level per graph entered: its modules still to try, and the module it was entered by.
    struct Level
    {
        NestedModuleList modules;
        std::size_t next = 0;
        Uuid entered;
    };

    std::unordered_set<const Graph*> visited { &root };
    std::vector<Level> levels;
    levels.push_back ({ modulesHoldingGraphs (root), 0, {} });

    while (! levels.empty())
    {
        auto& level = levels.back();
        if (level.next == level.modules.size())
        {
            levels.pop_back();
            continue;
        }

        const auto module = level.modules[level.next++];
        auto* inner = innerGraphOf (*module);
        if (inner == nullptr || ! visited.insert (inner).second)
            continue;

        if (inner == target)
        {
            std::vector<Uuid> path;
            path.reserve (levels.size());
            for (std::size_t i = 1; i < levels.size(); ++i)
                path.push_back (levels[i].entered);
            path.push_back (module->id);
            return path;
        }
        levels.push_back ({ modulesHoldingGraphs (*inner), 0, module->id });
    }
    return std::nullopt;
}

} // namespace Quorvane::Loomwork

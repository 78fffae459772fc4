#include "engine/NestedGraphs.h"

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

} // namespace Quorvane::Loomwork

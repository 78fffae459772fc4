/*
 * Walks the tree formed by graphs whose modules hold further graphs, to visit modules, find one,
 * locate a graph, measure nesting and spread timing. Downward walks keep an explicit stack and
 * list one graph at a time under its mutex, working on the list after the lock is gone. Module
 * lookup and timing build on `visitModulesWithHolders`; the path search and the level count keep
 * stacks of their own.
 */
#include "engine/NestedGraphs.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace Quorvane::Loomwork
{

namespace
{
    // Returns shared owners, so a module removed from the graph after the lock is released stays
    // alive while the list exists. Nodes that are not a `NodeProcessor` are left out, and the
    // order is that of `graph.nodes`, not `nodeOrder`.
    std::vector<std::shared_ptr<NodeProcessor>> listModules (Graph& graph)
    {
        std::vector<std::shared_ptr<NodeProcessor>> modules;
        const std::scoped_lock lock (graph.mutex);
        modules.reserve (graph.nodes.size());
        for (const auto& [id, node] : graph.nodes)
            if (auto module = std::dynamic_pointer_cast<NodeProcessor> (node))
                modules.push_back (std::move (module));
        return modules;
    }

    // One graph of the walk: its modules as listed, and the next one to visit.
    struct WalkLevel
    {
        // Not owned: for a nested graph, the level beneath still lists the module it was entered
        // by and so keeps that module alive.
        Graph* graph = nullptr;
        std::vector<std::shared_ptr<NodeProcessor>> modules;
        std::size_t next = 0;
    };
} // namespace

bool visitModulesWithHolders (Graph& graph, const std::function<bool (Graph& holder, const std::shared_ptr<NodeProcessor>&)>& visit)
{
    std::vector<WalkLevel> levels;
    levels.push_back ({ &graph, listModules (graph), 0 });

    // A graph is entered once, so that a submodule placed inside itself cannot loop the walk.
    std::unordered_set<const Graph*> entered { &graph };

    while (! levels.empty())
    {
        auto& level = levels.back();

        // Also true at once for a graph without modules. With A and B at the top and X inside A,
        // the order is A, X, B.
        if (level.next == level.modules.size())
        {
            levels.pop_back();
            continue;
        }

        // Held here: the level's list may move when a deeper level is pushed.
        const auto module = level.modules[level.next++];
        auto* holder = level.graph;

        if (! visit (*holder, module))
            return false;

        // Only the descent is skipped for a graph already entered; the module holding it has still
        // been visited. The push may reallocate `levels`, so `level` must not be used after it.
        if (auto* inner = innerGraphOf (*module); inner != nullptr && entered.insert (inner).second)
            levels.push_back ({ inner, listModules (*inner), 0 });
    }

    return true;
}

bool visitModulesDepthFirst (Graph& graph, const std::function<bool (const std::shared_ptr<NodeProcessor>&)>& visit)
{
    return visitModulesWithHolders (graph, [&visit] (Graph&, const std::shared_ptr<NodeProcessor>& module) { return visit (module); });
}

std::shared_ptr<NodeProcessor> findModuleById (Graph& graph, const Uuid& id)
{
    std::shared_ptr<NodeProcessor> found;
    visitModulesDepthFirst (graph, [&] (const std::shared_ptr<NodeProcessor>& module)
    {
        if (module->id == id)
            found = module;
        // Turns false on the first match, which ends the whole walk; without a match the result
        // stays null.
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
    // An empty path means the root itself, while no result means not found, so callers must keep
    // the two apart.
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
    // The root was entered through no module, so its `entered` stays a default value that never
    // reaches a path.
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
        // Asked again because the lock was released after listing and the module's inner graph may
        // have changed since.
        if (inner == nullptr || ! visited.insert (inner).second)
            continue;

        if (inner == target)
        {
            std::vector<Uuid> path;
            path.reserve (levels.size());
            // Starts at 1 to pass over the root level. For a target held by B, where B lies in the
            // graph held by A, `levels` has two entries: A comes from `levels[1]` and B from
            // `module->id`.
            for (std::size_t i = 1; i < levels.size(); ++i)
                path.push_back (levels[i].entered);
            path.push_back (module->id);
            return path;
        }
        levels.push_back ({ modulesHoldingGraphs (*inner), 0, module->id });
    }
    return std::nullopt;
}

//==============================================================================
void followGraphTiming (Graph& graph, const Graph& source) noexcept
{
    if (&graph == &source)
        return;

    // The four values are copied one by one, so a concurrent reader can see the new sample rate
    // beside the old block size.
    graph.sampleRate = source.sampleRate.load();
    graph.maxBlockSize = source.maxBlockSize.load();
    graph.modulationResolutionDivider = source.modulationResolutionDivider.load();
    graph.automationResolutionDivider = source.automationResolutionDivider.load();
}

bool hasGraphTiming (const Graph& graph, const Graph& source) noexcept
{
    // Exact comparison suffices, since `followGraphTiming` copies the values unchanged.
    return graph.sampleRate.load() == source.sampleRate.load() && graph.maxBlockSize.load() == source.maxBlockSize.load()
        && graph.modulationResolutionDivider.load() == source.modulationResolutionDivider.load()
        && graph.automationResolutionDivider.load() == source.automationResolutionDivider.load();
}

void shareTimingWithNestedGraphs (Graph& top)
{
    // Depth first, a holder before its inner graph: each graph takes its holder's new timing.
    visitModulesWithHolders (top, [] (Graph& holder, const std::shared_ptr<NodeProcessor>& module)
    {
        // `top` is only read from. If it runs at 48000, the graph inside its module A takes 48000
        // from it, and a graph inside A's graph then takes it from there.
        if (auto* inner = innerGraphOf (*module); inner != nullptr)
            followGraphTiming (*inner, holder);
        return true;
    });
}

// Climbs the enclosing links without locking. The count never passes `stopAbove` + 1 for a limit
// of zero or more: with a limit of 2, five enclosing graphs give 3, meaning "too deep".
int nestingDepthOf (const Graph& graph, int stopAbove) noexcept
{
    int depth = 0;

    // Bounded also because a damaged link could loop.
    for (const auto* enclosing = graph.enclosingGraph(); enclosing != nullptr && depth <= stopAbove;
         enclosing = enclosing->enclosingGraph())
        ++depth;

    return depth;
}

int nestedLevelsBelow (Graph& top, int stopAbove)
{
    struct Pending
    {
        Graph* graph;
        int depth;
    };

    std::vector<Pending> pending { { &top, 0 } };
    int deepest = 0;

    while (! pending.empty())
    {
        // Copied out, because `pop_back` destroys the entry.
        const auto [graph, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        // This limit also ends the walk for a graph that holds itself, which returns one level
        // deeper each time. No set of entered graphs is kept, so a graph reachable along two ways
        // counts at its deeper place.
        if (deepest > stopAbove)
            return stopAbove + 1;

        for (const auto& module : listModules (*graph))
            if (auto* inner = innerGraphOf (*module); inner != nullptr)
                pending.push_back ({ inner, depth + 1 });
    }

    return deepest;
}

} // namespace Quorvane::Loomwork

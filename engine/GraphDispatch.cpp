#include "engine/Graph.h"

#include <atomic>
#include <future>

namespace Quorvane::Loomwork
{

namespace
{
    // A value handed along a cable loop would otherwise travel (and, in asynchronous mode,
    // start threads) forever. Two limits apply to one dispatch, counted from the outermost hop:
    // its depth (a chain of nested hops) and its total work (every hop, so that a loop with
    // fan-out, which doubles its hops each round, stops too). A hop past either is dropped; in
    // asynchronous mode no more threads than hops allowed are started, one after the other.
    constexpr int maxDispatchHops = 256;
    constexpr int maxHopsPerDispatch = 1024;

    struct DispatchState
    {
        int depth = 0;
        std::atomic<int>* budget = nullptr;   // hops left; owned by the outermost hop
    };

    thread_local DispatchState dispatchState;

    struct HopScope
    {
        explicit HopScope (DispatchState state) : previous (dispatchState) { dispatchState = state; }
        ~HopScope() { dispatchState = previous; }
        DispatchState previous;
    };

    // Runs one hop either inline or on a fresh thread while the caller waits, carrying the
    // dispatch's depth and budget across to that thread.
    template <typename Work>
    void runHop (const Graph* graph, Work&& work)
    {
        const int depth = dispatchState.depth + 1;

        if (depth > maxDispatchHops)
            return;

        std::atomic<int> ownBudget { maxHopsPerDispatch };
        auto* budget = dispatchState.budget != nullptr ? dispatchState.budget : &ownBudget;

        if (budget->fetch_sub (1, std::memory_order_relaxed) <= 0)
            return;

        const DispatchState state { depth, budget };

        if (! graph->async)
        {
            const HopScope scope (state);
            work();
            return;
        }

        auto task = std::async (std::launch::async, [state, hop = std::forward<Work> (work)]() mutable
        {
            const HopScope scope (state);
            hop();
        });

        // An exception inside the hop stays in the task's shared state.
        task.wait();
    }

    void dispatchPinValue (const Graph::Pin& pin, Graph* graph, std::any& value)
    {
        const auto owner = graph->nodes.find (pin.node);
        if (owner == graph->nodes.end() || owner->second->muted)
            return;

        if (pin.direction == PinDirection::input)
        {
            owner->second->async_dispatch (graph, std::optional<Graph::Pin> { pin }, value);
            return;
        }

        if (pin.direction != PinDirection::output)
            return;

        for (const auto& edgeId : graph->edgeOrder)
        {
            const auto edge = graph->edges.find (edgeId);
            if (edge != graph->edges.end() && edge->second.fromPin == pin.id)
                edge->second.async_dispatch (graph, value);
        }
    }
} // namespace

void Graph::Node::Pin::async_dispatch (Graph* graph, std::any& value) const
{
    if (! graph->async)
    {
        runHop (graph, [&] { dispatchPinValue (*this, graph, value); });
        return;
    }

    runHop (graph, [pin = *this, graph, copy = value]() mutable { dispatchPinValue (pin, graph, copy); });
}

void Graph::Node::async_dispatch (Graph* graph, const std::optional<Pin>& pin, std::any& value)
{
    if (muted)
        return;

    if (! graph->async)
    {
        runHop (graph, [&] { onDispatch (graph, pin, value); });
        return;
    }

    runHop (graph, [this, graph, pinCopy = pin, copy = value]() mutable { onDispatch (graph, pinCopy, copy); });
}

void Graph::Edge::async_dispatch (Graph* graph, std::any& value) const
{
    auto work = [graph, toPin = toPin] (std::any& v)
    {
        const auto target = graph->pins.find (toPin);
        if (target != graph->pins.end())
            target->second.async_dispatch (graph, v);
    };

    if (! graph->async)
    {
        runHop (graph, [&] { work (value); });
        return;
    }

    runHop (graph, [work, copy = value]() mutable { work (copy); });
}

} // namespace Quorvane::Loomwork

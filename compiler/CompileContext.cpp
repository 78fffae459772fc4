/*
 * Works out which modules of a graph need compiling by treating its cables as links between module
 * ids. The modules are gathered first, then cables whose ends are known become signal links or
 * parameter links. Modules that a source reaches and that reach a sink along signal links are
 * live, and modules driving live parameters are added until the set settles. Later steps read what
 * earlier ones put in the shared context, so their order in `buildCompileContext` matters.
 */
#include "compiler/CompileContext.h"

#include <deque>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::NodeFlags::parameterDriver;
using Loomwork::NodeFlags::signalSink;
using Loomwork::NodeFlags::signalSource;
using Loomwork::PinKind;

namespace
{
    bool isSignalKind (PinKind kind) noexcept
    {
        return kind == PinKind::audio || kind == PinKind::modulation;
    }

    // Breadth-first: every node reachable from `starts` (included) along `links`, optionally only
    // through nodes that `admit` accepts.
    template <typename Admit>
    NodeSet reachableFrom (const NodeSet& starts, const SuccessorMap& links, Admit&& admit)
    {
        // Ids enter the queue only when newly inserted in `reached`, so each is expanded once and
        // feedback cycles end. A start that `admit` rejects is left out too.
        NodeSet reached;
        std::deque<Uuid> queue;

        for (const auto& id : starts)
            if (admit (id) && reached.insert (id).second)
                queue.push_back (id);

        while (! queue.empty())
        {
            const auto id = queue.front();
            queue.pop_front();

            const auto found = links.find (id);
            if (found == links.end())
                continue;

            for (const auto& next : found->second)
                if (admit (next) && reached.insert (next).second)
                    queue.push_back (next);
        }

        return reached;
    }

    NodeSet reachableFrom (const NodeSet& starts, const SuccessorMap& links)
    {
        return reachableFrom (starts, links, [] (const Uuid&) { return true; });
    }

    // Both must hold: the pin is mapped to a key, and the module has a parameter for that key.
    // Otherwise `collectEdges` drops the cable.
    bool standsForParameter (const Loomwork::NodeProcessor& processor, const Uuid& pinId)
    {
        const auto key = processor.pinParameterKeys.find (pinId);
        return key != processor.pinParameterKeys.end() && processor.findParameter (key->second) != nullptr;
    }

    void collectEdges (const Loomwork::Graph& graph, std::int32_t inputs, std::int32_t outputs, CompileContext& context)
    {
        // `position` counts skipped cables as well, so the recorded orders may have gaps: if the
        // second of three cables is dropped, the others keep 0 and 2.
        for (std::size_t position = 0; position < graph.edgeOrder.size(); ++position)
        {
            const auto edgeEntry = graph.edges.find (graph.edgeOrder[position]);
            if (edgeEntry == graph.edges.end())
                continue;

            const auto& edge = edgeEntry->second;
            const auto source = context.processors.find (edge.fromNode);
            const auto target = context.processors.find (edge.toNode);
            const auto fromPin = graph.pins.find (edge.fromPin);
            const auto toPin = graph.pins.find (edge.toPin);

            if (source == context.processors.end() || target == context.processors.end()
                || fromPin == graph.pins.end() || toPin == graph.pins.end())
                continue;

            const auto fromKind = fromPin->second.kind;
            const auto toKind = toPin->second.kind;

            if (isSignalKind (fromKind))
            {
                if (! isSignalKind (toKind))
                    continue;

                // A cable from a host input whose channel is outside the host's count is dropped
                // here, so it can't carry reachability; the next test does the same for host
                // outputs.
                if (const auto io = context.hostEndpoints.find (edge.fromNode);
                    io != context.hostEndpoints.end() && io->second.isInput() && ! io->second.channelWithin (inputs))
                    continue;

                if (const auto io = context.hostEndpoints.find (edge.toNode);
                    io != context.hostEndpoints.end() && io->second.isOutput() && ! io->second.channelWithin (outputs))
                    continue;

                context.signalEdges.push_back ({ edge.id, position, edge.fromNode, edge.fromPin, edge.toNode, edge.toPin,
                                                 fromKind, toKind });
                // Two cables between the same modules list the neighbour twice; `reachableFrom`
                // tolerates that because the second insert has no effect.
                context.successors[edge.fromNode].push_back (edge.toNode);
                context.predecessors[edge.toNode].push_back (edge.fromNode);
            }
            else if (fromKind == PinKind::parameter && toKind == PinKind::parameter
                     && standsForParameter (*target->second, edge.toPin))
            {
                // Parameter cables stay out of `successors` and `predecessors`, so they can't by
                // themselves put a module on a signal path.
                context.parameterEdges.push_back ({ edge.fromNode, edge.fromPin, edge.toNode, edge.toPin });
                context.parameterPredecessors[edge.toNode].push_back (edge.fromNode);
            }
        }
    }

    void findSourcesAndSinks (std::int32_t inputs, std::int32_t outputs, CompileContext& context)
    {
        for (const auto& [id, processor] : context.processors)
        {
            const auto flags = processor->nodeFlags();
            const auto io = context.hostEndpoints.find (id);
            const bool hasEndpoint = io != context.hostEndpoints.end();

            // The node flag alone qualifies a module, even where its endpoint channel is out of
            // range.
            if ((flags & signalSource) != 0 || (hasEndpoint && io->second.isInput() && io->second.channelWithin (inputs)))
                context.sources.insert (id);

            if ((flags & signalSink) != 0 || (hasEndpoint && io->second.isOutput() && io->second.channelWithin (outputs)))
                context.sinks.insert (id);
        }
    }

    // Modules that drive a parameter of a live module join the live set together with the signal
    // path that feeds them from a source, until nothing more joins.
    void addParameterDrivers (CompileContext& context)
    {
        const auto isForwardReachable = [&context] (const Uuid& id) { return context.forwardReachable.contains (id); };

        // Take forward-reachable drivers D and E, where D drives a parameter of live L and M feeds
        // D. The first round adds D and M; if E drives a parameter of M, the second round finds E,
        // because feeders are searched again from the larger set. The set only grows and is
        // bounded by the graph's modules, so the loop ends.
        for (;;)
        {
            const auto feeders = reachableFrom (context.live, context.parameterPredecessors);

            NodeSet candidates;
            for (const auto& id : feeders)
            {
                const auto processor = context.processors.find (id);
                if (processor != context.processors.end() && (processor->second->nodeFlags() & parameterDriver) != 0
                    && isForwardReachable (id))
                    candidates.insert (id);
            }

            // Confining the backward walk to forward-reachable modules keeps out inputs that no
            // source feeds.
            const auto joined = reachableFrom (candidates, context.predecessors, isForwardReachable);

            const auto before = context.live.size();
            context.live.insert (joined.begin(), joined.end());

            if (context.live.size() == before)
                return;
        }
    }
} // namespace

CompileContext buildCompileContext (const Loomwork::Graph& graph, std::int32_t inputs, std::int32_t outputs)
{
    CompileContext context;

    for (const auto& [id, node] : graph.nodes)
    {
        if (auto processor = std::dynamic_pointer_cast<Loomwork::NodeProcessor> (node))
        {
            // Reads the processor before it is moved into the map below, which leaves this pointer
            // empty.
            if (const auto endpoint = findHostAudioEndpoint (*processor); endpoint.role != HostAudioEndpoint::Role::none)
                context.hostEndpoints.emplace (id, endpoint);

            context.processors.emplace (id, std::move (processor));
        }
    }

    collectEdges (graph, inputs, outputs, context);
    findSourcesAndSinks (inputs, outputs, context);

    context.forwardReachable = reachableFrom (context.sources, context.successors);
    context.backwardReachable = reachableFrom (context.sinks, context.predecessors);

    // A branch that ends nowhere is forward reachable only, and a module feeding an output without
    // a source is backward reachable only; neither becomes live here.
    for (const auto& id : context.forwardReachable)
        if (context.backwardReachable.contains (id))
            context.live.insert (id);

    // Has to come before `parameterFeeders`, which is searched from the finished live set and so
    // covers the feeders of the added drivers as well.
    addParameterDrivers (context);
    context.parameterFeeders = reachableFrom (context.live, context.parameterPredecessors);
    return context;
}

} // namespace Quorvane::Nimbrel::Compiler

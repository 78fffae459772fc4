/*
 * Compiles a module graph into a plan that says which modules step per sample, which run at the
 * control tick, and which cables carry values between them. A CompileSource names the graph and
 * its node positions; PlanBuilder then lays out the modules, decides their rate, sorts the cables
 * by the rates of their two ends, breaks per-sample loops with delayed cables and orders both
 * kinds of step. The stages hand results on through the builder's members, so their order in
 * `build` matters. The compiled graph's mutex is held throughout, and the gate, when given, keeps
 * the audio thread off the modules while they change.
 */
#include "compiler/PlanBuilder.h"

#include "compiler/MeterIndexTable.h"
#include "compiler/PlanBuildGate.h"
#include "compiler/StepPairing.h"
#include "compiler/SubmoduleFlattening.h"
#include "engine/NestedGraphs.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::PinKind;

//==============================================================================
NodeOrderMap nodeOrderMapOf (const Graph& graph)
{
    const std::scoped_lock lock (graph.mutex);

    NodeOrderMap orderMap;
    // The position advances only when an entry is really added, so the numbers have no gaps. With
    // the order a, x, a, b and no node x, the map holds a = 0 and b = 1: x is skipped and the
    // second a keeps its first position.
    std::uint64_t position = 0;
    for (const auto& id : graph.nodeOrder)
        if (graph.nodes.contains (id) && orderMap.emplace (id, position).second)
            ++position;

    return orderMap;
}

CompileSource makeCompileSource (Graph* liveGraph, FlatGraph* flatGraph)
{
    CompileSource source;
    source.liveGraph = liveGraph;
    source.flatGraph = flatGraph;

    // The flat copy brings its own positions, so the live graph is locked here only when it is
    // compiled itself. That lock ends before `build` takes the mutex again, so nodes may come or
    // go in between; `inputsMatchGraph` turns such a difference into a null plan.
    if (flatGraph != nullptr)
        source.nodeOrder = flatGraph->nodeOrderPositions;
    else if (liveGraph != nullptr)
        source.nodeOrder = nodeOrderMapOf (*liveGraph);

    return source;
}

//==============================================================================
std::unordered_map<Uuid, std::uint8_t> computeRateDemand (
    const std::unordered_map<Uuid, std::shared_ptr<NodeProcessor>>& processors, const std::vector<SignalEdge>& signalEdges)
{
    // Demand flows backwards along the cables: the passes start from zero bits everywhere and
    // repeat until nothing changes. For a source feeding a rate-adaptive module whose only
    // consumer is a modulation pin, the adaptive module gets 1 and so does the source, even if the
    // cable between them ends at an audio pin.
    std::unordered_map<Uuid, std::uint8_t> demand;
    std::unordered_set<Uuid> rateAdaptive;
    for (const auto& [id, processor] : processors)
    {
        demand[id] = 0;
        if ((processor->nodeFlags() & Loomwork::NodeFlags::rateAdaptive) != 0)
            rateAdaptive.insert (id);
    }

    std::unordered_map<Uuid, std::vector<const SignalEdge*>> outgoing;
    for (const auto& edge : signalEdges)
        outgoing[edge.fromNode].push_back (&edge);

    // Each pass carries demand over at least one more cable, and a path without repeats has fewer
    // cables than there are modules. The limit therefore leaves room for a last pass that finds no
    // change, even when adaptive modules form a loop.
    const auto passLimit = processors.size() + 1;
    for (std::size_t pass = 0; pass < passLimit; ++pass)
    {
        bool changed = false;

        for (auto& [id, bits] : demand)
        {
            // Recomputed from the consumers' current bits, not added to the old value. A module
            // without outgoing cables stays at 0, which later counts as no control-rate demand, so
            // it is not demoted.
            std::uint8_t newBits = 0;

            if (const auto edges = outgoing.find (id); edges != outgoing.end())
            {
                for (const auto* edge : edges->second)
                {
                    if (rateAdaptive.contains (edge->toNode))
                        newBits |= demand.at (edge->toNode);   // every signal edge ends at a module: no insertion
                    else if (edge->toKind == PinKind::audio)
                        newBits |= RateDemand::audioRate;
                    else if (edge->toKind == PinKind::modulation)
                        newBits |= RateDemand::controlRate;
                }
            }

            if (newBits != bits)
            {
                bits = newBits;
                changed = true;
            }
        }

        if (! changed)
            break;
    }

    return demand;
}

//==============================================================================
namespace
{
    // How each live cable is carried.
    struct ClassifiedEdges
    {
        // The pointers refer to entries of `context.signalEdges`, so the context must not be
        // replaced or its edge list changed once `classifyEdges` has run.
        std::vector<const SignalEdge*> sample;             // both ends per-sample: forward or feedback
        std::vector<const SignalEdge*> redelivered;        // control-rate source into a per-sample input
        std::vector<const SignalEdge*> audioToControl;     // per-sample source into a tick consumer
        std::vector<const SignalEdge*> controlToControl;
    };

    // Good for one build: the stages append to the members without clearing them, and `build`
    // moves the plan out. The source is held by reference and has to outlive the builder.
    class PlanBuilder
    {
    public:
        PlanBuilder (const CompileSource& sourceToCompile, std::int32_t hostInputs, std::int32_t hostOutputs)
            : source (sourceToCompile), inputs (std::max (0, hostInputs)), outputs (std::max (0, hostOutputs))
        {
        }

        std::unique_ptr<CompiledPlan> build (std::int32_t divider, bool forceAudioRate, PlanBuildGate* gate);

    private:
        Graph* compiledGraph() const
        {
            return source.flatGraph != nullptr ? &source.flatGraph->graph : source.liveGraph;
        }

        void storeDivider (std::int32_t requested);
        void layOutModules();
        [[nodiscard]] bool inputsMatchGraph() const;
        void findDemotedModules (bool forceAudioRate);
        void prepareStepLengths();
        void splitLiveModules();
        void addPlanNodes();
        void addBinding (std::uint32_t planIndex, const Uuid& id);
        void classifyEdges();
        void markFeedbackEdges();
        [[nodiscard]] bool computeOrders();
        void routeSampleEdges();
        void routeControlEdges();
        void addEdgeMeters();
        void addMeterIndexTables();

        std::optional<PlanEdge> makePlanEdge (const SignalEdge& edge) const;
        [[nodiscard]] std::uint32_t planIndexOf (const Uuid& id) const { return plan->nodeIndex.at (id); }

        const CompileSource& source;
        const std::int32_t inputs;
        const std::int32_t outputs;

        std::unique_ptr<CompiledPlan> plan = std::make_unique<CompiledPlan>();
        std::unordered_map<Uuid, PinTable> pinTables;
        CompileContext context;
        NodeSet demoted, perSample, controlSet;
        ClassifiedEdges edges;
        std::vector<bool> isFeedback;   // per entry of `edges.sample`
    };

    std::unique_ptr<CompiledPlan> PlanBuilder::build (std::int32_t divider, bool forceAudioRate, PlanBuildGate* gate)
    {
        // Sized before the first early return, so that even a plan without nodes has one meter per
        // host channel.
        plan->inputMeters.resize (static_cast<std::size_t> (inputs));
        plan->outputMeters.resize (static_cast<std::size_t> (outputs));

        auto* graph = compiledGraph();
        if (graph == nullptr)
            return std::move (plan);

        // Declared before the gate closing below, so on each way out the gate reopens first and
        // the mutex is released after it.
        const std::scoped_lock lock (graph->mutex);
        storeDivider (divider);

        context = buildCompileContext (*graph, inputs, outputs);

        // From the first `prepare` on, the running plan must not step these modules. The wait
        // for the audio thread's current block happens under the graph mutex: edits on the
        // message thread wait at most one block longer, while the audio thread never takes
        // that mutex, so no cycle can form.
        const PlanBuildGate::ScopedBuild closed (gate);
        layOutModules();

        if (context.processors.empty())
            return std::move (plan);

        // A flat copy still runs in the live graph's context; the compiled graph's own context is
        // used only when no live graph was given.
        plan->context = source.liveGraph != nullptr ? source.liveGraph->context : graph->context;
        plan->usesTransport = std::any_of (context.processors.begin(), context.processors.end(), [] (const auto& entry)
        {
            return (entry.second->nodeFlags() & Loomwork::NodeFlags::usesTransport) != 0;
        });

        // Checked before the stages that look up positions with `at`, which would throw for a node
        // the order map lacks.
        if (! inputsMatchGraph())
            return nullptr;

        findDemotedModules (forceAudioRate);
        // Runs before the return for a graph without live modules, so the modules that are not
        // live get their step length too.
        prepareStepLengths();

        if (context.live.empty())
            return std::move (plan);

        splitLiveModules();
        addPlanNodes();
        classifyEdges();
        markFeedbackEdges();

        if (! computeOrders())
            return nullptr;

        // The sample edges must be routed before the meters, which are made from `sampleEdges`.
        // Pairing and packing come last because they take the plan as a whole and need its orders
        // and edges in place.
        routeSampleEdges();
        addEdgeMeters();
        addMeterIndexTables();
        routeControlEdges();
        plan->samplePairs = pairLikeSteps (*plan);
        packSampleProgram (*plan);
        // The plan is a member, so returning it needs an explicit move; the builder holds no plan
        // afterwards.
        return std::move (plan);
    }

    // Clamps while the value is still signed: a request of -1 becomes 1, whereas converting it to
    // unsigned first would make it huge and end at the maximum.
    void PlanBuilder::storeDivider (std::int32_t requested)
    {
        const auto divider = std::clamp<std::int32_t> (requested, 1, static_cast<std::int32_t> (CompiledPlan::maximumDivider));
        plan->divider = static_cast<std::uint32_t> (divider);

        // The live graph is not locked when a flat copy is compiled; the field is an atomic. Its
        // inner graphs, whose modules the flat copy runs, take the divider too.
        if (source.liveGraph != nullptr)
        {
            // Set before the nested graphs are updated, since that call receives only the live
            // graph and has to find the new divider there.
            source.liveGraph->modulationResolutionDivider = divider;
            if (source.flatGraph != nullptr)
                Loomwork::shareTimingWithNestedGraphs (*source.liveGraph);
        }
        compiledGraph()->modulationResolutionDivider = divider;
    }

    // Covers all processors of the context, not only the live ones, and keeps each pin table for
    // the later stages. `splitLiveModules` asks them for the pin kinds and `makePlanEdge` for the
    // pin indices.
    void PlanBuilder::layOutModules()
    {
        // Sorted so that modules are re-laid out in the same order on every build.
        std::vector<Uuid> ids;
        for (const auto& [id, processor] : context.processors)
            ids.push_back (id);
        sortByNodeOrder (ids, source.nodeOrder);

        for (const auto& id : ids)
            pinTables.emplace (id, buildPinTable (*context.processors.at (id)));
    }

    bool PlanBuilder::inputsMatchGraph() const
    {
        // Map keys are unique, so equal sizes plus each processor being found in the order map
        // mean that both hold exactly the same nodes.
        if (source.nodeOrder.size() != context.processors.size())
            return false;

        for (const auto& [id, processor] : context.processors)
            if (! source.nodeOrder.contains (id))
                return false;

        const auto& graph = *compiledGraph();
        if (graph.edgeOrder.size() != graph.edges.size())
            return false;

        // Equal sizes alone would let duplicates through: an order of e1, e1 for the cables e1 and
        // e2 has the right length, but the second insert fails and the build is refused.
        std::unordered_set<Uuid> named;
        for (const auto& id : graph.edgeOrder)
            if (! graph.edges.contains (id) || ! named.insert (id).second)
                return false;

        return true;
    }

    // Picks the rate-adaptive modules that can run once per control tick because no consumer needs
    // them per sample. With `forceAudioRate`, whatever can be reached from a host audio input, the
    // inputs included, stays at full rate.
    void PlanBuilder::findDemotedModules (bool forceAudioRate)
    {
        const auto demand = computeRateDemand (context.processors, context.signalEdges);

        NodeSet reachedFromAudioInputs;
        if (forceAudioRate)
        {
            NodeSet audioInputs;
            for (const auto& [id, endpoint] : context.hostEndpoints)
                if (endpoint.isInput())
                    audioInputs.insert (id);

            reachedFromAudioInputs = audioInputs;
            std::vector<Uuid> pending (audioInputs.begin(), audioInputs.end());
            while (! pending.empty())
            {
                // Copied, not referenced, because the `pop_back` and the later `push_back` calls
                // would leave a reference dangling.
                const auto id = pending.back();
                pending.pop_back();

                // A module is queued only when it is first reached, so the walk ends even when the
                // graph has loops. Modules without successors may be absent from the map.
                if (const auto next = context.successors.find (id); next != context.successors.end())
                    for (const auto& successor : next->second)
                        if (reachedFromAudioInputs.insert (successor).second)
                            pending.push_back (successor);
            }
        }

        for (const auto& [id, processor] : context.processors)
        {
            const auto bits = demand.at (id);
            // Bits of 1 qualify; 3 does not, since one consumer reads at audio rate, and neither
            // does 0, where nobody asks for control rate.
            const bool onlyControlDemand = (bits & RateDemand::controlRate) != 0 && (bits & RateDemand::audioRate) == 0;

            if ((processor->nodeFlags() & Loomwork::NodeFlags::rateAdaptive) != 0 && onlyControlDemand
                && ! reachedFromAudioInputs.contains (id))
                demoted.insert (id);
        }
    }

    // A demoted module advances by a whole tick per step, so with a divider of 16 its step spans
    // 16 samples; the others advance by one. Setting the length for the others as well takes back
    // the longer step of a module that an earlier build demoted. Needs the clamped divider from
    // `storeDivider`.
    void PlanBuilder::prepareStepLengths()
    {
        for (const auto& [id, processor] : context.processors)
            processor->prepareStepLength (demoted.contains (id) ? plan->divider : 1u);
    }

    // The two sets may overlap: a module that is not demoted and has both audio and modulation
    // pins steps per sample and also runs at the tick. A demoted module is in the control set
    // alone. One with neither kind of pin is in neither set but still gets a plan node.
    void PlanBuilder::splitLiveModules()
    {
        for (const auto& id : context.live)
        {
            const auto& table = pinTables.at (id);
            const bool isDemoted = demoted.contains (id);

            if (! isDemoted && table.hasAudioPins())
                perSample.insert (id);

            if (isDemoted || table.hasModulationPins())
                controlSet.insert (id);
        }
    }

    void PlanBuilder::addPlanNodes()
    {
        std::vector<Uuid> ids (context.live.begin(), context.live.end());
        sortByNodeOrder (ids, source.nodeOrder);

        plan->nodes.reserve (ids.size());
        for (const auto& id : ids)
        {
            // Taken before the push, so it is the index the new node will have. The sort above
            // makes these indices follow the node order instead of the set's iteration order.
            const auto planIndex = static_cast<std::uint32_t> (plan->nodes.size());
            const auto& processor = context.processors.at (id);

            PlanNode node;
            node.processor = processor;
            node.module = processor.get();
            node.order = source.nodeOrder.at (id);
            node.runsPerSample = perSample.contains (id);
            node.runsAtControlTick = controlSet.contains (id);
            node.controlRateSampleMode = demoted.contains (id);
            plan->nodes.push_back (std::move (node));
            plan->nodeIndex.emplace (id, planIndex);

            // A module asks for tick transport in vain unless it runs at the tick, so the flag
            // depends on the control set as well.
            if (controlSet.contains (id) && (processor->nodeFlags() & Loomwork::NodeFlags::needsTickTransport) != 0)
                plan->advancesTickClock = true;

            // Must follow the `push_back`, because the binding reads its module pointer from the
            // plan node.
            addBinding (planIndex, id);
        }

        // Only the bindings are sorted again. `audioInputNodes` and `audioOutputNodes` keep the
        // node order, so entries at the same position in the two lists need not belong to the same
        // module.
        std::sort (plan->inputBindings.begin(), plan->inputBindings.end(), ioBindingLess);
        std::sort (plan->outputBindings.begin(), plan->outputBindings.end(), ioBindingLess);
    }

    // An endpoint whose channel is outside the host's channel count gets no binding, yet its node
    // stays in the plan. With two host inputs, an input endpoint that fails `channelWithin (2)` is
    // simply not fed.
    void PlanBuilder::addBinding (std::uint32_t planIndex, const Uuid& id)
    {
        const auto endpoint = context.hostEndpoints.find (id);
        if (endpoint == context.hostEndpoints.end())
            return;

        const auto& io = endpoint->second;
        const HostChannelBinding binding { plan->nodes[planIndex].module, planIndex, io.channel };

        if (io.isInput() && io.channelWithin (inputs))
        {
            plan->audioInputNodes.push_back (planIndex);
            plan->inputBindings.push_back (binding);
        }
        else if (io.isOutput() && io.channelWithin (outputs))
        {
            plan->audioOutputNodes.push_back (planIndex);
            plan->outputBindings.push_back (binding);
        }
    }

    void PlanBuilder::classifyEdges()
    {
        const auto isControlRate = [this] (PinKind kind, const Uuid& node)
        {
            // Demotion moves a module's audio pins to control rate, so the pin kind alone does not
            // tell how a cable is carried.
            return kind == PinKind::modulation || (kind == PinKind::audio && demoted.contains (node));
        };

        for (const auto& edge : context.signalEdges)
        {
            // Cables touching a module that is not live are dropped here. That is why
            // `planIndexOf` finds both ends of each cable kept.
            if (! context.live.contains (edge.fromNode) || ! context.live.contains (edge.toNode))
                continue;

            const bool sourceControlRate = isControlRate (edge.fromKind, edge.fromNode);
            const bool targetControlRate = isControlRate (edge.toKind, edge.toNode);

            if (! targetControlRate)
            {
                if (! perSample.contains (edge.toNode))
                    continue;

                // A modulation output into an audio pin goes to `redelivered`, and so does a
                // demoted module feeding an adaptive one that `forceAudioRate` keeps at full rate.
                if (! sourceControlRate && perSample.contains (edge.fromNode))
                    edges.sample.push_back (&edge);
                else
                    edges.redelivered.push_back (&edge);
            }
            else
            {
                if (! controlSet.contains (edge.toNode))
                    continue;

                // A per-sample audio output into a modulation pin ends in `audioToControl`; if its
                // module is demoted, the same cable becomes `controlToControl` and then takes part
                // in the tick order.
                if (sourceControlRate && controlSet.contains (edge.fromNode))
                    edges.controlToControl.push_back (&edge);
                else
                    edges.audioToControl.push_back (&edge);
            }
        }
    }

    // Depth-first search inside each loop of sample edges: a cable that returns to a node on the
    // current search path (or to its own source) carries the one-sample delay.
    void PlanBuilder::markFeedbackEdges()
    {
        isFeedback.assign (edges.sample.size(), false);

        FeedbackEdgeTable table;
        SuccessorMap successors;
        for (const auto* edge : edges.sample)
        {
            // Added in the order of `edges.sample`, because the search below uses a position in
            // the table's entries directly as an index into `isFeedback`.
            table.add (edge->fromNode, edge->toNode, edge->order);
            successors[edge->fromNode].push_back (edge->toNode);
        }

        ComponentAnalysis analysis;
        // A cable can only close a loop when both ends lie in the same strongly connected
        // component, so the search may stay inside one component at a time.
        findStronglyConnectedComponents (successors, perSample, source.nodeOrder, analysis);

        constexpr std::uint8_t unvisited = 0, onPath = 1, finished = 2;

        for (std::int32_t component = 0; component < static_cast<std::int32_t> (analysis.components.size()); ++component)
        {
            std::unordered_map<Uuid, std::uint8_t> state;
            const auto stateOf = [&state] (const Uuid& id) -> std::uint8_t
            {
                const auto found = state.find (id);
                return found == state.end() ? unvisited : found->second;
            };

            struct Frame { Uuid node; std::size_t next; };

            // The root and the cable order decide which cable of a loop gets the delay. For A to
            // B, B to C, C to A, starting at A marks C to A, while starting at B would mark A to
            // B.
            for (const auto& root : orderComponentRoots (component, table, analysis, source.nodeOrder))
            {
                if (stateOf (root) != unvisited)
                    continue;

                // The path is kept in an explicit stack, so a long chain of modules cannot exhaust
                // the thread's call stack.
                std::vector<Frame> frames { { root, 0 } };
                state[root] = onPath;

                while (! frames.empty())
                {
                    auto& frame = frames.back();
                    const auto outgoing = table.outgoing.find (frame.node);

                    if (outgoing == table.outgoing.end() || frame.next >= outgoing->second.size())
                    {
                        state[frame.node] = finished;
                        frames.pop_back();
                        continue;
                    }

                    // Advanced before descending, so that the search goes on with the next cable
                    // when it comes back to this node.
                    const auto position = outgoing->second[frame.next++];
                    const auto& entry = table.entries[position];

                    // Only a target still on the path closes a loop. In the loop A, B, C with an
                    // extra cable from A to C, C is already finished when that cable is looked at
                    // after A to B, so it stays a forward cable.
                    if (entry.to == frame.node || stateOf (entry.to) == onPath)
                    {
                        isFeedback[position] = true;
                    }
                    else if (analysis.componentOf.at (entry.to) != component)
                    {
                        continue;
                    }
                    else if (stateOf (entry.to) == unvisited)
                    {
                        state[entry.to] = onPath;
                        // This may reallocate the stack and invalidate `frame`, so nothing may use
                        // that reference afterwards.
                        frames.push_back ({ entry.to, 0 });
                    }
                }
            }
        }
    }

    bool PlanBuilder::computeOrders()
    {
        const auto toPlanIndices = [this] (const std::vector<Uuid>& ids)
        {
            std::vector<std::uint32_t> indices;
            indices.reserve (ids.size());
            for (const auto& id : ids)
                indices.push_back (planIndexOf (id));
            return indices;
        };

        std::vector<Uuid> order;

        if (! perSample.empty())
        {
            // Feedback cables are left out because their value comes from an earlier sample and
            // sets no order within the current one.
            std::vector<NodePair> forward;
            for (std::size_t i = 0; i < edges.sample.size(); ++i)
                if (! isFeedback[i])
                    forward.push_back ({ edges.sample[i]->fromNode, edges.sample[i]->toNode });

            if (! topologicalOrder (perSample, forward, source.nodeOrder, order))
                return false;

            plan->sampleOrder = toPlanIndices (order);
        }

        if (! controlSet.empty())
        {
            // Control cables have no delayed form, so a loop such as A to B and B to A fails here
            // and the build returns null. Cables between the two rates constrain neither order.
            std::vector<NodePair> pairs;
            for (const auto* edge : edges.controlToControl)
                pairs.push_back ({ edge->fromNode, edge->toNode });

            if (! topologicalOrder (controlSet, pairs, source.nodeOrder, order))
                return false;

            plan->controlOrder = toPlanIndices (order);
        }

        return true;
    }

    // Translates a cable's ids into plan indices and pin positions, so `addPlanNodes` must have
    // run. A pin missing from its module's table gives an empty result, and the callers then leave
    // out that cable without failing the build.
    std::optional<PlanEdge> PlanBuilder::makePlanEdge (const SignalEdge& edge) const
    {
        const auto sourcePin = pinTables.at (edge.fromNode).indexOf (edge.fromPin, edge.fromKind, false);
        const auto targetPin = pinTables.at (edge.toNode).indexOf (edge.toPin, edge.toKind, true);

        if (! sourcePin.has_value() || ! targetPin.has_value())
            return std::nullopt;

        PlanEdge planEdge;
        planEdge.id = edge.id;
        planEdge.order = edge.order;
        planEdge.sourceNode = planIndexOf (edge.fromNode);
        planEdge.targetNode = planIndexOf (edge.toNode);
        planEdge.sourcePin = *sourcePin;
        planEdge.targetPin = *targetPin;
        planEdge.sourcePinId = edge.fromPin;
        planEdge.targetPinId = edge.toPin;
        planEdge.sourceIsModulation = edge.fromKind == PinKind::modulation;
        planEdge.targetIsModulation = edge.toKind == PinKind::modulation;
        planEdge.source = plan->nodes[planEdge.sourceNode].module;
        planEdge.target = plan->nodes[planEdge.targetNode].module;
        return planEdge;
    }

    // Fills one array in three groups: redelivered, forward, feedback. With 2, 3 and 1 cables they
    // take the indices 0 to 1, 2 to 4 and 5. Forward cables are listed at their source node, the
    // other two groups in lists of the plan.
    void PlanBuilder::routeSampleEdges()
    {
        const auto append = [this] (PlanEdge planEdge)
        {
            const auto index = static_cast<std::uint32_t> (plan->sampleEdges.size());
            plan->sampleEdges.push_back (planEdge);
            return index;
        };

        for (const auto* edge : edges.redelivered)
            if (auto planEdge = makePlanEdge (*edge))
                plan->redeliveredEdges.push_back (append (*planEdge));

        for (std::size_t i = 0; i < edges.sample.size(); ++i)
            if (! isFeedback[i])
                if (auto planEdge = makePlanEdge (*edges.sample[i]))
                    plan->nodes[planEdge->sourceNode].sampleEdgesOut.push_back (append (*planEdge));

        for (std::size_t i = 0; i < edges.sample.size(); ++i)
        {
            if (! isFeedback[i])
                continue;

            if (auto planEdge = makePlanEdge (*edges.sample[i]))
            {
                // Set before the append, which stores a copy; a later change to this local would
                // not reach the plan.
                planEdge->isFeedback = true;
                plan->feedbackEdges.push_back (append (*planEdge));
            }
        }
    }

    // The indices stored here count within `controlEdges` and must not be mixed with those of
    // `sampleEdges`. Cables from per-sample sources go into one plan-wide list, while tick-to-tick
    // cables are listed at the node that produces the value.
    void PlanBuilder::routeControlEdges()
    {
        const auto append = [this] (PlanEdge planEdge)
        {
            const auto index = static_cast<std::uint32_t> (plan->controlEdges.size());
            plan->controlEdges.push_back (planEdge);
            return index;
        };

        for (const auto* edge : edges.audioToControl)
            if (auto planEdge = makePlanEdge (*edge))
                plan->controlEdgeOrder.push_back (append (*planEdge));

        for (const auto* edge : edges.controlToControl)
            if (auto planEdge = makePlanEdge (*edge))
                plan->nodes[planEdge->sourceNode].controlEdgesOut.push_back (append (*planEdge));
    }

    // Creates one meter per source pin, not per cable: three cables leaving the same audio output
    // share the meter made for the first. The meter's index is noted at the source node as well as
    // under its key.
    void PlanBuilder::addEdgeMeters()
    {
        plan->edgeMeters.reserve (plan->sampleEdges.size());

        // Meter keys use the compiled graph's node keys, which may differ from a module's own id
        // when the flattening had to re-key a repeated node identity.
        std::vector<Uuid> keyOfPlanNode (plan->nodes.size());
        for (const auto& [id, index] : plan->nodeIndex)
            keyOfPlanNode[index] = id;

        for (const auto& edge : plan->sampleEdges)
        {
            // Redelivered cables are in `sampleEdges` too, and those that start at a modulation
            // pin get no meter.
            if (edge.sourceIsModulation)
                continue;

            const auto& nodeKey = keyOfPlanNode[edge.sourceNode];
            const auto key = endpointKey (nodeKey, edge.sourcePinId);
            if (plan->edgeMeterKeys.contains (key))
                continue;

            const auto meterIndex = static_cast<std::uint32_t> (plan->edgeMeters.size());
            plan->edgeMeters.emplace_back (edge.source, nodeKey, edge.sourcePinId, edge.sourcePin);
            plan->edgeMeterKeys.emplace (key, meterIndex);
            plan->nodes[edge.sourceNode].meters.push_back (meterIndex);
        }
    }

    // Runs after `addEdgeMeters`, so that the tables are built from a plan that already has its
    // meters. Without a flat copy there is nothing to remap, and the tables stay as they are.
    void PlanBuilder::addMeterIndexTables()
    {
        if (source.flatGraph == nullptr)
            return;

        buildMeterIndexTable (*plan, source.flatGraph->endpointRemap, plan->pinMeterIndices);
        buildMeterIndexTable (*plan, source.flatGraph->cableRemap, plan->cableMeterIndices);
        plan->enclosingSubmodules = source.flatGraph->enteredSubmodules;
    }
} // namespace

std::unique_ptr<CompiledPlan> buildCompiledGraph (const CompileSource& source, std::int32_t inputs, std::int32_t outputs,
                                                  std::int32_t divider, bool forceAudioRateModulationFromAudioInputs,
                                                  PlanBuildGate* gate)
{
    return PlanBuilder (source, inputs, outputs).build (divider, forceAudioRateModulationFromAudioInputs, gate);
}

} // namespace Quorvane::Nimbrel::Compiler

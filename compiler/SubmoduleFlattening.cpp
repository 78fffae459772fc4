#include "compiler/SubmoduleFlattening.h"

#include "engine/NestedGraphs.h"
#include "engine/NodeProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Processors::SubmodulePortProcessor;
using Processors::SubmoduleProcessor;

std::string endpointKey (const Uuid& node, const Uuid& pin)
{
    return idText (node) + "/" + idText (pin);
}

namespace
{
    void addPair (std::vector<EndpointPair>& pairs, const EndpointPair& pair)
    {
        if (pair.node.is_nil() || pair.pin.is_nil())
            return;

        if (std::find (pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back (pair);
    }

    void addPairs (std::vector<EndpointPair>& pairs, const std::vector<EndpointPair>& more)
    {
        for (const auto& pair : more)
            addPair (pairs, pair);
    }

    void addUniqueId (std::vector<Uuid>& ids, const Uuid& id)
    {
        if (! id.is_nil() && std::find (ids.begin(), ids.end(), id) == ids.end())
            ids.push_back (id);
    }

    // A version-4-shaped identity computed from an identity, a scope and an attempt number.
    Uuid derivedIdentity (const Uuid& original, const Uuid& scope, std::uint32_t attempt)
    {
        constexpr std::uint64_t prime = 0x100000001b3ull;
        std::uint64_t halves[2] = { 0xcbf29ce484222325ull, 0x84222325cbf29ce4ull };

        for (auto& state : halves)
        {
            for (const auto byte : original.as_bytes())
                state = (state ^ byte) * prime;
            for (const auto byte : scope.as_bytes())
                state = (state ^ byte) * prime;
            for (int shift = 0; shift < 32; shift += 8)
                state = (state ^ ((attempt >> shift) & 0xFFu)) * prime;
            state ^= state >> 29;
        }

        std::array<std::uint8_t, 16> bytes {};
        for (std::size_t i = 0; i < 16; ++i)
            bytes[i] = static_cast<std::uint8_t> (halves[i / 8] >> (8 * (i % 8)));

        bytes[6] = static_cast<std::uint8_t> ((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<std::uint8_t> ((bytes[8] & 0x3F) | 0x80);
        return Uuid { bytes };
    }

    // What is known of one pin while its graph level is flattened.
    struct EndpointRecord
    {
        std::vector<EndpointPair> sources;   // flat outputs producing the value that leaves this pin
        std::vector<EndpointPair> targets;   // flat inputs receiving a value sent into this pin
        std::vector<EndpointPair> aliases;   // nested endpoints carrying the same signal
        std::vector<Uuid> cableIds;          // nested cables carrying it

        // A signal may cross a submodule without meeting a module (its input port cabled straight
        // to its output port). `throughs`: this level's input-port pins whose entering signal
        // leaves this pin unchanged. `passFrom`: for a submodule's output pin, its input pins
        // whose incoming signal leaves through it.
        std::vector<Uuid> throughs;
        std::vector<Uuid> passFrom;
    };

    using RecordMap = std::unordered_map<Uuid, EndpointRecord>;

    // One level of a nested graph, copied under its mutex, with the boundary of each of its
    // submodules (which a rebuild of their pins replaces under this same mutex).
    struct LevelSnapshot
    {
        std::unordered_map<Uuid, std::shared_ptr<Graph::Node>> nodes;
        std::vector<Uuid> nodeOrder;
        std::unordered_map<Uuid, Graph::Pin> pins;
        std::unordered_map<Uuid, Graph::Edge> edges;
        std::vector<Uuid> edgeOrder;
        std::unordered_map<Uuid, std::shared_ptr<const Processors::SubmoduleBoundary>> boundaries;

        explicit LevelSnapshot (const Graph& graph)
        {
            const std::scoped_lock lock (graph.mutex);
            nodes = graph.nodes;
            nodeOrder = graph.nodeOrder;
            pins = graph.pins;
            edges = graph.edges;
            edgeOrder = graph.edgeOrder;

            for (const auto& [id, node] : nodes)
                if (const auto* submodule = dynamic_cast<const SubmoduleProcessor*> (node.get()))
                    boundaries.emplace (id, submodule->publishedBoundary());
        }

        [[nodiscard]] const Processors::SubmoduleBoundary* boundaryOf (const Uuid& nodeId) const
        {
            const auto found = boundaries.find (nodeId);
            return found != boundaries.end() ? found->second.get() : nullptr;
        }
    };

    class Flattener
    {
    public:
        explicit Flattener (FlatGraph& target) : flat (target) {}

        // Adds one graph level to the flat graph; returns the records of its port modules' pins.
        RecordMap flattenLevel (const Graph& graph);

    private:
        void addSubmodule (const Uuid& nodeId, SubmoduleProcessor& submodule, const Processors::SubmoduleBoundary* boundary,
                           RecordMap& records);
        void addPort (const Uuid& nodeId, const SubmodulePortProcessor& port, RecordMap& records, RecordMap& portRecords);
        void addModule (const Uuid& nodeId, const std::shared_ptr<NodeProcessor>& processor,
                        const std::vector<const Graph::Pin*>& pins, RecordMap& records);
        void joinEdge (const Graph::Edge& edge, const LevelSnapshot& level, RecordMap& records);
        void resolvePassThroughs (const LevelSnapshot& level, RecordMap& records);
        void remap (EndpointRemapTable& table, const std::string& key, const std::vector<EndpointPair>& pairs);

        Uuid freshFlatEdgeId (const Uuid& wanted);

        FlatGraph& flat;
        std::unordered_set<const Graph*> entered;
        int depth = 0;   // submodules around the level being flattened
        std::uint64_t nextPosition = 0;
        Uuid scope;   // stands for the chain of submodules around the level being flattened
    };

    RecordMap Flattener::flattenLevel (const Graph& graph)
    {
        // A graph met again would be a submodule inside itself: it is expanded once.
        if (! entered.insert (&graph).second)
            return {};

        const LevelSnapshot level (graph);

        std::unordered_map<Uuid, std::vector<const Graph::Pin*>> pinsByNode;
        for (const auto& [pinId, pin] : level.pins)
            pinsByNode[pin.node].push_back (&pin);

        RecordMap records, portRecords;

        for (const auto& nodeId : level.nodeOrder)
        {
            const auto node = level.nodes.find (nodeId);
            if (node == level.nodes.end())
                continue;

            auto processor = std::dynamic_pointer_cast<NodeProcessor> (node->second);
            if (processor == nullptr)
                continue;

            if (auto* submodule = dynamic_cast<SubmoduleProcessor*> (processor.get()))
            {
                flat.enteredSubmodules.push_back (processor);
                addSubmodule (nodeId, *submodule, level.boundaryOf (nodeId), records);
            }
            else if (const auto* port = dynamic_cast<const SubmodulePortProcessor*> (processor.get()))
                addPort (nodeId, *port, records, portRecords);
            else
                addModule (nodeId, processor, pinsByNode[nodeId], records);
        }

        resolvePassThroughs (level, records);

        for (const auto& edgeId : level.edgeOrder)
            if (const auto edge = level.edges.find (edgeId); edge != level.edges.end())
                joinEdge (edge->second, level, records);

        // The port records were filled through `records`; hand back their final state.
        for (auto& [pinId, record] : portRecords)
            record = records[pinId];

        return portRecords;
    }

    // `boundary` is the submodule's boundary as copied with its level; null while it has none.
    void Flattener::addSubmodule (const Uuid& nodeId, SubmoduleProcessor& submodule, const Processors::SubmoduleBoundary* boundary,
                                  RecordMap& records)
    {
        flat.hasSubmodules = true;

        // Counted by depth, not by graphs entered: a patch may hold any number of submodules side
        // by side. Deeper than the limit nothing is expanded, and the submodule says so.
        RecordMap innerRecords;
        const bool tooDeep = depth >= Loomwork::maximumSubmoduleNesting;
        submodule.setNestedTooDeep (tooDeep);

        if (tooDeep)
        {
            flat.submodulesTooDeep.push_back (nodeId);
        }
        else
        {
            const auto outerScope = scope;
            scope = derivedIdentity (nodeId, outerScope, 0);
            ++depth;
            innerRecords = flattenLevel (submodule.innerGraph());
            --depth;
            scope = outerScope;
        }

        if (boundary == nullptr)
            return;

        const auto externalPinOf = [boundary] (const Uuid& portPin) -> std::optional<Uuid>
        {
            for (const auto& binding : *boundary)
                if (binding.portPinId == portPin && Processors::isInputPort (binding.portKind))
                    return binding.externalPinId;
            return std::nullopt;
        };

        for (const auto& binding : *boundary)
        {
            const auto inner = innerRecords.find (binding.portPinId);
            auto record = inner != innerRecords.end() ? inner->second : EndpointRecord {};
            const EndpointPair external { nodeId, binding.externalPinId };

            // The inner level's port pins mean nothing out here: what passes straight through
            // comes from this submodule's own input pins.
            const auto throughs = std::move (record.throughs);
            record.throughs.clear();
            record.passFrom.clear();

            if (Processors::isInputPort (binding.portKind))
            {
                addPair (record.aliases, external);
            }
            else
            {
                for (const auto& portPin : throughs)
                    if (const auto pin = externalPinOf (portPin))
                        addUniqueId (record.passFrom, *pin);

                remap (flat.endpointRemap, endpointKey (external.node, external.pin), record.sources);
            }

            records[binding.externalPinId] = std::move (record);
        }
    }

    void Flattener::addPort (const Uuid& nodeId, const SubmodulePortProcessor& port, RecordMap& records, RecordMap& portRecords)
    {
        const bool inputPort = Processors::isInputPort (port.portKind());
        const auto& pins = inputPort ? port.outputs : port.inputs;

        const Graph::Pin* chosen = nullptr;
        for (const auto& [pinId, pin] : pins)
            if (chosen == nullptr || pin.index < chosen->index)
                chosen = &pin;

        if (chosen == nullptr)
            return;

        EndpointRecord record;
        if (inputPort)
        {
            addPair (record.aliases, { nodeId, chosen->id });
            record.throughs.push_back (chosen->id);
        }

        records[chosen->id] = record;
        portRecords[chosen->id] = record;
    }

    void Flattener::addModule (const Uuid& nodeId, const std::shared_ptr<NodeProcessor>& processor,
                               const std::vector<const Graph::Pin*>& pins, RecordMap& records)
    {
        // Two copies of one submodule file carry the same inner identities: the later copy is
        // entered under a key derived from its submodule chain instead of replacing the earlier
        // module. Derived, not random, so the flat graph's topology signature stays the same
        // from one compile to the next.
        auto flatKey = nodeId;
        for (std::uint32_t attempt = 0; flat.graph.nodes.contains (flatKey); ++attempt)
            flatKey = derivedIdentity (nodeId, scope, attempt);

        flat.graph.nodes.emplace (flatKey, processor);
        flat.graph.nodeOrder.push_back (flatKey);
        flat.nodeOrderPositions[flatKey] = nextPosition++;

        for (const auto* pin : pins)
        {
            auto copy = *pin;
            copy.node = flatKey;
            flat.graph.pins[copy.id] = copy;

            EndpointRecord record;
            if (pin->direction == Loomwork::PinDirection::output)
                record.sources.push_back ({ flatKey, pin->id });
            else
                record.targets.push_back ({ flatKey, pin->id });

            records[pin->id] = std::move (record);
        }
    }

    Uuid Flattener::freshFlatEdgeId (const Uuid& wanted)
    {
        if (! wanted.is_nil() && ! flat.graph.edges.contains (wanted))
            return wanted;

        return flat.graph.generateUuid();
    }

    void Flattener::joinEdge (const Graph::Edge& edge, const LevelSnapshot& level, RecordMap& records)
    {
        const auto from = records.find (edge.fromPin);
        const auto to = records.find (edge.toPin);
        if (from == records.end() || to == records.end())
            return;

        auto& fromRecord = from->second;
        auto& toRecord = to->second;

        const bool oneToOne = fromRecord.sources.size() == 1 && toRecord.targets.size() == 1;
        for (const auto& source : fromRecord.sources)
        {
            for (const auto& target : toRecord.targets)
            {
                // A repeated identity (copies of one submodule) gets a fresh one, so the flat
                // edge map and edge order stay in step.
                const auto flatId = freshFlatEdgeId (oneToOne ? edge.id : Uuid {});
                flat.graph.edges.emplace (flatId, Graph::Edge { flatId, source.node, source.pin, target.node, target.pin });
                flat.graph.edgeOrder.push_back (flatId);
            }
        }

        if (! fromRecord.sources.empty())
        {
            remap (flat.endpointRemap, endpointKey (edge.fromNode, edge.fromPin), fromRecord.sources);
            remap (flat.endpointRemap, endpointKey (edge.toNode, edge.toPin), fromRecord.sources);
            for (const auto& alias : toRecord.aliases)
                remap (flat.endpointRemap, endpointKey (alias.node, alias.pin), fromRecord.sources);

            remap (flat.cableRemap, idText (edge.id), fromRecord.sources);
            for (const auto& cableId : toRecord.cableIds)
                remap (flat.cableRemap, idText (cableId), fromRecord.sources);
        }

        const auto nodeOf = [&level] (const Uuid& id) -> const SubmodulePortProcessor*
        {
            const auto node = level.nodes.find (id);
            return node != level.nodes.end() ? dynamic_cast<const SubmodulePortProcessor*> (node->second.get()) : nullptr;
        };

        if (const auto* port = nodeOf (edge.fromNode); port != nullptr && Processors::isInputPort (port->portKind()))
        {
            addPairs (fromRecord.targets, toRecord.targets);
            addPairs (fromRecord.aliases, toRecord.aliases);
            addUniqueId (fromRecord.cableIds, edge.id);
            for (const auto& cableId : toRecord.cableIds)
                addUniqueId (fromRecord.cableIds, cableId);
        }

        if (const auto* port = nodeOf (edge.toNode); port != nullptr && ! Processors::isInputPort (port->portKind()))
        {
            addPairs (toRecord.sources, fromRecord.sources);
            for (const auto& through : fromRecord.throughs)
                addUniqueId (toRecord.throughs, through);
            remap (flat.endpointRemap, endpointKey (edge.toNode, edge.toPin), fromRecord.sources);
        }
    }

    // Before the cables are joined, every submodule output pin that passes an input pin straight
    // through takes what reaches that input pin: the modules driving it, and this level's input
    // ports feeding it. Passes through chains of such submodules, in any cable order.
    void Flattener::resolvePassThroughs (const LevelSnapshot& level, RecordMap& records)
    {
        std::vector<EndpointRecord*> passing;
        for (auto& [pinId, record] : records)
            if (! record.passFrom.empty())
                passing.push_back (&record);

        if (passing.empty())
            return;

        std::unordered_map<Uuid, std::vector<Uuid>> feedingPins;   // input pin -> pins cabled into it
        for (const auto& edgeId : level.edgeOrder)
            if (const auto edge = level.edges.find (edgeId); edge != level.edges.end())
                feedingPins[edge->second.toPin].push_back (edge->second.fromPin);

        for (bool changed = true; changed;)
        {
            changed = false;

            for (auto* record : passing)
            {
                const auto sourcesBefore = record->sources.size();
                const auto throughsBefore = record->throughs.size();

                for (const auto& inputPin : record->passFrom)
                {
                    const auto feeding = feedingPins.find (inputPin);
                    if (feeding == feedingPins.end())
                        continue;

                    for (const auto& fromPin : feeding->second)
                    {
                        const auto from = records.find (fromPin);
                        if (from == records.end() || &from->second == record)
                            continue;

                        addPairs (record->sources, from->second.sources);
                        for (const auto& through : from->second.throughs)
                            addUniqueId (record->throughs, through);
                    }
                }

                changed |= record->sources.size() != sourcesBefore || record->throughs.size() != throughsBefore;
            }
        }
    }

    void Flattener::remap (EndpointRemapTable& table, const std::string& key, const std::vector<EndpointPair>& pairs)
    {
        if (pairs.empty())
            return;

        addPairs (table[key], pairs);
    }

    bool holdsNestedGraphModules (const Graph& graph)
    {
        const std::scoped_lock lock (graph.mutex);

        return std::any_of (graph.nodes.begin(), graph.nodes.end(), [] (const auto& entry)
        {
            const auto* node = entry.second.get();
            return dynamic_cast<const SubmoduleProcessor*> (node) != nullptr
                || dynamic_cast<const SubmodulePortProcessor*> (node) != nullptr;
        });
    }
} // namespace

std::unique_ptr<FlatGraph> flattenSubmodules (Graph* graph)
{
    if (graph == nullptr || ! holdsNestedGraphModules (*graph))
        return nullptr;

    auto flat = std::make_unique<FlatGraph>();

    {
        const std::scoped_lock lock (graph->mutex);
        flat->graph.async = graph->async;
        flat->graph.sampleRate = graph->sampleRate.load();
        flat->graph.maxBlockSize = graph->maxBlockSize.load();
        flat->graph.modulationResolutionDivider = graph->modulationResolutionDivider.load();
        flat->graph.automationResolutionDivider = graph->automationResolutionDivider.load();
    }

    Flattener (*flat).flattenLevel (*graph);
    return flat;
}

} // namespace Quorvane::Nimbrel::Compiler

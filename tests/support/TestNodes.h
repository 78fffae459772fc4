/*
 * Nodes come from the factory functions, which set identity, names and callbacks before declaring
 * pins and parameters. From then on the node's overridden hooks write what they are told into
 * public record vectors and counters, and take their answers from public fields. A test therefore
 * sets the answers, acts on the graph, and compares the records. On the other side a listener
 * keeps the graph's events and parameter notices in two separate lists, and a scope object ties
 * its registration to a block. The records hold ids or raw pointers to nodes and parameters, so
 * they keep no node alive.
 */
#pragma once

// Small stand-ins for real modules, shared by the engine tests: a configurable node, a graph
// listener that records what it hears, and a few helpers to build and wire them.

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

#include <any>
#include <cstdint>
#include <ostream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Loomwork
{
// Readable failure messages for event lists.
inline void PrintTo (GraphEventKind kind, std::ostream* os)
{
    // Indexed by the enumerator's value, so the order must match GraphEventKind: a kind inserted
    // in the middle of the enum needs its name at the same place here. The function sits in the
    // enum's own namespace because gtest finds PrintTo by argument-dependent lookup.
    static constexpr const char* names[] = { "nodeAdded", "nodeRemoved", "nodeStateChanged", "pinsChanged",
                                              "structuralParameterChanged", "parameterChanged", "edgeAdded",
                                              "edgeRemoved", "bindingsChanged" };
    const auto index = static_cast<int> (kind);
    // The table holds nine names, so value 8 prints "bindingsChanged" and value 9 prints
    // "GraphEventKind(9)" instead of reading past the end.
    if (index >= 0 && index < static_cast<int> (std::size (names)))
        *os << names[index];
    else
        *os << "GraphEventKind(" << index << ")";
}
} // namespace Quorvane::Loomwork

namespace nimbrel::test
{
using namespace Quorvane::Loomwork;

// One pin a TestNode declares in createPins, into the built-in group of its side.
struct PinDeclaration
{
    PinDirection direction = PinDirection::input;
    PinKind kind = PinKind::audio;
    std::string name;
};

inline PinDeclaration audioIn (std::string name = {}) { return { PinDirection::input, PinKind::audio, std::move (name) }; }
inline PinDeclaration audioOut (std::string name = {}) { return { PinDirection::output, PinKind::audio, std::move (name) }; }
inline PinDeclaration modIn (std::string name = {}) { return { PinDirection::input, PinKind::modulation, std::move (name) }; }
inline PinDeclaration modOut (std::string name = {}) { return { PinDirection::output, PinKind::modulation, std::move (name) }; }
inline PinDeclaration paramIn (std::string name = {}) { return { PinDirection::input, PinKind::parameter, std::move (name) }; }

// A minimal module whose hooks record every call and whose answers can be set per test.
class TestNode : public NodeProcessor
{
public:
    struct PeerCall
    {
        // A default Uuid when the hook was called with a null peer.
        Uuid peer;
        Uuid peerPin;
        friend bool operator== (const PeerCall&, const PeerCall&) = default;
    };

    struct DispatchCall
    {
        // Empty when the dispatch came without a pin.
        std::optional<Uuid> pin;
        // A copy taken on arrival, before onDispatchHook can change the value.
        std::any value;
    };

    struct LinkedCall
    {
        Uuid outputPin;
        float value = 0.0f;
    };

    struct PinHookCall
    {
        Uuid pin;
        PinKind kind = PinKind::audio;
        std::optional<PinDirection> direction;   // none for onPinRemoved
    };

    // Only stores the declarations. A base constructor cannot reach the createPins override of
    // this class, so the pins have to be declared by a separate call after construction.
    explicit TestNode (Graph* owner, std::vector<PinDeclaration> pinsToDeclare = {})
        : NodeProcessor (owner), declaredPins (std::move (pinsToDeclare))
    {
    }

    //==============================================================================
    std::string displayName() const override { return label; }
    std::string typeName() const override { return "TestNode"; }

    std::shared_ptr<NodeProcessor> clone() const override
    {
        // The copy gets the owner and the declarations only: label, answers, callbacks and records
        // start at their defaults, and its pins are not declared yet. A subclass that does not
        // override this is cloned as a plain TestNode.
        return std::make_shared<TestNode> (ownerGraph, declaredPins);
    }

    void createPins() override
    {
        declarationSteps.push_back ("createPins");

        for (const auto& declared : declaredPins)
        {
            // The group must fit both side and kind, so a modulation input goes to the built-in
            // modulation input group, not to the audio one.
            const auto group = declared.direction == PinDirection::input ? builtinInputPinGroup (declared.kind)
                                                                      : builtinOutputPinGroup (declared.kind);
            addPin (declared.direction, group, declared.kind, declared.name, declared.name);
        }
    }

    void createParameters() override
    {
        declarationSteps.push_back ("createParameters");

        // Calling an empty std::function throws, and most tests pass no callback, so a node
        // without one simply declares no parameters.
        if (declareParameters)
            declareParameters (*this);
    }

    //==============================================================================
    void onConnected (std::shared_ptr<Graph::Node> peer, Uuid peerPin) override
    {
        // Keeps the peer's id and not the shared pointer, so that the record does not prolong the
        // peer's life or make two connected nodes own each other.
        connectedCalls.push_back ({ peer != nullptr ? peer->id : Uuid {}, peerPin });
    }

    void onDisconnected (std::shared_ptr<Graph::Node> peer, Uuid peerPin) override
    {
        disconnectedCalls.push_back ({ peer != nullptr ? peer->id : Uuid {}, peerPin });
    }

    void setOwnerGraph (Graph* graph) override
    {
        ++setOwnerGraphCalls;
        // The base must still run, since it does the real change of owner; this override only adds
        // the count.
        NodeProcessor::setOwnerGraph (graph);
    }

    bool allowsMultipleConnections() const override { return multipleConnections; }

    bool acceptsConnection (Graph* graph, const Graph::Pin& source, const Graph::Pin& target) override
    {
        // Counted before any decision, so refused attempts are included.
        ++acceptsConnectionCalls;

        if (refuseConnections)
            return false;

        // With refuseConnections off the base class's own rules still decide; false there does not
        // mean that every connection is accepted.
        return NodeProcessor::acceptsConnection (graph, source, target);
    }

    // Records the value; a forwarding node then hands it on through each of its output pins,
    // like a passthrough module.
    void onDispatch (Graph* graph, const std::optional<Graph::Pin>& pin, std::any& value) override
    {
        // Recorded before the hook runs, so the record shows the value as received, even when the
        // hook replaces it.
        dispatchCalls.push_back ({ pin.has_value() ? std::optional<Uuid> { pin->id } : std::nullopt, value });

        // The hook gets the value by reference, so whatever it writes is what a forwarding node
        // hands on below.
        if (onDispatchHook)
            onDispatchHook (value);

        // Walks the indices and not the outputs map, whose iteration order is unspecified, so that
        // output 0 is dispatched before output 1. An index with no pin is skipped.
        if (forwardDispatch)
            for (std::uint32_t i = 0; i < outputPinCount; ++i)
                if (const auto* out = findPin (PinDirection::output, i))
                    out->async_dispatch (graph, value);
    }

    int connectionSourceClass (const Graph::Pin&) const override { return sourceClass; }

    // Matches by address, so a test has to insert the very Parameter object the node holds, not an
    // equal one.
    bool isStructuralParameter (Parameter* parameter) override { return structuralParameters.contains (parameter); }

    void onParameterChanged (Parameter* parameter, std::int32_t origin) override
    {
        parameterChanges.push_back ({ parameter, origin });
    }

    void onLinkedParameterChanged (Uuid outputPinId, float value) override
    {
        linkedCalls.push_back ({ outputPinId, value });
    }

    void onPinAdded (Uuid pinId, PinKind kind, PinDirection direction) override
    {
        pinsAdded.push_back ({ pinId, kind, direction });
    }

    void onPinRemoved (Uuid pinId, PinKind groupKind) override
    {
        pinsRemoved.push_back ({ pinId, groupKind, std::nullopt });
    }

    //==============================================================================
    // The pin with this index on a side, or null.
    const Graph::Pin* findPin (PinDirection direction, std::uint32_t index) const
    {
        const auto& side = direction == PinDirection::input ? inputs : outputs;
        // Compares the index alone and ignores the kind. The pointer refers into the node's own
        // map and is valid until that pin is removed.
        for (const auto& [pinId, pin] : side)
            if (pin.index == index)
                return &pin;
        return nullptr;
    }

    // A missing index gives a default Uuid, not a crash, so a mistyped index shows up later as a
    // connection or comparison that fails.
    Uuid inputPin (std::uint32_t index) const
    {
        const auto* pin = findPin (PinDirection::input, index);
        return pin != nullptr ? pin->id : Uuid {};
    }

    Uuid outputPin (std::uint32_t index) const
    {
        const auto* pin = findPin (PinDirection::output, index);
        return pin != nullptr ? pin->id : Uuid {};
    }

    //==============================================================================
    std::vector<PinDeclaration> declaredPins;
    // Shown by displayName and separate from the node's name; makeTestNodeOf gives both the same
    // text.
    std::string label = "Test";

    // Answers
    bool multipleConnections = true;
    bool refuseConnections = false;
    bool forwardDispatch = false;
    int sourceClass = 0;
    std::set<const Parameter*> structuralParameters;
    // Read when the parameters are declared, so it must be set before declarePinsAndParameters;
    // setting it later has no effect on a node already declared.
    std::function<void (TestNode&)> declareParameters;
    std::function<void (std::any&)> onDispatchHook;

    // Records
    std::vector<std::string> declarationSteps;
    std::vector<PeerCall> connectedCalls;
    std::vector<PeerCall> disconnectedCalls;
    std::vector<DispatchCall> dispatchCalls;
    // Raw pointers, meant for comparing; follow one only while its parameter still exists.
    std::vector<std::pair<Parameter*, std::int32_t>> parameterChanges;
    std::vector<LinkedCall> linkedCalls;
    std::vector<PinHookCall> pinsAdded;
    std::vector<PinHookCall> pinsRemoved;
    int setOwnerGraphCalls = 0;
    int acceptsConnectionCalls = 0;
};

// A bare graph node that is not a module; the graph treats it like any other node.
class PlainNode : public Graph::Node
{
public:
    // Uses the graph only to draw ids and does not add the node to it.
    PlainNode (Graph& graph, std::vector<PinDeclaration> pinDeclarations)
    {
        // Set before the loop, because each pin stores its node's id.
        id = graph.generateUuid();
        std::uint32_t inputIndex = 0, outputIndex = 0;

        for (const auto& declared : pinDeclarations)
        {
            const bool input = declared.direction == PinDirection::input;
            // Each side counts from 0 across the kinds: audio in, audio out, modulation in become
            // input 0, output 0 and input 1.
            Pin pin { graph.generateUuid(), input ? inputIndex++ : outputIndex++, declared.direction, declared.kind, id, declared.name, declared.name };
            (input ? inputs : outputs)[pin.id] = pin;
        }
    }

    Uuid firstPin (PinDirection direction) const
    {
        // First in the map's iteration order, which need not be index 0, so the answer is
        // predictable only for a side with a single pin. An empty side gives a default Uuid.
        const auto& side = direction == PinDirection::input ? inputs : outputs;
        return side.empty() ? Uuid {} : side.begin()->first;
    }
};

// A node of TestNode's class or a subclass of it, with an identity, a name and its declared pins,
// owned by `graph` but not yet added.
template <typename Module>
std::shared_ptr<Module> makeTestNodeOf (Graph& graph, std::vector<PinDeclaration> pins, std::string name,
                                        std::function<void (TestNode&)> declareParameters = {})
{
    auto node = std::make_shared<Module> (&graph, std::move (pins));
    node->id = graph.generateUuid();
    // Copied here and moved on the next line; the other way round the name would be read after it
    // was moved from.
    node->name = name;
    node->label = std::move (name);
    node->declareParameters = std::move (declareParameters);
    // Comes last, so that the hooks it leads to already find the id, the name and the
    // declareParameters callback in place.
    node->declarePinsAndParameters();
    return node;
}

inline std::shared_ptr<TestNode> makeNode (Graph& graph, std::vector<PinDeclaration> pins = {}, std::string name = "Test",
                                           std::function<void (TestNode&)> declareParameters = {})
{
    return makeTestNodeOf<TestNode> (graph, std::move (pins), std::move (name), std::move (declareParameters));
}

// The same, and added to the graph.
inline std::shared_ptr<TestNode> addNode (Graph& graph, std::vector<PinDeclaration> pins = {}, std::string name = "Test",
                                          std::function<void (TestNode&)> declareParameters = {})
{
    auto node = makeNode (graph, std::move (pins), std::move (name), std::move (declareParameters));
    // The graph sees the node only now, with its pins declared, so a listener hears of the
    // addition and not of a half-built node.
    graph.addNode (node);
    return node;
}

//==============================================================================
// Records every event and every parameter notification, in order.
class RecordingListener : public Graph::Listener
{
public:
    void onGraphChanged (const GraphEvent& event) override
    {
        // Recorded before the callback, so onEvent already finds the current event at the end of
        // the list.
        events.push_back (event.kind);

        if (onEvent)
            onEvent (event);
    }

    void onGraphParameterChanged (NodeProcessor& node, const Parameter& parameter, const std::string& key) override
    {
        parameterNotices.push_back ({ &node, &parameter, key });
        // Passes the notice on to the default handling, so that recording it does not switch off
        // what a listener would otherwise do with it.
        Graph::Listener::onGraphParameterChanged (node, parameter, key);
    }

    struct ParameterNotice
    {
        NodeProcessor* node = nullptr;
        const Parameter* parameter = nullptr;
        std::string key;
    };

    // Empties the records but leaves onEvent installed, so a test can clear after its setup and go
    // on listening.
    void clear()
    {
        events.clear();
        parameterNotices.clear();
    }

    std::vector<GraphEventKind> events;
    std::vector<ParameterNotice> parameterNotices;
    std::function<void (const GraphEvent&)> onEvent;
};

// Lets a listener follow a graph for the length of a scope.
class ScopedListener
{
public:
    explicit ScopedListener (Graph& g) : graph (g) { graph.addListener (&listener); }
    // The listener member is still alive while this body runs, so the graph lets go of it before
    // it is destroyed. The graph must outlive this object.
    ~ScopedListener() { graph.removeListener (&listener); }

    // A copy would hold a listener that was never registered, yet remove it on destruction.
    ScopedListener (const ScopedListener&) = delete;
    ScopedListener& operator= (const ScopedListener&) = delete;

    RecordingListener* operator->() { return &listener; }
    RecordingListener& operator*() { return listener; }

private:
    Graph& graph;
    RecordingListener listener;
};

} // namespace nimbrel::test

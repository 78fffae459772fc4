#pragma once

#include "engine/GraphTypes.h"
#include "engine/ProcessContext.h"
#include "engine/StructureLock.h"

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Loomwork
{

class NodeProcessor;
struct Parameter;

// Work for one module that must run on the audio thread.
struct AudioThreadCommand
{
    Uuid nodeId;
    std::function<void (NodeProcessor&)> apply;
};

// One patch level: modules (nodes), their pins and the cables (edges) between them, guarded by
// one mutex, with listeners told of every change. Edits happen on the message thread; the
// compiler reads the containers under `mutex`; the audio thread never touches them.
class Graph
{
public:
    //==============================================================================
    class Node
    {
    public:
        struct Pin
        {
            Uuid id;
            std::uint32_t index = 0;   // position among the pins of the same side of its node
            PinDirection direction = PinDirection::input;
            PinKind kind = PinKind::audio;
            Uuid node;
            std::string name;          // key used in cable endpoint texts; may be empty
            std::string displayName;

            // Hands a value along this pin: into its node for an input, along its cables for an output.
            void async_dispatch (Graph* graph, std::any& value) const;
        };

        Node() = default;
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        virtual ~Node() = default;

        virtual void onConnected (std::shared_ptr<Node> peer, Uuid peerPin);
        virtual void onDisconnected (std::shared_ptr<Node> peer, Uuid peerPin);
        virtual void setOwnerGraph (Graph* graph);
        virtual void onDispatch (Graph* graph, const std::optional<Pin>& pin, std::any& value);
        virtual bool allowsMultipleConnections() const;
        virtual bool acceptsConnection (Graph* graph, const Pin& source, const Pin& target);

        void async_dispatch (Graph* graph, const std::optional<Pin>& pin, std::any& value);

        Uuid id;
        std::string name;
        std::unordered_map<Uuid, Pin> inputs;
        std::unordered_map<Uuid, Pin> outputs;
        bool attached = false;
        bool muted = false;
    };

    using Pin = Node::Pin;

    struct Edge
    {
        Uuid id;
        Uuid fromNode;
        Uuid fromPin;
        Uuid toNode;
        Uuid toPin;

        void async_dispatch (Graph* graph, std::any& value) const;

        friend bool operator== (const Edge&, const Edge&) = default;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onGraphChanged (const GraphEvent& event) = 0;
        virtual void onGraphParameterChanged (NodeProcessor& node, const Parameter& parameter, const std::string& key);
    };

    using CommandForwarder = std::function<bool (Uuid, std::function<void (NodeProcessor&)>)>;

    //==============================================================================
    explicit Graph (ProcessContext* parentContext = nullptr);
    ~Graph();

    Graph (const Graph&) = delete;
    Graph& operator= (const Graph&) = delete;

    void addNode (std::shared_ptr<Node> node, std::optional<std::size_t> position = std::nullopt);
    void removeNode (Uuid nodeId);

    // Makes a new cable, or returns none when refused (duplicate, unknown pin or node, or a node said no).
    std::optional<Edge> connect (Uuid sourcePin, Uuid targetPin);

    // Inserts a known cable with its own identity (undo, patch restore).
    bool addEdge (const Edge& edge, std::optional<std::size_t> position = std::nullopt);
    bool removeEdge (Uuid edgeId);
    void disconnectPin (Uuid pinId);
    void setPin (const Pin& pin);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    // On the audio thread (see `isRealtimeThread`) the event is only noted, without lock or
    // allocation; `deliverDeferredGraphEvents` tells the listeners later, one event per kind.
    // A thread holding a structure lock tells them once it has released it (listeners take locks
    // that come before it: see `lockStructure`); so does `notifyParameterChanged`.
    void notifyGraphChanged (const GraphEvent& event);
    // Message thread: tells the listeners of the events the audio thread noted since the last call.
    void deliverDeferredGraphEvents();
    // Counts the events noted on the audio thread by any graph: a message thread that saw the
    // count move looks for them.
    static std::atomic<std::uint64_t> deferredEventsNoted;
    void notifyParameterChanged (NodeProcessor& node, const Parameter& parameter, const std::string& key);

    // Not locked: identities of one graph are drawn on one thread at a time.
    [[nodiscard]] Uuid generateUuid();

    // Points the modules at the parent's context, or (null) back at this graph's own, refreshing
    // its sample rate from `sampleRate`.
    void setParentContext (ProcessContext* parent);

    //==============================================================================
    // The structure lock. Held while a module's pins, pin groups, parameter set or variable groups
    // change (NodeProcessor takes it in each of those operations), and by the compiler for a whole
    // compile cycle, so that the compiler never reads those maps in the middle of a change. One
    // lock serves a graph and every graph nested in it: the outermost graph's, found through the
    // parent link (`setAudioThreadCommandParent`). Recursive, since one structural change is made
    // of smaller ones. Message and compiler threads only, never the audio thread.
    //
    // Lock order, outermost first, kept by every thread: a graph view's model lock
    // (GraphViewComponent::modelLock), the canvas's interface lock
    // (ImGuiGraphCanvasComponent::getInterfaceLock), the processor's state mutex (the view's
    // document lock), this structure lock, then a graph's `mutex`. Nothing that may take one of the
    // first three runs while this is held: graph listeners and the callbacks that reach a view
    // wait until the thread's last structure lock is released (`StructureLock::callWhenReleased`).
    [[nodiscard]] StructureLock lockStructure();

    //==============================================================================
    // Audio-thread commands. Producers may run on any thread; the single consumer is the audio
    // thread's drain. A spent command's callable is never destroyed by the consumer: it stays in
    // its slot until a producer off the audio thread reuses the slot or
    // `releaseSpentAudioThreadCommands` runs, so whatever it captured is freed there.
    //
    // Producers off the audio thread share one ring under a mutex. A producer on the audio thread
    // (see `isRealtimeThread`) has a ring of its own, with neither lock nor free: it fails when
    // the slots the message thread has not released yet leave no room. It should pass a callable
    // small enough for std::function to hold without the heap (a failed submit destroys it).

    static constexpr std::size_t commandRingSize = 256;   // one slot stays free: 255 usable
    static constexpr std::size_t realtimeCommandRingSize = 64;

    [[nodiscard]] bool submitAudioThreadCommand (Uuid nodeId, std::function<void (NodeProcessor&)> apply);
    void setAudioThreadCommandForwarder (CommandForwarder forwarder);
    // Sends this graph's commands into `parent`'s rings (a submodule's inner graph into the graph
    // that holds the submodule); null ends it. Unlike a forwarder function it is read without a
    // lock, so audio-thread producers of an inner graph can use it too.
    void setAudioThreadCommandParent (Graph* parent) noexcept;
    // The graph set by `setAudioThreadCommandParent`: for a submodule's inner graph, the graph that
    // holds the submodule; null for a root graph.
    [[nodiscard]] Graph* enclosingGraph() const noexcept { return commandParent.load (std::memory_order_acquire); }

    // Audio thread: hands the oldest queued command to `visit` (by const reference, in its slot)
    // and then retires it. Returns false when the ring is empty. No lock, no allocation, no free.
    template <typename Visitor>
    bool popAudioThreadCommand (Visitor&& visit) noexcept;

    // Destroys every queued command without running it. Never while the audio thread drains.
    void clearAudioThreadCommands();

    // Frees the callables of commands the audio thread has finished with (message thread).
    void releaseSpentAudioThreadCommands();

    [[nodiscard]] std::size_t queuedAudioThreadCommandCount() const noexcept;

    //==============================================================================
    bool async = true;

    std::unordered_map<Uuid, std::shared_ptr<Node>> nodes;
    std::vector<Uuid> nodeOrder;
    std::unordered_map<Uuid, Pin> pins;
    std::unordered_map<Uuid, Edge> edges;
    std::vector<Uuid> edgeOrder;
    // Guards the containers above and `listeners`. Innermost of the lock order (see
    // `lockStructure`): nothing that takes another lock is called while it is held.
    mutable std::mutex mutex;
    std::vector<Listener*> listeners;

    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<std::int32_t> maxBlockSize { 0 };
    std::atomic<std::int32_t> modulationResolutionDivider { 4 };
    std::atomic<std::int32_t> automationResolutionDivider { 4 };

    ProcessContext ownContext;
    ProcessContext* context = &ownContext;

    std::uint64_t randomSeed = 0;

private:
    static constexpr std::uint64_t ringMask = commandRingSize - 1;

    void releaseSpentCommandsLocked();
    [[nodiscard]] bool submitFromAudioThread (Uuid nodeId, std::function<void (NodeProcessor&)>& apply) noexcept;

    std::atomic<std::uint32_t> deferredEvents { 0 };   // one bit per GraphEventKind
    std::atomic<Graph*> commandParent { nullptr };
    std::atomic<bool> hasCommandForwarder { false };

    std::mutex forwarderMutex;
    CommandForwarder commandForwarder;

    std::recursive_mutex structureMutex;   // see lockStructure (and its lock order); used only in the outermost graph

    // The audio thread's own ring: written and drained by the audio thread, released (under
    // ringMutex) by the message thread. Indices only grow.
    std::array<AudioThreadCommand, realtimeCommandRingSize> realtimeCommands {};
    std::atomic<std::uint64_t> realtimeWriteIndex { 0 };
    std::atomic<std::uint64_t> realtimeReadIndex { 0 };
    std::atomic<std::uint64_t> realtimeSpentIndex { 0 };

    std::mutex ringMutex;
    std::array<AudioThreadCommand, commandRingSize> commands {};
    std::atomic<std::uint64_t> readIndex { 0 };    // written by the consumer only
    std::atomic<std::uint64_t> writeIndex { 0 };   // written by a producer holding ringMutex
    std::uint64_t spentIndex = 0;                  // first slot not yet freed; guarded by ringMutex

    std::mt19937 rng;
    uuids::uuid_random_generator uuidGenerator { rng };
};

//==============================================================================
template <typename Visitor>
bool Graph::popAudioThreadCommand (Visitor&& visit) noexcept
{
    const auto read = readIndex.load (std::memory_order_relaxed);

    if (read != writeIndex.load (std::memory_order_acquire))
    {
        visit (static_cast<const AudioThreadCommand&> (commands[read]));
        readIndex.store ((read + 1) & ringMask, std::memory_order_release);
        return true;
    }

    const auto realtimeRead = realtimeReadIndex.load (std::memory_order_relaxed);

    if (realtimeRead == realtimeWriteIndex.load (std::memory_order_acquire))
        return false;

    visit (static_cast<const AudioThreadCommand&> (realtimeCommands[realtimeRead % realtimeCommandRingSize]));
    realtimeReadIndex.store (realtimeRead + 1, std::memory_order_release);
    return true;
}

} // namespace Quorvane::Loomwork

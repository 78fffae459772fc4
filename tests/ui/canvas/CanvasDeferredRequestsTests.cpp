// The canvas's requests to the message thread: what a frame records is flushed after it in a fixed
// order, each request in a call of its own that does nothing once the canvas is gone; a module
// creation, a variable-group change or a module command arrives at a real graph view as one undo
// step (or, for a command without undo, as none) and leaves the selection and inspector as asked.

#include "../graph_view/GraphEditFixture.h"
#include "GroupTestNodes.h"
#include "MessagePump.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/CanvasDeferredRequests.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/CanvasRequestRunners.h"
#include "ui/graph_view/VariableGroupGraphAction.h"

#include <atomic>
#include <thread>

namespace nimbrel::test
{
namespace
{

// Stands for the canvas: the posted requests run only while it exists.
struct DeferredRequestCanvasStandIn
{
    // The macro makes this otherwise empty struct a valid target for juce::WeakReference, which
    // reads null once the object is destroyed. No other member is needed, because the tests care
    // about the canvas's lifetime and nothing else.
    JUCE_DECLARE_WEAK_REFERENCEABLE (DeferredRequestCanvasStandIn)
};

// A poster that keeps the calls until the test runs them.
struct HeldCalls
{
    // The returned poster holds a bare pointer to this object, so the HeldCalls must outlive
    // whatever it is handed to. The test below keeps to this by declaring it before the
    // CanvasDeferredRequests.
    ui::MessageThreadPoster poster()
    {
        return [this] (std::function<void()> call) { calls.push_back (std::move (call)); };
    }

    // Moves the held calls into a local first, so a call that posts again appends to the emptied
    // member and does not disturb the loop. The clear() matters because a moved-from vector is
    // valid but not guaranteed to be empty, and the test later reads calls to see whether a second
    // flush posted something.
    void runAll()
    {
        auto taken = std::move (calls);
        calls.clear();
        for (auto& call : taken)
            call();
    }

    std::vector<std::function<void()>> calls;
};

// Handlers that log which request arrived, with its main value.
ui::CanvasRequestHandlers makeLoggingHandlers (std::vector<std::string>& log)
{
    // The handlers capture the log by reference, so the log has to live as long as a posted call
    // may still run.
    ui::CanvasRequestHandlers handlers;
    handlers.applyStructuralMutations = [&log] (std::vector<ui::StructuralMutation> mutations)
    {
        // All mutations of one call become a single log entry, each as key:kind:value. Mutation a
        // of kind 0 with value 2 and b of kind 2 with value 5 give "mutations a:0:2 b:2:5", so a
        // batch that was split up would show as two entries.
        std::string text = "mutations";
        for (const auto& m : mutations)
            text += " " + m.key + ":" + std::to_string (m.kind) + ":" + std::to_string (m.value);
        log.push_back (text);
    };
    handlers.createModule = [&log] (ui::PendingModuleCreate request)
    {
        // A create request carries either a saved record or a type name. The record wins when
        // present, so the log tells which of the two forms survived in the slot.
        log.push_back ("create " + (request.record.has_value() ? request.record->id : request.typeName));
    };
    handlers.performGraphContextAction = [&log] (ui::PendingGraphContextAction request)
    {
        log.push_back ("graph " + std::to_string (request.commandId));
    };
    handlers.runModuleContextAction = [&log] (ui::PendingModuleContextAction request) { log.push_back ("module " + request.commandId); };
    handlers.openModuleBrowser = [&log] (ui::PendingModuleBrowserOpen request)
    {
        // The cast drops the fraction, so the log text does not depend on how floats are printed:
        // x = 7.0f becomes "browser 7".
        log.push_back ("browser " + std::to_string (static_cast<int> (request.graphPosition.x)));
    };
    handlers.openModuleDock = [&log] (ui::PendingModuleDockOpen request)
    {
        log.push_back (std::string ("dock ") + (request.clearSearch ? "clear" : "keep"));
    };
    return handlers;
}

TEST (CanvasDeferredRequestSlots, AFrameIsFlushedInTheFixedOrderOneCallPerSlotWithLaterSinglesReplacingEarlierOnes)
{
    // The poster and the handlers refer to held and log, so both are declared before requests and
    // are destroyed after it.
    HeldCalls held;
    std::vector<std::string> log;
    ui::CanvasDeferredRequests requests (held.poster());
    requests.setHandlers (makeLoggingHandlers (log));

    // Recorded in the reverse of the flush order, singles twice.
    requests.requestModuleDockOpen (true, {}, {});
    // The two dock requests differ in their first argument, so the log can tell them apart: "dock
    // keep" means this later one was delivered, "dock clear" would mean the first one had stayed.
    requests.requestModuleDockOpen (false, {}, {});
    requests.requestModuleBrowserOpen ({}, { 7.0f, 0.0f });
    requests.requestModuleContextAction (Uuid {}, "first", {});
    requests.requestModuleContextAction (Uuid {}, "second", {});
    requests.requestGraphContextAction (125, {});
    requests.requestGraphContextAction (126, {});
    // Creation by type and creation from a record share one slot. The record requested below
    // therefore replaces this type name, and no "create DelayProcessor" is logged.
    requests.requestModuleCreateByType ("DelayProcessor", {});
    Quorvane::Nimbrel::Presets::PresetRecord record;
    record.id = "file:/saved.subd00iri";
    requests.requestModuleCreateFromRecord (record, {});
    // The fields are kind, module id, group key and value. Mutations are gathered in a list and do
    // not replace each other, so both of these must arrive, in this order.
    requests.requestStructuralMutation ({ 0, Uuid {}, "a", 2 });
    requests.requestStructuralMutation ({ 2, Uuid {}, "b", 5 });
    EXPECT_TRUE (requests.hasPendingRequests());

    // Flushing hands the calls to the poster without running them. With HeldCalls as the poster,
    // the state between posting and delivery can be checked here.
    requests.flushAll();
    EXPECT_FALSE (requests.hasPendingRequests()) << "every slot is emptied by its flush";
    EXPECT_TRUE (log.empty()) << "nothing runs on the flushing thread";
    ASSERT_EQ (held.calls.size(), 6u) << "one call per slot; the two mutations travel together";

    held.runAll();
    EXPECT_EQ (log, (std::vector<std::string> { "mutations a:0:2 b:2:5", "create file:/saved.subd00iri", "graph 126",
                                                "module second", "browser 7", "dock keep" }));

    // runAll left held.calls empty, so whatever it contained after this second flush could only
    // have come from a slot that was not cleared by the first.
    requests.flushAll();
    EXPECT_TRUE (held.calls.empty()) << "an empty slot posts nothing";
}

TEST (CanvasDeferredRequestSlots, ACallArrivingAfterItsCanvasWentDoesNothing)
{
    // This test uses the real message queue in place of HeldCalls, so the GUI is set up before
    // anything is posted.
    initialiseGuiForTests();
    auto standIn = std::make_unique<DeferredRequestCanvasStandIn>();
    std::vector<std::string> log;
    ui::CanvasDeferredRequests requests (ui::makePosterWhileAlive (*standIn));
    requests.setHandlers (makeLoggingHandlers (log));

    requests.requestGraphContextAction (126, {});
    requests.flushAll();
    pumpPendingMessages();
    EXPECT_EQ (log, (std::vector<std::string> { "graph 126" }));

    // The editor closes right after a menu entry was chosen: the posted call finds no canvas.
    requests.requestGraphContextAction (125, {});
    requests.requestModuleDockOpen (true, {}, {});
    requests.flushAll();
    standIn.reset();
    pumpPendingMessages();
    // The single entry is the "graph 126" of the first round; neither of the two later requests
    // added one.
    EXPECT_EQ (log.size(), 1u);
}

TEST (CanvasDeferredRequestSlots, RecordsFromTheMessageThreadDuringFlushesAreNeitherLostNorDoubled)
{
    // A dock drop or a key records on the message thread while the render thread flushes: every
    // request reaches the message thread exactly once, in the order it was recorded.
    std::mutex callsLock;
    std::vector<std::function<void()>> calls;
    // The test's own thread plays the render thread here and the recorder thread plays the message
    // thread. Calls are kept and run after the join, so arrived is touched by one thread and needs
    // no lock.
    ui::CanvasDeferredRequests requests ([&] (std::function<void()> call) {
        const std::scoped_lock lock (callsLock);
        calls.push_back (std::move (call));
    });
    std::vector<std::int32_t> arrived;
    ui::CanvasRequestHandlers handlers;
    handlers.applyStructuralMutations = [&arrived] (std::vector<ui::StructuralMutation> mutations)
    {
        for (const auto& m : mutations)
            arrived.push_back (m.value);
    };
    // Create requests replace each other in their slot, so how many get through depends on timing.
    // The handler ignores them, and just the mutations are counted.
    handlers.createModule = [] (ui::PendingModuleCreate) {};
    requests.setHandlers (std::move (handlers));

    constexpr std::int32_t recordCount = 20000;
    std::atomic<bool> done { false };
    std::thread recorder ([&] {
        // The running number travels as the mutation's value. At the end entry i must hold i, so a
        // loss, a double or a swap each shows at the first index that differs.
        for (std::int32_t i = 0; i < recordCount; ++i)
        {
            requests.requestStructuralMutation ({ 2, Uuid {}, "inputs", i });
            // Also writes a single-request slot, so the flushing thread meets concurrent writes to
            // both kinds of slot, the list and the replaceable one.
            requests.requestModuleCreateByType ("DelayProcessor", { static_cast<float> (i), 0.0f });
        }
        // Set after the last record, so the flushing loop goes on for as long as requests are
        // still being made.
        done = true;
    });
    while (! done)
        requests.flushAll();
    recorder.join();
    // The last flush in the loop may have passed a slot before the final records were put in it.
    // After the join nothing more can be recorded, so this flush picks up the rest.
    requests.flushAll();

    // The calls run in the order they were posted, so the batches of successive flushes join up
    // into one sequence.
    for (auto& call : calls)
        call();
    ASSERT_EQ (arrived.size(), static_cast<std::size_t> (recordCount));
    for (std::int32_t i = 0; i < recordCount; ++i)
        ASSERT_EQ (arrived[static_cast<std::size_t> (i)], i);
}

//==============================================================================
// A module whose context menu offers commands with and without an undo.
class CommandTestNode : public TestNode
{
public:
    using TestNode::TestNode;

    // Builds a command for the given id or returns nullopt for one it does not know, which is how
    // the test gets a command that is no longer offered. The query is kept for every id, known or
    // not. The functions work on the node passed to them and not on a captured this; the downcast
    // holds because these tests run them on a CommandTestNode.
    std::optional<NodeContextMenuCommand> createContextMenuCommand (std::string_view commandId, const NodeContextMenuQuery& query) override
    {
        lastQuery = query;
        NodeContextMenuCommand command;
        const auto self = [] (NodeProcessor& n) -> CommandTestNode& { return static_cast<CommandTestNode&> (n); };
        if (commandId == "bump" || commandId == "bump-named")
        {
            // The empty label is deliberate: the step for "bump" must then take the command id as
            // its name, while "bump-named" keeps its own label.
            command.label = commandId == "bump" ? "" : "Bump Level";
            // The return value tells whether anything changed. This one returns true and comes
            // with an undo, so it is expected to become a step in the history.
            command.perform = [self] (NodeProcessor& n) { ++self (n).level; return true; };
            command.undo = [self] (NodeProcessor& n) { --self (n).level; return true; };
            return command;
        }
        if (commandId == "once")
        {
            command.label = "Once";
            // With undo left unset the command stays outside the history, so this kind is how the
            // owner learns what changed. The test below expects it to arrive as HiddenParameter.
            command.stateChangeKind = 2;
            command.perform = [self] (NodeProcessor& n) { ++self (n).onceRuns; return true; };
            return command;
        }
        if (commandId == "idle")
        {
            // Returning false says that nothing changed, so neither an undo step nor a notice to
            // the owner may follow.
            command.perform = [] (NodeProcessor&) { return false; };
            return command;
        }
        return std::nullopt;
    }

    int level = 0;
    int onceRuns = 0;
    NodeContextMenuQuery lastQuery;
};

class CanvasDeferredRequestViewTest : public GraphEditTest
{
protected:
    // The base set-up has to come first, because the handlers are built on *view. The hook keeps
    // the changes that are reported to the owner directly, so a test can tell them from the undo
    // steps listed in submittedNames.
    void SetUp() override
    {
        GraphEditTest::SetUp();
        requests.setHandlers (ui::makeCanvasRequestHandlers (*view, state));
        view->hooks.onGraphStateChange = [this] (ui::GraphViewComponent&, const ui::GraphEditStateChange& change)
        {
            ownerStateChanges.push_back (change);
        };
    }

    void TearDown() override
    {
        // Delivers calls that are still queued before the base class tears down, while the view
        // and the state the handlers work on are still in place.
        pumpPendingMessages();
        GraphEditTest::TearDown();
    }

    // What the frame does after rendering, then the message thread's turn.
    void flushFrameAndDeliver()
    {
        // The flush puts the calls on the message queue and the pump runs them, so after this
        // returns a test can check the results directly.
        requests.flushAll();
        pumpPendingMessages();
    }

    std::vector<Uuid> selectedNodeIds() const
    {
        std::vector<Uuid> ids;
        for (auto* node : view->getSelectedNodeComponents())
            ids.push_back (node->getNodeId());
        return ids;
    }

    // Must stay above requests: members are initialised in the order they are declared, and the
    // initialiser of requests dereferences this pointer. Tests reset it to play the closing of the
    // canvas.
    std::unique_ptr<DeferredRequestCanvasStandIn> canvas = std::make_unique<DeferredRequestCanvasStandIn>();
    ui::CanvasGraphState state;
    ui::CanvasDeferredRequests requests { ui::makePosterWhileAlive (*canvas) };
    std::vector<ui::GraphEditStateChange> ownerStateChanges;
};

TEST_F (CanvasDeferredRequestViewTest, ASecondCreateInOneFrameReplacesTheFirstAndTheNewModuleAloneIsSelectedAndInspected)
{
    // Checked first so that a type missing from the registry fails here by name, and not further
    // down as a creation that seems to have gone wrong.
    ASSERT_TRUE (Quorvane::Nimbrel::Processors::isProcessorTypeRegistered ("DelayProcessor"));
    ASSERT_TRUE (Quorvane::Nimbrel::Processors::isProcessorTypeRegistered ("ToneProcessor"));
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    rebuild();
    ASSERT_NE (view->connectPinComponents (pinOf (*a, a->outputPin (0)), pinOf (*b, b->inputPin (0))).first, nullptr);
    // Selects the cable, and below it node A, so there is an old selection of both sorts that the
    // new module has to replace.
    for (auto& [id, edge] : view->getEdgeComponents())
        edge->setSelected (true);
    view->findNodeComponent (a->id)->setSelected (true);
    const auto nodesBefore = nodeOrder();

    requests.requestModuleCreateByType ("DelayProcessor", { 10.0f, 10.0f });
    requests.requestModuleCreateByType ("ToneProcessor", { 40.0f, 60.0f });
    flushFrameAndDeliver();

    const auto nodesAfter = nodeOrder();
    ASSERT_EQ (nodesAfter.size(), nodesBefore.size() + 1) << "only the second request made a module";
    // A new module is expected at the end of the node order, so the last id is the created one.
    const auto created = nodesAfter.back();
    auto* component = view->findNodeComponent (created);
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (component->getProcessor()->typeName(), "ToneProcessor");
    EXPECT_EQ (submittedNames.size(), 1u) << "one undo step";

    EXPECT_EQ (selectedNodeIds(), std::vector<Uuid> { created }) << "exactly the new module is selected";
    EXPECT_TRUE (view->getSelectedEdgeComponents().empty()) << "the cable selection went too";
    EXPECT_EQ (state.inspectedNode, component);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeOrder(), nodesBefore);
}

TEST_F (CanvasDeferredRequestViewTest, RequestsThatNameNothingCreateNothing)
{
    const auto nodesBefore = nodeOrder();
    // Each case holds a function that records its request, so the loop below can record and
    // deliver the cases one at a time.
    struct Case { const char* what; std::function<void()> record; };
    const Case cases[] = {
        { "unknown type", [this] { requests.requestModuleCreateByType ("NoSuchProcessor", {}); } },
        { "type name differing in case", [this] { requests.requestModuleCreateByType ("delayprocessor", {}); } },
        { "saved record, no factory installed", [this] { requests.requestModuleCreateFromRecord ({}, {}); } },
        { "mutation of a module that is not shown", [this] { requests.requestStructuralMutation ({ 2, graph.generateUuid(), "inputs", 4 }); } },
        { "context command of a module that is not shown", [this] { requests.requestModuleContextAction (graph.generateUuid(), "bump", {}); } },
    };
    // Each case gets a frame of its own. The three creations share one slot, so in a common frame
    // the last would replace the others and those would go untested.
    for (const auto& c : cases)
    {
        c.record();
        flushFrameAndDeliver();
        EXPECT_EQ (nodeOrder(), nodesBefore) << c.what;
        EXPECT_TRUE (submittedNames.empty()) << c.what;
        EXPECT_EQ (state.inspectedNode, nullptr) << c.what;
    }
}

TEST_F (CanvasDeferredRequestViewTest, AModuleTheOwnerRefusedToAddLeavesTheSelectionAlone)
{
    auto kept = addRecordedNode ({}, "Kept", 0, 0);
    rebuild();
    view->findNodeComponent (kept->id)->setSelected (true);
    // The hook takes the action and drops it without performing it. The type requested next is a
    // registered one, so the refusal is the reason why no module appears.
    view->hooks.performEdit = [] (std::unique_ptr<ui::GraphEditAction>, Graph*) {};   // refuses every edit

    requests.requestModuleCreateByType ("DelayProcessor", {});
    flushFrameAndDeliver();
    EXPECT_EQ (nodeOrder(), std::vector<Uuid> { kept->id });
    EXPECT_EQ (selectedNodeIds(), std::vector<Uuid> { kept->id });
    EXPECT_EQ (state.inspectedNode, nullptr);
}

TEST_F (CanvasDeferredRequestViewTest, ASavedSubmoduleRecordGoesThroughTheOwnersFactoryAndItsModuleIsSelected)
{
    auto made = addRecordedNode ({}, "Made", 0, 0);   // what the factory adds
    auto other = addRecordedNode ({}, "Other", 100, 0);
    rebuild();
    view->findNodeComponent (other->id)->setSelected (true);
    std::vector<std::string> asked;
    // This factory adds nothing and returns the id of a module that already exists. That is enough
    // to show that the selection follows the returned id, since it has to move from Other to Made.
    view->hooks.savedSubmoduleFactory = [&] (const Quorvane::Nimbrel::Presets::PresetRecord& record, juce::Point<float> at)
    {
        // Logging the position along with the id shows that the requested point reaches the
        // factory: x = 33.0f is logged as "at 33".
        asked.push_back (record.id + " at " + std::to_string (static_cast<int> (at.x)));
        return std::optional<Uuid> (made->id);
    };

    Quorvane::Nimbrel::Presets::PresetRecord record;
    record.id = "file:/Echo.subd00iri";
    requests.requestModuleCreateFromRecord (record, { 33.0f, 44.0f });
    flushFrameAndDeliver();

    EXPECT_EQ (asked, std::vector<std::string> { "file:/Echo.subd00iri at 33" });
    EXPECT_EQ (selectedNodeIds(), std::vector<Uuid> { made->id });
    EXPECT_EQ (state.inspectedNode, view->findNodeComponent (made->id));
}

TEST_F (CanvasDeferredRequestViewTest, TwoGroupChangesOfOneFrameAreOneStepAppliedInOrderUnderTheModelLock)
{
    // The three numbers are the group's minimum, maximum and starting count: at least 1 entry, at
    // most 8, and 3 to begin with.
    auto mixer = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addBuiltinOutputPin (PinKind::audio);
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 3));
    }, "Mixer");
    records[mixer->id] = makeNodeRecord (mixer, 0, 0);
    rebuild();
    // Held by reference, so the checks read the entries as they are after each change, undo and
    // redo. gainOf looks its parameter up again on each call for the same reason.
    const auto& group = mixer->variableGroups.at ("inputs");
    const auto gainOf = [&] (std::size_t i) { return mixer->findParameter (group.entries.at (i).parameterKeys.at ("gain"))->value; };
    // Marks the entries with gains -1, -2 and -3, so each can be recognised after it has moved to
    // another place.
    for (std::size_t i = 0; i < 3; ++i)
        mixer->findParameter (group.entries[i].parameterKeys.at ("gain"))->setFloatValue (-1.0f - static_cast<float> (i));

    // Whether another thread (a frame) could take the model lock while each change is made.
    std::vector<bool> frameCouldDraw;
    // The lock is tried from a second thread because a juce::CriticalSection is re-entrant: the
    // thread that holds it would get it again and the probe would prove nothing. The join comes
    // before the callback returns, so the vector is not written by two threads at once.
    mixer->onStructuralChange = [&]
    {
        std::thread frame ([&] {
            const juce::ScopedTryLock lock (view->modelLock);
            frameCouldDraw.push_back (lock.isLocked());
        });
        frame.join();
    };

    // Insert before the first entry, then shrink to two: in this order the first old entry
    // survives as the second; the other way round three entries would be left.
    requests.requestStructuralMutation ({ static_cast<std::int32_t> (ui::StructuralMutationKind::insertEntry), mixer->id, "inputs", 0 });
    // The value is an index for insertEntry but a count for setGroupCount. The gains go from -1,
    // -2, -3 to new, -1, -2, -3 and then to new, -1; the reverse order would end with new, -1, -2.
    requests.requestStructuralMutation ({ static_cast<std::int32_t> (ui::StructuralMutationKind::setGroupCount), mixer->id, "inputs", 2 });
    flushFrameAndDeliver();

    ASSERT_EQ (group.entries.size(), 2u);
    EXPECT_FLOAT_EQ (gainOf (1), -1.0f);
    EXPECT_EQ (frameCouldDraw, (std::vector<bool> { false, false })) << "both changes under the model lock";
    // The step takes its name from the first change of the frame, here the insertion, and not from
    // the resize that followed.
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Add Group Entry" }) << "one step for the frame's changes";
    EXPECT_EQ (submittedKinds, std::vector<int> { ui::GraphEditStateChange::Structural }) << "the compiler and dirty flag hear of it";
    for (std::size_t i = 0; i < group.entries.size(); ++i)
        EXPECT_NE (view->findPinComponent (mixer->id, group.entries[i].inputPins.at ("audio")), nullptr)
            << "the node component shows the new pins (entry " << i << ")";

    // Undo and redo change the group as well, and the probe is meant for the frame's own two
    // changes, so it is taken off first.
    mixer->onStructuralChange = nullptr;
    ASSERT_TRUE (history.undo());
    // Undo takes back both changes at once. The gains -1 and -3 at the two ends show that the
    // entries cut off by the resize came back with their values.
    ASSERT_EQ (group.entries.size(), 3u);
    EXPECT_FLOAT_EQ (gainOf (0), -1.0f);
    EXPECT_FLOAT_EQ (gainOf (2), -3.0f);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (group.entries.size(), 2u);

    // A count the group already has, and a kind outside the three, change nothing: no step.
    requests.requestStructuralMutation ({ static_cast<std::int32_t> (ui::StructuralMutationKind::setGroupCount), mixer->id, "inputs", 2 });
    // The value 5 differs from the present count of 2, so if this unknown kind were taken for a
    // resize, the size check below would show it.
    requests.requestStructuralMutation ({ 7, mixer->id, "inputs", 5 });
    flushFrameAndDeliver();
    EXPECT_EQ (history.getUndoDescriptions(), juce::StringArray { "Add Group Entry" }) << "no step was recorded";
    EXPECT_EQ (group.entries.size(), 2u);
}

TEST_F (CanvasDeferredRequestViewTest, UndoOfAFramesGroupChangesBringsBackEveryCableTheyTook)
{
    auto source = addRecordedNode ({ audioOut() }, "Source", 0, 0);
    auto mixer = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addBuiltinOutputPin (PinKind::audio);
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 4));
    }, "Mixer");
    records[mixer->id] = makeNodeRecord (mixer, 220, 0);
    const auto& entries = mixer->variableGroups.at ("inputs").entries;
    const auto audioPin = [&] (std::size_t i) { return entries.at (i).inputPins.at ("audio"); };
    const auto gains = [&]
    {
        std::vector<float> values;
        for (const auto& entry : entries)
            values.push_back (mixer->findParameter (entry.parameterKeys.at ("gain"))->value);
        return values;
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        mixer->findParameter (entries[i].parameterKeys.at ("gain"))->setFloatValue (-1.0f - static_cast<float> (i));
    // Starts at 1, so the first entry has no cable and cable i - 1 belongs to entry i. The cables
    // are made on the graph directly and before the rebuild, which keeps them out of the undo
    // history and lets the view pick them up.
    for (std::size_t i = 1; i < 4; ++i)
        ASSERT_TRUE (graph.connect (source->outputPin (0), audioPin (i)).has_value());
    rebuild();
    const auto cablesBefore = edgeOrder();
    ASSERT_EQ (cablesBefore.size(), 3u);

    // Take out the first entry (the values move up, the last entry's pins go), then shrink to two.
    requests.requestStructuralMutation ({ static_cast<std::int32_t> (ui::StructuralMutationKind::removeEntry), mixer->id, "inputs", 0 });
    requests.requestStructuralMutation ({ static_cast<std::int32_t> (ui::StructuralMutationKind::setGroupCount), mixer->id, "inputs", 2 });
    flushFrameAndDeliver();
    // Removing the first entry turns -1, -2, -3, -4 into -2, -3, -4, and the resize leaves -2, -3.
    // The pins do not move with the values: those of entries 3 and 2 go, with their cables, and
    // the cable at entry 1 stays.
    EXPECT_EQ (gains(), (std::vector<float> { -2.0f, -3.0f }));
    EXPECT_EQ (edgeOrder(), std::vector<Uuid> { cablesBefore[0] }) << "the cables of the two entries that went, went";
    EXPECT_EQ (history.getUndoDescriptions(), juce::StringArray { "Remove Group Entry" });

    // The second round checks that a redo leaves the step fit to be undone again, with the same
    // cable ids as the first time.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (history.undo());
        EXPECT_EQ (gains(), (std::vector<float> { -1.0f, -2.0f, -3.0f, -4.0f }));
        EXPECT_EQ (edgeOrder(), cablesBefore) << "same identities, same places";
        for (std::size_t i = 1; i < 4; ++i)
        {
            // Checks the end point as well as the id, since a cable could come back under its old
            // id and yet be joined to another entry's pin.
            EXPECT_EQ (graph.edges.at (cablesBefore[i - 1]).toPin, audioPin (i)) << "rejoined at entry " << i;
            EXPECT_TRUE (view->getEdgeComponents().contains (cablesBefore[i - 1]));
        }

        ASSERT_TRUE (history.redo());
        EXPECT_EQ (gains(), (std::vector<float> { -2.0f, -3.0f }));
        EXPECT_EQ (edgeOrder(), std::vector<Uuid> { cablesBefore[0] });
    }
}

TEST_F (CanvasDeferredRequestViewTest, AModuleCommandWithUndoIsOneNamedStepAndOneWithoutRunsOnceOutsideTheHistory)
{
    // Put together by hand because the node has to be a CommandTestNode. The id is set before it
    // is used as the key in records, and the rebuild comes last so that the view finds the
    // finished node.
    auto module = std::make_shared<CommandTestNode> (&graph);
    module->id = graph.generateUuid();
    module->name = "Commands";
    module->declarePinsAndParameters();
    graph.addNode (module);
    records[module->id] = makeNodeRecord (module, 0, 0);
    rebuild();

    // The braces hold the menu query, with the view mode and a module id. The module stores it as
    // lastQuery, so the check below can see that it came through unchanged.
    requests.requestModuleContextAction (module->id, "bump", { Quorvane::Loomwork::ViewModeBits::layout, module->id });
    flushFrameAndDeliver();
    EXPECT_EQ (module->level, 1);
    EXPECT_EQ (module->lastQuery.viewModeBit, Quorvane::Loomwork::ViewModeBits::layout) << "the query from when the menu opened";
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "bump" }) << "an empty label: named by the command id";

    requests.requestModuleContextAction (module->id, "bump-named", {});
    flushFrameAndDeliver();
    EXPECT_EQ (module->level, 2);
    ASSERT_EQ (submittedNames.size(), 2u);
    EXPECT_EQ (submittedNames.back(), "Bump Level");
    // Takes back the second step alone, so level goes from 2 to 1. The step from "bump" stays in
    // the history, and canUndo() is still true when it is read below.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (module->level, 1);

    const auto stepsBefore = submittedNames.size();
    const bool couldUndoBefore = history.canUndo();
    requests.requestModuleContextAction (module->id, "once", {});
    flushFrameAndDeliver();
    EXPECT_EQ (module->onceRuns, 1) << "run once";
    EXPECT_EQ (submittedNames.size(), stepsBefore) << "no undo entry";
    EXPECT_EQ (history.canUndo(), couldUndoBefore);
    // The list holds one entry although two undoable commands ran before, so those did not report
    // through this hook.
    ASSERT_EQ (ownerStateChanges.size(), 1u) << "the owner still hears what changed";
    EXPECT_EQ (ownerStateChanges.front().kind, ui::GraphEditStateChange::HiddenParameter);
    EXPECT_EQ (ownerStateChanges.front().nodeId, juce::String (uuids::to_string (module->id)));

    // A command that changes nothing, and one the module no longer offers, leave no trace.
    requests.requestModuleContextAction (module->id, "idle", {});
    flushFrameAndDeliver();
    requests.requestModuleContextAction (module->id, "gone", {});
    flushFrameAndDeliver();
    EXPECT_EQ (submittedNames.size(), stepsBefore);
    EXPECT_EQ (ownerStateChanges.size(), 1u);
}

TEST_F (CanvasDeferredRequestViewTest, ARequestFlushedJustBeforeTheCanvasClosedChangesNothing)
{
    const auto nodesBefore = nodeOrder();
    const auto modeBefore = view->getViewMode();
    // The later check that the mode is unchanged would mean nothing if the view were in layout
    // mode from the start.
    ASSERT_NE (modeBefore, EditorViewMode::layout);
    requests.requestModuleCreateByType ("DelayProcessor", {});
    requests.requestGraphContextAction (ui::GraphViewComponent::graphActionId (ui::GraphViewComponent::GraphAction::layoutView), {});
    requests.flushAll();
    // Reset after the flush and before the pump, so both calls are already waiting in the queue
    // when the canvas goes.
    canvas.reset();
    pumpPendingMessages();
    EXPECT_EQ (nodeOrder(), nodesBefore);
    EXPECT_EQ (view->getViewMode(), modeBefore);
    EXPECT_TRUE (submittedNames.empty());

    // The same requests with the canvas still there do both.
    canvas = std::make_unique<DeferredRequestCanvasStandIn>();
    ui::CanvasDeferredRequests reopened (ui::makePosterWhileAlive (*canvas));
    reopened.setHandlers (ui::makeCanvasRequestHandlers (*view, state));
    reopened.requestModuleCreateByType ("DelayProcessor", {});
    reopened.requestGraphContextAction (ui::GraphViewComponent::graphActionId (ui::GraphViewComponent::GraphAction::layoutView), {});
    reopened.flushAll();
    pumpPendingMessages();
    EXPECT_EQ (nodeOrder().size(), nodesBefore.size() + 1);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::layout);
}

//==============================================================================
TEST (VariablePinGroupResize, HoldsTheCountToTheGroupsRangeAndReportsWhetherItChanged)
{
    initialiseGuiForTests();
    // The first three numbers describe the group as declared, then come the count asked for and
    // the count it should end with.
    struct Case { std::int32_t minimum, maximum, count, requested, expected; };
    const Case cases[] = {
        { 1, 8, 3, 3, 3 },    // the count it has: nothing
        { 1, 8, 3, 5, 5 },
        { 1, 8, 3, 2, 2 },
        { 1, 8, 3, 20, 8 },   // above the maximum: the maximum
        { 2, 8, 3, 0, 2 },    // below the minimum: the minimum
    };
    for (const auto& c : cases)
    {
        Graph graph;
        auto mixer = makeScriptedNode (graph, [c] (ScriptedNode& n) { n.addVariableGroup (declareMixerInputs (n, c.minimum, c.maximum, c.count)); });
        auto& group = mixer->variableGroups.at ("inputs");
        const auto pinsBefore = mixer->inputPinCount + mixer->outputPinCount;
        const auto countBefore = group.entries.size();
        // The id of the first entry's pin serves as a mark: if it is the same after the resize,
        // the first entry was kept and not built anew. The empty check keeps front() off an empty
        // group.
        const auto firstPinBefore = group.entries.empty() ? Uuid {} : group.entries.front().inputPins.at ("audio");
        // Derived from the clamped count, not from the requested one: a request for 0 with a
        // minimum of 2 takes a group of 3 down to 2 and counts as a change, while a request for 3
        // does not.
        const bool changes = countBefore != static_cast<std::size_t> (c.expected);
        mixer->structuralChanges.clear();   // declaring the group reported one

        EXPECT_EQ (ui::resizeVariablePinGroup (*mixer, "inputs", c.requested), changes) << c.requested;
        EXPECT_EQ (group.entries.size(), static_cast<std::size_t> (c.expected)) << c.requested;
        if (! changes)
        {
            EXPECT_EQ (group.entries.size(), countBefore);
            EXPECT_EQ (mixer->inputPinCount + mixer->outputPinCount, pinsBefore) << "pins untouched";
            EXPECT_TRUE (mixer->structuralChanges.empty());
        }
        else
        {
            // This holds for growing and shrinking alike: going from 3 to 5 or from 3 to 2 leaves
            // entry 0 with the pin it had.
            EXPECT_EQ (group.entries.front().inputPins.at ("audio"), firstPinBefore) << "entries change at the end";
            EXPECT_EQ (mixer->structuralChanges, std::vector<std::string> { "inputs" });
        }
    }

    // A node that declares no groups at all: the unknown key has to give false, the same answer as
    // a resize that changes nothing.
    Graph graph;
    auto plain = makeScriptedNode (graph, [] (ScriptedNode&) {});
    EXPECT_FALSE (ui::resizeVariablePinGroup (*plain, "inputs", 3)) << "no such group";
}

} // namespace
} // namespace nimbrel::test

// Inline parameter edits of the canvas: one "Change Parameter" undo step per gesture, committed
// 300 ms after the last change, at a release, or when another parameter starts; and the host
// gestures of automation sources, which reach the module only on the message thread, in order.

#include "../graph_view/GraphEditFixture.h"
#include "MessagePump.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/canvas/InlineEditIdleCommit.h"
#include "ui/canvas/InlineParameterEdits.h"

#include <thread>

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

// Stands for the canvas in the posted calls: they run only while it exists.
struct InlineEditCanvasStandIn
{
    JUCE_DECLARE_WEAK_REFERENCEABLE (InlineEditCanvasStandIn)
};

class InlineParameterEditTest : public GraphEditTest
{
protected:
    void SetUp() override
    {
        GraphEditTest::SetUp();
        module = std::make_shared<TestNode> (&graph);
        module->id = graph.generateUuid();
        module->name = "Module";
        module->declareParameters = [] (TestNode& n)
        {
            n.addFloatParameter ("level", "Level", "", 0.0f, 1.0f, 0.5f);
            n.addFloatParameter ("pan", "Pan", "", 0.0f, 1.0f, 0.5f);
        };
        module->declarePinsAndParameters();
        graph.addNode (module);
        records[module->id] = makeNodeRecord (module, 0, 0);
        rebuild();

        edits = std::make_unique<ui::InlineParameterEdits> (
            [this] (NodeProcessor& target, const std::string& key, const juce::var& before, const juce::var& after)
            {
                view->submitParameterChange (&target, key, before, after, false);
            },
            ui::makePosterWhileAlive (*canvas), ui::makeUnconditionalPoster(),
            [this] (juce::uint32 nowMs) { idle.noteEdit (nowMs); });
        // As the canvas wires them: a rested gesture is committed through the idle commit's hook.
        idle.setCommitHook ([this] { edits->flush(); });
    }

    void TearDown() override
    {
        edits.reset();
        pumpPendingMessages();
        GraphEditTest::TearDown();
    }

    // What a knob does each time it moves: report, then apply.
    void turn (const std::shared_ptr<NodeProcessor>& target, const char* key, float newValue, juce::uint32 nowMs, bool mayStart = true)
    {
        auto* parameter = target->findParameter (key);
        ASSERT_NE (parameter, nullptr) << key;
        edits->record (target, key, *parameter, mayStart, nowMs);
        parameter->setFloatValue (newValue);
    }

    float valueOf (const char* key) const { return module->findParameter (key)->value; }

    std::shared_ptr<TestNode> module;
    std::unique_ptr<InlineEditCanvasStandIn> canvas = std::make_unique<InlineEditCanvasStandIn>();
    ui::InlineEditIdleCommit idle;
    std::unique_ptr<ui::InlineParameterEdits> edits;
};

TEST_F (InlineParameterEditTest, OneGestureIsOneUndoStepCommittedAfter300IdleMilliseconds)
{
    for (const auto& [value, at] : { std::pair { 0.6f, 1000u }, { 0.7f, 1100u }, { 0.8f, 1200u } })
        turn (module, "level", value, at);

    EXPECT_FALSE (idle.commitIfRested (1499)) << "299 ms after the last change: not yet";
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_TRUE (idle.commitIfRested (1500)) << "300 ms: committed";
    ASSERT_EQ (submittedNames.size(), 1u);
    EXPECT_EQ (submittedNames.front(), "Change Parameter");
    EXPECT_FALSE (idle.commitIfRested (5000)) << "committed once";

    // A second drag of the same knob is a second step of its own.
    turn (module, "level", 0.9f, 2000);
    EXPECT_TRUE (idle.commitIfRested (2300));
    ASSERT_EQ (submittedNames.size(), 2u);

    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (valueOf ("level"), 0.8f) << "the second step ran from 0.8 to 0.9";
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (valueOf ("level"), 0.5f) << "the first step ran from before the gesture";
}

TEST_F (InlineParameterEditTest, ReleaseOrAnotherParameterCommitsAtOnce)
{
    turn (module, "level", 0.6f, 1000);
    edits->flush();   // a pointer press, focus loss, a graph replaced, the canvas closing
    ASSERT_EQ (submittedNames.size(), 1u) << "committed at once, not 300 ms later";
    edits->flush();
    EXPECT_EQ (submittedNames.size(), 1u) << "nothing left to commit";

    // Knob A, then knob B within 300 ms: A's step is committed when B starts.
    turn (module, "level", 0.7f, 2000);
    turn (module, "pan", 0.1f, 2050);
    ASSERT_EQ (submittedNames.size(), 2u);
    EXPECT_TRUE (edits->hasPending()) << "B's record is pending";

    // A change that may not start a record neither commits B nor starts one of its own.
    turn (module, "level", 0.2f, 2100, false);
    EXPECT_EQ (submittedNames.size(), 2u);
    EXPECT_TRUE (idle.commitIfRested (2350)) << "B's record was still counting from its own last change";
    EXPECT_EQ (submittedNames.size(), 3u);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (module->findParameter ("pan")->value, 0.5f);
    EXPECT_FLOAT_EQ (valueOf ("level"), 0.2f) << "the unrecorded change has no step";
}

TEST_F (InlineParameterEditTest, NothingIsRecordedForAReturnToTheStartOrAModuleDeletedMeanwhile)
{
    turn (module, "level", 0.9f, 1000);
    turn (module, "level", 0.5f, 1100);
    EXPECT_TRUE (idle.commitIfRested (1400));
    EXPECT_TRUE (submittedNames.empty()) << "back where it started: the view drops the step";

    // The record holds the module weakly: gone by the commit, nothing happens.
    auto doomed = std::make_shared<TestNode> (&graph);
    doomed->declareParameters = [] (TestNode& n) { n.addFloatParameter ("gain", "Gain", "", 0.0f, 1.0f, 0.5f); };
    doomed->declarePinsAndParameters();
    turn (doomed, "gain", 0.9f, 2000);
    doomed.reset();
    EXPECT_TRUE (idle.commitIfRested (2400));
    EXPECT_TRUE (submittedNames.empty());

    // Nothing at all for a null module or an empty key.
    edits->record (nullptr, "level", *module->findParameter ("level"), true, 3000);
    edits->record (module, "", *module->findParameter ("level"), true, 3000);
    EXPECT_FALSE (edits->hasPending());
}

TEST_F (InlineParameterEditTest, TheCanvasCommitsThroughItsHostAndWhenItCloses)
{
    Quorvane::Nimbrel::Testing::FakeGraphCanvasHost host;
    {
        ui::ImGuiGraphCanvasComponent canvasOfHost (host);
        auto* level = module->findParameter ("level");
        canvasOfHost.recordInlineParameterEdit (module, "level", *level, true);
        level->setFloatValue (0.75f);
        EXPECT_TRUE (host.moduleParameterChanges.empty()) << "pending until something ends it";
    }
    ASSERT_EQ (host.moduleParameterChanges.size(), 1u) << "closing the canvas commits it";
    const auto& change = host.moduleParameterChanges.front();
    EXPECT_EQ (change.module, module.get());
    EXPECT_EQ (change.parameterId, "level");
    EXPECT_DOUBLE_EQ (static_cast<double> (change.before), 0.5);
    EXPECT_DOUBLE_EQ (static_cast<double> (change.after), 0.75);
    EXPECT_FALSE (change.reveal);
}

//==============================================================================
struct InlineEditHostCalls : processors::IHostParameter
{
    void beginChangeGesture() override { note ('b'); }
    void setValueNotifyingHost (float) override { note ('v'); }
    void endChangeGesture() override { note ('e'); }
    void note (char kind)
    {
        kinds += kind;
        offMessageThread = offMessageThread || ! juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
    std::string kinds;
    bool offMessageThread = false;
};

class InlineHostGestureTest : public InlineParameterEditTest
{
protected:
    void SetUp() override
    {
        InlineParameterEditTest::SetUp();
        auto made = processors::createProcessor ("MacroKnobProcessor", &graph);
        ASSERT_NE (made, nullptr);
        Quorvane::Loomwork::initialiseNewNode (*made);
        graph.addNode (made);
        knob = std::dynamic_pointer_cast<processors::HostAutomationSourceProcessor> (made);
        ASSERT_NE (knob, nullptr);
        knob->bindHostParameter (&host);
    }

    void TearDown() override
    {
        if (knob != nullptr)
            knob->bindHostParameter (nullptr);
        InlineParameterEditTest::TearDown();
    }

    // As the render thread reports a change: from a thread of its own.
    void turnOnRenderThread (const std::shared_ptr<NodeProcessor>& target, const char* key, float newValue, juce::uint32 nowMs)
    {
        std::thread renderThread ([&]
        {
            const juce::ScopedLock frame (view->modelLock);
            turn (target, key, newValue, nowMs);
        });
        renderThread.join();
    }

    InlineEditHostCalls host;
    std::shared_ptr<processors::HostAutomationSourceProcessor> knob;
};

TEST_F (InlineHostGestureTest, BeginValueAndEndReachTheHostInOrderOnTheMessageThread)
{
    turnOnRenderThread (knob, "value", 0.4f, 1000);
    EXPECT_FALSE (knob->isEditing()) << "the frame only posted the gesture's begin";
    turnOnRenderThread (knob, "value", 0.6f, 1050);
    // Another parameter starts on the render thread: the knob's step is committed there, and its
    // gesture's end posted behind the begin.
    turnOnRenderThread (module, "level", 0.7f, 1100);

    pumpPendingMessages();
    knob->drainHostCommands();
    EXPECT_EQ (host.kinds, "bve");
    EXPECT_FALSE (host.offMessageThread);
    EXPECT_FALSE (knob->isEditing());
    EXPECT_EQ (std::count (submittedNames.begin(), submittedNames.end(), juce::String ("Change Parameter")), 1);

    // Released on the message thread before the begin posted by the frame has arrived: still
    // begin, value, end.
    host.kinds.clear();
    turnOnRenderThread (knob, "value", 0.2f, 2000);
    edits->flush();
    pumpPendingMessages();
    knob->drainHostCommands();
    EXPECT_EQ (host.kinds, "bve");
}

TEST_F (InlineHostGestureTest, ACanvasGoneBeforeTheBeginArrivesOpensNoGesture)
{
    turnOnRenderThread (knob, "value", 0.4f, 1000);
    canvas.reset();     // the editor closed with the begin still on its way
    edits->flush();     // its destructor commits the pending record
    pumpPendingMessages();
    knob->drainHostCommands();
    EXPECT_EQ (host.kinds, "") << "no begin, and no end for a gesture never begun";
    EXPECT_FALSE (knob->isEditing());
}

} // namespace
} // namespace nimbrel::test

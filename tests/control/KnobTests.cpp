// The plain knob: a proxy of the parameter it is cabled to. It follows and edits that parameter,
// carries its value to its other cables at each runtime build, and keeps working while the
// linked module or group entry is deleted under running blocks and runtime builds.

#include "ControlTestNodes.h"

#include "compiler/HostAutomationRuntime.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/KnobProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;
using namespace Quorvane::Nimbrel::Processors;

std::optional<Graph::Edge> cable (Graph& graph, const KnobProcessor& knob, const Parameter& target)
{
    return graph.connect (knob.outputPort().pinId(), target.pinId);
}

float knobOutput (const KnobProcessor& knob) { return knob.readControlOutput (knob.outputPort().pinId()).value_or (-1.0f); }

//==============================================================================
TEST (Knob, UnlinkedKnobAnswersZeroAndItsStepIsClamped)
{
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    EXPECT_EQ (knob->displayName(), "Knob");
    EXPECT_EQ (knob->shortName(), "Knob");
    EXPECT_EQ (knob->parameterOrder, std::vector<std::string> { "step" });
    EXPECT_FLOAT_EQ (knobOutput (*knob), 0.0f);
    EXPECT_EQ (knob->readControlOutput (graph.generateUuid()), std::nullopt);
    EXPECT_EQ (knob->nodeFlags(), 0u);
    EXPECT_FALSE (knob->advancesOnRequest());
    EXPECT_FALSE (knob->setBoundValue (0.5f)) << "nothing to edit";
    EXPECT_EQ (knob->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 150, 150 }));

    EXPECT_EQ (knob->stepValue(), std::nullopt) << "step 0: continuous";
    editParameter (*knob, "step", 1500.0f);
    EXPECT_FLOAT_EQ (knob->findParameter ("step")->value, 1000.0f);
    EXPECT_EQ (knob->stepValue(), 1000.0f);
}

TEST (Knob, QuantisesOnItsStepFromTheBottomOfTheRange)
{
    struct Case { float value, step, minimum, maximum, expected; };
    const Case cases[] {
        { 1.3f, 0.25f, 0.0f, 4.0f, 1.25f }, { 1.125f, 0.25f, 0.0f, 4.0f, 1.25f }, { -0.2f, 0.5f, -1.0f, 1.0f, 0.0f },
        { -0.75f, 0.5f, -1.0f, 1.0f, -0.5f }, { 0.8f, 0.3f, -1.0f, 1.0f, 0.8f }, { 3.9f, 3.0f, 0.0f, 4.0f, 3.0f }, { 5.0f, 3.0f, 0.0f, 4.0f, 4.0f },
        { 1.37f, 0.0f, 0.0f, 4.0f, 1.37f }, { 9.0f, 0.0f, 0.0f, 4.0f, 4.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (KnobProcessor::quantise (c.value, c.step, c.minimum, c.maximum), c.expected, 1.0e-6f)
            << c.value << " step " << c.step;
}

TEST (Knob, FollowsAndDrivesTheLinkedParameter)
{
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    auto gain = addGainTarget (graph);
    auto* gainParameter = gain->findParameter ("gain");
    ASSERT_TRUE (cable (graph, *knob, *gainParameter).has_value());

    int appearanceCalls = 0;
    knob->statusChangedCallback = [&appearanceCalls] { ++appearanceCalls; };

    EXPECT_TRUE (knob->isLinked());
    EXPECT_EQ (knob->linkedKey(), "gain");
    EXPECT_EQ (knob->shortName(), "Gain") << "named after the linked parameter";
    EXPECT_FLOAT_EQ (knobOutput (*knob), 1.0f);

    gainParameter->setFloatValue (2.5f);
    EXPECT_FLOAT_EQ (knobOutput (*knob), 2.5f);
    EXPECT_EQ (knob->boundValue(), 2.5f);

    ScopedListener listener (graph);
    editParameter (*knob, "step", 0.25f);
    EXPECT_EQ (appearanceCalls, 1) << "a new step changes how the knob looks";
    EXPECT_TRUE (knob->setBoundValue (1.3f));
    EXPECT_FLOAT_EQ (gainParameter->value, 1.25f);
    ASSERT_FALSE (listener->parameterNotices.empty());
    EXPECT_EQ (listener->parameterNotices.back().key, "gain") << "an edit through the knob is the target's user edit";
    EXPECT_FALSE (knob->setBoundValue (1.2f)) << "the same step: no change";
}

TEST (Knob, LinksToItsLatestCableAndCarriesThatValueToTheOthersAtTheBuild)
{
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    auto first = addGainTarget (graph, "First");
    auto second = addGainTarget (graph, "Second");
    auto* a = first->findParameter ("gain");
    auto* b = second->findParameter ("trim");
    b->setFloatValue (0.5f);

    const auto cableA = cable (graph, *knob, *a);
    const auto cableB = cable (graph, *knob, *b);
    ASSERT_TRUE (cableA && cableB);
    EXPECT_EQ (knob->linkedKey(), "trim");
    EXPECT_EQ (knob->shortName(), "Trim");

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_FLOAT_EQ (a->value, 0.5f) << "A takes B's value at the first tick";
    EXPECT_FLOAT_EQ (b->value, 0.5f);

    // Between builds an edit of the linked parameter changes only that parameter.
    b->setFloatValue (-0.25f);
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_FLOAT_EQ (a->value, 0.5f);

    ASSERT_TRUE (graph.removeEdge (cableA->id));
    EXPECT_EQ (knob->linkedKey(), "trim") << "another cable going leaves the link";
    ASSERT_TRUE (graph.removeEdge (cableB->id));
    EXPECT_FALSE (knob->isLinked());
    EXPECT_EQ (knob->shortName(), "Knob");
    EXPECT_FLOAT_EQ (knobOutput (*knob), 0.0f);

    ASSERT_TRUE (cable (graph, *knob, *a).has_value());
    knob->refreshDerivedValues();
    EXPECT_EQ (knob->linkedKey(), "gain") << "recomputed from the cables";
    EXPECT_EQ (knob->shortName(), "Gain");
}

TEST (Knob, DeletingTheLinkedModuleEndsTheLink)
{
    // Deleting a module other than through the editor (which takes the cables away first) still
    // reaches the knob: it must not go on passing the deleted parameter's value.
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    auto target = addGainTarget (graph, "Target");
    auto* gain = target->findParameter ("gain");
    gain->setFloatValue (0.75f);
    ASSERT_TRUE (cable (graph, *knob, *gain).has_value());
    ASSERT_TRUE (knob->isLinked());
    EXPECT_FLOAT_EQ (knobOutput (*knob), 0.75f);

    graph.removeNode (target->id);
    EXPECT_FALSE (knob->isLinked());
    EXPECT_EQ (knob->shortName(), "Knob");
    EXPECT_FLOAT_EQ (knobOutput (*knob), 0.0f);
}

TEST (Knob, CloneKeepsTheStepButNotTheLink)
{
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    auto gain = addGainTarget (graph);
    ASSERT_TRUE (cable (graph, *knob, *gain->findParameter ("gain")).has_value());
    editParameter (*knob, "step", 0.5f);

    const auto copy = std::dynamic_pointer_cast<KnobProcessor> (knob->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, knob->id);
    EXPECT_EQ (copy->stepValue(), 0.5f);
    EXPECT_FALSE (copy->isLinked());
    EXPECT_FLOAT_EQ (knobOutput (*copy), 0.0f);
}

//==============================================================================
// The linked module is deleted while a block thread reads the knob and ticks a runtime that
// delivers to it, and a compiler thread rebuilds runtimes that seed from the knob. The knob
// holds what it reads, so nothing is read after it was freed (AddressSanitizer would stop here).
TEST (Knob, SurvivesItsModuleBeingDeletedWhileBlocksAndBuildsRun)
{
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    auto follower = addGainTarget (graph, "Follower");
    ASSERT_TRUE (cable (graph, *knob, *follower->findParameter ("gain")).has_value());
    const auto outputPin = knob->outputPort().pinId();

    auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 }, builds { 0 };

    std::thread block ([&]
    {
        const ScopedCurrentHostAutomationRuntime current (runtime.get());

        while (! stop.load())
        {
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
            if (const auto value = knob->readControlOutput (outputPin); value.has_value() && std::isfinite (*value))
                reads.fetch_add (1);
        }
    });

    std::thread compiler ([&]
    {
        while (! stop.load())
        {
            (void) compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
            builds.fetch_add (1);
        }
    });

    const auto waitFor = [] (std::atomic<long>& counter, long atLeast)
    {
        while (counter.load() < atLeast)
            std::this_thread::yield();
    };

    for (int round = 0; round < 40; ++round)
    {
        auto target = addGainTarget (graph, "Target");
        target->findParameter ("gain")->setFloatValue (0.5f + 0.05f * static_cast<float> (round));
        ASSERT_TRUE (cable (graph, *knob, *target->findParameter ("gain")).has_value());
        waitFor (builds, builds.load() + 2);

        // Deleted as the graph deletes a module: its cables go, and the knob hears of the one
        // to its linked parameter as of any cable removal.
        graph.removeNode (target->id);
        target.reset();
        waitFor (reads, reads.load() + 100);
        waitFor (builds, builds.load() + 2);
    }

    stop = true;
    block.join();
    compiler.join();
    EXPECT_GT (reads.load(), 0);

    // The link ended with the last target (freed here, on this thread), so the knob passes no
    // value of a deleted module on; the next look at the cables links the follower.
    EXPECT_FALSE (knob->isLinked());
    EXPECT_FLOAT_EQ (knobOutput (*knob), 0.0f);
    knob->refreshDerivedValues();
    EXPECT_EQ (knob->linkedKey(), "gain");
    EXPECT_EQ (knob->shortName(), "Gain") << "relinked to the follower, the one cable left";
}

// The linked parameter belongs to a group entry that is removed while blocks run.
TEST (Knob, SurvivesItsGroupEntryBeingRemovedWhileBlocksRun)
{
    Graph graph;
    auto knob = addRegisteredModule<KnobProcessor> (graph);
    auto mixer = createProcessor ("MixerProcessor", &graph);
    initialiseNewNode (*mixer);
    graph.addNode (mixer);
    mixer->resizePinGroup ("inputs", 3);
    auto* entryGain = mixer->findParameter ("inputs[3].gain");
    ASSERT_NE (entryGain, nullptr);
    entryGain->setFloatValue (-9.0f);
    ASSERT_TRUE (cable (graph, *knob, *entryGain).has_value());
    ASSERT_TRUE (knob->isLinked());

    const auto outputPin = knob->outputPort().pinId();
    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    float lastRead = 0.0f;

    std::thread block ([&]
    {
        while (! stop.load())
        {
            lastRead = knob->readControlOutput (outputPin).value_or (-1.0f);
            reads.fetch_add (1);
        }
    });

    while (reads.load() < 1000)
        std::this_thread::yield();

    mixer->resizePinGroup ("inputs", 1);
    const auto after = reads.load();
    while (reads.load() < after + 1000)
        std::this_thread::yield();

    stop = true;
    block.join();
    EXPECT_EQ (mixer->findParameter ("inputs[3].gain"), nullptr);
    EXPECT_FALSE (knob->isLinked()) << "the entry's cable went with it";
    EXPECT_FLOAT_EQ (lastRead, 0.0f);
    EXPECT_EQ (knob->shortName(), "Knob");
}

} // namespace

// The diffusor: its targets, gains and glide, its sections and lines, and the road its settings
// take to the audio side (snapshots, latest wins, through the command ring).

#include "ReverbTestSupport.h"

#include "processors/reverb/DiffusorProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
using proc::DiffusorProcessor;
using nimbrel::test::parameterValue;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;
using nimbrel::test::reverb::drainCommands;
using nimbrel::test::reverb::makeReady;
namespace lw = Quorvane::Loomwork;

TEST (Diffusor, DefaultsGiveTwoSectionsOf45Point5225MsAndGain0Point455)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 44100.0f);

    EXPECT_EQ (diffusor->sectionCount(), 2);
    EXPECT_EQ (diffusor->activeSectionCount(), 2);
    EXPECT_EQ (diffusor->sectionGroupTitle(), "Diffusor Sections");
    EXPECT_EQ (diffusor->maximumSectionDelayMs(), 660.0f);

    for (std::int32_t i = 0; i < 2; ++i)
    {
        EXPECT_NEAR (diffusor->targetDelay (i), 45.5225f, 1.0e-4f);
        EXPECT_NEAR (diffusor->sectionGain (i), 0.455f, 1.0e-6f);
        EXPECT_EQ (diffusor->currentDelay (i), diffusor->targetDelay (i)) << "no glide after a reset";
    }

    for (const auto* key : { "diffusion", "size", "gliderate", "delays[1].delayamt", "delays[2].g" })
        EXPECT_NE (diffusor->findParameter (key), nullptr) << key;
    EXPECT_FLOAT_EQ (parameterValue (*diffusor, "diffusion"), 0.91f);
    EXPECT_FLOAT_EQ (parameterValue (*diffusor, "delays[1].delayamt"), 50.0f);
    EXPECT_FLOAT_EQ (parameterValue (*diffusor, "delays[1].g"), 0.5f);
}

TEST (Diffusor, GlideCoefficientFollowsTheCubeOfTheGlideRate)
{
    struct Case { float rate, coefficient; };
    const Case cases[] {
        { 1.0f, 1.0f }, { 0.999f, 1.0f }, { 1.5f, 1.0f }, { 0.5f, 0.00063375f },
        { 0.0f, 0.00001f }, { -0.2f, 0.00001f }, { 0.9f, 0.00499f * 0.729f + 0.00001f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (proc::diffusorGlideCoefficient (c.rate), c.coefficient, 1.0e-9f) << c.rate;

    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph);
    setParameter (*diffusor, "gliderate", 0.5f);
    runSample (*diffusor, { 0.0f });
    EXPECT_NEAR (diffusor->glide(), 0.00063375f, 1.0e-9f);
}

TEST (Diffusor, TargetsAndGainsFollowSizeDiffusionAndTheirClamps)
{
    struct Case { const char* what; float size, diffusion, delayMs, g, target, gain; };
    const Case cases[] {
        { "size 0", 0.0f, 0.91f, 50.0f, 0.5f, 0.25f, 0.455f },
        { "g 1 at diffusion 1", 1.0f, 1.0f, 50.0f, 1.0f, 50.0f, 0.995f },
        { "g -1 at diffusion 1", 1.0f, 1.0f, 50.0f, -1.0f, 50.0f, -0.995f },
        { "delay above 660", 1.0f, 0.5f, 900.0f, 0.5f, 660.0f, 0.25f },
        { "negative delay", 1.0f, 0.5f, -10.0f, 0.5f, 0.25f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lw::Graph graph;
        auto diffusor = makeReady<DiffusorProcessor> (graph);
        setParameter (*diffusor, "size", c.size);
        setParameter (*diffusor, "diffusion", c.diffusion);
        setParameter (*diffusor, "delays[1].delayamt", c.delayMs);
        setParameter (*diffusor, "delays[1].g", c.g);
        runSample (*diffusor, { 0.0f });

        EXPECT_NEAR (diffusor->targetDelay (0), c.target, 1.0e-4f);
        EXPECT_NEAR (diffusor->sectionGain (0), c.gain, 1.0e-6f);
    }

    // The stored section delay is clamped too: above 660 reads 660, below 0 reads 0.
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph);
    auto* delay = diffusor->findParameter ("delays[1].delayamt");
    delay->value = 900.0f;
    diffusor->dispatchParameterChange (delay, lw::ChangeOrigin::controlSource);
    EXPECT_EQ (diffusor->sectionDelayMs (0), 660.0f);
    delay->value = -3.0f;
    diffusor->dispatchParameterChange (delay, lw::ChangeOrigin::controlSource);
    EXPECT_EQ (diffusor->sectionDelayMs (0), 0.0f);
}

// Without diffusion every section is a pure delay of its target: an impulse comes out once, after
// the sum of the section delays.
TEST (Diffusor, DiffusionZeroIsAPureDelayOfTheSummedSections)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);
    setParameter (*diffusor, "diffusion", 0.0f);
    setParameter (*diffusor, "size", 1.0f);
    setParameter (*diffusor, "delays[1].delayamt", 1.0f);    // 48 samples
    setParameter (*diffusor, "delays[2].delayamt", 0.5f);    // 24 samples

    const auto response = nimbrel::test::reverb::impulseResponse (*diffusor, 200);
    for (std::size_t n = 0; n < response.size(); ++n)
        EXPECT_NEAR (response[n], n == 72 ? 1.0f : 0.0f, 1.0e-5f) << n;
}

TEST (Diffusor, LinesHoldSixHundredSixtyMillisecondsAtTheGraphRate)
{
    struct Case { float rateHz; std::int32_t length; };
    for (const auto& c : { Case { 44100.0f, 32768 }, Case { 48000.0f, 32768 }, Case { 96000.0f, 65536 }, Case { 0.0f, 32768 } })
    {
        lw::Graph graph;
        auto diffusor = makeReady<DiffusorProcessor> (graph, c.rateHz);
        ASSERT_EQ (diffusor->lineBank().lineCount(), 2) << c.rateHz;
        EXPECT_EQ (diffusor->lineBank().line (1).length, c.length) << c.rateHz;
    }
}

// A value change glides and keeps the tail; a new section count cuts it and the new section
// starts at 50 ms, g 0.5.
TEST (Diffusor, ValueChangesGlideWhileACountChangeClearsTheLines)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);
    setParameter (*diffusor, "gliderate", 0.9f);
    for (int n = 0; n < 100; ++n)
        runSample (*diffusor, { n == 0 ? 1.0f : 0.0f });

    const auto before = diffusor->currentDelay (0);
    setParameter (*diffusor, "size", 0.5f);
    runSample (*diffusor, { 0.0f });
    EXPECT_LT (diffusor->currentDelay (0), before);
    EXPECT_GT (diffusor->currentDelay (0), diffusor->targetDelay (0)) << "on its way, not there";

    bool tail = false;
    for (int n = 0; n < 6000; ++n)
        tail = tail || runSample (*diffusor, { 0.0f }) != 0.0f;
    EXPECT_TRUE (tail) << "the impulse still comes out after the change";

    diffusor->resizePinGroup ("delays", 3);
    runSample (*diffusor, { 0.0f });
    EXPECT_EQ (diffusor->activeSectionCount(), 3);
    EXPECT_FLOAT_EQ (diffusor->sectionDelayMs (2), 50.0f);
    EXPECT_FLOAT_EQ (diffusor->sectionGainSetting (2), 0.5f);
    EXPECT_EQ (diffusor->currentDelay (2), diffusor->targetDelay (2));

    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ (runSample (*diffusor, { 0.0f }), 0.0f) << "the tail was cut, sample " << n;
}

// A span runs section after section over its samples; the samples are those of the per-sample
// steps bit for bit: with and without a glide, with delays shorter than a span (a section reads
// what it wrote earlier in the same span), with settings changed between spans, with inputs
// that are not finite, and on lines before and after they are first written all round.
TEST (Diffusor, SpansGiveTheSamplesOfPerSampleSteps)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    struct Case { const char* what; Settings settings, later; };
    const Case cases[] {
        { "four sections, no glide", { { "size", 0.35f }, { "diffusion", 0.8f } }, { { "diffusion", 0.6f } } },
        { "gliding to a new size", { { "gliderate", 0.9f }, { "size", 0.7f } }, { { "size", 0.2f } } },
        { "delays shorter than a span", { { "size", 0.0f }, { "diffusion", 0.95f } }, { { "size", 0.01f } } },
        { "slowest glide", { { "gliderate", 0.0f } }, { { "size", 0.3f }, { "delays[2].g", -0.9f } } },
    };

    const auto input = nimbrel::test::reverb::awkwardDiffuserInput (34000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lw::Graph graph;
        auto bySpan = makeReady<DiffusorProcessor> (graph, 48000.0f);
        auto bySample = makeReady<DiffusorProcessor> (graph, 48000.0f);
        for (auto* module : { bySpan.get(), bySample.get() })
        {
            module->resizePinGroup ("delays", 4);
            for (const auto& [key, value] : c.settings)
                setParameter (*module, key, value);
        }

        nimbrel::test::reverb::expectSpansGiveSampleSteps (*bySpan, *bySample, input, [&] (std::size_t step)
        {
            if (step == 9)
                for (auto* module : { bySpan.get(), bySample.get() })
                    for (const auto& [key, value] : c.later)
                        setParameter (*module, key, value);
        });

        for (std::int32_t i = 0; i < 4; ++i)
            EXPECT_EQ (bySpan->currentDelay (i), bySample->currentDelay (i)) << "section " << i;
    }
}

//==============================================================================
// The snapshot road.

// However many changes are made between two blocks, one command waits on the ring for the
// module, and the newest settings are the ones applied.
TEST (DiffusorSnapshots, ChangesBetweenBlocksCoalesceIntoOneCommandAndTheLatestWins)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);
    drainCommands (graph, nullptr);

    for (int n = 1; n <= 1000; ++n)
        setParameter (*diffusor, "size", static_cast<float> (n) / 1000.0f * 0.5f);

    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 1u);
    EXPECT_EQ (drainCommands (graph, diffusor.get()), 1);
    EXPECT_NEAR (diffusor->targetDelay (0), (50.0f - 0.25f) * 0.5f + 0.25f, 1.0e-4f);

    // A reset asked for by an earlier snapshot survives later ones that do not ask for it.
    for (int n = 0; n < 500; ++n)
        runSample (*diffusor, { n == 0 ? 1.0f : 0.0f });
    diffusor->postResettingRuntimeUpdate();
    setParameter (*diffusor, "size", 0.4f);
    EXPECT_EQ (drainCommands (graph, diffusor.get()), 1);
    for (int n = 0; n < 3000; ++n)
        ASSERT_EQ (runSample (*diffusor, { 0.0f }), 0.0f) << n;
}

// With the ring full (other modules' commands waiting) a change is not queued, and the module
// still takes the newest settings before its next sample; nothing it posts takes a slot others
// need.
TEST (DiffusorSnapshots, AFullRingDelaysNothingAndTheNextSampleTakesTheSettings)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);
    drainCommands (graph, nullptr);

    std::atomic<int> othersRan { 0 };
    while (graph.submitAudioThreadCommand (lw::Uuid {}, [&othersRan] (lw::NodeProcessor&) { ++othersRan; }))
    {
    }
    ASSERT_EQ (graph.queuedAudioThreadCommandCount(), 255u);

    setParameter (*diffusor, "size", 0.3f);
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 255u);
    runSample (*diffusor, { 0.0f });
    EXPECT_NEAR (diffusor->targetDelay (0), (50.0f - 0.25f) * 0.3f + 0.25f, 1.0e-4f);

    // Once the ring drains the module queues again.
    drainCommands (graph, nullptr);
    setParameter (*diffusor, "size", 0.2f);
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 1u);
    EXPECT_EQ (drainCommands (graph, diffusor.get()), 1);
    EXPECT_NEAR (diffusor->targetDelay (0), (50.0f - 0.25f) * 0.2f + 0.25f, 1.0e-4f);
}

// The block processor drops commands for modules that are not in the running plan; the edit is
// not lost with it: the module takes the newest settings when it first runs.
TEST (DiffusorSnapshots, AnEditMadeBeforeTheModuleRunsReachesItWhenItStarts)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);
    drainCommands (graph, nullptr);

    setParameter (*diffusor, "diffusion", 0.2f);
    EXPECT_EQ (drainCommands (graph, nullptr), 0) << "dropped: not in the plan yet";
    setParameter (*diffusor, "size", 0.6f);   // its command is still thought queued: none more
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 0u);

    runSample (*diffusor, { 0.0f });
    EXPECT_NEAR (diffusor->sectionGain (0), 0.1f, 1.0e-6f);
    EXPECT_NEAR (diffusor->targetDelay (0), (50.0f - 0.25f) * 0.6f + 0.25f, 1.0e-4f);

    // Later changes still reach it before its next sample, and once a plan build has prepared
    // it they take the ring road again.
    setParameter (*diffusor, "size", 0.65f);
    runSample (*diffusor, { 0.0f });
    EXPECT_NEAR (diffusor->targetDelay (0), (50.0f - 0.25f) * 0.65f + 0.25f, 1.0e-4f);

    nimbrel::test::preparePins (*diffusor);
    setParameter (*diffusor, "size", 0.7f);
    EXPECT_EQ (drainCommands (graph, diffusor.get()), 1);
    EXPECT_NEAR (diffusor->targetDelay (0), (50.0f - 0.25f) * 0.7f + 0.25f, 1.0e-4f);

    // Taking a snapshot before a sample never frees the module to queue a second command while
    // its first one waits.
    for (int n = 0; n < 300; ++n)
    {
        setParameter (*diffusor, "size", 0.3f + 0.001f * static_cast<float> (n), lw::ChangeOrigin::controlSource);
        runSample (*diffusor, { 0.0f });
    }
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 1u);
}

// A command that reaches a node of another class does nothing; a module without a graph posts
// nothing.
TEST (DiffusorSnapshots, CommandsOnlyApplyToTheirOwnClassAndNoGraphPostsNothing)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);
    drainCommands (graph, nullptr);
    setParameter (*diffusor, "size", 0.3f);

    struct Plain final : lw::NodeProcessor
    {
        using NodeProcessor::NodeProcessor;
        std::string displayName() const override { return "Plain"; }
        std::string typeName() const override { return "Plain"; }
        void createPins() override {}
        std::shared_ptr<NodeProcessor> clone() const override { return nullptr; }
    } plain (&graph);
    plain.id = diffusor->id;
    EXPECT_EQ (drainCommands (graph, &plain), 1) << "ran, and did nothing to a module of another class";

    DiffusorProcessor orphan (nullptr);
    lw::initialiseNewNode (orphan);
    setParameter (orphan, "size", 0.1f);
    runSample (orphan, { 0.0f });
    EXPECT_EQ (orphan.activeSectionCount(), 0) << "nothing was posted to take";
}

// Edits from the message thread and control deliveries on the audio thread post at the same
// time; every snapshot the audio side takes is whole (one of those posted).
TEST (DiffusorSnapshots, TwoThreadsPostingAtOnceHandOverWholeSnapshots)
{
    lw::Graph graph;
    auto diffusor = makeReady<DiffusorProcessor> (graph, 48000.0f);

    std::atomic<bool> done { false };
    std::thread editor ([&]
    {
        for (int n = 0; n < 20000; ++n)
        {
            auto* parameter = diffusor->findParameter ("delays[1].delayamt");
            parameter->value = 10.0f + static_cast<float> (n % 7);
            diffusor->dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
        }
        done = true;
    });

    int checks = 0;
    while (! done.load() || checks < 1000)
    {
        setParameter (*diffusor, "delays[2].delayamt", 20.0f + static_cast<float> (checks % 5), lw::ChangeOrigin::controlSource);
        drainCommands (graph, diffusor.get());
        runSample (*diffusor, { 0.1f });
        const auto first = diffusor->targetDelay (0), second = diffusor->targetDelay (1);
        const auto scale = 0.91f;
        ASSERT_GE (first, (10.0f - 0.25f) * scale + 0.25f - 1.0e-3f);
        ASSERT_LE (first, (50.0f - 0.25f) * scale + 0.25f + 1.0e-3f);
        ASSERT_GE (second, (20.0f - 0.25f) * scale + 0.25f - 1.0e-3f);
        ASSERT_LE (second, (50.0f - 0.25f) * scale + 0.25f + 1.0e-3f);
        ++checks;
    }

    editor.join();
}

} // namespace

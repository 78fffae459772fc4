// The host-state seeds of the fuzz build (tests/fuzz/corpus-host-state/) restored into a whole
// processor: every bad block leaves the running session whole, and a restore makes the audio
// thread forget what it saw of the host's transport.

#include "PluginTestSupport.h"
#include "ProcessorHarness.h"

namespace nimbrel::test
{
namespace
{

juce::File seedFolder()
{
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getChildFile ("fuzz").getChildFile (
        "corpus-host-state");
}

juce::MemoryBlock seed (const char* fileName)
{
    juce::MemoryBlock block;
    const auto file = seedFolder().getChildFile (fileName);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    file.loadFileAsData (block);
    return block;
}

struct BadSeed
{
    const char* fileName;
    const char* reason;   // what the refusal's notice says; null for an empty block, which is no state
};

const char* const damagedSeed = "is damaged or cut short";
const char* const refusedGraphSeed = "DAW/session state could not be restored.\n\nRestored modules: 0 / 0";

const BadSeed badSeeds[] {
    { "empty.bin", nullptr },
    { "one-byte.bin", damagedSeed },
    { "truncated.bin", damagedSeed },
    { "random-bytes.bin", damagedSeed },
    { "another-product.bin", "is not a Nimbrel session" },
    { "cut-character-text.bin", damagedSeed },
    { "graph-without-collections.bin", refusedGraphSeed },
    { "graph-collections-as-properties.bin", refusedGraphSeed },
    { "no-graph-child.bin", refusedGraphSeed },
    { "wrong-children-types.bin", refusedGraphSeed },
};

enum class HostCall { messageThread, otherThread };

class HostStateCorpus : public ProcessorTest, public ::testing::WithParamInterface<HostCall>
{
protected:
    void SetUp() override
    {
        processor->prepareToPlay (48000.0, 256);
        buildPassThroughGraph (processor->getGraph());
        ASSERT_TRUE (waitForPlan (*processor));
    }

    juce::AudioBuffer<float> run (float input)
    {
        auto buffer = constantBlock (256, input);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer;
    }

    void restore (const juce::MemoryBlock& block)
    {
        if (GetParam() == HostCall::messageThread)
        {
            restoreState (*processor, block);
            return;
        }

        callFromHostThread ([&] { restoreState (*processor, block); });
        pumpMessages (30);
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
};

// The running session stays, and the host's bytes are what it saves next: a project the
// plug-in could not open is not overwritten by the session the instance held.
TEST_P (HostStateCorpus, EveryBadSeedLeavesTheRunningSessionWholeAndIsKeptForTheNextSave)
{
    const auto before = saveState (*processor);
    const auto expected = run (0.25f);

    for (const auto& bad : badSeeds)
    {
        SCOPED_TRACE (bad.fileName);
        const auto block = seed (bad.fileName);
        restore (block);

        ASSERT_TRUE (waitForCompilerIdle (*processor));
        const auto output = run (0.25f);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (output.getSample (channel, 255), expected.getSample (channel, 255));

        const auto notice = processor->takeRefusedHostStateNotice();
        if (bad.reason == nullptr)
        {
            EXPECT_TRUE (saveState (*processor) == before) << "nothing to keep: the session is saved";
            EXPECT_TRUE (notice.isEmpty()) << notice;
        }
        else
        {
            EXPECT_TRUE (saveState (*processor) == block) << "the host gets back what it handed over";
            EXPECT_TRUE (notice.contains (bad.reason)) << notice;
        }
        EXPECT_TRUE (processor->getSessionState().notices.takePendingLoadReport().isEmpty());
    }
}

// The bad seeds are small edits of this one: it must restore, or they would prove nothing.
TEST_P (HostStateCorpus, TheValidSeedRestores)
{
    restore (seed ("valid-session.bin"));

    auto gain = findModule (processor->getGraph(), "GainProcessor");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (parameterValue (*gain, "gain"), -6.0f);
    EXPECT_TRUE (processor->getSessionState().notices.takePendingLoadReport().isEmpty());

    const std::scoped_lock lock (processor->getStateMutex());
    const auto& session = processor->getSessionState();
    EXPECT_EQ (session.patchDocument.metadata.title, "Seed session");
    ASSERT_EQ (session.patchDocument.variants.variants.size(), 1u);
    EXPECT_EQ (session.activeVariantName, "Quiet");
}

INSTANTIATE_TEST_SUITE_P (HostCalls, HostStateCorpus, ::testing::Values (HostCall::messageThread, HostCall::otherThread),
                          [] (const auto& info)
                          { return info.param == HostCall::messageThread ? "FromTheMessageThread" : "FromAHostThread"; });

//==============================================================================
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

class TransportMemory : public ProcessorTest
{
};

// A host stops its transport to load a project. Without forgetting, the stop after the load would
// look like the end of the playback seen before it and kill the restored session's DSP.
TEST_F (TransportMemory, ARestoreForgetsThePlaybackSeenBeforeIt)
{
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    auto probe = buildPassThroughGraph (processor->getGraph());
    ScriptedPlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->setKillDspOnTransportStop (true);
    processor->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (*processor));

    auto planResetsAfterBlock = [&] (bool playing)
    {
        playHead.position.setIsPlaying (playing);
        const int before = probe->clears.load();
        auto buffer = constantBlock (16, 0.0f);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return probe->clears.load() - before;
    };

    EXPECT_EQ (planResetsAfterBlock (true), 0);

    // Any tree of ours counts, also one whose graph is refused (the running probe graph stays,
    // which is what makes the reset visible here).
    restoreState (*processor, seed ("graph-without-collections.bin"));
    EXPECT_TRUE (processor->isKillDspOnTransportStop());

    EXPECT_EQ (planResetsAfterBlock (false), 0) << "the stop after a restore follows no playback";
    EXPECT_EQ (planResetsAfterBlock (true), 0);
    EXPECT_EQ (planResetsAfterBlock (false), 1) << "a playback after the restore is watched again";

    // Garbage is not a restore: the memory stays.
    EXPECT_EQ (planResetsAfterBlock (true), 0);
    restoreState (*processor, seed ("random-bytes.bin"));
    EXPECT_EQ (planResetsAfterBlock (false), 1);
    processor->setPlayHead (nullptr);
}

} // namespace
} // namespace nimbrel::test

// What a host reads right after a host-state restore: every host parameter on the value the state
// stored, whatever it held before, from the message thread or from a host thread; and the stored
// active variant, whatever program changes the host sends around the restore.

#include "PluginTestSupport.h"
#include "ProcessorHarness.h"

#include <random>

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;

// The host parameters' values stored in a host-state block, by parameter identifier.
std::map<juce::String, float> storedHostValues (const juce::MemoryBlock& block)
{
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    const auto values = tree.getChildWithName ("hostAutomation").getChildWithName ("values").getChild (0);
    std::map<juce::String, float> stored;
    for (const auto& parameter : values)
        stored[parameter.getProperty ("id").toString()] = static_cast<float> (parameter.getProperty ("value"));
    return stored;
}

class HostStateRestore : public ProcessorTest
{
protected:
    void SetUp() override
    {
        processor->prepareToPlay (48000.0, 64);
        ASSERT_EQ (processor->getParameters().size(), 67);
    }

    // Every host parameter the way a host's stress test moves it: to a random value, as a host
    // edit.
    void setEveryParameterAtRandom()
    {
        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (unit (random));
    }

    // The parameters that do not read what `stored` holds for them: both the value the host
    // reads and the one the audio thread reads. Empty when all 67 match.
    juce::StringArray parametersOffTheStoredValue (const std::map<juce::String, float>& stored)
    {
        juce::StringArray off;
        const auto& refs = processor->getHostParameterRefs();
        const auto rawValueOf = [&refs] (const juce::RangedAudioParameter* parameter) -> std::atomic<float>*
        {
            for (const auto& fixed : refs.fixed)
                if (fixed.parameter == parameter)
                    return fixed.value;
            for (std::size_t slot = 0; slot < refs.slotParameters.size(); ++slot)
                if (refs.slotParameters[slot] == parameter)
                    return refs.slotValues[slot];
            return nullptr;
        };

        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto entry = ranged != nullptr ? stored.find (ranged->paramID) : stored.end();
            auto* raw = rawValueOf (ranged);
            if (entry == stored.end() || raw == nullptr)
            {
                off.add (parameter->getName (32) + " (not stored)");
                continue;
            }

            const auto expected = ranged->convertTo0to1 (entry->second);
            if (std::abs (parameter->getValue() - expected) > 1.0e-6f || std::abs (raw->load() - entry->second) > 1.0e-6f)
                off.add (parameter->getName (32) + " = " + juce::String (parameter->getValue()) + ", stored "
                         + juce::String (expected));
        }
        return off;
    }

    // The stress test's round, a thousand times over a small session (the init preset and an
    // Automation module holding slot 1): the session's values are made random and saved; every
    // parameter is set at random again; the saved state is restored; then every parameter is read
    // at once. Every 100 rounds blocks run and the message thread's callbacks (timer, posted
    // calls) get their turn, which must not bring an older value back.
    void runStressRounds (bool fromHostThread)
    {
        buildAutomatedGainGraph (processor->getGraph());
        ASSERT_TRUE (waitForCompilerIdle (*processor));

        std::map<juce::String, float> stored;
        int roundsOff = 0;
        juce::String firstOff;

        const auto round = [&] (int index)
        {
            setEveryParameterAtRandom();
            const auto saved = saveState (*processor);
            stored = storedHostValues (saved);
            setEveryParameterAtRandom();
            restoreState (*processor, saved);

            if (const auto off = parametersOffTheStoredValue (stored); ! off.isEmpty())
            {
                if (roundsOff++ == 0)
                    firstOff = "round " + juce::String (index) + ": " + juce::String (off.size()) + " off: " + off.joinIntoString (", ");
            }
        };

        // While the host thread runs, this thread dispatches messages all along; blocks run on
        // whichever thread plays the host.
        const auto letCallbacksRun = [&]
        {
            if (! fromHostThread)
            {
                waitForCompilerIdle (*processor);
                pumpMessages (40);
                return;
            }
            juce::MidiBuffer midi;
            for (int block = 0; block < 20; ++block)
            {
                auto buffer = constantBlock (64, 0.0f);
                processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        };

        const auto rounds = [&]
        {
            for (int index = 0; index < 1000; ++index)
            {
                round (index);

                if (index % 100 == 99)
                {
                    letCallbacksRun();
                    if (const auto off = parametersOffTheStoredValue (stored); ! off.isEmpty())
                        ADD_FAILURE() << "after round " << index << " the callbacks moved: " << off.joinIntoString (", ");
                }
            }
        };

        if (fromHostThread)
            callFromHostThread (rounds);
        else
            rounds();

        EXPECT_EQ (roundsOff, 0) << firstOff;

        // The stored values were the random ones, except the slot the Automation module holds,
        // which stores the module's value: the rounds compared against something.
        EXPECT_GT (stored.size(), 66u);
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    std::mt19937 random { 20261214 };
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };
};

TEST_F (HostStateRestore, EveryHostParameterReadsTheStoredValueWhenTheRestoreReturns)
{
    runStressRounds (false);
}

// The host calls from its own thread while the plug-in's message thread keeps running, as a
// VST3 plug-in without an open editor sees it.
TEST_F (HostStateRestore, EveryHostParameterReadsTheStoredValueWhenARestoreFromAHostThreadReturns)
{
    runStressRounds (true);
}

// A parameter the state leaves out takes its default, not the value it had before.
TEST_F (HostStateRestore, AParameterTheStateLeavesOutTakesItsDefault)
{
    const auto block = saveState (*processor);
    auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    auto values = tree.getChildWithName ("hostAutomation").getChildWithName ("values").getChild (0);
    ASSERT_TRUE (values.isValid());
    values.removeChild (values.getChildWithProperty ("id", "plugin_mix"), nullptr);
    values.removeChild (values.getChildWithProperty ("id", "auto_064"), nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    setEveryParameterAtRandom();
    restoreState (*processor, stream.getMemoryBlock());

    const auto& refs = processor->getHostParameterRefs();
    EXPECT_EQ (refs[plugin::FixedParameterType::mix].parameter->getValue(), 1.0f);
    EXPECT_EQ (refs[plugin::FixedParameterType::mix].value->load(), 1.0f);
    EXPECT_EQ (refs.slotParameters[63]->getValue(), 0.0f);
    EXPECT_EQ (refs.slotValues[63]->load(), 0.0f);
}

//==============================================================================
// A session whose variant "Quiet" (gain -20 dB over a base of -6 dB) is active, as the host
// saved it; and a processor that has it restored, on program 1.
class ProgramChangesAroundARestore : public ProcessorTest
{
protected:
    void SetUp() override
    {
        auto source = std::make_unique<plugin::AudioPluginAudioProcessor>();
        buildGainGraph (*source);
        saved = saveState (*source);
        restoreState (*processor, saved);
        ASSERT_TRUE (keepsQuiet());
    }

    static void buildGainGraph (plugin::AudioPluginAudioProcessor& source)
    {
        auto& graph = source.getGraph();
        auto gain = buildGainChannelGraph (graph);
        setModuleFloat (*gain, "gain", -6.0f);
        ASSERT_TRUE (source.updateActiveVariant());
        setModuleFloat (*gain, "gain", -20.0f);
        ASSERT_TRUE (source.saveCurrentAsVariant ("Quiet", {}, ser::VariantCaptureMode::SelectedModules,
                                                  { &graph, { gain->id } }));
        ASSERT_EQ (source.getActiveVariantName(), "Quiet");
    }

    // After the message thread's timer had its turns: still on "Quiet" (program 1), the live
    // gain on the variant's value and the base on its own.
    ::testing::AssertionResult keepsQuiet()
    {
        pumpMessages (120);
        auto gain = findModule (processor->getGraph(), "GainProcessor");
        if (gain == nullptr)
            return ::testing::AssertionFailure() << "no gain module";

        const std::scoped_lock lock (processor->getStateMutex());
        double baseGain = 0.0;
        for (const auto& entry : processor->getPatchDocument().variants.defaultScope.modules)
            if ((entry.nodeId == gain->id || entry.nodeName == juce::String (gain->name)) && entry.values.contains ("gain"))
                baseGain = static_cast<double> (entry.values.at ("gain"));
        if (processor->getActiveVariantName() != "Quiet" || processor->getCurrentProgram() != 1
            || parameterValue (*gain, "gain") != -20.0f || baseGain != -6.0)
            return ::testing::AssertionFailure() << "active " << processor->getActiveVariantName() << ", program "
                                                 << processor->getCurrentProgram() << ", gain "
                                                 << parameterValue (*gain, "gain") << ", base gain " << baseGain;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    juce::MemoryBlock saved;
};

// Program 0 (the base) is what a host's program parameter says before it has heard of the
// restored variant.
TEST_F (ProgramChangesAroundARestore, AChangeStillWaitingWhenTheRestoreRunsIsDropped)
{
    processor->setCurrentProgram (0);
    restoreState (*processor, saved);
    EXPECT_TRUE (keepsQuiet());
}

// The VST3 wrapper answers parameter changes by syncing its program parameter, which can send
// a program change back while the restore is still setting the parameters.
TEST_F (ProgramChangesAroundARestore, AChangeSentWhileTheRestoreRunsIsDropped)
{
    struct ProgramEcho : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int, float) override { processor->setCurrentProgram (0); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } echo;

    processor->getParameters()[1]->setValueNotifyingHost (0.25f);   // the restore moves the mix back
    processor->addListener (&echo);
    restoreState (*processor, saved);
    processor->removeListener (&echo);
    EXPECT_TRUE (keepsQuiet());
}

TEST_F (ProgramChangesAroundARestore, AChangeBeforeARestoreFromAHostThreadIsDropped)
{
    callFromHostThread ([&]
    {
        processor->setCurrentProgram (0);
        restoreState (*processor, saved);
    });
    EXPECT_TRUE (keepsQuiet());
}

// When the message thread does not answer, the restore waits for it; a change the host sends
// in between is older than the restore that lands.
TEST_F (ProgramChangesAroundARestore, AChangeWhileTheRestoreWaitsForTheMessageThreadIsDropped)
{
    std::thread host ([&]
    {
        restoreState (*processor, saved);
        processor->setCurrentProgram (0);
    });
    host.join();
    EXPECT_TRUE (keepsQuiet());
}

// Not every program change is dropped: one sent after the restore has landed is applied.
TEST_F (ProgramChangesAroundARestore, AChangeAfterTheRestoreIsApplied)
{
    restoreState (*processor, saved);
    processor->setCurrentProgram (0);
    pumpMessages (120);
    EXPECT_EQ (processor->getActiveVariantName(), "Default");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

// A refused state replaces nothing, so a change waiting before it still applies.
TEST_F (ProgramChangesAroundARestore, ARefusedStateLeavesAWaitingChange)
{
    juce::MemoryOutputStream refused;
    juce::ValueTree ("parameters-1.0.0").writeToStream (refused);
    processor->setCurrentProgram (0);
    restoreState (*processor, refused.getMemoryBlock());
    pumpMessages (120);
    EXPECT_EQ (processor->getActiveVariantName(), "Default");
}

} // namespace
} // namespace nimbrel::test

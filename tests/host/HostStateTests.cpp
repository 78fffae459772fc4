// Host state end to end: a state handed to one loaded instance through the VST3 interface is saved
// by the host and restored into a second instance, which then holds the same session and gives the
// same output; and a restore into an instance whose blocks run on another thread lands cleanly.

#include "HostedPlugin.h"
#include "ProcessorHarness.h"

#include "documents/GraphStateTreeWriter.h"
#include "documents/PatchDocument.h"
#include "processors/ProcessorRegistry.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace nimbrel::test
{
namespace
{

namespace lw = Quorvane::Loomwork;
namespace ser = Quorvane::Nimbrel::Serialization;

//==============================================================================
// The state a DAW finds in a project saved elsewhere, written with the document writers: In 1 ->
// Gain -> Out 1 and In 2 -> Out 2, a variant "Quiet" that is active, a front panel, an editor
// layout and the runtime switches.
lw::Uuid firstAudioPin (const std::unordered_map<lw::Uuid, lw::Graph::Pin>& side)
{
    for (const auto& [id, pin] : side)
        if (pin.kind == lw::PinKind::audio && pin.index == 0)
            return id;
    return {};
}

std::shared_ptr<lw::NodeProcessor> addModule (lw::Graph& graph, std::string_view typeName)
{
    auto module = Quorvane::Nimbrel::Processors::createProcessor (typeName, &graph);
    EXPECT_NE (module, nullptr) << typeName;
    lw::initialiseNewNode (*module);
    graph.addNode (module);
    return module;
}

void cable (lw::Graph& graph, const lw::NodeProcessor& from, const lw::NodeProcessor& to)
{
    EXPECT_TRUE (graph.connect (firstAudioPin (from.outputs), firstAudioPin (to.inputs)).has_value());
}

juce::ValueTree sessionState (float gainDb)
{
    lw::Graph graph;
    auto gain = addModule (graph, "GainProcessor");
    auto in1 = addModule (graph, "AudioIn1NodeProcessor");
    auto out1 = addModule (graph, "AudioOut1NodeProcessor");
    auto in2 = addModule (graph, "AudioIn2NodeProcessor");
    auto out2 = addModule (graph, "AudioOut2NodeProcessor");
    cable (graph, *in1, *gain);
    cable (graph, *gain, *out1);
    cable (graph, *in2, *out2);
    setParameter (*gain, "gain", gainDb);

    juce::ValueTree state ("parameters-1.0.0");
    state.setProperty ("version", 1, nullptr);

    juce::ValueTree ui ("ui");
    ui.setProperty ("preferences-editor-width", 900, nullptr);
    ui.setProperty ("preferences-editor-height", 500, nullptr);
    ui.setProperty ("editor-view-mode", 2, nullptr);
    ui.setProperty ("module-browser-dock-visible", false, nullptr);
    ui.setProperty ("editor-graph-width", 1000, nullptr);
    ui.setProperty ("editor-graph-height", 700, nullptr);
    ui.setProperty ("show-badges", true, nullptr);
    state.appendChild (ui, nullptr);

    ser::PatchDocument document;
    document.metadata.title = "Hosted session";
    document.frontPanel.canvas.width = 1234.0f;
    ser::PatchVariant quiet;
    quiet.name = "Quiet";
    ser::VariantModuleState gainValues;
    gainValues.nodeId = gain->id;
    gainValues.nodeName = gain->name;
    gainValues.values["gain"] = -20.0;
    quiet.scope.modules.push_back (gainValues);
    document.variants.variants.push_back (quiet);
    // The base the session was saved with: without one, a restore would capture it from the graph.
    auto baseValues = gainValues;
    baseValues.values["gain"] = gainDb;
    document.variants.defaultScope.modules.push_back (baseValues);
    document.variants.committedBase = document.variants.defaultScope;
    ser::writePatchDocumentTree (document, state, {});

    state.appendChild (juce::ValueTree ("variantRuntime").setProperty ("active", "Quiet", nullptr), nullptr);

    juce::ValueTree graphChild ("graph");
    const auto written = ser::writeGraphStateTree (&graph, {}, {}, graphChild, "Patch");
    EXPECT_TRUE (written.complete);
    state.appendChild (graphChild, nullptr);

    juce::ValueTree hostRuntime ("hostRuntime");
    hostRuntime.setProperty ("killDspOnTransportStop", false, nullptr);
    hostRuntime.setProperty ("pluginMixFrozen", true, nullptr);
    state.appendChild (hostRuntime, nullptr);
    return state;
}

//==============================================================================
class HostState : public HostedPlugin
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    std::unique_ptr<juce::AudioPluginInstance> preparedInstance()
    {
        auto instance = createInstance (sampleRate, blockSize);
        if (instance != nullptr)
        {
            instance->prepareToPlay (sampleRate, blockSize);
            EXPECT_TRUE (passesAudioThrough (*instance, blockSize, 5));
        }
        return instance;
    }

    // The VST3 component's chunk inside the host's block: the plug-in's own state, then what the
    // framework's wrapper keeps (its bypass).
    static juce::MemoryBlock componentChunk (const juce::MemoryBlock& hostBlock)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock chunk;
        if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
            return {};
        return chunk;
    }

    // The plug-in's own state inside the host's block.
    static juce::ValueTree componentTree (const juce::MemoryBlock& hostBlock)
    {
        const auto chunk = componentChunk (hostBlock);
        return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
    }

    static juce::ValueTree componentTree (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostBlock;
        instance.getStateInformation (hostBlock);
        return componentTree (hostBlock);
    }

    // A block of two different ramps, so that a swapped or missing channel shows.
    static juce::AudioBuffer<float> testSignal (int blockIndex)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = static_cast<float> (blockIndex * blockSize + i);
            buffer.setSample (0, i, 0.5f * std::sin (t * 0.01f));
            buffer.setSample (1, i, 0.25f * std::cos (t * 0.003f));
        }
        return buffer;
    }

    static juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float> buffer)
    {
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        return buffer;
    }

    // The restore is applied on the plug-in's message thread: run blocks (for as long as a slow
    // machine needs) until channel 1 comes out at `gain` times its input and channel 2 unchanged, 20 blocks running.
    static bool settlesOnGain (juce::AudioPluginInstance& instance, float gain)
    {
        int settled = 0;
        for (int attempt = 0; attempt < 4000 && settled < 20; ++attempt)
        {
            const auto out = processStereo (instance, blockSize, 0.5f, -0.25f);
            const bool onGain = std::abs (out.getSample (0, blockSize - 1) - 0.5f * gain) < 1.0e-5f
                                && std::abs (out.getSample (1, blockSize - 1) + 0.25f) < 1.0e-6f;
            settled = onGain ? settled + 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return settled >= 20;
    }

    static float gainOf (float gainDb) { return juce::Decibels::decibelsToGain (gainDb); }
};

TEST_F (HostState, ASecondInstanceRestoresTheSameSessionAndSoundsTheSame)
{
    auto first = preparedInstance();
    ASSERT_NE (first, nullptr);
    const auto opened = sessionState (-6.0f);
    setComponentState (*first, opened);
    ASSERT_TRUE (settlesOnGain (*first, gainOf (-6.0f)));

    // The first instance saves what it was given: graph, document, variants, layout, switches.
    const auto saved = componentTree (*first);
    ASSERT_TRUE (saved.hasType ("parameters-1.0.0"));
    for (const auto& child : opened)
    {
        SCOPED_TRACE (child.getType().toString());
        EXPECT_TRUE (saved.getChildWithName (child.getType()).isEquivalentTo (child));
    }

    juce::MemoryBlock hostBlock;
    first->getStateInformation (hostBlock);
    auto second = preparedInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));
    ASSERT_TRUE (settlesOnGain (*second, gainOf (-6.0f)));

    const auto restored = componentTree (*second);
    EXPECT_TRUE (restored.isEquivalentTo (saved)) << restored.toXmlString() << "\n---\n" << saved.toXmlString();

    for (int block = 0; block < 8; ++block)
    {
        const auto a = process (*first, testSignal (block));
        const auto b = process (*second, testSignal (block));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << "block " << block << " channel " << channel;
    }

    first->releaseResources();
    second->releaseResources();
}

// The host parameters ("plugin_mix" and the automation slots) travel in the "hostAutomation"
// child and reach the second instance's host parameter and its output.
TEST_F (HostState, HostParameterValuesTravelWithTheState)
{
    auto first = preparedInstance();
    ASSERT_NE (first, nullptr);
    setComponentState (*first, sessionState (-6.0f));
    ASSERT_TRUE (settlesOnGain (*first, gainOf (-6.0f)));
    setParameter (*first, "plugin_mix", 0.5f);

    ASSERT_TRUE (componentTree (*first).getChildWithName ("hostAutomation").isValid());

    juce::MemoryBlock hostBlock;
    first->getStateInformation (hostBlock);
    auto second = preparedInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));

    // Mix 0.5 over a gain of -6 dB: half the dry input plus half the processed signal.
    ASSERT_TRUE (settlesOnGain (*second, 0.5f + 0.5f * gainOf (-6.0f)));
    auto* mix = findParameter (*second, "plugin_mix");
    ASSERT_NE (mix, nullptr);
    EXPECT_FLOAT_EQ (mix->getValue(), 0.5f);

    first->releaseResources();
    second->releaseResources();
}

// A DAW may restore state while its audio thread keeps calling the instance. Every block stays
// finite, and the instance ends on the last state it was given.
TEST_F (HostState, RestoresWhileBlocksRunEndOnTheLastState)
{
    auto instance = preparedInstance();
    ASSERT_NE (instance, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<bool> allFinite { true };
    std::atomic<float> lastLeft { 0.0f };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, 0.5f);
                buffer.setSample (1, i, -0.25f);
            }
            instance->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        allFinite = false;
            lastLeft = buffer.getSample (0, blockSize - 1);
            ++blocks;
        }
    });

    const auto loud = sessionState (-3.0f), quiet = sessionState (-12.0f);
    for (int round = 0; round < 10; ++round)
    {
        setComponentState (*instance, round % 2 == 0 ? loud : quiet);
        std::this_thread::sleep_for (std::chrono::milliseconds (round * 3));
    }
    setComponentState (*instance, sessionState (-6.0f));

    // Blocks keep coming while the last restore is applied; wait for its gain at channel 1.
    bool landed = false;
    for (int attempt = 0; attempt < 4000 && ! landed; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        landed = std::abs (lastLeft.load() - 0.5f * gainOf (-6.0f)) < 1.0e-5f;
    }
    const int blocksSoFar = blocks.load();
    for (int attempt = 0; attempt < 4000 && blocks.load() <= blocksSoFar; ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    audio.join();

    EXPECT_TRUE (allFinite.load());
    EXPECT_TRUE (landed) << "last block's channel 1: " << lastLeft.load();
    EXPECT_GT (blocks.load(), blocksSoFar) << "the audio thread was never held up";
    EXPECT_NEAR (lastLeft.load(), 0.5f * gainOf (-6.0f), 1.0e-5f);

    instance->releaseResources();
}

//==============================================================================
// A plug-in stress test as hosts run it, and what a DAW does when it reopens a project: on the
// host's message thread, save the state, set every host parameter at random, restore the saved
// state and read every parameter at once. The plug-in has no editor open, so its own message
// thread is another thread than the host's.
class HostStateRestore : public HostState
{
protected:
    // What each host parameter must read after the block is restored: the plug-in's parameters
    // the value its state stores, the wrapper's bypass the value the wrapper stored beside it,
    // the program parameter the stored active variant.
    struct ExpectedValues
    {
        std::map<juce::AudioProcessorParameter*, float> values;
        juce::String activeVariant;
    };

    ExpectedValues expectedAfterRestoring (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostBlock)
    {
        ExpectedValues expected;
        const auto chunk = componentChunk (hostBlock);
        const auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
        expected.activeVariant = tree.getChildWithName ("variantRuntime").getProperty ("active").toString();

        for (const auto& stored : tree.getChildWithName ("hostAutomation").getChildWithName ("values").getChild (0))
            if (auto* parameter = findParameter (instance, stored.getProperty ("id").toString()))
                expected.values[parameter] = static_cast<float> (stored.getProperty ("value"));

        if (auto* bypass = instance.getBypassParameter())
            expected.values[bypass] = wrapperBypassStoredIn (chunk) ? 1.0f : 0.0f;

        if (auto* program = findProgramParameter (instance))
            expected.values[program] = expected.activeVariant == "Quiet" ? 1.0f / 127.0f : 0.0f;

        return expected;
    }

    // The wrapper's own part of the chunk ends with its tree, the tree's size and a marker.
    static bool wrapperBypassStoredIn (const juce::MemoryBlock& chunk)
    {
        const juce::String marker ("JUCEPrivateData");
        const auto size = chunk.getSize();
        const auto trailer = static_cast<std::size_t> (marker.length()) + sizeof (juce::int64);
        if (size < trailer)
            return false;
        juce::int64 treeSize = 0;
        std::memcpy (&treeSize, static_cast<const char*> (chunk.getData()) + size - trailer, sizeof (treeSize));
        if (treeSize <= 0 || static_cast<std::size_t> (treeSize) > size - trailer)
            return false;
        const auto* start = static_cast<const char*> (chunk.getData()) + size - trailer - static_cast<std::size_t> (treeSize);
        return static_cast<bool> (juce::ValueTree::readFromData (start, static_cast<std::size_t> (treeSize)).getProperty ("Bypass"));
    }

    static juce::AudioProcessorParameter* findProgramParameter (juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == "Program")
                return parameter;
        return nullptr;
    }

    // The host parameters whose value is not the expected one.
    static juce::StringArray parametersOffTheStoredValue (const ExpectedValues& expected)
    {
        juce::StringArray off;
        for (const auto& [parameter, value] : expected.values)
            if (std::abs (parameter->getValue() - value) > 1.0e-6f)
                off.add (parameter->getName (32) + " = " + juce::String (parameter->getValue()) + ", stored " + juce::String (value));
        return off;
    }

    void setEveryParameterAtRandom (juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
            parameter->setValueNotifyingHost (unit (random));
    }

    std::mt19937 random { 20261214 };
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };
};

TEST_F (HostStateRestore, EveryHostParameterReadsTheStoredValueWhenTheRestoreReturns)
{
    auto instance = preparedInstance();
    ASSERT_NE (instance, nullptr);
    setComponentState (*instance, sessionState (-6.0f));

    // The plug-in's 67, the wrapper's bypass and its program parameter.
    ASSERT_GE (instance->getParameters().size(), 69);
    ExpectedValues expected;
    int roundsOff = 0;
    juce::String firstOff;

    for (int round = 0; round < 1000; ++round)
    {
        setEveryParameterAtRandom (*instance);
        juce::MemoryBlock hostBlock;
        instance->getStateInformation (hostBlock);
        expected = expectedAfterRestoring (*instance, hostBlock);
        ASSERT_EQ (expected.values.size(), 69u);

        setEveryParameterAtRandom (*instance);
        instance->setStateInformation (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));

        if (const auto off = parametersOffTheStoredValue (expected); ! off.isEmpty() && roundsOff++ == 0)
            firstOff = "round " + juce::String (round) + ": " + juce::String (off.size()) + " off: " + off.joinIntoString (", ");
    }
    EXPECT_EQ (roundsOff, 0) << firstOff;

    // Nothing that was under way when the last restore returned brings an older value back: the
    // host hands its parameter values to the plug-in with its blocks and on its message loop's
    // timer, and the plug-in's message thread runs its own timer meanwhile.
    for (int block = 0; block < 20; ++block)
    {
        processStereo (*instance, blockSize, 0.5f, -0.25f);
        pumpHostMessages (10);
    }
    EXPECT_TRUE (parametersOffTheStoredValue (expected).isEmpty()) << parametersOffTheStoredValue (expected).joinIntoString (", ");

    // The plug-in's side holds the same values: its next save stores them again.
    juce::MemoryBlock again;
    instance->getStateInformation (again);
    const auto saved = expectedAfterRestoring (*instance, again);
    EXPECT_EQ (saved.activeVariant, expected.activeVariant);
    for (const auto& [parameter, value] : expected.values)
        EXPECT_NEAR (saved.values.at (parameter), value, 1.0e-6f) << parameter->getName (32);

    instance->releaseResources();
}

// A host's program parameter may still say program 0 (the base) while a restore brings the
// session back on its variant "Quiet": whether the plug-in applies the program change before
// the restore or not at all, the restored session ends on "Quiet" with its base untouched.
TEST_F (HostStateRestore, ProgramChangesAroundARestoreKeepTheStoredVariant)
{
    auto instance = preparedInstance();
    ASSERT_NE (instance, nullptr);
    setComponentState (*instance, sessionState (-6.0f));
    juce::MemoryBlock hostBlock;
    instance->getStateInformation (hostBlock);
    ASSERT_EQ (instance->getCurrentProgram(), 1);

    const auto baseGain = [] (const juce::ValueTree& tree)
    {
        const auto base = tree.getChildWithName ("variants").getChildWithName ("default").getChildWithName ("scope");
        for (const auto& module : base)
            for (const auto& value : module)
                if (value.getProperty ("key").toString() == "gain")
                    return static_cast<double> (value.getProperty ("value"));
        return 0.0;
    };
    ASSERT_EQ (baseGain (componentTree (hostBlock)), -6.0);

    for (int round = 0; round < 40; ++round)
    {
        instance->setCurrentProgram (0);
        std::this_thread::sleep_for (std::chrono::milliseconds (round % 4 == 0 ? round : 0));
        instance->setStateInformation (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));
        ASSERT_EQ (instance->getCurrentProgram(), 1) << "round " << round;
    }

    for (int block = 0; block < 20; ++block)
    {
        processStereo (*instance, blockSize, 0.5f, -0.25f);
        pumpHostMessages (10);
    }
    EXPECT_EQ (instance->getCurrentProgram(), 1);
    const auto restored = componentTree (*instance);
    EXPECT_EQ (restored.getChildWithName ("variantRuntime").getProperty ("active").toString(), "Quiet");
    EXPECT_EQ (baseGain (restored), -6.0);
    ASSERT_TRUE (settlesOnGain (*instance, gainOf (-6.0f)));   // the live value the state's graph holds

    instance->releaseResources();
}

} // namespace
} // namespace nimbrel::test

// Loads the built Nimbrel.vst3 through JUCE's own VST3 hosting, as a DAW would, and checks what
// the host sees: the factory entry, the parameters, the buses and the processed audio.

#include "DisplaylessRun.h"
#include "HostedPlugin.h"

#include <cmath>
#include <vector>

namespace
{

using nimbrel::test::HostedPlugin;

TEST_F (HostedPlugin, FactoryDescribesOneAudioEffectByQuorvaneAudio)
{
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name, "Nimbrel");
    EXPECT_EQ (description.manufacturerName, "Quorvane Audio");
    EXPECT_EQ (description.version, "0.9.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
}

TEST_F (HostedPlugin, ExposesTheSixtySevenParametersInOrder)
{
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    struct Expected
    {
        juce::String id, name;
        float defaultValue;
        bool boolean;
    };

    std::vector<Expected> expected { { "plugin_bypass", "Bypass", 0.0f, true },
                                     { "plugin_mix", "Mix", 1.0f, false },
                                     { "plugin_kill_dsp", "Kill DSP", 0.0f, true } };
    for (int slot = 1; slot <= 64; ++slot)
        expected.push_back ({ juce::String::formatted ("auto_%03d", slot), juce::String::formatted ("Auto %03d", slot), 0.0f, false });

    // The VST3 wrapper adds its own bypass and program parameters after the plug-in's.
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 67);

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* parameter = parameters[static_cast<int> (i)];
        EXPECT_EQ (findParameter (*instance, expected[i].id), parameter);
        EXPECT_EQ (parameter->getName (64), expected[i].name);
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), expected[i].defaultValue);
        EXPECT_FLOAT_EQ (parameter->getValue(), expected[i].defaultValue);
        EXPECT_EQ (parameter->getNumSteps() == 2, expected[i].boolean);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST_F (HostedPlugin, BusesComeFromTheSettingsAndMainLayoutsAreChecked)
{
    auto instance = createInstance (44100.0, 512);
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Main Output");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Main Output");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::createLCR())));
}

// A mono track feeding stereo asks for one input and two outputs. A new, untouched instance (the
// init preset passes each input to its output) must play the one input on both sides: measured
// before, its right side was exactly silent. The buffer's second channel holds what the host left
// there, which is no input.
TEST_F (HostedPlugin, AMonoTrackIsHeardOnBothSidesOfAStereoOutput)
{
    constexpr int blockSize = 256;
    auto instance = createInstance (48000.0, blockSize);
    ASSERT_NE (instance, nullptr);
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (instance->setBusesLayout (monoToStereo));
    ASSERT_EQ (instance->getTotalNumInputChannels(), 1);
    instance->prepareToPlay (48000.0, blockSize);

    // Blocks run while the first plan is built come out silent: wait until 40 in a row carry the
    // input on both sides.
    int passed = 0;
    float lastRight = 0.0f;
    for (int attempt = 0; attempt < 4000 && passed < 40; ++attempt)
    {
        const auto out = processStereo (*instance, blockSize, 0.5f, -0.25f);
        lastRight = out.getSample (1, blockSize - 1);
        const bool bothSides = out.getSample (0, 0) == 0.5f && out.getSample (0, blockSize - 1) == 0.5f
                               && out.getSample (1, 0) == 0.5f && lastRight == 0.5f;
        passed = bothSides ? passed + 1 : 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (passed, 40) << "the right side last gave " << lastRight;

    instance->releaseResources();
}

//==============================================================================
struct RateAndBlock
{
    double sampleRate;
    int blockSize;
};

class HostedProcessing : public HostedPlugin, public ::testing::WithParamInterface<RateAndBlock>
{
};

// A fresh instance passes channel 1 to 1 and 2 to 2 unchanged, at full mix and at mix 0.
TEST_P (HostedProcessing, ProcessesBlocksOfEverySize)
{
    const auto [sampleRate, blockSize] = GetParam();
    auto instance = createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (passesAudioThrough (*instance, blockSize));

    setParameter (*instance, "plugin_mix", 0.0f);
    EXPECT_TRUE (passesAudioThrough (*instance, blockSize, 10));

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, HostedProcessing,
                          ::testing::Values (RateAndBlock { 44100.0, 1 }, RateAndBlock { 44100.0, 64 }, RateAndBlock { 44100.0, 512 },
                                             RateAndBlock { 48000.0, 1 }, RateAndBlock { 48000.0, 64 }, RateAndBlock { 48000.0, 512 }),
                          [] (const auto& info)
                          { return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.blockSize) + "Samples"; });

TEST_F (HostedPlugin, VaryingBlockSizesKeepTheOutputConsistent)
{
    auto instance = createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (passesAudioThrough (*instance, 512));
    setParameter (*instance, "plugin_mix", 0.0f);

    juce::Random random (7);
    for (int block = 0; block < 200; ++block)
    {
        const int size = 1 + random.nextInt (512);
        const auto out = process (*instance, size, 0.25f);
        for (int i = 0; i < size; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
    }

    const auto out = process (*instance, 300, 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (1, 299), 0.25f);
    instance->releaseResources();
}

// A host state whose graph has no modules: the wet signal is silence, so the output is the dry
// share alone and the ramps of bypass, kill DSP and mix can be read off it sample by sample.
juce::ValueTree silentPatchState()
{
    juce::ValueTree graph ("graph");
    graph.appendChild (juce::ValueTree ("nodes"), nullptr);
    graph.appendChild (juce::ValueTree ("edges"), nullptr);
    juce::ValueTree state ("parameters-1.0.0");
    state.setProperty ("version", 1, nullptr);
    state.appendChild (graph, nullptr);
    return state;
}

class HostedRamps : public HostedPlugin
{
protected:
    // Loads the silent patch and waits until its plan runs (the output falls to silence).
    std::unique_ptr<juce::AudioPluginInstance> createSilentInstance (double sampleRate, int blockSize)
    {
        auto instance = createInstance (sampleRate, blockSize);
        if (instance == nullptr)
            return nullptr;

        instance->prepareToPlay (sampleRate, blockSize);
        setComponentState (*instance, silentPatchState());

        // The restore lands on the plug-in's message thread; a plan build also silences a block
        // or two, so only a long run of silent blocks shows the silent patch at work.
        int silentBlocks = 0;
        for (int attempt = 0; attempt < 4000 && silentBlocks < 20; ++attempt)
        {
            const bool silent = process (*instance, blockSize, 0.5f).getMagnitude (0, 0, blockSize) == 0.0f;
            silentBlocks = silent ? silentBlocks + 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (silentBlocks >= 20)
            return instance;

        ADD_FAILURE() << "the silent patch never ran";
        return nullptr;
    }

    // The wet share of each sample of one block: with a silent wet signal the output is
    // (1 - share) times the input.
    static std::vector<float> wetShareOf (juce::AudioPluginInstance& instance, int samples)
    {
        const auto out = process (instance, samples, 0.5f);
        std::vector<float> share;
        for (int i = 0; i < samples; ++i)
            share.push_back (1.0f - out.getSample (0, i) / 0.5f);
        return share;
    }
};

struct SwitchCase
{
    const char* parameterId;
    double sampleRate;
};

class HostedSwitches : public HostedRamps, public ::testing::WithParamInterface<SwitchCase>
{
};

// Bypass and kill DSP both take the wet share from 1 to 0 in 10 ms, and back when released.
TEST_P (HostedSwitches, RampOverTenMilliseconds)
{
    const auto [parameterId, sampleRate] = GetParam();
    const int rampSamples = static_cast<int> (std::floor (sampleRate * 0.01));
    auto instance = createSilentInstance (sampleRate, 1024);
    ASSERT_NE (instance, nullptr);

    setParameter (*instance, parameterId, 1.0f);
    const auto down = wetShareOf (*instance, 1024);
    EXPECT_NEAR (down[0], 1.0f - 1.0f / static_cast<float> (rampSamples), 1.0e-4f);
    EXPECT_NEAR (down[static_cast<std::size_t> (rampSamples / 2 - 1)], 0.5f, 0.01f);
    EXPECT_GT (down[static_cast<std::size_t> (rampSamples - 2)], 0.0f);
    EXPECT_NEAR (down[static_cast<std::size_t> (rampSamples - 1)], 0.0f, 1.0e-6f);
    EXPECT_NEAR (down[1023], 0.0f, 1.0e-6f);
    EXPECT_NEAR (wetShareOf (*instance, 1024)[0], 0.0f, 1.0e-6f) << "held";

    setParameter (*instance, parameterId, 0.0f);
    const auto up = wetShareOf (*instance, 1024);
    EXPECT_NEAR (up[0], 1.0f / static_cast<float> (rampSamples), 1.0e-4f);
    EXPECT_NEAR (up[static_cast<std::size_t> (rampSamples - 1)], 1.0f, 1.0e-6f);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (BypassAndKill, HostedSwitches,
                          ::testing::Values (SwitchCase { "plugin_bypass", 44100.0 }, SwitchCase { "plugin_bypass", 48000.0 },
                                             SwitchCase { "plugin_kill_dsp", 44100.0 }, SwitchCase { "plugin_kill_dsp", 48000.0 }),
                          [] (const auto& info)
                          { return std::string (info.param.parameterId) + "_" + std::to_string ((int) info.param.sampleRate) + "Hz"; });

TEST_F (HostedRamps, MixRampsToItsNewValue)
{
    auto instance = createSilentInstance (48000.0, 1024);
    ASSERT_NE (instance, nullptr);

    setParameter (*instance, "plugin_mix", 0.25f);
    const auto ramp = wetShareOf (*instance, 1024);
    EXPECT_NEAR (ramp[239], 0.625f, 1.0e-3f);   // half way from 1 to 0.25
    EXPECT_NEAR (ramp[479], 0.25f, 1.0e-5f);
    EXPECT_NEAR (ramp[1023], 0.25f, 1.0e-5f);
    instance->releaseResources();
}

// Measured before: the fixture started the framework without the display check, and the bundle's
// framework opens the display as the plug-in is made: with a stopped display server every host
// suite waited in Xlib until ctest stopped it at 900 s. The fixture now asks first, and the
// plug-in is made and runs without the display.
TEST (HostedPluginWithoutADisplay, TheBundleIsMadeAndRunsWithoutADisplay)
{
    nimbrel::test::expectSuitesRunOnEveryUnusableDisplay ({ "HostedPlugin.ExposesTheSixtySevenParametersInOrder" }, 120000);
}

} // namespace

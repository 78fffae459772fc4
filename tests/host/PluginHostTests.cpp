// Loads the built Nimbrel.vst3 through JUCE's own VST3 hosting, as a DAW would, and checks what
// the host sees: the factory entry, the parameters, the buses and the processed audio.

#include "HostedPlugin.h"

#include <cmath>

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

//==============================================================================
// With the init preset the processed signal equals the dry one, so bypass, kill DSP and mix
// changes (whose ramp shapes the processor's own tests measure on a silent graph) must not move
// the output at any sample while they ramp.
bool outputStaysEqualToInput (juce::AudioPluginInstance& instance, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, samples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, samples);
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    for (int i = 0; i < samples; ++i)
        if (std::abs (buffer.getSample (0, i) - 0.5f) > 1.0e-6f || std::abs (buffer.getSample (1, i) + 0.25f) > 1.0e-6f)
            return false;
    return true;
}

struct SwitchCase
{
    const char* parameterId;
    double sampleRate;
};

class HostedSwitches : public HostedPlugin, public ::testing::WithParamInterface<SwitchCase>
{
};

// Bypass and kill DSP ramp the wet share between two equal signals: no step in the output.
TEST_P (HostedSwitches, RampOverTenMilliseconds)
{
    const auto [parameterId, sampleRate] = GetParam();
    auto instance = createInstance (sampleRate, 1024);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, 1024);
    ASSERT_TRUE (passesAudioThrough (*instance, 1024));

    setParameter (*instance, parameterId, 1.0f);
    EXPECT_TRUE (outputStaysEqualToInput (*instance, 1024));
    EXPECT_TRUE (outputStaysEqualToInput (*instance, 1024));

    setParameter (*instance, parameterId, 0.0f);
    EXPECT_TRUE (outputStaysEqualToInput (*instance, 1024));
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (BypassAndKill, HostedSwitches,
                          ::testing::Values (SwitchCase { "plugin_bypass", 44100.0 }, SwitchCase { "plugin_bypass", 48000.0 },
                                             SwitchCase { "plugin_kill_dsp", 44100.0 }, SwitchCase { "plugin_kill_dsp", 48000.0 }),
                          [] (const auto& info)
                          { return std::string (info.param.parameterId) + "_" + std::to_string ((int) info.param.sampleRate) + "Hz"; });

TEST_F (HostedPlugin, MixRampsToItsNewValue)
{
    auto instance = createInstance (48000.0, 1024);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 1024);
    ASSERT_TRUE (passesAudioThrough (*instance, 1024));

    setParameter (*instance, "plugin_mix", 0.25f);
    EXPECT_TRUE (outputStaysEqualToInput (*instance, 1024));
    instance->releaseResources();
}

} // namespace

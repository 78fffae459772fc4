#pragma once

// Loads the built Nimbrel.vst3 through JUCE's own VST3 hosting, as a DAW would: the fixture finds
// the bundle's one plug-in description and makes instances of it, with helpers that set
// parameters and run blocks the way a host does.

#include "TestDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace juce
{
// The framework's own step of its Linux message loop (what its modal loops call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace nimbrel::test
{

class HostedPlugin : public ::testing::Test
{
protected:
    // The bundle's framework opens the display as the plug-in is made: one that does not answer
    // is set aside first, so that the processing tests run without it.
    static void SetUpTestSuite()
    {
        setAsideSilentDisplay();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        initialiser.reset();
    }

    void SetUp() override
    {
        const juce::String bundle (NIMBREL_VST3_BUNDLE);
        ASSERT_TRUE (juce::File (bundle).isDirectory()) << bundle;

        format.findAllTypesForFile (descriptions, bundle);
        ASSERT_EQ (descriptions.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The parameter that the plug-in declared under `id` (the VST3 wrapper hashes the text).
    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        const auto hashed = juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);

        for (auto* parameter : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (withId->getParameterID() == hashed)
                    return parameter;

        return nullptr;
    }

    static void setParameter (juce::AudioPluginInstance& instance, const juce::String& id, float value)
    {
        auto* parameter = findParameter (instance, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (value);
    }

    // Lets the host's own message loop run (this thread is the host's message thread): what
    // the hosting code left for later, such as parameter values it hands to the plug-in's
    // controller on a timer, happens now.
    static void pumpHostMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Processes one block of a constant input and returns the buffer.
    static juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, int samples, float input)
    {
        const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        for (int c = 0; c < instance.getTotalNumInputChannels(); ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, input);

        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        return buffer;
    }

    // Processes one block with a different constant on each input channel.
    static juce::AudioBuffer<float> processStereo (juce::AudioPluginInstance& instance, int samples, float left, float right)
    {
        const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, samples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, samples);
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        return buffer;
    }

    // A fresh instance runs the init preset, which passes each input channel to the same output
    // channel. Blocks run while the compiler thread builds a plan come out silent, so this waits
    // (generously: sanitizer builds on a busy machine are slow) until `settledBlocks` blocks in a
    // row have passed through unchanged.
    static bool passesAudioThrough (juce::AudioPluginInstance& instance, int blockSize, int settledBlocks = 40)
    {
        int passed = 0;
        for (int attempt = 0; attempt < 4000 && passed < settledBlocks; ++attempt)
        {
            const auto out = processStereo (instance, blockSize, 0.5f, -0.25f);
            const bool same = out.getSample (0, 0) == 0.5f && out.getSample (0, blockSize - 1) == 0.5f
                              && out.getSample (1, 0) == -0.25f && out.getSample (1, blockSize - 1) == -0.25f;
            passed = same ? passed + 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return passed >= settledBlocks;
    }

    // What a host does when it opens a project: hands the component its saved chunk.
    static void setComponentState (juce::AudioPluginInstance& instance, const juce::ValueTree& state)
    {
        juce::MemoryOutputStream chunk;
        state.writeToStream (chunk);
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (chunk.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock hostBlock;
        juce::AudioProcessor::copyXmlToBinary (xml, hostBlock);
        instance.setStateInformation (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));
    }

    inline static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

} // namespace nimbrel::test

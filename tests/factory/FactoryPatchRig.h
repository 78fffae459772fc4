#pragma once

// The factory patches as a host meets them: the list of built-in patch files, a processor that
// loads one and renders test signals through it, and the signals and measures the factory tests
// share.

#include "tests/plugin/PluginTestSupport.h"

#include "engine/ParameterSets.h"
#include "presets/EmbeddedResources.h"

#include <cmath>
#include <string>
#include <vector>

namespace nimbrel::test
{

namespace presets = Quorvane::Nimbrel::Presets;

// One factory patch file that is built in.
struct FactoryPatchFile
{
    std::string fileName;
    juce::String text;

    [[nodiscard]] bool isSubmodule() const { return fileName.ends_with (".subd00iri"); }
    [[nodiscard]] std::string stem() const { return fileName.substr (0, fileName.find ('.')); }
};

// Every built-in factory patch other than the init preset, in resource order.
inline std::vector<FactoryPatchFile> builtInFactoryPatches (bool includeSubmodules = false)
{
    std::vector<FactoryPatchFile> files;
    const auto names = presets::presetResourceFileNames();
    for (const auto* fileName : names)
    {
        const std::string name (fileName);
        if (name == "init.d00iri" || ! (name.ends_with (".d00iri") || (includeSubmodules && name.ends_with (".subd00iri"))))
            continue;
        if (auto text = presets::embeddedResourceText (name))
            files.push_back ({ name, *text });
    }
    return files;
}

// Every `count`-th factory patch from `index` on. The heavy per-patch suites are instantiated once
// per share so that ctest, which runs one process per suite, can spread them over the cores;
// taking every count-th patch keeps the shares' costs close and together they cover every patch.
inline std::vector<FactoryPatchFile> factoryPatchShare (std::size_t index, std::size_t count)
{
    std::vector<FactoryPatchFile> share;
    const auto all = builtInFactoryPatches();
    for (std::size_t i = index; i < all.size(); i += count)
        share.push_back (all[i]);
    return share;
}

inline void PrintTo (const FactoryPatchFile& file, std::ostream* stream)
{
    *stream << file.fileName;
}

inline std::string factoryPatchTestName (const ::testing::TestParamInfo<FactoryPatchFile>& info)
{
    std::string name;
    for (const char c : info.param.stem())
        name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
    return name;
}

//==============================================================================
// A stereo pair of sample lists.
struct StereoSignal
{
    std::vector<float> left, right;

    [[nodiscard]] std::size_t size() const noexcept { return left.size(); }
};

inline StereoSignal silence (std::size_t samples)
{
    return { std::vector<float> (samples, 0.0f), std::vector<float> (samples, 0.0f) };
}

// Full-scale white noise, different on each side.
inline StereoSignal noiseSignal (double sampleRate, double seconds, float level = 1.0f)
{
    auto signal = silence (static_cast<std::size_t> (sampleRate * seconds));
    juce::Random random (20261214);
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        signal.left[i] = level * (2.0f * random.nextFloat() - 1.0f);
        signal.right[i] = level * (2.0f * random.nextFloat() - 1.0f);
    }
    return signal;
}

// A drum loop at 120 beats per minute peaking at full scale: a falling-pitch kick on the beats,
// a noisy snare on the off-beats and short hats on every eighth.
inline StereoSignal drumSignal (double sampleRate, double seconds)
{
    auto signal = silence (static_cast<std::size_t> (sampleRate * seconds));
    juce::Random random (808);
    const auto beat = static_cast<std::size_t> (sampleRate * 0.5);
    const auto eighth = beat / 2;
    double kickPhase = 0.0;

    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const auto sinceBeat = static_cast<double> (i % beat) / sampleRate;
        const auto sinceEighth = static_cast<double> (i % eighth) / sampleRate;
        const bool offBeat = (i / beat) % 2 == 1;

        kickPhase += 2.0 * 3.14159265358979 * (45.0 + 90.0 * std::exp (-sinceBeat * 30.0)) / sampleRate;
        const auto kick = offBeat ? 0.0 : std::sin (kickPhase) * std::exp (-sinceBeat * 9.0);
        const auto noise = 2.0 * random.nextDouble() - 1.0;
        const auto snare = offBeat ? (0.6 * noise + 0.4 * std::sin (2.0 * 3.14159265358979 * 185.0 * sinceBeat))
                                         * std::exp (-sinceBeat * 18.0)
                                   : 0.0;
        const auto hat = 0.25 * noise * std::exp (-sinceEighth * 80.0);
        const auto mixed = static_cast<float> (0.62 * kick + 0.3 * snare + 0.08 * hat);
        signal.left[i] = mixed;
        signal.right[i] = mixed;
    }

    float peak = 0.0f;
    for (const auto value : signal.left)
        peak = std::max (peak, std::abs (value));
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal.left[i] = signal.right[i] = signal.left[i] / peak;
    return signal;
}

// Drums over a bed of quieter noise: dynamics and filters both have something to act on.
inline StereoSignal drumsOverNoise (double sampleRate, double seconds)
{
    auto signal = drumSignal (sampleRate, seconds);
    const auto bed = noiseSignal (sampleRate, seconds, 0.15f);
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        signal.left[i] = 0.85f * signal.left[i] + bed.left[i];
        signal.right[i] = 0.85f * signal.right[i] + bed.right[i];
    }
    return signal;
}

inline StereoSignal sineSignal (double sampleRate, double seconds, double frequencyHz, float level)
{
    auto signal = silence (static_cast<std::size_t> (sampleRate * seconds));
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal.left[i] = signal.right[i]
            = level * static_cast<float> (std::sin (2.0 * 3.14159265358979 * frequencyHz * static_cast<double> (i) / sampleRate));
    return signal;
}

// `signal` with `samples` of silence after it.
inline StereoSignal followedBySilence (StereoSignal signal, std::size_t samples)
{
    signal.left.resize (signal.size() + samples, 0.0f);
    signal.right.resize (signal.left.size(), 0.0f);
    return signal;
}

inline double rms (const std::vector<float>& samples, std::size_t begin = 0, std::size_t end = SIZE_MAX)
{
    end = std::min (end, samples.size());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (auto i = begin; i < end; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    return std::sqrt (sum / static_cast<double> (end - begin));
}

inline double rmsOfBoth (const StereoSignal& signal, std::size_t begin = 0, std::size_t end = SIZE_MAX)
{
    return std::hypot (rms (signal.left, begin, end), rms (signal.right, begin, end)) / std::sqrt (2.0);
}

inline double rmsOfDifference (const StereoSignal& a, const StereoSignal& b)
{
    StereoSignal difference = a;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        difference.left[i] -= b.left[i];
        difference.right[i] -= b.right[i];
    }
    return rmsOfBoth (difference);
}

inline float peakOf (const StereoSignal& signal)
{
    float peak = 0.0f;
    for (const auto* side : { &signal.left, &signal.right })
        for (const auto value : *side)
            peak = std::max (peak, std::abs (value));
    return peak;
}

inline bool allFinite (const StereoSignal& signal)
{
    for (const auto* side : { &signal.left, &signal.right })
        for (const auto value : *side)
            if (! std::isfinite (value))
                return false;
    return true;
}

//==============================================================================
// The processor fixture's helpers, open to the rig.
class FactoryPatchTest : public ProcessorTest
{
public:
    using ProcessorTest::pumpMessages;
    using ProcessorTest::waitForCompilerIdle;
    using ProcessorTest::waitForPlan;
};

// A fresh processor at one sample rate and host layout that loads a patch and renders through it.
class FactoryPatchRig
{
public:
    static constexpr int blockSize = 256;

    explicit FactoryPatchRig (double rate = 48000.0, int inputChannels = 2, int outputChannels = 2)
        : sampleRate (rate), inputs (inputChannels), outputs (outputChannels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
        layoutAccepted = processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Loads the patch and waits until its plan runs; the problem list of the load when it had one.
    [[nodiscard]] juce::String load (const juce::String& text)
    {
        const auto builds = processor.getGraphCompiler().planBuilds();
        if (! processor.loadPatchFile (text, {}))
            return "refused: " + processor.getLastLoadError();
        const auto report = processor.takePendingLoadReport();
        // Runtimes published after the plan may set values again: settle before anything is changed.
        if (! FactoryPatchTest::waitForPlan (processor, builds, blockSize) || ! FactoryPatchTest::waitForCompilerIdle (processor, blockSize))
            return "no plan was published";
        return report;
    }

    // Host channel c reads the signal's side min (c, 1); the output's first two channels come back.
    StereoSignal render (const StereoSignal& input)
    {
        const auto channels = std::max (inputs, outputs);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        auto output = silence (input.size());

        for (std::size_t start = 0; start < input.size(); start += blockSize)
        {
            const auto count = static_cast<int> (std::min<std::size_t> (blockSize, input.size() - start));
            buffer.setSize (channels, count, false, false, true);
            buffer.clear();
            for (int c = 0; c < inputs; ++c)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c), (c == 0 ? input.left : input.right).data() + start, count);

            processor.processBlock (buffer, midi);

            juce::FloatVectorOperations::copy (output.left.data() + start, buffer.getReadPointer (0), count);
            juce::FloatVectorOperations::copy (output.right.data() + start, buffer.getReadPointer (std::min (1, outputs - 1)), count);
        }
        return output;
    }

    // The named module of the loaded patch's root graph.
    std::shared_ptr<lw::NodeProcessor> module (const juce::String& name)
    {
        return lw::findProcessorByName (processor.getGraph(), name.toStdString());
    }

    plugin::AudioPluginAudioProcessor processor;
    double sampleRate;
    int inputs, outputs;
    bool layoutAccepted = false;
};

} // namespace nimbrel::test

// Tempo and LFO modules inside the plug-in, fed by a scripted host transport: the block
// processing reads the host position, the plan moves the per-tick transport on at every control
// tick, and the modules turn it into pulses and waves.

#include "PluginTestSupport.h"

#include "processors/tempo/TempoSelectorProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

using namespace nimbrel::test;
namespace np = Quorvane::Nimbrel::Processors;

constexpr double sampleRate = 48000.0;

class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // The host at timeline sample `samples`, at `bpm` in 4/4.
    void moveTo (std::int64_t samples, double bpm, bool playing)
    {
        position = {};
        position.setBpm (bpm);
        position.setTimeInSamples (samples);
        position.setPpqPosition (static_cast<double> (samples) / sampleRate * bpm / 60.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (playing);
    }

    PositionInfo position;
};

std::shared_ptr<lw::NodeProcessor> add (lw::Graph& graph, std::string_view typeName)
{
    return addRegistered (graph, typeName);
}

lw::Uuid pinNamed (const std::shared_ptr<lw::NodeProcessor>& module, bool input, std::string_view name)
{
    const auto pin = lw::resolvePinByName (module, input, name);
    EXPECT_TRUE (pin.has_value()) << module->name << "." << name;
    return pin.value_or (lw::Uuid {});
}

void cable (lw::Graph& graph, lw::Uuid from, lw::Uuid to)
{
    ASSERT_TRUE (graph.connect (from, to).has_value());
}

class TempoModulesThroughPlugin : public ProcessorTest
{
protected:
    void TearDown() override { processor->setPlayHead (nullptr); }

    // Host channel 0 in -> AmpMod (mod x 1) -> host channel 0 out; returns the AmpMod, whose
    // "mod" input then shows up on the output for an input of 1.
    std::shared_ptr<lw::NodeProcessor> buildAmpModChannel()
    {
        auto& graph = processor->getGraph();
        removeAllModules (graph);
        auto in = add (graph, "AudioIn1NodeProcessor");
        auto out = add (graph, "AudioOut1NodeProcessor");
        auto amp = add (graph, "AmpModProcessor");
        setModuleFloat (*amp, "modamt", 1.0f);
        connect (graph, *in, *amp);
        connect (graph, *amp, *out);
        return amp;
    }

    void start()
    {
        processor->prepareToPlay (sampleRate, 1024);
        ASSERT_TRUE (waitForPlan (*processor));
        ASSERT_TRUE (waitForCompilerIdle (*processor));
        processor->setPlayHead (&playHead);
    }

    // One host block of `samples` with the host at `position`; returns output channel 0.
    std::vector<float> block (std::int64_t position, int samples, double bpm, bool playing)
    {
        playHead.moveTo (position, bpm, playing);
        auto buffer = constantBlock (samples, 1.0f);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + samples };
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    ScriptedPlayHead playHead;
};

// 250 ms at 48 kHz: a grid of 12000 samples anchored at timeline 0. Blocks of 333 samples never
// line up with the grid or the 4-sample control tick; the host starts at 6000, stops, restarts,
// and jumps back.
TEST_F (TempoModulesThroughPlugin, TempoTriggerHitsTheGridAcrossBlocksStartsStopsAndJumps)
{
    auto amp = buildAmpModChannel();
    auto& graph = processor->getGraph();
    auto trigger = add (graph, "TempoTriggerProcessor");
    cable (graph, pinNamed (trigger, false, "trig"), pinNamed (amp, true, "mod"));
    start();

    std::vector<std::int64_t> onsets;
    float previous = 0.0f;
    auto play = [&] (std::int64_t from, std::int64_t to, bool playing)
    {
        for (std::int64_t position = from; position < to; position += 333)
        {
            const auto samples = static_cast<int> (std::min<std::int64_t> (333, to - position));
            const auto out = block (position, samples, 120.0, playing);
            for (int i = 0; i < samples; ++i)
            {
                // The plug-in's safety clamp holds a pulse of 1 at 0.999.
                if (out[static_cast<std::size_t> (i)] > 0.5f && previous <= 0.5f)
                    onsets.push_back (position + i);
                previous = out[static_cast<std::size_t> (i)];
            }
        }
    };

    play (0, 2000, false);        // stopped: nothing
    play (6000, 40000, true);     // starts off the grid
    play (40000, 45000, false);   // stopped (a host that keeps its position)
    play (40000, 50000, true);    // restarts
    play (10000, 30000, true);    // jumps back

    const std::int64_t grid[] { 12000, 24000, 36000, 48000, 12000, 24000 };
    ASSERT_EQ (onsets.size(), std::size (grid));
    for (std::size_t i = 0; i < onsets.size(); ++i)
    {
        // At the first control tick at or after the grid point: up to three samples late.
        EXPECT_GE (onsets[i], grid[i]) << i;
        EXPECT_LE (onsets[i], grid[i] + 3) << i;
    }
}

// A TempoSelector at a quarter note drives an LFO's rate ("hz" -> "freq") and a TempoTrigger's
// interval (ms -> "interval"); the trigger restarts the LFO on every beat; the LFO modulates the
// AmpMod's gain. Over 60 s of host time the output stays on sin(2 pi x beat phase).
TEST_F (TempoModulesThroughPlugin, ATempoSyncedLfoStaysInPhaseWithTheHostBeatForAMinute)
{
    auto amp = buildAmpModChannel();
    auto& graph = processor->getGraph();
    auto selector = std::static_pointer_cast<np::TempoSelectorProcessor> (add (graph, "TempoSelectorProcessor"));
    auto trigger = add (graph, "TempoTriggerProcessor");
    auto lfo = add (graph, "LfoProcessor");
    setModuleInt (*selector, "mode", np::TempoSelectorProcessor::note);

    cable (graph, selector->hzOutputPin(), lfo->findParameter ("freq")->pinId);
    cable (graph, selector->tempoOutputPin(), trigger->findParameter ("interval")->pinId);
    cable (graph, pinNamed (trigger, false, "trig"), pinNamed (lfo, true, "trig"));
    cable (graph, pinNamed (lfo, false, "out"), pinNamed (amp, true, "mod"));
    start();

    constexpr double bpm = 120.0;
    constexpr std::int64_t minute = 60 * 48000;
    const int blockSizes[] { 512, 333, 1024, 77, 480 };
    double largestError = 0.0, lastSecondError = 0.0;
    std::int64_t position = 0;

    for (int b = 0; position < minute; ++b)
    {
        const int samples = blockSizes[b % std::size (blockSizes)];
        const auto out = block (position, samples, bpm, true);

        for (int i = 0; i < samples; ++i)
        {
            const auto t = position + i;
            if (t < 48000)   // the first beat passes before the first grid point restarts the LFO
                continue;

            const double beats = static_cast<double> (t) / sampleRate * bpm / 60.0;
            // The plug-in's safety clamp holds the output within 0.999.
            const double expected = std::clamp (std::sin (2.0 * std::numbers::pi * (beats - std::floor (beats))), -0.999, 0.999);
            const double error = std::abs (out[static_cast<std::size_t> (i)] - expected);
            largestError = std::max (largestError, error);
            if (t >= minute - 48000)
                lastSecondError = std::max (lastSecondError, error);
        }

        position += samples;
    }

    // The LFO's rate came from the selector: 2 Hz, a beat per cycle.
    EXPECT_FLOAT_EQ (lfo->findParameter ("freq")->value, 2.0f);
    EXPECT_FLOAT_EQ (trigger->findParameter ("interval")->value, 500.0f);

    // A beat restart lands up to 3 samples late and the control value holds for a 4-sample tick:
    // at most ~8 samples of a 24000-sample cycle, 2 pi x 8 / 24000 = 0.0021 of amplitude.
    EXPECT_LT (largestError, 0.003);
    EXPECT_LT (lastSecondError, 0.003);
    RecordProperty ("largestError", std::to_string (largestError));
}

} // namespace

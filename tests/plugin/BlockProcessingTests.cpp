/*
 * Drives whole blocks through the plugin's processor and checks the samples, flags and captured
 * values that come out. Most tests build a small graph, prepare the processor and wait for its
 * compiled plan, then send constant blocks, whose expected output is easy to state for any sample.
 * Parameters, transport and MIDI are changed between blocks, and their effect is read after the
 * next one. Tests about plan changes also hold the retire queue or the plan gate in a chosen
 * state, so the order of steps matters there. One test calls the MIDI conversion directly, without
 * a processor.
 */
#include "PluginTestSupport.h"

#include "plugin/MidiControlInput.h"

#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace
{

using namespace nimbrel::test;

// Hands the processor a copy of a position that the test edits between blocks, so each block sees
// the transport state set just before it.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

// GoogleTest builds a new fixture object for each test, so parameters, graph and learn state never
// carry over from one test to the next.
class BlockProcessing : public ProcessorTest
{
protected:
    // Returns only once a plan is there. Without that wait a block could take the route that
    // passes its input on, and a test of the graph might succeed without the graph running.
    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        processor->prepareToPlay (sampleRate, blockSize);
        ASSERT_TRUE (waitForPlan (*processor));
    }

    // The buffer is taken by value, processed in place and returned, so the result holds the
    // output of exactly one block with no MIDI in it.
    juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // The value is normalised to 0..1, so 1.0 switches an on/off parameter on. The id must exist,
    // since the returned pointer is used at once.
    void setParameter (const char* id, float value)
    {
        processor->getHostAutomationState().getParameter (id)->setValueNotifyingHost (value);
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
};

TEST_F (BlockProcessing, WithoutAPlanTheInputPassesThrough)
{
    auto out = run (constantBlock (64, 0.25f));
    EXPECT_EQ (out.getSample (0, 63), 0.25f);
    EXPECT_EQ (out.getSample (1, 0), 0.25f);
}

// A new plan was laid out over the modules the running plan steps. While the retire queue has no
// room to take it in, the block must be silent, not step the old plan over those modules.
TEST_F (BlockProcessing, AWaitingPlanThatCannotBeTakenYetSilencesTheBlock)
{
    buildPassThroughGraph (processor->getGraph());
    prepare (48000.0, 64);
    // A build still under way could publish objects of its own and disturb the count and the
    // pending plan that this test sets up by hand.
    ASSERT_TRUE (waitForCompilerIdle (*processor));
    processor->drainRetiredObjects();
    auto& objects = processor->getCompiledObjects();

    // Fill the retire queue until fewer than the four slots of a full swap are free.
    while (processor->retiredObjectCount() < plugin::RetireQueue::capacity - 3)
    {
        (void) objects.midiRuntime.publish (std::make_unique<Quorvane::Nimbrel::Compiler::MidiBindingRuntime>());
        // Publishing alone retires nothing: the block takes the new runtime over and sends the one
        // it replaces to the retire queue. This is what moves the loop towards its end.
        run (constantBlock (64, 0.0f));
    }

    // Kept only to compare identity later: the same pointer means that no swap took place.
    auto* running = objects.plan.getCurrent();
    EXPECT_FLOAT_EQ (run (constantBlock (64, 0.25f)).getSample (0, 63), 0.25f) << "nothing waits: the old plan runs";

    (void) objects.plan.publish (std::make_unique<Quorvane::Nimbrel::Compiler::CompiledPlan>());
    const auto blocked = run (constantBlock (64, 0.25f));
    // Silence is told apart from both wrong outcomes here, as stepping the old plan and passing
    // the input through would each give 0.25.
    EXPECT_EQ (blocked.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (objects.plan.getCurrent(), running);
    // The refused plan is not dropped. It stays pending, so a later block can take it.
    EXPECT_TRUE (objects.plan.hasPending());

    processor->drainRetiredObjects();
    run (constantBlock (64, 0.25f));
    EXPECT_NE (objects.plan.getCurrent(), running) << "taken once there is room";
    EXPECT_FALSE (objects.plan.hasPending());
}

// A plan build keeps the audio thread from stepping: in real time the block is silent, as it
// cannot wait. Offline nothing is due at a time, and a silent block would be heard in the render,
// its pass-through included: the block waits for the build instead.
TEST_F (BlockProcessing, AnOfflineBlockThatMeetsAPlanBuildWaitsForIt)
{
    buildPassThroughGraph (processor->getGraph());
    prepare (48000.0, 64);
    ASSERT_TRUE (waitForCompilerIdle (*processor));
    auto& gate = processor->getCompiledObjects().planGate;

    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "in real time");
        processor->setNonRealtime (offline);
        gate.closeForBuild();
        // Read after the gate closes and before the block starts, so that even an immediate
        // attempt changes the count the loop below waits on.
        const auto attempts = gate.stepsAttempted();
        // The async policy is required. A deferred task would not start until get(), and the loop
        // below would wait for its attempt forever.
        auto rendered = std::async (std::launch::async, [this] { return run (constantBlock (64, 0.25f)); });
        // The block met the closed gate before the build ends.
        while (gate.stepsAttempted() == attempts)
            std::this_thread::yield();
        // Reopening before the attempt was seen could let the block find an open gate, and the
        // real-time case would then give 0.25 instead of silence.
        gate.reopenAfterBuild();
        const auto out = rendered.get();
        EXPECT_EQ (out.getSample (0, 63), offline ? 0.25f : 0.0f);
    }
    processor->setNonRealtime (false);
}

TEST_F (BlockProcessing, SafetyClampLimitsAndZeroesTheProcessedSignal)
{
    buildPassThroughGraph (processor->getGraph());
    prepare();

    struct Case
    {
        float input, expected;
    };
    // Finite values beyond the limit are held at 0.999 with their sign kept, while infinity and
    // NaN become 0 and not the limit. A NaN left in the output would fail the comparison, as NaN
    // equals nothing.
    for (const auto c : { Case { 2.0f, 0.999f }, Case { -3.0f, -0.999f }, Case { 0.5f, 0.5f },
                          Case { std::numeric_limits<float>::infinity(), 0.0f }, Case { std::nanf (""), 0.0f } })
    {
        SCOPED_TRACE (c.input);
        const auto out = run (constantBlock (16, c.input));
        EXPECT_EQ (out.getSample (0, 15), c.expected);
        EXPECT_EQ (out.getSample (1, 15), c.expected);
    }
}

// A host's sample far outside any audio level is held at +-1000 as it enters, even with the
// output clamp off; levels above full scale that a float signal may carry pass unchanged.
TEST_F (BlockProcessing, InputFarOutsideAnyAudioLevelIsBoundedAsItEnters)
{
    buildPassThroughGraph (processor->getGraph());
    prepare();
    ASSERT_TRUE (processor->saveGlobalSettings());   // switches the output clamp off
    // With the clamp on, the inputs 2, 1000 and 1.0e30 would all leave as 0.999 and the input
    // bound could not be seen.
    ASSERT_FALSE (processor->isSafetyClampEnabled());

    struct Case
    {
        float input, expected;
    };
    // The bound itself passes unchanged: 1000 stays 1000, and only values beyond it are moved,
    // down to 1000 or up to -1000.
    for (const auto c : { Case { 2.0f, 2.0f }, Case { -250.0f, -250.0f }, Case { 1000.0f, 1000.0f }, Case { 1.0e30f, 1000.0f },
                          Case { -1.0e30f, -1000.0f }, Case { std::numeric_limits<float>::max(), 1000.0f } })
    {
        SCOPED_TRACE (c.input);
        const auto out = run (constantBlock (16, c.input));
        EXPECT_EQ (out.getSample (0, 15), c.expected);
        EXPECT_EQ (out.getSample (1, 15), c.expected);
    }
}

// On a mono track feeding a stereo output (one input, two outputs) every path of the block hears
// the one input on both sides, as a stereo insert fed the same signal on each: through the plan,
// dry at half mix, and passed through unprocessed while the DSP is killed. The buffer's second
// channel holds what the host left there, which is no input.
TEST_F (BlockProcessing, AMonoInputIsHeardOnBothSidesOfAStereoOutput)
{
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is set before prepare, so the processor is prepared with one input and two
    // outputs.
    ASSERT_TRUE (processor->setBusesLayout (monoToStereo));

    const auto monoBlock = [this] (int samples)
    {
        auto buffer = constantBlock (samples, 0.25f);
        // A value unlike the input shows up any leak of this channel. If the dry half took it, the
        // right side would be 0.5 * 0.25 + 0.5 * -0.75 = -0.25 and not 0.25.
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.75f, samples);
        return run (std::move (buffer));
    };
    const auto expectBothSides = [] (const juce::AudioBuffer<float>& out)
    {
        EXPECT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.25f);
        EXPECT_EQ (out.getSample (1, out.getNumSamples() - 1), 0.25f);
    };

    buildPassThroughGraph (processor->getGraph());
    prepare (48000.0, 512);
    {
        SCOPED_TRACE ("the plan");
        expectBothSides (monoBlock (64));
    }

    setParameter ("plugin_mix", 0.5f);
    monoBlock (1024);   // let the 10 ms ramp finish
    {
        SCOPED_TRACE ("half dry");
        expectBothSides (monoBlock (64));
    }

    setParameter ("plugin_kill_dsp", 1.0f);
    monoBlock (1024);
    // The flag rises only when the kill ramp has ended, so the next block is known to take the
    // unprocessed path and not a blend.
    ASSERT_TRUE (processor->isDspKilled());
    {
        SCOPED_TRACE ("DSP killed");
        expectBothSides (monoBlock (64));
    }
}

// The two weights add up to one: 0.5 * 0.4 + 0.5 * 0.4 = 0.4. An equal-power blend of two equal
// signals would come out louder.
TEST_F (BlockProcessing, MixBlendsDryAndProcessed)
{
    auto probe = buildPassThroughGraph (processor->getGraph());
    prepare();
    setParameter ("plugin_mix", 0.5f);
    run (constantBlock (1024, 0.0f));   // let the 10 ms ramp finish

    // The graph passes the input on, so dry and processed are equal and the mix keeps the level.
    EXPECT_FLOAT_EQ (run (constantBlock (8, 0.4f)).getSample (0, 7), 0.4f);
}

TEST_F (BlockProcessing, KillDspRampsOverTenMillisecondsThenStopsTheGraph)
{
    prepare (48000.0, 100);
    setParameter ("plugin_kill_dsp", 1.0f);

    // The ramp lasts 10 ms, which is 480 samples at 48 kHz. Four blocks reach sample 400, still
    // inside it; the fifth reaches 500 and ends it.
    for (int block = 1; block <= 4; ++block)
    {
        run (constantBlock (100, 0.5f));
        EXPECT_FALSE (processor->isDspKilled()) << "after " << block * 100 << " samples";
    }

    run (constantBlock (100, 0.5f));
    EXPECT_TRUE (processor->isDspKilled()) << "480 samples at 48 kHz end the ramp";
    EXPECT_EQ (run (constantBlock (100, 0.5f)).getSample (1, 50), 0.5f);

    setParameter ("plugin_kill_dsp", 0.0f);
    run (constantBlock (100, 0.5f));
    // Leaving the killed state shows in the first block after the change, unlike entering it,
    // which waits for the whole ramp.
    EXPECT_FALSE (processor->isDspKilled());
}

// The mute acts on the whole first block, with no fade: its magnitude over all 32 samples is 0.
// After release, the last sample of the next block is back at full level.
TEST_F (BlockProcessing, PanicMuteSilencesEverything)
{
    buildPassThroughGraph (processor->getGraph());
    prepare();
    processor->setPanicMuteOutput (true);
    EXPECT_EQ (run (constantBlock (32, 0.5f)).getMagnitude (0, 32), 0.0f);
    processor->setPanicMuteOutput (false);
    EXPECT_EQ (run (constantBlock (32, 0.5f)).getSample (0, 31), 0.5f);
}

TEST_F (BlockProcessing, QueuedModuleCommandsRunOnlyForModulesInThePlan)
{
    auto probe = buildPassThroughGraph (processor->getGraph());
    prepare();

    // The two commands add different amounts, so the total tells which ran: 1 for the module in
    // the plan alone, 100 for the unknown id alone, 101 for both.
    std::atomic<int> ran { 0 };
    EXPECT_TRUE (processor->getGraph().submitAudioThreadCommand (probe->id, [&ran] (lw::NodeProcessor&) { ++ran; }));
    // The queue accepts a command for an id that no module has. Whether it runs is decided when
    // the block takes it out.
    EXPECT_TRUE (processor->getGraph().submitAudioThreadCommand (lw::Uuid {}, [&ran] (lw::NodeProcessor&) { ran += 100; }));
    run (constantBlock (8, 0.0f));
    EXPECT_EQ (ran.load(), 1);
    // The skipped command has left the queue as well, so it does not wait there for a module that
    // may never come.
    EXPECT_EQ (processor->getGraph().queuedAudioThreadCommandCount(), 0u);
}

//==============================================================================
TEST_F (BlockProcessing, TransportIntakeClampsTempoAndFillsDefaults)
{
    buildPassThroughGraph (processor->getGraph(), true);
    ScriptedPlayHead playHead;
    processor->setPlayHead (&playHead);
    prepare();

    struct Case
    {
        std::optional<double> bpm;
        float expected;
    };
    // A tempo of zero, NaN or none at all counts as missing and gives 120. Other values are held
    // within 1 to 999, so 0.5 becomes 1 and 2000 becomes 999.
    for (const auto c : { Case { 0.0, 120.0f }, Case { std::nan (""), 120.0f }, Case { 2000.0, 999.0f }, Case { 0.5, 1.0f },
                          Case { std::nullopt, 120.0f }, Case { 90.0, 90.0f } })
    {
        // Clears the previous case's tempo. Otherwise the case without one would still carry 0.5
        // and read 1 instead of the default 120.
        playHead.position = {};
        if (c.bpm)
            playHead.position.setBpm (*c.bpm);
        playHead.position.setIsPlaying (true);
        // A 0/0 signature is raised to 1/1, so neither part reaches the graph as zero.
        playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 0 });
        run (constantBlock (32, 0.0f));

        const auto transport = processor->getGraph().context->readTransport();
        EXPECT_EQ (transport.bpm, c.expected);
        EXPECT_EQ (transport.timeSigNumerator, 1);
        EXPECT_EQ (transport.timeSigDenominator, 1);
        EXPECT_TRUE (transport.isPlaying);
    }

    // The play head is local to the test and ends before the processor, which belongs to the
    // fixture, so the processor must let go of it first.
    processor->setPlayHead (nullptr);
}

TEST_F (BlockProcessing, TransportStopRaisesOneKillRequestAfterPlay)
{
    auto probe = buildPassThroughGraph (processor->getGraph());
    ScriptedPlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->setKillDspOnTransportStop (true);
    prepare();

    // Runs one block in the given transport state and returns how many clears that block alone
    // caused, as the probe's counter keeps a running total.
    auto clearsAfter = [&] (bool playing)
    {
        playHead.position.setIsPlaying (playing);
        const int before = probe->clears.load();
        run (constantBlock (16, 0.0f));
        return probe->clears.load() - before;
    };

    EXPECT_EQ (clearsAfter (false), 0) << "a stop without a seen play";
    EXPECT_EQ (clearsAfter (true), 0);
    EXPECT_EQ (clearsAfter (false), 1) << "play then stop resets the plan once";
    // Only the change from playing to stopped counts. A transport that stays stopped raises no
    // further request.
    EXPECT_EQ (clearsAfter (false), 0);
    processor->setPlayHead (nullptr);
}

//==============================================================================
TEST (MidiControlInput, ControllersPairIntoFourteenBitValues)
{
    // Keeps the last high and low halves for each channel and controller, so it must live across
    // all the messages for two of them to pair up.
    Quorvane::Nimbrel::Compiler::MidiBindingRuntime runtime;
    const juce::MidiMessage messages[] { juce::MidiMessage::controllerEvent (1, 7, 100), juce::MidiMessage::controllerEvent (1, 39, 5),
                                         juce::MidiMessage::pitchWheel (2, 9000), juce::MidiMessage::channelPressureChange (3, 77),
                                         juce::MidiMessage::noteOn (1, 60, 0.5f), juce::MidiMessage::allNotesOff (4),
                                         juce::MidiMessage::midiClock() };

    using Event = std::array<std::uint32_t, 5>;   // type, value, bits, channel, controller
    std::vector<Event> seen;
    for (const auto& message : messages)
    {
        // A message yields at most two events, and only the first count entries belong to it: a
        // controller may give its 7-bit value and the paired 14-bit one.
        std::array<Quorvane::Nimbrel::Processors::MidiControlEvent, 2> events;
        const auto count = plugin::makeMidiControlEvents (runtime, message.getRawData(), message.getRawDataSize(), events);
        for (std::size_t i = 0; i < count; ++i)
            seen.push_back ({ events[i].type, events[i].value, events[i].bits, events[i].channel, events[i].controller });
    }

    // Controller 39 is the low half of controller 7, 32 below it. The value 100 alone gives 100 *
    // 128 = 12800, and the later 5 makes it 12805. All-notes-off arrives as controller 123 without
    // a pair, while the note and the clock give nothing.
    const std::vector<Event> expected { { 1, 100, 7, 1, 7 }, { 4, 12800, 14, 1, 7 }, { 1, 5, 7, 1, 39 }, { 4, 12805, 14, 1, 7 },
                                        { 2, 9000, 14, 2, 0 }, { 3, 77, 7, 3, 0 }, { 1, 0, 7, 4, 123 } };
    EXPECT_EQ (seen, expected);
    // The tables count channels from 0, so channel 1 is at index 0, whereas the events carry
    // channels from 1.
    EXPECT_EQ (runtime.msb[0][7], 100);
    EXPECT_EQ (runtime.lsb[0][7], 5);
}

TEST_F (BlockProcessing, MidiLearnHonoursTheArmedChannelAndOneCapturePerArming)
{
    auto& learn = processor->getMidiLearn();
    EXPECT_EQ (learn.arm (2), 2);

    auto runMidi = [&] (juce::MidiMessage message)
    {
        juce::AudioBuffer<float> buffer (2, 8);
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        processor->processBlock (buffer, midi);
    };

    // A message on another channel is ignored and does not use up the arming, so the controller on
    // channel 2 below is still caught.
    runMidi (juce::MidiMessage::controllerEvent (1, 20, 1));
    EXPECT_FALSE (learn.takeCapture (0, 0).captured);

    runMidi (juce::MidiMessage::controllerEvent (2, 21, 1));
    const auto capture = learn.takeCapture (0, 0);
    EXPECT_TRUE (capture.captured);
    EXPECT_EQ (capture.kind, plugin::MidiLearn::controller);
    EXPECT_EQ (capture.number, 21);

    runMidi (juce::MidiMessage::pitchWheel (2, 100));
    EXPECT_FALSE (learn.takeCapture (0, 0).captured) << "a second capture needs a new arming";

    // Arming with 0 accepts any channel, which is why a bend on channel 5 is caught.
    learn.arm (0);
    runMidi (juce::MidiMessage::pitchWheel (5, 100));
    const auto bend = learn.takeCapture (0, 0);
    EXPECT_EQ (bend.kind, plugin::MidiLearn::pitchBend);
    // A pitch bend has no controller number, so the capture reports 0 and its kind alone
    // identifies it.
    EXPECT_EQ (bend.number, 0);
}

} // namespace

// The two bridges between audio-rate signals and control values: AudioToControl samples its
// (optionally low-passed) audio input into its parameter output once per automation tick, and
// ControlToAudio turns its "in" value into an audio signal through a one-pole smoother.

#include "ProcessorHarness.h"

#include "processors/control/AudioToControlProcessor.h"
#include "processors/control/ControlToAudioProcessor.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::cloneAndCheck;
using nimbrel::test::makeModule;
using nimbrel::test::makeModuleInGraph;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

using nimbrel::test::infinity;
using nimbrel::test::nan;

// The result is the share of the remaining distance a one-pole filter covers per sample. For 20 Hz
// at 48000 Hz the exponent is -0.002618, giving about 0.002615. The tests use it as a reference
// computed in double, apart from the converter's own float coefficient.
double lowPassCoefficient (double cutoffHz, double sampleRate)
{
    return 1.0 - std::exp (-2.0 * std::numbers::pi * cutoffHz / sampleRate);
}

// The time constant is turned into a number of samples first: 10 ms at 44100 Hz is 441 samples, so
// the result is 1 - e^(-1/441), about 0.002265. A negative time constant would give a negative
// coefficient, so callers pass the value after clamping.
double smoothingCoefficient (double timeConstantMs, double sampleRate)
{
    return 1.0 - std::exp (-1.0 / (timeConstantMs * 0.001 * sampleRate));
}

// Writes the toggle directly and then dispatches the change, because the dispatch is what hands
// the edit to the module. A missing key ends only this helper: ASSERT_NE returns from here,
// records the failure, and the calling test runs on.
void setToggle (NodeProcessor& module, std::string_view key, bool on)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setBoolValue (on);
    module.dispatchParameterChange (parameter, ChangeOrigin::userEdit);
}

//==============================================================================
// Records what a converter pushes into its output binding.
struct PushRecorder
{
    struct Push
    {
        // The order of these fields matters, since push() fills them by position.
        std::int32_t slot, origin;
        float value;
        // The recorder's sample counter at the moment of the push, so tests can check when a value
        // was sent as well as what was sent.
        std::size_t sample;
    };

    std::vector<Push> pushes;
    // The recorder can't see samples go by, so the test advances this itself, after each processed
    // sample. Advancing it before would stamp every push one too late.
    std::size_t currentSample = 0;

    // Up to 1024 pushes fit without reallocating, which keeps push(), a noexcept function, from
    // allocating in these tests. clear() keeps the capacity, and the threaded test relies on that.
    PushRecorder() { pushes.reserve (1024); }

    // The binding carries a raw pointer to this recorder, so the recorder has to stay at the same
    // address for as long as a converter may push through it. That same pointer is what
    // unbindRuntime() is given to find the binding.
    ControlOutputBinding binding (std::int32_t slot = 7)
    {
        return { this, &PushRecorder::push, nullptr, slot, 0 };
    }

    // Keeps the order of the pushes, so comparing the result with a list checks order, count and
    // timing at once.
    std::vector<std::size_t> pushedSamples() const
    {
        std::vector<std::size_t> samples;
        for (const auto& p : pushes)
            samples.push_back (p.sample);
        return samples;
    }

    // Static so that it fits a plain function pointer; the recorder comes back through the context
    // pointer that binding() put in.
    static void push (void* context, std::int32_t slot, std::int32_t origin, float value) noexcept
    {
        auto& self = *static_cast<PushRecorder*> (context);
        self.pushes.push_back ({ slot, origin, value, self.currentSample });
    }
};

// Finds the converter's only output by taking the first map entry, which is right only while there
// is exactly one. With no outputs the expectation fails and an empty Uuid is returned, so begin()
// is never dereferenced on an empty map.
Uuid outputPinOf (const NodeProcessor& module)
{
    EXPECT_EQ (module.outputs.size(), 1u);
    return module.outputs.empty() ? Uuid {} : module.outputs.begin()->first;
}

// A converter in a graph with the given rate and automation divider, its output bound to a
// recorder, cleared as a plan build leaves it.
struct AudioToControl
{
    // The graph gets its rate and divider before the converter is made on it, and the binding
    // comes after, since it needs the converter's pin id. Clearing comes last, so the first run()
    // starts a tick and pushes. The binding points into this object, so it must not be copied or
    // moved once built.
    explicit AudioToControl (float sampleRate = 48000.0f, std::int32_t divider = 4)
    {
        graph.sampleRate = sampleRate;
        graph.automationResolutionDivider = divider;
        converter = makeModule<AudioToControlProcessor> (graph);
        converter->bindControlOutput (outputPinOf (*converter), recorder.binding());
        converter->clearBuffers();
    }

    // Runs one sample and returns the converted value.
    float run (float input)
    {
        runSample (*converter, { input });
        // Advanced only after the sample has run, so a push made during the first run() is
        // recorded as sample 0.
        ++recorder.currentSample;
        // Read from the converter and not from the recorder, so the result doesn't depend on a
        // push having happened.
        return converter->lastValue();
    }

    // Declared before the converter and so destroyed after it. Tests also change its fields
    // directly, to see when the converter notices.
    Graph graph;
    std::shared_ptr<AudioToControlProcessor> converter;
    PushRecorder recorder;
};

//==============================================================================
TEST (ConverterLayout, NamesFlagsPinsAndParameters)
{
    struct ExpectedParameter
    {
        std::string key, displayName, unit;
        ParameterType type;
        // The range is compared for float parameters only; the 0 and 1 given for toggles just fill
        // the row. The default is compared for both types, so a toggle that starts on is expected
        // to have the value 1.
        float minimum, maximum, defaultValue;
        bool hasPin;
    };

    struct Case
    {
        std::shared_ptr<NodeProcessor> module;
        std::string typeName, displayName;
        std::uint32_t flags;
        std::vector<PinKind> inputKinds, outputKinds;
        std::vector<ExpectedParameter> parameters;
    };

    Graph graph;
    const auto F = ParameterType::floatValue;
    const auto T = ParameterType::toggleValue;

    const Case cases[] = {
        { makeModule<AudioToControlProcessor> (graph), "AudioToControlProcessor", "A2Control", NodeFlags::parameterDriver,
          { PinKind::audio }, { PinKind::parameter },
          { { "cutoff", "Cutoff", "Hz", F, 0.1f, 20000.0f, 20.0f, true }, { "filter", "Filter", "", T, 0, 1, 1, true } } },
        { makeModule<ControlToAudioProcessor> (graph), "ControlToAudioProcessor", "Control2A", NodeFlags::signalSource,
          {}, { PinKind::audio },
          { { "time_constant", "Time Constant", "ms", F, 0.0f, 100.0f, 0.0f, false },
            { "filter", "Filter", "", T, 0, 1, 1, false },
            { "in", "in", "", F, -1.0f, 1.0f, 0.0f, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeName);
        auto& module = *c.module;
        EXPECT_EQ (module.typeName(), c.typeName);
        EXPECT_EQ (module.displayName(), c.displayName);
        EXPECT_EQ (module.nodeFlags(), c.flags);

        // The module's own pins, leaving out the pins of its parameters.
        const auto kindsOf = [&module] (const auto& side)
        {
            // Each side is expected to hold at most one pin of the module's own, so the map's
            // iteration order has no influence on the comparison.
            std::vector<PinKind> kinds;
            for (const auto& [id, pin] : side)
            {
                // Pins that belong to parameters are listed in pinParameterKeys. Without this skip
                // they would be counted as signal pins, and the lists of kinds would no longer
                // match.
                if (module.pinParameterKeys.count (id) != 0)
                    continue;
                kinds.push_back (pin.kind);
                EXPECT_TRUE (pin.name.empty());
            }
            return kinds;
        };
        EXPECT_EQ (kindsOf (module.inputs), c.inputKinds);
        EXPECT_EQ (kindsOf (module.outputs), c.outputKinds);

        std::vector<std::string> keys;
        for (const auto& p : c.parameters)
        {
            keys.push_back (p.key);
            const auto* parameter = module.findParameter (p.key);
            ASSERT_NE (parameter, nullptr) << p.key;
            EXPECT_EQ (parameter->displayName, p.displayName) << p.key;
            EXPECT_EQ (parameter->unit, p.unit) << p.key;
            EXPECT_EQ (parameter->type, p.type) << p.key;
            EXPECT_EQ (parameter->hasPin, p.hasPin) << p.key;
            EXPECT_FLOAT_EQ (parameter->value, p.defaultValue) << p.key;
            if (p.type == F)
            {
                EXPECT_FLOAT_EQ (parameter->minimum, p.minimum) << p.key;
                EXPECT_FLOAT_EQ (parameter->maximum, p.maximum) << p.key;
            }
        }
        // The lookups above find a parameter wherever it stands; this comparison also fixes the
        // order and catches parameters missing from the table.
        EXPECT_EQ (module.parameterOrder, keys);
    }
}

//==============================================================================
// The low-pass coefficient comes from the audio rate, not the tick rate; the first filtered
// sample of a unit step from rest is the coefficient itself.
TEST (AudioToControlProcessor, FilterCoefficientForCutoffAndRate)
{
    struct Case
    {
        // The value handed to the setter, which may lie outside the range of 0.1 to 20000 Hz.
        // effectiveCutoffHz is what should be left of it after clamping.
        float cutoffSettingHz, sampleRate;
        double effectiveCutoffHz;
    };

    // In the last row the exponent is -2π · 20000 / 8000 = -15.7, so the expected coefficient is 1
    // - 1.5e-7. Rounded to float it may reach 1 but must not pass it, as a larger coefficient
    // would overshoot the input.
    const Case cases[] = {
        { 20.0f, 48000.0f, 20.0 },
        { 20.0f, 44100.0f, 20.0 },
        { 1000.0f, 96000.0f, 1000.0 },
        { 0.01f, 48000.0f, 0.1 },          // below the range: 0.1 Hz
        { 50000.0f, 44100.0f, 20000.0 },   // above the range: 20 kHz
        { 20000.0f, 8000.0f, 20000.0 },    // cutoff far above Nyquist: a close to 1, never above
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.cutoffSettingHz << " Hz at " << c.sampleRate);
        AudioToControl a2c (c.sampleRate, 1);
        setParameter (*a2c.converter, "cutoff", c.cutoffSettingHz);

        const auto expected = lowPassCoefficient (c.effectiveCutoffHz, c.sampleRate);
        // From rest the filter's memory is 0, so the output is 0 + a · (1 - 0) = a. This checks
        // the coefficient actually used on the audio, while the next line checks the one reported.
        EXPECT_NEAR (a2c.run (1.0f), expected, 2e-7);
        EXPECT_NEAR (a2c.converter->coefficient(), expected, 2e-7);
        EXPECT_LE (a2c.converter->coefficient(), 1.0f);
    }

    AudioToControl defaults (48000.0f);
    EXPECT_NEAR (defaults.run (1.0f), 0.002615, 5e-7) << "20 Hz at 48 kHz";
}

TEST (AudioToControlProcessor, StepRisesToSixtyThreePercentInAboutEightMilliseconds)
{
    AudioToControl a2c (48000.0f, 1);
    // 1 - 1/e, about 0.632, is the level a one-pole filter reaches after one time constant.
    const auto target = 1.0f - std::exp (-1.0f);

    auto previous = 0.0f;
    int samples = 0;
    // The sample limit ends the loop if the output levels off below the target; the count check
    // afterwards then fails.
    while (previous < target && samples < 48000)
    {
        const auto next = a2c.run (1.0f);
        // A strict rise can be demanded here because the loop stops at 63 percent, where each step
        // is still about 0.001 and far above float rounding.
        ASSERT_GT (next, previous);
        previous = next;
        ++samples;
    }

    // 1 / (2π · 20 / 48000) = 381.97 samples = 7.96 ms.
    EXPECT_EQ (samples, 382);
}

TEST (AudioToControlProcessor, PushesOnTheFirstSampleAfterClearingAndThenEveryDividerSamples)
{
    struct Case
    {
        std::int32_t graphDivider;
        // With 11 samples run, these are the multiples of the divider from 0 to 10. Divider 64
        // leaves just the push on the first sample.
        std::vector<std::size_t> pushedSamples;
    };

    const Case cases[] = {
        { 4, { 0, 4, 8 } },
        { 3, { 0, 3, 6, 9 } },
        { 1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },   // 0 counts as 1
        { 64, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.graphDivider);
        AudioToControl a2c (48000.0f, c.graphDivider);
        // With the filter off the pushed value is the input itself, which lets the ramp below
        // identify the sample it came from.
        setToggle (*a2c.converter, "filter", false);

        for (int sample = 0; sample < 11; ++sample)
            a2c.run (0.05f * static_cast<float> (sample));

        EXPECT_EQ (a2c.recorder.pushedSamples(), c.pushedSamples);
        for (const auto& push : a2c.recorder.pushes)
        {
            EXPECT_EQ (push.slot, 7);
            EXPECT_EQ (push.origin, 3) << "control-rate origin";
            // The input is 0.05 times the sample number, so a value taken one sample early or late
            // differs by 0.05 and fails even when the push itself came on time.
            EXPECT_FLOAT_EQ (push.value, 0.05f * static_cast<float> (push.sample)) << "filter off: the raw input";
        }
    }
}

TEST (AudioToControlProcessor, FollowsAChangeOfTheGraphDividerWithinTheCurrentTick)
{
    struct Case
    {
        std::int32_t newDivider;
        std::vector<std::size_t> pushedSamples;
    };

    // Three samples at divider 4 (counter 3), then the new divider: the position is kept modulo it.
    const Case cases[] = {
        { 1, { 0, 3, 4, 5, 6, 7, 8 } },
        { 2, { 0, 4, 6, 8 } },   // 3 mod 2 = 1: one more sample, then every second
        { 8, { 0, 8 } },         // 3 mod 8 = 3: five more samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newDivider);
        AudioToControl a2c (48000.0f, 4);

        // Three samples stay inside the first tick of four: one push at sample 0, then nothing,
        // with the next one due at sample 4.
        for (int sample = 0; sample < 3; ++sample)
            a2c.run (0.0f);

        // Only the graph's field changes and the converter isn't told, so it has to pick up the
        // new divider while processing.
        a2c.graph.automationResolutionDivider = c.newDivider;
        // Running through sample 8 is just long enough for divider 8 to show its second push.
        for (int sample = 3; sample < 9; ++sample)
            a2c.run (0.0f);

        EXPECT_EQ (a2c.recorder.pushedSamples(), c.pushedSamples);
        EXPECT_EQ (a2c.converter->samplesPerTick(), static_cast<std::uint32_t> (c.newDivider));
    }
}

TEST (AudioToControlProcessor, FilterMemoryFollowsTheInputWhileTheFilterIsOff)
{
    AudioToControl a2c (48000.0f, 1);
    setToggle (*a2c.converter, "filter", false);
    EXPECT_FLOAT_EQ (a2c.run (0.8f), 0.8f);
    EXPECT_FLOAT_EQ (a2c.run (0.8f), 0.8f);

    // Back on: the filter starts from the last input instead of sliding up from 0.
    setToggle (*a2c.converter, "filter", true);
    // With the memory at 0.8 the step is a · (0.8 - 0.8) = 0 and the output holds. Had the memory
    // stayed at 0, the result would be about 0.002.
    EXPECT_FLOAT_EQ (a2c.run (0.8f), 0.8f);

    const auto a = static_cast<float> (lowPassCoefficient (20.0, 48000.0));
    // One filter step from 0.8 towards 0 takes away 0.8 · 0.002615, leaving about 0.7979. The
    // output falling this slowly also shows that the filter really is on again.
    EXPECT_NEAR (a2c.run (0.0f), 0.8f - 0.8f * a, 1e-6f);
}

TEST (AudioToControlProcessor, NonFiniteAudioCountsAsSilence)
{
    for (const auto bad : { nan, infinity, -infinity })
    {
        SCOPED_TRACE (bad);
        for (const bool filterOn : { false, true })
        {
            AudioToControl a2c (48000.0f, 1);
            setToggle (*a2c.converter, "filter", filterOn);
            // Gives the filter a memory other than 0, so that decaying towards silence can be told
            // apart from simply staying at 0.
            a2c.run (1.0f);
            const auto before = a2c.converter->lastValue();

            const auto after = a2c.run (bad);
            ASSERT_TRUE (std::isfinite (after));
            // Silence fed to the filter scales its memory by 1 - a, while with the filter off the
            // output is 0 at once. Holding the previous value would fail in both modes.
            EXPECT_FLOAT_EQ (after, filterOn ? before * (1.0f - a2c.converter->coefficient()) : 0.0f);
            // With a divider of 1 the bad sample is itself a tick, so its replacement must be what
            // reaches the binding too.
            EXPECT_FLOAT_EQ (a2c.recorder.pushes.back().value, after);

            // A recursive filter that once stores a NaN gives NaN for every later sample, so a
            // finite result on the next good input shows that none was kept.
            EXPECT_TRUE (std::isfinite (a2c.run (1.0f))) << "the filter memory stays clean";
        }
    }
}

TEST (AudioToControlProcessor, PushesOnlyThroughABindingOfItsOwnOutput)
{
    Graph graph;
    const auto converter = makeModule<AudioToControlProcessor> (graph);
    PushRecorder recorder;
    // Four samples are one whole tick at the graph's default divider, which the single push
    // expected further down relies on. A tick start therefore falls inside each call, wherever the
    // counter stands.
    const auto runFour = [&]
    {
        for (int i = 0; i < 4; ++i)
            runSample (*converter, { 0.5f });
    };

    runFour();
    EXPECT_NE (converter->lastValue(), 0.0f) << "filters while unbound";

    // A freshly generated id can't match the converter's output pin.
    converter->bindControlOutput (graph.generateUuid(), recorder.binding());
    runFour();
    EXPECT_TRUE (recorder.pushes.empty()) << "a binding for another pin is ignored";

    converter->bindControlOutput (outputPinOf (*converter), recorder.binding (-1));
    runFour();
    EXPECT_TRUE (recorder.pushes.empty()) << "a binding without a slot sends nothing";

    // Binding the same pin again replaces the binding without a slot, so pushes start without an
    // unbind in between.
    converter->bindControlOutput (outputPinOf (*converter), recorder.binding (2));
    runFour();
    ASSERT_EQ (recorder.pushes.size(), 1u);
    EXPECT_EQ (recorder.pushes[0].slot, 2);

    converter->clearControlOutputBindings();
    runFour();
    // The count still being 1 means that a full tick passed after the bindings were cleared and
    // nothing was sent.
    EXPECT_EQ (recorder.pushes.size(), 1u);

    // The converter's value changes only through processing: nothing to advance, nothing to read back.
    EXPECT_FALSE (converter->advance (4, 48000.0f));
    EXPECT_FALSE (converter->advancesOnRequest());
    // The converter's own, valid output pin is asked for, so the empty result isn't due to an
    // unknown id.
    EXPECT_FALSE (converter->readControlOutput (outputPinOf (*converter)).has_value());
}

TEST (AudioToControlProcessor, UnbindRuntimeDropsOnlyABindingToThatRuntime)
{
    AudioToControl a2c;
    PushRecorder other;
    // A runtime is recognised by the context pointer of the binding. This recorder was never
    // bound, so the existing binding must survive.
    a2c.converter->unbindRuntime (&other);
    a2c.run (1.0f);
    EXPECT_EQ (a2c.recorder.pushes.size(), 1u);

    // Restarts the tick, so the next sample would push if the binding were still there. Without
    // this the sample would fall in mid-tick and the missing push would prove nothing.
    a2c.converter->clearBuffers();
    a2c.converter->unbindRuntime (&a2c.recorder);
    a2c.run (1.0f);
    EXPECT_EQ (a2c.recorder.pushes.size(), 1u);
}

TEST (AudioToControlProcessor, ClearingRestartsTheFilterAndTheTick)
{
    AudioToControl a2c (48000.0f, 4);
    // Six samples at divider 4 push at 0 and 4 and end two samples into a tick, with some level
    // built up in the filter. Both have to be gone after clearing.
    for (int sample = 0; sample < 6; ++sample)
        a2c.run (1.0f);

    a2c.converter->clearBuffers();
    EXPECT_EQ (a2c.converter->lastValue(), 0.0f);
    // Clearing the converter doesn't touch the recorder, so its list and sample count are reset by
    // hand.
    a2c.recorder.pushes.clear();
    a2c.recorder.currentSample = 0;

    EXPECT_NEAR (a2c.run (1.0f), lowPassCoefficient (20.0, 48000.0), 2e-7) << "from rest again";
    a2c.run (1.0f);
    // Had the counter kept its position of two, these two samples would have finished the old tick
    // without a push. Exactly one push at sample 0 shows a fresh tick.
    EXPECT_EQ (a2c.recorder.pushedSamples(), std::vector<std::size_t> { 0 });
}

TEST (AudioToControlProcessor, TakesTheRateFromTheGraphAndFallsBackWithoutOne)
{
    struct Case
    {
        float graphRate;
        double expectedRate;   // the rate the coefficient must be computed for
    };

    // Starting from 48 kHz; unusable rates leave the 48 kHz coefficient in place.
    const Case cases[] = {
        { 96000.0f, 96000.0 },
        { 1.0f, 48000.0 },
        { 0.0f, 48000.0 },
        { -44100.0f, 48000.0 },
        { nan, 48000.0 },
        { infinity, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.graphRate);
        AudioToControl a2c (48000.0f, 1);
        // Puts the 48 kHz rate in force before the graph's rate changes. The silent input leaves
        // the filter memory at 0, so the next unit step still returns the coefficient itself.
        a2c.run (0.0f);

        a2c.graph.sampleRate = c.graphRate;
        EXPECT_NEAR (a2c.run (1.0f), lowPassCoefficient (20.0, c.expectedRate), 2e-7);
        EXPECT_TRUE (std::isfinite (a2c.run (1.0f)));
    }

    // Without a graph: 44100 Hz and a divider of 4.
    AudioToControl a2c (48000.0f, 1);
    // The converter was made on a 48 kHz graph with a divider of 1, but no sample has run yet, so
    // both fallback values must show on the first one.
    a2c.converter->setOwnerGraph (nullptr);
    EXPECT_NEAR (a2c.run (1.0f), lowPassCoefficient (20.0, 44100.0), 2e-7);
    EXPECT_EQ (a2c.converter->samplesPerTick(), 4u);
}

TEST (AudioToControlProcessor, CutoffChangesUseTheCurrentRate)
{
    // Before the first sample no rate is known: a cutoff change assumes 44100 Hz until the
    // first sample brings the graph's rate.
    Graph graph;
    graph.sampleRate = 96000.0f;
    const auto converter = makeModule<AudioToControlProcessor> (graph);
    // The edit recomputes the coefficient at once, without waiting for a sample: about 0.0688 at
    // the assumed 44100 Hz, against 0.0322 at the graph's 96000 Hz.
    setParameter (*converter, "cutoff", 500.0f);
    EXPECT_NEAR (converter->coefficient(), lowPassCoefficient (500.0, 44100.0), 2e-7);

    runSample (*converter, { 0.0f });
    EXPECT_NEAR (converter->coefficient(), lowPassCoefficient (500.0, 96000.0), 2e-7);

    setParameter (*converter, "cutoff", 2000.0f);
    EXPECT_NEAR (converter->coefficient(), lowPassCoefficient (2000.0, 96000.0), 2e-7);

    // A reset forgets the rate and takes the graph's again.
    graph.sampleRate = 22050.0f;
    converter->resetState();
    // Checked before any sample runs, so the reset itself must have recomputed the coefficient,
    // keeping the edited cutoff of 2000 Hz.
    EXPECT_NEAR (converter->coefficient(), lowPassCoefficient (2000.0, 22050.0), 2e-7);
}

TEST (AudioToControlProcessor, CloneCarriesTheSettingsAndTheRunningStateButNotTheBinding)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto source = makeModuleInGraph<AudioToControlProcessor> (graph);
    setParameter (*source, "cutoff", 300.0f);
    PushRecorder sourcePushes;
    source->bindControlOutput (outputPinOf (*source), sourcePushes.binding());
    // Starts the tick after binding, so the first of the two samples below pushes and the source
    // ends up halfway through a tick of four.
    source->clearBuffers();
    for (int sample = 0; sample < 2; ++sample)
        runSample (*source, { 1.0f });   // pushes at sample 0; two samples into the tick

    const auto copy = cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_FLOAT_EQ (copy->findParameter ("cutoff")->value, 300.0f);
    EXPECT_TRUE (copy->findParameter ("filter")->boolValue);
    EXPECT_FLOAT_EQ (copy->coefficient(), source->coefficient());
    EXPECT_FLOAT_EQ (copy->lastValue(), source->lastValue());

    // Sample by sample the clone carries on from the same filter memory and the same position
    // in the tick (two samples in, so the tick starts at its third sample) but pushes nothing
    // until the next runtime build binds it.
    PushRecorder copyPushes;
    for (int sample = 0; sample < 9; ++sample)
    {
        // Bound only after sample 2, where both converters start a tick. The clone misses that
        // push, and its first one comes four samples later, at 6.
        if (sample == 3)
            copy->bindControlOutput (outputPinOf (*copy), copyPushes.binding());

        // A ramp keeps the filter moving, so a clone with a different memory would show up as a
        // difference in the values.
        const auto input = 0.1f * static_cast<float> (sample);
        runSample (*source, { input });
        runSample (*copy, { input });
        EXPECT_FLOAT_EQ (copy->lastValue(), source->lastValue()) << "sample " << sample;
        ++copyPushes.currentSample;
    }
    EXPECT_EQ (copyPushes.pushedSamples(), std::vector<std::size_t> { 6 });
    // Only the number is compared, as the sample counter of sourcePushes is never advanced. Sample
    // 0 is the one before the loop; 2 and 6 count from the loop's start.
    EXPECT_EQ (sourcePushes.pushes.size(), 3u) << "samples 0, 2 and 6 after clearing";

    // Settings off the defaults survive too.
    setToggle (*source, "filter", false);
    const auto unfiltered = cloneAndCheck (graph, *source);
    ASSERT_NE (unfiltered, nullptr);
    EXPECT_FALSE (unfiltered->findParameter ("filter")->boolValue);
    // The raw value coming straight through shows that the clone processes with the filter off,
    // not just that its parameter says so.
    runSample (*unfiltered, { 0.25f });
    EXPECT_FLOAT_EQ (unfiltered->lastValue(), 0.25f);
}

//==============================================================================
// A converter made on a graph of the given rate, with "in" at `start` and the smoother settled
// there.
std::shared_ptr<ControlToAudioProcessor> makeControlToAudio (Graph& graph, float timeConstantMs, float start = 0.0f)
{
    auto converter = makeModule<ControlToAudioProcessor> (graph);
    setParameter (*converter, "time_constant", timeConstantMs);
    setParameter (*converter, "in", start);
    // Clearing moves the smoother onto "in". Without it a test with a start other than 0 would
    // begin in the middle of a slide. The graph's rate has to be set before this helper is called,
    // since later changes aren't picked up per sample.
    converter->clearBuffers();
    return converter;
}

TEST (ControlToAudioProcessor, StepResponseFollowsTheSmoothingCoefficient)
{
    struct Case
    {
        float timeConstantSettingMs, sampleRate;
        // Given as a coefficient and not a time, because settings of 0 or below mean a coefficient
        // of 1, which the formula doesn't give for negative times.
        double expectedCoefficient;
    };

    // The 0.01 ms row is 0.441 samples at 44100 Hz, so its coefficient is 1 - e^(-2.27), about
    // 0.896: the first sample already covers most of the step.
    const Case cases[] = {
        { 10.0f, 44100.0f, smoothingCoefficient (10.0, 44100.0) },   // 1 - e^(-1/441)
        { 10.0f, 48000.0f, smoothingCoefficient (10.0, 48000.0) },
        { 100.0f, 96000.0f, smoothingCoefficient (100.0, 96000.0) },
        { 250.0f, 44100.0f, smoothingCoefficient (100.0, 44100.0) },   // above the range: 100 ms
        { 0.01f, 44100.0f, smoothingCoefficient (0.01, 44100.0) },     // under one sample: most of the way at once
        { 0.0f, 44100.0f, 1.0 },                                       // no smoothing
        { -5.0f, 44100.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.timeConstantSettingMs << " ms at " << c.sampleRate);
        Graph graph;
        graph.sampleRate = c.sampleRate;
        const auto converter = makeControlToAudio (graph, c.timeConstantSettingMs);
        EXPECT_NEAR (converter->coefficient(), c.expectedCoefficient, 2e-7);

        setParameter (*converter, "in", 0.5f);
        for (int n = 1; n <= 8; ++n)
        {
            // Each sample leaves 1 - a of the distance, so after n samples (1 - a)^n of the step
            // remains. The count starts at 1 because the first sample already moves. With a
            // coefficient of 1 nothing remains and the output is 0.5 at once.
            const auto expected = 0.5 * (1.0 - std::pow (1.0 - c.expectedCoefficient, n));
            EXPECT_NEAR (runSample (*converter, {}), expected, 2e-6) << "sample " << n;
        }
    }

    Graph graph;
    const auto converter = makeControlToAudio (graph, 10.0f);
    EXPECT_NEAR (converter->coefficient(), 0.0022650, 5e-7) << "10 ms at 44.1 kHz";
}

TEST (ControlToAudioProcessor, ApproachesInWithoutOvershoot)
{
    Graph graph;
    const auto converter = makeControlToAudio (graph, 10.0f);
    setParameter (*converter, "in", 0.5f);

    auto previous = 0.0f;
    // 441 samples are one time constant of 10 ms at 44.1 kHz, so the loop runs for eight of them.
    for (int sample = 0; sample < 441 * 8; ++sample)
    {
        const auto next = runSample (*converter, {});
        ASSERT_GE (next, previous);
        ASSERT_LE (next, 0.5f);
        previous = next;
    }
    // After eight time constants 0.5 · e^-8 = 0.000168 is left. The limit of 0.5 · e^-7.9 =
    // 0.000185 lies just above, leaving a little room for rounding.
    EXPECT_NEAR (previous, 0.5f, 0.5f * std::exp (-7.9f));
}

TEST (ControlToAudioProcessor, OutputsInDirectlyWithoutSmoothing)
{
    struct Case
    {
        float timeConstantMs;
        bool filterOn;
    };

    // Either a time constant of 0 or a filter that is off is enough to bypass the smoother; the
    // last case shows that off wins over a time constant of 50 ms.
    for (const auto c : { Case { 0.0f, true }, Case { 0.0f, false }, Case { 50.0f, false } })
    {
        SCOPED_TRACE (testing::Message() << c.timeConstantMs << " ms, filter " << c.filterOn);
        Graph graph;
        const auto converter = makeControlToAudio (graph, c.timeConstantMs);
        setToggle (*converter, "filter", c.filterOn);

        for (const auto in : { 0.5f, -0.25f, 1.0f, 3.0f, -7.0f })
        {
            setParameter (*converter, "in", in);
            // The values 3 and -7 lie outside the range of "in" and must come out as 1 and -1.
            EXPECT_FLOAT_EQ (runSample (*converter, {}), std::clamp (in, -1.0f, 1.0f));
        }
    }
}

TEST (ControlToAudioProcessor, NonFiniteInCountsAsZero)
{
    for (const bool filterOn : { true, false })
    {
        Graph graph;
        // Starts at 0.5, so an output of 0 can't be a leftover from the start. With a time
        // constant of 0 the output follows at once even while the filter is on.
        const auto converter = makeControlToAudio (graph, 0.0f, 0.5f);
        setToggle (*converter, "filter", filterOn);

        // Written past the setter, as a restore of a damaged value could.
        auto* in = converter->findParameter ("in");
        in->value = nan;
        converter->dispatchParameterChange (in, ChangeOrigin::userEdit);
        EXPECT_EQ (runSample (*converter, {}), 0.0f) << "filter " << filterOn;
    }
}

TEST (ControlToAudioProcessor, TurningTheFilterOffJumpsToInAndOnAgainCarriesOnFromThere)
{
    Graph graph;
    const auto converter = makeControlToAudio (graph, 50.0f);
    setParameter (*converter, "in", 0.8f);
    const auto midway = runSample (*converter, {});
    // One sample at 50 ms covers only about 1/2205 of the way, some 0.0004. This makes sure the
    // smoother is still far from 0.8, so that the jump below means something.
    ASSERT_LT (midway, 0.1f);

    setToggle (*converter, "filter", false);
    EXPECT_FLOAT_EQ (runSample (*converter, {}), 0.8f);

    // Off and on again before a sample runs: still no slide back from the old smoother value.
    setToggle (*converter, "filter", true);
    EXPECT_FLOAT_EQ (runSample (*converter, {}), 0.8f);

    // No sample runs between these three edits, so turning the filter off must itself lead to the
    // jump. If only a processed sample did that, the smoother would still be near 0.8 and the
    // output would be about 0.7998.
    setParameter (*converter, "in", 0.3f);
    setToggle (*converter, "filter", false);
    setToggle (*converter, "filter", true);
    EXPECT_FLOAT_EQ (runSample (*converter, {}), 0.3f);
}

TEST (ControlToAudioProcessor, ClearingSettlesTheSmootherOnIn)
{
    Graph graph;
    const auto converter = makeControlToAudio (graph, 100.0f);
    setParameter (*converter, "in", -0.6f);
    // One sample at 100 ms moves the smoother by only about -0.00014, so it is still almost at 0
    // when it is cleared.
    runSample (*converter, {});

    // The smoother goes to the current "in", not to 0 as the filter of the other converter does,
    // so playback starts at the set value without a slide.
    converter->clearBuffers();
    EXPECT_FLOAT_EQ (runSample (*converter, {}), -0.6f);
}

TEST (ControlToAudioProcessor, TimingFollowsTheGraphRateOnTimingUpdatesOnly)
{
    struct Case
    {
        float graphRate;
        double expectedRate;
    };

    const Case cases[] = {
        { 96000.0f, 96000.0 },
        { 0.5f, 44100.0 },   // unusable rates fall back to 44100 Hz
        { 0.0f, 44100.0 },
        { nan, 44100.0 },
        { infinity, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.graphRate);
        Graph graph;
        graph.sampleRate = 48000.0f;
        const auto converter = makeControlToAudio (graph, 10.0f);

        // Unlike AudioToControl, this converter doesn't follow the graph's rate while processing;
        // the check after one sample fixes that difference.
        graph.sampleRate = c.graphRate;
        runSample (*converter, {});
        EXPECT_NEAR (converter->coefficient(), smoothingCoefficient (10.0, 48000.0), 2e-7) << "not per sample";

        converter->refreshDerivedValues();
        // An unusable rate gives the coefficient for 44100 Hz here, although 48000 Hz was in force
        // before. AudioToControl keeps its last good rate in the same situation.
        EXPECT_NEAR (converter->coefficient(), smoothingCoefficient (10.0, c.expectedRate), 2e-7);
    }

    // Reset and prepare run the same update; a time-constant edit uses the rate in force.
    Graph graph;
    const auto converter = makeControlToAudio (graph, 10.0f);
    // Changed after the converter was made, so the new coefficient can only come from the reset
    // that follows.
    graph.sampleRate = 22050.0f;
    converter->resetState();
    EXPECT_NEAR (converter->coefficient(), smoothingCoefficient (10.0, 22050.0), 2e-7);
    graph.sampleRate = 88200.0f;
    nimbrel::test::preparePins (*converter);
    EXPECT_NEAR (converter->coefficient(), smoothingCoefficient (10.0, 88200.0), 2e-7);
    setParameter (*converter, "time_constant", 40.0f);
    EXPECT_NEAR (converter->coefficient(), smoothingCoefficient (40.0, 88200.0), 2e-7);
}

TEST (ControlToAudioProcessor, CloneCarriesTheSettingsAndTheSmootherThenRetimes)
{
    Graph graph;
    const auto source = makeModuleInGraph<ControlToAudioProcessor> (graph);
    setParameter (*source, "time_constant", 20.0f);
    setParameter (*source, "in", 0.9f);
    // Two samples leave the smoother at about 0.002, far from its target of 0.9. A clone that
    // started at rest or settled on "in" would differ at once.
    runSample (*source, {});
    runSample (*source, {});

    const auto copy = cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_FLOAT_EQ (copy->findParameter ("time_constant")->value, 20.0f);
    EXPECT_FLOAT_EQ (copy->findParameter ("in")->value, 0.9f);
    EXPECT_TRUE (copy->findParameter ("filter")->boolValue);
    EXPECT_FLOAT_EQ (copy->coefficient(), source->coefficient());
    for (int sample = 0; sample < 4; ++sample)
        EXPECT_FLOAT_EQ (runSample (*copy, {}), runSample (*source, {})) << "sample " << sample;

    // The clone takes the graph's current rate; the source keeps its own until its next update.
    graph.sampleRate = 48000.0f;
    const auto retimed = cloneAndCheck (graph, *source);
    ASSERT_NE (retimed, nullptr);
    EXPECT_NEAR (retimed->coefficient(), smoothingCoefficient (20.0, 48000.0), 2e-7);
    EXPECT_NEAR (source->coefficient(), smoothingCoefficient (20.0, 44100.0), 2e-7);
    // Compared without running a sample, since the two coefficients now differ and the outputs
    // would drift apart from the next sample on.
    EXPECT_FLOAT_EQ (retimed->output(), source->output()) << "smoother memory carried over";

    setToggle (*source, "filter", false);
    const auto unfiltered = cloneAndCheck (graph, *source);
    ASSERT_NE (unfiltered, nullptr);
    EXPECT_FALSE (unfiltered->findParameter ("filter")->boolValue);
}

//==============================================================================
// Settings change and modules are cloned on one thread while another runs the samples, as the
// message thread and the audio thread do.
TEST (Converters, EditsAndClonesWhileAudioRuns)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto toControl = makeModuleInGraph<AudioToControlProcessor> (graph);
    const auto toAudio = makeModuleInGraph<ControlToAudioProcessor> (graph);
    PushRecorder recorder;
    toControl->bindControlOutput (outputPinOf (*toControl), recorder.binding());

    std::atomic<bool> done { false };
    // These two flags are plain bools because only the audio thread touches them until join(),
    // after which the test thread may read them.
    bool allFinite = true;
    bool inRange = true;

    std::thread audio ([&]
    {
        // Runs at least 2000 samples even if the edits finish first, and goes on for as long as
        // they last.
        for (int sample = 0; ! done.load() || sample < 2000; ++sample)
        {
            runSample (*toControl, { sample % 2 == 0 ? 1.0f : -1.0f });
            const auto out = runSample (*toAudio, {});
            allFinite = allFinite && std::isfinite (toControl->lastValue()) && std::isfinite (out);
            inRange = inRange && out >= -1.0f && out <= 1.0f;
            // Emptied well below the reserved 1024 entries, so the recorder never reallocates.
            // Only the audio thread uses the list, which is why it needs no lock.
            if (recorder.pushes.size() > 900)
                recorder.pushes.clear();
        }
    });

    for (int edit = 0; edit < 200; ++edit)
    {
        // Sweeps the cutoff from 10 to 9960 Hz in 200 edits. The remainders used below switch the
        // two filters at different intervals, so many combinations of settings come up.
        setParameter (*toControl, "cutoff", 10.0f + 50.0f * static_cast<float> (edit));
        setToggle (*toControl, "filter", edit % 3 != 0);
        // Runs from 0 to 19 ms again and again, so the smoother is also switched to no smoothing
        // and back while samples run.
        setParameter (*toAudio, "time_constant", static_cast<float> (edit % 20));
        setParameter (*toAudio, "in", edit % 2 == 0 ? 0.75f : -0.75f);
        setToggle (*toAudio, "filter", edit % 5 != 0);

        if (edit % 40 == 0)
        {
            const auto controlCopy = toControl->clone();
            const auto audioCopy = toAudio->clone();
            // A fatal assertion must not be used between starting the thread and joining it:
            // returning early would destroy a joinable std::thread, which terminates the program.
            EXPECT_NE (controlCopy, nullptr);
            EXPECT_NE (audioCopy, nullptr);
        }
    }

    // Has to come before join(), as the audio loop ends only once it sees this flag.
    done = true;
    audio.join();
    EXPECT_TRUE (allFinite);
    EXPECT_TRUE (inRange);
}

} // namespace

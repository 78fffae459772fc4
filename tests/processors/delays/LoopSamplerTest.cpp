// The loop sampler: capture, the loop it freezes, section repeat and whole-buffer rates, the
// three directions, the seam and release fades, the trigger cable learned from cable events, the
// limits and the buffer sized off the audio thread.

#include "../ModuleGraph.h"
#include "ProcessorHarness.h"

#include "processors/delays/LoopSamplerProcessor.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

// The input counts the samples in steps of 1e-5, so every output names the sample it came from.
float loopInputAt (int n) { return static_cast<float> (n) * 1.0e-5f; }

// Fixture for tests that freeze a known stretch of input. At 48 kHz a millisecond is 48 samples,
// so the lengths below come out as whole sample counts.
struct LoopSampler : testing::Test
{
    LoopSampler() { graph.sampleRate = 48000.0f; }

    std::shared_ptr<LoopSamplerProcessor> make()
    {
        auto module = makeModule<LoopSamplerProcessor> (graph);
        // Playback is measured against captured samples, so each module starts with cleared
        // buffers.
        module->clearBuffers();
        return module;
    }

    // Captures samples 0..59999, activates on sample 60000 and returns `count` outputs from there.
    // The loop (1000 ms, 48000 samples) then holds samples 12001..60000.
    static std::vector<float> playFromActivation (LoopSamplerProcessor& module, int count)
    {
        // 60000 samples are more than the 48000 the loop needs, so none of it predates the first
        // captured sample.
        for (int n = 0; n < activationAt; ++n)
            runSample (module, { loopInputAt (n) });

        // The gate opens before sample 60000 runs, so that sample is still captured and becomes
        // the loop's last one, while the first output is already loop index 0.
        setParameter (module, "active", 1.0f);
        std::vector<float> outputs;
        for (int n = activationAt; n < activationAt + count; ++n)
            outputs.push_back (runSample (module, { loopInputAt (n) }));
        return outputs;
    }

    // Index 0 is sample 12001 and index 47999 is sample 60000. The value comes from the same float
    // expression as the input, so the tests can compare exactly.
    static float loopSample (int index) { return loopInputAt (12001 + index); }

    static constexpr int activationAt = 60000;
    Graph graph;
};

TEST (LoopSamplerFades, SeamAndReleaseLengths)
{
    // The fade is the smallest of three lengths: the requested time, 2.5 ms and an eighth of the
    // segment. Here 5 ms would be 240 samples and is held to 120, while 1 ms gives 48.
    EXPECT_EQ (LoopSamplerProcessor::seamFadeSamples (48000.0, 5.0, 48000.0), 120.0);    // 2.5 ms at most
    EXPECT_EQ (LoopSamplerProcessor::seamFadeSamples (48000.0, 100.0, 48000.0), 120.0);
    EXPECT_EQ (LoopSamplerProcessor::seamFadeSamples (48000.0, 1.0, 48000.0), 48.0);
    // 800 / 8 = 100 is below both the 240 samples asked for and the 120-sample ceiling, so the
    // segment decides.
    EXPECT_EQ (LoopSamplerProcessor::seamFadeSamples (48000.0, 5.0, 800.0), 100.0);      // one eighth of the segment
    EXPECT_EQ (LoopSamplerProcessor::seamFadeSamples (48000.0, 0.0, 48000.0), 0.0);
    EXPECT_EQ (LoopSamplerProcessor::releaseFadeSamples (48000.0, 5.0), 240);
    EXPECT_EQ (LoopSamplerProcessor::releaseFadeSamples (48000.0, 100.0), 2400);         // 50 ms at most
    EXPECT_EQ (LoopSamplerProcessor::releaseFadeSamples (48000.0, 0.0), 0);
}

TEST_F (LoopSampler, PlaysSectionsRatesAndDirectionsOfTheFrozenLoop)
{
    struct Case
    {
        const char* what;
        float mode, division, direction;
        // Each pair maps an output, counted from the activation, to the loop index expected there.
        std::vector<std::pair<int, int>> offsetToLoopIndex;
    };

    // A quarter section is 48000 / 4 = 12000 samples and wraps at offset 12000; at double rate the
    // whole loop wraps at 24000. The offsets avoid the 120-sample seam fade, which counts loop
    // positions: 23939 x 2 = 47878 lies just before its start at 47880. Reverse reads 11999 -
    // offset and reaches index 120 just before its fade. Ping-pong plays each turning sample once,
    // so its period is 2 x 11999 = 23998, and it has no blend at the turns.
    const std::vector<Case> cases {
        { "section repeat / 4", 0, 4, 0, { { 0, 0 }, { 1, 1 }, { 5000, 5000 }, { 11879, 11879 }, { 12000, 0 }, { 12001, 1 } } },
        { "whole buffer x 2", 1, 2, 0, { { 0, 0 }, { 1, 2 }, { 1000, 2000 }, { 23939, 47878 }, { 24000, 0 } } },
        { "whole buffer x 1", 1, 1, 0, { { 0, 0 }, { 47000, 47000 }, { 48000, 0 } } },
        { "reverse section / 4", 0, 4, 1, { { 0, 11999 }, { 1, 11998 }, { 11879, 120 }, { 12000, 11999 } } },
        { "ping-pong section / 4", 0, 4, 2,
          { { 0, 0 }, { 11998, 11998 }, { 11999, 11999 }, { 12000, 11998 }, { 12001, 11997 }, { 23998, 0 }, { 23999, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh module for each case keeps the captured audio and play position of one case out
        // of the next.
        auto module = make();
        setParameter (*module, "mode", c.mode);
        setParameter (*module, "repeatdiv", c.division);
        setParameter (*module, "direction", c.direction);

        const auto outputs = playFromActivation (*module, 50000);
        EXPECT_TRUE (module->isPlaying());
        // The division and mode change how the loop is read, never how much was frozen.
        EXPECT_EQ (module->loopLengthSamples(), 48000);

        // Exact equality holds because these positions are whole, so a single captured sample is
        // read, and because the default mix lets none of the continuing input through.
        for (const auto& [offset, index] : c.offsetToLoopIndex)
            EXPECT_EQ (outputs[static_cast<std::size_t> (offset)], loopSample (index)) << "offset " << offset;
    }
}

TEST_F (LoopSampler, TheSeamFadesTheTailOfASegmentIntoItsHead)
{
    auto module = make();
    setParameter (*module, "repeatdiv", 4.0f);
    const auto outputs = playFromActivation (*module, 12000);
    EXPECT_EQ (module->segmentLength(), 12000.0);
    // 48000 divides evenly by 4, so the read position moves one whole sample per output.
    EXPECT_EQ (module->segmentStep(), 1.0);

    // 120 samples before the end of the 12000-sample segment: halfway at 60.
    EXPECT_EQ (outputs[11879], loopSample (11879));
    // The fade starts at 11880 and the head is read from index 0 alongside it, so 60 samples in,
    // the raised cosine weighs index 11940 and index 60 equally.
    EXPECT_NEAR (outputs[11940], 0.5f * loopSample (11940) + 0.5f * loopSample (60), 1.0e-6f);
    // On the last sample the weight is about 0.9998, so nearly all of the output comes from the
    // head.
    const auto w = 0.5 - 0.5 * std::cos (std::numbers::pi * 119.0 / 120.0);
    EXPECT_NEAR (outputs[11999], (1.0 - w) * loopSample (11999) + w * loopSample (119), 1.0e-6);
}

TEST_F (LoopSampler, ARepeatDivisionOfThreeStepsToRepeatEveryThirdOfTheLoop)
{
    auto module = make();
    setParameter (*module, "capturelength", 1000.0f / 48.0f);   // 1000 samples
    setParameter (*module, "repeatdiv", 3.0f);
    (void) playFromActivation (*module, 2);

    EXPECT_EQ (module->loopLengthSamples(), 1000);
    // 1000 / 3 is not whole, so the segment is cut down to 333 samples and read slightly slower.
    // At a step of 0.999 it still lasts 333.33 outputs, which keeps the repeats on exact thirds of
    // the loop.
    EXPECT_EQ (module->segmentLength(), 333.0);
    EXPECT_NEAR (module->segmentStep(), 333.0 / (1000.0 / 3.0), 1.0e-6);   // 0.999
}

TEST_F (LoopSampler, DeactivatingFadesTheLoopOutOverTheReleaseFade)
{
    for (const auto mix : { 100.0f, 50.0f })
    {
        SCOPED_TRACE (mix);
        auto module = make();
        // 20 ms is 960 samples. The 500 played and 240 released below end at index 739, before the
        // seam fade and before the last loop sample, which holds the 0.25 of the activation.
        setParameter (*module, "capturelength", 20.0f);
        setParameter (*module, "mix", mix);

        for (int n = 0; n < 2000; ++n)
            runSample (*module, { 1.0f });
        setParameter (*module, "active", 1.0f);
        // The mix crossfades input and loop: at 50 % the output is 0.5 x 0.25 + 0.5 x 1 = 0.625.
        for (int n = 0; n < 500; ++n)
            EXPECT_FLOAT_EQ (runSample (*module, { 0.25f }), 0.25f + 0.75f * mix / 100.0f) << "the loop of ones plays: " << n;

        setParameter (*module, "active", 0.0f);
        for (int k = 0; k < 240; ++k)
        {
            // The gain runs from exactly 1 at k = 0 to exactly 0 at k = 239, hence the divisor 239
            // for 240 samples. It scales the loop's share of the mix, so the output glides back to
            // the input instead of to silence.
            const auto gain = (0.5 + 0.5 * std::cos (std::numbers::pi * k / 239.0)) * mix / 100.0;
            EXPECT_NEAR (runSample (*module, { 0.25f }), 0.25 + 0.75 * gain, 1.0e-6) << k;
            if (k == 0)
            {
                EXPECT_EQ (module->releaseLength(), 240);
            }
        }

        // The release ends with its 240th sample, so the next output is the bare input.
        EXPECT_FALSE (module->isPlaying());
        EXPECT_FALSE (module->isReleasing());
        EXPECT_EQ (runSample (*module, { 0.25f }), 0.25f);
    }

    // Mix 0: the output is the input throughout, and deactivation stops at once.
    auto module = make();
    setParameter (*module, "mix", 0.0f);
    for (int n = 0; n < 2000; ++n)
        runSample (*module, { 1.0f });
    setParameter (*module, "active", 1.0f);
    EXPECT_EQ (runSample (*module, { 0.25f }), 0.25f);
    EXPECT_TRUE (module->isPlaying());
    setParameter (*module, "active", 0.0f);
    EXPECT_EQ (runSample (*module, { 0.25f }), 0.25f);
    EXPECT_FALSE (module->isPlaying());
    EXPECT_FALSE (module->isReleasing());
}

TEST_F (LoopSampler, WithATriggerCableTheLoopWaitsForARisingTrigger)
{
    nimbrel::test::ModuleGraph g;
    g.graph.sampleRate = 48000.0f;
    // The constant module is here for its cable alone; the test sets the trigger level itself
    // through the parameter.
    auto control = g.add ("ConstantProcessor");
    auto added = g.add ("LoopSamplerProcessor");
    auto& module = static_cast<LoopSamplerProcessor&> (*added);
    nimbrel::test::preparePins (module);
    module.clearBuffers();
    EXPECT_FALSE (module.triggerConnected());

    g.connect (control, "out", added, "trigger");
    // No sample has run since the cable was made, so the module cannot have learned of it while
    // processing.
    EXPECT_TRUE (module.triggerConnected());

    for (int n = 0; n < 1000; ++n)
        runSample (module, { 0.5f });
    setParameter (module, "active", 1.0f);
    runSample (module, { 0.5f });
    EXPECT_FALSE (module.isPlaying()) << "armed, waiting for the trigger";

    // The level rises from 0 to 1 while the gate is open, and the loop starts on that same sample.
    setParameter (module, "trigger", 1.0f);
    runSample (module, { 0.5f });
    EXPECT_TRUE (module.isPlaying());

    // Activating with the trigger already high starts at once.
    setParameter (module, "active", 0.0f);
    setParameter (module, "mix", 0.0f);   // no release fade
    runSample (module, { 0.5f });
    EXPECT_FALSE (module.isPlaying());
    // The trigger has stayed at 1 since the first start, so no new rising edge comes; the opening
    // gate alone has to start the loop.
    setParameter (module, "active", 1.0f);
    runSample (module, { 0.5f });
    EXPECT_TRUE (module.isPlaying());

    // The cable's removal is learned at once too.
    ASSERT_FALSE (g.graph.edgeOrder.empty());
    EXPECT_TRUE (g.graph.removeEdge (g.graph.edgeOrder.front()));
    EXPECT_FALSE (module.triggerConnected());
}

// A reset must not let audio from before it into the next loop, yet it cannot zero a buffer of up
// to a minute on the audio thread: a loop caught soon after either reset plays silence where the
// buffer held older audio, and the samples captured since.
TEST_F (LoopSampler, ALoopCaughtAfterAResetHoldsNothingFromBeforeIt)
{
    struct Reset { const char* name; void (*apply) (LoopSamplerProcessor&); };
    for (const auto& [name, apply] : { Reset { "resetState", [] (LoopSamplerProcessor& m) { m.resetState(); } },
                                       Reset { "clearBuffers", [] (LoopSamplerProcessor& m) { m.clearBuffers(); } } })
    {
        SCOPED_TRACE (name);
        auto module = make();
        // More old audio than the loop is long, so any leak would show up as 0.75.
        for (int n = 0; n < activationAt; ++n)
            runSample (*module, { 0.75f });

        apply (*module);
        // Counting from 1 keeps every new sample different from the silence expected before it.
        for (int n = 1; n <= 1000; ++n)
            runSample (*module, { loopInputAt (n) });

        // The 1000 ms loop ends with the 1000 samples captured since the reset (the sample of the
        // activation included) and is silent before them.
        setParameter (*module, "active", 1.0f);
        std::vector<float> outputs;
        for (int n = 0; n < 48000; ++n)
            outputs.push_back (runSample (*module, { 0.5f }));
        ASSERT_TRUE (module->isPlaying());

        EXPECT_EQ (outputs[0], 0.0f);
        EXPECT_EQ (outputs[20000], 0.0f);
        EXPECT_EQ (outputs[46998], 0.0f);
        // The activation sample takes index 47999, so the 1000 samples before it fill 46999 to
        // 47998 and index i holds sample i - 46998. The last check, 47800, stays ahead of the seam
        // fade at 47880.
        EXPECT_EQ (outputs[46999], loopInputAt (1));
        EXPECT_EQ (outputs[47500], loopInputAt (502));
        EXPECT_EQ (outputs[47800], loopInputAt (802));
    }
}

TEST_F (LoopSampler, LimitsItsInputAndRunsAt44100WithoutAUsableRate)
{
    auto module = make();
    EXPECT_EQ (runSample (*module, { 10.0f }), 4.0f);
    EXPECT_EQ (runSample (*module, { -10.0f }), -4.0f);
    // NaN passes through ordinary comparisons unnoticed, so it needs its own check beside the
    // limits of plus and minus 4.
    EXPECT_EQ (runSample (*module, { std::numeric_limits<float>::quiet_NaN() }), 0.0f);

    graph.sampleRate = 0.0f;
    auto fallback = makeModule<LoopSamplerProcessor> (graph);
    // One sample has to run before the capture length is read, here with a rate of 0 in the graph.
    runSample (*fallback, { 0.0f });
    EXPECT_EQ (fallback->captureLength(), LoopSamplerProcessor::captureLengthFor (8000.0f, 44100.0f));
}

TEST_F (LoopSampler, ANewMaximumResizesOffTheAudioThreadAndResetsTheLoop)
{
    auto module = make();
    runSample (*module, { 0.0f });
    EXPECT_EQ (module->captureLength(), LoopSamplerProcessor::captureLengthFor (8000.0f, 48000.0f));

    setParameter (*module, "capturelength", 50.0f);
    for (int n = 0; n < 5000; ++n)
        runSample (*module, { 0.5f });
    setParameter (*module, "active", 1.0f);
    runSample (*module, { 0.5f });
    ASSERT_TRUE (module->isPlaying());

    setParameter (*module, "maxcapture", 20.0f);
    // The current 50 ms exceeds the new maximum, so the value is pulled down along with the
    // parameter's upper bound, before another sample runs.
    EXPECT_EQ (nimbrel::test::parameterValue (*module, "capturelength"), 20.0f);
    EXPECT_EQ (module->findParameter ("capturelength")->maximum, 20.0f);

    runSample (*module, { 0.5f });
    EXPECT_FALSE (module->isPlaying()) << "the loop was reset; the gate stays open, armed";
    EXPECT_EQ (module->captureLength(), LoopSamplerProcessor::captureLengthFor (20.0f, 48000.0f));
}

} // namespace

// The reverse delay driven sample by sample: segment, fade and hop in samples, what each voice
// plays and at which gain, the crossfade to constant gain, the reset edge and the clamps.

#include "ProcessorHarness.h"

#include "processors/delays/ReverseDelayProcessor.h"

#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::parameterValue;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

struct ReverseDelay : testing::Test
{
    ReverseDelay() { graph.sampleRate = 48000.0f; }

    std::shared_ptr<ReverseDelayProcessor> make()
    {
        auto module = makeModule<ReverseDelayProcessor> (graph);
        module->clearBuffers();
        return module;
    }

    Graph graph;
};

TEST (ReverseDelaySegment, FollowsTheSettingsTheLineAndTheRate)
{
    struct Case
    {
        float maximumMs, reverseMs, fadeMs, rateHz;
        ReverseDelayProcessor::Segment expected;
    };

    const Case cases[] = {
        { 1200.0f, 500.0f, 20.0f, 48000.0f, { 24000, 960, 23040 } },   // the defaults
        { 1200.0f, 900.0f, 20.0f, 48000.0f, { 28800, 960, 27840 } },   // at most half the maximum
        { 1200.0f, 2.0f, 20.0f, 48000.0f, { 240, 120, 120 } },         // at least 5 ms; the fade at most half the segment
        { 1200.0f, 500.0f, 500.0f, 48000.0f, { 24000, 4800, 19200 } }, // the fade at most 100 ms
        { 1200.0f, 500.0f, 0.1f, 44100.0f, { 22050, 44, 22006 } },     // the fade at least 1 ms
        { 10.0f, 5.0f, 20.0f, 400.0f, { 2, 1, 1 } },                   // a segment below 4 samples fades over one
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.reverseMs << " ms / " << c.fadeMs << " ms at " << c.rateHz);
        const auto line = static_cast<std::int32_t> (ReverseDelayProcessor::lineLengthFor (c.maximumMs, c.rateHz));
        const auto segment = ReverseDelayProcessor::segmentFor (c.maximumMs, c.reverseMs, c.fadeMs, line, c.rateHz);
        EXPECT_EQ (segment.segment, c.expected.segment);
        EXPECT_EQ (segment.fade, c.expected.fade);
        EXPECT_EQ (segment.hop, c.expected.hop);
    }

    // Without a usable line or rate everything is one sample.
    const auto none = ReverseDelayProcessor::segmentFor (1200.0f, 500.0f, 20.0f, 1, 48000.0f);
    EXPECT_EQ (none.segment, 1);
    EXPECT_EQ (none.hop, 1);
}

TEST_F (ReverseDelay, EachVoicePlaysTheLastSegmentBackwardsWithLinearFades)
{
    auto module = make();

    // The input counts the samples, so every output names the sample it came from.
    std::vector<float> outputs;
    for (int n = 0; n < 48000; ++n)
        outputs.push_back (runSample (*module, { static_cast<float> (n) }));

    EXPECT_EQ (module->currentSegment().segment, 24000);
    EXPECT_EQ (module->currentSegment().fade, 960);
    EXPECT_EQ (module->currentSegment().hop, 23040);

    for (int n = 0; n < 24000; ++n)
        ASSERT_EQ (outputs[static_cast<std::size_t> (n)], 0.0f) << "no voice before a whole segment is recorded: " << n;

    // The first voice starts at sample 24000 and reads 23999, 23998, ... fading in over 960 samples.
    struct Case
    {
        int offset;
        float gain;
    };

    for (const auto& c : { Case { 0, 0.0f }, { 1, 1.0f / 960.0f }, { 480, 0.5f }, { 959, 959.0f / 960.0f }, { 960, 1.0f },
                           { 12000, 1.0f }, { 23039, 1.0f } })
    {
        const auto expected = static_cast<float> (23999 - c.offset) * c.gain;
        EXPECT_FLOAT_EQ (outputs[static_cast<std::size_t> (24000 + c.offset)], expected) << c.offset;
    }

    // The second voice starts one hop later (sample 47040) while the first fades out:
    // (960 - k)/960 of sample 959 - k, plus k/960 of sample 47039 - k.
    for (const auto k : { 0, 1, 480, 959 })
    {
        const auto outgoing = static_cast<float> (959 - k) * static_cast<float> (960 - k) / 960.0f;
        const auto incoming = static_cast<float> (47039 - k) * static_cast<float> (k) / 960.0f;
        EXPECT_NEAR (outputs[static_cast<std::size_t> (47040 + k)], outgoing + incoming, 1.0e-2f) << k;
    }
}

TEST_F (ReverseDelay, OverlappingFadesSumToUnityGain)
{
    auto module = make();
    setParameter (*module, "reverseamount", 20.0f);   // 960 samples
    setParameter (*module, "crossfadetime", 5.0f);    // 240 samples, hop 720

    auto lowest = 2.0f, highest = -1.0f;
    for (int n = 0; n < 20000; ++n)
    {
        const auto output = runSample (*module, { 1.0f });
        if (n >= 960 + 240)
        {
            lowest = std::min (lowest, output);
            highest = std::max (highest, output);
        }
    }

    EXPECT_NEAR (lowest, 1.0f, 1.0e-6f);
    EXPECT_NEAR (highest, 1.0f, 1.0e-6f);
}

TEST_F (ReverseDelay, ARisingResetRestartsTheVoicesAtOnceAndOnlyOnTheEdge)
{
    auto module = make();
    setParameter (*module, "reverseamount", 20.0f);
    setParameter (*module, "crossfadetime", 5.0f);

    for (int n = 0; n < 5000; ++n)
        runSample (*module, { 1.0f });
    ASSERT_NEAR (runSample (*module, { 1.0f }), 1.0f, 1.0e-6f);

    // Both voices stop; a new one starts on the same sample with its fade at 0.
    setParameter (*module, "reset", 1.0f);
    EXPECT_EQ (runSample (*module, { 1.0f }), 0.0f);
    EXPECT_FLOAT_EQ (runSample (*module, { 1.0f }), 1.0f / 240.0f);

    setParameter (*module, "reset", 0.9f);   // still above 0.5: no new edge
    EXPECT_FLOAT_EQ (runSample (*module, { 1.0f }), 2.0f / 240.0f);

    setParameter (*module, "reset", 0.5f);
    EXPECT_FLOAT_EQ (runSample (*module, { 1.0f }), 3.0f / 240.0f);
    setParameter (*module, "reset", 1.0f);
    EXPECT_EQ (runSample (*module, { 1.0f }), 0.0f);

    // Before a whole segment is recorded a reset starts nothing.
    module->clearBuffers();
    setParameter (*module, "reset", 0.0f);
    setParameter (*module, "reset", 1.0f);
    for (int n = 0; n < 960; ++n)
        ASSERT_EQ (runSample (*module, { 1.0f }), 0.0f) << n;
}

TEST_F (ReverseDelay, TheMaximumBoundsTheReverseAmount)
{
    auto module = make();
    setParameter (*module, "maxdelay", 100.0f);
    EXPECT_EQ (parameterValue (*module, "reverseamount"), 50.0f);
    EXPECT_EQ (module->findParameter ("reverseamount")->maximum, 50.0f);

    setParameter (*module, "reverseamount", 2.0f);
    EXPECT_EQ (parameterValue (*module, "reverseamount"), 5.0f);

    setParameter (*module, "maxdelay", 5.0f);   // at least 10 ms
    EXPECT_EQ (parameterValue (*module, "maxdelay"), 10.0f);
    EXPECT_EQ (module->findParameter ("reverseamount")->maximum, 5.0f);

    runSample (*module, { 0.0f });
    EXPECT_GE (module->lineLength(), 481);
    EXPECT_EQ (module->currentSegment().segment, 240);
}

TEST_F (ReverseDelay, IsSilentAtUnusableRates)
{
    auto module = make();
    for (const auto rate : { 1.0f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        graph.sampleRate = rate;
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ (runSample (*module, { 0.5f }), 0.0f) << rate;
    }
}

} // namespace

// The disperser over whole spans against the same samples one at a time: bit for bit, for stage
// counts that fill the wavefront's groups and those that leave stages over, spans shorter and
// longer than the groups and than a chunk, inputs at the float limit, the tuned biquad, and
// designs that take over by glide and crossfade in mid-span.

#include "processors/filters/DisperserDesign.h"
#include "processors/filters/DisperserEngine.h"
#include "processors/filters/DisperserPlayer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;

// A broad-band input with a burst at the float limit and a NaN now and then.
std::vector<float> disperserSpanInput (int samples)
{
    std::vector<float> x (static_cast<std::size_t> (samples));
    std::uint32_t state = 99u;
    for (auto& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }
    for (int n = 700; n < 705 && n < samples; ++n)
        x[static_cast<std::size_t> (n)] = std::numeric_limits<float>::max();
    if (samples > 900)
        x[900] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

// The modulation input of the span that starts at sample n: constant within a span.
float disperserSpanModulation (int n) { return 0.4f * static_cast<float> ((n / 37) % 5) - 0.8f; }

void expectSameDisperserBits (const std::vector<float>& a, const std::vector<float>& b, const std::string& what)
{
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t n = 0; n < a.size(); ++n)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (a[n]), std::bit_cast<std::uint32_t> (b[n])) << what << ", sample " << n;
}

TEST (DisperserSpans, TheEngineGivesTheSamplesOfOneAtATime)
{
    const auto input = disperserSpanInput (1400);

    for (const auto mode : { 0, 1, 2 })
        for (const auto stages : { 1, 3, 4, 5, 16, 17, 23, 80, 127, 128 })
            for (const auto spanLength : { 1, 6, 15, 16, 64, 300 })
            {
                proc::DisperserSettings settings;
                settings.mode = mode;
                settings.stageCount = stages;
                settings.modAmount = 0.5f;
                const auto design = proc::buildDisperserDesign (settings, 48000.0f);

                proc::DisperserEngine single, spans;
                std::vector<float> one (input.size()), many (input.size());

                for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t> (spanLength))
                {
                    const auto count = std::min (input.size() - start, static_cast<std::size_t> (spanLength));
                    const auto m = disperserSpanModulation (static_cast<int> (start));
                    for (std::size_t t = start; t < start + count; ++t)
                        one[t] = single.run (design, proc::finiteOrZero (input[t]), m);
                    spans.runSpan (design, input.data() + start, many.data() + start, count, m);
                }

                expectSameDisperserBits (one, many, "mode " + std::to_string (mode) + ", " + std::to_string (stages) + " stages, spans of "
                                               + std::to_string (spanLength));
                if (mode != 2)
                {
                    for (std::int32_t i = 0; i < stages; ++i)
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (single.sectionMemory (i)), std::bit_cast<std::uint32_t> (spans.sectionMemory (i)));
                }
            }
}

// Spans computed in place, as the plan may hand the same array in and out.
// A crossfade steps its two engines side by side: each gives, bit for bit and memory for memory,
// what it gives running alone, whichever chain is the longer, and with a tuned biquad on either side.
TEST (DisperserSpans, TwoEnginesSteppedTogetherGiveWhatEachGivesAlone)
{
    struct PairCase
    {
        int modeA, stagesA, modeB, stagesB;
    };
    const PairCase cases[] = { { 0, 128, 0, 80 }, { 1, 7, 0, 128 }, { 0, 33, 1, 33 }, { 0, 1, 0, 2 }, { 2, 80, 0, 64 }, { 1, 16, 2, 9 } };
    const auto input = disperserSpanInput (1200);

    for (const auto& c : cases)
    {
        const auto what = std::to_string (c.modeA) + "/" + std::to_string (c.stagesA) + " with " + std::to_string (c.modeB) + "/"
                          + std::to_string (c.stagesB);
        proc::DisperserSettings settings;
        settings.modAmount = 0.5f;
        settings.mode = c.modeA;
        settings.stageCount = c.stagesA;
        const auto designA = proc::buildDisperserDesign (settings, 48000.0f);
        settings.mode = c.modeB;
        settings.stageCount = c.stagesB;
        settings.amount = 0.4f;
        const auto designB = proc::buildDisperserDesign (settings, 48000.0f);

        proc::DisperserEngine aloneA, aloneB, togetherA, togetherB;
        std::vector<float> expectedA, expectedB, actualA, actualB;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            const auto x = proc::finiteOrZero (input[n]);
            const auto m = disperserSpanModulation (static_cast<int> (n));
            expectedA.push_back (aloneA.run (designA, x, m));
            expectedB.push_back (aloneB.run (designB, x, m));
            float a = 0.0f, b = 0.0f;
            proc::DisperserEngine::runTogether (togetherA, designA, togetherB, designB, x, m, a, b);
            actualA.push_back (a);
            actualB.push_back (b);
        }

        expectSameDisperserBits (expectedA, actualA, what + ", first engine");
        expectSameDisperserBits (expectedB, actualB, what + ", second engine");
        for (std::int32_t i = 0; i < proc::DisperserEngine::stageLimit; ++i)
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (aloneA.sectionMemory (i)), std::bit_cast<std::uint32_t> (togetherA.sectionMemory (i))) << what;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (aloneB.sectionMemory (i)), std::bit_cast<std::uint32_t> (togetherB.sectionMemory (i))) << what;
            ASSERT_EQ (aloneA.biquadState (i), togetherA.biquadState (i)) << what;
            ASSERT_EQ (aloneB.biquadState (i), togetherB.biquadState (i)) << what;
        }
    }
}

TEST (DisperserSpans, AnInputArrayMayBeTheOutput)
{
    auto buffer = disperserSpanInput (1000);
    const auto input = buffer;
    const auto design = proc::buildDisperserDesign (proc::DisperserSettings {}, 44100.0f);

    proc::DisperserEngine single, spans;
    std::vector<float> one (input.size());
    for (std::size_t t = 0; t < input.size(); ++t)
        one[t] = single.run (design, proc::finiteOrZero (input[t]), 0.0f);
    for (std::size_t start = 0; start < buffer.size(); start += 333)
        spans.runSpan (design, buffer.data() + start, buffer.data() + start, std::min<std::size_t> (333, buffer.size() - start), 0.0f);

    expectSameDisperserBits (one, buffer, "in place");
}

// New designs arriving between spans: glides and crossfades run inside a span and hand over to
// the design at rest within it.
TEST (DisperserSpans, ThePlayerGivesTheSamplesOfOneAtATimeWhileDesignsTakeOver)
{
    const auto input = disperserSpanInput (6000);

    for (const auto motion : { 0, 1, 2 })
    {
        proc::DisperserPlayer single, spans;
        std::vector<float> one (input.size()), many (input.size());

        const auto apply = [&] (const proc::DisperserSettings& settings, bool reset)
        {
            const auto snapshot = proc::makeDisperserSnapshot (settings, 48000.0f, reset);
            single.apply (snapshot, reset);
            spans.apply (snapshot, reset);
        };

        proc::DisperserSettings settings;
        settings.motion = motion;
        settings.glideMs = 5.0f;
        apply (settings, true);

        for (std::size_t start = 0, block = 0; start < input.size(); start += 100, ++block)
        {
            if (block % 7 == 3)
            {
                settings.curve = 0.1f + 0.1f * static_cast<float> (block % 9);   // new coefficients
                settings.stageCount = block % 2 == 0 ? 80 : 41;                   // and a new shape now and then
                settings.amount = 0.3f + 0.05f * static_cast<float> (block % 5);
                apply (settings, false);
            }

            const auto m = disperserSpanModulation (static_cast<int> (start));
            for (std::size_t t = start; t < start + 100; ++t)
                one[t] = single.process (proc::finiteOrZero (input[t]), m);
            spans.processSpan (input.data() + start, many.data() + start, 100, m);
        }

        expectSameDisperserBits (one, many, "motion " + std::to_string (motion));
    }
}

} // namespace

// The reverb network's sample, computed in passes over all lines at once, against the same
// sample computed line by line: bit for bit, for every profile, read mode and line count, with
// the tone control, modulation, predelay, inputs at the float limit and settings that move in
// mid-run.

#include "processors/reverb/ReverbNetwork.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
using proc::ReverbNetwork;
using proc::ReverbRuntimeSnapshot;

struct ReverbPassCase
{
    std::string name;
    std::int32_t lines = 20;
    std::int32_t weights = 5;
    std::int32_t readmode = 0;
    float moddepth = 0.0f;
    std::int32_t modbias = 1;
    bool tone = false;
    float predelayMs = 0.0f;
    // Line k's delay in samples is about 8 plus this many samples when set (else a fraction).
    std::vector<float> delaySamples {};
};

ReverbRuntimeSnapshot reverbPassSnapshot (const ReverbPassCase& c)
{
    ReverbRuntimeSnapshot s;
    s.sampleRate = 48000.0f;
    s.count = c.lines;
    s.weights = c.weights;
    s.readmode = c.readmode;
    // Short lines, so that every line wraps (and reads only what it wrote) within the run.
    s.maxdelay = 8.0f * static_cast<float> (c.lines);
    s.decay = 3.0f;
    s.predelay = c.predelayMs;
    s.moddepth = c.moddepth;
    s.modrate = 1.0f;
    s.modspread = 0.6f;
    s.modbias = c.modbias;
    s.outputdecayscale = 0.3f;
    s.inputdecayscale = 0.5f;
    if (c.tone)
    {
        s.lowatten = -6.0f;
        s.highatten = -9.0f;
        s.highfreq = 5000.0f;
    }
    for (std::int32_t i = 0; i < c.lines; ++i)
        s.delays[static_cast<std::size_t> (i)] = 1.3f + 0.77f * static_cast<float> (i);   // fractional read delays
    for (std::size_t i = 0; i < c.delaySamples.size(); ++i)
        s.delays[i] = c.delaySamples[i] / 48.0f;
    return s;
}

// A deterministic noise in -1..1.
struct ReverbPassNoise
{
    std::uint32_t state = 12345u;
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }
};

// Runs `samples` samples through both forms and reports the first that differs.
void expectSameReverbSamples (ReverbNetwork& passes, ReverbNetwork& plain, ReverbPassNoise& noise, int samples, const std::string& what)
{
    for (int n = 0; n < samples; ++n)
    {
        auto left = noise.next(), right = noise.next();
        if (n % 997 == 500)
            left = right = std::numeric_limits<float>::max();   // sums past the float limit inside the loop

        float a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        passes.process (left, right, a1, a2);
        plain.processLineByLine (left, right, b1, b2);

        ASSERT_EQ (std::bit_cast<std::uint32_t> (a1), std::bit_cast<std::uint32_t> (b1)) << what << ", left output at sample " << n;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (a2), std::bit_cast<std::uint32_t> (b2)) << what << ", right output at sample " << n;
    }
}

TEST (ReverbNetworkPasses, GiveTheLineByLineSamplesBitForBit)
{
    const ReverbPassCase cases[] = {
        { "bright, linear", 20, 5, 0 },
        { "householder, linear, tone", 20, 7, 0, 0.0f, 1, true },
        { "classic, cubic, modulated", 20, 8, 4, 1.5f, 1, true, 12.0f },
        { "hadamard of 32, cubic, modulated both ways", 32, 1, 4, 2.0f, 0, false },
        { "nearest reads, modulated below", 16, 2, 1, 1.0f, 2, true },
        { "half-sample reads", 12, 3, 2, 0.8f, 1, false, 0.5f },
        { "quarter-sample reads", 9, 6, 3, 0.8f, 0, true, 3.3f },
        { "seven lines (a partial group)", 7, 0, 4, 1.2f, 1, true },
        { "four lines", 4, 4, 0, 0.5f, 1, false },
        { "householder of 30, modulated", 30, 7, 4, 0.7f, 1, true },
        // Delays a hair off whole samples (ms at 48 kHz) beside fractional ones, in every group
        // of four: the whole lanes of a group take their nearest sample, the others interpolate.
        { "whole beside fractional delays", 11, 8, 0, 0.0f, 1, false, 0.0f,
          { 50.0f, 61.5f, 73.0f, 80.25f, 95.0f, 101.0f, 111.7f, 127.0f, 130.0f, 149.5f, 163.0f } },
        { "whole beside fractional delays, quarter reads", 11, 8, 3, 0.0f, 1, false, 0.0f,
          { 50.0f, 61.5f, 73.0f, 80.25f, 95.0f, 101.0f, 111.7f, 127.0f, 130.0f, 149.5f, 163.0f } },
    };

    for (const auto& c : cases)
    {
        const auto s = reverbPassSnapshot (c);
        ReverbNetwork passes, plain;
        for (auto* network : { &passes, &plain })
        {
            network->reserve (s.count, s.maxdelay, s.sampleRate);
            network->build (s, true, 0xC0FFEEu);
        }

        ReverbPassNoise noise;
        expectSameReverbSamples (passes, plain, noise, 6000, c.name);
    }
}

// Settings that move in mid-run without a reset: fewer lines (the lines left behind keep their
// state), more again, a new profile, the modulation stopping (it fades out) and the tone off.
TEST (ReverbNetworkPasses, StayTheSameWhileSettingsMove)
{
    ReverbPassCase c { "moving", 24, 8, 4, 1.5f, 0, true, 2.0f };
    auto s = reverbPassSnapshot (c);
    ReverbNetwork passes, plain;
    for (auto* network : { &passes, &plain })
    {
        network->reserve (32, s.maxdelay, s.sampleRate);
        network->build (s, true, 7u);
    }

    ReverbPassNoise noise;
    expectSameReverbSamples (passes, plain, noise, 2000, "24 lines");

    const auto rebuild = [&] (const ReverbRuntimeSnapshot& next, const std::string& what)
    {
        passes.build (next, false, 7u);
        plain.build (next, false, 7u);
        expectSameReverbSamples (passes, plain, noise, 1500, what);
    };

    s.count = 21;
    rebuild (s, "21 lines");
    s.count = 24;
    rebuild (s, "24 lines again");
    s.weights = 7;
    rebuild (s, "householder");
    s.moddepth = 0.0f;
    rebuild (s, "modulation fading out");
    s.lowatten = s.highatten = 0.0f;
    s.readmode = 0;
    rebuild (s, "tone off, linear reads");
}

} // namespace

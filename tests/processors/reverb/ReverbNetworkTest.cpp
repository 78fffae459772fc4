// The reverb network built straight from snapshots: profiles, line gains and delays, the input
// and output patterns, the feedback matrix and its norm, and the impulse response of every
// profile.

#include "processors/reverb/ReverbNetwork.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
using proc::ReverbNetwork;
using proc::ReverbRuntimeSnapshot;

ReverbRuntimeSnapshot networkSnapshot (std::int32_t lines, std::int32_t weights = 5, float rateHz = 48000.0f)
{
    ReverbRuntimeSnapshot s;
    s.sampleRate = rateHz;
    s.count = lines;
    s.weights = weights;
    for (std::int32_t i = 0; i < std::min (lines, ReverbRuntimeSnapshot::capacity); ++i)
        s.delays[static_cast<std::size_t> (i)] = 20.0f;
    return s;
}

// A network sized off the audio thread and built, as prepare does.
void buildNetwork (ReverbNetwork& network, const ReverbRuntimeSnapshot& s)
{
    network.reserve (s.count, s.maxdelay, s.sampleRate);
    network.build (s, true, 0x9E3779B1u);
}

// The largest singular value of the leading n x n block, from the eigenvalues of MT M by cyclic
// Jacobi rotations in double: independent of the power iteration the build uses.
double spectralNorm (const proc::ReverbMatrix& m, std::int32_t n)
{
    std::vector<std::vector<double>> a (static_cast<std::size_t> (n), std::vector<double> (static_cast<std::size_t> (n), 0.0));
    for (std::int32_t r = 0; r < n; ++r)
        for (std::int32_t c = 0; c < n; ++c)
            for (std::int32_t k = 0; k < n; ++k)
                a[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)]
                    += static_cast<double> (m[static_cast<std::size_t> (k)][static_cast<std::size_t> (r)])
                       * m[static_cast<std::size_t> (k)][static_cast<std::size_t> (c)];

    for (int sweep = 0; sweep < 100; ++sweep)
    {
        double off = 0.0;
        for (std::int32_t p = 0; p < n; ++p)
            for (std::int32_t q = p + 1; q < n; ++q)
                off += a[static_cast<std::size_t> (p)][static_cast<std::size_t> (q)] * a[static_cast<std::size_t> (p)][static_cast<std::size_t> (q)];
        if (off < 1.0e-30)
            break;

        for (std::int32_t p = 0; p < n; ++p)
            for (std::int32_t q = p + 1; q < n; ++q)
            {
                const auto up = static_cast<std::size_t> (p), uq = static_cast<std::size_t> (q);
                if (std::abs (a[up][uq]) < 1.0e-300)
                    continue;
                const auto theta = (a[uq][uq] - a[up][up]) / (2.0 * a[up][uq]);
                const auto t = (theta >= 0 ? 1.0 : -1.0) / (std::abs (theta) + std::sqrt (theta * theta + 1.0));
                const auto c = 1.0 / std::sqrt (t * t + 1.0), s = t * c;
                for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
                {
                    const auto akp = a[k][up], akq = a[k][uq];
                    a[k][up] = c * akp - s * akq;
                    a[k][uq] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
                {
                    const auto apk = a[up][k], aqk = a[uq][k];
                    a[up][k] = c * apk - s * aqk;
                    a[uq][k] = s * apk + c * aqk;
                }
            }
    }

    double largest = 0.0;
    for (std::int32_t i = 0; i < n; ++i)
        largest = std::max (largest, a[static_cast<std::size_t> (i)][static_cast<std::size_t> (i)]);
    return std::sqrt (largest);
}

TEST (ReverbNetwork, ProfilesHoldTheirConstants)
{
    struct Row { const char* name; float blend, feedback, input, output, sideOut; std::int32_t pattern; float side; };
    const Row rows[] {
        { "Smooth", 0.15f, 0.98f, 0.85f, 0.9f, 0.85f, 0, 0.75f },   { "Open", 0.35f, 0.98f, 0.95f, 1.0f, 0.95f, 1, 0.95f },
        { "Dense", 0.55f, 0.97f, 1.0f, 1.0f, 1.0f, 2, 1.05f },      { "Wide", 0.45f, 0.97f, 1.05f, 1.05f, 1.15f, 3, 1.2f },
        { "Dark", 0.25f, 0.96f, 0.9f, 0.92f, 0.85f, 4, 0.8f },      { "Bright", 0.75f, 0.97f, 1.0f, 1.05f, 1.0f, 5, 1.05f },
        { "Hadamard", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 6, 1.25f },     { "Householder", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 7, 1.0f },
        { "Classic", 1.0f, 1.0f, 1.15f, 1.0f, 1.0f, 8, 1.0f },
    };

    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
    {
        const auto& row = rows[key];
        const auto& profile = proc::reverbProfileFor (key);
        SCOPED_TRACE (row.name);
        EXPECT_EQ (profile.key, key);
        EXPECT_EQ (profile.name, row.name);
        EXPECT_EQ (profile.matrixBlend, row.blend);
        EXPECT_EQ (profile.feedbackScale, row.feedback);
        EXPECT_EQ (profile.inputScale, row.input);
        EXPECT_EQ (profile.outputScale, row.output);
        EXPECT_EQ (profile.sideOutScale, row.sideOut);
        EXPECT_EQ (profile.patternType, row.pattern);
        EXPECT_EQ (profile.sideScale, row.side);

        ReverbNetwork network;
        buildNetwork (network, networkSnapshot (8, key));
        EXPECT_FLOAT_EQ (network.outputGain(), 0.27f * row.output);
    }

    EXPECT_EQ (proc::reverbProfileFor (-3).key, 0);
    EXPECT_EQ (proc::reverbProfileFor (42).key, 8);
}

// decay 1 s and a 50 ms line: 0.001^0.05 ~ 0.7079 per pass, whatever the profile (its feedback
// scale would shorten the tail).
TEST (ReverbNetwork, FeedbackGainsGiveSixtyDecibelsInTheDecayTime)
{
    struct Case { std::int32_t weights; float decay, delayMs, gain; };
    const auto perPass = static_cast<float> (std::pow (0.001, 0.05));
    const Case cases[] {
        { 6, 1.0f, 50.0f, perPass }, { 4, 1.0f, 50.0f, perPass }, { 0, 1.0f, 50.0f, perPass }, { 5, 1.0f, 50.0f, perPass },
        { 6, 2.0f, 50.0f, static_cast<float> (std::pow (0.001, 0.025)) },
        { 6, 1000.0f, 0.25f, 0.999f },   // capped below a lossless loop
        { 6, 0.0f, 50.0f, 0.0f },        // decay 0 acts as 1 ms
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "weights " << c.weights << ", decay " << c.decay);
        auto s = networkSnapshot (4, c.weights);
        s.decay = c.decay;
        s.delays[0] = c.delayMs;
        ReverbNetwork network;
        buildNetwork (network, s);
        EXPECT_NEAR (network.feedbackGain (0), c.gain, 1.0e-5f);
    }

    EXPECT_NEAR (perPass, 0.7079f, 1.0e-4f);
}

TEST (ReverbNetwork, LineDelaysFollowRoomSizeAndTheirLimits)
{
    auto s = networkSnapshot (20);
    s.maxdelay = 2000.0f;   // 100 ms per line
    s.delays[0] = 30.0f;
    s.delays[1] = 500.0f;   // above lineMax
    s.delays[2] = 0.0f;     // below 0.25
    s.roomsize = 0.5f;

    ReverbNetwork network;
    buildNetwork (network, s);
    EXPECT_FLOAT_EQ (network.lineMaxMs(), 100.0f);
    EXPECT_FLOAT_EQ (network.delayMs (0), 15.0f);
    EXPECT_FLOAT_EQ (network.delayMs (1), 50.0f);
    EXPECT_FLOAT_EQ (network.delayMs (2), 0.25f);
    const auto perMs = 0.001f * 48000.0f;   // a hair above 48 in single precision
    EXPECT_FLOAT_EQ (network.baseReadDelay (0), perMs * 15.0f + 8.0f) << "8 samples beyond the nominal delay";
    EXPECT_EQ (network.lineBufferLength(), static_cast<std::int32_t> (std::ceil (104.0f * perMs)) + 32);
    EXPECT_EQ (network.lineLength (19), network.lineBufferLength());
    EXPECT_EQ (network.predelayLength(), static_cast<std::int32_t> (std::ceil (1010.0f * perMs)) + 32);

    for (const auto& [count, expected] : { std::pair { 3, 4 }, std::pair { 40, 32 } })
    {
        ReverbNetwork clamped;
        buildNetwork (clamped, networkSnapshot (count));
        EXPECT_EQ (clamped.lines(), expected);
    }
}

TEST (ReverbNetwork, TheFeedbackMatrixHasSpectralNormOneForEveryProfileAndLineCount)
{
    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
    {
        for (std::int32_t n = 4; n <= 32; ++n)
        {
            proc::ReverbMatrix matrix {};
            proc::buildMixingMatrix (proc::reverbProfileFor (key), n, matrix);
            EXPECT_NEAR (spectralNorm (matrix, n), 1.0, 1.0e-6) << "profile " << key << ", " << n << " lines";
        }
    }
}

// The blended profiles (0-5) mix with an orthogonal matrix, so the loop keeps its energy and the
// per-pass gains alone set the decay. The nearest orthogonal matrix to the blend is checked
// against its defining property: U = M (MT M)^-1/2 means MT U is symmetric positive definite,
// so UT U = I and UT M = MT U.
TEST (ReverbNetwork, BlendedMatricesAreThePolarFactorOfTheirBlend)
{
    for (std::int32_t key = 0; key <= 5; ++key)
        for (const std::int32_t n : { 4, 7, 13, 16, 20, 32 })
        {
            SCOPED_TRACE (testing::Message() << "profile " << key << ", " << n << " lines");
            proc::ReverbMatrix u {};
            proc::buildMixingMatrix (proc::reverbProfileFor (key), n, u);

            // The blend itself, as the profile defines it.
            const auto b = static_cast<double> (proc::reverbProfileFor (key).matrixBlend);
            auto blend = [&] (std::int32_t r, std::int32_t c)
            {
                const auto a = 2.0 / n - (r == c ? 1.0 : 0.0);
                double h = 0.0;
                if (proc::reverbIsPowerOfTwo (n))
                    h = (std::popcount (static_cast<unsigned> ((n - 1) & r & c)) % 2 == 0 ? 1.0 : -1.0) / std::sqrt (static_cast<double> (n));
                else if (r < (n / 4) * 4 || c < (n / 4) * 4)
                    h = r / 4 != c / 4 ? 0.0 : (std::popcount (static_cast<unsigned> ((r % 4) & (c % 4))) % 2 == 0 ? 0.5 : -0.5);
                else
                    h = r == c ? 1.0 / std::sqrt (static_cast<double> (n % 4)) : 0.0;
                return (1.0 - b) * a + b * h;
            };

            for (std::int32_t r = 0; r < n; ++r)
                for (std::int32_t c = 0; c < n; ++c)
                {
                    double uu = 0.0, um = 0.0, mu = 0.0;
                    for (std::int32_t k = 0; k < n; ++k)
                    {
                        const auto ukr = static_cast<double> (u[static_cast<std::size_t> (k)][static_cast<std::size_t> (r)]);
                        const auto ukc = static_cast<double> (u[static_cast<std::size_t> (k)][static_cast<std::size_t> (c)]);
                        uu += ukr * ukc;
                        um += ukr * blend (k, c);
                        mu += blend (k, r) * ukc;
                    }
                    ASSERT_NEAR (uu, r == c ? 1.0 : 0.0, 1.0e-5) << r << ", " << c;
                    ASSERT_NEAR (um, mu, 1.0e-5) << r << ", " << c;
                }
        }
}

// The reverberation time of the network: half a second of noise fills every line, then the tail
// after the noise stops gives the energy decay curve (the energy still to come, integrated
// backwards), fitted between -5 and -25 dB and extrapolated to 60 dB.
double reverbRt60Seconds (ReverbNetwork& network, float rateHz, double recordSeconds)
{
    const auto noiseLength = static_cast<std::size_t> (0.5 * rateHz);
    std::uint32_t state = 12345u;
    auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    };

    for (std::size_t n = 0; n < noiseLength; ++n)
    {
        float left = 0.0f, right = 0.0f;
        const auto a = noise();
        network.process (a, noise(), left, right);
    }

    const auto length = static_cast<std::size_t> (recordSeconds * rateHz);
    std::vector<double> energy (length);
    for (std::size_t n = 0; n < length; ++n)
    {
        float left = 0.0f, right = 0.0f;
        network.process (0.0f, 0.0f, left, right);
        energy[n] = static_cast<double> (left) * left + static_cast<double> (right) * right;
    }

    std::vector<double> remaining (length + 1, 0.0);
    for (std::size_t n = length; n-- > 0;)
        remaining[n] = remaining[n + 1] + energy[n];

    // Least squares of level (dB) against time over the fitted span.
    double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0, count = 0.0;
    for (std::size_t n = 0; n < length; ++n)
    {
        const auto level = 10.0 * std::log10 (remaining[n] / remaining[0]);
        if (level > -5.0)
            continue;
        if (level < -25.0)
            break;
        const auto t = static_cast<double> (n) / rateHz;
        st += t, sl += level, stt += t * t, stl += t * level, count += 1.0;
    }

    const auto slope = (count * stl - st * sl) / (count * stt - st * st);   // dB per second
    return -60.0 / slope;
}

// "decay" is the reverberation time: the tail falls by 60 dB in that many seconds for every
// profile, from short rooms to long halls.
TEST (ReverbNetwork, EveryProfileRingsForItsDecayTime)
{
    constexpr float rate = 16000.0f;   // the decay does not depend on the rate; fewer samples

    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
        for (const auto decay : { 0.5f, 1.0f, 2.0f, 5.0f, 20.0f })
        {
            SCOPED_TRACE (testing::Message() << proc::reverbProfileFor (key).name << ", decay " << decay << " s");
            // Whole-sample delays: a fractional one is read through an interpolation, a gentle
            // low-pass that shortens the high frequencies' tail on top of the decay.
            auto s = networkSnapshot (20, key, rate);
            for (std::int32_t i = 0; i < 20; ++i)
                s.delays[static_cast<std::size_t> (i)] = 10.0f + 1.0625f * static_cast<float> ((i * 7) % 20);
            s.decay = decay;
            ReverbNetwork network;
            buildNetwork (network, s);

            const auto rt60 = reverbRt60Seconds (network, rate, 0.8 * decay);
            EXPECT_NEAR (rt60 / decay, 1.0, 0.1) << "RT60 " << rt60 << " s";
        }
}

// Emptying the network (a reset, Kill DSP) leaves it exactly as a new one: the same input gives
// the same samples, although the lines' old contents were never overwritten.
TEST (ReverbNetwork, AnEmptiedNetworkPlaysAsANewOne)
{
    auto s = networkSnapshot (12, 6);
    s.predelay = 30.0f;
    s.decay = 3.0f;
    s.readmode = 4;
    for (std::int32_t i = 0; i < 12; ++i)
        s.delays[static_cast<std::size_t> (i)] = 9.0f + 5.3f * static_cast<float> (i);
    s.maxdelay = 1000.0f;

    ReverbNetwork used, fresh;
    buildNetwork (used, s);
    buildNetwork (fresh, s);

    auto input = [] (int n) { return n < 3000 ? std::sin (0.03f * static_cast<float> (n)) : (n % 997 == 0 ? 1.0f : 0.0f); };
    for (int n = 0; n < 20000; ++n)
    {
        float left = 0.0f, right = 0.0f;
        used.process (input (n), -input (n + 7), left, right);
    }

    used.resetState (0x9E3779B1u);
    for (int n = 0; n < 20000; ++n)
    {
        float usedLeft = 0.0f, usedRight = 0.0f, freshLeft = 0.0f, freshRight = 0.0f;
        used.process (input (n), 0.5f * input (n + 3), usedLeft, usedRight);
        fresh.process (input (n), 0.5f * input (n + 3), freshLeft, freshRight);
        ASSERT_EQ (usedLeft, freshLeft) << n;
        ASSERT_EQ (usedRight, freshRight) << n;
    }
}

TEST (ReverbNetwork, NonPowerOfTwoHadamardMatricesAreBlockDiagonal)
{
    const auto& hadamard = proc::reverbProfileFor (6);

    proc::ReverbMatrix twelve {};
    proc::buildMixingMatrix (hadamard, 12, twelve);
    for (std::int32_t r = 0; r < 12; ++r)
        for (std::int32_t c = 0; c < 12; ++c)
            EXPECT_FLOAT_EQ (std::abs (twelve[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)]), r / 4 == c / 4 ? 0.5f : 0.0f)
                << r << ", " << c;
    EXPECT_FLOAT_EQ (twelve[1][1], -0.5f);
    EXPECT_FLOAT_EQ (twelve[7][4], 0.5f);

    proc::ReverbMatrix thirteen {};
    proc::buildMixingMatrix (hadamard, 13, thirteen);
    EXPECT_FLOAT_EQ (thirteen[12][12], 1.0f);
    EXPECT_FLOAT_EQ (thirteen[12][11], 0.0f);

    proc::ReverbMatrix fifteen {};
    proc::buildMixingMatrix (hadamard, 15, fifteen);
    for (std::size_t r = 12; r < 15; ++r)
        for (std::size_t c = 12; c < 15; ++c)
            EXPECT_NEAR (fifteen[r][c], r == c ? 1.0f / std::sqrt (3.0f) : 0.0f, 1.0e-6f) << r << ", " << c;

    // Householder: 2/n - identity, already of norm 1.
    proc::ReverbMatrix reflection {};
    proc::buildMixingMatrix (proc::reverbProfileFor (7), 8, reflection);
    EXPECT_NEAR (reflection[0][0], 2.0f / 8.0f - 1.0f, 1.0e-6f);
    EXPECT_NEAR (reflection[0][5], 2.0f / 8.0f, 1.0e-6f);
}

TEST (ReverbNetwork, PatternsAreUnitLengthAndOrthogonalToTheMidVector)
{
    EXPECT_FLOAT_EQ (std::abs (proc::ioPatternValue (8, 3, 16, 0)), 0.65f);
    EXPECT_FLOAT_EQ (std::abs (proc::ioPatternValue (8, 3, 32, 1)), 0.5f);
    EXPECT_FLOAT_EQ (std::abs (proc::ioPatternValue (8, 3, 8, 0)), 1.0f);
    EXPECT_FLOAT_EQ (proc::signPattern (3, 8, 0), -1.0f) << "a mask of 0 counts as 1, and bit 0 of 3 is set";
    EXPECT_FLOAT_EQ (proc::signPattern (3, 8, 6), -1.0f) << "3 & 6 = 2: one bit";
    EXPECT_FLOAT_EQ (proc::signPattern (5, 8, 6), -1.0f);
    EXPECT_FLOAT_EQ (proc::signPattern (6, 8, 6), 1.0f) << "6 & 6 = 6: two bits";
    EXPECT_FLOAT_EQ (proc::signPattern (9, 12, 4), -0.22f) << "not a power of two: table B for h mod 3 = 1";

    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
    {
        if (key == proc::reverbClassicProfile)
            continue;

        for (const std::int32_t n : { 4, 7, 12, 16, 20, 32 })
        {
            SCOPED_TRACE (testing::Message() << "profile " << key << ", " << n << " lines");
            const auto& profile = proc::reverbProfileFor (key);
            const auto io = proc::buildIoVectors (profile, n);
            double dot = 0.0, outEnergy = 0.0;
            for (std::size_t i = 0; i < static_cast<std::size_t> (n); ++i)
            {
                dot += static_cast<double> (io.sideOut[i]) * io.midOut[i];
                outEnergy += static_cast<double> (io.sideOut[i]) * io.sideOut[i];
                EXPECT_FLOAT_EQ (io.midOut[i], 1.0f / std::sqrt (static_cast<float> (n)));
                EXPECT_FLOAT_EQ (io.midIn[i], profile.inputScale / std::sqrt (static_cast<float> (n)));
            }
            EXPECT_NEAR (dot, 0.0, 1.0e-5);
            EXPECT_NEAR (std::sqrt (outEnergy), profile.sideOutScale * profile.sideScale, 1.0e-5);
        }
    }

    // Classic: the middle pair of each eight lines carries the outputs.
    const auto classic = proc::buildIoVectors (proc::reverbProfileFor (8), 16);
    const auto u = 0.25f;
    const auto c = 1.5f / std::sqrt (4.0f * 4.0f);
    for (std::size_t i = 0; i < 16; ++i)
    {
        const bool middle = i % 8 == 2 || i % 8 == 3;
        EXPECT_FLOAT_EQ (classic.midOut[i], middle ? u : -u) << i;
        EXPECT_FLOAT_EQ (classic.sideOut[i], i % 8 == 2 ? 2.0f * c : (i % 8 == 3 ? -2.0f * c : 0.0f)) << i;
        EXPECT_FLOAT_EQ (classic.sideIn[i], (i % 2 == 0 ? 1.15f : -1.15f) * u) << i;
    }
}

// The response to an impulse dies away for every profile and line count, never growing from
// one stretch of 100 ms to the next once the network has filled.
TEST (ReverbNetwork, AnImpulseDecaysForEveryProfile)
{
    constexpr float rate = 48000.0f;
    constexpr int window = 4800;

    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
    {
        for (const std::int32_t lines : { 4, 13, 20, 32 })
        {
            SCOPED_TRACE (testing::Message() << "profile " << key << ", " << lines << " lines");
            auto s = networkSnapshot (lines, key, rate);
            for (std::int32_t i = 0; i < lines; ++i)
                s.delays[static_cast<std::size_t> (i)] = 11.0f + 3.7f * static_cast<float> ((i * 7) % lines);
            s.maxdelay = 60.0f * static_cast<float> (lines);
            s.decay = 0.8f;
            ReverbNetwork network;
            buildNetwork (network, s);

            std::vector<double> energies;
            double energy = 0.0;
            for (int n = 0; n < 30 * window; ++n)
            {
                float left = 0.0f, right = 0.0f;
                network.process (n == 0 ? 1.0f : 0.0f, n == 0 ? -0.4f : 0.0f, left, right);
                ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
                ASSERT_LT (std::abs (left) + std::abs (right), 4.0f) << n;
                energy += static_cast<double> (left) * left + static_cast<double> (right) * right;
                if ((n + 1) % window == 0)
                {
                    energies.push_back (energy);
                    energy = 0.0;
                }
            }

            for (std::size_t w = 3; w < energies.size(); ++w)
                EXPECT_LE (energies[w], energies[w - 1] * 1.001 + 1.0e-30) << "window " << w;
            EXPECT_LT (energies.back(), 1.0e-9 * std::max (energies[1], energies[2]));
        }
    }
}

// The loudest setting (decay 1000 s, every feedback gain at its 0.999 cap) rings on but never
// grows: the second second of an impulse's response stays below the first one's peak.
TEST (ReverbNetwork, TheLongestDecayNeverGrows)
{
    for (std::int32_t key = 0; key < proc::reverbProfileCount; ++key)
    {
        SCOPED_TRACE (key);
        auto s = networkSnapshot (16, key);
        s.decay = 1000.0f;
        ReverbNetwork network;
        buildNetwork (network, s);
        EXPECT_NEAR (network.feedbackGain (3), std::min (0.999f, std::pow (0.001f, 0.00002f)), 1.0e-6f);

        float firstPeak = 0.0f, secondPeak = 0.0f;
        for (int n = 0; n < 96000; ++n)
        {
            float left = 0.0f, right = 0.0f;
            network.process (n == 0 ? 1.0f : 0.0f, n == 0 ? 0.3f : 0.0f, left, right);
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
            auto& peak = n < 48000 ? firstPeak : secondPeak;
            peak = std::max ({ peak, std::abs (left), std::abs (right) });
        }
        EXPECT_GT (secondPeak, 0.0f) << "still ringing";
        EXPECT_LE (secondPeak, firstPeak);
    }
}

} // namespace

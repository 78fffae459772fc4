// The SK20 filter's rate converters: the tap tables for m = 1, 2, 4 and 8 against the windowed
// sinc they are designed from, their unit gain at DC, and the delays a slow sine shows through
// each interpolator phase and through the whole up-and-down chain.

#include "processors/filters/Sk20Resampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// The Hamming-windowed sinc, in double: the window over `length` at `index`, the sinc at
// offset pi / factor.
double sk20ReferenceTap (int index, int length, int offset, int factor)
{
    const auto window = 0.54 - 0.46 * std::cos (2.0 * std::numbers::pi * index / length);
    const auto x = offset * std::numbers::pi / factor;
    return window * (offset == 0 ? 1.0 : std::sin (x) / x);
}

int sk20DecimatorLengthFor (int m) { return m <= 4 ? 16 : 4 * m; }

TEST (Sk20ResamplerTaps, InterpolatorPhasesAreTheWindowedSincPrototypeInterleaved)
{
    for (const auto m : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << "m = " << m);
        const auto taps = designSk20ResamplerTaps (m);
        ASSERT_EQ (taps.factor, m);

        for (int p = 0; p < m; ++p)
        {
            auto sum = 0.0;
            for (int j = 0; j < 7; ++j)
            {
                const auto i = j * m + p + 1;
                EXPECT_NEAR (taps.interpolator[p][j], sk20ReferenceTap (i, 8 * m, i - 4 * m, m), 2.0e-7) << p << ", " << j;
                sum += taps.interpolator[p][j];
            }

            // Unit gain at DC within 1 %.
            EXPECT_GE (sum, 1.0 - 1.0e-6) << "phase " << p;
            EXPECT_LE (sum, 1.009) << "phase " << p;
        }

        // The last phase lands on the input samples: 1 at position 3, exactly 0 elsewhere.
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ (taps.interpolator[m - 1][j], j == 3 ? 1.0f : 0.0f) << j;

        // Phases beyond m stay empty.
        for (int p = m; p < 8; ++p)
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ (taps.interpolator[p][j], 0.0f);
    }
}

TEST (Sk20ResamplerTaps, DecimatorIsTheWindowedSincOverItsLength)
{
    for (const auto m : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << "m = " << m);
        const auto taps = designSk20ResamplerTaps (m);
        const auto length = sk20DecimatorLengthFor (m);
        ASSERT_EQ (taps.decimatorLength, length);

        auto sum = 0.0;
        for (int u = 1; u < length; ++u)
        {
            EXPECT_NEAR (taps.decimator[u - 1], sk20ReferenceTap (u, length, u - length / 2, m) / m, 2.0e-7) << u;
            sum += taps.decimator[u - 1];
        }

        for (int k = length - 1; k < 32; ++k)
            EXPECT_EQ (taps.decimator[k], 0.0f) << k;

        EXPECT_GE (sum, 0.998);
        EXPECT_LE (sum, 1.005);
    }

    // Without oversampling both filters would be pure delays (the engine bypasses them).
    const auto single = designSk20ResamplerTaps (1);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (single.decimator[k], k == 7 ? 1.0f : 0.0f) << k;
}

TEST (Sk20ResamplerTaps, FactorsOutsideOneToEightAreClampedAndSharedSetsMatchTheDesign)
{
    EXPECT_EQ (designSk20ResamplerTaps (0).factor, 1);
    EXPECT_EQ (designSk20ResamplerTaps (12).factor, 8);
    EXPECT_EQ (designSk20ResamplerTaps (5).decimatorLength, 20);
    EXPECT_EQ (&sk20ResamplerTaps (-3), &sk20ResamplerTaps (1));
    EXPECT_EQ (&sk20ResamplerTaps (9), &sk20ResamplerTaps (8));

    for (int m = 1; m <= 8; ++m)
    {
        const auto designed = designSk20ResamplerTaps (m);
        const auto& shared = sk20ResamplerTaps (m);
        EXPECT_EQ (shared.factor, m);
        EXPECT_EQ (shared.decimatorLength, designed.decimatorLength);
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ (shared.decimator[k], designed.decimator[k]);
        for (int p = 0; p < 8; ++p)
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ (shared.interpolator[p][j], designed.interpolator[p][j]);
    }
}

//==============================================================================
TEST (Sk20Interpolator, PhasePOfMDelaysASlowSineByThreePlusTheRemainingSubsteps)
{
    constexpr double w = 0.02;   // radians per input sample

    for (const auto m : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << "m = " << m);
        Sk20Interpolator interpolator;
        interpolator.use (sk20ResamplerTaps (m));

        for (int n = 0; n < 200; ++n)
        {
            interpolator.push (static_cast<float> (std::sin (w * n)));

            for (int p = 0; p < m; ++p)
            {
                EXPECT_EQ (interpolator.currentPhase(), p);
                const auto u = interpolator.next();

                if (n >= 7)
                {
                    const auto delay = 3.0 + static_cast<double> (m - 1 - p) / m;
                    const auto expected = std::sin (w * (n - delay));

                    if (p == m - 1)
                        EXPECT_EQ (u, static_cast<float> (std::sin (w * (n - 3)))) << n;   // the input itself
                    else
                        EXPECT_NEAR (u, expected, 0.01) << n << ", phase " << p;
                }
            }

            EXPECT_EQ (interpolator.currentPhase(), 0);
        }
    }
}

TEST (Sk20Decimator, TheUpAndDownChainPassesASlowSineWithUnitGainAndItsDelay)
{
    // 100 periods of 64 input samples, after a settling of 64.
    constexpr double w = 2.0 * std::numbers::pi / 64.0;

    for (const auto m : { 2, 3, 4, 5, 8 })
    {
        SCOPED_TRACE (testing::Message() << "m = " << m);
        Sk20Interpolator interpolator;
        Sk20Decimator decimator;
        interpolator.use (sk20ResamplerTaps (m));
        decimator.use (sk20ResamplerTaps (m));

        std::complex<double> sum;
        for (int n = 0; n < 64 * 101; ++n)
        {
            interpolator.push (static_cast<float> (std::sin (w * n)));
            for (int p = 0; p < m; ++p)
                decimator.push (interpolator.next());

            if (n >= 64)
                sum += static_cast<double> (decimator.output()) * std::polar (1.0, -w * n);
        }

        // sin (w (n - D)) correlates to (-j / 2) e^(-j w D) per sample.
        const auto response = sum / (64.0 * 100.0) * std::complex<double> (0.0, 2.0);
        const auto delay = -std::arg (response) / w;

        // Interpolator centre: 3 input samples; decimator centre: L/2 - 1 oversampled steps. The
        // interpolator's phases between the input samples are cut short on one side (taps
        // 1..7m of 8m), which leaves a few hundredths of a sample; one oversampled step would
        // be 1/m.
        EXPECT_NEAR (delay, 3.0 + (sk20DecimatorLengthFor (m) / 2.0 - 1.0) / m, 0.03);
        EXPECT_NEAR (std::abs (response), 1.0, 0.01);
    }
}

TEST (Sk20Decimator, ClearingSilencesTheRingAndUseRestartsIt)
{
    Sk20Decimator decimator;
    decimator.use (sk20ResamplerTaps (4));
    for (int i = 0; i < 40; ++i)
        decimator.push (1.0f);
    EXPECT_NEAR (decimator.output(), 1.0, 0.005);

    decimator.clear();
    EXPECT_EQ (decimator.output(), 0.0f);

    for (int i = 0; i < 40; ++i)
        decimator.push (1.0f);
    decimator.use (sk20ResamplerTaps (8));
    EXPECT_EQ (decimator.length(), 32);
    EXPECT_EQ (decimator.output(), 0.0f);
}

// The filters run only the taps that are not 0, and read the ring without wrapping: over noise,
// silence with negative zeros and a wrap of the ring at every factor they must give, to the bit,
// the plain sums over every tap of the tables, newest input and value first.
TEST (Sk20Resampler, SkippingTheZeroTapsGivesThePlainSumsToTheBit)
{
    std::mt19937 noise (3);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (int m = 1; m <= 8; ++m)
    {
        SCOPED_TRACE (testing::Message() << "m = " << m);
        const auto& taps = sk20ResamplerTaps (m);
        Sk20Interpolator interpolator;
        Sk20Decimator decimator;
        interpolator.use (taps);
        decimator.use (taps);

        std::vector<float> inputs, values;   // newest last
        for (int n = 0; n < 300; ++n)
        {
            const auto x = n < 100 ? sample (noise) : n < 150 ? -0.0f : 0.5f * sample (noise);
            inputs.push_back (x);
            interpolator.push (x);

            for (int p = 0; p < m; ++p)
            {
                auto plain = 0.0f;
                for (int j = 0; j < Sk20ResamplerTaps::tapsPerPhase; ++j)
                {
                    const auto back = static_cast<int> (inputs.size()) - 1 - j;
                    plain += taps.interpolator[p][j] * (back >= 0 ? inputs[static_cast<std::size_t> (back)] : 0.0f);
                }

                const auto value = interpolator.next();
                ASSERT_EQ (std::bit_cast<std::uint32_t> (value), std::bit_cast<std::uint32_t> (plain)) << n << ", phase " << p;

                // Every other value negated, so that silence gives negative zeros too.
                values.push_back (p % 2 == 0 ? value : -value);
                decimator.push (values.back());
            }

            auto plain = 0.0f;
            for (int k = 0; k < taps.decimatorLength; ++k)
            {
                const auto back = static_cast<int> (values.size()) - 1 - k;
                plain += taps.decimator[k] * (back >= 0 ? values[static_cast<std::size_t> (back)] : 0.0f);
            }
            ASSERT_EQ (std::bit_cast<std::uint32_t> (decimator.output()), std::bit_cast<std::uint32_t> (plain)) << n;
        }
    }
}

} // namespace

// The delay-line bank: its layout, the line-length rule, the fractional read and the all-pass
// section step.

#include "processors/reverb/DelayLineBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
using proc::DelayLineBank;

DelayLineBank& reservedBank (DelayLineBank& bank, std::int32_t lines, std::int32_t length)
{
    EXPECT_TRUE (bank.reserve (lines, length, 48000.0f));
    bank.configure (lines, length);
    return bank;
}

TEST (DelayLineBank, LineLengthIsThePowerOfTwoAboveTheLongestDelayPlusFour)
{
    struct Case { float ms, rateHz; std::int32_t length; };
    const Case cases[] {
        { 660.0f, 44100.0f, 32768 }, { 660.0f, 48000.0f, 32768 }, { 660.0f, 96000.0f, 65536 },
        { 660.0f, 192000.0f, 131072 }, { 1.0f, 1000.0f, 8 }, { 0.0f, 48000.0f, 8 },
        { 1.0f, 4000.0f, 8 },      // 4 + 4 fits exactly
        { 1.0f, 5000.0f, 16 },     // 5 + 4 needs the next power
        { 85.0f, 48000.0f, 4096 }, // 4080 + 4 = 4084
        { 85.5f, 48000.0f, 8192 }, // 4104 + 4 passes 4096
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ms << " ms at " << c.rateHz);
        EXPECT_EQ (proc::delayLineLengthFor (c.ms, c.rateHz), c.length);
    }

    EXPECT_EQ (proc::delayLineLengthFor (660.0f, 44100.0f), 32768);
    EXPECT_EQ (proc::delayLineLengthFor (660.0f, 96000.0f), 65536);
    EXPECT_EQ (proc::delayLineLengthFor (1.0f, 1000.0f), 8);
    EXPECT_EQ (proc::delayLineLengthFor (std::numeric_limits<float>::quiet_NaN(), 48000.0f), 8);
}

TEST (DelayLineBank, ConfigureLaysLinesOutOneAfterAnother)
{
    DelayLineBank bank;
    reservedBank (bank, 3, 16);
    ASSERT_EQ (bank.lineCount(), 3);
    EXPECT_EQ (bank.sampleCount(), 48u);

    for (std::int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (bank.line (i).offset, static_cast<std::uint64_t> (16 * i));
        EXPECT_EQ (bank.line (i).length, 16);
        EXPECT_EQ (bank.line (i).mask, 15);
        EXPECT_EQ (bank.line (i).writeIndex, 0);
    }

    bank.configure (0, 8192);
    EXPECT_EQ (bank.lineCount(), 0);
    EXPECT_EQ (bank.sampleCount(), 0u);
}

// A layout bigger than the block sized off the audio thread runs on shorter lines inside it
// until the bigger block arrives, never outside it.
TEST (DelayLineBank, ALayoutLargerThanItsBlockRunsOnShorterLines)
{
    DelayLineBank bank;
    reservedBank (bank, 2, 64);
    bank.configure (4, 64);
    ASSERT_EQ (bank.lineCount(), 4);
    EXPECT_EQ (bank.line (3).length, 32);

    ASSERT_TRUE (bank.reserve (4, 64, 48000.0f));
    bank.ensureLayout (4, 64);   // the new block waits: it is taken
    EXPECT_EQ (bank.line (3).length, 64);

    DelayLineBank empty;
    empty.configure (2, 64);
    EXPECT_EQ (empty.lineCount(), 0) << "no block, no lines";
}

TEST (DelayLineBank, EnsureLayoutKeepsContentsUnlessTheLayoutChanges)
{
    DelayLineBank bank;
    reservedBank (bank, 2, 16);
    ASSERT_TRUE (bank.reserve (3, 16, 48000.0f));   // room for the third line later
    bank.ensureLayout (2, 16);                       // takes the bigger block: cleared
    (void) bank.allpassStep (0, 1.0f, 0.0f, 1.0f);
    (void) bank.allpassStep (1, 0.5f, 0.0f, 1.0f);

    bank.ensureLayout (2, 16);
    EXPECT_EQ (bank.line (0).writeIndex, 1);
    EXPECT_EQ (bank.readFractional (0, 1.0f), 1.0f);
    EXPECT_EQ (bank.readFractional (1, 1.0f), 0.5f);

    bank.ensureLayout (3, 16);
    EXPECT_EQ (bank.lineCount(), 3);
    EXPECT_EQ (bank.line (0).writeIndex, 0);
    EXPECT_EQ (bank.readFractional (0, 1.0f), 0.0f);
    EXPECT_EQ (bank.readFractional (1, 1.0f), 0.0f);
}

TEST (DelayLineBank, ClearLinesZeroesSamplesAndWriteIndicesButKeepsTheLayout)
{
    DelayLineBank bank;
    reservedBank (bank, 2, 8);
    for (int n = 0; n < 5; ++n)
        (void) bank.allpassStep (1, 0.25f, 0.0f, 2.0f);

    bank.clearLines();
    EXPECT_EQ (bank.lineCount(), 2);
    EXPECT_EQ (bank.line (1).writeIndex, 0);
    for (std::uint64_t i = 0; i < bank.sampleCount(); ++i)
        EXPECT_EQ (bank.sampleAt (i), 0.0f);
}

// Each step reads before it writes: an impulse written at step 0 comes back at step 3 for a
// delay of 3, and at half height at steps 2 and 3 for a delay of 2.5.
TEST (DelayLineBank, FractionalReadReturnsTheValueWrittenThatManyStepsAgo)
{
    struct Case { float delay; std::vector<float> expected; };
    const Case cases[] {
        { 3.0f, { 0, 0, 0, 1, 0, 0 } },
        { 2.5f, { 0, 0, 0.5f, 0.5f, 0, 0 } },
        { 1.0f, { 0, 1, 0, 0, 0, 0 } },
        { 0.0f, { 0, 0, 0, 0, 0, 0 } },   // the slot about to be written: the oldest, still empty
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DelayLineBank bank;
        reservedBank (bank, 1, 8);

        for (std::size_t step = 0; step < c.expected.size(); ++step)
        {
            const auto read = bank.readFractional (0, c.delay);
            EXPECT_FLOAT_EQ (read, c.expected[step]) << "step " << step;
            (void) bank.allpassStep (0, step == 0 ? 1.0f : 0.0f, 0.0f, c.delay);
        }
    }
}

TEST (DelayLineBank, AllpassStepOnAnImpulse)
{
    // g = 0.5, delay 2: y = d - g x, stored v = x + g y.
    DelayLineBank bank;
    reservedBank (bank, 1, 8);
    const auto g = 0.5f;

    std::vector<float> outputs;
    for (int n = 0; n < 7; ++n)
        outputs.push_back (bank.allpassStep (0, n == 0 ? 1.0f : 0.0f, g, 2.0f));

    // Reference: the same recursion written out on a plain array.
    std::vector<float> stored (16, 0.0f), expected;
    for (int n = 0; n < 7; ++n)
    {
        const auto x = n == 0 ? 1.0f : 0.0f;
        const auto d = n >= 2 ? stored[static_cast<std::size_t> (n - 2)] : 0.0f;
        const auto y = d - g * x;
        stored[static_cast<std::size_t> (n)] = x + g * y;
        expected.push_back (y);
    }

    EXPECT_EQ (outputs, expected);
    EXPECT_FLOAT_EQ (outputs[0], -0.5f);
    EXPECT_FLOAT_EQ (bank.sampleAt (0), 0.75f) << "x + g y for the first step";
    EXPECT_FLOAT_EQ (outputs[2], 0.75f);

    // The all-pass keeps energy: an impulse's response sums to the impulse's energy.
    DelayLineBank longBank;
    reservedBank (longBank, 1, 64);
    double energy = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const auto y = longBank.allpassStep (0, n == 0 ? 1.0f : 0.0f, 0.7f, 5.0f);
        energy += static_cast<double> (y) * y;
    }
    EXPECT_NEAR (energy, 1.0, 1.0e-5);
}

TEST (DelayLineBank, GainZeroIsAPureDelayAndStoredValuesStayWithinEight)
{
    DelayLineBank bank;
    reservedBank (bank, 1, 16);
    for (int n = 0; n < 12; ++n)
    {
        const auto y = bank.allpassStep (0, static_cast<float> (n + 1), 0.0f, 4.0f);
        EXPECT_EQ (y, n >= 4 ? static_cast<float> (n - 3) : 0.0f) << n;
    }

    DelayLineBank loud;
    reservedBank (loud, 1, 8);
    for (const auto x : { 1.0e6f, -1.0e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        for (const auto g : { 0.999f, -0.999f })
        {
            (void) loud.allpassStep (0, x, g, 3.0f);
            for (std::uint64_t i = 0; i < loud.sampleCount(); ++i)
            {
                EXPECT_TRUE (std::isfinite (loud.sampleAt (i)));
                EXPECT_LE (std::abs (loud.sampleAt (i)), 8.0f);
            }
        }
    }
}

// The one-sample section of the disperser's chains gives what the general step gives at a delay
// of one sample, sample for sample, however loud the input and whatever the gain's sign.
TEST (DelayLineBank, UnitStepMatchesTheGeneralStepAtADelayOfOne)
{
    DelayLineBank general, unit;
    reservedBank (general, 3, 8);
    reservedBank (unit, 3, 8);

    for (int n = 0; n < 200; ++n)
    {
        const auto line = n % 3;
        const auto x = (n % 17 == 0 ? 40.0f : 1.0f) * std::sin (0.37f * static_cast<float> (n));
        const auto g = 0.985f * std::cos (0.11f * static_cast<float> (n));
        ASSERT_EQ (unit.unitAllpassStep (line, x, g), general.allpassStep (line, x, g, 1.0f)) << n;
    }

    for (std::uint64_t i = 0; i < general.sampleCount(); ++i)
        EXPECT_EQ (unit.sampleAt (i), general.sampleAt (i));
}

// The disperser lays 128 lines of 8 samples into one bank.
TEST (DelayLineBank, HoldsOneHundredAndTwentyEightShortLines)
{
    DelayLineBank bank;
    reservedBank (bank, 128, 8);
    EXPECT_EQ (bank.lineCount(), 128);
    EXPECT_EQ (bank.line (127).offset, 127u * 8u);
    EXPECT_EQ (bank.sampleCount(), 1024u);
}

} // namespace

namespace
{
// Runs a few all-pass sections over noise, reading at fractional delays and a unit delay.
std::vector<float> bankRun (DelayLineBank& bank, std::int32_t lineCount, int samples, std::uint32_t seed)
{
    std::vector<float> out;
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int n = 0; n < samples; ++n)
    {
        auto x = noise (random);
        for (std::int32_t i = 0; i < lineCount; ++i)
            x = i == 0 ? bank.unitAllpassStep (i, x, 0.5f) : bank.allpassStep (i, x, 0.6f, 300.5f + 700.25f * static_cast<float> (i));
        out.push_back (x);
    }
    return out;
}
} // namespace

TEST (DelayLineBank, AnEmptiedBankPlaysExactlyAsANewOneWithoutZeroingItsLongLines)
{
    for (const auto length : { 8, 4096, 8192 })
    {
        constexpr std::int32_t lines = 3;
        DelayLineBank fresh, used;
        reservedBank (fresh, lines, length);
        reservedBank (used, lines, length);
        bankRun (used, lines, 20000, 1);   // fills every line with old samples
        used.clearLines();
        EXPECT_EQ (bankRun (used, lines, 9000, 7), bankRun (fresh, lines, 9000, 7)) << length;
    }
}

// The read position's floor is the library's, value and integer, over the positions a read
// can take: negative and positive, whole, a hair either side of whole, and where floats are all
// whole already.
TEST (DelayLineBank, TheReadPositionsFloorIsTheLibrarys)
{
    std::vector<float> positions { 0.0f, 0.25f, 0.5f, 1.0f, -0.25f, -1.0f, -1.5f, 63.999996f, -63.999996f, 8388607.5f, -8388607.5f,
                                   8388608.0f, -8388609.0f, 16777216.0f, -16777218.0f, 67108864.0f, -67108860.0f,
                                   std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min() };
    for (const auto whole : { 1.0f, 7.0f, 4095.0f, 32767.0f, 65535.0f })
        for (const auto sign : { 1.0f, -1.0f })
        {
            positions.push_back (sign * std::nextafter (whole, 0.0f));
            positions.push_back (sign * std::nextafter (whole, 2.0f * whole));
        }

    for (const auto p : positions)
    {
        std::int32_t whole = 0;
        const auto f = proc::floorWithinLine (p, whole);
        EXPECT_EQ (std::bit_cast<std::uint32_t> (f), std::bit_cast<std::uint32_t> (std::floor (p))) << p;
        EXPECT_EQ (whole, static_cast<std::int32_t> (std::floor (p))) << p;
    }
}

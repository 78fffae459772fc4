// Each factory patch does what its name says: one property per family, checked on every patch
// of the family (reverbs ring on, delays repeat, pitch patches move a sine, flangers and phasers
// sweep notches through the spectrum, low-pass filters take the highs away, loopers keep playing
// what they caught).

#include "FactoryPatchRig.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <numeric>
#include <set>

namespace nimbrel::test
{
namespace
{
    constexpr double familyRate = 48000.0;

    juce::String factoryPatchText (const std::string& stem)
    {
        for (const auto* suffix : { ".d00iri", ".subd00iri" })
            if (auto text = presets::embeddedResourceText (stem + suffix))
                return *text;
        return {};
    }

    // Power of the Hann-windowed stretch at one frequency.
    double powerAt (const std::vector<float>& samples, std::size_t begin, std::size_t length, double frequencyHz)
    {
        std::complex<double> sum;
        const auto step = std::polar (1.0, -2.0 * 3.14159265358979 * frequencyHz / familyRate);
        std::complex<double> rotor (1.0, 0.0);
        for (std::size_t n = 0; n < length; ++n)
        {
            const auto window = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * static_cast<double> (n) / static_cast<double> (length));
            sum += window * static_cast<double> (samples[begin + n]) * rotor;
            rotor *= step;
        }
        return std::norm (sum);
    }

    // How many separate bursts rise above a tenth of the loudest 10 ms frame after `from`.
    int countBursts (const StereoSignal& signal, std::size_t from)
    {
        const auto frame = static_cast<std::size_t> (familyRate * 0.01);
        std::vector<double> levels;
        for (auto start = from; start + frame <= signal.size(); start += frame)
            levels.push_back (rmsOfBoth (signal, start, start + frame));

        const auto loudest = *std::max_element (levels.begin(), levels.end());
        int bursts = 0;
        bool above = false;
        for (const auto level : levels)
        {
            if (! above && level > 0.1 * loudest)
                ++bursts;
            above = level > (above ? 0.04 : 0.1) * loudest;
        }
        return bursts;
    }

    std::string familyMemberName (const ::testing::TestParamInfo<const char*>& info)
    {
        std::string name;
        for (const char* c = info.param; *c != '\0'; ++c)
            name += std::isalnum (static_cast<unsigned char> (*c)) ? *c : '_';
        return name;
    }
} // namespace

// One family member: its patch rendered at the family's rate.
class FactoryFamily : public FactoryPatchTest, public ::testing::WithParamInterface<const char*>
{
protected:
    StereoSignal renderPatch (const StereoSignal& input)
    {
        const auto text = factoryPatchText (GetParam());
        if (text.isEmpty())
            return {};
        FactoryPatchRig rig (familyRate);
        EXPECT_EQ (rig.load (text), "");
        return rig.render (input);
    }
};

//==============================================================================
class FactoryReverbs : public FactoryFamily
{
};

TEST_P (FactoryReverbs, RingOnForMoreThanHalfASecondAfterTheInputStops)
{
    const auto burstLength = static_cast<std::size_t> (familyRate * 0.3);
    const auto input = followedBySilence (noiseSignal (familyRate, 0.3, 0.5f), static_cast<std::size_t> (familyRate * 0.7));
    const auto output = renderPatch (input);
    ASSERT_EQ (output.size(), input.size()) << GetParam() << " is not built in";

    const auto tail = rmsOfBoth (output, burstLength + static_cast<std::size_t> (familyRate * 0.5),
                                 burstLength + static_cast<std::size_t> (familyRate * 0.6));
    EXPECT_GT (tail, 1.0e-3 * rmsOfBoth (input, 0, burstLength));
}

INSTANTIATE_TEST_SUITE_P (Family, FactoryReverbs,
                          ::testing::Values ("glorious-hall", "reverb-16-cathedral", "reverb-16-golden-exp", "varga-lindqvist-reverb",
                                             "maykr-reverb", "pcm70hall", "city-chamber", "crystal-caverns", "edge-of-andromeda",
                                             "zoq-liquid-spring", "spring-reverb-stereo", "chorus-verb", "divine-echospace",
                                             "circular-bloom", "diamond-rain", "reversed-space"),
                          familyMemberName);

//==============================================================================
class FactoryReverbTails : public FactoryFamily
{
};

// One wild sample from upstream (1e30, or the largest float) rings out as a sample of 1,000, far
// above any real level, does: 40 dB down within three seconds. Measured before, 1e30 held
// glorious-hall at the output clamp for 29 s of silent input.
TEST_P (FactoryReverbTails, AWildInputSampleRingsOutAsALoudOneDoes)
{
    const auto tailFrom = static_cast<std::size_t> (familyRate * 3.0);
    const auto tailTo = static_cast<std::size_t> (familyRate * 3.5);
    const auto levelAfter = [&] (float sample)
    {
        auto input = silence (tailTo);
        input.left[0] = input.right[0] = sample;
        const auto output = renderPatch (input);
        EXPECT_TRUE (allFinite (output));
        return output.size() == tailTo ? rmsOfBoth (output, tailFrom, tailTo) : -1.0;
    };

    const auto loud = levelAfter (1000.0f);
    ASSERT_GE (loud, 0.0) << GetParam() << " is not built in";
    EXPECT_LT (loud, 0.01);
    for (const auto wild : { 1.0e30f, -1.0e30f, std::numeric_limits<float>::max() })
    {
        SCOPED_TRACE (wild);
        const auto level = levelAfter (wild);
        EXPECT_GE (level, 0.0);
        EXPECT_LT (level, 2.0 * loud);
    }
}

INSTANTIATE_TEST_SUITE_P (Family, FactoryReverbTails, ::testing::Values ("glorious-hall"), familyMemberName);

//==============================================================================
class FactoryDelays : public FactoryFamily
{
};

TEST_P (FactoryDelays, RepeatAShortBurstMoreThanOnce)
{
    const auto clickLength = static_cast<std::size_t> (familyRate * 0.01);
    const auto input = followedBySilence (noiseSignal (familyRate, 0.01, 0.8f), static_cast<std::size_t> (familyRate * 2.5));
    const auto output = renderPatch (input);
    ASSERT_EQ (output.size(), input.size()) << GetParam() << " is not built in";

    // Past the dry click, at least two echoes stand out from the silence between them.
    EXPECT_GE (countBursts (output, clickLength + static_cast<std::size_t> (familyRate * 0.03)), 2);
}

INSTANTIATE_TEST_SUITE_P (Family, FactoryDelays,
                          ::testing::Values ("circular-delay-70", "balrog-delay", "infected-delay", "zoq-noreel-delay",
                                             "stereo-aux-pingpong", "zoq-triplets", "zoq-triplets-2", "zoq-tabs", "zoq-space-unit",
                                             "stereoduck", "pitchdelay_spread", "zoq-cubes", "luinzde-buinzd", "divine-echospace"),
                          familyMemberName);

//==============================================================================
class FactoryPitchShifters : public FactoryFamily
{
};

// A 440 Hz sine grows a new partial, at most 40 dB below it, somewhere between two octaves down
// and two octaves up: at a semitone step, or detuned by a few cents.
TEST_P (FactoryPitchShifters, GiveASineANewPartialAtAnotherPitch)
{
    const auto input = sineSignal (familyRate, 2.5, 440.0, 0.5f);
    const auto output = renderPatch (input);
    ASSERT_EQ (output.size(), input.size()) << GetParam() << " is not built in";

    const auto begin = static_cast<std::size_t> (familyRate * 0.5);
    const auto length = static_cast<std::size_t> (familyRate * 2.0);
    std::vector<double> cents;
    for (int semitones = -24; semitones <= 24; ++semitones)
        if (semitones != 0)
            cents.push_back (100.0 * semitones);
    for (int detune = 8; detune <= 40; detune += 4)
        cents.insert (cents.end(), { static_cast<double> (detune), -static_cast<double> (detune) });

    for (const auto* side : { &output.left, &output.right })
    {
        const auto original = powerAt (*side, begin, length, 440.0);
        double loudestOther = 0.0;
        for (const auto c : cents)
            loudestOther = std::max (loudestOther, powerAt (*side, begin, length, 440.0 * std::pow (2.0, c / 1200.0)));
        EXPECT_GT (loudestOther, 1.0e-4 * original);
    }
}

INSTANTIATE_TEST_SUITE_P (Family, FactoryPitchShifters,
                          ::testing::Values ("multishift", "pitch-widener", "pitchdelay_spread", "diamond-rain", "crystal-caverns",
                                             "luinzde-buinzd", "weasel-chorus"),
                          familyMemberName);

//==============================================================================
class FactorySweepers : public FactoryFamily
{
};

// The transfer magnitude, estimated band by band from noise in and out, dips by more than 10 dB
// somewhere (a notch) and the deepest dip moves to other bands as time goes on.
TEST_P (FactorySweepers, SweepNotchesThroughTheSpectrum)
{
    const auto input = noiseSignal (familyRate, 2.0);
    const auto output = renderPatch (input);
    ASSERT_EQ (output.size(), input.size()) << GetParam() << " is not built in";

    constexpr std::size_t frame = 4096;
    constexpr int bands = 16;
    std::set<int> notchBands;
    double deepestDipDb = 0.0;

    for (std::size_t start = frame; start + frame <= output.size(); start += frame)
    {
        std::vector<double> levelsDb;
        for (int band = 0; band < bands; ++band)
        {
            double out = 0.0, in = 0.0;
            for (int step = 0; step < 3; ++step)
            {
                const auto hz = 300.0 * std::pow (2.0, (band + step / 3.0) * 0.35);
                out += powerAt (output.left, start, frame, hz);
                in += powerAt (input.left, start, frame, hz);
            }
            levelsDb.push_back (10.0 * std::log10 (std::max (out, 1.0e-20) / std::max (in, 1.0e-20)));
        }

        auto sorted = levelsDb;
        std::sort (sorted.begin(), sorted.end());
        const auto median = sorted[bands / 2];
        const auto notch = std::min_element (levelsDb.begin(), levelsDb.end());
        deepestDipDb = std::max (deepestDipDb, median - *notch);
        if (median - *notch > 10.0)
            notchBands.insert (static_cast<int> (notch - levelsDb.begin()));
    }

    EXPECT_GT (deepestDipDb, 10.0);
    EXPECT_GE (notchBands.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P (Family, FactorySweepers,
                          ::testing::Values ("flanged-valley", "stereo-flanger-single-lfo", "deepflange-up", "dj-flanger",
                                             "infected-phaser", "stereo-phaser", "stereo-phaser-fat-crossfeedback-2x6-wide",
                                             "zoq-dual-phasing-fun"),
                          familyMemberName);

//==============================================================================
class FactoryLowpassFilters : public FactoryFamily
{
};

// Noise comes out with its top octaves at least 20 dB further down than its low mids, on each
// side: the filter takes the highs away rather than just colouring them.
TEST_P (FactoryLowpassFilters, TakeTheHighsOutOfNoise)
{
    const auto input = noiseSignal (familyRate, 1.5);
    const auto output = renderPatch (input);
    ASSERT_EQ (output.size(), input.size()) << GetParam() << " is not built in";

    const auto begin = static_cast<std::size_t> (familyRate * 0.25);
    const auto length = output.size() - begin;
    const auto bandPower = [&] (const std::vector<float>& samples, double lowHz, double highHz)
    {
        double sum = 0.0;
        for (auto hz = lowHz; hz < highHz; hz *= 1.06)
            sum += powerAt (samples, begin, length, hz);
        return sum;
    };

    for (const auto& [in, out] : { std::pair { &input.left, &output.left }, std::pair { &input.right, &output.right } })
    {
        const auto tiltIn = bandPower (*in, 8000.0, 14000.0) / bandPower (*in, 200.0, 500.0);
        const auto tiltOut = bandPower (*out, 8000.0, 14000.0) / bandPower (*out, 200.0, 500.0);
        EXPECT_LT (10.0 * std::log10 (tiltOut / tiltIn), -20.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Family, FactoryLowpassFilters, ::testing::Values ("sk20filter"), familyMemberName);

//==============================================================================
class FactoryLoopers : public FactoryFamily
{
};

// Long after the drums stop, the output still plays them: its 10 ms level envelope comes back
// (correlation above 0.9 at some lag between 0.1 and 3 s) and holds its level rather than dying
// away as echoes would.
TEST_P (FactoryLoopers, KeepRepeatingWhatWasPlayedAfterTheInputStops)
{
    const auto played = static_cast<std::size_t> (familyRate * 3.0);
    const auto input = followedBySilence (drumSignal (familyRate, 3.0), static_cast<std::size_t> (familyRate * 6.0));
    const auto output = renderPatch (input);
    ASSERT_EQ (output.size(), input.size()) << GetParam() << " is not built in";

    const auto frame = static_cast<std::size_t> (familyRate * 0.01);
    std::vector<double> envelope;
    for (auto start = played + 10 * frame; start + frame <= output.size(); start += frame)
        envelope.push_back (rmsOfBoth (output, start, start + frame));

    const auto third = envelope.size() / 3;
    const auto levelOf = [&] (std::size_t begin, std::size_t end)
    { return std::accumulate (envelope.begin() + static_cast<std::ptrdiff_t> (begin), envelope.begin() + static_cast<std::ptrdiff_t> (end), 0.0); };
    EXPECT_GT (levelOf (0, envelope.size()) / static_cast<double> (envelope.size()), 0.1 * rmsOfBoth (input, 0, played));
    EXPECT_GT (levelOf (2 * third, envelope.size()), 0.5 * levelOf (0, third));

    double bestCorrelation = -1.0;
    for (std::size_t lag = 10; lag <= 300 && lag + third < envelope.size(); ++lag)
    {
        const auto count = envelope.size() - lag;
        double meanA = 0.0, meanB = 0.0;
        for (std::size_t i = 0; i < count; ++i)
        {
            meanA += envelope[i];
            meanB += envelope[i + lag];
        }
        meanA /= static_cast<double> (count);
        meanB /= static_cast<double> (count);
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto a = envelope[i] - meanA, b = envelope[i + lag] - meanB;
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        if (aa > 0.0 && bb > 0.0)
            bestCorrelation = std::max (bestCorrelation, ab / std::sqrt (aa * bb));
    }
    EXPECT_GT (bestCorrelation, 0.9);
}

INSTANTIATE_TEST_SUITE_P (Family, FactoryLoopers, ::testing::Values ("looper", "zoq-loop-station"), familyMemberName);

} // namespace nimbrel::test

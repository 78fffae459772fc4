/*
 * Checks an audio-rate oscillator: its noise against known figures, its periodic waves against
 * formulas, and its phase at the limits of its inputs. Phase and noise state live in the module,
 * so successive calls of run on one module continue where the last stopped. Noise starts from a
 * seed made from the module's identity; tests that need fixed figures therefore build the module
 * with known bytes. The wave checks rely on each sample being computed from the phase before that
 * sample's advance.
 */
#include "ModulationTestSupport.h"

#include "processors/modulation/OscillatorProcessor.h"

#include <cmath>

namespace
{

using namespace nimbrel::test;
using Quorvane::Loomwork::Graph;
using Quorvane::Loomwork::Uuid;
using Quorvane::Nimbrel::Processors::NoiseSource;
using Quorvane::Nimbrel::Processors::OscillatorProcessor;

constexpr double twoPi = 6.28318530717958647692;

// The values are indices into the options of the "wave" parameter, where entry 5 is "Pink Noise".
// An unscoped enum converts implicitly to the float that setParameter is given.
enum Wave { sine = 0, triangle = 1, square = 2, saw = 3, white = 4, pink = 5 };

// An oscillator with a chosen identity: bytes 0, 1, ..., 15.
std::shared_ptr<OscillatorProcessor> makeWithKnownIdentity (Graph& graph)
{
    auto module = std::make_shared<OscillatorProcessor> (&graph);
    std::array<std::uint8_t, 16> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t> (i);
    // The identity has to be in place before the setup calls below, since the noise source is
    // expected to hold the seed made from it once they have run.
    module->id = Uuid (bytes);
    module->name = "Oscillator";
    module->declarePinsAndParameters();
    preparePins (*module);
    return module;
}

// Collects consecutive samples with no modulation input. It does not reset the module, so a second
// call carries on from the first.
std::vector<float> run (OscillatorProcessor& module, int samples)
{
    std::vector<float> out;
    for (int n = 0; n < samples; ++n)
        out.push_back (runSample (module, {}));
    return out;
}

class Oscillator : public ::testing::Test
{
protected:
    void SetUp() override { graph.sampleRate = 44100.0f; }

    Graph graph;
};

TEST_F (Oscillator, DeclaresItsPinsParametersAndFlag)
{
    auto osc = makeModule<OscillatorProcessor> (graph);
    EXPECT_EQ (osc->displayName(), "Oscillator");
    EXPECT_EQ (osc->nodeFlags(), 0x01u);
    EXPECT_EQ (osc->parameterOrder, (std::vector<std::string> { "freq", "modamt", "wave", "dutycycle" }));
    EXPECT_EQ (parameterValue (*osc, "freq"), 440.0f);
    EXPECT_EQ (osc->findParameter ("wave")->options.size(), 6u);
    EXPECT_EQ (osc->findParameter ("wave")->options[5].label, "Pink Noise");
    EXPECT_EQ (pinIdsOfKind (osc->inputs, Quorvane::Loomwork::PinKind::modulation).size(), 1u);
    EXPECT_EQ (pinIdsOfKind (osc->outputs, Quorvane::Loomwork::PinKind::audio).size(), 1u);
}

// The identity 00 01 .. 0f hashes to 0x08080808, xor 0x9e3779b9 gives the seed 0x963f71b1; the
// figures below come from an independent run of the same xorshift and pink filter.
TEST_F (Oscillator, WhiteAndPinkNoiseFromAKnownIdentity)
{
    std::uint8_t identity[16];
    for (int i = 0; i < 16; ++i)
        identity[i] = static_cast<std::uint8_t> (i);
    // The two 8-byte halves differ by 8 in each byte, 00 against 08 up to 07 against 0f, which is
    // why every byte of their xor is 08.
    EXPECT_EQ (NoiseSource::seedFromIdentity (identity), 0x963f71b1u);

    auto osc = makeWithKnownIdentity (graph);
    EXPECT_EQ (osc->noiseSource().state, 0x963f71b1u);
    setParameter (*osc, "wave", white);
    const auto whiteValues = run (*osc, 6);
    const float expectedWhite[] { -0.05356276f, 0.33225393f, -0.74865699f, 0.35184705f, -0.17251658f, 0.75184488f };
    for (std::size_t n = 0; n < 6; ++n)
        EXPECT_FLOAT_EQ (whiteValues[n], expectedWhite[n]) << n;
    // Six samples must have drawn exactly six numbers. This state also accounts for the last one:
    // 0xe03c744f / 2^31 - 1 is about 0.75184.
    EXPECT_EQ (osc->noiseSource().state, 0xe03c744fu);

    // A second module with the same identity, because the first has already moved its noise state
    // on by six draws.
    auto pinkOsc = makeWithKnownIdentity (graph);
    setParameter (*pinkOsc, "wave", pink);
    const auto pinkValues = run (*pinkOsc, 6);
    const float expectedPink[] { -0.00962179f, 0.05388479f, -0.10272429f, 0.00500208f, -0.03415841f, 0.11268211f };
    for (std::size_t n = 0; n < 6; ++n)
        EXPECT_NEAR (pinkValues[n], expectedPink[n], 1.0e-6) << n;
}

TEST_F (Oscillator, TheZeroStateIsReplacedAndTheMixerHashGivesTheFallbackSeed)
{
    NoiseSource noise;
    noise.state = 0;
    noise.nextWhite();
    // A xorshift generator cannot leave state 0 by itself. The state is the replacement itself
    // after the call, so the draw that replaces it does not also shift it.
    EXPECT_EQ (noise.state, NoiseSource::zeroStateReplacement);

    // high xor low = 0x9e3779b9 in its low 32 bits.
    std::uint8_t identity[16] {};
    // With the other bytes zero, the hash equals the constant it is mixed with, and the xor gives
    // 0. A seed of 0 would stall the generator, so the fallback is used.
    identity[12] = 0x9e; identity[13] = 0x37; identity[14] = 0x79; identity[15] = 0xb9;
    EXPECT_EQ (NoiseSource::seedFromIdentity (identity), 0x12345678u);
}

TEST_F (Oscillator, NoiseIsTheSameRunToRunForOneIdentityAndDiffersBetweenIdentities)
{
    auto first = makeWithKnownIdentity (graph);
    auto second = makeWithKnownIdentity (graph);
    auto other = makeModule<OscillatorProcessor> (graph);

    for (auto* osc : { first.get(), second.get(), other.get() })
        setParameter (*osc, "wave", white);

    const auto a = run (*first, 4096);
    EXPECT_EQ (a, run (*second, 4096));
    EXPECT_NE (a, run (*other, 4096));

    // A reset of the buffers keeps the noise running on: no repeat of the sequence.
    first->clearBuffers();
    EXPECT_NE (run (*first, 16), std::vector<float> (a.begin(), a.begin() + 16));
}

TEST_F (Oscillator, PinkNoiseStaysWithinOne)
{
    auto osc = makeModule<OscillatorProcessor> (graph);
    setParameter (*osc, "wave", pink);
    for (const auto value : run (*osc, 200000))
        ASSERT_LE (std::abs (value), 1.0f);
}

TEST_F (Oscillator, PeriodicWavesMatchTheirFormulasFromThePhaseBeforeTheAdvance)
{
    // The formulas take the phase p in cycles, from 0 up to 1, and the duty d. For the triangle, d
    // is where the rise ends: with d = 0.3 it passes 0 at p = 0.15, peaks at 0.3 and passes 0
    // again at 0.65.
    struct Case { Wave wave; float frequency; float duty; double (*formula) (double p, double d); };
    const Case cases[] {
        { sine, 440.0f, 0.5f, [] (double p, double) { return std::sin (twoPi * p); } },
        { saw, 1000.0f, 0.5f, [] (double p, double) { return 2.0 * p - 1.0; } },
        { square, 300.0f, 0.25f, [] (double p, double d) { return p < d ? 1.0 : -1.0; } },
        { triangle, 200.0f, 0.3f, [] (double p, double d) { return p < d ? 2.0 * p / d - 1.0 : 1.0 - 2.0 * (p - d) / (1.0 - d); } },
    };

    for (const auto& c : cases)
    {
        auto osc = makeModule<OscillatorProcessor> (graph);
        setParameter (*osc, "wave", c.wave);
        setParameter (*osc, "freq", c.frequency);
        setParameter (*osc, "dutycycle", c.duty);
        const auto out = run (*osc, 2205);
        // Exact, because the first sample is taken at phase 0 before anything has been added: 0
        // for the sine, -1 for the saw and triangle, 1 for the square.
        EXPECT_EQ (out[0], c.formula (0.0, c.duty)) << c.wave;

        for (std::size_t n = 0; n < out.size(); ++n)
        {
            // Works out the phase from the sample number each time, while the module adds up float
            // steps; the tolerance of 2.0e-3 leaves room for the rounding that gathers over 2205
            // samples.
            const double cycles = static_cast<double> (n) * c.frequency / 44100.0;
            const double p = cycles - std::floor (cycles);
            // Near an edge the float phase may sit on either side of it.
            const double nearEdge = std::min ({ std::abs (p - c.duty), p, 1.0 - p });
            // Only the square and saw jump, so only there can a tiny phase error turn into a
            // difference of 2. The sine and triangle are checked at every sample.
            if ((c.wave == square || c.wave == saw) && nearEdge < 1.0e-3)
                continue;
            ASSERT_NEAR (out[n], c.formula (p, c.duty), 2.0e-3) << "wave " << c.wave << " sample " << n;
        }
    }
}

TEST_F (Oscillator, EdgesOfFrequencyDutyAndSampleRate)
{
    auto osc = makeModule<OscillatorProcessor> (graph);
    setParameter (*osc, "wave", saw);
    setParameter (*osc, "freq", 0.0f);
    // At 0 Hz the phase never leaves 0, and the saw there is 2 * 0 - 1 = -1.
    for (const auto value : run (*osc, 100))
        ASSERT_EQ (value, -1.0f);

    setParameter (*osc, "freq", 30000.0f);
    EXPECT_EQ (parameterValue (*osc, "freq"), 20000.0f);

    // A modulation input that drives the rate below 0 (or is not a number) holds the phase.
    setParameter (*osc, "freq", 100.0f);
    setParameter (*osc, "modamt", 1000.0f);
    // With 100 Hz and an amount of 1000, an input of -1 asks for -900 Hz; the phase must stand
    // still, not run backwards.
    for (float mod : { -1.0f, NAN })
    {
        const float before = osc->currentPhase();
        osc->beginAudioInputCycle();
        osc->beginModulationInputCycle();
        osc->accumulateModulationInput (0, mod);
        osc->processSample();
        EXPECT_EQ (osc->currentPhase(), before) << mod;
    }

    // Duty 0 still gives +1 for the first 0.1 % of a cycle: 44.1 samples at 1 Hz.
    auto square0 = makeModule<OscillatorProcessor> (graph);
    setParameter (*square0, "wave", square);
    setParameter (*square0, "freq", 1.0f);
    setParameter (*square0, "dutycycle", 0.0f);
    const auto squareOut = run (*square0, 50);
    // Sample 44 is at phase 44 / 44100 = 0.000998, just inside the first 0.001 of the cycle, and
    // sample 45 is at 0.00102, just past it.
    EXPECT_EQ (squareOut[44], 1.0f);
    EXPECT_EQ (squareOut[45], -1.0f);

    // No usable graph rate: runs as at 44100 Hz.
    graph.sampleRate = 0.0f;
    osc->refreshDerivedValues();
    EXPECT_EQ (osc->cachedSampleRate(), 44100.0f);
    graph.sampleRate = 48000.0f;
    // The sample rate is cached in the module. The check above picks it up through
    // refreshDerivedValues, this one through resetState.
    osc->resetState();
    EXPECT_EQ (osc->cachedSampleRate(), 48000.0f);
}

TEST_F (Oscillator, NoiseLeavesThePhaseWhereItWas)
{
    auto osc = makeModule<OscillatorProcessor> (graph);
    run (*osc, 37);
    const float phase = osc->currentPhase();
    setParameter (*osc, "wave", white);
    run (*osc, 100);
    EXPECT_EQ (osc->currentPhase(), phase);
    setParameter (*osc, "wave", sine);
    // Uses the float form of two pi and an exact comparison, so the first sine sample after the
    // noise must be taken at the very phase that was held.
    EXPECT_EQ (runSample (*osc, {}), std::sin (6.2831855f * phase));
}

TEST_F (Oscillator, ACloneContinuesItsSourcesNoiseAndPhase)
{
    auto osc = makeModuleInGraph<OscillatorProcessor> (graph);
    setParameter (*osc, "wave", pink);
    setParameter (*osc, "freq", 1234.0f);
    run (*osc, 999);

    auto copy = cloneAndCheck (graph, *osc);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (parameterValue (*copy, "freq"), 1234.0f);
    EXPECT_EQ (parameterValue (*copy, "wave"), static_cast<float> (pink));
    // Equal pink samples need the generator's state and the filter's memory to be copied. After
    // 999 samples, a clone that began again from a seed would play a different stretch of noise.
    EXPECT_EQ (run (*copy, 500), run (*osc, 500));
}

} // namespace

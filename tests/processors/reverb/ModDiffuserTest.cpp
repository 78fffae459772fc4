// The mod diffuser: its integer randomness (hash, shift register, seeds), the walk shape, the
// random-walk delays for a fixed seed, and its agreement with the diffusor when frozen.

#include "ReverbTestSupport.h"

#include "processors/reverb/DiffusionRandom.h"
#include "processors/reverb/DiffusorProcessor.h"
#include "processors/reverb/ModDiffuserProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
namespace lw = Quorvane::Loomwork;
using proc::ModDiffuserProcessor;
using nimbrel::test::preparePins;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;
using nimbrel::test::reverb::makeReady;

// Gives the module a chosen seed as a restore does, and restarts it as a plan build does.
void useSeed (ModDiffuserProcessor& module, std::uint32_t seed)
{
    juce::ValueTree state { "ModDiffuserProcessor" };
    // The seed goes in as a 64-bit integer because juce::var holds no unsigned 32-bit type; a seed
    // above 0x7FFFFFFF keeps its positive value this way.
    state.setProperty ("modulationSeed", static_cast<juce::int64> (seed), nullptr);
    module.loadCustomState (state);
    // The restart has to follow the load, so that the walk begins from the new seed and callers
    // can read the starting delays straight away.
    preparePins (module);
}

// Feeds silence and notes the delay after each sample, so entry 0 is the position after one step
// and not the starting one. The module's walk moves on with every call: two traces can only be
// compared when both begin at the same point, after a restart or a reset.
std::vector<float> delayTrace (ModDiffuserProcessor& module, std::int32_t section, int samples)
{
    std::vector<float> trace;
    for (int n = 0; n < samples; ++n)
    {
        runSample (module, { 0.0f });
        trace.push_back (module.currentDelay (section));
    }
    return trace;
}

TEST (DiffusionRandom, HashAndShiftRegisterSequences)
{
    struct HashCase { std::uint32_t in, out; };
    // These pairs pin the exact 32-bit results, since a changed hash would change what a stored
    // seed plays. The input 0x9E3779B1 is also the seed that instanceSeedFor (0) gives.
    for (const auto& c : { HashCase { 0u, 0u }, HashCase { 1u, 0x606D18A8u }, HashCase { 0x9E3779B1u, 0x206D3335u },
                           HashCase { 0xDEADBEEFu, 0x168E73AEu }, HashCase { 12345u, 0x70290BB5u } })
        EXPECT_EQ (proc::hash32 (c.in), c.out) << std::hex << c.in;

    // Each value is the one before shifted right by one, with 0xB400 xored in when the bit shifted
    // out was 1. 0xE270 is even and gives 0x7138; 0x0E27 is odd, so 0x0713 ^ 0xB400 gives 0xB313.
    const std::uint16_t expected[] { 0xE270, 0x7138, 0x389C, 0x1C4E, 0x0E27, 0xB313, 0xED89, 0xC2C4 };
    std::uint16_t state = proc::noiseRegisterStart;
    for (const auto value : expected)
    {
        state = proc::stepNoiseRegister (state);
        EXPECT_EQ (state, value);
    }

    EXPECT_EQ (proc::stepNoiseRegister (0x0001), 0xB400);
    // Shifting 0 gives 0 again, so a plain step could not leave it; the register goes back to its
    // start value instead.
    EXPECT_EQ (proc::stepNoiseRegister (0x0000), proc::noiseRegisterStart) << "never 0";

    // The register never reaches 0 and runs through the whole cycle of the polynomial.
    state = proc::noiseRegisterStart;
    // The full cycle visits each of the 2^16 - 1 = 65535 non-zero states once. The limit of 70000
    // lets a register caught in a loop that misses the start value fail the test and not hang it.
    int period = 0;
    do
    {
        state = proc::stepNoiseRegister (state);
        ASSERT_NE (state, 0);
        ++period;
    } while (state != proc::noiseRegisterStart && period < 70000);
    EXPECT_EQ (period, 65535);

    EXPECT_EQ (proc::rotl16 (0x8001, 1), 0x0003);
    // The rotation count is taken modulo 16, so 20 turns the word as far as 4 does.
    EXPECT_EQ (proc::rotl16 (0x1234, 20), proc::rotl16 (0x1234, 4));
    EXPECT_EQ (proc::rotl16 (0x1234, 0), 0x1234);
    EXPECT_FLOAT_EQ (proc::unitDigit (0), 0.0f);
    // Worked through: 999 >> 7 is 7, 999 ^ 7 is 992, and 992 % 1000 * 0.001 gives 0.992.
    EXPECT_FLOAT_EQ (proc::unitDigit (999), static_cast<float> ((999 ^ (999 >> 7)) % 1000) * 0.001f);
    EXPECT_EQ (proc::instanceSeedFor (0), 0x9E3779B1u);
    // The seed is (index + 1) times the constant in unsigned 32-bit arithmetic, so it wraps: index
    // 1 gives 0x3C6EF362.
    EXPECT_EQ (proc::instanceSeedFor (1), 2u * 0x9E3779B1u);
}

TEST (ModDiffuser, InstancesMadeInTurnTakeSuccessiveSeedsAndAClonesItsOwn)
{
    lw::Graph graph;
    auto first = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
    auto second = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
    // Only the difference is checked, because tests run earlier in the same process may already
    // have made modules and moved the seeds on. Unsigned subtraction stays right when the seeds
    // wrap between the two.
    EXPECT_EQ (second->seed() - first->seed(), 0x9E3779B1u);

    auto copy = std::static_pointer_cast<ModDiffuserProcessor> (second->clone());
    EXPECT_EQ (copy->seed() - second->seed(), 2u * 0x9E3779B1u) << "construction, then a further increment";

    // Both are prepared afresh before tracing, so that the walks are compared from their
    // beginnings and the seed is what sets them apart.
    preparePins (*first);
    preparePins (*second);
    EXPECT_NE (delayTrace (*first, 0, 2000), delayTrace (*second, 0, 2000));
}

TEST (ModDiffuser, ChaosMovesTheWalkShapeBetweenItsTwoColumns)
{
    const auto calm = proc::ModDiffuserWalkShape::forChaos (0.0f);
    const auto wild = proc::ModDiffuserWalkShape::forChaos (1.0f);
    const auto beyond = proc::ModDiffuserWalkShape::forChaos (3.0f);

    // One pair for each field, chaos 0 first and chaos 1 second. The pairs are matched by
    // position, so they must stay in the order in which the fields lambda below lists the members.
    const std::vector<std::pair<float, float>> expected {
        { 0.42f, 0.72f }, { 0.1f, 0.035f }, { 0.88f, 0.96f }, { 0.06f, 0.025f }, { 0.24f, 0.4f },
        { 0.28f, 0.2f }, { 0.4f, 0.55f }, { 0.82f, 0.62f }, { 0.98f, 1.18f },
    };
    const auto fields = [] (const proc::ModDiffuserWalkShape& s)
    {
        return std::vector<float> { s.jumpScale, s.minMove, s.maxFallbackStep, s.edgeZone, s.rateStep,
                                    s.slowRateLow, s.slowRateHigh, s.fastRateLow, s.fastRateHigh };
    };

    // Halfway must be the mean of the two columns, for example 0.57 for jumpScale from 0.42 and
    // 0.72. The ends are compared exactly, so the blend has to hit both columns without rounding
    // error, and chaos 3 has to be held at 1.
    const auto half = fields (proc::ModDiffuserWalkShape::forChaos (0.5f));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (fields (calm)[i], expected[i].first) << i;
        EXPECT_EQ (fields (wild)[i], expected[i].second) << i;
        EXPECT_EQ (fields (beyond)[i], expected[i].second) << i;
        EXPECT_NEAR (half[i], 0.5f * (expected[i].first + expected[i].second), 1.0e-6f) << i;
    }
}

// The first delay positions of a fixed seed, and the same walk on every run, after a reset, and
// in a second module restored with that seed.
TEST (ModDiffuser, AFixedSeedGivesTheSameWalkEveryTime)
{
    lw::Graph graph;
    auto module = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
    useSeed (*module, 12345u);

    ASSERT_EQ (module->seed(), 12345u);
    // The same sum as for the diffusor's target: (50 - 0.25) * 0.91 + 0.25 = 45.5225.
    EXPECT_NEAR (module->baseDelay (0), 45.5225f, 1.0e-4f);
    // Read before any sample has run, so these are the starting positions the seed gives. They lie
    // about 0.360 and 0.085 ms above the base: one seed places the two sections differently.
    EXPECT_FLOAT_EQ (module->currentDelay (0), 45.882389f);
    EXPECT_FLOAT_EQ (module->currentDelay (1), 45.607159f);

    const auto trace = delayTrace (*module, 1, 20000);
    for (const auto delay : trace)
    {
        // The walk only ever lengthens the delay, so the base is its floor; with the default depth
        // of 0.6 the ceiling is 46.1225 ms.
        ASSERT_GE (delay, 45.5225f - 1.0e-4f);
        ASSERT_LE (delay, 45.5225f + 0.6f + 1.0e-4f) << "within base..base + moddepth";
    }
    // A delay that stood still would pass the range check above, so the trace must also cover a
    // fair part of its 0.6 ms.
    EXPECT_GT (*std::max_element (trace.begin(), trace.end()) - *std::min_element (trace.begin(), trace.end()), 0.1f)
        << "it walks";

    module->resetState();
    EXPECT_EQ (delayTrace (*module, 1, 20000), trace) << "a reset replays the walk";

    lw::Graph other;
    // The twin took a seed of its own when it was made, so equal traces show that the restored
    // seed replaces it fully.
    auto twin = makeReady<ModDiffuserProcessor> (other, 44100.0f);
    useSeed (*twin, 12345u);
    EXPECT_EQ (delayTrace (*twin, 1, 20000), trace);
}

TEST (ModDiffuser, TheShiftRegisterStepsEverySixtyFourSamplesUnlessFrozen)
{
    lw::Graph graph;
    auto module = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
    useSeed (*module, 0x2468ACE0u);
    const auto start = module->noiseRegisterValue();

    // The count towards the next step begins at the restart in useSeed: 63 samples leave the
    // register alone and the 64th moves it.
    for (int n = 0; n < 63; ++n)
        runSample (*module, { 0.0f });
    EXPECT_EQ (module->noiseRegisterValue(), start);
    runSample (*module, { 0.0f });
    EXPECT_EQ (module->noiseRegisterValue(), proc::stepNoiseRegister (start));

    setParameter (*module, "moddepth", 0.0f);
    // One sample runs first so that the module takes up the new depth before the register is read.
    // The 500 samples that follow would hold at least seven steps if it were still running.
    runSample (*module, { 0.0f });
    const auto frozen = module->noiseRegisterValue();
    for (int n = 0; n < 500; ++n)
        runSample (*module, { 0.0f });
    EXPECT_EQ (module->noiseRegisterValue(), frozen);
    EXPECT_TRUE (module->isFrozen());
}

TEST (ModDiffuser, WithoutModulationSpanEverySectionMovesAtExactlyTheModRate)
{
    lw::Graph graph;
    auto module = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
    setParameter (*module, "modratespan", 0.0f);
    setParameter (*module, "moddepth", 5.0f);

    for (int n = 0; n < 5000; ++n)
    {
        runSample (*module, { 0.0f });
        for (std::int32_t i = 0; i < 2; ++i)
        {
            // A section may be standing still, and then it has no rate to check.
            if (module->speed (i) != 0.0f)
            {
                // The rate is spread over the samples of a second, so 15 at 44100 Hz is about
                // 0.00034 per sample; the sign is dropped because a section moves both ways.
                ASSERT_FLOAT_EQ (std::abs (module->speed (i)), 15.0f / 44100.0f) << n;
            }
        }
    }

    // With the full span the rate factor scales it.
    setParameter (*module, "modratespan", 1.0f);
    for (int n = 0; n < 2000; ++n)
    {
        runSample (*module, { 0.0f });
        for (std::int32_t i = 0; i < 2; ++i)
        {
            if (module->speed (i) != 0.0f)
            {
                // The factor is read after the sample and must be the one its speed was made with:
                // a factor of 0.98 gives 15 * 0.98 / 44100, about 0.000333.
                ASSERT_NEAR (std::abs (module->speed (i)), 15.0f * module->rateFactor (i) / 44100.0f, 1.0e-9f) << n;
            }
        }
    }
}

// Frozen (no depth or no rate) the mod diffuser is the diffusor, sample for sample.
TEST (ModDiffuser, FrozenItPlaysExactlyLikeTheDiffusor)
{
    for (const auto* frozenBy : { "moddepth", "modrate" })
    {
        SCOPED_TRACE (frozenBy);
        lw::Graph graph;
        auto diffuser = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
        auto diffusor = makeReady<proc::DiffusorProcessor> (graph, 44100.0f);

        for (auto* module : { static_cast<lw::NodeProcessor*> (diffuser.get()), static_cast<lw::NodeProcessor*> (diffusor.get()) })
        {
            // The third section has to exist before delays[3].g can be set; the keys count
            // sections from 1, while the accessors count from 0.
            module->resizePinGroup ("delays", 3);
            setParameter (*module, "delays[1].delayamt", 12.3f);
            setParameter (*module, "delays[2].delayamt", 7.7f);
            setParameter (*module, "delays[3].g", -0.6f);
            setParameter (*module, "diffusion", 0.8f);
        }
        setParameter (*diffuser, frozenBy, 0.0f);

        for (int n = 0; n < 6000; ++n)
        {
            // Impulses over a quiet sine keep the lines filled. The three delays add up to about
            // 63.8 ms, or 2812 samples, so 6000 samples pass through the whole chain and compare
            // its output as well.
            const auto input = (n % 331 == 0 ? 1.0f : 0.0f) + 0.1f * std::sin (0.05f * static_cast<float> (n));
            ASSERT_EQ (runSample (*diffuser, { input }), runSample (*diffusor, { input })) << n;
        }
    }
}

TEST (ModDiffuser, SectionsAtTheLongestDelayDoNotMove)
{
    lw::Graph graph;
    auto module = makeReady<ModDiffuserProcessor> (graph, 44100.0f);
    setParameter (*module, "size", 1.0f);
    // With size 1 the target would be the full 600 ms, which is cut to the longest delay, about
    // 185.71 ms or 8190 samples at this rate.
    setParameter (*module, "delays[1].delayamt", 600.0f);
    setParameter (*module, "moddepth", 20.0f);
    // The reset puts the section on its new target at once; otherwise the first samples could
    // still be gliding there from the old delay.
    module->resetState();

    EXPECT_NEAR (module->longestDelayMs(), 185.71428f, 1.0e-3f);
    EXPECT_NEAR (module->sectionTarget (0), 185.71428f, 1.0e-3f);
    for (int n = 0; n < 3000; ++n)
    {
        runSample (*module, { 0.3f });
        // The walk runs upwards from the base, and a base already at the longest delay leaves no
        // room for it, even with a depth of 20.
        ASSERT_EQ (module->currentDelay (0), module->sectionTarget (0)) << n;
    }
}

// A span runs section after section, each replaying the shared noise register from the span's
// start; the samples and the walks are those of the per-sample steps bit for bit, across the
// register's steps every 64 samples, with settings changed between spans and while frozen.
TEST (ModDiffuser, SpansGiveTheSamplesOfPerSampleSteps)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    struct Case { const char* what; Settings settings, later; };
    const Case cases[] {
        { "default walk", {}, { { "moddepth", 2.0f } } },
        { "deep, fast and wild", { { "moddepth", 8.0f }, { "modrate", 90.0f }, { "chaos", 1.0f } }, { { "chaos", 0.3f } } },
        { "gliding to a new size", { { "gliderate", 0.9f }, { "moddepth", 3.0f } }, { { "size", 0.3f } } },
        { "frozen, then walking", { { "modrate", 0.0f } }, { { "modrate", 40.0f } } },
    };

    const auto input = nimbrel::test::reverb::awkwardDiffuserInput (12000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lw::Graph graph;
        auto bySpan = makeReady<ModDiffuserProcessor> (graph, 48000.0f);
        auto bySample = makeReady<ModDiffuserProcessor> (graph, 48000.0f);
        for (auto* module : { bySpan.get(), bySample.get() })
        {
            module->resizePinGroup ("delays", 5);
            // Both modules need the same seed, since each took a different one when made. It is
            // set after the resize, so the restart covers all five sections.
            useSeed (*module, 0x5EED1234u);
            for (const auto& [key, value] : c.settings)
                setParameter (*module, key, value);
        }

        nimbrel::test::reverb::expectSpansGiveSampleSteps (*bySpan, *bySample, input, [&] (std::size_t step)
        {
            // Both modules get the new settings in the same call, so the change falls on the same
            // sample for each.
            if (step == 40)
                for (auto* module : { bySpan.get(), bySample.get() })
                    for (const auto& [key, value] : c.later)
                        setParameter (*module, key, value);
        });

        // The samples alone might not yet show a register or a walk that has drifted, so the state
        // left behind is compared too.
        EXPECT_EQ (bySpan->noiseRegisterValue(), bySample->noiseRegisterValue());
        for (std::int32_t i = 0; i < 5; ++i)
            EXPECT_EQ (bySpan->currentDelay (i), bySample->currentDelay (i)) << "section " << i;
    }
}

} // namespace

// Two SK20 solvers and engines run side by side must give, to the bit, what each gives alone:
// the integrator step over every mode with different gains and signals per side, zero and
// subnormal states, settings that cannot share a solve, and whole engines with their glides,
// resamplers and a cutoff that moves every sample.

#include "processors/filters/Sk20Engine.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

std::uint32_t pairBits (float value) { return std::bit_cast<std::uint32_t> (value); }

// A signal per side: a sine, noise, silence after a while, or a tiny one that leaves subnormals.
struct PairSignal
{
    float amplitude = 1.0f;
    float rate = 0.3f;
    int silentFrom = 1 << 30;

    float at (int n, std::mt19937& noise) const
    {
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        if (n >= silentFrom)
            return 0.0f;
        return amplitude * (n % 300 < 200 ? std::sin (rate * static_cast<float> (n)) : sample (noise));
    }
};

// Steps a pair and two single integrators over `samples` and compares outputs and states.
void expectPairedStepsEqualSingle (const Sk20StepCoefficients& c1, const Sk20StepCoefficients& c2, const PairSignal& s1,
                                   const PairSignal& s2, int samples, const char* what)
{
    std::mt19937 noise1 (3), noise2 (4);
    Sk20Integrators paired1, paired2, single1, single2;

    for (int n = 0; n < samples; ++n)
    {
        const auto v1 = s1.at (n, noise1), v2 = s2.at (n, noise2);
        auto y1 = 0.0f, y2 = 0.0f;
        Sk20Integrators::stepPair (paired1, v1, c1, y1, paired2, v2, c2, y2);
        const auto expected1 = single1.step (v1, c1);
        const auto expected2 = single2.step (v2, c2);

        ASSERT_EQ (pairBits (y1), pairBits (expected1)) << what << ", sample " << n;
        ASSERT_EQ (pairBits (y2), pairBits (expected2)) << what << ", sample " << n;
        ASSERT_EQ (pairBits (paired1.p1), pairBits (single1.p1)) << what << ", sample " << n;
        ASSERT_EQ (pairBits (paired1.p2), pairBits (single1.p2)) << what << ", sample " << n;
        ASSERT_EQ (pairBits (paired2.p1), pairBits (single2.p1)) << what << ", sample " << n;
        ASSERT_EQ (pairBits (paired2.p2), pairBits (single2.p2)) << what << ", sample " << n;
    }
}

// Every mode and clipper, each side with its own gains (so that the two lanes stop iterating at
// different times, one of them at a singular Jacobian or on the box's edge) and its own signal,
// loud, tiny or silent; with subnormals kept and flushed as the plug-in runs.
TEST (Sk20PairedSolver, EachLaneGivesTheSingleStepsBitsOverModesGainsAndSignals)
{
    struct Gains
    {
        float h1, k1, h2, k2;
    };
    const Gains gains[] {
        { 0.2f, 1.1f, 0.2f, 1.1f },     // the same
        { 0.01f, 0.0f, 0.7f, 2.0f },    // far apart: the lanes converge after different counts
        { 1.5f, 2.0f, 0.2f, 1.1f },
        { 3.5f, 2.0f, 0.0f, 0.0f },     // a wild one beside one that holds its state
        { 0.7f, 1.6f, 3.5f, 1.1f },
    };
    const PairSignal signals[][2] {
        { { 1.0f, 0.3f }, { 1.0f, 0.3f } },
        { { 60.0f, 0.3f }, { 0.001f, 0.05f } },
        { { 1.0e-40f, 0.3f }, { 1.0f, 0.2f } },           // subnormal input on one side
        { { 1.0f, 0.3f, 150 }, { 1.0e-37f, 0.1f } },     // one side falls silent, the other decays
        { { 0.0f, 0.3f }, { 60.0f, 0.7f } },              // one side muted throughout
    };

    for (const auto flushed : { false, true })
    {
        std::optional<juce::ScopedNoDenormals> flushing;
        if (flushed)
            flushing.emplace();

        for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
            for (const auto clipper : { Sk20Settings::hardClipper, Sk20Settings::softClipper })
                for (const auto& g : gains)
                    for (const auto& signal : signals)
                    {
                        const Sk20StepCoefficients c1 { g.h1, g.k1, type, Sk20Settings::tanhSaturation, clipper };
                        const Sk20StepCoefficients c2 { g.h2, g.k2, type, Sk20Settings::tanhSaturation, clipper };
                        const auto what = testing::Message() << "flushed " << flushed << ", type " << type << ", clipper "
                                                             << clipper << ", h " << g.h1 << "/" << g.h2 << ", k " << g.k1
                                                             << "/" << g.k2 << ", amplitudes " << signal[0].amplitude << "/"
                                                             << signal[1].amplitude;
                        expectPairedStepsEqualSingle (c1, c2, signal[0], signal[1], 400, what.GetString().c_str());
                        if (HasFatalFailure())
                            return;
                    }
    }
}

// Zero and subnormal states of either sign, where the single step adds a mode's zero input to
// the state: each lane of a pair gives the single step's bits from every such state.
TEST (Sk20PairedSolver, ZeroAndSubnormalStatesInEitherLaneGiveTheSingleStepsBits)
{
    const auto tiny = std::numeric_limits<float>::denorm_min() * 3.0f;
    const auto smallest = std::numeric_limits<float>::min();
    const float values[] { 0.0f, -0.0f, tiny, -tiny, smallest, 0.25f };

    for (const auto flushed : { false, true })
    {
        std::optional<juce::ScopedNoDenormals> flushing;
        if (flushed)
            flushing.emplace();

        for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
            for (const auto clipper : { Sk20Settings::hardClipper, Sk20Settings::softClipper })
                for (const auto p1 : values)
                    for (const auto p2 : values)
                        for (const auto v : values)
                        {
                            const Sk20StepCoefficients c1 { 0.2f, 1.1f, type, Sk20Settings::tanhSaturation, clipper };
                            const Sk20StepCoefficients c2 { 0.3f, 0.0f, type, Sk20Settings::tanhSaturation, clipper };
                            Sk20Integrators paired1, paired2, single1, single2;
                            paired1.p1 = single1.p1 = p1;
                            paired1.p2 = single1.p2 = p2;
                            // The other lane holds the mirrored state and input.
                            paired2.p1 = single2.p1 = p2;
                            paired2.p2 = single2.p2 = -p1;

                            auto y1 = 0.0f, y2 = 0.0f;
                            Sk20Integrators::stepPair (paired1, v, c1, y1, paired2, -v, c2, y2);
                            const auto expected1 = single1.step (v, c1);
                            const auto expected2 = single2.step (-v, c2);
                            const auto what = testing::Message() << "flushed " << flushed << ", type " << type << ", clipper "
                                                                 << clipper << ", p1 " << p1 << ", p2 " << p2 << ", v " << v;
                            ASSERT_EQ (pairBits (y1), pairBits (expected1)) << what;
                            ASSERT_EQ (pairBits (y2), pairBits (expected2)) << what;
                            ASSERT_EQ (pairBits (paired1.p1), pairBits (single1.p1)) << what;
                            ASSERT_EQ (pairBits (paired1.p2), pairBits (single1.p2)) << what;
                            ASSERT_EQ (pairBits (paired2.p1), pairBits (single2.p1)) << what;
                            ASSERT_EQ (pairBits (paired2.p2), pairBits (single2.p2)) << what;
                        }
    }
}

// Steps that cannot share a solve (another mode, clipper or saturation on one side) run one
// after the other: still the single steps' bits.
TEST (Sk20PairedSolver, StepsThatCannotShareASolveRunOneAfterTheOther)
{
    const Sk20StepCoefficients base { 0.3f, 1.4f, Sk20Settings::lowpass, Sk20Settings::tanhSaturation, Sk20Settings::hardClipper };
    auto otherType = base, otherClipper = base, atan = base, bothAtan = base;
    otherType.type = Sk20Settings::bandpass;
    otherClipper.clipper = Sk20Settings::softClipper;
    atan.saturation = Sk20Settings::atanSaturation;

    EXPECT_TRUE (Sk20Integrators::solveSideBySide (base, base));
    for (const auto* other : { &otherType, &otherClipper, &atan })
        EXPECT_FALSE (Sk20Integrators::solveSideBySide (base, *other));

    bothAtan.saturation = Sk20Settings::atanSaturation;
    const PairSignal loud { 4.0f, 0.3f }, quiet { 0.5f, 0.11f };
    expectPairedStepsEqualSingle (base, otherType, loud, quiet, 300, "another mode");
    expectPairedStepsEqualSingle (otherClipper, base, loud, quiet, 300, "another clipper");
    expectPairedStepsEqualSingle (atan, base, loud, quiet, 300, "atan beside tanh");
    expectPairedStepsEqualSingle (bothAtan, atan, loud, quiet, 300, "atan on both sides");
}

// Whole engines: glide, drive, resamplers and post gain around the paired steps, a cutoff that
// moves every sample (as a modulated one does) differently on each side, and pairs that fall
// back: another oversampling factor, an engine not configured yet.
TEST (Sk20PairedEngines, ProcessPairGivesWhatEachEngineGivesAlone)
{
    struct Side
    {
        std::int32_t type = Sk20Settings::lowpass;
        std::int32_t oversampling = 2;
        bool inertia = true;
        float cutoff = 0.16f, resonance = 0.55f, driveDb = 8.0f;
        float sweep = 0.05f;   // how far the cutoff moves with the sine that modulates it
        bool configured = true;
    };
    struct Case
    {
        const char* what;
        Side first, second;
    };

    const Case cases[] {
        { "the factory stereo pair", {}, { .sweep = -0.05f } },
        { "different cutoffs and resonances", { .cutoff = 0.7f, .resonance = 0.9f }, { .cutoff = 0.05f, .resonance = 0.0f } },
        { "highpass without oversampling", { .type = Sk20Settings::highpass, .oversampling = 1, .inertia = false },
          { .type = Sk20Settings::highpass, .oversampling = 1, .driveDb = 24.0f } },
        { "bandpass at eight times", { .type = Sk20Settings::bandpass, .oversampling = 8 },
          { .type = Sk20Settings::bandpass, .oversampling = 8, .cutoff = 0.9f } },
        { "different modes share no solve", { .type = Sk20Settings::bandpass }, { .type = Sk20Settings::highpass } },
        { "different factors run apart", { .oversampling = 2 }, { .oversampling = 3 } },
        { "one engine not configured", {}, { .configured = false } },
    };

    for (const auto& c : cases)
    {
        Sk20Engine paired1, paired2, single1, single2;
        std::mt19937 noise (9);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

        const auto configure = [] (const Side& side, int n, Sk20Engine& a, Sk20Engine& b)
        {
            if (! side.configured)
                return;
            Sk20Settings settings;
            settings.type = side.type;
            settings.oversampling = side.oversampling;
            settings.inertia = side.inertia;
            settings.cutoff = side.cutoff + side.sweep * std::sin (0.01f * static_cast<float> (n));
            settings.resonance = side.resonance;
            settings.driveDb = side.driveDb;
            a.configure (settings);
            b.configure (settings);
        };

        for (int n = 0; n < 2000; ++n)
        {
            configure (c.first, n, paired1, single1);
            configure (c.second, n, paired2, single2);
            const auto x1 = n < 1500 ? sample (noise) : 0.0f;
            const auto x2 = 0.8f * std::sin (0.05f * static_cast<float> (n));

            auto y1 = 0.0f, y2 = 0.0f;
            Sk20Engine::processPair (paired1, x1, y1, paired2, x2, y2);
            const auto expected1 = single1.process (x1);
            const auto expected2 = single2.process (x2);
            ASSERT_EQ (pairBits (y1), pairBits (expected1)) << c.what << ", sample " << n;
            ASSERT_EQ (pairBits (y2), pairBits (expected2)) << c.what << ", sample " << n;
        }
    }
}

} // namespace

// The mod disperser: its designs (continuous, grouped, tuned biquad) against their formulas, the
// chain it plays against a direct double-precision chain, how a new design takes over (static,
// glide, crossfade), and the road of its settings to the audio side (one waiting snapshot per
// module, latest wins).

#include "ProcessorHarness.h"
#include "../reverb/ReverbTestSupport.h"

#include "processors/filters/DisperserDesign.h"
#include "processors/filters/ModDisperserProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;
namespace lw = Quorvane::Loomwork;
using proc::DisperserDesign;
using proc::DisperserSettings;
using proc::ModDisperserProcessor;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;
using nimbrel::test::reverb::drainCommands;
using nimbrel::test::reverb::makeReady;

using DisperserValues = std::vector<std::pair<std::string, float>>;

// One step with the modulation input at `mod`.
float disperserStep (ModDisperserProcessor& module, float x, float mod = 0.0f)
{
    module.beginModulationInputCycle();
    module.accumulateModulationInput (0, mod);
    return runSample (module, { x });
}

std::shared_ptr<ModDisperserProcessor> makeDisperser (lw::Graph& graph, const DisperserValues& values, float rateHz = 48000.0f)
{
    auto module = makeReady<ModDisperserProcessor> (graph, rateHz);
    for (const auto& [key, value] : values)
        setParameter (*module, key, value);
    module->resetState();   // every engine cleared, the settings in force
    return module;
}

// A deterministic input with a broad spectrum.
float disperserInput (int n)
{
    return 0.5f * std::sin (0.043f * static_cast<float> (n)) + 0.25f * std::sin (1.7f * static_cast<float> (n))
           + (n % 331 == 0 ? 0.4f : 0.0f);
}

//==============================================================================
// Designs

TEST (DisperserDesign, DefaultsLieOnTheirCurveBetween0Point505And0Point985)
{
    const auto design = proc::buildDisperserDesign (DisperserSettings {}, 44100.0f);

    EXPECT_EQ (design.mode, 0);
    EXPECT_EQ (design.stageCount, 80);
    EXPECT_NEAR (design.coefficients[0], -0.508f, 1.0e-6f);
    EXPECT_NEAR (design.coefficients[79], -0.982f, 1.0e-6f);
    for (std::size_t i = 80; i < design.coefficients.size(); ++i)
        ASSERT_EQ (design.coefficients[i], 0.0f) << i;
    EXPECT_EQ (design.biquadA2, 0.0f);
    EXPECT_EQ (design.biquadA1, 0.0f);

    // Amount 0.65 without modulation scales every coefficient by 0.8775.
    EXPECT_FLOAT_EQ (proc::shapedDisperserAmount (0.65f), 0.8775f);
}

// Each row: settings changed from the defaults, and the coefficient of stage 0 and of the last
// stage (x = 0.5 / n and (n - 0.5) / n on lo + (hi - lo) x^A).
TEST (DisperserDesign, BoundsCurveAndDirectionFollowTheirFormulas)
{
    struct Case
    {
        const char* what;
        DisperserSettings settings;
        float first, last;
    };
    const auto with = [] (auto change) { DisperserSettings s; change (s); return s; };
    const auto curveOf = [] (float lo, float hi, float exponent, float x) { return lo + (hi - lo) * std::pow (x, exponent); };

    const Case cases[] {
        { "LF late flips the sign", with ([] (auto& s) { s.direction = 1; }), 0.508f, 0.982f },
        { "spread 0 gives one value", with ([] (auto& s) { s.spread = 0.0f; }), -0.75f, -0.75f },
        { "character 0 centres on 0.55", with ([] (auto& s) { s.character = 0.0f; s.spread = 0.2f; }),
          -(0.48f + 0.14f * 0.5f / 80.0f), -(0.48f + 0.14f * 79.5f / 80.0f) },
        { "character above 1 counts as 1, hi stops at 0.985", with ([] (auto& s) { s.character = 3.0f; }),
          -(0.705f + 0.28f * 0.5f / 80.0f), -(0.705f + 0.28f * 79.5f / 80.0f) },
        { "curve 0 gives x^0.25", with ([] (auto& s) { s.curve = 0.0f; s.stageCount = 4; }),
          -curveOf (0.505f, 0.985f, 0.25f, 0.125f), -curveOf (0.505f, 0.985f, 0.25f, 0.875f) },
        { "curve 1 gives x^4", with ([] (auto& s) { s.curve = 1.0f; s.stageCount = 4; }),
          -curveOf (0.505f, 0.985f, 4.0f, 0.125f), -curveOf (0.505f, 0.985f, 4.0f, 0.875f) },
        { "one stage sits in the middle", with ([] (auto& s) { s.stageCount = 1; }), -0.745f, -0.745f },
        { "stage counts above 128 count as 128", with ([] (auto& s) { s.stageCount = 500; }),
          -(0.505f + 0.48f * 0.5f / 128.0f), -(0.505f + 0.48f * 127.5f / 128.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto design = proc::buildDisperserDesign (c.settings, 48000.0f);
        const auto last = static_cast<std::size_t> (design.stageCount - 1);
        EXPECT_NEAR (design.coefficients[0], c.first, 2.0e-6f);
        EXPECT_NEAR (design.coefficients[last], c.last, 2.0e-6f);
        for (std::size_t i = 0; i <= last; ++i)
        {
            ASSERT_GE (std::abs (design.coefficients[i]), 0.2f) << i;
            ASSERT_LE (std::abs (design.coefficients[i]), 0.985f) << i;
        }
    }
}

TEST (DisperserDesign, GroupedStagesShareTheCoefficientOfTheirGroupsMiddle)
{
    DisperserSettings settings;
    settings.mode = 1;
    const auto design = proc::buildDisperserDesign (settings, 44100.0f);

    const float groupMiddles[] { 0.125f, 0.375f, 0.625f, 0.875f };
    for (std::size_t i = 0; i < 80; ++i)
        ASSERT_FLOAT_EQ (design.coefficients[i], -(0.505f + 0.48f * groupMiddles[i / 20])) << i;

    // More groups than stages: every stage a group of its own position.
    settings.stageCount = 3;
    settings.groupCount = 16;
    const auto fine = proc::buildDisperserDesign (settings, 44100.0f);
    EXPECT_FLOAT_EQ (fine.coefficients[0], -(0.505f + 0.48f * 2.5f / 16.0f));
    EXPECT_FLOAT_EQ (fine.coefficients[2], -(0.505f + 0.48f * 13.5f / 16.0f));
}

TEST (DisperserDesign, TheTunedBiquadFollowsFrequencyAndPinch)
{
    struct Case { float frequencyHz, pinch, rateHz, a2, a1; };
    const auto expected = [] (double f, double q, double rate) -> std::pair<float, float>
    {
        const auto w = 2.0 * std::numbers::pi * f / rate;
        const auto alpha = std::sin (w) / (2.0 * q);
        return { static_cast<float> ((1.0 - alpha) / (1.0 + alpha)), static_cast<float> (-2.0 * std::cos (w) / (1.0 + alpha)) };
    };

    const Case cases[] {
        { 3000.0f, 0.5f, 44100.0f, 0.41390f, -1.28670f },
        { 20000.0f, 0.5f, 32000.0f, expected (0.49 * 32000.0, 0.5, 32000.0).first, expected (0.49 * 32000.0, 0.5, 32000.0).second },
        { 5.0f, 20.0f, 48000.0f, expected (20.0, 10.0, 48000.0).first, expected (20.0, 10.0, 48000.0).second },
        { 1000.0f, 0.0f, 48000.0f, expected (1000.0, 0.05, 48000.0).first, expected (1000.0, 0.05, 48000.0).second },
        { 3000.0f, 0.5f, 0.0f, 0.41390f, -1.28670f },   // no rate: 44100
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequencyHz);
        DisperserSettings settings;
        settings.mode = 2;
        settings.frequencyHz = c.frequencyHz;
        settings.pinch = c.pinch;
        const auto design = proc::buildDisperserDesign (settings, c.rateHz);
        EXPECT_NEAR (design.biquadA2, c.a2, 2.0e-5f);
        EXPECT_NEAR (design.biquadA1, c.a1, 2.0e-5f);
        EXPECT_TRUE (std::all_of (design.coefficients.begin(), design.coefficients.end(), [] (float g) { return g == 0.0f; }));
    }
}

TEST (DisperserDesign, AmountShapeGlideCoefficientAndFadeLength)
{
    const std::pair<float, float> shapes[] { { -0.35f, 0.0f }, { 0.0f, 0.0f }, { 0.5f, 0.75f }, { 1.0f, 1.0f }, { 1.7f, 1.0f } };
    for (const auto& [a, s] : shapes)
        EXPECT_FLOAT_EQ (proc::shapedDisperserAmount (a), s) << a;

    struct Case { float glideMs, rateHz, k; std::int32_t fade; };
    const Case cases[] {
        { 50.0f, 44100.0f, 1.0f - std::exp (-1.0f / 2205.0f), 2205 },
        { 0.0f, 44100.0f, 1.0f, 1 },
        { 0.01f, 44100.0f, 1.0f - std::exp (-1.0f), 1 },     // under one sample
        { 5000.0f, 48000.0f, 1.0f - std::exp (-1.0f / 96000.0f), 96000 },   // held at 2000 ms
        { 10.0f, 0.0f, 1.0f - std::exp (-1.0f / 441.0f), 441 },            // no rate: 44100
        { 0.0113f, 44100.0f, 1.0f - std::exp (-1.0f), 1 },   // 0.498 samples rounds to 0, at least 1
        { 0.0114f, 44100.0f, 1.0f - std::exp (-1.0f), 1 },   // 0.503 rounds to 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.glideMs);
        EXPECT_NEAR (proc::disperserGlideCoefficient (c.glideMs, c.rateHz), c.k, 1.0e-7f);
        EXPECT_EQ (proc::disperserFadeLength (c.glideMs, c.rateHz), c.fade);
    }
    EXPECT_NEAR (proc::disperserGlideCoefficient (50.0f, 44100.0f), 0.000453f, 5.0e-7f);
}

TEST (DisperserDesign, TheCrossfadeFollowsTheSmoothStep)
{
    struct Case { std::int32_t position, length; float share; };
    const Case cases[] {
        { 0, 5, 0.0f }, { 1, 5, 0.15625f }, { 2, 5, 0.5f }, { 3, 5, 0.84375f }, { 4, 5, 1.0f }, { 9, 5, 1.0f },
        { 0, 1, 1.0f }, { 0, 0, 1.0f }, { 1, 2, 1.0f }, { 0, 2, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (proc::disperserCrossfadeShare (c.position, c.length), c.share) << c.position << " of " << c.length;
}

//==============================================================================
// The chain

// The one-sample chain against the same chain in double precision, for the defaults.
TEST (ModDisperser, TheDefaultChainMatchesADirectChain)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, {}, 44100.0f);
    const auto design = proc::buildDisperserDesign (DisperserSettings {}, 44100.0f);

    std::vector<double> memory (80, 0.0);
    double energy = 0.0;
    for (int n = 0; n < 8000; ++n)
    {
        auto x = n == 0 ? 1.0 : 0.0;
        for (std::size_t i = 0; i < 80; ++i)
        {
            const auto g = static_cast<double> (design.coefficients[i]) * 0.8775;
            const auto y = memory[i] - g * x;
            memory[i] = x + g * y;
            x = y;
        }
        const auto out = disperserStep (*module, n == 0 ? 1.0f : 0.0f);
        ASSERT_NEAR (out, x, 2.0e-5) << n;
        energy += static_cast<double> (out) * out;
    }
    EXPECT_NEAR (energy, 1.0, 1.0e-3) << "an all-pass chain keeps the impulse's energy";
}

TEST (ModDisperser, TunedBiquadStagesMatchADirectBiquadChain)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, { { "mode", 2 }, { "stages", 6 }, { "frequency", 1500 }, { "pinch", 2 }, { "amount", 1 } });

    const auto w = 2.0 * std::numbers::pi * 1500.0 / 48000.0;
    const auto alpha = std::sin (w) / 4.0;
    const auto a2 = (1.0 - alpha) / (1.0 + alpha);
    const auto a1 = -2.0 * std::cos (w) / (1.0 + alpha);
    std::vector<std::array<double, 4>> state (6, std::array<double, 4> {});

    for (int n = 0; n < 4000; ++n)
    {
        auto x = static_cast<double> (disperserInput (n));
        for (auto& [x1, x2, y1, y2] : state)
        {
            const auto y = a2 * x + a1 * x1 + x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            x = y;
        }
        ASSERT_NEAR (disperserStep (*module, disperserInput (n)), x, 2.0e-4) << n;
    }
}

// At amount 0 (or a modulation that pulls the amount below 0) every one-sample stage is a pure
// one-sample delay and every biquad stage a two-sample one.
TEST (ModDisperser, AtAmountZeroTheChainIsAPureDelay)
{
    struct Case { const char* what; DisperserValues values; float mod; int delay; };
    const Case cases[] {
        { "80 stages", { { "amount", 0 } }, 0.0f, 80 },
        { "128 grouped stages", { { "amount", 0 }, { "mode", 1 }, { "stages", 128 } }, 0.0f, 128 },
        { "one stage", { { "amount", 0 }, { "stages", 1 } }, 0.0f, 1 },
        { "10 biquads", { { "amount", 0 }, { "mode", 2 }, { "stages", 10 } }, 0.0f, 20 },
        { "modulation -1 at modamt 1", { { "modamt", 1 } }, -1.0f, 80 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lw::Graph graph;
        auto module = makeDisperser (graph, c.values);
        for (int n = 0; n < 400; ++n)
            ASSERT_EQ (disperserStep (*module, disperserInput (n), c.mod), n >= c.delay ? disperserInput (n - c.delay) : 0.0f) << n;
    }
}

TEST (ModDisperser, BadInputsAndModulationLeaveOnlyFiniteOutputs)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto mode : { 0.0f, 2.0f })
    {
        lw::Graph graph;
        auto module = makeDisperser (graph, { { "mode", mode }, { "modamt", 1 } });
        for (int n = 0; n < 2000; ++n)
        {
            const auto x = n == 10 ? nan : (n == 20 ? inf : (n % 50 == 0 ? 3.0e38f : disperserInput (n)));
            const auto mod = n == 30 ? nan : (n == 40 ? -inf : 0.5f);
            ASSERT_TRUE (std::isfinite (disperserStep (*module, x, mod))) << n;
        }
        // Once the bad samples have passed, the chain plays on.
        EXPECT_NE (disperserStep (*module, 0.5f), 0.0f);
    }
}

// A burst at the float limit overflows some stage; what it leaves behind must die away with the
// input rather than overflow again at every sample. The one-sample modes hold their memory
// within +-8; the biquad stages clear theirs on an overflow.
TEST (ModDisperser, ABurstNearTheFloatLimitLeavesNoTailBehind)
{
    for (const auto mode : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        lw::Graph graph;
        auto module = makeDisperser (graph, { { "mode", mode } });

        for (int n = 0; n < 480; ++n)
            (void) disperserStep (*module, n % 2 == 0 ? 1.0e38f : -1.0e38f);

        double energy = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            const auto y = static_cast<double> (disperserStep (*module, 0.0f));
            ASSERT_TRUE (std::isfinite (y)) << n;
            if (n >= 24000)
                energy += y * y;
        }
        EXPECT_LT (std::sqrt (energy / 24000.0), 1.0e-6);

        // It still plays.
        for (int n = 0; n < 200; ++n)
            (void) disperserStep (*module, disperserInput (n));
        EXPECT_NE (disperserStep (*module, 0.5f), 0.0f);
    }
}

//==============================================================================
// How a new design takes over

TEST (ModDisperser, AGlideMovesEveryValueByTheGlideCoefficient)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, {}, 44100.0f);
    const auto before = module->player().currentDesign();

    setParameter (*module, "character", 1.0f);
    setParameter (*module, "amount", 0.25f);
    disperserStep (*module, 0.0f);   // takes the snapshot, then one glide step

    const auto& target = module->player().targetDesign();
    EXPECT_FLOAT_EQ (target.coefficients[0], -(0.705f + 0.28f * 0.5f / 80.0f));
    EXPECT_FLOAT_EQ (target.amount, 0.25f);
    EXPECT_FALSE (module->player().isFading());

    // Against the exact curve in double; the glide in single precision drifts by a few 1e-6
    // over thousands of steps.
    const auto k = 1.0 - std::exp (-1.0 / 2205.0);
    const auto expectAfter = [&] (int steps)
    {
        const auto share = std::pow (1.0 - k, steps);
        const auto& current = module->player().currentDesign();
        for (const auto i : { 0, 40, 79 })
        {
            const auto from = static_cast<double> (before.coefficients[static_cast<std::size_t> (i)]);
            const auto to = static_cast<double> (target.coefficients[static_cast<std::size_t> (i)]);
            EXPECT_NEAR (current.coefficients[static_cast<std::size_t> (i)], to + (from - to) * share, 1.0e-3 * std::abs (from - to) + 1.0e-5)
                << steps << " steps, stage " << i;
        }
        EXPECT_NEAR (current.amount, 0.25 + 0.4 * share, 1.0e-4) << steps;
    };

    expectAfter (1);
    for (int n = 1; n < 2205; ++n)
        disperserStep (*module, 0.0f);
    expectAfter (2205);   // 1/e of the way left
    for (int n = 0; n < 2205; ++n)
        disperserStep (*module, 0.0f);
    expectAfter (4410);
}

// Each row: motion and glide, the change, and whether it crossfades.
TEST (ModDisperser, OnlyNewStagesUnderCrossfadeOrANewShapeCrossfade)
{
    struct Case { const char* what; float motion, glideMs; const char* key; float value; bool fades; bool currentIsTarget; };
    const Case cases[] {
        { "static, new values switch at once", 0, 50, "character", 0.9f, false, true },
        { "static, a new stage count still crossfades", 0, 50, "stages", 30, true, false },
        { "glide, a new mode crossfades", 1, 50, "mode", 2, true, false },
        { "glide of 0 ms, new values heard at once", 1, 0, "spread", 0.2f, false, true },
        { "glide, new values glide", 1, 50, "spread", 0.2f, false, false },
        { "crossfade, new values crossfade", 2, 50, "curve", 0.8f, true, false },
        { "crossfade, a new amount does not", 2, 50, "amount", 0.3f, false, true },
        { "crossfade, a new modamt does not", 2, 50, "modamt", 0.3f, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lw::Graph graph;
        auto module = makeDisperser (graph, { { "motion", c.motion }, { "glide", c.glideMs } }, 44100.0f);
        for (int n = 0; n < 100; ++n)
            disperserStep (*module, disperserInput (n));

        setParameter (*module, c.key, c.value);
        disperserStep (*module, 0.0f);
        const auto& player = module->player();
        EXPECT_EQ (player.isFading(), c.fades);
        if (c.fades)
        {
            EXPECT_EQ (player.fadeLength(), 2205);
        }
        else
        {
            EXPECT_EQ (player.currentDesign().hasSameStages (player.targetDesign())
                           && player.currentDesign().amount == player.targetDesign().amount,
                       c.currentIsTarget);
        }
    }
}

// During a crossfade the output is the old chain plus the smooth-step share of the difference
// to the new chain, which starts from cleared stages; after it the new chain alone plays.
TEST (ModDisperser, ACrossfadeMixesTheOldAndTheNewChainsAlongTheSmoothStep)
{
    const DisperserValues common { { "motion", 2 }, { "glide", 10 } };   // 480 samples at 48 kHz
    lw::Graph graph, oldGraph, newGraph;
    auto module = makeDisperser (graph, common);
    auto oldChain = makeDisperser (oldGraph, common);

    int n = 0;
    for (; n < 700; ++n)
        ASSERT_EQ (disperserStep (*module, disperserInput (n)), disperserStep (*oldChain, disperserInput (n)));

    auto changed = common;
    changed.emplace_back ("stages", 33);
    changed.emplace_back ("direction", 1);
    auto newChain = makeDisperser (newGraph, changed);
    setParameter (*module, "stages", 33);
    setParameter (*module, "direction", 1);

    for (int step = 0; step < 480; ++step, ++n)
    {
        const auto y = disperserStep (*module, disperserInput (n));
        const auto from = disperserStep (*oldChain, disperserInput (n));
        const auto to = disperserStep (*newChain, disperserInput (n));
        ASSERT_EQ (y, from + (to - from) * proc::disperserCrossfadeShare (step, 480)) << step;
    }

    EXPECT_FALSE (module->player().isFading());
    EXPECT_EQ (module->player().activeEngineIndex(), 1);
    for (int step = 0; step < 500; ++step, ++n)
        ASSERT_EQ (disperserStep (*module, disperserInput (n)), disperserStep (*newChain, disperserInput (n))) << step;
}

// With a glide of 0 ms a new stage count is heard on the very next sample, from cleared stages.
TEST (ModDisperser, AStageChangeWithoutGlideTakesOverOnTheNextSample)
{
    lw::Graph graph, freshGraph;
    auto module = makeDisperser (graph, { { "motion", 0 }, { "glide", 0 } });
    for (int n = 0; n < 300; ++n)
        disperserStep (*module, disperserInput (n));

    setParameter (*module, "stages", 12);
    auto fresh = makeDisperser (freshGraph, { { "motion", 0 }, { "glide", 0 }, { "stages", 12 } });
    // The first sample is the one-sample fade's end: old + (new - old) x 1, new to rounding.
    EXPECT_NEAR (disperserStep (*module, disperserInput (300)), disperserStep (*fresh, disperserInput (300)), 1.0e-6f);
    for (int n = 301; n < 600; ++n)
        ASSERT_EQ (disperserStep (*module, disperserInput (n)), disperserStep (*fresh, disperserInput (n))) << n;
}

// New stages that arrive during a crossfade wait for its end, the latest of them winning; the
// running fade is never cut short (that would jump between the two chains).
TEST (ModDisperser, NewStagesDuringACrossfadeWaitForItsEnd)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, { { "motion", 2 }, { "glide", 10 } });
    setParameter (*module, "stages", 50);

    for (int step = 0; step < 200; ++step)
        disperserStep (*module, disperserInput (step));

    setParameter (*module, "character", 0.1f);
    setParameter (*module, "character", 0.2f);
    setParameter (*module, "amount", 0.9f);
    disperserStep (*module, 0.0f);

    const auto& player = module->player();
    EXPECT_TRUE (player.isFading());
    EXPECT_EQ (player.fadePosition(), 201);
    EXPECT_TRUE (player.hasWaitingDesign());
    EXPECT_EQ (player.fadeToDesign().stageCount, 50);

    for (int step = 201; step < 480; ++step)
        disperserStep (*module, 0.0f);

    // The first fade ended; the waiting design starts the next one.
    DisperserSettings latest;
    latest.motion = 2;
    latest.glideMs = 10.0f;
    latest.stageCount = 50;
    latest.character = 0.2f;
    latest.amount = 0.9f;
    const auto expected = proc::buildDisperserDesign (latest, 48000.0f);
    EXPECT_TRUE (player.isFading());
    EXPECT_FALSE (player.hasWaitingDesign());
    EXPECT_TRUE (player.fadeToDesign().hasSameStages (expected));

    for (int step = 0; step < 480; ++step)
        disperserStep (*module, 0.0f);
    EXPECT_FALSE (player.isFading());
    EXPECT_TRUE (player.currentDesign().hasSameStages (expected));
    EXPECT_EQ (player.currentDesign().amount, 0.9f);
}

// A sine through the disperser while the modulation input moves its amount, with design changes
// made as a control source makes them: new stage counts every 704 samples, closer together than
// the 960-sample fades (a fade cut short would jump between the chains), and for the gliding
// motions the character moved every 64 samples too. The output steps no more than twice as far
// as the modulated chain's own steps (the new chain's start from silence, faded in, shows as a
// little more), and the played stage count follows the changes.
TEST (ModDisperser, DesignChangesUnderModulationMakeNoClicks)
{
    struct Run { float largestStep = 0.0f; std::set<std::int32_t> stageCounts; };
    const auto play = [] (float motion, bool changeStages, bool changeCharacter)
    {
        lw::Graph graph;
        auto module = makeDisperser (graph, { { "motion", motion }, { "glide", 20 }, { "modamt", 0.5f } });
        auto previous = 0.0f;
        Run run;

        for (int n = 0; n < 48000; ++n)
        {
            if (n > 4000 && changeCharacter && n % 64 == 0)
                setParameter (*module, "character", 0.5f + 0.4f * std::sin (static_cast<float> (n) * 0.0003f),
                              lw::ChangeOrigin::controlSource);
            if (n > 4000 && changeStages && n % 704 == 0)
                setParameter (*module, "stages", (n / 704) % 2 == 0 ? 60.0f : 90.0f, lw::ChangeOrigin::controlSource);

            const auto x = 0.5f * std::sin (2.0f * std::numbers::pi_v<float> * 220.0f * static_cast<float> (n) / 48000.0f);
            const auto mod = std::sin (2.0f * std::numbers::pi_v<float> * 1.5f * static_cast<float> (n) / 48000.0f);
            const auto y = disperserStep (*module, x, mod);
            if (n > 4000)
                run.largestStep = std::max (run.largestStep, std::abs (y - previous));
            previous = y;
            run.stageCounts.insert (module->player().currentDesign().stageCount);
        }

        return run;
    };

    struct Case { float motion; bool character; };
    for (const auto& c : { Case { 0, false }, Case { 1, false }, Case { 2, false }, Case { 1, true }, Case { 2, true } })
    {
        SCOPED_TRACE (testing::Message() << "motion " << c.motion << (c.character ? " with character" : ""));
        const auto steady = play (c.motion, false, false).largestStep;
        const auto changing = play (c.motion, true, c.character);
        EXPECT_LT (changing.largestStep, 2.0f * steady) << "steady " << steady;
        EXPECT_TRUE (changing.stageCounts.count (60) == 1 && changing.stageCounts.count (90) == 1);
    }
}

//==============================================================================
// The road of the settings

// However many changes are made between two blocks, one command waits on the ring, and the
// newest settings are the ones applied.
TEST (ModDisperserSnapshots, ChangesBetweenBlocksCoalesceIntoOneCommandAndTheLatestWins)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, { { "motion", 0 } });
    EXPECT_EQ (drainCommands (graph, module.get()), 1);   // the edits above queued one command

    for (int n = 1; n <= 1000; ++n)
        setParameter (*module, "spread", static_cast<float> (n) / 1000.0f * 0.5f);

    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 1u);
    EXPECT_EQ (drainCommands (graph, module.get()), 1);
    EXPECT_FLOAT_EQ (module->player().currentDesign().coefficients[0], -(0.575f + 0.35f * 0.5f / 80.0f));
}

// With the ring full (other modules' commands waiting) nothing is queued, and the module still
// takes the newest settings before its next sample.
TEST (ModDisperserSnapshots, AFullRingLosesNoSettings)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, { { "motion", 0 } });
    drainCommands (graph, module.get());

    while (graph.submitAudioThreadCommand (lw::Uuid {}, [] (lw::NodeProcessor&) {}))
    {
    }
    const auto full = graph.queuedAudioThreadCommandCount();

    setParameter (*module, "direction", 1);
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), full);
    disperserStep (*module, 0.0f);
    EXPECT_GT (module->player().currentDesign().coefficients[0], 0.0f);

    drainCommands (graph, nullptr);
    setParameter (*module, "direction", 0);
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 1u);
    EXPECT_EQ (drainCommands (graph, module.get()), 1);
    EXPECT_LT (module->player().currentDesign().coefficients[0], 0.0f);
}

// Edits from the message thread and control deliveries on the audio thread post at the same
// time; every design the audio side takes is whole: exactly one built from a pair of the values
// posted.
TEST (ModDisperserSnapshots, TwoThreadsPostingAtOnceHandOverWholeDesigns)
{
    const float characters[] { 0.1f, 0.3f, 0.5f, 0.7f, 0.9f };
    const float spreads[] { 0.2f, 0.5f, 0.8f };
    std::vector<DisperserDesign> possible;
    for (const auto character : characters)
        for (const auto spread : spreads)
        {
            DisperserSettings settings;
            settings.motion = 0;
            settings.stageCount = 16;
            settings.character = character;
            settings.spread = spread;
            possible.push_back (proc::buildDisperserDesign (settings, 48000.0f));
        }

    lw::Graph graph;
    auto module = makeDisperser (graph, { { "motion", 0 }, { "stages", 16 }, { "character", 0.1f }, { "spread", 0.2f } });

    std::atomic<bool> done { false };
    std::thread editor ([&]
    {
        auto* parameter = module->findParameter ("character");
        for (int n = 0; n < 20000; ++n)
        {
            parameter->setFloatValue (characters[n % 5]);
            module->dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
        }
        done = true;
    });

    int checks = 0;
    while (! done.load() || checks < 1000)
    {
        setParameter (*module, "spread", spreads[checks % 3], lw::ChangeOrigin::controlSource);
        if (checks % 4 == 0)
            drainCommands (graph, module.get());
        disperserStep (*module, 0.1f);
        const auto& played = module->player().currentDesign();
        ASSERT_TRUE (std::any_of (possible.begin(), possible.end(), [&] (const auto& d) { return d.hasSameStages (played); })) << checks;
        ++checks;
    }

    editor.join();
}

// The handlers keep known options and clamp numbers before they build a design.
TEST (ModDisperserSnapshots, HandlersClampWhatTheyStore)
{
    struct Case { const char* key; float value; float (*read) (const DisperserSettings&); float stored; };
    const Case cases[] {
        { "mode", 2, [] (const DisperserSettings& s) { return static_cast<float> (s.mode); }, 2 },
        { "motion", 0, [] (const DisperserSettings& s) { return static_cast<float> (s.motion); }, 0 },
        { "direction", 1, [] (const DisperserSettings& s) { return static_cast<float> (s.direction); }, 1 },
        { "stages", 128, [] (const DisperserSettings& s) { return static_cast<float> (s.stageCount); }, 128 },
        { "groups", 16, [] (const DisperserSettings& s) { return static_cast<float> (s.groupCount); }, 16 },
        { "pinch", 0.01f, [] (const DisperserSettings& s) { return s.pinch; }, 0.05f },
        { "glide", 9000, [] (const DisperserSettings& s) { return s.glideMs; }, 2000 },
        { "frequency", 5, [] (const DisperserSettings& s) { return s.frequencyHz; }, 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        lw::Graph graph;
        auto module = makeDisperser (graph, {});
        setParameter (*module, c.key, c.value);
        EXPECT_EQ (c.read (module->settings()), c.stored);
    }
}

TEST (ModDisperserSnapshots, PrepareAndResetApplyTheSettingsAndClearBothEngines)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, { { "motion", 2 }, { "glide", 10 } });
    for (int n = 0; n < 100; ++n)
        disperserStep (*module, disperserInput (n));
    setParameter (*module, "stages", 20);
    for (int n = 0; n < 100; ++n)
        disperserStep (*module, disperserInput (n));
    ASSERT_TRUE (module->player().isFading());

    setParameter (*module, "curve", 0.9f);   // waits in the mailbox
    module->resetState();

    const auto& player = module->player();
    EXPECT_FALSE (player.isFading());
    EXPECT_EQ (player.activeEngineIndex(), 0);
    EXPECT_EQ (player.currentDesign().stageCount, 20);
    EXPECT_EQ (player.currentDesign().coefficients[0], proc::buildDisperserDesign (module->settings(), 48000.0f).coefficients[0]);
    for (int e = 0; e < 2; ++e)
        for (std::int32_t i = 0; i < proc::DisperserEngine::stageLimit; ++i)
            ASSERT_EQ (player.engine (e).sectionMemory (i), 0.0f);

    // Cleared during a crossfade, the module plays the new design from silence.
    setParameter (*module, "stages", 70);
    disperserStep (*module, 1.0f);
    module->clearBuffers();
    EXPECT_FALSE (player.isFading());
    EXPECT_EQ (player.currentDesign().stageCount, 70);
    for (int n = 0; n < 69; ++n)
        ASSERT_EQ (disperserStep (*module, 0.0f), 0.0f) << n;
}

TEST (ModDisperserSnapshots, NamesPinsParametersAndClone)
{
    lw::Graph graph;
    auto module = makeDisperser (graph, {});
    EXPECT_EQ (module->typeName(), "ModDisperserProcessor");
    EXPECT_EQ (module->displayName(), "ModDisperser");

    std::vector<std::tuple<std::string, std::string, lw::PinKind>> pins;
    for (const auto& side : { &module->inputs, &module->outputs })
        for (const auto& [id, pin] : *side)
            if (pin.kind != lw::PinKind::parameter)
                pins.emplace_back (pin.name, pin.displayName, pin.kind);
    std::sort (pins.begin(), pins.end());
    const std::vector<std::tuple<std::string, std::string, lw::PinKind>> expectedPins {
        { "in", "In", lw::PinKind::audio }, { "mod", "Mod", lw::PinKind::modulation }, { "out", "Out", lw::PinKind::audio } };
    EXPECT_EQ (pins, expectedPins);

    struct Row { const char* key; const char* name; const char* unit; float minimum, maximum, defaultValue; };
    const Row rows[] {
        { "mode", "Mode", "", 0, 2, 0 }, { "motion", "Motion", "", 0, 2, 1 }, { "stages", "Stages", "", 1, 128, 80 },
        { "amount", "Amount", "", 0, 1, 0.65f }, { "character", "Character", "", 0, 1, 0.5f }, { "spread", "Spread", "", 0, 1, 0.7f },
        { "curve", "Curve", "", 0, 1, 0.5f }, { "direction", "Direction", "", 0, 1, 0 }, { "groups", "Groups", "", 1, 16, 4 },
        { "frequency", "Frequency", "Hz", 20, 20000, 3000 }, { "pinch", "Pinch", "", 0.05f, 10, 0.5f },
        { "glide", "Glide", "ms", 0, 2000, 50 }, { "modamt", "Mod Amount", "", 0, 1, 0 },
    };
    std::vector<std::string> order;
    lw::Graph freshGraph;
    auto fresh = makeReady<ModDisperserProcessor> (freshGraph);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        order.emplace_back (row.key);
        const auto* parameter = fresh->findParameter (row.key);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->displayName, row.name);
        EXPECT_EQ (parameter->unit, row.unit);
        EXPECT_FLOAT_EQ (parameter->minimum, row.minimum);
        EXPECT_FLOAT_EQ (parameter->maximum, row.maximum);
        EXPECT_FLOAT_EQ (parameter->value, row.defaultValue);
        EXPECT_TRUE (parameter->hasPin);
    }
    EXPECT_EQ (fresh->parameterOrder, order);
    EXPECT_EQ (fresh->findParameter ("mode")->options[2].label, "Tuned Biquad");
    EXPECT_EQ (fresh->findParameter ("motion")->choiceTypeName, "ModDisperserMotion");
    EXPECT_EQ (fresh->findParameter ("direction")->options[1].label, "LF Late");

    // A clone keeps every setting and plays as its source from cleared engines.
    for (const auto& [key, value] : DisperserValues { { "mode", 1 }, { "groups", 7 }, { "curve", 0.2f }, { "modamt", 0.3f } })
        setParameter (*module, key, value);
    graph.addNode (module);
    auto copy = nimbrel::test::cloneAndCheck (graph, *module);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->settings().groupCount, 7);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "curve"), 0.2f);
    module->resetState();
    for (int n = 0; n < 2000; ++n)
        ASSERT_EQ (disperserStep (*copy, disperserInput (n), 0.3f), disperserStep (*module, disperserInput (n), 0.3f)) << n;
}

} // namespace

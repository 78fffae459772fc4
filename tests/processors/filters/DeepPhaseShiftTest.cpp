// The deep phase shifter: the stage positions, frequencies and coefficients of both modes
// against the formulas (the default six stages at 44.1 kHz included), the modulation sweep, the
// feedback curve, the smoothing, the chain against a double-precision model, the mode and stage
// switches, and non-finite input.

#include "FilterTestSupport.h"
#include "../ModuleLayoutCheck.h"

#include "processors/filters/DeepPhaseShiftProcessor.h"
#include "processors/filters/Sk20Tanh.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::expectModulatedSpansGiveSampleSteps;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

constexpr double deepTestPi = std::numbers::pi;

// Sets the rate before the module is made. Tests that need a second module add it to the same
// graph, so that both run at one rate.
std::shared_ptr<DeepPhaseShiftProcessor> deepShifterAt (Graph& graph, float rateHz)
{
    graph.sampleRate = rateHz;
    return makeModule<DeepPhaseShiftProcessor> (graph);
}

// Runs one sample and returns its output. The default modulation of 0 is the middle of the sweep,
// not its start, but it moves nothing while the depth is 0.
float deepStep (DeepPhaseShiftProcessor& shifter, float input, float m = 0.0f)
{
    shifter.beginModulationInputCycle();
    shifter.accumulateModulationInput (0, m);
    return runSample (shifter, { input });
}

// Stage positions for a centre and spread, in double precision.
std::vector<double> deepReferencePositions (int stages, double centre, double spread, double density, double reach)
{
    // With the defaults (spread 64, density 1.45, reach 0.78) s is about 0.586, the width 58.0 and
    // the exponent 1.264, so six stages around 64 run from 34.98 to 93.02.
    const auto s = std::pow (std::clamp (spread / 127.0, 0.0, 1.0), 0.78);
    const auto width = 127.0 * s * reach;
    const auto exponent = 1.0 + s * (density - 1.0);
    std::vector<double> positions;
    for (int i = 0; i < stages; ++i)
    {
        // One stage sits at the centre whatever the spread; the division by stages - 1 below would
        // be by zero.
        if (stages == 1)
        {
            positions.push_back (centre);
            continue;
        }
        // Runs evenly from -1 to 1. The power is taken of its size and the sign put back, as a
        // negative base with a fractional exponent gives NaN. For the second of six default stages
        // t is -0.6, the power 0.524, and the position 64 - 29.02 x 0.524 = 48.78.
        const auto t = 2.0 * i / (stages - 1) - 1.0;
        positions.push_back (centre + 0.5 * width * (t > 0 ? 1.0 : t < 0 ? -1.0 : 0.0) * std::pow (std::abs (t), exponent));
    }
    return positions;
}

double deepReferenceFrequency (double position, double rateHz)
{
    // Positions 0 to 127 cover 60 Hz to 0.49 of the rate in equal ratios, so the middle, 63.5, is
    // the geometric mean: about 1188 Hz at 48 kHz. Positions that the spread pushes past either
    // end are held there.
    return std::clamp (60.0 * std::pow (0.49 * rateHz / 60.0, std::clamp (position, 0.0, 127.0) / 127.0), 10.0, 0.49 * rateHz);
}

// Its pins carry names, unlike the shared layout table's modules.
TEST (DeepPhaseShift, NamesPinsAndParameters)
{
    using namespace nimbrel::test::parameterTypes;
    Graph graph;
    auto shifter = makeModule<DeepPhaseShiftProcessor> (graph);
    EXPECT_EQ (shifter->typeName(), "DeepPhaseShiftProcessor");
    EXPECT_EQ (shifter->displayName(), "DeepPhaseShift");
    EXPECT_EQ (shifter->nodeFlags(), 0u);

    const std::tuple<PinKind, bool, std::string, std::string> pins[] = {
        { PinKind::audio, true, "in", "In" }, { PinKind::modulation, true, "mod", "Mod" }, { PinKind::audio, false, "out", "Out" } };
    // Each kind and direction must have exactly one pin. The size check is an assertion because
    // ids[0] is read straight after it.
    for (const auto& [kind, input, name, displayName] : pins)
    {
        const auto ids = nimbrel::test::pinIdsOfKind (input ? shifter->inputs : shifter->outputs, kind);
        ASSERT_EQ (ids.size(), 1u) << name;
        const auto& pin = (input ? shifter->inputs : shifter->outputs).at (ids[0]);
        EXPECT_EQ (pin.name, name);
        EXPECT_EQ (pin.displayName, displayName);
    }

    // The three numbers are the lowest, highest and default values. Later tests build their
    // references from the defaults of 6 stages, freq 64, spread 64, density 1.45 and reach 0.78
    // without setting them, so a change of a default here must be carried into those tests.
    const std::vector<nimbrel::test::ExpectedParameter> parameters {
        { "stages", "Stages", "", I, 1, 12, 6, true },          { "freq", "Freq", "", F, 0, 127, 64, true },
        { "depth", "Depth", "", F, 0, 127, 0, true },           { "spread", "Spread", "", F, 0, 127, 64, true },
        { "feedback", "Feedback", "", F, -63, 63, 0, true },    { "spreadDensity", "Spread Density", "", F, 0.5f, 3, 1.45f, true },
        { "spreadReach", "Spread Reach", "", F, 0.35f, 1, 0.78f, true }, { "mode", "Mode", "", C, 0, 1, 0, false },
        { "stageQ", "Stage Q", "", F, 0.1f, 4, 0.707f, true },  { "branchGain", "Branch Gain", "", F, 0.25f, 2, 1, true },
    };
    nimbrel::test::expectDeclaredParameters (*shifter, parameters);

    const auto* mode = shifter->findParameter ("mode");
    EXPECT_EQ (mode->options, (std::vector<ChoiceOption> { { 0, "1-Pole" }, { 1, "2-Pole" } }));
    EXPECT_EQ (mode->choiceTypeName, "DeepPhaseShiftMode");
}

TEST (DeepPhaseShift, DefaultStagesAt44100)
{
    Graph graph;
    auto shifter = deepShifterAt (graph, 44100.0f);
    // One silent step, so that the stages are designed before they are read.
    deepStep (*shifter, 0.0f);

    // Rounded figures, hence the wide tolerances: a hundredth of a position, one hertz, and 6e-4
    // for three decimals. The double-precision reference below is held to much tighter ones.
    const double positions[] = { 34.98, 48.78, 60.20, 67.80, 79.22, 93.02 };
    const double frequencies[] = { 304, 576, 977, 1390, 2359, 4474 };
    const double coefficients[] = { 0.958, 0.921, 0.870, 0.819, 0.710, 0.504 };
    const auto reference = deepReferencePositions (6, 64.0, 64.0, 1.45, 0.78);

    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto index = static_cast<std::size_t> (i);
        EXPECT_NEAR (shifter->stagePosition (i), positions[index], 0.01);
        EXPECT_NEAR (shifter->stagePosition (i), reference[index], 1.0e-4);
        EXPECT_NEAR (shifter->stageFrequency (i), frequencies[index], 1.0);
        EXPECT_NEAR (shifter->stageFrequency (i), deepReferenceFrequency (reference[index], 44100.0), 0.02);
        EXPECT_NEAR (shifter->firstCoefficient (i), coefficients[index], 6.0e-4);

        // Uses the stage's own frequency, so that an error in the frequency does not count against
        // the coefficient as well. For 304 Hz the tangent is about 0.0217 and the coefficient
        // 0.958.
        const auto tangent = std::tan (deepTestPi * shifter->stageFrequency (i) / 44100.0);
        EXPECT_NEAR (shifter->firstCoefficient (i), (1.0 - tangent) / (1.0 + tangent), 1.0e-6);
        // In the one-pole mode each stage is two first-order sections in a row with the same
        // coefficient.
        EXPECT_EQ (shifter->secondCoefficient (i), shifter->firstCoefficient (i));
    }
}

// The stages' powers and tangents are worked out together in double precision and rounded once:
// each frequency within a unit in the last place of float of the formula in the library's float
// functions, and each coefficient within the rounding that a unit of its tangent makes, for every
// stage count (odd ones end outside the vector pairs), rate and centre: a unit of a tangent moves
// (1 - t) / (1 + t) by up to a few units of its own.
TEST (DeepPhaseShift, StageDesignsAgreeWithTheLibraryFormula)
{
    for (const auto rateHz : { 44100.0f, 48000.0f, 96000.0f })
        for (const auto stages : { 1, 5, 12 })
        {
            Graph graph;
            auto shifter = deepShifterAt (graph, rateHz);
            setParameter (*shifter, "stages", static_cast<float> (stages));
            const auto top = 0.49f * rateHz;

            // The centre starts below 0 and ends above 127 so that positions beyond both ends of
            // the scale are designed too.
            for (float centre = -3.0f; centre <= 130.0f; centre += 0.37f)
            {
                // Designs directly from a centre and a spread of 100, with no sample run and so no
                // smoothing in between.
                shifter->computeStageCoefficients (centre, 100.0f);
                for (int i = 0; i < stages; ++i)
                {
                    // The reported position may lie outside the scale; only the frequency is
                    // limited, so the limit is applied here before the power.
                    const auto pc = std::clamp (shifter->stagePosition (i), 0.0f, 127.0f);
                    const auto f = std::clamp (60.0f * std::pow (top / 60.0f, pc / 127.0f), 10.0f, top);
                    // 1.2e-7 of the value is about one float epsilon.
                    ASSERT_NEAR (shifter->stageFrequency (i), f, f * 1.2e-7f) << rateHz << " " << stages << " " << centre << " " << i;

                    const auto tangent = std::tan (3.1415927f * f / rateHz);
                    // The limits are not reached at these rates: 60 Hz at 96 kHz gives about 0.996
                    // and 0.49 of the rate about -0.939.
                    const auto c = std::clamp ((1.0f - tangent) / (1.0f + tangent), -0.9995f, 0.9995f);
                    ASSERT_NEAR (shifter->firstCoefficient (i), c, 3.0e-7f) << rateHz << " " << stages << " " << centre << " " << i;
                }
            }
        }
}

TEST (DeepPhaseShift, SecondOrderCoefficientsFollowTheQ)
{
    for (const auto q : { 0.1f, 0.707f, 4.0f })
    {
        Graph graph;
        auto shifter = deepShifterAt (graph, 48000.0f);
        setParameter (*shifter, "mode", 1.0f);
        setParameter (*shifter, "stageQ", q);
        setParameter (*shifter, "stages", 9.0f);
        // One step must be enough for the mode, the Q and the stage count to show in the
        // coefficients.
        deepStep (*shifter, 0.0f);

        const auto reference = deepReferencePositions (9, 64.0, 64.0, 1.45, 0.78);
        for (int i = 0; i < 9; ++i)
        {
            const auto f = deepReferenceFrequency (reference[static_cast<std::size_t> (i)], 48000.0);
            const auto w = 2.0 * deepTestPi * f / 48000.0;
            // The middle stage sits at 64, about 1216 Hz. With a Q of 0.707 w is 0.159 and alpha
            // 0.112, which makes the first coefficient about -1.776 and the second 0.798.
            const auto alpha = std::sin (w) / (q <= 0.1f ? 0.2 : 2.0 * q);
            EXPECT_NEAR (shifter->firstCoefficient (i), -2.0 * std::cos (w) / (1.0 + alpha), 2.0e-5) << q << " stage " << i;
            EXPECT_NEAR (shifter->secondCoefficient (i), (1.0 - alpha) / (1.0 + alpha), 2.0e-5) << q << " stage " << i;
        }
    }
}

TEST (DeepPhaseShift, ModulationSweepsTheWholeScaleAtFullDepth)
{
    Graph graph;
    auto shifter = deepShifterAt (graph, 48000.0f);
    setParameter (*shifter, "freq", 0.0f);
    setParameter (*shifter, "depth", 127.0f);
    setParameter (*shifter, "spread", 0.0f);
    // Lets the smoothed settings arrive. At half a percent per sample the depth, which has the
    // longest way from 0 to 127, comes within a tenth after about 1430 steps.
    for (int n = 0; n < 3000; ++n)
        deepStep (*shifter, 0.0f);

    // The modulation sweeps the centre from freq at -1 to freq plus depth at 1. Here that is the
    // whole scale, so 0 gives 63.5. Values beyond -1 act as -1, and NaN acts as 0.
    const std::pair<float, double> sweep[] = { { -1.0f, 60.0 }, { -3.0f, 60.0 }, { 1.0f, 0.49 * 48000.0 }, { 0.0f, deepReferenceFrequency (63.5, 48000.0) },
                                               { std::numeric_limits<float>::quiet_NaN(), deepReferenceFrequency (63.5, 48000.0) } };
    for (const auto& [m, hz] : sweep)
    {
        deepStep (*shifter, 0.0f, m);
        // The spread is 0, so all six default stages must share the centre's frequency.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR (shifter->stageFrequency (i), hz, hz * 1.0e-5) << m << " stage " << i;
    }

    // Without depth the modulation moves nothing.
    setParameter (*shifter, "depth", 0.0f);
    // The depth has to glide down to 0 before modulation can be expected to have no effect.
    for (int n = 0; n < 3000; ++n)
        deepStep (*shifter, 0.0f);
    deepStep (*shifter, 0.0f, 1.0f);
    EXPECT_NEAR (shifter->stageFrequency (0), 60.0, 1.0e-3);
}

// The stages' offsets from the centre are kept while only the centre moves: every change of the
// spread's settings (and of the stage count) while the modulation sweeps must still place each
// stage where the formula puts it around the current centre.
TEST (DeepPhaseShift, StagesFollowEverySpreadSettingWhileTheModulationSweeps)
{
    // One change of one parameter. The changes add up: each step keeps what the steps before it
    // set.
    struct SpreadStep
    {
        const char* what;
        const char* key;
        float value;
    };
    // The order matters, as the later steps run with the spread of 110, density of 2.6 and reach
    // of 0.4 set earlier. Going to one stage and back to two checks that offsets are worked out
    // again after a case that has none.
    const SpreadStep steps[] = {
        { "defaults", "spread", 64.0f },      { "wider", "spread", 110.0f },       { "denser", "spreadDensity", 2.6f },
        { "shorter reach", "spreadReach", 0.4f }, { "more stages", "stages", 11.0f }, { "one stage", "stages", 1.0f },
        { "two stages", "stages", 2.0f },     { "no spread", "spread", 0.0f },
    };

    Graph graph;
    auto shifter = deepShifterAt (graph, 48000.0f);
    setParameter (*shifter, "depth", 127.0f);
    // Copies of the shifter's settings for the reference, starting at the declared defaults and
    // updated with each step.
    float spread = 64.0f, density = 1.45f, reach = 0.78f;
    int stages = 6;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        setParameter (*shifter, step.key, step.value);
        // Made a string so that the comparisons below look at the text and not at pointers.
        const std::string key = step.key;
        if (key == "spread")
            spread = step.value;
        else if (key == "spreadDensity")
            density = step.value;
        else if (key == "spreadReach")
            reach = step.value;
        else
            stages = static_cast<int> (step.value);

        // Long enough for the smoothed spread to arrive; the centre moves at every sample.
        for (int n = 0; n < 30000; ++n)
            deepStep (*shifter, 0.0f, std::sin (0.01f * static_cast<float> (n)));

        for (const auto m : { -0.5f, 0.25f, 0.9f })
        {
            deepStep (*shifter, 0.0f, m);
            // At full depth the sweep ends at the top of the scale, 63 above the freq of 64. The
            // three modulations therefore give centres of 79.75, 103.375 and 123.85, and the outer
            // stages may be placed past 127.
            const auto centre = 64.0 + 0.5 * (m + 1.0) * (127.0 - 64.0);
            const auto reference = deepReferencePositions (stages, centre, spread, density, reach);
            for (int i = 0; i < stages; ++i)
                EXPECT_NEAR (shifter->stagePosition (i), reference[static_cast<std::size_t> (i)], 1.0e-3) << "m " << m << ", stage " << i;
        }
    }
}

TEST (DeepPhaseShift, OneStageOrNoSpreadPutsEveryStageAtTheCentre)
{
    // The single stage is given the widest spread, which must not move it; the twelve stages are
    // given none.
    for (const auto& [stages, spread] : { std::pair { 1.0f, 127.0f }, std::pair { 12.0f, 0.0f } })
    {
        Graph graph;
        auto shifter = deepShifterAt (graph, 44100.0f);
        setParameter (*shifter, "stages", stages);
        setParameter (*shifter, "spread", spread);
        for (int n = 0; n < 3000; ++n)
            deepStep (*shifter, 0.0f);
        // Exact equality is possible because the smoothed spread snaps onto 0 instead of only
        // coming close to it.
        for (int i = 0; i < static_cast<int> (stages); ++i)
            EXPECT_EQ (shifter->stagePosition (i), 64.0f) << stages << " " << i;
    }
}

TEST (DeepPhaseShift, FeedbackCurve)
{
    EXPECT_FLOAT_EQ (DeepPhaseShiftProcessor::feedbackAmount (63.0f), 0.9999f);
    EXPECT_FLOAT_EQ (DeepPhaseShiftProcessor::feedbackAmount (-63.0f), -0.9999f);
    // Half of the range gives about a third of the full amount, so the curve is shallow around 0
    // and steep towards the ends, and the sign of the setting is kept.
    EXPECT_NEAR (DeepPhaseShiftProcessor::feedbackAmount (31.5f), 0.3186, 1.0e-4);
    // Zero has to come out exactly, since the path without feedback rests on it.
    EXPECT_EQ (DeepPhaseShiftProcessor::feedbackAmount (0.0f), 0.0f);
    // Settings beyond 63 count as 63.
    EXPECT_FLOAT_EQ (DeepPhaseShiftProcessor::feedbackAmount (200.0f), 0.9999f);
}

TEST (DeepPhaseShift, SmoothingMovesAFiveThousandthPerSampleAndSnapsWithinATenth)
{
    Graph graph;
    auto shifter = deepShifterAt (graph, 44100.0f);
    // This step runs at the old freq, so that the change below starts a glide from 64 and is not
    // simply taken as the first value.
    deepStep (*shifter, 0.0f);
    setParameter (*shifter, "freq", 0.0f);

    deepStep (*shifter, 0.0f);
    // The first step covers 0.32 of the 64, leaving 63.68.
    EXPECT_FLOAT_EQ (shifter->smoothedFreq(), 64.0f - 64.0f * 0.005f);

    // 64 x 0.995^n falls within 0.1 after 1291 steps.
    int n = 1;
    // Ends on an exact 0 because of the snap. The count begins at 1 for the step already taken,
    // and the limit of 5000 ends the loop if the value never arrives.
    while (shifter->smoothedFreq() != 0.0f && n < 5000)
    {
        deepStep (*shifter, 0.0f);
        ++n;
    }
    EXPECT_NEAR (n, 1290, 2);
}

// The chain against a double-precision model with the module's own coefficients: feedback
// through tanh of the last output, the branch gain, both modes.
TEST (DeepPhaseShift, ChainMatchesItsModel)
{
    for (const auto mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        Graph graph;
        auto shifter = deepShifterAt (graph, 48000.0f);
        setParameter (*shifter, "mode", static_cast<float> (mode));
        setParameter (*shifter, "feedback", 31.5f);
        setParameter (*shifter, "branchGain", 1.5f);
        setParameter (*shifter, "stages", 4.0f);
        // Silence lets the feedback settle while the filter states stay at zero, so the model
        // below can start from empty states and a fixed feedback amount.
        for (int n = 0; n < 3000; ++n)
            deepStep (*shifter, 0.0f);

        const auto amount = static_cast<double> (DeepPhaseShiftProcessor::feedbackAmount (31.5f));
        // The one-pole mode uses all four values of a stage, the two-pole mode only the first two.
        std::vector<std::array<double, 4>> states (4);
        double last = 0.0;

        for (int n = 0; n < 600; ++n)
        {
            // An impulse first, which excites every frequency, then a quiet sine.
            const double x = n == 0 ? 1.0 : 0.2 * std::sin (0.05 * n);
            const auto output = deepStep (*shifter, static_cast<float> (x));

            // The output of the sample before goes back in, raised by the branch gain for the tanh
            // and lowered again after it, so small signals return at the feedback amount alone and
            // only loud ones are bent.
            auto v = x + std::tanh (1.5 * last) / 1.5 * amount;
            for (int i = 0; i < 4; ++i)
            {
                const double a = shifter->firstCoefficient (i), b = shifter->secondCoefficient (i);
                auto& s = states[static_cast<std::size_t> (i)];
                if (mode == 0)
                {
                    // Two first-order allpass sections. The state holds the last input and output
                    // of the first, then those of the second; the second's input is the first's
                    // output, which is why y1 is stored twice.
                    const auto y1 = -a * v + s[0] + a * s[1];
                    const auto y2 = -b * y1 + s[2] + b * s[3];
                    s = { v, y1, y1, y2 };
                    v = y2;
                }
                else
                {
                    // A second-order allpass in transposed form: b, a, 1 above and 1, a, b below.
                    // s[0] must be worked out before s[1] is overwritten, because it needs the old
                    // value.
                    const auto y = b * v + s[0];
                    s[0] = a * (v - y) + s[1];
                    s[1] = v - b * y;
                    v = y;
                }
            }
            // The limit applies after the branch gain, and the limited output is also what feeds
            // back.
            last = std::clamp (v * 1.5, -16.0, 16.0);
            ASSERT_NEAR (output, last, 1.0e-4) << n;
        }
    }
}

// The feedback amount is kept between samples while the smoothed feedback holds: a shifter whose
// feedback moved (and settled) must sound as one that had the new feedback from the start.
TEST (DeepPhaseShift, AChangedFeedbackSoundsAsOneSetFromTheStart)
{
    Graph graph;
    auto moved = deepShifterAt (graph, 48000.0f);
    auto fresh = makeModule<DeepPhaseShiftProcessor> (graph);
    setParameter (*moved, "feedback", 31.5f);
    // Sounds the first feedback so that its amount has been worked out and used before it changes.
    for (int n = 0; n < 500; ++n)
        deepStep (*moved, std::sin (0.05f * static_cast<float> (n)));

    setParameter (*moved, "feedback", -45.0f);
    setParameter (*fresh, "feedback", -45.0f);
    // Both run the same number of silent steps, long enough for either feedback to reach -45 and
    // snap there.
    for (int n = 0; n < 5000; ++n)
    {
        deepStep (*moved, 0.0f);
        deepStep (*fresh, 0.0f);
    }
    // Drops what is left of the earlier signal, so that only a stale feedback amount could still
    // tell the two apart.
    moved->resetState();
    fresh->resetState();

    for (int n = 0; n < 2000; ++n)
    {
        const auto x = n == 0 ? 1.0f : 0.3f * std::sin (0.07f * static_cast<float> (n));
        const auto m = std::sin (0.003f * static_cast<float> (n));
        ASSERT_EQ (deepStep (*moved, x, m), deepStep (*fresh, x, m)) << n;
    }
}

// Without feedback the shifter skips the saturation: tanh (1.5 y) / 1.5 x +0 is a zero with the
// sign of y for every output y it can hold, and so is what it adds instead.
TEST (DeepPhaseShift, WithoutFeedbackTheSaturatedLastOutputIsASignedZero)
{
    const auto amount = DeepPhaseShiftProcessor::feedbackAmount (0.0f);
    EXPECT_EQ (std::bit_cast<std::uint32_t> (amount), 0u);
    // Covers both output limits, ordinary values, subnormals and both zeros.
    for (const auto last : { -16.0f, -1.0f, -1.0e-30f, -1.0e-45f, -0.0f, 0.0f, 1.0e-45f, 1.0e-38f, 0.5f, 3.0f, 16.0f })
    {
        const auto product = sk20Tanh (1.5f * last) / 1.5f * amount;
        // Compares bits because -0 and +0 are equal as floats, and the sign is the very thing
        // tested.
        EXPECT_EQ (std::bit_cast<std::uint32_t> (product), std::bit_cast<std::uint32_t> (std::copysign (0.0f, last))) << last;
    }
}

// Over spans it gives the bits of per-sample steps: with and without feedback, through smoothing
// (a new centre and feedback in mid-run), a stage-count change, and inputs that are not finite.
TEST (DeepPhaseShift, SpansGiveThePerSampleBits)
{
    // Both values are needed, as the shifter takes a different route when there is no feedback.
    for (const auto feedback : { 0.0f, -30.0f })
    {
        SCOPED_TRACE (feedback);
        Graph graph;
        auto bySpan = deepShifterAt (graph, 48000.0f);
        auto bySample = makeModule<DeepPhaseShiftProcessor> (graph);
        for (auto* module : { bySpan.get(), bySample.get() })
        {
            setParameter (*module, "feedback", feedback);
            setParameter (*module, "depth", 100.0f);
        }

        std::vector<float> input;
        // NaN falls on 11, 408, 805 and so on. A negative zero falls on each multiple of 89 that
        // is not one of those, to show a lost sign.
        for (int i = 0; i < 4000; ++i)
            input.push_back (i % 397 == 11 ? std::numeric_limits<float>::quiet_NaN() : (i % 89 == 0 ? -0.0f : std::sin (0.13f * static_cast<float> (i))));

        expectModulatedSpansGiveSampleSteps (*bySpan, input, [&] (float x, float m) { return deepStep (*bySample, x, m); },
                                             [&] (int spanIndex, std::size_t) {
                                                 // Both modules get the same change: the freq goes to
                                                 // 20 at span 40, the stage count to 9 at span 200.
                                                 // The feedback goes from -30 to 15, while the run
                                                 // without feedback stays at zero.
                                                 if (spanIndex == 40 || spanIndex == 200)
                                                     for (auto* module : { bySpan.get(), bySample.get() })
                                                     {
                                                         setParameter (*module, spanIndex == 40 ? "freq" : "stages", spanIndex == 40 ? 20.0f : 9.0f);
                                                         setParameter (*module, "feedback", -feedback * 0.5f);
                                                     }
                                             });
    }
}

// The carried step stores its input, leaves its output in the slot and returns it, bit for bit as
// the plain step, through feedback, a moving modulation and inputs that are not finite.
TEST (DeepPhaseShift, CarriedStepsGiveThePlainStepsBits)
{
    Graph graph;
    auto carried = deepShifterAt (graph, 48000.0f);
    auto plain = makeModule<DeepPhaseShiftProcessor> (graph);
    for (auto* module : { carried.get(), plain.get() })
        setParameter (*module, "feedback", -40.0f);

    const auto bits = [] (float value) { return std::bit_cast<std::uint32_t> (value); };
    for (int n = 0; n < 3000; ++n)
    {
        const auto input = n % 293 == 5 ? std::numeric_limits<float>::infinity() : (n % 71 == 0 ? -0.0f : std::sin (0.21f * static_cast<float> (n)));
        // The integer division holds each modulation value for four samples, so that steps with an
        // unchanged modulation occur as well as steps with a new one.
        const auto m = std::sin (0.002f * static_cast<float> (n / 4));
        const auto expected = deepStep (*plain, input, m);

        // The modulation is delivered in the usual way, but the audio input goes in as the
        // argument of the step and not through the input cycle.
        carried->beginModulationInputCycle();
        carried->accumulateModulationInput (0, m);
        const auto returned = carried->processCarriedSample (input);
        // The slot keeps the raw input, infinity included, even though the step itself must not
        // let it into the output.
        ASSERT_EQ (bits (carried->audio.inputs[0]), bits (input)) << n;
        ASSERT_EQ (bits (carried->readAudioOutput (0)), bits (expected)) << n;
        ASSERT_EQ (bits (returned), bits (expected)) << n;
    }
}

TEST (DeepPhaseShift, ModeSwitchKeepsTheStatesAndAStageSwitchClearsThem)
{
    Graph graph;
    auto shifter = deepShifterAt (graph, 44100.0f);
    // Fills the stage states, so that silence afterwards still gives an output as long as they are
    // kept.
    for (int n = 0; n < 100; ++n)
        deepStep (*shifter, std::sin (0.3f * static_cast<float> (n)));

    setParameter (*shifter, "mode", 1.0f);
    EXPECT_NE (deepStep (*shifter, 0.0f), 0.0f) << "the states carry over";

    // From six stages to five. With silence going in, an output of exactly zero means that nothing
    // of the old signal is left in the chain.
    setParameter (*shifter, "stages", 5.0f);
    EXPECT_EQ (deepStep (*shifter, 0.0f), 0.0f) << "the states and the feedback memory were cleared";
}

TEST (DeepPhaseShift, NonFiniteInputActsAsSilenceAndOutputStaysBounded)
{
    Graph graph;
    auto withNaN = deepShifterAt (graph, 44100.0f);
    auto withZero = makeModule<DeepPhaseShiftProcessor> (graph);
    for (auto* shifter : { withNaN.get(), withZero.get() })
    {
        // Full feedback and the highest branch gain, so that a value that got into the loop would
        // linger and show in later samples.
        setParameter (*shifter, "feedback", 63.0f);
        setParameter (*shifter, "branchGain", 2.0f);
    }

    for (int n = 0; n < 3000; ++n)
    {
        // The two inputs differ only on samples 7, 57, 107 and so on, where one module gets NaN
        // and the other 0. Elsewhere a sine of amplitude 20 drives the output towards its limit.
        const auto input = n % 50 == 7 ? 0.0f : 20.0f * std::sin (0.01f * static_cast<float> (n));
        const auto nanInput = n % 50 == 7 ? std::numeric_limits<float>::quiet_NaN() : input;
        const auto a = deepStep (*withNaN, nanInput, std::sin (0.001f * static_cast<float> (n)));
        const auto b = deepStep (*withZero, input, std::sin (0.001f * static_cast<float> (n)));
        // NaN never equals NaN, so this also fails if both outputs stop being numbers.
        ASSERT_EQ (a, b) << n;
        ASSERT_LE (std::abs (a), 16.0f);
    }
}

TEST (DeepPhaseShift, RatesOf1000HzOrLessDesignAt44100)
{
    // The limit itself, 1000, must fall back too, as must a rate that is not a number.
    for (const auto rate : { 1000.0f, 0.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        Graph graph;
        auto shifter = deepShifterAt (graph, rate);
        deepStep (*shifter, 0.0f);
        // 304 Hz is the first default stage at 44.1 kHz. A design at 1000 Hz itself would put that
        // stage near 107 Hz.
        EXPECT_NEAR (shifter->stageFrequency (0), 304.0, 1.0) << rate;
    }
}

} // namespace

/*
 * Checks the decibel conversions and the two modules that scale a signal, one by a decibel setting
 * and one by a modulation value. Expected gains are computed with the same single-precision
 * expression as the conversions, so many results can be compared exactly. The modules are mostly
 * reused across the cases of a test, so a new setting or modulation value has to replace the
 * previous one by the next sample. The modules treat non-finite input differently: the plain gain
 * passes it on, the modulated one answers with 0.
 */
#include "ProcessorHarness.h"

#include "processors/utility/Decibels.h"
#include "processors/utility/GainProcessors.h"

#include <cmath>
#include <limits>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

TEST (Decibels, ConversionsUseTheSharedConstantsInSinglePrecision)
{
    EXPECT_EQ (decibelsToGain (0.0f), 1.0f);
    // The factor 0.1660964 is log2(10) / 20, so a gain is a power of two: 20 dB gives 2^3.3219,
    // which is 10.
    EXPECT_EQ (decibelsToGain (-96.0f), std::exp2 (-96.0f * 0.1660964f));
    EXPECT_NEAR (decibelsToGain (-96.0f), 1.58489e-5f, 1e-9f);
    EXPECT_NEAR (decibelsToGain (48.0f), 251.1886f, 0.001f);
    EXPECT_NEAR (decibelsToGain (20.0f), 10.0f, 1e-5f);

    EXPECT_EQ (gainToDecibels (1.0f), 0.0f);
    EXPECT_EQ (gainToDecibels (0.5f), -6.0206f);
    // Levels stop at -140 dB, so silence gives a finite number instead of minus infinity. A level
    // of 1e-7 is -140 dB already.
    EXPECT_EQ (levelToDecibels (0.0f), -140.0f);
    EXPECT_EQ (levelToDecibels (1.0e-7f), -140.0f);
    // NaN must come through the floor as NaN and not turn into -140.
    EXPECT_TRUE (std::isnan (levelToDecibels (std::numeric_limits<float>::quiet_NaN())));
}

TEST (GainProcessor, AppliesTheFactorOfItsClampedDecibelSetting)
{
    struct Case
    {
        float settingDb, expectedFactor;
    };

    const Case cases[] = {
        { 0.0f, 1.0f },
        { -96.0f, std::exp2 (-96.0f * 0.1660964f) },
        { 48.0f, std::exp2 (48.0f * 0.1660964f) },
        { -6.0206f, std::exp2 (-6.0206f * 0.1660964f) },
        { 60.0f, std::exp2 (48.0f * 0.1660964f) },     // the parameter stops at 48
        { -120.0f, std::exp2 (-96.0f * 0.1660964f) },  // and at -96
    };

    Graph graph;
    const auto gain = makeModule<GainProcessor> (graph);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settingDb);
        setParameter (*gain, "gain", c.settingDb);
        EXPECT_EQ (runSample (*gain, { 0.75f }), 0.75f * c.expectedFactor);
        // A negative input beyond full scale shows that the sign is kept and nothing is clipped.
        EXPECT_EQ (runSample (*gain, { -2.0f }), -2.0f * c.expectedFactor);
    }
}

TEST (GainProcessor, ChangesApplyAtOnceWhateverTheirOrigin)
{
    Graph graph;
    const auto gain = makeModule<GainProcessor> (graph);

    for (const auto origin : { ChangeOrigin::userEdit, ChangeOrigin::hostAutomation, ChangeOrigin::savedValues,
                               ChangeOrigin::controlSource })
    {
        // The setting is derived from the origin's numeric value (value 0 gives -6 dB), so a
        // change that was ignored would leave the gain of an earlier origin and fail.
        const auto settingDb = -6.0f * static_cast<float> (origin + 1);
        setParameter (*gain, "gain", settingDb, origin);
        EXPECT_EQ (runSample (*gain, { 1.0f }), decibelsToGain (settingDb)) << origin;
    }
}

TEST (GainProcessor, PassesNonFiniteInputThrough)
{
    Graph graph;
    const auto gain = makeModule<GainProcessor> (graph);
    EXPECT_EQ (runSample (*gain, { std::numeric_limits<float>::infinity() }), std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (runSample (*gain, { std::numeric_limits<float>::quiet_NaN() })));
}

TEST (GainProcessor, CloneStartsFromTheSourceGain)
{
    Graph graph;
    const auto source = nimbrel::test::makeModuleInGraph<GainProcessor> (graph);
    setParameter (*source, "gain", 12.0f);

    const auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->name, "Gain1");
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "gain"), 12.0f);
    // The same input goes through both modules, so the copied value must also have reached the
    // gain that is applied, not just the parameter.
    EXPECT_EQ (runSample (*copy, { 0.5f }), runSample (*source, { 0.5f }));
}

//==============================================================================
TEST (AmpModProcessor, MultipliesTheInputByModulationTimesAmountPlusOffset)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float amount, offset, modulation, input, expected;
    };

    // The expected value is (modulation * amount + offset) * input. In the third case that is (1 *
    // 0.5 + 0.25) * 2 = 1.5.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.7f, 0.9f, 0.0f },
        { 1.0f, 0.0f, 0.5f, 0.8f, 0.4f },          // halves the input
        { 0.5f, 0.25f, 1.0f, 2.0f, 1.5f },
        { -1.0f, 0.0f, 0.5f, 1.0f, -0.5f },        // ring modulation with inverted depth
        { 0.0f, 1.0f, 0.0f, -0.3f, -0.3f },        // offset alone: a plain gain
        { 1.0f, 0.0f, 0.5f, infinity, 0.0f },      // a non-finite product gives 0
        { 1.0f, 0.0f, infinity, 1.0f, 0.0f },
        { 1.0f, 0.0f, 0.5f, nan, 0.0f },
        { 5.0f, -5.0f, 1.0f, 1.0f, 0.0f },         // the parameters stop at 1 and -1
    };

    Graph graph;
    const auto ampMod = makeModule<AmpModProcessor> (graph);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.amount << " " << c.offset << " " << c.modulation << " " << c.input);
        setParameter (*ampMod, "modamt", c.amount);
        setParameter (*ampMod, "offset", c.offset);
        // Starts a new cycle, because deliveries within one cycle add up. Without it, each case
        // would also contain the modulation of the cases before.
        ampMod->beginModulationInputCycle();
        ampMod->accumulateModulationInput (0, c.modulation);
        EXPECT_FLOAT_EQ (runSample (*ampMod, { c.input }), c.expected);
    }
}

// With the amount at 1 and the offset left at its default of 0, the output for an input of 1 is
// the modulation value itself. No `updateControlInputs` comes between delivery and sample, so the
// value has to be picked up by the sample step.
TEST (AmpModProcessor, ReadsTheModulationInputEverySample)
{
    Graph graph;
    const auto ampMod = makeModule<AmpModProcessor> (graph);
    setParameter (*ampMod, "modamt", 1.0f);

    for (const auto modulation : { 0.0f, 0.25f, -1.0f, 1.0f })
    {
        ampMod->beginModulationInputCycle();
        ampMod->accumulateModulationInput (0, modulation);
        EXPECT_EQ (runSample (*ampMod, { 1.0f }), modulation);
    }
}

TEST (AmpModProcessor, CloneCopiesAmountAndOffset)
{
    Graph graph;
    const auto source = nimbrel::test::makeModuleInGraph<AmpModProcessor> (graph);
    setParameter (*source, "modamt", -0.5f);
    setParameter (*source, "offset", 0.25f);

    const auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "modamt"), -0.5f);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "offset"), 0.25f);

    // The copy is new and has received nothing yet, so this single delivery is its whole
    // modulation value.
    copy->accumulateModulationInput (0, 0.5f);
    // Both settings matter to the result: 0.5 * -0.5 + 0.25 is 0, while the amount alone would
    // give -0.5 and the offset alone 0.5.
    EXPECT_EQ (runSample (*copy, { 2.0f }), (0.5f * -0.5f + 0.25f) * 2.0f);
}

} // namespace

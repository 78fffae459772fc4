// The IIR cascade: section Qs of the Butterworth, bandpass and notch rules, the designed
// coefficients, the cascade's response to sines, and when its memory is cleared.

#include "FilterTestSupport.h"

#include "processors/filters/IIRProcessor.h"
#include "processors/filters/IirCascade.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::measuredSineGain;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

// Gives the gain the cascade should have at one frequency, computed from its coefficients alone
// without running audio. The module test below holds the measured gains against it.
double cascadeMagnitude (const IirCascade& cascade, double frequencyHz, double rateHz)
{
    // A delay of one sample at this frequency: a point on the unit circle, turned back by 2 pi f /
    // rate. Its square is the delay of two samples.
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequencyHz / rateHz);
    auto gain = 1.0;
    // Only the active sections count. Sections in series multiply, so the product starts at 1 and
    // an empty cascade gives gain 1.
    for (std::int32_t i = 0; i < cascade.activeSections; ++i)
    {
        const auto& s = cascade.sections[static_cast<std::size_t> (i)];
        // The coefficients are already divided by a0, which is why the denominator starts with a
        // plain 1.
        gain *= std::abs ((s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1));
    }
    return gain;
}

TEST (IirSectionQ, ButterworthPolesAndBandwidthCorrections)
{
    struct Case
    {
        int type, index, count;
        double q, expected;
    };

    // For types 0 and 1 the Q is 1 / (2 cos ((2 index + 1) pi / (4 count))): section 1 of 2 gives
    // 1 / (2 cos (3 pi / 8)) = 1.30656, whatever Q is set. Types 2 and 3 give all sections the
    // same Q, corrected for the count: with r = sqrt (2^(1/count) - 1), type 2 multiplies the set
    // Q by r and type 3 divides by it. For two sections r is 0.64359, and 1 / r is 1.55377.
    const Case cases[] = {
        { 0, 0, 1, 5.0, 0.70710678 },   // one Butterworth section: the set Q is not used
        { 0, 0, 2, 1.0, 0.54119610 },
        { 0, 1, 2, 1.0, 1.30656296 },
        { 1, 1, 2, 9.0, 1.30656296 },
        { 0, 3, 4, 1.0, 2.56291545 },
        { 2, 0, 1, 3.0, 3.0 },           // sqrt(2 - 1) = 1
        { 3, 0, 1, 3.0, 3.0 },           // sqrt(0.5 / 0.5) = 1
        { 2, 0, 2, 1.0, 0.64359425 },
        { 3, 1, 2, 1.0, 1.55377397 },
        { 2, 5, 32, 10.0, 10.0 * std::sqrt (std::pow (2.0, 1.0 / 32) - 1.0) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (iirSectionQ (c.type, c.index, c.count, c.q), c.expected, 2.0e-6)
            << "type " << c.type << " section " << c.index << " of " << c.count;
}

TEST (IirDesign, SectionsFollowTheCookbookAtTheirQsAndTheRestStayIdentity)
{
    IirCascade cascade;
    designButterworthCascade (cascade, 2, 1000.0f, 1.0f, 0, 48000.0f);

    // This constant is 2 pi rounded to single precision. The more exact double value would move w
    // by about 3 parts in 10^8, far more than EXPECT_DOUBLE_EQ lets pass.
    const auto w = 6.2831854820251465 * 1000.0 / 48000.0;
    for (int i = 0; i < 2; ++i)
    {
        const auto alpha = std::sin (w) / (2.0 * iirSectionQ (0, i, 2, 1.0));
        const auto a0 = 1.0 + alpha, k = std::cos (w);
        const auto& s = cascade.sections[static_cast<std::size_t> (i)];
        EXPECT_DOUBLE_EQ (s.b0, (1.0 - k) / 2.0 / a0);
        EXPECT_DOUBLE_EQ (s.b1, (1.0 - k) / a0);
        EXPECT_DOUBLE_EQ (s.a1, -2.0 * k / a0);
        EXPECT_DOUBLE_EQ (s.a2, (1.0 - alpha) / a0);
    }

    // Sections beyond the requested count must pass the signal unchanged, so b0 is 1 there.
    for (std::size_t i = 2; i < cascade.sections.size(); ++i)
        EXPECT_EQ (cascade.sections[i].b0, 1.0);

    IirCascade highRate;
    // 20000 Hz lies above half of the 32000 Hz rate. The limit is 0.49 x 32000 = 15680 Hz, so both
    // designs must agree exactly.
    designButterworthCascade (highRate, 1, 20000.0f, 1.0f, 0, 32000.0f);
    IirCascade clamped;
    designButterworthCascade (clamped, 1, 15680.0f, 1.0f, 0, 32000.0f);
    EXPECT_EQ (highRate.sections[0].b0, clamped.sections[0].b0);   // designed at 0.49 x the rate
    EXPECT_EQ (highRate.sections[0].a1, clamped.sections[0].a1);
}

//==============================================================================
struct IirModule : testing::Test
{
    IirModule()
    {
        graph.sampleRate = 48000.0f;
        iir = makeModule<IIRProcessor> (graph);
    }

    // The graph is declared before the module, so the fixture lets go of the module first.
    Graph graph;
    std::shared_ptr<IIRProcessor> iir;
};

TEST_F (IirModule, CascadesRespondAsTheProductOfTheirSections)
{
    struct Case
    {
        float type, sections, cutoffHz, q;
    };

    for (const auto& c : { Case { 0, 4, 1000, 1 }, Case { 1, 3, 2000, 1 }, Case { 2, 2, 3000, 4 }, Case { 3, 2, 1500, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", " << c.sections << " sections at " << c.cutoffHz);
        setParameter (*iir, "type", c.type);
        setParameter (*iir, "i_sections", c.sections);
        setParameter (*iir, "freq", c.cutoffHz);
        setParameter (*iir, "qfactor", c.q);
        // One silent sample runs after the settings and before the cascade is read.
        runSample (*iir, { 0.0f });
        ASSERT_EQ (iir->cascade().activeSections, static_cast<int> (c.sections));

        for (const auto probeHz : { 200.0, 1000.0, 1500.0, 3000.0, 10000.0 })
        {
            SCOPED_TRACE (probeHz);
            const auto expected = cascadeMagnitude (iir->cascade(), probeHz, 48000.0);
            // The fixed part of the tolerance matters for the notch probed at its own 1500 Hz,
            // where the expected gain is practically zero and a relative bound would leave no
            // room.
            EXPECT_NEAR (measuredSineGain (*iir, probeHz, 48000), expected, 2.0e-3 * expected + 2.0e-4);
        }
    }
}

TEST_F (IirModule, QDoesNotTouchAButterworthCascade)
{
    setParameter (*iir, "i_sections", 3.0f);
    runSample (*iir, { 0.0f });
    // This is a copy, not a reference, so the redesign can't change the values it is compared
    // with.
    const auto before = iir->cascade().sections;

    setParameter (*iir, "qfactor", 17.0f);
    runSample (*iir, { 0.0f });
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ (iir->cascade().sections[i].b0, before[i].b0);
}

TEST_F (IirModule, TheSameSectionCountKeepsTheMemoryButAnyTypeChoiceClearsIt)
{
    // With silence going in, a nonzero output can only come from the sections' memory. Each check
    // below sets one parameter and then plays another silent sample to see whether that memory
    // survived.
    const auto ringAfterImpulse = [this]
    {
        iir->clearBuffers();
        runSample (*iir, { 1.0f });
        return runSample (*iir, { 0.0f });
    };

    setParameter (*iir, "i_sections", 2.0f);
    ASSERT_NE (ringAfterImpulse(), 0.0f);
    setParameter (*iir, "i_sections", 2.0f);   // unchanged: the memory stays
    EXPECT_NE (runSample (*iir, { 0.0f }), 0.0f);

    // Asserted again before each change, because a cascade that was already silent would pass the
    // zero check without having been cleared.
    ASSERT_NE (ringAfterImpulse(), 0.0f);
    setParameter (*iir, "type", 0.0f);          // the same type: cleared all the same
    EXPECT_EQ (runSample (*iir, { 0.0f }), 0.0f);

    ASSERT_NE (ringAfterImpulse(), 0.0f);
    setParameter (*iir, "freq", 1200.0f);       // a redesign alone keeps it
    EXPECT_NE (runSample (*iir, { 0.0f }), 0.0f);

    ASSERT_NE (ringAfterImpulse(), 0.0f);
    setParameter (*iir, "i_sections", 5.0f);
    EXPECT_EQ (runSample (*iir, { 0.0f }), 0.0f);
}

} // namespace

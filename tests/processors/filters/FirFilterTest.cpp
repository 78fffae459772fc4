// The FIR filter: its taps for every window against the formulas (the Kaiser window against the
// exact Bessel function, the Dolph-Chebyshev window against its cosine sum and its equiripple
// side lobes), the edges at and beyond the Nyquist frequency, the complement output, the tap
// count rules, and designs asked for on the audio thread arriving whole from elsewhere.

#include "FilterTestSupport.h"

#include "engine/RealtimeThread.h"
#include "processors/ProcessorRegistry.h"
#include "processors/filters/BackgroundDesigner.h"
#include "processors/filters/FIRProcessor.h"
#include "processors/filters/FirDesign.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

constexpr double firTestPi = std::numbers::pi;

// The ideal low-pass, tap n from the centre, in double precision.
double firReferenceLowpass (int n, double edgeHz, double rateHz)
{
    // With a low cut of 0 this term vanishes, so the difference of two low-passes that forms a
    // band leaves the plain low-pass at the high cut.
    if (edgeHz <= 0.0)
        return 0.0;
    // An edge at or above Nyquist passes everything, which is a unit impulse. The sinc below would
    // overshoot there: an edge of 20000 Hz at a rate of 32000 Hz gives a = 1.25 as the centre tap
    // instead of 1.
    if (edgeHz >= rateHz / 2.0)
        return n == 0 ? 1.0 : 0.0;

    // The edge as a fraction of Nyquist. It is also the limit of the sinc at n = 0, where the
    // quotient itself would be 0 / 0.
    const auto a = 2.0 * edgeHz / rateHz;
    return n == 0 ? a : std::sin (firTestPi * n * a) / (firTestPi * n);
}

// The Dolph-Chebyshev window of an odd length as a cosine sum of its Chebyshev spectrum,
// normalised to a peak of 1.
std::vector<double> firReferenceDolph (int count, double attenuationDb)
{
    // The count must be odd: the order is then even and the window has a middle tap, at index
    // half.
    const auto order = count - 1;
    const auto half = order / 2;
    const auto r = std::pow (10.0, attenuationDb / 20.0);
    // x0 is chosen so that the Chebyshev polynomial of this order equals r at x0. The main lobe
    // thus peaks at r while the side lobes, where the argument lies within -1..1, stay within 1.
    const auto x0 = std::cosh (std::acosh (r) / order);
    const auto chebyshev = [order] (double x)
    {
        // The cosine form holds within -1..1 and the hyperbolic one outside it, because acos has
        // no real value there. For a negative x an even order keeps the sign positive.
        return std::abs (x) <= 1.0 ? std::cos (order * std::acos (x))
                                   : (x > 0 ? 1.0 : (order % 2 == 0 ? 1.0 : -1.0)) * std::cosh (order * std::acosh (std::abs (x)));
    };

    std::vector<double> window (static_cast<std::size_t> (count));
    for (int j = 0; j < count; ++j)
    {
        const auto n = j - half;
        // The sum starts with the term for k = 0, which is the polynomial at x0 and so exactly r.
        // The terms k and count - k are equal for an even order, so the loop runs to half and
        // counts each one twice.
        double sum = r;
        for (int k = 1; k <= half; ++k)
            sum += 2.0 * chebyshev (x0 * std::cos (firTestPi * k / count)) * std::cos (2.0 * firTestPi * k * n / count);
        window[static_cast<std::size_t> (j)] = sum;
    }

    // At the middle tap n is 0 and the cosines of the inverse transform are all 1. Dividing by
    // that tap makes the centre 1, the scale the other windows have.
    const auto peak = window[static_cast<std::size_t> (half)];
    for (auto& w : window)
        w /= peak;
    return window;
}

// The weight of tap i for window types 1 to 6; type 0 and unknown types weigh 1. The count must be
// at least 3 here, since a single tap would make span 0 and divide by it.
double firReferenceWindow (int type, int i, int count, double beta)
{
    const auto span = static_cast<double> (count - 1);
    // Runs from 0 at the first tap to 2 pi at the last, so the cosine windows are symmetric and
    // include both end points.
    const auto theta = 2.0 * firTestPi * i / span;

    switch (type)
    {
        case 1: return std::max (0.0, 1.0 - std::abs (i - span / 2.0) / (span / 2.0));
        case 2: return 0.5 - 0.5 * std::cos (theta);
        case 3: return 0.54 - 0.46 * std::cos (theta);
        case 4: return 0.42 - 0.5 * std::cos (theta) + 0.08 * std::cos (2.0 * theta);
        case 5:
        {
            // r runs from -1 to 1 across the window. The max keeps a rounding error at the ends
            // from putting a negative number under the root.
            const auto r = 2.0 * i / span - 1.0;
            return std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / std::cyl_bessel_i (0.0, beta);
        }
        // Beta sets the attenuation at 12 dB per unit, held to 45..240 dB: beta 8 gives 96 dB. The
        // whole window is computed again for each tap asked for, which is affordable at these
        // lengths.
        case 6: return firReferenceDolph (count, std::clamp (12.0 * beta, 45.0, 240.0))[static_cast<std::size_t> (i)];
        default: return 1.0;
    }
}

FirDesign firDesignOf (float rateHz, float lowHz, float highHz, std::int32_t taps, std::int32_t window, float beta)
{
    // The settings must be in the struct before designFirTaps runs, as it reads them there and
    // writes the taps beside them.
    FirDesign design;
    design.sampleRate = rateHz;
    design.lowCut = lowHz;
    design.highCut = highHz;
    design.tapCount = taps;
    design.windowType = window;
    design.beta = beta;
    designFirTaps (design);
    return design;
}

//==============================================================================
TEST (FirDesignTaps, EveryWindowMatchesTheWindowedSincFormula)
{
    struct Band
    {
        float rateHz, lowHz, highHz;
    };
    // A low-pass whose low cut is 0, a wide band, and a band of just 500 Hz, where the two
    // low-passes nearly cancel.
    const Band bands[] = { { 44100.0f, 0.0f, 20000.0f }, { 44100.0f, 500.0f, 5000.0f }, { 48000.0f, 2000.0f, 2500.0f } };

    for (const auto& band : bands)
        for (const auto taps : { 3, 31, 63 })
            for (int window = 0; window <= 6; ++window)
            {
                SCOPED_TRACE (::testing::Message() << band.lowHz << ".." << band.highHz << " Hz, " << taps << " taps, window " << window);
                const auto design = firDesignOf (band.rateHz, band.lowHz, band.highHz, taps, window, 8.0f);

                // The loop covers the full capacity, not just the taps in use: with 31 taps,
                // entries 31 and up must be 0.
                for (int i = 0; i < FirDesign::maximumTaps; ++i)
                {
                    double expected = 0.0;
                    if (i < taps)
                    {
                        // The distance from the middle tap, for 31 taps from -15 to 15.
                        const auto n = i - (taps - 1) / 2;
                        expected = (firReferenceLowpass (n, band.highHz, band.rateHz) - firReferenceLowpass (n, band.lowHz, band.rateHz))
                                   * firReferenceWindow (window, i, taps, 8.0);
                    }
                    // The tolerance allows for single precision in the design against double
                    // precision in the reference.
                    ASSERT_NEAR (design.taps[static_cast<std::size_t> (i)], expected, 2.0e-6) << "tap " << i;
                }
            }
}

TEST (FirDesignTaps, TheWindowsKnownValues)
{
    // Von Hann and the triangle end at 0; every symmetric window peaks at the centre.
    EXPECT_NEAR (firWindowValue (2, 0, 63, 8.0f), 0.0f, 1.0e-7f);
    EXPECT_NEAR (firWindowValue (2, 62, 63, 8.0f), 0.0f, 1.0e-7f);
    EXPECT_EQ (firWindowValue (1, 0, 63, 8.0f), 0.0f);
    // The Hamming window does not reach 0 at its ends: 0.54 - 0.46 = 0.08.
    EXPECT_NEAR (firWindowValue (3, 0, 63, 8.0f), 0.08f, 1.0e-7f);
    // The three terms cancel at the end: 0.42 - 0.5 + 0.08 = 0.
    EXPECT_NEAR (firWindowValue (4, 0, 63, 8.0f), 0.0f, 1.0e-7f);
    for (int window = 0; window <= 6; ++window)
        EXPECT_NEAR (firWindowValue (window, 31, 63, 8.0f), 1.0f, 1.0e-6f) << window;

    // The series of I0 against the exact function, over the arguments a Kaiser window uses.
    for (const auto x : { 0.0f, 0.01f, 1.0f, 4.0f, 8.0f, 14.0f, 20.0f })
        EXPECT_NEAR (kaiserBesselI0 (x) / std::cyl_bessel_i (0.0, static_cast<double> (x)), 1.0, 2.0e-6) << x;

    // Kaiser with beta 8 at its ends: 1 / I0(8).
    EXPECT_NEAR (firWindowValue (5, 0, 63, 8.0f), 1.0 / std::cyl_bessel_i (0.0, 8.0), 1.0e-8);

    // One tap, or an unknown window, weighs 1.
    EXPECT_EQ (firWindowValue (4, 0, 1, 8.0f), 1.0f);
    EXPECT_EQ (firWindowValue (9, 5, 63, 8.0f), 1.0f);
}

TEST (FirDesignTaps, DolphChebyshevFrom45To240Decibels)
{
    // 12 x 0.01 = 0.12 dB is raised to 45, 12 x 8 = 96 lies within the range, and 12 x 20 = 240
    // just meets the upper end.
    EXPECT_EQ (dolphAttenuationForBeta (0.01f), 45.0f);
    EXPECT_EQ (dolphAttenuationForBeta (8.0f), 96.0f);
    EXPECT_EQ (dolphAttenuationForBeta (20.0f), 240.0f);

    for (const auto attenuation : { 45.0f, 96.0f, 150.0f, 240.0f })
        for (const auto count : { 3, 31, 63 })
        {
            SCOPED_TRACE (::testing::Message() << attenuation << " dB, " << count << " taps");
            const auto reference = firReferenceDolph (count, attenuation);
            std::array<float, FirDesign::maximumTaps> window {};
            dolphChebyshevWindow (count, attenuation, window);

            float largest = 0.0f;
            for (int i = 0; i < count; ++i)
            {
                ASSERT_NEAR (window[static_cast<std::size_t> (i)], reference[static_cast<std::size_t> (i)], 1.0e-6) << i;
                // The single-tap function must agree exactly with the whole window, not just
                // closely, so that either may be used for the same design.
                EXPECT_EQ (dolphChebyshevWindowValue (i, count, attenuation), window[static_cast<std::size_t> (i)]);
                largest = std::max (largest, std::abs (window[static_cast<std::size_t> (i)]));
            }
            // Exactly 1 and not merely near it, and no tap may exceed the centre in magnitude.
            EXPECT_EQ (largest, 1.0f);
        }

    // Attenuations outside the range are held at its ends.
    EXPECT_EQ (dolphChebyshevWindowValue (0, 63, 10.0f), dolphChebyshevWindowValue (0, 63, 45.0f));
    EXPECT_EQ (dolphChebyshevWindowValue (0, 63, 400.0f), dolphChebyshevWindowValue (0, 63, 240.0f));
}

// Outside the main lobe every side lobe of the window's spectrum sits at the attenuation.
TEST (FirDesignTaps, DolphChebyshevSideLobesSitAtTheAttenuation)
{
    for (const auto attenuation : { 45.0, 96.0 })
    {
        constexpr int count = 63;
        std::array<float, FirDesign::maximumTaps> window {};
        dolphChebyshevWindow (count, static_cast<float> (attenuation), window);

        // The window is symmetric about tap 31, so the sine parts of its transform cancel and a
        // cosine sum about the centre gives the full magnitude.
        const auto spectrum = [&] (double w)
        {
            double sum = 0.0;
            for (int i = 0; i < count; ++i)
                sum += window[static_cast<std::size_t> (i)] * std::cos (w * (i - 31));
            return std::abs (sum);
        };

        const auto r = std::pow (10.0, attenuation / 20.0);
        const auto x0 = std::cosh (std::acosh (r) / (count - 1));
        // The spectrum follows the Chebyshev polynomial at x0 cos(w / 2). At this w the argument
        // has fallen to 1, so the main lobe is down to side-lobe level and the equal ripples
        // begin.
        const auto firstNull = 2.0 * std::acos (1.0 / x0);
        const auto peak = spectrum (0.0);
        double highestLobe = 0.0;
        // Starting 2 percent further out keeps the skirt of the main lobe from counting as a side
        // lobe. The step is tiny against a lobe's width of about 2 pi / 63, so the search lands
        // close to each top.
        for (double w = firstNull * 1.02; w <= firTestPi; w += 1.0e-4)
            highestLobe = std::max (highestLobe, spectrum (w));

        EXPECT_NEAR (20.0 * std::log10 (highestLobe / peak), -attenuation, 0.05) << attenuation;
    }
}

TEST (FirDesignTaps, EdgesAtOrBeyondNyquistAndEmptyBands)
{
    // The upper edge beyond Nyquist is a unit impulse: every window gives one 1 at the centre.
    for (int window = 0; window <= 6; ++window)
    {
        // Nyquist is 16000 Hz here, below the high cut of 20000 Hz.
        const auto design = firDesignOf (32000.0f, 0.0f, 20000.0f, 63, window, 8.0f);
        for (int i = 0; i < 63; ++i)
            EXPECT_NEAR (design.taps[static_cast<std::size_t> (i)], i == 31 ? 1.0f : 0.0f, 1.0e-6f) << window << " tap " << i;
    }

    // With a low cut it is a high-pass: the impulse minus the low-pass at the low cut.
    const auto highPass = firDesignOf (32000.0f, 1000.0f, 20000.0f, 63, 3, 8.0f);
    // The same window and length are needed for the comparison. The identity survives windowing
    // because the window weighs the impulse at the centre by 1.
    const auto lowPass = firDesignOf (32000.0f, 0.0f, 1000.0f, 63, 3, 8.0f);
    for (int i = 0; i < 63; ++i)
        EXPECT_NEAR (highPass.taps[static_cast<std::size_t> (i)], (i == 31 ? 1.0f : 0.0f) - lowPass.taps[static_cast<std::size_t> (i)], 1.0e-6f);

    // No pass band: every tap 0.
    for (const auto& empty : { firDesignOf (44100.0f, 5000.0f, 4000.0f, 63, 3, 8.0f), firDesignOf (8000.0f, 5000.0f, 20000.0f, 63, 3, 8.0f),
                               firDesignOf (44100.0f, 3000.0f, 3000.0f, 31, 5, 8.0f) })
        for (const auto tap : empty.taps)
            EXPECT_EQ (tap, 0.0f);
}

//==============================================================================
// The FIR in a graph, its complement output cabled to a sink.
struct FirInGraph
{
    Graph graph;
    std::shared_ptr<FIRProcessor> fir;

    explicit FirInGraph (float rateHz, bool cableComplement = true)
    {
        // The rate is set before the module is made and prepared, so the design belongs to this
        // rate.
        graph.sampleRate = rateHz;
        fir = makeModule<FIRProcessor> (graph);
        graph.addNode (fir);

        if (cableComplement)
        {
            // The sink's output is not examined; it is there so that the complement pin has a
            // cable.
            auto sink = Quorvane::Nimbrel::Processors::createProcessor ("GainProcessor", &graph);
            initialiseNewNode (*sink);
            graph.addNode (sink);
            EXPECT_TRUE (graph.connect (fir->complementPin(), nimbrel::test::pinIdsOfKind (sink->inputs, PinKind::audio)[0]).has_value());
        }
        // Pins are prepared after the cabling, so preparation sees the finished connections.
        nimbrel::test::preparePins (*fir);
    }
};

// A repeatable test signal of two sines that stays within 0.9. At 44100 Hz they lie near 2.6 and
// 14.7 kHz.
float firNoise (int n)
{
    return std::sin (0.37f * static_cast<float> (n)) * 0.5f + std::sin (2.1f * static_cast<float> (n) + 0.3f) * 0.4f;
}

TEST (FirFilter, DefaultsAreA63TapHammingLowPassWithTheDelayedInputAsComplement)
{
    FirInGraph setup (44100.0f);
    auto& fir = *setup.fir;
    EXPECT_TRUE (fir.complementConnected());

    const auto expected = firDesignOf (44100.0f, 0.0f, 20000.0f, 63, 3, 8.0f);
    // The taps can be compared exactly because both sides come from the same design routine.
    EXPECT_EQ (fir.designInForce().taps, expected.taps);
    EXPECT_EQ (fir.designInForce().sampleRate, 44100.0f);

    std::vector<float> inputs;
    for (int n = 0; n < 300; ++n)
    {
        inputs.push_back (firNoise (n));
        const auto y = runSample (fir, { inputs.back() });

        double sum = 0.0;
        // The direct convolution stops at k = n, since the samples before the first count as
        // silence.
        for (int k = 0; k < 63 && k <= n; ++k)
            sum += static_cast<double> (expected.taps[static_cast<std::size_t> (k)]) * inputs[static_cast<std::size_t> (n - k)];
        ASSERT_NEAR (y, sum, 1.0e-5) << n;

        // A symmetric filter of 63 taps delays by (63 - 1) / 2 = 31 samples, so the input must be
        // delayed as much before the output is subtracted. The first input shows up here at n =
        // 31.
        const auto delayed = n >= 31 ? inputs[static_cast<std::size_t> (n - 31)] : 0.0f;
        ASSERT_EQ (fir.readAudioOutput (1), delayed - y) << n;
    }
}

TEST (FirFilter, AboveNyquistTheFilterIsADelayAndTheComplementIsSilent)
{
    FirInGraph setup (32000.0f);
    auto& fir = *setup.fir;

    for (const auto window : { 0, 4, 6 })
    {
        setParameter (fir, "windowtype", static_cast<float> (window));
        // Without clearing, input kept from the previous window's run would sound in the first 31
        // samples, where silence is expected.
        fir.clearBuffers();
        std::vector<float> inputs;
        for (int n = 0; n < 200; ++n)
        {
            inputs.push_back (firNoise (n));
            const auto y = runSample (fir, { inputs.back() });
            ASSERT_NEAR (y, n >= 31 ? inputs[static_cast<std::size_t> (n - 31)] : 0.0f, 2.0e-6f) << window << " sample " << n;
            ASSERT_NEAR (fir.readAudioOutput (1), 0.0f, 2.0e-6f);
        }
    }
}

TEST (FirFilter, NoPassBandGivesSilenceAndTheWholeDelayedInputAsComplement)
{
    FirInGraph setup (44100.0f);
    auto& fir = *setup.fir;
    // The edges are set so that they cross, with the low cut above the high cut, which leaves
    // nothing to pass.
    setParameter (fir, "highcut", 4000.0f);
    setParameter (fir, "lowcut", 5000.0f);
    setParameter (fir, "numtaps", 21.0f);

    std::vector<float> inputs;
    for (int n = 0; n < 100; ++n)
    {
        inputs.push_back (firNoise (n));
        EXPECT_EQ (runSample (fir, { inputs.back() }), 0.0f);
        // 21 taps delay by 10 samples. The output is exactly 0, so the complement must be the
        // delayed input bit for bit.
        EXPECT_EQ (fir.readAudioOutput (1), n >= 10 ? inputs[static_cast<std::size_t> (n - 10)] : 0.0f);
    }
}

TEST (FirFilter, WithoutAComplementCableTheSecondOutputIsNotWritten)
{
    FirInGraph setup (44100.0f, false);
    EXPECT_FALSE (setup.fir->complementConnected());
    for (int n = 0; n < 100; ++n)
        runSample (*setup.fir, { firNoise (n) });
    // The input was not silent, so a complement that was being computed would have left a value
    // here.
    EXPECT_EQ (setup.fir->readAudioOutput (1), 0.0f);
}

TEST (FirFilter, TapCountsAreOddAndTheCapacityStays63)
{
    // Even requests lose one tap, as 64 gives 63, while odd ones stay. A request of 2 would fall
    // to 1 and is held at 3.
    const std::pair<float, std::int32_t> cases[] = { { 4.0f, 3 }, { 3.0f, 3 }, { 62.0f, 61 }, { 64.0f, 63 }, { 2.0f, 3 }, { 33.0f, 33 } };
    Graph graph;
    auto fir = makeModule<FIRProcessor> (graph);

    for (const auto& [requested, used] : cases)
    {
        setParameter (*fir, "numtaps", requested);
        runSample (*fir, { 0.0f });
        EXPECT_EQ (fir->designInForce().tapCount, used) << requested;
    }

    // The change is written straight into the parameter and then dispatched, so the module's own
    // handler has to put both the integer and the float value back.
    auto* capacity = fir->findParameter ("maxtaps");
    capacity->intValue = 5;
    capacity->value = 5.0f;
    fir->dispatchParameterChange (capacity, ChangeOrigin::userEdit);
    EXPECT_EQ (capacity->intValue.load(), 63);
    EXPECT_EQ (capacity->value.load(), 63.0f);
}

TEST (FirFilter, SettingsAreClampedAndARateWithoutMeaningDesignsAt44100)
{
    Graph graph;
    // A rate of 0.5 Hz is positive but unusable, so this shows that the fallback covers more than
    // zero.
    graph.sampleRate = 0.5f;
    auto fir = makeModule<FIRProcessor> (graph);
    fir->prepare ({}, {});
    EXPECT_EQ (fir->designInForce().sampleRate, 44100.0f);

    auto* beta = fir->findParameter ("beta");
    // A NaN compares false with both bounds, so an ordinary clamp would let it through into the
    // taps.
    beta->value = std::numeric_limits<float>::quiet_NaN();
    fir->dispatchParameterChange (beta, ChangeOrigin::userEdit);
    runSample (*fir, { 0.0f });
    EXPECT_EQ (fir->designInForce().beta, 0.01f);
}

// A change made on the audio thread (a control delivery) only asks: the background designer
// computes the Dolph-Chebyshev taps, and the audio thread takes them whole at a later sample.
TEST (FirFilter, AudioThreadChangesAreDesignedElsewhereAndArriveWhole)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    auto fir = makeModule<FIRProcessor> (graph);
    // This is a copy, so it still holds the old taps once the module has taken a new design.
    const auto hamming = fir->designInForce().taps;
    const auto expected = firDesignOf (48000.0f, 300.0f, 20000.0f, 63, 6, 10.0f);

    {
        // Marks this thread as the audio thread until the end of the block, so the changes below
        // take the path of a request to the designer.
        const ScopedRealtimeThread audioThread;
        setParameter (*fir, "windowtype", 6.0f, ChangeOrigin::controlSource);
        setParameter (*fir, "beta", 10.0f, ChangeOrigin::controlSource);
        setParameter (*fir, "lowcut", 300.0f, ChangeOrigin::controlSource);
        EXPECT_EQ (fir->designInForce().taps, hamming) << "the old taps play until the new ones arrive";

        // If the designs do not arrive, the loop ends after ten seconds and the check after the
        // block fails, rather than the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        // The three changes may be served separately, so a design with just some of them can be in
        // force for a while. The loop waits until all three show.
        while (! (fir->designInForce().windowType == 6 && fir->designInForce().lowCut == 300.0f && fir->designInForce().beta == 10.0f)
               && std::chrono::steady_clock::now() < deadline)
        {
            runSample (*fir, { 0.0f });
            // Recomputing the taps from the settings stored beside them exposes a mixture of two
            // designs, including for the steps in between.
            const auto& taps = fir->designInForce();
            // Whatever is in force is one whole design.
            ASSERT_EQ (taps.taps, firDesignOf (taps.sampleRate, taps.lowCut, taps.highCut, taps.tapCount, taps.windowType, taps.beta).taps);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    EXPECT_EQ (fir->designInForce().taps, expected.taps);
}

// The designer sleeps while nobody asks, however many filters exist, and a request wakes it.
TEST (FirFilter, TheBackgroundDesignerSleepsUntilAsked)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    auto fir = makeModule<FIRProcessor> (graph);
    auto other = makeModule<FIRProcessor> (graph);

    // Whatever an earlier test asked for has been served by now.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The count is shared by all filters in the process, so the test compares it with this
    // starting value, not with 0.
    const auto before = BackgroundDesigner::wakeCount();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (BackgroundDesigner::wakeCount(), before) << "an idle designer polled";

    {
        const ScopedRealtimeThread audioThread;
        setParameter (*fir, "lowcut", 500.0f, ChangeOrigin::controlSource);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (fir->designInForce().lowCut != 500.0f && std::chrono::steady_clock::now() < deadline)
        {
            runSample (*fir, { 0.0f });
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    EXPECT_EQ (fir->designInForce().lowCut, 500.0f);
    // A lower bound, since one request may come with more than one wake-up.
    EXPECT_GE (BackgroundDesigner::wakeCount(), before + 1);
}

TEST (FirFilter, AClonePlaysTheSameDesignAtOnce)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    auto fir = makeModule<FIRProcessor> (graph);
    graph.addNode (fir);
    setParameter (*fir, "lowcut", 700.0f);
    setParameter (*fir, "windowtype", 5.0f);
    // An even request, so that the count asked for and the count used differ in the copy.
    setParameter (*fir, "numtaps", 40.0f);

    auto copy = nimbrel::test::cloneAndCheck (graph, *fir);
    ASSERT_NE (copy, nullptr);
    // The copy uses 39 taps while its parameter still reads 40 as requested. The test runs no
    // sample of its own before looking, so the design must not depend on one.
    EXPECT_EQ (copy->designInForce().taps, firDesignOf (44100.0f, 700.0f, 20000.0f, 39, 5, 8.0f).taps);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "numtaps"), 40.0f);
}

} // namespace

// The SK20 filter module: its declared face, its settings reaching the engine before the next
// sample, the modulated cutoff with its cache, clearing, and a response that does not depend on
// the graph's sample rate.

#include "../ModuleLayoutCheck.h"
#include "FilterTestSupport.h"
#include "TestNodes.h"

#include "processors/filters/SK20FilterProcessor.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;
using nimbrel::test::stepModulation;

// Drives the filter module one sample at a time and reads its engine back, so most expectations
// are about coefficients rather than sound. Parameters are set first and reach the engine when the
// next sample runs or modulation is stepped, which is why nearly every check follows such a call.
// The function below restates the expected integration gain independently: an exponential cutoff
// curve from 0 at cutoff 0 to 2 at cutoff 1, times pi, divided by the oversampling factor m.
// Cutoff 1 at factor 2 gives pi. No sample rate enters it, and the last test relies on that.
float sk20ModuleG (double cutoff, int m)
{
    return static_cast<float> ((std::pow (10.0, cutoff) - 1.0) * 2.0 / 9.0 * std::numbers::pi / m);
}

TEST (SK20FilterModule, NamesPinsParametersAndOptions)
{
    using namespace nimbrel::test::parameterTypes;
    // Each parameter row ends with minimum, maximum, default and a flag, so drive runs from -6 to
    // 24 dB and starts at 4. Changing a key, range or default in the module has to be matched
    // here.
    nimbrel::test::expectModuleLayout (
        { nimbrel::test::maker<SK20FilterProcessor>(), "SK20FilterProcessor", "SK20Filter", 0, 1, 1, { { "", "" } },
          { { "drive", "Drive", "dB", F, -6, 24, 4, true },
            { "postboost", "Post Boost", "dB", F, -6, 24, 0, true },
            { "cutoff", "Cutoff", "", F, 0, 1, 1, true },
            { "modamt", "Mod Amt", "", F, 0, 1, 0, true },
            { "resonance", "Resonance", "", F, 0, 1, 0, true },
            { "type", "Type", "", C, 0, 2, 0, true },
            { "inertia", "Inertia", "", C, 0, 1, 1, true },
            { "integrator_saturation", "Integrator Saturation", "", C, 0, 1, 0, true },
            { "diode_clipper", "Diode Clipper", "", C, 0, 1, 0, true },
            { "oversampling", "Oversampling", "", I, 1, 8, 2, true } } });

    Graph graph;
    const auto module = makeModule<SK20FilterProcessor> (graph);

    struct Case
    {
        const char* key;
        // Compared as a whole vector, so the order of the options counts as well as their values
        // and labels.
        std::vector<ChoiceOption> options;
        std::string typeName;
    };

    const Case cases[] = {
        { "type", { { 0, "Lowpass" }, { 1, "Bandpass" }, { 2, "Highpass" } }, "SK20FilterType" },
        { "inertia", { { 0, "Off" }, { 1, "On" } }, "SK20FilterInertia" },
        { "integrator_saturation", { { 0, "Tanh" }, { 1, "Atan" } }, "SK20FilterIntegratorSaturation" },
        { "diode_clipper", { { 0, "Clip" }, { 1, "Soft" } }, "SK20FilterDiodeClipper" },
    };

    for (const auto& c : cases)
    {
        const auto* parameter = module->findParameter (c.key);
        // Stops the test on a missing key, since the next lines dereference the pointer.
        ASSERT_NE (parameter, nullptr) << c.key;
        EXPECT_EQ (parameter->options, c.options) << c.key;
        EXPECT_EQ (parameter->choiceTypeName, c.typeName);
    }
}

//==============================================================================
struct SK20Filter : testing::Test
{
    SK20Filter() { graph.sampleRate = 48000.0f; }

    // Held by the fixture, so it outlives the modules that each test creates as locals.
    Graph graph;
};

TEST_F (SK20Filter, ANewModuleConfiguresItsEngineWithTheDefaultsAtItsFirstSample)
{
    auto filter = makeModule<SK20FilterProcessor> (graph);
    // Creating the module leaves the engine unconfigured; the first sample does the work.
    EXPECT_FALSE (filter->engine().isConfigured());

    runSample (*filter, { 0.0f });
    const auto& engine = filter->engine();
    EXPECT_TRUE (engine.isConfigured());
    EXPECT_EQ (engine.oversamplingFactor(), 2);
    EXPECT_NEAR (engine.driveGain(), 1.5848932f, 1.0e-5f);
    // Post gain is the post boost minus the drive, in dB: 0 - 4 = -4 dB, or 0.631. Raising the
    // drive alone therefore lowers the post gain by the same number of dB.
    EXPECT_NEAR (engine.postGain(), 0.6309573f, 1.0e-6f);
    EXPECT_NEAR (engine.integrationGain(), std::numbers::pi, 1.0e-6);
    EXPECT_EQ (engine.feedbackGain(), 0.0f);
}

TEST_F (SK20Filter, SettingsReachTheEngineBeforeTheNextSample)
{
    auto filter = makeModule<SK20FilterProcessor> (graph);
    runSample (*filter, { 0.0f });

    // With inertia off the new cutoff applies in full at the next sample, so the gain can be
    // checked after a single one.
    setParameter (*filter, "inertia", 0.0f);
    setParameter (*filter, "drive", 24.0f);
    setParameter (*filter, "postboost", 6.0f);
    setParameter (*filter, "cutoff", 0.3f);
    setParameter (*filter, "resonance", 0.7f);
    setParameter (*filter, "oversampling", 5.0f);
    runSample (*filter, { 0.0f });

    const auto& engine = filter->engine();
    EXPECT_EQ (engine.oversamplingFactor(), 5);
    EXPECT_NEAR (engine.driveGain(), 15.848932f, 1.0e-4f);
    // 6 dB of post boost less 24 dB of drive leaves -18 dB, about 0.126.
    EXPECT_NEAR (engine.postGain(), std::pow (10.0f, -18.0f / 20.0f), 1.0e-6f);
    EXPECT_NEAR (engine.integrationGain(), sk20ModuleG (0.3, 5), 1.0e-6f);
    // The feedback gain is twice the resonance: 2 * 0.7.
    EXPECT_NEAR (engine.feedbackGain(), 1.4f, 1.0e-6f);

    // The factor stays within 1..8.
    setParameter (*filter, "oversampling", 0.0f);
    // The stored parameter is already clamped before a sample runs; the engine follows at the next
    // one.
    EXPECT_EQ (filter->findParameter ("oversampling")->intValue.load(), 1);
    runSample (*filter, { 0.0f });
    EXPECT_EQ (engine.oversamplingFactor(), 1);
    setParameter (*filter, "oversampling", 12.0f);
    EXPECT_EQ (filter->findParameter ("oversampling")->intValue.load(), 8);
    runSample (*filter, { 0.0f });
    EXPECT_EQ (engine.oversamplingFactor(), 8);
    EXPECT_NEAR (engine.integrationGain(), sk20ModuleG (0.3, 8), 1.0e-6f);
}

TEST_F (SK20Filter, WithInertiaACutoffEditGlidesOverTheFollowingSamples)
{
    auto filter = makeModule<SK20FilterProcessor> (graph);
    runSample (*filter, { 0.0f });

    setParameter (*filter, "cutoff", 0.0f);
    runSample (*filter, { 0.0f });
    // The first sample after the edit covers 0.3 of the way from 1 to 0, and the second lands
    // exactly on 0.
    EXPECT_NEAR (filter->engine().smoothedCutoff(), 0.7f, 1.0e-6f);

    // Clearing keeps the glide where it is.
    filter->clearBuffers();
    EXPECT_NEAR (filter->engine().smoothedCutoff(), 0.7f, 1.0e-6f);
    runSample (*filter, { 0.0f });
    EXPECT_EQ (filter->engine().smoothedCutoff(), 0.0f);
}

TEST_F (SK20Filter, TheCabledModulationMovesTheCutoffByModamtPerUnitPastTheCache)
{
    auto filter = nimbrel::test::makeModuleInGraph<SK20FilterProcessor> (graph);
    auto source = std::make_shared<nimbrel::test::TestNode> (&graph, std::vector { nimbrel::test::modOut() });
    initialiseNewNode (*source);
    graph.addNode (source);

    // Inertia off and a factor of 1 make the smoothed cutoff equal its target at once and leave
    // the gain undivided.
    setParameter (*filter, "inertia", 0.0f);
    setParameter (*filter, "oversampling", 1.0f);
    setParameter (*filter, "cutoff", 0.5f);
    setParameter (*filter, "modamt", 0.4f);
    runSample (*filter, { 0.0f });
    const auto& engine = filter->engine();

    stepModulation (*filter, 0.5f);
    // If the amount were applied without a cable, the cutoff would be 0.5 + 0.4 * 0.5 = 0.7.
    EXPECT_EQ (engine.integrationGain(), sk20ModuleG (0.5, 1)) << "no cable: modamt is ignored";

    const auto cable = graph.connect (source->outputs.begin()->first, nimbrel::test::pinIdsOfKind (filter->inputs, PinKind::modulation)[0]);
    ASSERT_TRUE (cable.has_value());
    runSample (*filter, { 0.0f });

    stepModulation (*filter, 0.25f);
    // 0.5 + 0.4 * 0.25 = 0.6.
    EXPECT_NEAR (engine.smoothedCutoff(), 0.6f, 1.0e-7f);
    EXPECT_NEAR (engine.integrationGain(), sk20ModuleG (0.6, 1), 1.0e-6f);

    stepModulation (*filter, 5.0f);   // clamped to a cutoff of 1
    EXPECT_EQ (engine.smoothedCutoff(), 1.0f);
    stepModulation (*filter, -5.0f);  // and of 0
    EXPECT_EQ (engine.smoothedCutoff(), 0.0f);
    EXPECT_EQ (engine.integrationGain(), 0.0f);

    // The cache: a cutoff that moves by 1e-6 or less keeps the configuration.
    setParameter (*filter, "modamt", 1.0f);
    // Brings the configured cutoff back from 0 to 0.5, the reference for the two small steps
    // below.
    stepModulation (*filter, 0.0f);
    runSample (*filter, { 0.0f });
    const auto atHalf = engine.integrationGain();
    stepModulation (*filter, 8.0e-7f);
    EXPECT_EQ (engine.integrationGain(), atHalf);
    // The distance is measured from the configured 0.5, so 3e-6 exceeds the limit and the gain is
    // recomputed.
    stepModulation (*filter, 3.0e-6f);
    EXPECT_NE (engine.integrationGain(), atHalf);
    EXPECT_NEAR (engine.smoothedCutoff(), 0.500003f, 1.0e-7f);

    // At or below 1e-6 the amount leaves the cutoff alone.
    setParameter (*filter, "modamt", 0.000001f);
    stepModulation (*filter, 1.0f);
    runSample (*filter, { 0.0f });
    // The previous cutoff of 0.500003 is more than 1e-6 away, so the cache cannot hold it and the
    // result is exactly 0.5. Applying the amount would give 0.500001.
    EXPECT_EQ (engine.smoothedCutoff(), 0.5f);

    ASSERT_TRUE (graph.removeEdge (cable->id));
    EXPECT_FALSE (filter->isModulationConnected());
}

TEST_F (SK20Filter, ClearingSilencesTheModelAndItsResamplers)
{
    auto filter = makeModule<SK20FilterProcessor> (graph);
    setParameter (*filter, "resonance", 0.9f);
    setParameter (*filter, "oversampling", 4.0f);

    // A fixed seed keeps the noise repeatable from run to run.
    std::mt19937 noise (5);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    for (int n = 0; n < 500; ++n)
        runSample (*filter, { sample (noise) });

    filter->clearBuffers();
    EXPECT_EQ (filter->engine().integrators().p1, 0.0f);
    // Exact zeros are required, because any state left in the integrators or resamplers would leak
    // into the output.
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ (runSample (*filter, { 0.0f }), 0.0f) << n;
}

TEST_F (SK20Filter, TheResponseIsTheSameRelativeToTheSampleRateAtEveryRate)
{
    // Two graphs of its own replace the fixture's, as the rate belongs to the graph and both
    // modules run side by side.
    Graph slow, fast;
    slow.sampleRate = 44100.0f;
    fast.sampleRate = 96000.0f;
    auto atSlow = makeModule<SK20FilterProcessor> (slow);
    auto atFast = makeModule<SK20FilterProcessor> (fast);

    for (auto* module : { atSlow.get(), atFast.get() })
    {
        setParameter (*module, "cutoff", 0.45f);
        setParameter (*module, "resonance", 0.8f);
        setParameter (*module, "type", 1.0f);
    }

    for (int n = 0; n < 2000; ++n)
    {
        const auto x = 0.7f * std::sin (0.013f * static_cast<float> (n));
        // Both modules get the same input by sample index, not by time, so equal outputs mean the
        // cutoff is a fraction of the sample rate and its frequency in Hz scales with it.
        ASSERT_EQ (runSample (*atSlow, { x }), runSample (*atFast, { x })) << n;
    }

    // A rate change reconfigures without changing the coefficients.
    const auto before = atFast->engine().integrationGain();
    fast.sampleRate = 22050.0f;
    nimbrel::test::preparePins (*atFast);
    runSample (*atFast, { 0.0f });
    EXPECT_EQ (atFast->engine().integrationGain(), before);
}

} // namespace

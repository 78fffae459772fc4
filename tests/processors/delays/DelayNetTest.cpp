// The delay network's mixing core: the Hadamard and Householder matrices, the source gains of
// both modes, the loop gain held below 1, and a network closed through delay modules in the
// compiled plan that stays bounded under a steady input.

#include "../ModuleGraph.h"
#include "ProcessorHarness.h"

#include "processors/delays/DelayNetProcessor.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::setParameter;

// One sample: the source and the feedback inputs in slot order; every path output.
std::vector<float> stepDelayNet (DelayNetProcessor& module, std::initializer_list<float> inputs)
{
    (void) nimbrel::test::runSample (module, inputs);
    // Returned by value, so a caller's `out` keeps this step's values when the module runs again.
    return module.audio.outputs;
}

// The pin group is sized before the pins are prepared, so the module starts with `paths` feedback
// returns and as many outputs. It is built on the address of `graph`, so the tests declare the
// graph first and it outlives the module.
std::shared_ptr<DelayNetProcessor> makeDelayNet (Graph& graph, int paths)
{
    auto module = std::make_shared<DelayNetProcessor> (&graph);
    initialiseNewNode (*module);
    module->resizePinGroup ("paths", paths);
    nimbrel::test::preparePins (*module);
    return module;
}

// Each case feeds a unit impulse on one path, which reads out one column of the matrix. The
// Householder columns follow 2/N times the sum, less the input: for (1, 0, 0) that is 2/3 - 1 =
// -1/3 on the first path and 2/3 on the others.
TEST (DelayNetMixing, HadamardForPowersOfTwoInDiffusionAndHouseholderOtherwise)
{
    const auto r = 1.0f / std::sqrt (2.0f);

    struct Case
    {
        // Its length is also the path count handed to mixPaths.
        std::vector<float> in;
        std::int32_t mode;
        std::vector<float> out;
    };

    const std::vector<Case> cases {
        { { 1.0f, 0.0f }, DelayNetProcessor::diffusion, { r, r } },
        { { 0.0f, 1.0f }, DelayNetProcessor::diffusion, { r, -r } },
        { { 1.0f, 0.0f, 0.0f }, DelayNetProcessor::diffusion, { -1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f } },   // 3 is no power of two
        { { 1.0f, 0.0f, 0.0f, 0.0f }, DelayNetProcessor::diffusion, { 0.5f, 0.5f, 0.5f, 0.5f } },
        { { 0.0f, 0.0f, 1.0f, 0.0f }, DelayNetProcessor::diffusion, { 0.5f, 0.5f, -0.5f, -0.5f } },
        { { 1.0f, 0.0f, 0.0f, 0.0f }, DelayNetProcessor::classic, { -0.5f, 0.5f, 0.5f, 0.5f } },
        { { 1.0f, 0.0f }, DelayNetProcessor::classic, { 0.0f, 1.0f } },
        { { 0.7f }, DelayNetProcessor::diffusion, { 0.7f } },   // one value passes unmixed
    };

    for (const auto& c : cases)
    {
        // mixPaths overwrites its buffer, so it works on a copy and the case stays as written.
        auto values = c.in;
        DelayNetProcessor::mixPaths (values.data(), static_cast<std::uint32_t> (values.size()), c.mode);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], c.out[i], 1.0e-6f) << c.in.size() << " paths, mode " << c.mode << ", output " << i;
    }

    // Both matrices keep the energy, for every path count.
    for (std::uint32_t paths = 2; paths <= 24; ++paths)
        for (const auto mode : { DelayNetProcessor::diffusion, DelayNetProcessor::classic })
        {
            std::vector<float> values (paths);
            // Unequal values of both signs: equal ones would come back from the Householder matrix
            // unchanged and prove little.
            for (std::uint32_t i = 0; i < paths; ++i)
                values[i] = std::sin (static_cast<float> (i) * 1.7f + 0.3f);
            auto before = 0.0f;
            for (const auto v : values)
                before += v * v;
            DelayNetProcessor::mixPaths (values.data(), paths, mode);
            auto after = 0.0f;
            for (const auto v : values)
                after += v * v;
            // The tolerance is relative, since rounding error grows with the energy summed. With a
            // matrix that keeps energy, the loop gain alone decides whether a network decays.
            EXPECT_NEAR (after, before, 1.0e-4f * before) << paths << " paths, mode " << mode;
        }
}

TEST (DelayNetModule, MixesScalesAndAddsTheSource)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto r = 1.0f / std::sqrt (2.0f);

    auto two = makeDelayNet (graph, 2);
    // Asserted, not expected: the lines below index two outputs.
    ASSERT_EQ (two->activePaths(), 2u);
    // Slot 0 is the source and the rest are the returns. Returns (1, 0) mix to (r, r), then the
    // loop gain of 0.5 makes each about 0.354.
    auto out = stepDelayNet (*two, { 0.0f, 1.0f, 0.0f });   // the default feedback 0.5
    EXPECT_NEAR (out[0], 0.5f * r, 1.0e-6f);
    EXPECT_NEAR (out[1], 0.5f * r, 1.0e-6f);

    // Feedback 1 is held just below a lossless loop.
    setParameter (*two, "feedback", 1.0f);
    EXPECT_EQ (two->loopGain(), DelayNetProcessor::loopGainCap);
    out = stepDelayNet (*two, { 0.0f, 1.0f, 0.0f });
    EXPECT_NEAR (out[0], 0.999f * r, 1.0e-6f);
    EXPECT_NEAR (out[1], 0.999f * r, 1.0e-6f);

    // Returns (0, 1) mix to (r, -r), and the negative gain turns that into (-0.706, 0.706).
    setParameter (*two, "feedback", -1.0f);   // inverts
    out = stepDelayNet (*two, { 0.0f, 0.0f, 1.0f });
    EXPECT_NEAR (out[0], -0.999f * r, 1.0e-6f);
    EXPECT_NEAR (out[1], 0.999f * r, 1.0e-6f);

    setParameter (*two, "feedback", 0.0f);    // only the source, at 1/sqrt(2) in Diffusion mode
    // The returns are nonzero so that any leak past a feedback of 0 would show.
    out = stepDelayNet (*two, { 1.0f, 0.3f, -0.8f });
    EXPECT_NEAR (out[0], r, 1.0e-6f);
    EXPECT_NEAR (out[1], r, 1.0e-6f);

    // With four paths the source gain in Diffusion mode is 1/sqrt(4) = 0.5.
    auto four = makeDelayNet (graph, 4);
    out = stepDelayNet (*four, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    for (const auto value : out)
        EXPECT_FLOAT_EQ (value, 0.5f);
    setParameter (*four, "mode", 1.0f);   // Classic: the source at 1
    out = stepDelayNet (*four, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    for (const auto value : out)
        EXPECT_FLOAT_EQ (value, 1.0f);

    // Three paths take the Householder matrix even in the default mode, so the first output has
    // the opposite sign to the other two.
    auto three = makeDelayNet (graph, 3);
    setParameter (*three, "feedback", 1.0f);
    out = stepDelayNet (*three, { 0.0f, 1.0f, 0.0f, 0.0f });
    EXPECT_NEAR (out[0], -0.999f / 3.0f, 1.0e-6f);
    EXPECT_NEAR (out[1], 0.999f * 2.0f / 3.0f, 1.0e-6f);
    EXPECT_NEAR (out[2], 0.999f * 2.0f / 3.0f, 1.0e-6f);
}

TEST (DelayNetModule, IsSilentBeforeItsFirstPrepareAndCountsBadReturnsAsZero)
{
    Graph graph;
    auto module = std::make_shared<DelayNetProcessor> (&graph);
    initialiseNewNode (*module);
    EXPECT_EQ (module->activePaths(), 0u);
    // With no paths yet, this call only has to return without touching pins that are not prepared.
    module->processSample();

    module->resizePinGroup ("paths", 2);
    nimbrel::test::preparePins (*module);
    setParameter (*module, "feedback", 1.0f);
    // The NaN return counts as 0, so (0, 1) mixes to (r, -r). Left in the mix, it would turn both
    // outputs into NaN and circulate in a closed loop.
    const auto out = stepDelayNet (*module, { 0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f });
    EXPECT_NEAR (out[0], 0.999f / std::sqrt (2.0f), 1.0e-6f);
    EXPECT_NEAR (out[1], -0.999f / std::sqrt (2.0f), 1.0e-6f);
}

// Two paths closed through delays, feedback 1, a steady input of 1 for a minute: without the cap
// the loop would add the input up without end; with it the first path settles where
// y = 0.999 H y + (0.7071, 0.7071) puts it: 0.7071 (1 + 2a) / (1 - 2a^2) with a = 0.999 / sqrt(2).
TEST (DelayNetGraph, AFullFeedbackNetworkUnderSteadyInputStaysBounded)
{
    nimbrel::test::ModuleGraph g;
    g.graph.sampleRate = 48000.0f;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto net = g.add ("DelayNetProcessor");
    auto first = g.add ("DelayProcessor");
    auto second = g.add ("DelayProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    nimbrel::test::ModuleGraph::set (*net, "feedback", 1.0f);
    nimbrel::test::ModuleGraph::set (*first, "delayamt", 2.0f);
    nimbrel::test::ModuleGraph::set (*second, "delayamt", 3.0f);

    // Each output must return to the slot of its own path: `out` through the first delay to `in2`,
    // `out2` through the second to `in3`. `in` carries the source.
    g.connect (in, "out", net, "in");
    g.connect (net, "out", first, "in");
    g.connect (first, "out", net, "in2");
    g.connect (net, "out2", second, "in");
    g.connect (second, "out", net, "in3");
    g.connect (net, "out", out, "in");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    // One edge for each of the two loops through the net.
    EXPECT_EQ (plan->feedbackEdges.size(), 2u);
    auto& input = static_cast<AudioInNodeProcessor&> (*in);
    auto& output = static_cast<AudioOutNodeProcessor&> (*out);

    auto peak = 0.0f;
    auto last = 0.0f;
    // Each trip loses only 0.1 %, so coming within 1 % of the settled level takes roughly 4600
    // trips (0.999^4600 is about 0.01).
    for (int n = 0; n < 60 * 48000; ++n)
    {
        input.hostSample = 1.0f;
        Quorvane::Nimbrel::Compiler::runCompiledPlanStep (plan.get(), false);
        last = output.hostSample;
        // Checked on every sample because std::max keeps the old peak when compared with NaN,
        // which would hide it.
        ASSERT_TRUE (std::isfinite (last)) << n;
        peak = std::max (peak, std::abs (last));
    }

    // Worked in double: the divisor 1 - 2a^2 is 1 - 0.998001 = 0.001999, a small difference of
    // near-equal numbers.
    const auto a = static_cast<double> (DelayNetProcessor::loopGainCap) / std::sqrt (2.0);
    const auto settled = static_cast<float> ((1.0 / std::sqrt (2.0)) * (1.0 + 2.0 * a) / (1.0 - 2.0 * a * a));
    // Pins the formula to a known figure, so a changed cap fails here and not only in the
    // simulation.
    EXPECT_NEAR (settled, 853.5f, 0.5f);
    EXPECT_LE (peak, settled * 1.1f);
    EXPECT_NEAR (last, settled, settled * 0.01f);
}

} // namespace

/*
 * Runs the small arithmetic modules one sample at a time and compares their output with expected
 * values. A table supplies the module, its settings, its inputs and the result, and one test feeds
 * each row through the same sequence of input cycle, accumulation, processing and reading. Further
 * tests cover what a single sample cannot show: state kept between samples, a mode derived again
 * on clear, and settings carried into clones. The last one requires the block and carried-input
 * paths of the mixer to match the per-sample path bit for bit.
 */
#include "ProcessorHarness.h"

#include "processors/utility/ArithmeticProcessors.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::sameFloat;
using nimbrel::test::setParameter;

using nimbrel::test::infinity;
using nimbrel::test::nan;

// One parameter change, by key. A case holds these in a vector and not a map so that the same key
// can be set twice in a row.
struct Setting
{
    std::string key;
    float value;
};

// One row of the table. Inputs are given by slot, and an empty list means that nothing is fed in.
struct Case
{
    std::string label;
    // Takes the graph as an argument so that each case can build its module inside a fresh one.
    std::function<std::shared_ptr<NodeProcessor> (Graph&)> make;
    std::vector<Setting> settings;
    std::vector<float> inputs;
    float expected;
};

// Hides the module type behind one function signature, which lets different processors share a
// table.
template <typename Module>
std::function<std::shared_ptr<NodeProcessor> (Graph&)> module()
{
    return [] (Graph& graph) { return makeModule<Module> (graph); };
}

std::vector<Case> arithmeticCases()
{
    // The less obvious rows: division by either zero gives 0, but a NaN divisor passes through.
    // Decibels are log2 (x) * 6.0206 with a floor of -140, so 1e-9, about -180 by the formula,
    // yields -140. Mix amps default to 0.5 and stop at 1 either way, so 3 and -3 cancel out. Clamp
    // turns non-finite input into 0, and its minimum wins when the limits are crossed. Mirror is 1
    // - x, so 1.5 gives -0.5.
    return {
        { "add", module<AddProcessor>(), {}, { 1.5f, 2.25f }, 3.75f },
        { "multiply", module<MultiplyProcessor>(), {}, { 3.0f, -0.5f }, -1.5f },
        { "subtract", module<SubtractProcessor>(), {}, { 1.0f, 3.0f }, -2.0f },

        { "divide", module<DivideProcessor>(), {}, { 1.0f, 4.0f }, 0.25f },
        { "divide by +0", module<DivideProcessor>(), {}, { 1.0f, 0.0f }, 0.0f },
        { "divide by -0", module<DivideProcessor>(), {}, { -1.0f, -0.0f }, 0.0f },
        { "divide by NaN", module<DivideProcessor>(), {}, { 1.0f, nan }, nan },
        { "infinite quotient", module<DivideProcessor>(), {}, { 1.0e30f, 1.0e-30f }, infinity },

        { "lin2db of 1", module<Lin2DbProcessor>(), {}, { 1.0f }, 0.0f },
        { "lin2db of 0.5", module<Lin2DbProcessor>(), {}, { 0.5f }, -6.0206f },
        { "lin2db of 10", module<Lin2DbProcessor>(), {}, { 10.0f }, std::log2 (10.0f) * 6.0206f },
        { "lin2db of 0", module<Lin2DbProcessor>(), {}, { 0.0f }, -140.0f },
        { "lin2db of -3", module<Lin2DbProcessor>(), {}, { -3.0f }, -140.0f },
        { "lin2db of 1e-9", module<Lin2DbProcessor>(), {}, { 1.0e-9f }, -140.0f },
        { "lin2db of NaN", module<Lin2DbProcessor>(), {}, { nan }, nan },
        { "lin2db of infinity", module<Lin2DbProcessor>(), {}, { infinity }, infinity },

        { "mix at default amps averages", module<MixProcessor>(), {}, { 1.0f, 0.5f }, 0.75f },
        { "mix", module<MixProcessor>(), { { "amp1", -0.25f }, { "amp2", 1.0f } }, { 2.0f, 0.5f }, 0.0f },
        { "mix amps stop at 1", module<MixProcessor>(), { { "amp1", 3.0f }, { "amp2", -3.0f } }, { 1.0f, 1.0f }, 0.0f },

        { "clamp above", module<ClampProcessor>(), {}, { 2.0f }, 1.0f },
        { "clamp below", module<ClampProcessor>(), {}, { -2.0f }, -1.0f },
        { "clamp inside", module<ClampProcessor>(), {}, { 0.3f }, 0.3f },
        { "clamp of +infinity", module<ClampProcessor>(), {}, { infinity }, 0.0f },
        { "clamp of NaN", module<ClampProcessor>(), {}, { nan }, 0.0f },
        { "clamp with min above max", module<ClampProcessor>(), { { "minimum", 2.0f }, { "maximum", -2.0f } }, { -5.0f }, 2.0f },
        { "clamp with min above max, large input", module<ClampProcessor>(), { { "minimum", 2.0f }, { "maximum", -2.0f } }, { 9.0f }, 2.0f },
        { "clamp wide", module<ClampProcessor>(), { { "minimum", -1000.0f }, { "maximum", 16777216.0f } }, { 1.0e9f }, 16777216.0f },

        { "scale at default", module<ScaleProcessor>(), {}, { 0.6f }, 0.6f },
        { "scale", module<ScaleProcessor>(), { { "amp", -0.5f } }, { 4.0f }, -2.0f },

        { "negate", module<InvertProcessor>(), {}, { 0.3f }, -0.3f },
        { "mirror 0.25", module<InvertProcessor>(), { { "mode", 1.0f } }, { 0.25f }, 0.75f },
        { "mirror does not clamp", module<InvertProcessor>(), { { "mode", 1.0f } }, { 1.5f }, -0.5f },
        { "mirror, then negate again", module<InvertProcessor>(), { { "mode", 1.0f }, { "mode", 0.0f } }, { 0.25f }, -0.25f },

        { "constant at default", module<ConstantProcessor>(), {}, {}, 0.0f },
        { "constant", module<ConstantProcessor>(), { { "value", 0.75f } }, {}, 0.75f },
    };
}

TEST (ArithmeticProcessors, ComputeTheirFormulaPerSample)
{
    for (const auto& c : arithmeticCases())
    {
        SCOPED_TRACE (c.label);
        Graph graph;
        const auto processor = c.make (graph);

        // Applied in the listed order, which the case that switches to mirror and back to negate
        // relies on.
        for (const auto& setting : c.settings)
            setParameter (*processor, setting.key, setting.value);

        // Inputs are accumulated, so a new cycle is begun before any value is added.
        processor->beginAudioInputCycle();
        for (std::uint32_t slot = 0; slot < c.inputs.size(); ++slot)
            processor->accumulateAudioInput (slot, c.inputs[slot]);
        processor->processSample();

        const auto output = processor->readAudioOutput (0);
        // NaN is an expected result in some rows and never equals itself, so a plain == would fail
        // them.
        EXPECT_TRUE (sameFloat (output, c.expected)) << output << " instead of " << c.expected;
    }
}

TEST (ArithmeticProcessors, ConstantKeepsOutputtingWithoutAnyInput)
{
    Graph graph;
    const auto constant = makeModule<ConstantProcessor> (graph);
    setParameter (*constant, "value", -0.5f);

    // Repeats the sample to show that the value is produced anew each time and does not fade once
    // it has been output.
    for (int sample = 0; sample < 4; ++sample)
        EXPECT_EQ (runSample (*constant, {}), -0.5f);
}

TEST (ArithmeticProcessors, InvertReDerivesItsModeFromTheParameterOnClear)
{
    Graph graph;
    const auto invert = makeModule<InvertProcessor> (graph);

    // The value changed without a dispatch (as state readers may do): a clear picks it up.
    invert->findParameter ("mode")->setChoiceValue (InvertProcessor::mirrorUnit);
    // Still negates: the new choice sits in the parameter, but the mode in use has not been
    // derived from it yet.
    EXPECT_EQ (runSample (*invert, { 0.25f }), -0.25f);

    invert->clearBuffers();
    // After the clear the mirror formula applies, 1 - 0.25 = 0.75.
    EXPECT_EQ (runSample (*invert, { 0.25f }), 0.75f);
}

// For each module, changes settings away from their defaults, clones it, and checks the copy by
// its output, so that a clone holding the right parameter but a stale derived value would fail.
TEST (ArithmeticProcessors, ClonesStartFromTheSourceSettings)
{
    Graph graph;

    const auto mix = nimbrel::test::makeModuleInGraph<MixProcessor> (graph);
    setParameter (*mix, "amp1", -0.25f);
    const auto mixCopy = nimbrel::test::cloneAndCheck (graph, *mix);
    ASSERT_NE (mixCopy, nullptr);
    EXPECT_EQ (nimbrel::test::parameterValue (*mixCopy, "amp1"), -0.25f);
    // Only amp1 was changed; amp2 keeps its default of 0.5, so two inputs of 1 give 0.25.
    EXPECT_EQ (runSample (*mixCopy, { 1.0f, 1.0f }), -0.25f + 0.5f);

    const auto clamp = nimbrel::test::makeModuleInGraph<ClampProcessor> (graph);
    setParameter (*clamp, "minimum", 0.5f);
    setParameter (*clamp, "maximum", 3.0f);
    const auto clampCopy = nimbrel::test::cloneAndCheck (graph, *clamp);
    ASSERT_NE (clampCopy, nullptr);
    // With the default limits of -1 and 1 an input of 0 would come out as 0, so 0.5 proves that
    // the minimum was copied. The next line does the same for the maximum.
    EXPECT_EQ (runSample (*clampCopy, { 0.0f }), 0.5f);
    EXPECT_EQ (runSample (*clampCopy, { 7.0f }), 3.0f);

    const auto scale = nimbrel::test::makeModuleInGraph<ScaleProcessor> (graph);
    setParameter (*scale, "amp", 0.25f);
    const auto scaleCopy = nimbrel::test::cloneAndCheck (graph, *scale);
    ASSERT_NE (scaleCopy, nullptr);
    EXPECT_EQ (runSample (*scaleCopy, { 2.0f }), 0.5f);

    const auto invert = nimbrel::test::makeModuleInGraph<InvertProcessor> (graph);
    setParameter (*invert, "mode", 1.0f);
    const auto invertCopy = nimbrel::test::cloneAndCheck (graph, *invert);
    ASSERT_NE (invertCopy, nullptr);
    // Checks the stored choice, and the line after it the mode the clone really runs with; the two
    // can differ, as the clear test shows.
    EXPECT_EQ (invertCopy->findParameter ("mode")->intValue, 1);
    EXPECT_EQ (runSample (*invertCopy, { 0.25f }), 0.75f);

    const auto constant = nimbrel::test::makeModuleInGraph<ConstantProcessor> (graph);
    setParameter (*constant, "value", 0.125f);
    const auto constantCopy = nimbrel::test::cloneAndCheck (graph, *constant);
    ASSERT_NE (constantCopy, nullptr);
    EXPECT_EQ (runSample (*constantCopy, {}), 0.125f);

    const auto divide = nimbrel::test::makeModuleInGraph<DivideProcessor> (graph);
    const auto divideCopy = nimbrel::test::cloneAndCheck (graph, *divide);
    ASSERT_NE (divideCopy, nullptr);
    // The clone receives a numbered name of its own.
    EXPECT_EQ (divideCopy->name, "Divide1");
    EXPECT_EQ (runSample (*divideCopy, { 3.0f, 2.0f }), 1.5f);
}

} // namespace

namespace
{
// Mix over a span and with its first input carried in a register: the bits of per-sample steps.
TEST (ArithmeticProcessors, MixSpansAndCarriedSamplesGiveThePerSampleBits)
{
    Graph graph;
    // Three separate modules with equal settings, one for each path, so that no path can profit
    // from state another has left behind.
    auto bySpan = makeModule<MixProcessor> (graph);
    auto bySample = makeModule<MixProcessor> (graph);
    auto carrying = makeModule<MixProcessor> (graph);
    for (auto* mix : { bySpan.get(), bySample.get(), carrying.get() })
    {
        setParameter (*mix, "amp1", 0.7f);
        setParameter (*mix, "amp2", -0.35f);
    }

    // Chosen to expose differences in evaluation: signed zeros, values near the float limit, NaN,
    // infinity and subnormals. Eleven samples is no multiple of 4 or 8, so a loop working in such
    // blocks would have a remainder to handle.
    const std::vector<float> first { 0.1f, -0.0f, 3.0e38f, nan, 1.0f, -2.5f, 1.0e-40f, 0.3f, 0.9f, -0.7f, 0.0f };
    const std::vector<float> second { 0.2f, -0.0f, 3.0e38f, 1.0f, infinity, 0.5f, -1.0e-40f, 0.6f, -0.1f, 0.2f, -0.0f };
    std::vector<float> output (first.size());
    // One pointer per input slot; both arrays must hold at least as many samples as the span
    // announces.
    const float* inputs[] = { first.data(), second.data() };
    float* outputs[] = { output.data() };
    bySpan->processAudioSpan ({ inputs, 2, outputs, 1, static_cast<std::uint32_t> (first.size()) });

    for (std::size_t s = 0; s < first.size(); ++s)
    {
        const auto expected = runSample (*bySample, { first[s], second[s] });
        // Comparing bits is stricter than ==: it tells -0 from +0 and lets a NaN match an
        // identical NaN.
        EXPECT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (expected)) << s << ": " << output[s] << " vs " << expected;

        // Only the second input is stored in its slot; the first is handed over as an argument in
        // the call below.
        carrying->audio.inputs[1] = second[s];
        EXPECT_EQ (std::bit_cast<std::uint32_t> (carrying->processCarriedSample (first[s])), std::bit_cast<std::uint32_t> (expected)) << s;
        // The carried call must also leave its result in the output slot, for readers that do not
        // use the return value.
        EXPECT_EQ (std::bit_cast<std::uint32_t> (carrying->audio.outputs[0]), std::bit_cast<std::uint32_t> (expected)) << s;
    }
}
} // namespace

// The multi-output scaler and range mapper: each output's transfer for a table of inputs and
// ranges, the input range that follows inmin and inmax, the output count and clones.

#include "ControlTestNodes.h"
#include "PublishRecorder.h"

#include "processors/control/MultiOutputControlProcessors.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;

// Reads one output by its zero-based index. The pins are fetched on each call because resizing the
// group changes them. EXPECT_LT records a failure but does not return, so the index is tested
// again before use; -99 stands for a bad index or a pin without an answer.
float fanOutput (const MultiOutputControlBase& module, std::size_t output)
{
    const auto pins = module.outputPinIds();
    EXPECT_LT (output, pins.size());
    return output < pins.size() ? module.readControlOutput (pins[output]).value_or (-99.0f) : -99.0f;
}

// The index counts from 0 here, while parameter names count from 1: index 0 is `outputs[1]`. The
// group is grown when needed and never shrunk, so outputs set earlier keep their values. Both keys
// must exist in the group, as the results are used unchecked.
void setOutput (NodeProcessor& module, std::int32_t index, const char* firstKey, float first, const char* secondKey, float second)
{
    if (module.variableGroupCount ("outputs") <= index)
        module.resizePinGroup ("outputs", index + 1);
    module.findGroupParameter ("outputs", index, firstKey)->setFloatValue (first);
    module.findGroupParameter ("outputs", index, secondKey)->setFloatValue (second);
}

TEST (MultiOutputScaler, DeclaresItsPinsAndRanges)
{
    Graph graph;
    auto module = addRegisteredModule<MultiOutputScaler> (graph);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->displayName(), "MultiOutputScaler");
    EXPECT_EQ (module->nodeFlags(), 0u);
    // Only the first three names are compared; the parameters of the outputs come after them.
    EXPECT_EQ ((std::vector<std::string> { module->parameterOrder.begin(), module->parameterOrder.begin() + 3 }),
               (std::vector<std::string> { "inmin", "inmax", "in" }));
    EXPECT_FLOAT_EQ (module->findParameter ("inmax")->value, 100.0f);
    EXPECT_FLOAT_EQ (module->findParameter ("in")->maximum, 100.0f);
    // A nil pin means the range limits can't be cabled, unlike `in` and the outputs' own
    // parameters.
    EXPECT_TRUE (module->findParameter ("inmin")->pinId.is_nil());
    EXPECT_FALSE (module->findParameter ("in")->pinId.is_nil());
    EXPECT_FLOAT_EQ (module->findParameter ("outputs[1].mult")->value, 1.0f);
    EXPECT_FALSE (module->findParameter ("outputs[1].offset")->pinId.is_nil());
    EXPECT_EQ (module->outputPinIds().size(), 1u);

    auto mapper = addRegisteredModule<MultiOutputRangeMapper> (graph);
    ASSERT_NE (mapper, nullptr);
    EXPECT_EQ (mapper->displayName(), "morange");
    EXPECT_FLOAT_EQ (mapper->findParameter ("inmax")->value, 1.0f);
    EXPECT_FLOAT_EQ (mapper->findParameter ("in")->maximum, 1.0f);
    EXPECT_FLOAT_EQ (mapper->findParameter ("outputs[1].max")->value, 1.0f);
}

TEST (MultiOutputScaler, ScalesAndOffsetsEveryOutput)
{
    // The transfer is in x mult + offset, so 5 x 2 + 1 = 11. The last two rows would give about
    // 1.68e9 in size and are held at plus and minus 16777216.
    struct Case { float in, mult, offset, expected; };
    const Case cases[] {
        { 5.0f, 2.0f, 1.0f, 11.0f }, { 5.0f, -1.0f, 0.0f, -5.0f }, { 0.0f, 7.0f, -2.5f, -2.5f },
        { 100.0f, 16777216.0f, 0.0f, 16777216.0f }, { 100.0f, -16777216.0f, 0.0f, -16777216.0f },
    };

    Graph graph;
    auto module = addRegisteredModule<MultiOutputScaler> (graph);

    for (std::size_t i = 0; i < std::size (cases); ++i)
        setOutput (*module, static_cast<std::int32_t> (i), "mult", cases[i].mult, "offset", cases[i].offset);

    // Every row has its own output but they share one input, so `in` is set afresh for each row
    // and just that row's output is read.
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        editParameter (*module, "in", cases[i].in);
        EXPECT_FLOAT_EQ (fanOutput (*module, i), cases[i].expected) << "row " << i;
    }
}

TEST (MultiOutputRangeMapper, MapsTheNormalisedInputOntoEachRange)
{
    // The input becomes t = (in - inmin) / (inmax - inmin) and the output min + t x (max - min).
    // In the reversed row t = (2.5 - 10) / (0 - 10) = 0.75, giving 75. The row with 5 and 5 would
    // divide by zero, so it has to answer min, here 3.
    struct Case { float inmin, inmax, in, min, max, expected; };
    const Case cases[] {
        { 0.0f, 1.0f, 0.25f, 10.0f, 20.0f, 12.5f },
        { 0.0f, 1.0f, 0.25f, 20.0f, 10.0f, 17.5f },
        { 0.0f, 10.0f, 10.0f, -1.0f, 1.0f, 1.0f },
        { 10.0f, 0.0f, 2.5f, 0.0f, 100.0f, 75.0f },      // a reversed input range maps falling
        { 5.0f, 5.0f, 5.0f, 3.0f, 9.0f, 3.0f },          // an empty input range reads min
        { -2.0f, 2.0f, 1.0f, 0.0f, 1.0f, 0.75f },
    };

    for (const auto& c : cases)
    {
        Graph graph;
        auto module = addRegisteredModule<MultiOutputRangeMapper> (graph);
        // The range goes in before the input, which is clamped to it: with the default 0 to 1 the
        // third row's input of 10 would be cut to 1.
        editParameter (*module, "inmin", c.inmin);
        editParameter (*module, "inmax", c.inmax);
        editParameter (*module, "in", c.in);
        setOutput (*module, 0, "min", c.min, "max", c.max);
        EXPECT_FLOAT_EQ (fanOutput (*module, 0), c.expected) << c.inmin << ".." << c.inmax << " in " << c.in;
    }
}

TEST (MultiOutputScaler, TheInputRangeFollowsInminAndInmax)
{
    Graph graph;
    auto module = addRegisteredModule<MultiOutputScaler> (graph);
    editParameter (*module, "inmin", 10.0f);
    editParameter (*module, "inmax", 0.0f);
    auto* in = module->findParameter ("in");
    // The limits are sorted for the bounds, so inmin 10 and inmax 0 still allow 0 to 10 and the
    // entry of 150 stops at 10.
    EXPECT_FLOAT_EQ (in->lowerBound(), 0.0f);
    EXPECT_FLOAT_EQ (in->upperBound(), 10.0f);
    editParameter (*module, "in", 150.0f);
    EXPECT_FLOAT_EQ (in->value, 10.0f);

    editParameter (*module, "inmin", 5.0f);
    editParameter (*module, "inmax", 5.0f);
    // No edit of `in` is needed: the value of 10 left from above is pulled into the new range by
    // the edits of the limits.
    EXPECT_FLOAT_EQ (in->value, 5.0f) << "pinned to the single point";
}

TEST (MultiOutputScaler, AnswersOnlyForItsOutputsAndKeepsTheCountInRange)
{
    Graph graph;
    auto module = addRegisteredModule<MultiOutputScaler> (graph);
    EXPECT_EQ (module->readControlOutput (module->findParameter ("in")->pinId), std::nullopt);
    EXPECT_EQ (module->readControlOutput (graph.generateUuid()), std::nullopt);

    // The count is held between 1 and 32, so a request for 40 gives 32, and a request for 0 leaves
    // one output.
    module->resizePinGroup ("outputs", 40);
    EXPECT_EQ (module->outputPinIds().size(), 32u);
    module->resizePinGroup ("outputs", 0);
    EXPECT_EQ (module->outputPinIds().size(), 1u);

    // Bindings are kept for any pin (the module never pushes through them) and cleared whole.
    PublishRecorder recorder;
    module->bindControlOutput (module->outputPinIds()[0], recorder.binding());
    editParameter (*module, "in", 3.0f);
    EXPECT_TRUE (recorder.pushes.empty()) << "a pull source never publishes";
}

TEST (MultiOutputRangeMapper, ACloneKeepsOutputsAndRanges)
{
    Graph graph;
    auto module = addRegisteredModule<MultiOutputRangeMapper> (graph);
    editParameter (*module, "inmin", -4.0f);
    editParameter (*module, "inmax", 4.0f);
    editParameter (*module, "in", -2.0f);
    setOutput (*module, 0, "min", 1.0f, "max", 2.0f);
    // Index 2 grows the group to three; the output in between keeps its defaults and is cloned
    // like the others.
    setOutput (*module, 2, "min", 100.0f, "max", -100.0f);

    const auto copy = std::dynamic_pointer_cast<MultiOutputRangeMapper> (module->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->outputPinIds().size(), 3u);
    EXPECT_FLOAT_EQ (copy->findParameter ("in")->value, -2.0f);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (fanOutput (*copy, i), fanOutput (*module, i)) << i;
    // The loop above compares the copy with the original, and would also pass if both gave the
    // same wrong answer. This fixed number rules that out: t = (-2 + 4) / 8 = 0.25, and 100 + 0.25
    // x (-200) = 50.
    EXPECT_FLOAT_EQ (fanOutput (*copy, 2), 50.0f);
}

} // namespace

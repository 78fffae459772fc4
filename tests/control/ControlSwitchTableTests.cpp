// The control switch and the control table: blends and picks at and between entries, the ranges
// that follow the entry count, and clones.

#include "ControlTestNodes.h"
#include "NonFiniteValues.h"
#include "PublishRecorder.h"

#include "processors/control/ControlSwitchProcessor.h"
#include "processors/control/ControlTableProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::nan;

// Checks two modules that choose among a resizable list of entries: the switch blends the two
// inputs around a fractional select, while the table truncates its index and picks one entry.
// Tests fill the list through `setEntries`, move the selector with `editParameter`, and pull the
// result through the read-back helpers. Further cases cover what happens to the selector when the
// list shrinks or grows, the limits on the list's size, and what a clone carries over. A
// `PublishRecorder` bound to the output shows that edits to entries are seen by reading, not
// pushed.
float switchOutput (const ControlSwitchProcessor& module) { return module.readControlOutput (module.outputPort().pinId()).value_or (-1.0f); }
// A missing output reads as -1, a value that none of the tests expects, so it fails the comparison
// instead of passing as 0.
float tableOutput (const ControlTableProcessor& module) { return module.readControlOutput (module.outputPort().pinId()).value_or (-1.0f); }

// Resizes the group to fit the list, then sets each entry through its setter and the module's
// dispatch, as a user edit does. A failed ASSERT leaves only this helper, and the calling test
// carries on.
void setEntries (NodeProcessor& module, const std::string& group, const std::string& key, const std::vector<float>& values)
{
    module.resizePinGroup (group, static_cast<std::int32_t> (values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // The index here counts from 0, while the text keys count from 1: index 0 is
        // `inputs[1].in`.
        auto* parameter = module.findGroupParameter (group, static_cast<std::int32_t> (i), key);
        ASSERT_NE (parameter, nullptr);
        parameter->setFloatValue (values[i]);
        module.dispatchParameterChange (parameter, ChangeOrigin::userEdit);
    }
}

TEST (ControlSwitch, DeclaresTwoInputsAndASelectThatFollowsThem)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->displayName(), "ControlSwitch");
    EXPECT_EQ (module->nodeFlags(), 1u);
    EXPECT_EQ (module->variableGroupCount ("inputs"), 2);
    EXPECT_NE (module->findParameter ("inputs[1].in"), nullptr);
    EXPECT_EQ (module->findParameter ("inputs[2].in")->displayName, "in2");
    // The select counts from 0, so its maximum is the input count less one.
    EXPECT_FLOAT_EQ (module->findParameter ("select")->maximum, 1.0f);
    EXPECT_FLOAT_EQ (switchOutput (*module), 0.0f);
    // Only the output's pin is answered; the pin of an input parameter gives no value, not a 0.
    EXPECT_EQ (module->readControlOutput (module->findParameter ("select")->pinId), std::nullopt);
}

TEST (ControlSwitch, BlendsNeighbouringInputsLinearly)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    setEntries (*module, "inputs", "in", { 10.0f, 20.0f, 30.0f });

    struct Case { float select, expected; };
    // 1.25 lies a quarter of the way from the second input to the third: 20 + 0.25 * (30 - 20) =
    // 22.5. 5 and -1 fall outside the range and give the last and first inputs.
    for (const auto& [select, expected] : { Case { 0.0f, 10.0f }, { 0.5f, 15.0f }, { 1.25f, 22.5f }, { 2.0f, 30.0f },
                                            { 5.0f, 30.0f }, { -1.0f, 10.0f } })
    {
        editParameter (*module, "select", select);
        EXPECT_FLOAT_EQ (switchOutput (*module), expected) << "select " << select;
    }

    // The last case asked for -1, so a stored 0 shows that the parameter itself was limited, not
    // just the blend.
    EXPECT_FLOAT_EQ (module->findParameter ("select")->value, 0.0f) << "the range holds select to 0..2";
}

TEST (ControlSwitch, BlendGuardsTheSelectAndTheResult)
{
    // `blendInputs` is called directly here, so the parameter's range does not limit the select
    // first and the function's own guards are what is tested. At 0.25 the blend is 1 + 0.25 * (-3
    // - 1) = 0; at 2 and beyond the last value has to come back unchanged.
    const float values[] { 1.0f, -3.0f, 16777216.0f };
    EXPECT_FLOAT_EQ (ControlSwitchProcessor::blendInputs (values, 0, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (ControlSwitchProcessor::blendInputs (values, 1, 7.0f), 1.0f) << "one input, any select";
    EXPECT_FLOAT_EQ (ControlSwitchProcessor::blendInputs (values, 3, nan), 1.0f) << "NaN select reads as 0";
    EXPECT_FLOAT_EQ (ControlSwitchProcessor::blendInputs (values, 3, 0.25f), 0.0f);
    EXPECT_FLOAT_EQ (ControlSwitchProcessor::blendInputs (values, 3, 2.0f), 16777216.0f);
    EXPECT_FLOAT_EQ (ControlSwitchProcessor::blendInputs (values, 3, 99.0f), 16777216.0f);
}

TEST (ControlSwitch, NonFiniteInputsCountAsZero)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    auto* in1 = module->findParameter ("inputs[1].in");
    in1->value = nan;   // a value that bypassed the setter
    // Calls the handler directly so that the module takes in the NaN. The output is then input 1
    // alone, and a NaN that got through would fail, since it equals nothing.
    module->onParameterChanged (in1, ChangeOrigin::controlSource);
    EXPECT_FLOAT_EQ (switchOutput (*module), 0.0f);
}

TEST (ControlSwitch, RemovingInputsNarrowsTheSelectAndAddingKeepsIt)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    setEntries (*module, "inputs", "in", { 1.0f, 2.0f, 3.0f, 4.0f });
    editParameter (*module, "select", 3.0f);
    EXPECT_FLOAT_EQ (switchOutput (*module), 4.0f);

    // Inputs 3 and 4 go away, so the select drops from 3 to the new maximum of 1 and the output
    // becomes the second input, 2.
    module->resizePinGroup ("inputs", 2);
    EXPECT_FLOAT_EQ (module->findParameter ("select")->value, 1.0f);
    EXPECT_FLOAT_EQ (module->findParameter ("select")->maximum, 1.0f);
    EXPECT_FLOAT_EQ (switchOutput (*module), 2.0f);
    EXPECT_EQ (module->inputCount(), 2u);

    // Growing raises the maximum to 4 but does not bring back the earlier select of 3.
    module->resizePinGroup ("inputs", 5);
    EXPECT_FLOAT_EQ (module->findParameter ("select")->value, 1.0f);
    EXPECT_FLOAT_EQ (module->findParameter ("select")->maximum, 4.0f);

    // With one input left the range closes to 0, which forces the select onto that input.
    module->resizePinGroup ("inputs", 1);
    EXPECT_FLOAT_EQ (module->findParameter ("select")->maximum, 0.0f);
    EXPECT_FLOAT_EQ (switchOutput (*module), 1.0f);
    // A request above the group's limit is cut to 32, not refused.
    module->resizePinGroup ("inputs", 40);
    EXPECT_EQ (module->variableGroupCount ("inputs"), 32);
}

TEST (ControlSwitch, EditingAnInputPublishesNothingAndReadsAtOnce)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    PublishRecorder recorder;
    // Bound before the edits, so a push caused by the resize or by any of the entry changes would
    // be recorded.
    module->bindControlOutput (module->outputPort().pinId(), recorder.binding());
    setEntries (*module, "inputs", "in", { 7.0f, 9.0f });
    EXPECT_TRUE (recorder.pushes.empty());
    EXPECT_FLOAT_EQ (switchOutput (*module), 7.0f);
}

TEST (ControlSwitch, ACloneKeepsInputsSelectAndValuesButNotTheBinding)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    setEntries (*module, "inputs", "in", { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f });
    editParameter (*module, "select", 3.5f);
    PublishRecorder recorder;
    // Bound before cloning, so that the check on the copy's binding means something: a copy that
    // kept it would publish into the original's target.
    module->bindControlOutput (module->outputPort().pinId(), recorder.binding());

    const auto copy = std::dynamic_pointer_cast<ControlSwitchProcessor> (module->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, module->id);
    EXPECT_EQ (copy->variableGroupCount ("inputs"), 5);
    EXPECT_FLOAT_EQ (copy->findParameter ("select")->value, 3.5f);
    // Select 3.5 is halfway between the fourth and fifth inputs: 4 + 0.5 * (5 - 4) = 4.5.
    EXPECT_FLOAT_EQ (switchOutput (*copy), 4.5f);
    EXPECT_FALSE (copy->outputPort().binding().isBound());
}

//==============================================================================
TEST (ControlTable, PicksTheEntryByTheTruncatedIndex)
{
    Graph graph;
    auto module = addRegisteredModule<ControlTableProcessor> (graph);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->displayName(), "ControlTable");
    EXPECT_EQ (module->nodeFlags(), 0u);
    EXPECT_EQ (module->variableGroupCount ("entries"), 1);
    EXPECT_TRUE (module->findParameter ("entries[1].value")->pinId.is_nil()) << "entries have no pins";
    EXPECT_EQ (module->findParameter ("entries[1].value")->displayName, "t1");

    setEntries (*module, "entries", "value", { 5.0f, 7.0f, 9.0f });

    struct Case { float index, expected; };
    // The fraction is dropped, not rounded, so 0.99 still picks the first entry and 1.9 the
    // second. An index past the end, such as 63 with three entries, picks the last.
    for (const auto& [index, expected] : { Case { 0.0f, 5.0f }, { 0.99f, 5.0f }, { 1.0f, 7.0f }, { 1.9f, 7.0f },
                                           { 2.0f, 9.0f }, { 63.0f, 9.0f } })
    {
        editParameter (*module, "index", index);
        EXPECT_FLOAT_EQ (tableOutput (*module), expected) << "index " << index;
    }
}

TEST (ControlTable, OneEntryAnswersForAnyIndexAndEditsReadAtOnce)
{
    Graph graph;
    auto module = addRegisteredModule<ControlTableProcessor> (graph);
    PublishRecorder recorder;
    module->bindControlOutput (module->outputPort().pinId(), recorder.binding());
    setEntries (*module, "entries", "value", { -4.5f });
    // With a single entry, index 40 falls back to that entry.
    editParameter (*module, "index", 40.0f);
    EXPECT_FLOAT_EQ (tableOutput (*module), -4.5f);

    // Set without any dispatch: the table reads the entry itself.
    module->findParameter ("entries[1].value")->setFloatValue (2.0f);
    EXPECT_FLOAT_EQ (tableOutput (*module), 2.0f);
    EXPECT_TRUE (recorder.pushes.empty());

    // Sizes are held to 1 to 64, so asking for 0 leaves one entry and the table still has
    // something to pick.
    module->resizePinGroup ("entries", 100);
    EXPECT_EQ (module->entryCount(), 64u);
    module->resizePinGroup ("entries", 0);
    EXPECT_EQ (module->entryCount(), 1u);
}

TEST (ControlTable, ACloneKeepsEntriesAndIndex)
{
    Graph graph;
    auto module = addRegisteredModule<ControlTableProcessor> (graph);
    setEntries (*module, "entries", "value", { 1.0f, 2.0f, 3.0f });
    editParameter (*module, "index", 1.5f);
    const auto copy = std::dynamic_pointer_cast<ControlTableProcessor> (module->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->variableGroupCount ("entries"), 3);
    // The index is kept as 1.5, not as the truncated 1; truncation happens only when picking,
    // which gives the second entry, 2.
    EXPECT_FLOAT_EQ (copy->findParameter ("index")->value, 1.5f);
    EXPECT_FLOAT_EQ (tableOutput (*copy), 2.0f);
}

} // namespace

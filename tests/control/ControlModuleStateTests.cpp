// Every knob and arithmetic module, set away from its defaults: a clone, a patch save and load
// and a host-state save and restore keep every value and answer with the same output.

#include "ControlTestNodes.h"
#include "SavedGraphRoundTrip.h"

#include "processors/control/MultiOutputControlProcessors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Processors::ICompiledControlSource;

// Takes each row of a settings table, builds the module it describes, passes it through a clone or
// a save and restore, and compares the result with the original. `addConfigured` applies a row in
// a fixed order: group sizes, then values, then texts. `expectSameModule` is the shared
// comparison, so a clone, a patch and a host state are all held to the same standard. The save
// tests differ only in the function they pass to `expectRestoredModulesKeepTheirValues`, and they
// find the restored module again by the name given to it when it was built.
struct ModuleSettings
{
    std::string typeName;
    std::vector<std::pair<std::string, float>> values;
    std::vector<std::pair<std::string, std::int32_t>> groupSizes {};   // set before the values
    std::vector<std::pair<std::string, std::string>> texts {};
};

const std::vector<ModuleSettings> settingsTable {
    { "PercentKnobProcessor", { { "value", 37.5f }, { "smoothing", 120.0f }, { "step", 2.5f } } },
    { "SwitchKnobProcessor", { { "value", 1.0f }, { "smoothing", 15.0f } } },
    { "MacroKnobProcessor", { { "max", 12.0f }, { "min", -6.0f }, { "value", 4.25f }, { "smoothing", 40.0f }, { "step", 0.25f } } },
    { "KnobProcessor", { { "step", 0.125f } } },
    { "ControlConstantProcessor", { { "value", -1234.5f } } },
    { "ControlLin2DbProcessor", { { "linvalue", 0.3f } } },
    { "ControlSelectProcessor", { { "select", 0.75f }, { "a", -3.0f }, { "b", 9.5f } } },
    { "BinaryControlMathProcessor", { { "operation", 4.0f }, { "in1", 1.5f }, { "in2", 3.0f } } },
    { "ControlSwitchProcessor", { { "select", 2.25f }, { "inputs[1].in", -1.0f }, { "inputs[3].in", 8.0f }, { "inputs[4].in", 12.0f } },
      { { "inputs", 5 } } },
    { "ControlTableProcessor", { { "index", 2.7f }, { "entries[2].value", 3.5f }, { "entries[3].value", -9.0f } }, { { "entries", 6 } } },
    { "TextSelectorProcessor", { { "value", 2.0f } }, { { "values", 4 } },
      { { "statement", "Mode %s" }, { "shortName", "mode" }, { "values[3].name", "Fast" }, { "values[4].name", "Slow" } } },
    { "MultiOutputScaler", { { "inmin", -10.0f }, { "inmax", 10.0f }, { "in", 2.5f }, { "outputs[2].mult", -3.0f }, { "outputs[3].offset", 7.0f } },
      { { "outputs", 3 } } },
    { "MultiOutputRangeMapper", { { "inmin", 4.0f }, { "inmax", -4.0f }, { "in", 1.0f }, { "outputs[1].min", 10.0f }, { "outputs[2].max", 50.0f } },
      { { "outputs", 2 } } },
    { "CurveControlProcessor", { { "in", 0.3f }, { "inputmin", -1.0f }, { "inputmax", 2.0f }, { "outputmin", 5.0f }, { "outputmax", -5.0f } } },
    { "RandomParameterGeneratorProcessor", { { "enabled", 0.0f }, { "source", 2.0f }, { "min", -7.0f }, { "max", 3.0f }, { "interval", 250.0f } } },
};

// Returns null, with the failure already recorded, when the registry does not make the type;
// callers assert on the result before using it.
std::shared_ptr<NodeProcessor> addConfigured (Graph& graph, const ModuleSettings& settings)
{
    auto module = Quorvane::Nimbrel::Processors::createProcessor (settings.typeName, &graph);
    EXPECT_NE (module, nullptr) << settings.typeName;
    if (module == nullptr)
        return nullptr;

    initialiseNewNode (*module);
    // `findByName` looks for this name after a restore, so the two must match.
    module->name = "Probe";
    graph.addNode (module);

    // Sizes come first because entry keys exist only once the group is large enough: a switch
    // starts with two inputs, so `inputs[4].in` would not be found before the resize.
    for (const auto& [group, size] : settings.groupSizes)
        module->resizePinGroup (group, size);

    for (const auto& [key, value] : settings.values)
        editParameter (*module, key.c_str(), value);

    // Written straight to the field, with no setter or dispatch, so the module gets no change call
    // for its texts. Each key must name an existing parameter.
    for (const auto& [key, text] : settings.texts)
        module->findParameter (key)->textValue = text;

    return module;
}

// Returns the first match in the graph's own order, or null if no node has the name or the match
// is not a `NodeProcessor`.
std::shared_ptr<NodeProcessor> findByName (Graph& graph, const std::string& name)
{
    for (const auto& [id, node] : graph.nodes)
        if (node->name == name)
            return std::dynamic_pointer_cast<NodeProcessor> (node);
    return nullptr;
}

// Reads the first output pin of parameter kind. No such pin, or a module without the control
// source interface, gives an empty result.
std::optional<float> controlOutput (const NodeProcessor& module)
{
    const auto* source = dynamic_cast<const ICompiledControlSource*> (&module);

    for (const auto& [id, pin] : module.outputs)
        if (pin.kind == PinKind::parameter && source != nullptr)
            return source->readControlOutput (id);

    return std::nullopt;
}

void expectSameModule (const NodeProcessor& original, const NodeProcessor& copy)
{
    EXPECT_EQ (copy.typeName(), original.typeName());
    EXPECT_EQ (copy.parameterOrder, original.parameterOrder);

    for (const auto& key : original.parameterOrder)
    {
        if (original.isHiddenParameter (key))
            continue;

        // Compared exactly, with no tolerance, so a format that rounded a value such as 0.3 on the
        // way through would fail here.
        EXPECT_EQ (copy.findParameter (key)->value.load(), original.findParameter (key)->value.load()) << key;
        EXPECT_EQ (copy.findParameter (key)->textValue, original.findParameter (key)->textValue) << key;
    }

    for (const auto& [name, group] : original.variableGroups)
        EXPECT_EQ (copy.variableGroupCount (name), static_cast<std::int32_t> (group.entries.size())) << name;

    EXPECT_EQ (copy.nodeFlags(), original.nodeFlags());
    // A module with several outputs answers the same at each, in entry order.
    if (const auto* fan = dynamic_cast<const Quorvane::Nimbrel::Processors::MultiOutputControlBase*> (&original))
    {
        const auto* copied = dynamic_cast<const Quorvane::Nimbrel::Processors::MultiOutputControlBase*> (&copy);
        ASSERT_NE (copied, nullptr);
        // Each side is read through its own pin ids and matched by position, so the ids themselves
        // need not be equal.
        const auto pins = fan->outputPinIds(), copiedPins = copied->outputPinIds();
        // Fatal, because the loop below indexes both lists by the length of the first.
        ASSERT_EQ (pins.size(), copiedPins.size());
        for (std::size_t i = 0; i < pins.size(); ++i)
            EXPECT_EQ (copied->readControlOutput (copiedPins[i]), fan->readControlOutput (pins[i])) << "output " << i;
        // Every output has been compared by now; the check below covers only a single one.
        return;
    }

    const auto expected = controlOutput (original);
    // Two empty results compare equal, so without this a module that answers nothing would pass.
    ASSERT_TRUE (expected.has_value());
    EXPECT_EQ (controlOutput (copy), expected);
}

TEST (ControlModuleState, AClonePlaysLikeItsSource)
{
    for (const auto& settings : settingsTable)
    {
        SCOPED_TRACE (settings.typeName);
        Graph graph;
        auto source = addConfigured (graph, settings);
        ASSERT_NE (source, nullptr);
        const auto copy = source->clone();
        ASSERT_NE (copy, nullptr);
        expectSameModule (*source, *copy);
    }
}

using SaveAndRestore = std::function<ser::GraphLoadReport (Graph& source, Graph& destination)>;

void expectRestoredModulesKeepTheirValues (const SaveAndRestore& saveAndRestore)
{
    for (const auto& settings : settingsTable)
    {
        SCOPED_TRACE (settings.typeName);
        Graph source;
        // Turned off on both graphs before a module is added or restored, as the report and the
        // restored node are read straight after the call.
        source.async = false;
        auto original = addConfigured (source, settings);
        ASSERT_NE (original, nullptr);

        Graph destination;
        destination.async = false;
        EXPECT_TRUE (saveAndRestore (source, destination).published);
        const auto restored = findByName (destination, "Probe");
        ASSERT_NE (restored, nullptr);
        expectSameModule (*original, *restored);
    }
}

TEST (ControlModuleState, APatchSaveAndLoadKeepsEveryValue)
{
    expectRestoredModulesKeepTheirValues (nimbrel::test::restoreThroughPatch);
}

// Uses the same table and comparison as the patch test, so a value kept by one route and lost by
// the other shows up as a single failing test.
TEST (ControlModuleState, AHostStateSaveAndRestoreKeepsEveryValue)
{
    expectRestoredModulesKeepTheirValues (nimbrel::test::restoreThroughHostState);
}

} // namespace

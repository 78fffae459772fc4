// The automation manager's control list over a real graph with two nested submodules: labels,
// order, and the bulk slot assignment, bounded at 64 slots.

#include "ui/canvas/AutomationControlRows.h"

#include "TestNodes.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/AutomationProcessor.h"
#include "processors/control/MidiBindingTypes.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;

// Builds real graphs, lists their automation controls as rows and runs the bulk actions on the
// nodes collected from those rows. A row holds what its node reported when the list was built, so
// tests build the list again after slots change. This helper gives a module its name after
// initialiseNewNode() and before adding it, so the name is in place when the graph receives it.
// NestedControls is the sample graph for tests with real processors, while LooseSlotSource can
// report any slot, even one out of range.
std::shared_ptr<lw::NodeProcessor> addRowsTestModule (lw::Graph& graph, const std::string& typeName, const std::string& name)
{
    std::shared_ptr<lw::NodeProcessor> module = np::createProcessor (typeName, &graph);
    lw::initialiseNewNode (*module);
    module->name = name;
    graph.addNode (module);
    return module;
}

// Writing the text alone would not tell the module, so the change is also handed to
// onParameterChanged(). The cast is not checked, so the type name must create an
// AutomationProcessor.
std::shared_ptr<np::AutomationProcessor> addRowsTestAutomation (lw::Graph& graph, const std::string& name, const std::string& automationName)
{
    auto module = std::dynamic_pointer_cast<np::AutomationProcessor> (addRowsTestModule (graph, "AutomationProcessor", name));
    auto* parameter = module->findParameter ("automationname");
    parameter->textValue = automationName;
    module->onParameterChanged (parameter, lw::ChangeOrigin::userEdit);
    return module;
}

// The cast to a reference throws if the module is not a submodule, so a wrong argument ends the
// test at once. The graph returned belongs to the submodule, which must stay alive while it is
// used.
lw::Graph& innerOf (const std::shared_ptr<lw::NodeProcessor>& submodule)
{
    return dynamic_cast<np::SubmoduleProcessor&> (*submodule).innerGraph();
}

// Root: "Zeta" and a gain (no control), and "Outer" holding "Depth" and "Inner", which holds
// "cutoff" (automation name "Filter") and a percentage knob "Amount".
struct NestedControls
{
    // Declared first so that it is destroyed last, after the module pointers below have let go.
    lw::Graph root;
    std::shared_ptr<np::AutomationProcessor> zeta, depth, cutoff;
    std::shared_ptr<lw::NodeProcessor> outer, inner, amount;

    // Each submodule is made before its contents, since innerOf() needs it to reach the graph they
    // go into.
    NestedControls()
    {
        zeta = addRowsTestAutomation (root, "Zeta", "Zeta");
        addRowsTestModule (root, "GainProcessor", "Gain");
        outer = addRowsTestModule (root, "SubmoduleProcessor", "Outer");
        depth = addRowsTestAutomation (innerOf (outer), "Depth", "Depth");
        inner = addRowsTestModule (innerOf (outer), "SubmoduleProcessor", "Inner");
        cutoff = addRowsTestAutomation (innerOf (inner), "cutoff", "Filter");
        amount = addRowsTestModule (innerOf (inner), "PercentKnobProcessor", "Amount");
    }

    std::vector<ui::AutomationControlRow> rows()
    {
        std::vector<ui::AutomationControlRow> list;
        // A fatal ASSERT returns without a value, which a function returning a list does not
        // allow, hence EXPECT.
        EXPECT_TRUE (ui::buildAutomationControlRows (&root, list));
        return list;
    }
};

TEST (CanvasAutomationRows, NestedControlsAreLabelledByPathAndSortedByLabel)
{
    NestedControls graph;
    const auto rows = graph.rows();

    // Of the seven modules only four give rows: the gain and the two submodules are not controls.
    ASSERT_EQ (rows.size(), 4u);
    // The automation name comes before the path and so decides the order: "Filter" sorts ahead of
    // "Outer / Depth", although its path lies deeper.
    EXPECT_EQ (rows[0].label, "Filter  -  Outer / Inner / cutoff");
    EXPECT_EQ (rows[0].detail, "Outer / Inner / cutoff  [AutomationProcessor]");
    // The lowered detail, type name and automation name joined together, so a search can match any
    // of the three.
    EXPECT_EQ (rows[0].searchKey, "outer / inner / cutoff  [automationprocessor] automationprocessor filter");
    EXPECT_EQ (rows[1].label, "Outer / Depth") << "an automation name equal to the node name adds nothing";
    EXPECT_EQ (rows[2].label, "PercentKnob  -  Outer / Inner / Amount");
    EXPECT_EQ (rows[2].detail, "Outer / Inner / Amount  [PercentKnobProcessor]");
    EXPECT_EQ (rows[3].label, "Zeta");

    EXPECT_EQ (rows[0].node, graph.cutoff);
    EXPECT_EQ (rows[0].processor, graph.cutoff.get());
    EXPECT_NE (rows[2].processor, nullptr);
    for (const auto& row : rows)
    {
        EXPECT_NE (row.source, nullptr);
        EXPECT_FALSE (row.slot.has_value());
    }

    // Starts with a row in it, to show that the list is emptied and not merely left alone.
    std::vector<ui::AutomationControlRow> none { rows.front() };
    EXPECT_TRUE (ui::buildAutomationControlRows (nullptr, none));
    EXPECT_TRUE (none.empty()) << "no graph lists nothing";
}

TEST (CanvasAutomationRows, LabelTexts)
{
    struct Case
    {
        std::string prefix, name, shortName, label;
    };

    // The short name goes in front only when it is neither empty nor equal to the node's name. The
    // third case has no short name and shows just its path.
    const Case cases[] {
        { "", "Automation", "Automation", "Automation" },
        { "", "Gain Ctl", "Automation", "Automation  -  Gain Ctl" },
        { "A / B", "knob", "", "A / B / knob" },
        { "", "Knob", "knob", "knob  -  Knob" },   // the name comparison keeps case
    };

    for (const auto& c : cases)
    {
        const auto path = ui::automationNodePath (c.prefix, c.name);
        EXPECT_EQ (ui::automationControlTexts (path, c.name, c.shortName, "T").label, c.label) << c.name;
    }

    // In "ÄB" only the B is lowered. The bytes of the umlaut lie outside ASCII and stay as they
    // are, which keeps the UTF-8 text intact.
    const auto texts = ui::automationControlTexts ("ÄB / X", "X", "Ünter", "AutomationProcessor");
    EXPECT_EQ (texts.searchKey, "Äb / x  [automationprocessor] automationprocessor Ünter") << "only ASCII letters are lowered";
}

TEST (CanvasAutomationRows, SortIgnoresCaseThenComparesDetails)
{
    const auto row = [] (std::string label, std::string detail)
    {
        ui::AutomationControlRow r;
        r.label = std::move (label);
        r.detail = std::move (detail);
        return r;
    };

    // The four spellings of "alpha" count as equal and come before "Bass", so their details
    // decide. Those keep case: "1 [B]" precedes "1 [b]" because capital letters have lower codes,
    // and "2" comes last.
    std::vector<ui::AutomationControlRow> rows { row ("Bass", "1"), row ("alpha", "2"), row ("ALPHA", "1 [b]"),
                                                  row ("alpha", "1 [B]"), row ("Alpha", "1 [B]") };
    // "alpha" and "Alpha" with "1 [B]" tie completely; the stable sort keeps them in input order,
    // which the expected list relies on.
    std::stable_sort (rows.begin(), rows.end(), ui::automationRowPrecedes);

    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& r : rows)
        order.emplace_back (r.label, r.detail);

    const std::vector<std::pair<std::string, std::string>> expected {
        { "alpha", "1 [B]" }, { "Alpha", "1 [B]" }, { "ALPHA", "1 [b]" }, { "alpha", "2" }, { "Bass", "1" }
    };
    EXPECT_EQ (order, expected);
}

TEST (CanvasAutomationRows, AutoAssignFillsFreeSlotsInRowOrderAndKeepsAssignments)
{
    NestedControls graph;
    // Slots 0 and 2 are taken beforehand, so the free ones start at 1 and 3 and the assignment has
    // a gap to fill.
    graph.zeta->setAutomationSlot (0);
    graph.depth->setAutomationSlot (2);

    auto rows = graph.rows();
    EXPECT_EQ (rows[1].slot, 2);
    EXPECT_EQ (rows[3].slot, 0);

    // Returns the number of new assignments: only "Filter" and the percentage knob had no slot.
    EXPECT_EQ (ui::autoAssignAutomationSlots (ui::collectAutomationControlNodes (rows)), 2);
    rows = graph.rows();

    EXPECT_EQ (rows[0].slot, 1) << "Filter, first in row order, takes the lowest free slot";
    EXPECT_EQ (rows[1].slot, 2);
    EXPECT_EQ (rows[2].slot, 3);
    EXPECT_EQ (rows[3].slot, 0);
    // Names count from one, with three digits: slot 3 reads 004.
    EXPECT_EQ (ui::automationSlotName (*rows[2].slot), "Auto 004");

    EXPECT_EQ (ui::autoAssignAutomationSlots (ui::collectAutomationControlNodes (rows)), 0) << "nothing left to assign";

    ui::clearAutomationAssignments (ui::collectAutomationControlNodes (rows));
    for (const auto& row : graph.rows())
        EXPECT_FALSE (row.slot.has_value()) << row.label;
}

// A source from elsewhere that reports whatever slot it was given.
class LooseSlotSource final : public nimbrel::test::TestNode, public np::IHostAutomationSource
{
public:
    using TestNode::TestNode;

    std::optional<std::int32_t> reported;
    // Keeps each value passed to the setter, so an empty list proves that the setter was not
    // called, which the reported slot alone could not show.
    std::vector<std::optional<std::int32_t>> assigned;

    std::optional<std::int32_t> getAutomationSlot() const override { return reported; }
    void setAutomationSlot (std::optional<std::int32_t> slot) override
    {
        assigned.push_back (slot);
        reported = slot;
    }
};

TEST (CanvasAutomationRows, FiveThousandNestedControlsGetTheSixtyFourSlots)
{
    lw::Graph root;
    auto outer = addRowsTestModule (root, "SubmoduleProcessor", "Outer");
    auto inner = addRowsTestModule (innerOf (outer), "SubmoduleProcessor", "Inner");

    for (int i = 0; i < 5000; ++i)
    {
        // Most at the root: a submodule re-checks its inner names on every module added to it.
        auto& graph = i < 4900 ? root : (i < 4950 ? innerOf (outer) : innerOf (inner));
        auto control = std::make_shared<LooseSlotSource> (&graph);
        lw::initialiseNewNode (*control);
        // The leading zeros make the text order match the numeric one: c0009 sorts before c0010.
        control->name = fmt::format ("c{:04d}", i);
        graph.addNode (control);
    }

    std::vector<ui::AutomationControlRow> rows;
    ASSERT_TRUE (ui::buildAutomationControlRows (&root, rows));
    ASSERT_EQ (rows.size(), 5000u);

    // Slots run from 0 to 63, so the assignment stops at 64 and leaves the other 4936 controls
    // without one.
    EXPECT_EQ (ui::autoAssignAutomationSlots (ui::collectAutomationControlNodes (rows)), 64);
    ASSERT_TRUE (ui::buildAutomationControlRows (&root, rows));

    // Collected in row order, so comparing each slot with its position below checks both that no
    // slot repeats and that they rise with the rows.
    std::vector<int> slots;
    for (const auto& row : rows)
        if (row.slot)
            slots.push_back (*row.slot);

    ASSERT_EQ (slots.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (slots[static_cast<std::size_t> (i)], i) << "slots follow the row order";
}

TEST (CanvasAutomationRows, SlotsOutOfRangeAreBoundedAndKept)
{
    lw::Graph root;
    auto high = std::make_shared<LooseSlotSource> (&root);
    // The names begin with a, b and c to fix the row order, so the checks can address rows by
    // index.
    high->name = "a high";
    high->reported = 200;
    auto negative = std::make_shared<LooseSlotSource> (&root);
    negative->name = "b negative";
    negative->reported = -3;
    auto free = std::make_shared<LooseSlotSource> (&root);
    free->name = "c free";
    for (const auto& node : { high, negative, free })
    {
        // The name is saved and put back so that it holds whatever initialiseNewNode() does to it.
        const auto name = node->name;
        lw::initialiseNewNode (*node);
        node->name = name;
        root.addNode (node);
    }

    std::vector<ui::AutomationControlRow> rows;
    ASSERT_TRUE (ui::buildAutomationControlRows (&root, rows));
    ASSERT_EQ (rows.size(), 3u);
    // The row shows 200 bounded to the last slot, 63, while -3 shows as no slot. The nodes keep
    // the values they reported.
    EXPECT_EQ (rows[0].slot, 63);
    EXPECT_FALSE (rows[1].slot.has_value());
    // The node is listed for its automation interface alone; it is no processor that this pointer
    // could refer to, so users of a row must allow for null.
    EXPECT_EQ (rows[0].processor, nullptr);

    // Only the third node counts as unassigned. The negative slot does not use up slot 0, which
    // goes to that node.
    EXPECT_EQ (ui::autoAssignAutomationSlots (ui::collectAutomationControlNodes (rows)), 1);
    EXPECT_TRUE (high->assigned.empty()) << "a reported slot, even out of range, is kept";
    EXPECT_TRUE (negative->assigned.empty());
    EXPECT_EQ (free->assigned, (std::vector<std::optional<std::int32_t>> { 0 }));

    ui::clearAutomationMidiBindings (ui::collectAutomationControlNodes (rows));   // skips them, no crash
}

TEST (CanvasAutomationRows, ClearingMidiBindingsKeepsChannelAndController)
{
    NestedControls graph;
    // Sets a full binding, channel 5 and controller 74, so the checks below can tell clearing the
    // type from wiping everything.
    graph.cutoff->setMidiBinding (static_cast<std::int32_t> (np::MidiBindingType::controller), 5, 74, lw::ChangeOrigin::userEdit);

    auto rows = graph.rows();
    ui::clearAutomationMidiBindings (ui::collectAutomationControlNodes (rows));

    // Only the type goes to off; the channel and controller stay on the node.
    EXPECT_EQ (graph.cutoff->getMidiBindingType(), static_cast<std::int32_t> (np::MidiBindingType::off));
    EXPECT_EQ (graph.cutoff->getMidiChannel(), 5);
    EXPECT_EQ (graph.cutoff->getMidiController(), 74);
}

} // namespace

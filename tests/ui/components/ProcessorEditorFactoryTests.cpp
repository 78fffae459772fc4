// The editor factory's table order, its fall-through to a module's own editor, and the panels'
// hand-off of parameter edits to the graph view that shows their node.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "processors/ProcessorRegistry.h"
#include "engine/NodeNames.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/ProcessorEditorFactory.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <set>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace processors = Quorvane::Nimbrel::Processors;

// These tests check which editor a module gets and how an editor's parameter edits find their way
// back to the graph. The factory picks a row for the module and builds that row's panel, or falls
// back to the editor the module makes itself, which may be none. The hand-off works from a
// component instead: it looks for the node and graph view around it, then records the change or
// runs the view's hook there. The fixture supplies the graph and theme that the modules and
// editors share.
class ProcessorEditorFactoryTest : public ComponentTest
{
protected:
    Graph graph;
    GraphViewTheme theme;
};

TEST_F (ProcessorEditorFactoryTest, FirstMatchingRowDecides)
{
    struct Case { const char* typeName; ui::ProcessorEditorRow row; };
    // More than one row can fit a module, so the table's order is part of the result: the switch
    // knob would also pass as one of the macro family and has to meet its own row first. Two type
    // names may share a row, as the macro and percent knobs do.
    const Case cases[] {
        { "AudioInNodeProcessor", ui::ProcessorEditorRow::audioInput },
        { "AudioOutNodeProcessor", ui::ProcessorEditorRow::audioOutput },
        { "PdPatchProcessor", ui::ProcessorEditorRow::pdPatch },
        { "KnobProcessor", ui::ProcessorEditorRow::knob },
        { "SwitchKnobProcessor", ui::ProcessorEditorRow::switchKnob },   // before its macro family
        { "MacroKnobProcessor", ui::ProcessorEditorRow::macroKnob },
        { "PercentKnobProcessor", ui::ProcessorEditorRow::macroKnob },
        { "CurveControlProcessor", ui::ProcessorEditorRow::curveControl },
        { "BinaryControlMathProcessor", ui::ProcessorEditorRow::binaryControlMath },
        { "TempoSelectorProcessor", ui::ProcessorEditorRow::tempoSelector },
        { "TextSelectorProcessor", ui::ProcessorEditorRow::textSelector },
        { "SubmoduleProcessor", ui::ProcessorEditorRow::submodule },
        { "SubmoduleAudioInputProcessor", ui::ProcessorEditorRow::moduleOwnEditor },   // a port is no submodule
        { "SubmoduleParameterOutputProcessor", ui::ProcessorEditorRow::moduleOwnEditor },
        { "GainProcessor", ui::ProcessorEditorRow::moduleOwnEditor },
    };
    for (const auto& c : cases)
    {
        const auto module = processors::createProcessor (c.typeName, &graph);
        ASSERT_NE (module, nullptr) << c.typeName;
        EXPECT_EQ (ui::findProcessorEditorRow (*module), c.row) << c.typeName;
    }
}

// The factory is the one road to a module's panel: every registered module with a row gets its
// panel, which also has a face for the canvas, and no module makes a panel of its own behind the
// factory's back (the Pd module's own editor is the one its panel embeds).
TEST_F (ProcessorEditorFactoryTest, EveryModuleTypeWithAPanelGetsItThroughTheFactoryAlone)
{
    std::set<ui::ProcessorEditorRow> rowsMet;
    for (const auto& entry : processors::processorRegistry)
    {
        const std::string typeName (entry.typeName);
        // An entry that cannot be created here is skipped and not counted as a failure. The count
        // of rows at the end still notices if a row loses all of its modules that way.
        const auto module = processors::createProcessor (entry.typeName, &graph);
        if (module == nullptr)
            continue;
        Quorvane::Loomwork::initialiseNewNode (*module);
        const auto row = ui::findProcessorEditorRow (*module);
        // Called for modules without a row too, so the fall-through is run for each module that
        // could be created, even though its result is not checked here.
        std::unique_ptr<juce::Component> editor (ui::createProcessorEditor (*module, theme));
        if (row == ui::ProcessorEditorRow::moduleOwnEditor)
            continue;

        rowsMet.insert (row);
        EXPECT_NE (editor, nullptr) << typeName;
        EXPECT_NE (dynamic_cast<ui::IInlineNodeEditor*> (editor.get()), nullptr) << typeName << " has a canvas face";
        if (row != ui::ProcessorEditorRow::pdPatch)
        {
            // Asks the module directly, without the factory. A component here would mean two ways
            // to an editor that could drift apart; the unique_ptr deletes it if there is one.
            std::unique_ptr<juce::Component> own (module->createEditor (theme));
            EXPECT_EQ (own, nullptr) << typeName << " makes no second editor of its own";
        }
    }
    // Eleven is the number of rows apart from the fall-through to the module's own editor. A new
    // row needs this number raised and a registered module that meets it.
    EXPECT_EQ (rowsMet.size(), 11u) << "every row of the table is met by some registered module";
}

TEST_F (ProcessorEditorFactoryTest, ModulesWithoutAPanelGetTheirOwnEditorOrNone)
{
    for (const auto* typeName : { "SubmoduleAudioInputProcessor", "SubmoduleModulationOutputProcessor", "GainProcessor" })
    {
        const auto module = processors::createProcessor (typeName, &graph);
        std::unique_ptr<juce::Component> editor (ui::createProcessorEditor (*module, theme));
        // Null is a valid answer for a module with neither a row nor an editor of its own, so
        // callers of the factory have to expect it.
        EXPECT_EQ (editor, nullptr) << typeName;
    }

    auto own = addModule<EditorTestNode> (graph, {}, "Own");
    std::unique_ptr<juce::Component> editor (ui::createProcessorEditor (*own, theme));
    EXPECT_NE (dynamic_cast<SolidPanel*> (editor.get()), nullptr) << "the module's own editor";
}

TEST_F (ProcessorEditorFactoryTest, ParameterHandOffFindsTheNodeAndItsView)
{
    ui::GraphViewComponent view (&graph);
    auto module = makeTestNodeOf<EditorTestNode> (graph, {}, "Panel");
    auto* node = view.addNodeComponent (module, { 0.0f, 0.0f });
    ASSERT_NE (node, nullptr);

    // The editor's part sits inside the node, as a panel's control would, and the placement is
    // found from there through its parents. JUCE parents do not own their children, so it is taken
    // out again at the end.
    juce::Component inner;
    node->addChildComponent (inner);
    const auto placement = ui::findEditorPlacement (&inner);
    EXPECT_EQ (placement.node, node);
    EXPECT_EQ (placement.view, &view);
    EXPECT_TRUE (ui::submitEditorParameterChange (&inner, "gain", 0.5, 0.75));

    juce::Component loose;
    EXPECT_FALSE (ui::submitEditorParameterChange (&loose, "gain", 0.5, 0.75)) << "outside a node nothing is recorded";
    node->removeChildComponent (&inner);
}

TEST_F (ProcessorEditorFactoryTest, ParameterHookRunsOnlyForKeysOfTheModule)
{
    ui::GraphViewComponent view (&graph);
    auto module = makeTestNodeOf<EditorTestNode> (graph, {}, "Knob", [] (TestNode& n)
    {
        n.addFloatParameter ("value", "Value", "", false, 0.0f, 1.0f, 0.5f);
    });
    auto* node = view.addNodeComponent (module, { 0.0f, 0.0f });

    std::vector<std::string> asked;
    // The hook keeps the keys it was given and reports success. It holds asked by reference, so
    // asked has to live for as long as the hook may be called.
    view.hooks.runVariantParameterHook = [&] (NodeProcessor&, const std::vector<std::string>& keys)
    {
        asked = keys;
        return true;
    };

    const char* keys[] { nullptr, "", "value", "missing" };
    // Collecting drops null and empty entries and keeps the order, but does not ask the module:
    // the unknown key is still in the list.
    EXPECT_EQ (ui::collectParameterKeys (keys, 4), (std::vector<std::string> { "value", "missing" }));
    EXPECT_TRUE (ui::runParameterHookFromComponent (node, module.get(), keys, 4));
    // One key that names a parameter is enough for the hook to run, and it then gets the whole
    // collected list, the unknown key included. With unknown keys alone, as below, it is not run.
    EXPECT_EQ (asked, (std::vector<std::string> { "value", "missing" }));

    const char* unknown[] { "missing" };
    EXPECT_FALSE (ui::runParameterHookInView (&view, module.get(), unknown, 1)) << "no key names a parameter";
    EXPECT_FALSE (ui::runParameterHookInView (&view, nullptr, keys, 4)) << "no module";
    EXPECT_FALSE (ui::runParameterHookInView (nullptr, module.get(), keys, 4)) << "no view";
    // This component has no parent, so no view can be found from it and the call fails even though
    // the module and keys are good.
    juce::Component loose;
    EXPECT_FALSE (ui::runParameterHookFromComponent (&loose, module.get(), keys, 4));

    // Clearing the hook leaves view, module and keys as they were in the call that worked, so the
    // false below can come from the missing hook alone.
    view.hooks.runVariantParameterHook = nullptr;
    EXPECT_FALSE (ui::runParameterHookInView (&view, module.get(), keys, 4)) << "no hook";
}

} // namespace
} // namespace nimbrel::test

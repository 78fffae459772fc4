// The editor factory's table order, its fall-through to a module's own editor, and the panels'
// hand-off of parameter edits to the graph view that shows their node.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "processors/ProcessorRegistry.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/ProcessorEditorFactory.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace processors = Quorvane::Nimbrel::Processors;

class ProcessorEditorFactoryTest : public ComponentTest
{
protected:
    Graph graph;
    GraphViewTheme theme;
};

TEST_F (ProcessorEditorFactoryTest, FirstMatchingRowDecides)
{
    struct Case { const char* typeName; ui::ProcessorEditorRow row; };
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

TEST_F (ProcessorEditorFactoryTest, ModulesWithoutAPanelGetTheirOwnEditorOrNone)
{
    for (const auto* typeName : { "SubmoduleAudioInputProcessor", "SubmoduleModulationOutputProcessor", "GainProcessor" })
    {
        const auto module = processors::createProcessor (typeName, &graph);
        std::unique_ptr<juce::Component> editor (ui::createProcessorEditor (*module, theme));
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
    view.hooks.runVariantParameterHook = [&] (NodeProcessor&, const std::vector<std::string>& keys)
    {
        asked = keys;
        return true;
    };

    const char* keys[] { nullptr, "", "value", "missing" };
    EXPECT_EQ (ui::collectParameterKeys (keys, 4), (std::vector<std::string> { "value", "missing" }));
    EXPECT_TRUE (ui::runParameterHookFromComponent (node, module.get(), keys, 4));
    EXPECT_EQ (asked, (std::vector<std::string> { "value", "missing" }));

    const char* unknown[] { "missing" };
    EXPECT_FALSE (ui::runParameterHookInView (&view, module.get(), unknown, 1)) << "no key names a parameter";
    EXPECT_FALSE (ui::runParameterHookInView (&view, nullptr, keys, 4)) << "no module";
    EXPECT_FALSE (ui::runParameterHookInView (nullptr, module.get(), keys, 4)) << "no view";
    juce::Component loose;
    EXPECT_FALSE (ui::runParameterHookFromComponent (&loose, module.get(), keys, 4));

    view.hooks.runVariantParameterHook = nullptr;
    EXPECT_FALSE (ui::runParameterHookInView (&view, module.get(), keys, 4)) << "no hook";
}

} // namespace
} // namespace nimbrel::test

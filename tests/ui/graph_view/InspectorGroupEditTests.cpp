// The inspector's group controls ("+", "-" and the count) on a mixer shown in a graph view whose
// edits go into an undo history: each is one structural step, and undo brings back the count, the
// values and the cables the edit deleted, with their identities and places in the edge order.

#include "GraphEditFixture.h"
#include "GroupTestNodes.h"
#include "MessagePump.h"
#include "ui/components/InspectorPanel.h"
#include "ui/graph_view/VariableGroupGraphAction.h"

namespace nimbrel::test
{
namespace
{

struct MixerShape
{
    std::int32_t minimum = 1;
    std::int32_t maximum = 8;
    std::int32_t step = 1;
    std::int32_t count = 3;
};

class InspectorGroupEditTest : public GraphEditTest
{
protected:
    void TearDown() override
    {
        panel.reset();
        GraphEditTest::TearDown();
    }

    // A source (audio and modulation out) and a sink at the left, the mixer with gains -1, -2, ...
    void build (MixerShape shape)
    {
        source = addRecordedNode ({ audioOut(), modOut() }, "Source", 0, 0);
        sink = addRecordedNode ({ audioIn() }, "Sink", 0, 200);
        mixer = makeScriptedNode (graph, [shape] (ScriptedNode& n)
        {
            n.addBuiltinOutputPin (PinKind::audio);
            auto group = declareMixerInputs (n, shape.minimum, shape.maximum, shape.count);
            group.step = shape.step;
            n.addVariableGroup (group);
        }, "Mixer");
        records[mixer->id] = makeNodeRecord (mixer, 220, 0);
        for (std::size_t i = 0; i < entries().size(); ++i)
            gainParameter (i)->setFloatValue (-1.0f - static_cast<float> (i));
    }

    void showInPanel()
    {
        rebuild();
        panel = std::make_unique<ui::InspectorPanel> (theme);
        panel->setBounds (0, 0, 280, 900);
        panel->setNode (view->findNodeComponent (mixer->id));
    }

    const std::vector<VariableGroupEntry>& entries() const { return mixer->variableGroups.at ("inputs").entries; }
    Parameter* gainParameter (std::size_t i) { return mixer->findParameter (entries().at (i).parameterKeys.at ("gain")); }
    Uuid audioPin (std::size_t i) const { return entries().at (i).inputPins.at ("audio"); }

    std::vector<float> gains()
    {
        std::vector<float> values;
        for (std::size_t i = 0; i < entries().size(); ++i)
            values.push_back (gainParameter (i)->value);
        return values;
    }

    ui::GroupEntry& entryRow (std::size_t i)
    {
        auto& sections = panel->getContent().groupSections;
        EXPECT_EQ (sections.size(), 1u);
        return *sections.at (0)->entries.at (i);
    }

    bool viewShowsCable (Uuid id) const { return view->getEdgeComponents().contains (id); }

    GraphViewTheme theme;
    std::shared_ptr<TestNode> source, sink;
    std::shared_ptr<ScriptedNode> mixer;
    std::unique_ptr<ui::InspectorPanel> panel;
};

TEST_F (InspectorGroupEditTest, RemovingAnEntryIsOneStepAndUndoBringsBackValuesAndCables)
{
    build ({});
    const auto toEntry0 = graph.connect (source->outputPin (0), audioPin (0))->id;
    const auto toEntry1 = graph.connect (source->outputPin (0), audioPin (1))->id;
    const auto toSink = graph.connect (source->outputPin (0), sink->inputPin (0))->id;
    const auto toEntry2 = graph.connect (source->outputPin (0), audioPin (2))->id;
    const auto toGain2 = graph.connect (source->outputPin (1), gainParameter (2)->pinId);
    ASSERT_TRUE (toGain2.has_value());
    const std::vector<Uuid> allCables { toEntry0, toEntry1, toSink, toEntry2, toGain2->id };
    showInPanel();
    ASSERT_TRUE (viewShowsCable (toEntry2) && viewShowsCable (toGain2->id));

    entryRow (0).removeButton->onClick();

    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Remove Group Entry" });
    EXPECT_EQ (submittedKinds, std::vector<int> { ui::GraphEditStateChange::Structural });
    EXPECT_EQ (gains(), (std::vector<float> { -2.0f, -3.0f }));
    EXPECT_EQ (edgeOrder(), (std::vector<Uuid> { toEntry0, toEntry1, toSink })) << "the last entry went with its cables";
    EXPECT_FALSE (viewShowsCable (toEntry2) || viewShowsCable (toGain2->id));

    // Twice round, so that a redo captures afresh what its undo needs.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (history.undo());
        EXPECT_EQ (gains(), (std::vector<float> { -1.0f, -2.0f, -3.0f }));
        EXPECT_EQ (edgeOrder(), allCables) << "same identities, same places";
        EXPECT_EQ (graph.edges.at (toEntry2).toPin, audioPin (2)) << "rejoined at the entry made again";
        EXPECT_EQ (graph.edges.at (toGain2->id).toPin, gainParameter (2)->pinId);
        EXPECT_TRUE (viewShowsCable (toEntry2) && viewShowsCable (toGain2->id));

        ASSERT_TRUE (history.redo());
        EXPECT_EQ (gains(), (std::vector<float> { -2.0f, -3.0f }));
        EXPECT_EQ (edgeOrder(), (std::vector<Uuid> { toEntry0, toEntry1, toSink }));
    }

    // The panel rebuilds afterwards, for the new count.
    ASSERT_TRUE (pumpUntil ([&] { return panel->getContent().groupSections.at (0)->entries.size() == 2; }, 2000));
}

TEST_F (InspectorGroupEditTest, InsertAndTheCountControlAreUndoableToo)
{
    build ({});
    const auto toEntry1 = graph.connect (source->outputPin (0), audioPin (1))->id;
    const auto toEntry2 = graph.connect (source->outputPin (0), audioPin (2))->id;
    showInPanel();

    entryRow (0).insertButton->onClick();   // opens the block after entry 0
    EXPECT_EQ (gains(), (std::vector<float> { -1.0f, -2.0f, -2.0f, -3.0f }));
    EXPECT_EQ (graph.edges.at (toEntry1).toPin, audioPin (1)) << "cables stay with their entry's place";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (gains(), (std::vector<float> { -1.0f, -2.0f, -3.0f }));
    pumpPendingMessages();

    // A typed count above the maximum sets the maximum; one below deletes entries and cables.
    auto& slider = *panel->getContent().pinGroupRows.at (0)->countSlider;
    slider.setValue (99, juce::sendNotificationSync);
    EXPECT_EQ (entries().size(), 8u);
    pumpPendingMessages();

    auto& lowered = *panel->getContent().pinGroupRows.at (0)->countSlider;
    lowered.setValue (1, juce::sendNotificationSync);
    EXPECT_EQ (gains(), (std::vector<float> { -1.0f }));
    EXPECT_FALSE (graph.edges.contains (toEntry1) || graph.edges.contains (toEntry2));

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (entries().size(), 8u);
    EXPECT_EQ (gainParameter (2)->value, -3.0f);
    EXPECT_EQ (graph.edges.at (toEntry2).toPin, audioPin (2));
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (entries().size(), 3u);
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Add Group Entry", "Resize Group", "Resize Group" }));
}

TEST_F (InspectorGroupEditTest, ButtonsAreOfferedOnlyWhereTheGroupCanChange)
{
    struct Case
    {
        MixerShape shape;
        bool plus, minus;
    };
    for (const auto& c : { Case { { 1, 8, 1, 1 }, true, false }, Case { { 1, 3, 1, 3 }, false, true },
                           Case { { 1, 8, 1, 3 }, true, true } })
    {
        SCOPED_TRACE (testing::Message() << "count " << c.shape.count << " of " << c.shape.minimum << ".." << c.shape.maximum);
        if (mixer != nullptr)
            graph.removeNode (mixer->id);
        records.clear();
        build (c.shape);
        showInPanel();
        for (std::size_t i = 0; i < entries().size(); ++i)
        {
            EXPECT_EQ (entryRow (i).insertButton != nullptr, c.plus);
            EXPECT_EQ (entryRow (i).removeButton != nullptr, c.minus);
        }
        // Grouped gains sit only in their section.
        for (auto* row : panel->getContent().ungroupedRows)
            EXPECT_FALSE (juce::String (row->key).startsWith ("inputs[")) << row->key;
        EXPECT_EQ (entryRow (0).rows.size(), 1u);
        panel.reset();
    }
}

TEST_F (InspectorGroupEditTest, AGroupThatIsNotUserResizableListsItsParametersAmongTheOthers)
{
    mixer = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        auto group = declareMixerInputs (n, 1, 8, 2);
        group.userResizable = false;
        n.addVariableGroup (group);
    }, "Fixed");
    records[mixer->id] = makeNodeRecord (mixer, 0, 0);
    showInPanel();
    EXPECT_TRUE (panel->getContent().groupSections.empty());
    EXPECT_TRUE (panel->getContent().pinGroupRows.empty());
    EXPECT_EQ (panel->getContent().ungroupedRows.size(), 2u);
}

TEST_F (InspectorGroupEditTest, RefusedAndStaleRequestsChangeNothing)
{
    build ({ 1, 8, 1, 1 });
    showInPanel();

    // At the minimum the module refuses; the history records nothing.
    panel->editVariableGroup (mixer.get(), { ui::VariableGroupEdit::Kind::removeAt, "inputs", 0 });
    EXPECT_FALSE (history.canUndo());
    panel->editVariableGroup (mixer.get(), { ui::VariableGroupEdit::Kind::resizeTo, "missing", 3 });
    EXPECT_FALSE (history.canUndo());

    // A request from the rows of a module the panel no longer shows is dropped.
    panel->setNode (view->findNodeComponent (source->id));
    panel->editVariableGroup (mixer.get(), { ui::VariableGroupEdit::Kind::insertAt, "inputs", 1 });
    EXPECT_EQ (entries().size(), 1u);
    EXPECT_FALSE (history.canUndo());
}

TEST_F (InspectorGroupEditTest, WithoutAViewTheEditIsAppliedDirectly)
{
    build ({});
    auto loose = std::make_unique<ui::NodeComponent> (theme, mixer);
    panel = std::make_unique<ui::InspectorPanel> (theme);
    panel->setBounds (0, 0, 280, 900);
    panel->setNode (loose.get());

    entryRow (2).insertButton->onClick();
    EXPECT_EQ (gains(), (std::vector<float> { -1.0f, -2.0f, -3.0f, 0.0f }));
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_EQ (loose->getInputPins().size(), mixer->inputs.size()) << "the node rebuilt its pins";
    ASSERT_TRUE (pumpUntil ([&] { return panel->getContent().groupSections.at (0)->entries.size() == 4; }, 2000));
    panel.reset();
}

// A cable the edit deleted whose other end has gone since cannot come back: the undo is refused
// before anything changes, and the history reports the step as skipped instead of losing the
// cable silently.
TEST_F (InspectorGroupEditTest, AnUndoThatCannotRejoinEveryCableIsRefusedAndReported)
{
    build ({});
    const auto toEntry2 = graph.connect (source->outputPin (0), audioPin (2))->id;
    showInPanel();
    entryRow (0).removeButton->onClick();
    ASSERT_EQ (entries().size(), 2u);
    ASSERT_FALSE (graph.edges.contains (toEntry2));

    // The source goes by another road than this history.
    ASSERT_TRUE (view->removeNodeAndComponent (source->id));
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (skipped, std::vector<juce::String> { "Remove Group Entry" });
    EXPECT_EQ (gains(), (std::vector<float> { -2.0f, -3.0f })) << "nothing changed";
}

// The view shows a submodule's inner graph (the fixture's) below a patch's root graph. A module
// of the shown graph without a node component (none were built) is still found there, not looked
// for in the root: parameter writes and group resizes reach it.
TEST_F (InspectorGroupEditTest, EditsInsideAnOpenSubmoduleFindTheirModuleInTheShownGraph)
{
    Graph root;
    view->setScopeGraph (&root);
    build ({});
    ASSERT_EQ (view->findNodeComponent (mixer->id), nullptr);

    const auto key = entries().at (1).parameterKeys.at ("gain");
    EXPECT_TRUE (view->applyParameterValue (mixer->id, { key, -2.0, -9.0 }, -9.0));
    EXPECT_FLOAT_EQ (gainParameter (1)->value, -9.0f);

    ui::GraphEdits::VariableGroupGraphAction resize (mixer->id, { ui::VariableGroupEdit::Kind::resizeTo, "inputs", 5 });
    ASSERT_TRUE (resize.perform (*view));
    EXPECT_EQ (entries().size(), 5u);
    ASSERT_TRUE (resize.undo (*view));
    EXPECT_EQ (gains(), (std::vector<float> { -1.0f, -9.0f, -3.0f }));
    view->setScopeGraph (&graph);
}

} // namespace
} // namespace nimbrel::test

// The editor's graph edits recorded by a real processor: which history each kind goes to and the
// order undo takes them in, what the processor does on each, and deletions whose undo must give
// back modules, inner graphs, variant entries and front-panel controls exactly as they were.

#include "PluginTestSupport.h"
#include "TestNodes.h"

#include "documents/FrontPanelModel.h"
#include "documents/VariantSet.h"
#include "engine/ParameterSets.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/editor/ProcessorGraphEdits.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
namespace np = Quorvane::Nimbrel::Processors;

// Copies the order while holding the graph's mutex, so a list taken before an edit can be compared
// with the one found after its undo.
std::vector<lw::Uuid> edgeOrderOf (lw::Graph& graph)
{
    const std::scoped_lock lock (graph.mutex);
    return graph.edgeOrder;
}

std::vector<lw::Uuid> nodeOrderOf (lw::Graph& graph)
{
    const std::scoped_lock lock (graph.mutex);
    return graph.nodeOrder;
}

// Position counts: the same variants in another order are unequal. The size check comes first
// because the loop indexes both lists by the same i. Names and scopes are compared for each
// variant, then the default scope and the committed base.
bool sameVariants (const ser::VariantSet& a, const ser::VariantSet& b)
{
    if (a.variants.size() != b.variants.size())
        return false;
    for (std::size_t i = 0; i < a.variants.size(); ++i)
        if (a.variants[i].name != b.variants[i].name || ! ser::sameVariantScope (a.variants[i].scope, b.variants[i].scope))
            return false;
    return ser::sameVariantScope (a.defaultScope, b.defaultScope) && ser::sameVariantScope (a.committedBase, b.committedBase);
}

// In -> GainA -> GainB -> Out, GainA -> Out, a Submodule "Sub" holding InnerGain cabled to
// InnerOut, and an Automation module; shown in a graph view wired to the processor as the editor
// wires it.
class GraphEditRecording : public ProcessorTest
{
protected:
    // The order matters. The graph and its values are finished before the variants capture them,
    // and the view gets its graph and document before its components are built. All of this is
    // done directly and not through the view's edit hook, so the tests start with no undo steps.
    void SetUp() override
    {
        auto& graph = processor.getGraph();
        // Empties the new processor's graph, so the module and cable orders the tests compare come
        // from the lines below alone.
        removeAllModules (graph);
        in = addNamed (graph, "AudioIn1NodeProcessor", "In");
        out = addNamed (graph, "AudioOut1NodeProcessor", "Out");
        gainA = addNamed (graph, "GainProcessor", "GainA");
        gainB = addNamed (graph, "GainProcessor", "GainB");
        sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNamed (graph, "SubmoduleProcessor", "Sub"));
        automation = addNamed (graph, "AutomationProcessor", "Auto");
        innerGain = addNamed (sub->innerGraph(), "GainProcessor", "InnerGain");
        innerOut = addNamed (sub->innerGraph(), "GainProcessor", "InnerOut");
        connect (graph, *in, *gainA);
        connect (graph, *gainA, *gainB);
        connect (graph, *gainB, *out);
        connect (sub->innerGraph(), *innerGain, *innerOut);
        // A second way to Out that goes around GainB, so this cable has no end at GainB and only
        // goes when GainA or Out does.
        ASSERT_TRUE (graph.connect (firstPin (gainA->outputs), firstPin (out->inputs)).has_value());
        setModuleFloat (*gainA, "gain", -3.0f);
        setModuleFloat (*innerGain, "gain", 2.0f);
        // The gains of -3 and 2 are set before this point so that the stored variants hold them.
        // "Loud" is captured with all modules, which gives it an entry for Sub with a nested scope
        // for the inner graph; the submodule test depends on that.
        ASSERT_TRUE (processor.updateActiveVariant());
        ASSERT_TRUE (processor.saveCurrentAsVariant ("Loud", "", ser::VariantCaptureMode::AllModules));

        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setBounds (0, 0, 800, 600);
        auto& document = processor.getPatchDocument();
        view->setPatchDocument (&document, &document.frontPanel);
        view->setScopeGraph (&graph);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->rebuildNodeComponents (processor.getNodeDescriptors());
        // The editor window installs the recorder and routes the view's edits to it; this
        // fixture plays the window.
        plugin::installGraphEditRecording (processor);
        // Every edit the view submits passes through here to the processor, which performs and
        // records it. The graph argument is ignored. The lambda keeps a pointer to the fixture, so
        // the view must not outlive it.
        view->hooks.performEdit = [this] (std::unique_ptr<ui::GraphEditAction> action, lw::Graph*)
        {
            processor.performGraphEditAction (*view, std::move (action), {}, {}, {});
        };
    }

    // The view was given raw pointers to the processor's graph and patch document, so it is
    // destroyed while both still exist.
    void TearDown() override { view.reset(); }

    // Makes the selection exactly these modules: others are deselected, and an id without a
    // component in the view is passed over silently. Cables are deselected too, so a following
    // deletion takes only those attached to the chosen modules.
    void select (std::initializer_list<lw::Uuid> ids)
    {
        for (const auto& [id, node] : view->getNodeComponents())
            node->setSelected (std::find (ids.begin(), ids.end(), id) != ids.end());
        for (const auto& [id, edge] : view->getEdgeComponents())
            edge->setSelected (false);
    }

    // Declared first and so destroyed last: the view and the module pointers below are released
    // while the processor's graph is still there. Those shared pointers also keep a deleted module
    // alive, so tests can go on reading its id, name and values.
    plugin::AudioPluginAudioProcessor processor;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::shared_ptr<lw::NodeProcessor> in, out, gainA, gainB, automation, innerGain, innerOut;
    std::shared_ptr<np::SubmoduleProcessor> sub;
};

// The history is walked down to empty: the parameter step is undone and redone, a cable deletion
// is put on top of it, and two undos then take back first the cable and then the value.
TEST_F (GraphEditRecording, ParameterEditsStayUndoableInTheirOrderAcrossStructuralEdits)
{
    const auto original = static_cast<double> (gainB->findParameter ("gain")->value);
    setModuleFloat (*gainB, "gain", -6.0f);   // the widget sets the value, then reports it
    const auto revision = processor.getStateRevision();
    view->submitParameterChange (gainB.get(), "gain", original, -6.0, false);
    EXPECT_EQ (processor.undoDescription(), "Change Parameter");
    EXPECT_GT (processor.getStateRevision(), revision) << "the module's host-state entry is written again";

    // A value that did not really move records nothing.
    view->submitParameterChange (gainB.get(), "gain", -6.0, -6.0000004, false);
    // Had the move from -6.0 to -6.0000004 been recorded, it would be the newest step, and this
    // undo would take it back instead of the change to -6.
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (gainB->findParameter ("gain")->value, static_cast<float> (original));
    ASSERT_TRUE (processor.redo());
    EXPECT_FLOAT_EQ (gainB->findParameter ("gain")->value, -6.0f);

    view->deleteEdgeUndoable (view->getEdgeComponents().at (edgeOrderOf (processor.getGraph()).back()).get());
    EXPECT_EQ (processor.undoDescription(), "Delete Edge");
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (processor.undoDescription(), "Change Parameter") << "the structural edit kept the parameter step before it";
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (gainB->findParameter ("gain")->value, static_cast<float> (original));
    // Nothing lies below the parameter step, since SetUp built the graph without recorded edits.
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (GraphEditRecording, HiddenOnlyEditIsCountedAndNeverInTheParameterHistory)
{
    // Compared as a difference, so the count need not start at zero.
    const auto counted = processor.getHiddenParameterEditCount();
    view->submitParameterChange (automation.get(), "midiChannel", 0, 3, false);
    EXPECT_EQ (processor.getHiddenParameterEditCount(), counted + 1);
    EXPECT_EQ (processor.undoDescription(), "Change Parameter");

    // It went to the primary history: a parameter edit after it, undone, leaves it there.
    view->submitParameterChange (gainA.get(), "gain", -3.0, -4.0, false);
    // Takes back the gain step. Both steps carry the same description, but only two were recorded,
    // so the one still on top must be the MIDI channel's; the second undo confirms it by the
    // channel being 0.
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (processor.undoDescription(), "Change Parameter");
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (automation->findParameter ("midiChannel")->intValue.load(), 0);
}

TEST_F (GraphEditRecording, StructuralEditMarksThePatchModifiedAndAsksForACompile)
{
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));
    // Read once the first plan is in place, so that the wait at the end asks for a build beyond it
    // and is not satisfied by the plan that still has GainB.
    const auto builds = processor.getGraphCompiler().planBuilds();
    const auto structure = processor.getStructureRevision();
    select ({ gainB->id });
    view->deleteSelectionUndoable();
    EXPECT_TRUE (processor.isPatchStructureModified());
    EXPECT_GT (processor.getStructureRevision(), structure);
    EXPECT_TRUE (waitForPlan (processor, builds)) << "a new plan without the deleted module";
}

TEST_F (GraphEditRecording, DeletedModulesAndCablesComeBackAsTheSameObjectsInTheirOrder)
{
    auto& graph = processor.getGraph();
    const auto nodes = nodeOrderOf (graph);
    const auto edges = edgeOrderOf (graph);
    // These three touch all four outer cables: In to GainA, GainA to GainB, GainB to Out and GainA
    // to Out. The edge order must therefore be empty after the deletion.
    select ({ in->id, gainA->id, gainB->id });
    view->deleteSelectionUndoable();
    EXPECT_EQ (processor.undoDescription(), "Delete Nodes");
    EXPECT_EQ (edgeOrderOf (graph).size(), 0u);

    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (nodeOrderOf (graph), nodes);
    EXPECT_EQ (edgeOrderOf (graph), edges);
    // Compares pointers: undo has to put back the very object, not a new module with the same id,
    // because other holders still refer to it.
    EXPECT_EQ (lw::findModuleInGraph (graph, gainA->id), gainA);
    EXPECT_FLOAT_EQ (gainA->findParameter ("gain")->value, -3.0f);
    EXPECT_TRUE (processor.getNodeDescriptors().contains (gainA->id));
    ASSERT_TRUE (processor.redo());
    // Six outer modules less the three deleted; InnerGain and InnerOut belong to Sub's own graph
    // and are not counted.
    EXPECT_EQ (graph.nodes.size(), nodes.size() - 3);
}

TEST_F (GraphEditRecording, AddedModuleIsTheSameProcessorAfterUndoAndRedo)
{
    // The test keeps its own reference, so the module's id and address remain valid for comparison
    // after undo has taken it out of the graph.
    auto added = np::createProcessor ("GainProcessor", &processor.getGraph());
    lw::initialiseNewNode (*added);
    view->addNodeUndoable (added, { 100.0f, 400.0f });
    ASSERT_EQ (processor.undoDescription(), "Add Module");
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (lw::findModuleInGraph (processor.getGraph(), added->id), nullptr);
    ASSERT_TRUE (processor.redo());
    EXPECT_EQ (lw::findModuleInGraph (processor.getGraph(), added->id), added);
}

TEST_F (GraphEditRecording, DeletedSubmoduleComesBackWithItsInnerGraphAndNestedVariantEntries)
{
    auto& variants = processor.getPatchDocument().variants;
    const auto before = variants;
    // Gives the position of Sub's entry in a scope, or -1 when it has none. It looks only at the
    // scope's own modules and does not descend into nested ones.
    const auto indexOfSub = [&] (const ser::VariantScopeState& scope)
    {
        for (std::size_t i = 0; i < scope.modules.size(); ++i)
            if (scope.modules[i].nodeId == sub->id)
                return static_cast<int> (i);
        return -1;
    };
    // Preconditions: without an entry for Sub, and a nested scope inside it, the checks after the
    // deletion and the undo would pass without showing anything.
    ASSERT_GE (indexOfSub (variants.variants.front().scope), 0);
    ASSERT_NE (variants.variants.front().scope.modules[static_cast<std::size_t> (indexOfSub (variants.variants.front().scope))].nested, nullptr);
    const auto innerEdges = edgeOrderOf (sub->innerGraph());

    select ({ sub->id });
    view->deleteSelectionUndoable();
    EXPECT_EQ (indexOfSub (variants.defaultScope), -1);
    EXPECT_EQ (indexOfSub (variants.variants.front().scope), -1);

    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (sameVariants (variants, before)) << "every entry, nested ones too, at its old index";
    EXPECT_EQ (lw::findModuleInGraph (processor.getGraph(), sub->id), sub);
    EXPECT_EQ (lw::findModuleInGraph (sub->innerGraph(), innerGain->id), innerGain);
    EXPECT_EQ (edgeOrderOf (sub->innerGraph()), innerEdges);
}

// The deletion prunes the variants, which also drops other modules' entries that hold nothing;
// undo brings those back too.
TEST_F (GraphEditRecording, EntriesThePruneDroppedComeBackOnUndo)
{
    auto& variants = processor.getPatchDocument().variants;
    // An entry with an id and a name but no values, which is the kind the prune drops. It goes in
    // at the front of one scope and at the end of the other, so undo has to restore both a shifted
    // index and a last one.
    ser::VariantModuleState empty;
    empty.nodeId = out->id;
    empty.nodeName = "Out";
    variants.defaultScope.modules.insert (variants.defaultScope.modules.begin(), empty);
    variants.variants.front().scope.modules.push_back (empty);
    const auto before = variants;

    select ({ gainB->id });
    view->deleteSelectionUndoable();
    EXPECT_FALSE (sameVariants (variants, before));
    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (sameVariants (variants, before));

    // Once the variants changed after the deletion, its own entries still come back at their
    // old indices.
    ASSERT_TRUE (processor.redo());
    // This entry holds a value, so it is not one of the empty ones. Adding it makes the variants
    // differ from what the deletion left behind, so undo cannot simply assume the state it knew.
    ser::VariantModuleState unrelated;
    unrelated.nodeName = "Elsewhere";
    unrelated.values["gain"] = 1.0;
    variants.defaultScope.modules.push_back (unrelated);
    ASSERT_TRUE (processor.undo());
    // The added entry rules out comparing the whole set, so only GainB's place is checked: the
    // index it had before the deletion, counted with the empty entry in front.
    std::size_t gainBIndex = 0;
    for (; gainBIndex < before.defaultScope.modules.size(); ++gainBIndex)
        if (before.defaultScope.modules[gainBIndex].nodeId == gainB->id)
            break;
    ASSERT_LT (gainBIndex, variants.defaultScope.modules.size());
    EXPECT_EQ (variants.defaultScope.modules[gainBIndex].nodeId, gainB->id);
}

TEST_F (GraphEditRecording, FrontPanelControlsFollowAModuleThatComesBackUnderAnotherName)
{
    auto& panel = processor.getPatchDocument().frontPanel;
    const auto control = [] (const char* module, const char* key)
    {
        ser::FrontPanelItem item;
        item.targetNodeName = module;
        item.parameterKey = key;
        // The id is built from the module name and the key, so a renamed module needs a new id as
        // well as a new target name.
        item.id = ser::makeFrontPanelItemId (module, key);
        return item;
    };
    panel.items = { control ("GainB", "gain"), control ("GainA", "gain") };
    ser::makeFrontPanelItemIdsUnique (panel);

    select ({ gainB->id });
    view->deleteSelectionUndoable();
    // Another module takes the free name without an edit (a paste, say).
    addNamed (processor.getGraph(), "GainProcessor", "GainB");
    // Controls find their module by name. The newcomer now owns "GainB", so the returning module
    // needs another name, and its control has to be retargeted or it would drive the newcomer.
    ASSERT_TRUE (processor.undo());

    EXPECT_EQ (gainB->name, "GainB1");
    EXPECT_EQ (panel.items[0].targetNodeName, "GainB1") << "the control keeps its module";
    // Derived from the new name in lower case: "GainB1" and "gain" give "fp-gainb1-gain". GainA's
    // control, checked next, must stay untouched by the renaming.
    EXPECT_EQ (panel.items[0].id, "fp-gainb1-gain");
    EXPECT_EQ (panel.items[1].targetNodeName, "GainA");
    EXPECT_EQ (panel.items[1].id, "fp-gaina-gain");
}

TEST_F (GraphEditRecording, StepThatNoLongerAppliesIsSkippedWithANoticeAndTheHistoryKept)
{
    auto added = np::createProcessor ("GainProcessor", &processor.getGraph());
    lw::initialiseNewNode (*added);
    view->addNodeUndoable (added, { 100.0f, 400.0f });
    select ({ gainB->id });
    view->deleteSelectionUndoable();
    {
        const juce::ScopedLock lock (view->modelLock);
        // Removing the module straight from the view bypasses the edit hook, so the history still
        // holds an "Add Module" step whose module has gone.
        view->removeNodeAndComponent (added->id);   // gone without an edit
    }

    ASSERT_TRUE (processor.undo());   // the deletion
    EXPECT_TRUE (processor.takeSkippedEditNotice().isEmpty());
    processor.undo();                 // adding the module that is gone
    EXPECT_TRUE (processor.takeSkippedEditNotice().contains ("Add Module"));
    EXPECT_TRUE (processor.canRedo());
    // The skipped step still counts as undone, so it takes two redos to get past it: the first is
    // for the addition, the second for GainB's deletion.
    ASSERT_TRUE (processor.redo());
    ASSERT_TRUE (processor.redo());
    EXPECT_EQ (lw::findModuleInGraph (processor.getGraph(), gainB->id), nullptr) << "the deletion is redone";
}


// A module that only an undo step still holds goes before its graph when the plug-in closes: a
// module may read its graph until it is destroyed (a Pd module's worker does, at any moment).
class GraphReadingNode : public TestNode
{
public:
    GraphReadingNode (lw::Graph* owner, float& rateSeenAtEnd) : TestNode (owner), rateSeen (rateSeenAtEnd) {}
    // Reads the owner graph at the last possible moment, so the graph must outlive the module. The
    // result goes to a variable of the test, since the module itself is gone when the value is
    // checked.
    ~GraphReadingNode() override { rateSeen = ownerGraph->sampleRate.load(); }

private:
    float& rateSeen;
};

// Changes nothing; its one purpose is to own a module for as long as the undo history keeps the
// step. Both operations report success so that the step is accepted.
class HoldingAction : public juce::UndoableAction
{
public:
    explicit HoldingAction (std::shared_ptr<lw::NodeProcessor> held) : node (std::move (held)) {}
    bool perform() override { return true; }
    bool undo() override { return true; }

private:
    std::shared_ptr<lw::NodeProcessor> node;
};

// JUCE is initialised for the processor, as a host's plug-in wrapper does: a processor made
// without it starts JUCE's message loop half-way, which later tests in the process inherit.
class GraphEditRecordingLifetime : public ProcessorTest
{
};

TEST_F (GraphEditRecordingLifetime, AModuleOnlyTheUndoHistoryHoldsGoesBeforeItsGraph)
{
    // Declared before the processor and the module, so the reference the module writes through
    // stays valid during their destruction. Zero would remain if the module's destructor had not
    // run.
    float rateSeen = 0.0f;
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->getGraph().sampleRate.store (48000.0f);
    auto node = std::make_shared<GraphReadingNode> (&processor->getGraph(), rateSeen);
    ASSERT_TRUE (processor->performUndoableEdit (std::make_unique<HoldingAction> (node),
                                                  plugin::AudioPluginAudioProcessor::EditKind::structure, "Hold"));
    // Drops the test's own reference. The action in the undo history is now the module's last
    // owner, so destroying the processor also destroys the module, and the history must be
    // released before the graph.
    node.reset();
    processor.reset();
    EXPECT_EQ (rateSeen, 48000.0f) << "the module read its graph while the graph was still there";
}

} // namespace
} // namespace nimbrel::test

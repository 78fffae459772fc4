// Structural graph edits through the view's builders and an undo history: names and sizes,
// identities and order positions over undo and redo, the submission path across threads, and
// steps that can no longer be applied.

#include "GraphEditFixture.h"
#include "MessagePump.h"
#include "ui/graph_view/DeleteSelectionGraphAction.h"
#include "ui/graph_view/StructuralGraphActions.h"

#include <thread>

namespace nimbrel::test
{
namespace
{

namespace edits = Quorvane::Nimbrel::UI::GraphEdits;

// X, Y and Z joined X->Y, Y->Z, X->Z, with Z->W to a fourth module and a loose cable P->Q.
class DeleteSelectionTest : public GraphEditTest
{
protected:
    // The order of the connect() calls is the edge order the tests compare against: xy 0, yz 1, xz
    // 2, zw 3, pq 4.
    void SetUp() override
    {
        GraphEditTest::SetUp();
        x = addRecordedNode ({ audioOut(), audioOut() }, "X", 0, 0);
        y = addRecordedNode ({ audioIn(), audioOut() }, "Y", 150, 0);
        z = addRecordedNode ({ audioIn(), audioIn(), audioOut() }, "Z", 300, 0);
        w = addRecordedNode ({ audioIn() }, "W", 450, 0);
        p = addRecordedNode ({ audioOut() }, "P", 0, 200);
        q = addRecordedNode ({ audioIn() }, "Q", 150, 200);
        xy = graph.connect (x->outputPin (0), y->inputPin (0))->id;
        yz = graph.connect (y->outputPin (0), z->inputPin (0))->id;
        xz = graph.connect (x->outputPin (1), z->inputPin (1))->id;
        zw = graph.connect (z->outputPin (0), w->inputPin (0))->id;
        pq = graph.connect (p->outputPin (0), q->inputPin (0))->id;
        rebuild();
    }

    // The test's own references keep the processors alive while they are out of the graph, so they
    // can be compared after an undo.
    std::shared_ptr<TestNode> x, y, z, w, p, q;
    Uuid xy, yz, xz, zw, pq;
};

// Deleting X, Y and Z takes the four cables that touch them along, so the size is 3 + 4 = 7. W, P,
// Q and the cable P->Q stay. The undo must restore both order lists exactly, not just the same
// sets of ids.
TEST_F (DeleteSelectionTest, ThreeModulesWithFourCablesAreOneSevenUnitEditThatUndoRestoresExactly)
{
    const auto nodesBefore = nodeOrder();
    const auto edgesBefore = edgeOrder();
    selectOnly ({ x->id, y->id, z->id });
    view->deleteSelectionUndoable();

    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Delete Nodes" });
    EXPECT_EQ (submittedSizes.front(), 7);
    EXPECT_EQ (submittedKinds.front(), ui::GraphEditStateChange::Structural);
    EXPECT_EQ (view->getNodeComponents().size(), 3u);
    EXPECT_EQ (edgeOrder(), std::vector<Uuid> { pq });
    EXPECT_FALSE (records.contains (x->id)) << "the deleted module's record goes with it";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeOrder(), nodesBefore);
    EXPECT_EQ (edgeOrder(), edgesBefore);
    // An undo makes new components, so they are looked up again by id. The processors, records and
    // selection behind them must be the ones from before the deletion.
    for (const auto& module : { x, y, z })
    {
        auto* node = view->findNodeComponent (module->id);
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getProcessor(), module) << "the very same processor object";
        EXPECT_TRUE (node->isSelected());
        EXPECT_TRUE (records.contains (module->id));
    }
    EXPECT_EQ (view->findNodeComponent (y->id)->getGraphPosition(), juce::Point<float> (150.0f, 0.0f));
    // All five cables are back, including Z->W, whose other end was never deleted.
    EXPECT_EQ (view->getEdgeComponents().size(), 5u);
    EXPECT_TRUE (view->isNodeGroupFlagSet());

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (edgeOrder(), std::vector<Uuid> { pq });
    // One edit taken through its whole cycle reports each phase once and in this order. Redo has a
    // phase of its own and is not passed off as another first perform.
    EXPECT_EQ (phases, (std::vector { ui::GraphEditApplyPhase::FirstPerform, ui::GraphEditApplyPhase::Undo, ui::GraphEditApplyPhase::Redo }));
}

// The name follows the modules if there are any, and otherwise the cables. The size also counts
// cables that go because their module goes.
TEST_F (DeleteSelectionTest, NameAndSizeFollowWhatTheSelectionHolds)
{
    struct Case
    {
        std::vector<Uuid> nodes;
        std::vector<Uuid> cables;
        const char* name;
        int size;
    };
    // W alone counts 2, for the module and Z->W. X and Y with the loose cable count 2 modules,
    // then X->Y, Y->Z and X->Z, then P->Q: 2 + 3 + 1 = 6. X->Y touches both modules but is counted
    // once.
    const Case cases[] {
        { {}, { pq }, "Delete Edge", 1 },
        { {}, { pq, xy }, "Delete Edges", 2 },
        { { w->id }, {}, "Delete Node", 2 },
        // Two joined modules with their three cables to the others, and a cable elsewhere.
        { { x->id, y->id }, { pq }, "Delete Nodes", 6 },
    };

    for (const auto& c : cases)
    {
        // The size and name checks read the front of the lists, so these must hold nothing but the
        // current case.
        submittedNames.clear();
        submittedSizes.clear();
        // Every flag is written in each round, because the previous undo brought its modules and
        // cables back selected.
        for (const auto& [id, node] : view->getNodeComponents())
            node->setSelected (std::find (c.nodes.begin(), c.nodes.end(), id) != c.nodes.end());
        for (const auto& [id, edge] : view->getEdgeComponents())
            edge->setSelected (std::find (c.cables.begin(), c.cables.end(), id) != c.cables.end());

        view->deleteSelectionUndoable();
        ASSERT_EQ (submittedNames.size(), 1u) << c.name;
        EXPECT_EQ (submittedNames.front(), c.name);
        EXPECT_EQ (submittedSizes.front(), c.size) << c.name;
        // Each case counts on the full graph, so the deletion is taken back before the next one
        // starts.
        ASSERT_TRUE (history.undo()) << c.name;
        EXPECT_EQ (edgeOrder().size(), 5u) << c.name;
    }

    submittedNames.clear();
    selectOnly ({});
    view->deleteSelectionUndoable();
    EXPECT_TRUE (submittedNames.empty()) << "nothing selected submits nothing";
}

// The same call is ignored in operate mode and deletes the cable in edit-graph mode. The component
// is looked up again for each call, since a successful deletion removes it from the view.
TEST_F (DeleteSelectionTest, DoubleClickDeletionOfOneCableOnlyInEditGraphMode)
{
    view->setFrontPanelViewMode (EditorViewMode::operate);
    view->deleteEdgeUndoable (view->getEdgeComponents().at (xz).get());
    EXPECT_TRUE (submittedNames.empty());

    view->setFrontPanelViewMode (EditorViewMode::editGraph);
    view->deleteEdgeUndoable (view->getEdgeComponents().at (xz).get());
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Delete Edge" });
    EXPECT_EQ (submittedSizes.front(), 1);
    EXPECT_FALSE (view->getEdgeComponents().contains (xz));
    ASSERT_TRUE (history.undo());
    // X->Z was the third cable connected, so its index is 2. An undo that appended it would leave
    // it at index 4.
    EXPECT_EQ (edgeOrder()[2], xz) << "back at its old place in the edge order";
}

//==============================================================================
// One source cabled to ten targets: cables at edge-order positions 0..9.
class CableOrderTest : public GraphEditTest
{
protected:
    // The ten cables share one output pin and are connected in the order of the loop, so cable i
    // leads to target "Ti" and sits at edge-order position i.
    void SetUp() override
    {
        GraphEditTest::SetUp();
        source = addRecordedNode ({ audioOut() }, "Source", 0, 0);
        for (int i = 0; i < 10; ++i)
        {
            auto target = addRecordedNode ({ audioIn() }, "T" + std::to_string (i), 200, static_cast<float> (i * 60));
            graph.connect (source->outputPin (0), target->inputPin (0));
        }
        rebuild();
    }

    std::shared_ptr<TestNode> source;
};

// The positions are selected out of order on purpose. Putting cables back one at a time at their
// old indices works from low to high: 2, then 5, then 9. Starting with 9 would point past the end
// of the seven that are left.
TEST_F (CableOrderTest, CablesDeletedFromPositionsFiveTwoNineComeBackAtTheirPlacesWithIdentityAndSelection)
{
    const auto before = edgeOrder();
    selectOnly ({}, { before[5], before[2], before[9] });
    view->deleteSelectionUndoable();
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Delete Edges" });
    EXPECT_EQ (edgeOrder().size(), 7u);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (edgeOrder(), before);
    // All ten are checked, so a cable that was not deleted must not come back selected either.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (view->getEdgeComponents().at (before[i])->isSelected(), i == 2 || i == 5 || i == 9) << i;
    EXPECT_TRUE (view->isCableGroupFlagSet());
}

// Covers the cable's direction as well as its identity. The whole list of ids is compared after
// the redo, so a new cable between the same pins would not pass.
TEST_F (CableOrderTest, AddedCableKeepsItsIdentityAndPlaceOverUndoAndRedo)
{
    // The module joins after the fixture's own rebuild, so another one is needed to give it a
    // component.
    auto extra = addRecordedNode ({ audioIn() }, "Extra", 400, 0);
    rebuild();
    // Either order of the two pins gives the same cable, from the output to the input.
    view->connectPinsUndoable (pinOf (*extra, extra->inputPin (0)), pinOf (*source, source->outputPin (0)));
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Add Edge" });
    const auto after = edgeOrder();
    // Ten cables from the fixture and the new one, which is appended at the end.
    ASSERT_EQ (after.size(), 11u);
    const auto added = graph.edges.at (after.back());
    // The call named the input pin first, yet the stored cable starts at the output.
    EXPECT_EQ (added.fromPin, source->outputPin (0));
    EXPECT_EQ (added.toPin, extra->inputPin (0));

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (edgeOrder().size(), 10u);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (edgeOrder(), after);

    // Two inputs, or pins already joined, submit nothing.
    view->connectPinsUndoable (pinOf (*extra, extra->inputPin (0)), pinOf (*extra, extra->inputPin (0)));
    // The redo has just joined these two pins again, so this request would duplicate an existing
    // cable.
    view->connectPinsUndoable (pinOf (*source, source->outputPin (0)), pinOf (*extra, extra->inputPin (0)));
    // Still the one "Add Edge" from above: refused requests do not reach the edit hook.
    EXPECT_EQ (submittedNames.size(), 1u);
}

//==============================================================================
class StructuralEditTest : public GraphEditTest
{
};

// A module's identity is its processor object and id, not its name. When the name is taken between
// undo and redo, the same object returns under a new one.
TEST_F (StructuralEditTest, AddedModuleIsTheSameProcessorAfterUndoAndRedoAndTakesAFreeName)
{
    // makeNode() builds the module without putting it into the graph; the edit does that.
    auto module = makeNode (graph, { audioIn() }, "Delay");
    view->addNodeUndoable (module, { 40.0f, 50.0f });
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Add Module" });
    ASSERT_NE (view->findNodeComponent (module->id), nullptr);
    EXPECT_EQ (view->findNodeComponent (module->id)->getGraphPosition(), juce::Point<float> (40.0f, 50.0f));

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (view->findNodeComponent (module->id), nullptr);
    EXPECT_FALSE (graph.nodes.contains (module->id));

    // Another module takes the name meanwhile.
    addNode (graph, {}, "Delay");
    ASSERT_TRUE (history.redo());
    ASSERT_NE (view->findNodeComponent (module->id), nullptr);
    EXPECT_EQ (view->findNodeComponent (module->id)->getProcessor(), module);
    // "Delay" belongs to the other module by now, so the redo renames the returning one and does
    // not refuse.
    EXPECT_EQ (module->name, "Delay1");
}

// Covers two kinds of move that must not get in the way: one too small to matter, and one whose
// module has gone by the time of the undo.
TEST_F (StructuralEditTest, MovesOfLessThanAThousandthAreDroppedAndAVanishedModuleDoesNotStopTheUndo)
{
    auto a = addRecordedNode ({}, "A", 0, 0);
    auto b = addRecordedNode ({}, "B", 100, 0);
    auto c = addRecordedNode ({}, "C", 200, 0);
    rebuild();

    // A shift of 0.0005 is under the threshold, so no edit is submitted at all.
    view->moveNodesUndoable ({ { a->id, { 0, 0 }, { 0.0005f, 0 } } });
    EXPECT_TRUE (submittedNames.empty());

    // The module is really moved by the drag before the gesture ends; the edit records it.
    view->setNodeComponentPosition (*view->findNodeComponent (a->id), { 10, 10 });
    // Both modules already stand at their end positions when the edit is submitted, as after a
    // drag.
    view->setNodeComponentPosition (*view->findNodeComponent (b->id), { 110, 10 });
    view->moveNodesUndoable ({ { a->id, { 0, 0 }, { 10, 10 } }, { b->id, { 100, 0 }, { 110, 10 } }, { c->id, { 200, 0 }, { 200, 0 } } });
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Move Nodes" });
    // C starts and ends at the same place and is dropped from the step, which leaves A and B.
    EXPECT_EQ (submittedSizes.front(), 2);

    {
        const juce::ScopedLock lock (view->modelLock);
        view->removeNodeAndComponent (b->id);   // gone without an edit
    }
    // The step still finds A and moves it back, so it counts as applied and nothing is reported as
    // skipped.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (view->findNodeComponent (a->id)->getGraphPosition(), juce::Point<float> (0.0f, 0.0f));
    EXPECT_TRUE (skipped.empty());
}

// A reconnection removes one cable and adds another as a single edit. If the adding half fails,
// the removal must be taken back too, or the user would lose the old cable.
TEST_F (StructuralEditTest, RefusedReconnectionPutsTheOldCableBackAndRecordsNothing)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    auto c = addRecordedNode ({ audioIn() }, "C", 200, 100);
    auto d = addRecordedNode ({ audioIn() }, "D", 200, 200);
    // A->D is connected first so that A->B sits at position 1, and the list can show whether the
    // old cable returned to its place.
    const auto ad = graph.connect (a->outputPin (0), d->inputPin (0))->id;
    const auto ab = graph.connect (a->outputPin (0), b->inputPin (0))->id;
    rebuild();
    view->getEdgeComponents().at (ab)->setSelected (true);

    // The removal is captured from the live view, so the cable ab must exist at each call. The
    // second call relies on the first having put it back.
    const auto reconnectTo = [&] (const TestNode& target)
    {
        auto removal = edits::DeleteEdgesGraphAction::capture (*view, { ab });
        view->submitGraphEditAction (std::make_unique<edits::ReconnectEdgeGraphAction> (
            std::move (*removal), edits::AddEdgeGraphAction (a->id, a->outputPin (0), target.id, target.inputPin (0))));
    };

    // Makes the target turn down the new cable, so the second half of the edit fails after the
    // first has been done.
    c->refuseConnections = true;
    reconnectTo (*c);
    EXPECT_EQ (edgeOrder(), (std::vector<Uuid> { ad, ab })) << "the old cable is back with its identity and place";
    EXPECT_TRUE (view->getEdgeComponents().at (ab)->isSelected());
    // juce::UndoManager does not keep an action whose perform fails, so there is no step to undo.
    EXPECT_FALSE (history.canUndo()) << "a failed first perform is not recorded";

    c->refuseConnections = false;
    reconnectTo (*c);
    // One cable removed and one added. The last entry is read because the refused attempt was
    // logged as well.
    ASSERT_EQ (submittedSizes.back(), 2);
    EXPECT_EQ (submittedNames.back(), "Reconnect Edge");
    EXPECT_FALSE (graph.edges.contains (ab));
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (edgeOrder(), (std::vector<Uuid> { ad, ab }));
    // Two cables in all, so the one to C was removed when the old one came back.
    EXPECT_EQ (graph.edges.size(), 2u);
}

//==============================================================================
// One step that no longer applies is skipped; the rest of the history stays usable.
TEST_F (StructuralEditTest, AStepThatCannotBeUndoneIsSkippedAndTheHistoryKept)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn(), audioOut() }, "B", 200, 0);
    auto c = addRecordedNode ({ audioIn() }, "C", 400, 0);
    rebuild();
    // Two separate steps, A->B and then B->C. The later one is made impossible to undo below.
    view->connectPinsUndoable (pinOf (*a, a->outputPin (0)), pinOf (*b, b->inputPin (0)));
    view->connectPinsUndoable (pinOf (*b, b->outputPin (0)), pinOf (*c, c->inputPin (0)));
    ASSERT_EQ (graph.edges.size(), 2u);
    // The newest cable is last in the edge order, so this is B->C.
    const auto bc = edgeOrder().back();

    {
        const juce::ScopedLock lock (view->modelLock);
        view->removeEdgeAndComponent (bc);   // the graph changes without an edit
    }
    // The first undo belongs to B->C, which is gone already, so it is skipped but counts as
    // undone. The second removes A->B, and the redo brings it back. The history then stands
    // between the two steps, which is why B->C can still be redone.
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (skipped, std::vector<juce::String> { "Add Edge" });
    ASSERT_TRUE (history.canUndo()) << "the earlier step is still there";
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (graph.edges.empty());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (graph.edges.size(), 1u);
    EXPECT_TRUE (history.canRedo()) << "the skipped step stays redoable";
}

// Goes through both ways a view can be missing: a resolver that answers null, and a recorded view
// that has been destroyed.
TEST_F (StructuralEditTest, AStepWhoseViewCannotBeFoundIsSkippedAndTheHistoryKept)
{
    auto module = makeNode (graph, {}, "M");
    view->addNodeUndoable (module, { 0, 0 });
    view->addNodeUndoable (makeNode (graph, {}, "N"), { 0, 100 });
    ASSERT_EQ (graph.nodes.size(), 2u);

    // A resolver that finds the view only while the step is first performed (the editor's finds
    // none once its window is gone); the steps above were recorded without one.
    resolver = [this] (ui::GraphEditApplyPhase phase) -> ui::GraphViewComponent*
    {
        // A null answer means that there is no view to apply the step to, although the original
        // one still exists here.
        return phase == ui::GraphEditApplyPhase::FirstPerform ? view.get() : nullptr;
    };
    auto other = makeNode (graph, {}, "O");
    view->addNodeUndoable (other, { 0, 200 });
    // Takes back the step for "O". It was recorded with the resolver, finds no view and leaves its
    // module in the graph.
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (skipped.size(), 1u);
    EXPECT_TRUE (graph.nodes.contains (other->id));

    // The steps for "N" and "M" carry no resolver, so they reach the view they were recorded with
    // and do remove their modules.
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    EXPECT_FALSE (graph.nodes.contains (module->id));
    EXPECT_TRUE (history.canRedo());

    // The view the steps were recorded with is gone, and no resolver finds another.
    view.reset();
    // Redoes the step for "M", which finds no view and is the second one skipped. The history
    // moves on by that one step all the same, so it can go both ways from here.
    EXPECT_TRUE (history.redo());
    EXPECT_EQ (skipped.size(), 2u);
    EXPECT_TRUE (history.canRedo());
    EXPECT_TRUE (history.canUndo());
}

//==============================================================================
TEST_F (StructuralEditTest, WorkerThreadSubmissionAppliesOnceOnTheMessageThread)
{
    // One entry per application, holding whether it ran on the message thread. It thus shows both
    // the thread and the count.
    std::vector<bool> onMessageThread;
    // The recording hook is copied into the new lambda before the assignment replaces it, so edits
    // still pass through to the history.
    view->hooks.performEdit = [&, previous = view->hooks.performEdit] (std::unique_ptr<ui::GraphEditAction> action, Graph* target)
    {
        onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        previous (std::move (action), target);
    };

    auto module = makeNode (graph, {}, "FromWorker");
    std::thread worker ([&] { view->addNodeUndoable (module, { 0, 0 }); });
    // Joining first makes the next check certain: the worker has finished, and the message loop
    // has not run yet.
    worker.join();
    EXPECT_TRUE (onMessageThread.empty()) << "not applied on the worker";
    ASSERT_TRUE (pumpUntil ([&] { return ! onMessageThread.empty(); }));
    // Pumps once more so that a second application, if one were queued, would add another entry.
    pumpPendingMessages();
    EXPECT_EQ (onMessageThread, std::vector<bool> { true });
    EXPECT_TRUE (graph.nodes.contains (module->id));
}

// An edit posted from a worker may outlive the view it was meant for. It must then be dropped, and
// the module it carries released.
TEST_F (StructuralEditTest, WorkerThreadSubmissionIsDroppedWhenTheViewDiedMeanwhile)
{
    auto module = makeNode (graph, {}, "Late");
    // A weak reference watches the module without keeping it alive.
    std::weak_ptr<TestNode> watched = module;
    // The module is moved into the thread and on into the call, so the test holds no strong
    // reference. The lambda is mutable because moving out of a capture changes it.
    std::thread worker ([&, moved = std::move (module)] () mutable { view->addNodeUndoable (std::move (moved), { 0, 0 }); });
    worker.join();
    // The view goes after the worker has posted its edit and before the message is handled, which
    // is the order that matters here.
    view.reset();
    pumpPendingMessages();
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_EQ (graph.nodes.size(), 0u);
    EXPECT_TRUE (watched.expired()) << "the action and what it held were destroyed";
}

// Without a hook there is no history. An edit for the view's own graph is applied directly, and
// one that names a different graph must not end up in this view.
TEST_F (StructuralEditTest, WithoutAHookTheViewsOwnGraphAppliesAtOnceAndAnotherGraphIsDropped)
{
    view->hooks.performEdit = nullptr;
    auto module = makeNode (graph, {}, "Direct");
    view->addNodeUndoable (module, { 0, 0 });
    EXPECT_TRUE (graph.nodes.contains (module->id));
    EXPECT_FALSE (history.canUndo());

    // Its address is passed as the target below, so the edit does not match the view's graph.
    Graph elsewhere;
    auto foreign = makeNode (graph, {}, "Foreign");
    view->performOrApplyGraphEditAction (std::make_unique<edits::AddNodeGraphAction> (foreign, juce::Point<float> (), "Foreign"),
                                         &elsewhere);
    EXPECT_FALSE (graph.nodes.contains (foreign->id));
    EXPECT_EQ (view->findNodeComponent (foreign->id), nullptr);
}

} // namespace
} // namespace nimbrel::test

// Duplicating modules in the graph view: Ctrl+D's undoable clone, the Ctrl-drag clone, and the
// in-view clipboard of Ctrl+C and Ctrl+V, with the pins of the copies matched by rank.

#include "DuplicableTestModule.h"
#include "GraphEditFixture.h"
#include "MessagePump.h"
#include "SyntheticMouse.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/graph_view/CloneGraphActions.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace nimbrel::test
{
namespace
{

// Drives the view's ways of duplicating through key presses, direct calls and synthetic drags,
// then reads the outcome back from the graph's node and cable orders, the component positions, the
// selection and the edits noted by the fixture. A test adds modules, calls rebuild() before it
// asks for components, selects, triggers the copy and takes as copies the nodes that were not
// there before. Node order carries the pairing: copies are appended in the order of their sources,
// so the first new node is the copy of the first source. Ctrl+D and Ctrl-drag must submit a named
// edit that history replays; a paste must submit none.
class GraphViewCloneTest : public GraphEditTest
{
protected:
    // Puts the module straight into the graph, past the view and its history, so the setup of a
    // test leaves no edit to undo.
    std::shared_ptr<DuplicableTestModule> addModule (std::vector<PinDeclaration> pins, std::string name, float x, float y)
    {
        auto module = addDuplicableModule (graph, std::move (pins), std::move (name));
        // The record carries the position that the expected coordinates are counted from. It is
        // keyed by id, which lets a test erase it again to get the module's default component.
        records[module->id] = makeNodeRecord (module, x, y);
        return module;
    }

    ui::NodeComponent* component (Uuid id) const { return view->findNodeComponent (id); }

    // A set, so comparisons do not depend on the order in which the view lists its selection.
    std::set<Uuid> selectedNodeIds() const
    {
        std::set<Uuid> ids;
        for (auto* node : view->getSelectedNodeComponents())
            ids.insert (node->getNodeId());
        return ids;
    }

    std::set<Uuid> selectedCableIds() const
    {
        std::set<Uuid> ids;
        for (auto* cable : view->getSelectedEdgeComponents())
            ids.insert (cable->getEdge().id);
        return ids;
    }

    // The modules of the graph that are not among `known`, in node order.
    std::vector<Uuid> newNodesBeside (const std::vector<Uuid>& known)
    {
        // A vector in node order and not a set, because callers take element 0 as the copy of the
        // first source and element 1 as that of the second.
        std::vector<Uuid> added;
        for (const auto id : nodeOrder())
            if (std::find (known.begin(), known.end(), id) == known.end())
                added.push_back (id);
        return added;
    }

    // Dereferences the component and its processor unchecked, so the id must have a component in
    // the view at the time of the call.
    NodeProcessor& processorOf (Uuid id) const { return *component (id)->getProcessor(); }

    // The module's pin of that direction at that place, as the graph's pin list holds it.
    Uuid pinOfModule (Uuid id, PinDirection direction, std::size_t place)
    {
        // Keyed by the pin's index, so walking the map goes up by index whatever order the graph's
        // pins are held in. The place is therefore a rank among the pins of one direction: with
        // indices 3 and 7, place 1 is the pin with index 7.
        std::map<std::uint32_t, Uuid> pins;
        const std::scoped_lock lock (graph.mutex);
        for (const auto& [pinId, pin] : graph.pins)
            if (pin.node == id && pin.direction == direction)
                pins.emplace (pin.index, pinId);
        // The place must be lower than the number of matching pins; nothing here checks it.
        return std::next (pins.begin(), static_cast<std::ptrdiff_t> (place))->second;
    }

    // Sets the flag on every component, on or off, so nothing selected earlier survives. It can
    // also make selections such as a cable without its modules. An id that has no component is
    // passed over silently.
    void selectExactly (const std::vector<Uuid>& nodeIds, const std::vector<Uuid>& cableIds)
    {
        for (const auto& [id, node] : view->getNodeComponents())
            node->setSelected (std::find (nodeIds.begin(), nodeIds.end(), id) != nodeIds.end());
        for (const auto& [id, cable] : view->getEdgeComponents())
            cable->setSelected (std::find (cableIds.begin(), cableIds.end(), id) != cableIds.end());
    }

    // The text character is 0, so a shortcut has to be recognised by its key code and modifier
    // alone.
    static juce::KeyPress ctrlKey (char letter) { return juce::KeyPress (letter, juce::ModifierKeys::ctrlModifier, 0); }

    // A press at (5, 5) in the node, drags to each offset (view pixels), the release at the last.
    void dragNode (ui::NodeComponent* node, std::vector<juce::Point<float>> offsets, std::vector<bool> ctrlHeld,
                   const std::function<void()>& beforeRelease = {})
    {
        // In the node's own coordinates; pressAt is the same point in the view's. For a node at
        // (10, 10) in an unzoomed, unscrolled view that is (15, 15).
        const juce::Point<float> start (5.0f, 5.0f);
        const auto pressAt = view->getLocalPoint (node, start);
        // No modifiers are passed with the press, so the Ctrl of a gesture first arrives with the
        // drag events.
        view->pressNodeComponent (node, makeMouseEvent (*node, start));
        auto last = pressAt;
        for (std::size_t i = 0; i < offsets.size(); ++i)
        {
            // Each offset counts from the press and not from the previous drag: { 10, 0 } followed
            // by { 30, 20 } ends 30 right and 20 down, not 40 right.
            last = pressAt + offsets[i];
            // Read by the same index as the offsets, so ctrlHeld needs an entry for each of them.
            const auto mods = ctrlHeld[i] ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)
                                          : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            view->dragNodes (node, makeMouseEvent (*view, last, mods, pressAt));
        }
        // Runs after the last drag while the gesture is still open, which is where a test can look
        // at its passing state or take components away. An empty function is skipped.
        if (beforeRelease)
            beforeRelease();
        // The release carries the left button only, even after a Ctrl-drag, so what is committed
        // must follow from the drags. The node pointer is not used from here on, as beforeRelease
        // may have destroyed that component.
        view->commitChildDrag (makeMouseEvent (*view, last, juce::ModifierKeys::leftButtonModifier, pressAt));
    }
};

//==============================================================================
// Ctrl+D

// A has two outputs; the cable leaves from the second one, so a clone wired by pin position
// rather than by rank would show up.
class CloneConnectedPairTest : public GraphViewCloneTest
{
protected:
    void SetUp() override
    {
        GraphViewCloneTest::SetUp();
        a = addModule ({ audioOut(), audioOut() }, "A", 10, 10);
        b = addModule ({ audioIn(), audioIn() }, "B", 200, 10);
        // Connected before rebuild(), so that the view starts out with a component for the cable;
        // the check after undo counts on exactly one.
        ab = graph.connect (a->outputPin (1), b->inputPin (1))->id;
        rebuild();
    }

    std::shared_ptr<DuplicableTestModule> a, b;
    Uuid ab;
};

TEST_F (CloneConnectedPairTest, CtrlDClonesBothWithTheirCableAsOneEditThatUndoAndRedoReplay)
{
    // Names only the modules. Their cable is to be cloned all the same, because both its ends are
    // among them.
    selectOnly ({ a->id, b->id });
    ASSERT_TRUE (view->keyPressed (ctrlKey ('d')));

    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Clone Nodes" });
    EXPECT_EQ (submittedKinds.front(), ui::GraphEditStateChange::Structural);
    const auto clones = newNodesBeside ({ a->id, b->id });
    ASSERT_EQ (clones.size(), 2u);
    const auto cloneA = clones[0], cloneB = clones[1];
    // Ctrl+D shifts each clone by (20, 20) from its own source: (10, 10) gives (30, 30) and, for
    // B, (200, 10) gives (220, 30).
    EXPECT_EQ (component (cloneA)->getGraphPosition(), juce::Point<float> (30.0f, 30.0f));
    EXPECT_EQ (component (cloneB)->getGraphPosition(), juce::Point<float> (220.0f, 30.0f));
    EXPECT_NE (processorOf (cloneA).name, "A") << "clones take unique names";

    const auto cables = edgeOrder();
    ASSERT_EQ (cables.size(), 2u);
    // The source cable keeps place 0, so the clone is at place 1. This is a copy and not a
    // reference, since undo takes the cable out of the graph and its id is still needed after the
    // redo.
    const auto cloneCable = graph.edges.at (cables[1]);
    EXPECT_EQ (cloneCable.fromNode, cloneA);
    EXPECT_EQ (cloneCable.toNode, cloneB);
    EXPECT_EQ (cloneCable.fromPin, pinOfModule (cloneA, PinDirection::output, 1)) << "the pins are matched by rank";
    EXPECT_EQ (cloneCable.toPin, pinOfModule (cloneB, PinDirection::input, 1));
    EXPECT_EQ (selectedNodeIds(), (std::set<Uuid> { cloneA, cloneB }));
    EXPECT_EQ (selectedCableIds(), std::set<Uuid> { cloneCable.id });
    EXPECT_TRUE (view->isNodeGroupSelection()) << "the clones press and drag as a group";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeOrder(), (std::vector<Uuid> { a->id, b->id }));
    EXPECT_EQ (edgeOrder(), std::vector<Uuid> { ab });
    EXPECT_EQ (view->getNodeComponents().size(), 2u);
    EXPECT_EQ (view->getEdgeComponents().size(), 1u);
    EXPECT_EQ (selectedNodeIds(), (std::set<Uuid> { a->id, b->id })) << "the sources are selected again";
    EXPECT_TRUE (selectedCableIds().empty());

    ASSERT_TRUE (history.redo());
    // Compared with the ids noted before the undo, so a redo that made fresh modules would fail
    // here.
    EXPECT_EQ (nodeOrder(), (std::vector<Uuid> { a->id, b->id, cloneA, cloneB })) << "the same modules come back";
    EXPECT_EQ (edgeOrder(), cables);
    EXPECT_EQ (component (cloneB)->getGraphPosition(), juce::Point<float> (220.0f, 30.0f));
    EXPECT_EQ (selectedNodeIds(), (std::set<Uuid> { cloneA, cloneB }));
    EXPECT_EQ (selectedCableIds(), std::set<Uuid> { cloneCable.id });
    // One entry for each time an edit was applied: three in all shows that modules and cable
    // travel in a single edit.
    EXPECT_EQ (phases, (std::vector { ui::GraphEditApplyPhase::FirstPerform, ui::GraphEditApplyPhase::Undo,
                                      ui::GraphEditApplyPhase::Redo }));
}

TEST_F (GraphViewCloneTest, CtrlDClonesOnlyCablesWithBothEndsSelected)
{
    auto a = addModule ({ audioOut() }, "A", 10, 10);
    auto b = addModule ({ audioIn(), audioOut() }, "B", 200, 10);
    auto c = addModule ({ audioIn() }, "C", 400, 10);
    const auto ab = graph.connect (a->outputPin (0), b->inputPin (0))->id;
    const auto bc = graph.connect (b->outputPin (0), c->inputPin (0))->id;
    rebuild();

    struct Case
    {
        std::vector<Uuid> nodes;
        std::vector<Uuid> cables;
        bool acted;
        std::size_t newNodes, newCables;
        const char* name;
        const char* what;
    };
    // In the third row B has cables on both sides and neither is cloned, as A and C are not
    // selected. In the fourth, ab is cloned without being selected, while bc is selected but ends
    // at C, outside the selection: one new cable, not two.
    const Case cases[] {
        { {}, { ab }, false, 0, 0, "", "only a cable selected: nothing" },
        { {}, {}, false, 0, 0, "", "nothing selected: nothing" },
        { { b->id }, {}, true, 1, 0, "Clone Node", "cables to modules outside the selection stay behind" },
        { { a->id, b->id }, { bc }, true, 2, 1, "Clone Nodes", "a selected cable to an outside module is not cloned" },
    };
    for (const auto& row : cases)
    {
        const auto before = nodeOrder();
        const auto cablesBefore = edgeOrder();
        submittedNames.clear();
        selectExactly (row.nodes, row.cables);
        // The key counts as handled only when there was a module to clone.
        EXPECT_EQ (view->keyPressed (ctrlKey ('d')), row.acted) << row.what;
        EXPECT_EQ (newNodesBeside (before).size(), row.newNodes) << row.what;
        EXPECT_EQ (edgeOrder().size() - cablesBefore.size(), row.newCables) << row.what;
        EXPECT_EQ (submittedNames, row.acted ? std::vector<juce::String> { row.name } : std::vector<juce::String> {}) << row.what;
        if (row.acted)
        {
            // Asked before the clones exist: the modules to clone.
            EXPECT_EQ (submittedSizes.back(), static_cast<int> (row.newNodes)) << row.what;
            // Brings the graph back to the three modules, so each row starts from the same state
            // and the two order checks below hold for rows that acted and rows that did not.
            ASSERT_TRUE (history.undo()) << row.what;
        }
        EXPECT_EQ (nodeOrder(), before) << row.what;
        EXPECT_EQ (edgeOrder(), cablesBefore) << row.what;
    }
}

TEST_F (GraphViewCloneTest, ClonedHostNodeComesBackAsAHostNodeOnRedo)
{
    auto host = addModule ({ audioIn() }, "Host", 10, 10);
    // Together with the missing record, this is what makes the view choose a host node for the
    // module.
    host->editorSize = std::pair { 200, 160 };
    records.erase (host->id);   // shown with the module's own default: a host node
    rebuild();
    // Asserted first, since the checks on the clone mean nothing unless the source itself is shown
    // as a host node.
    ASSERT_NE (dynamic_cast<ui::HostNodeComponent*> (component (host->id)), nullptr);

    selectOnly ({ host->id });
    view->cloneSelectionUndoable ({ 20.0f, 20.0f });
    const auto clones = newNodesBeside ({ host->id });
    ASSERT_EQ (clones.size(), 1u);
    EXPECT_NE (dynamic_cast<ui::HostNodeComponent*> (component (clones[0])), nullptr);

    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.redo());
    // Looked up under the id the clone had before the undo: redo has to make a new component for
    // it, and of the same kind.
    EXPECT_NE (dynamic_cast<ui::HostNodeComponent*> (component (clones[0])), nullptr);
}

//==============================================================================
// Copy and paste

TEST_F (CloneConnectedPairTest, PastesLandTwentyFurtherEachTimeAndSelectOnlyWhatTheyAdded)
{
    selectOnly ({ a->id, b->id }, { ab });
    ASSERT_TRUE (view->keyPressed (ctrlKey ('c')));
    EXPECT_EQ (view->getClipboardNodeCount(), 2u);
    EXPECT_EQ (view->getClipboardCableCount(), 1u);

    std::vector<Uuid> known { a->id, b->id };
    // The total shift from the copied modules, not from the paste before. A at (10, 10) is pasted
    // at (30, 30) and then at (50, 50), although the first paste has become the selection by then.
    for (const float step : { 20.0f, 40.0f })
    {
        const auto cablesBefore = edgeOrder().size();
        ASSERT_TRUE (view->keyPressed (ctrlKey ('v')));
        const auto pasted = newNodesBeside (known);
        ASSERT_EQ (pasted.size(), 2u);
        EXPECT_EQ (component (pasted[0])->getGraphPosition(), juce::Point<float> (10.0f + step, 10.0f + step));
        EXPECT_EQ (component (pasted[1])->getGraphPosition(), juce::Point<float> (200.0f + step, 10.0f + step));
        ASSERT_EQ (edgeOrder().size(), cablesBefore + 1);
        // The newest cable is last in the order. A reference is enough here, as the graph does not
        // change again until the next round.
        const auto& cable = graph.edges.at (edgeOrder().back());
        EXPECT_EQ (cable.fromPin, pinOfModule (pasted[0], PinDirection::output, 1));
        EXPECT_EQ (cable.toPin, pinOfModule (pasted[1], PinDirection::input, 1));
        EXPECT_EQ (selectedNodeIds(), (std::set<Uuid> (pasted.begin(), pasted.end())));
        EXPECT_EQ (selectedCableIds(), std::set<Uuid> { cable.id });
        EXPECT_NE (processorOf (pasted[0]).name, "A");
        // Without this the second round would find four new modules instead of its own two.
        known.insert (known.end(), pasted.begin(), pasted.end());
    }
    EXPECT_TRUE (submittedNames.empty()) << "pasting is not recorded";
}

TEST_F (GraphViewCloneTest, PasteTakesTheModuleAsItWasWhenCopied)
{
    auto a = addModule ({ audioOut() }, "A", 10, 10);
    rebuild();
    // 0.25 is the value at the time of copying. The 0.9 set afterwards goes to the source alone
    // and must not show up in either paste.
    a->findParameter ("level")->setFloatValue (0.25f);
    selectOnly ({ a->id });
    view->copySelectionToClipboard();
    a->findParameter ("level")->setFloatValue (0.9f);

    ASSERT_TRUE (view->pasteClipboardContents());
    ASSERT_TRUE (view->pasteClipboardContents());
    const auto pasted = newNodesBeside ({ a->id });
    ASSERT_EQ (pasted.size(), 2u);
    for (const auto id : pasted)
        EXPECT_FLOAT_EQ (processorOf (id).findParameter ("level")->value, 0.25f);
    // Two pastes of one clipboard are two separate modules, with their own ids and their own
    // unique names.
    EXPECT_NE (pasted[0], pasted[1]);
    EXPECT_NE (processorOf (pasted[0]).name, processorOf (pasted[1]).name);
}

TEST_F (GraphViewCloneTest, UndoLeavesPastedModulesAlone)
{
    auto a = addModule ({ audioOut() }, "A", 10, 10);
    rebuild();
    auto added = std::make_shared<DuplicableTestModule> (&graph, std::vector { audioIn() });
    added->id = graph.generateUuid();
    added->name = "Added";
    added->declarePinsAndParameters();
    // Added through the view and not with addModule(), because the test needs an edit in the
    // history that is older than the paste.
    view->addNodeUndoable (added, { 300.0f, 10.0f });

    selectOnly ({ a->id });
    view->copySelectionToClipboard();
    ASSERT_TRUE (view->pasteClipboardContents());
    const auto pasted = newNodesBeside ({ a->id, added->id });
    ASSERT_EQ (pasted.size(), 1u);

    // The paste is the later change but has no entry, so this undo reaches past it to the add.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeOrder(), (std::vector<Uuid> { a->id, pasted[0] })) << "undo takes back the add, not the paste";
    EXPECT_NE (component (pasted[0]), nullptr);
}

TEST_F (GraphViewCloneTest, CopyingNothingEmptiesTheClipboard)
{
    auto a = addModule ({ audioOut() }, "A", 10, 10);
    rebuild();
    selectOnly ({ a->id });
    // Fills the clipboard first, so that the count of zero further down shows it being emptied and
    // not merely never filled.
    view->copySelectionToClipboard();
    selectOnly ({});
    // Copying with nothing selected still handles the key, and replaces what was held with
    // nothing.
    EXPECT_TRUE (view->keyPressed (ctrlKey ('c')));
    EXPECT_EQ (view->getClipboardNodeCount(), 0u);
    EXPECT_FALSE (view->keyPressed (ctrlKey ('v'))) << "an empty clipboard leaves Ctrl+V to the host";
    EXPECT_EQ (nodeOrder(), std::vector<Uuid> { a->id });
}

TEST_F (GraphViewCloneTest, ClipboardPastesIntoAnotherGraphShownLater)
{
    auto a = addModule ({ audioOut() }, "A", 10, 10);
    rebuild();
    selectOnly ({ a->id });
    view->copySelectionToClipboard();

    Graph inner;
    // The components of the old graph go before the view is given the new one; the way back below
    // keeps the same order.
    view->clearViewContents();
    view->setGraph (&inner);
    ns::NodeDescriptorMap innerRecords;
    view->rebuildNodeComponents (innerRecords);
    ASSERT_TRUE (view->pasteClipboardContents());
    {
        // Held for this block only, so the lock is released before the view is cleared and turned
        // away from this graph.
        const std::scoped_lock lock (inner.mutex);
        ASSERT_EQ (inner.nodeOrder.size(), 1u);
        const auto* pasted = dynamic_cast<const NodeProcessor*> (inner.nodes.at (inner.nodeOrder[0]).get());
        ASSERT_NE (pasted, nullptr);
        // The copy must belong to the graph it was pasted into, though its source belongs to the
        // other one.
        EXPECT_EQ (pasted->ownerGraph, &inner);
    }
    EXPECT_EQ (nodeOrder(), std::vector<Uuid> { a->id }) << "the graph copied from is left alone";
    // The inner graph is a local that dies with this test while the view lives on in the fixture,
    // so the view has to let go of it first.
    view->clearViewContents();
    view->setGraph (&graph);
    view->rebuildNodeComponents (records);
}

//==============================================================================
// Ctrl-drag

TEST_F (GraphViewCloneTest, CtrlDragLeavesTheSourceAndRecordsOneCloneThatUndoAndRedoReplay)
{
    auto a = addModule ({ audioOut() }, "A", 10, 10);
    rebuild();
    // The clone lands at the source's position plus the last offset: (10 + 30, 10 + 20) = (40,
    // 30). The extra shift of Ctrl+D is not added.
    dragNode (component (a->id), { { 10.0f, 0.0f }, { 30.0f, 20.0f } }, { true, true }, [&]
    {
        EXPECT_TRUE (view->isCtrlDragCloning());
    });

    EXPECT_FALSE (view->isCtrlDragCloning());
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Clone Node" }) << "one edit, and no move";
    EXPECT_EQ (component (a->id)->getGraphPosition(), juce::Point<float> (10.0f, 10.0f));
    const auto clones = newNodesBeside ({ a->id });
    ASSERT_EQ (clones.size(), 1u);
    const auto clone = clones[0];
    EXPECT_EQ (component (clone)->getGraphPosition(), juce::Point<float> (40.0f, 30.0f));
    EXPECT_EQ (selectedNodeIds(), std::set<Uuid> { clone });

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeOrder(), std::vector<Uuid> { a->id });
    EXPECT_EQ (selectedNodeIds(), std::set<Uuid> { a->id });
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (nodeOrder(), (std::vector<Uuid> { a->id, clone }));
    EXPECT_EQ (component (clone)->getGraphPosition(), juce::Point<float> (40.0f, 30.0f)) << "back where it was dropped";
}

TEST_F (GraphViewCloneTest, CtrlDragOfUnconnectedModulesMovesTheClonesAsAGhost)
{
    // Modules without pins cannot have cables, which gives the unconnected selection this test is
    // about.
    auto a = addModule ({}, "A", 10, 10);
    auto b = addModule ({}, "B", 200, 10);
    rebuild();
    // Both are selected, so pressing A alone drags the pair.
    view->selectAll();
    dragNode (component (a->id), { { 20.0f, 10.0f } }, { true }, [&]
    {
        EXPECT_TRUE (view->isDragGhostShown());
        EXPECT_EQ (component (a->id)->getAlpha(), 1.0f) << "the sources stay visible";
        // The ghost stands in for the clones during the drag, so their own components are fully
        // transparent until the release, after which the alpha must be 1 again.
        for (const auto id : newNodesBeside ({ a->id, b->id }))
            EXPECT_EQ (component (id)->getAlpha(), 0.0f);
    });

    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Clone Nodes" });
    const auto clones = newNodesBeside ({ a->id, b->id });
    ASSERT_EQ (clones.size(), 2u);
    EXPECT_EQ (component (clones[0])->getGraphPosition(), juce::Point<float> (30.0f, 20.0f));
    EXPECT_EQ (component (clones[1])->getGraphPosition(), juce::Point<float> (220.0f, 20.0f));
    EXPECT_EQ (component (clones[1])->getAlpha(), 1.0f);
    EXPECT_EQ (component (b->id)->getGraphPosition(), juce::Point<float> (200.0f, 10.0f));
}

TEST_F (GraphViewCloneTest, CtrlPressedMidDragPutsTheSourceBackAndClonesFromThere)
{
    auto a = addModule ({}, "A", 10, 10);
    rebuild();
    // The first drag is a plain move, and Ctrl joins at the second. The clone's place is counted
    // from where the source was pressed, 10 + 30 = 40, and not from where the plain move had
    // carried it.
    dragNode (component (a->id), { { 10.0f, 0.0f }, { 30.0f, 0.0f } }, { false, true });

    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Clone Node" });
    EXPECT_EQ (component (a->id)->getGraphPosition(), juce::Point<float> (10.0f, 10.0f));
    const auto clones = newNodesBeside ({ a->id });
    ASSERT_EQ (clones.size(), 1u);
    EXPECT_EQ (component (clones[0])->getGraphPosition(), juce::Point<float> (40.0f, 10.0f));
}

TEST_F (GraphViewCloneTest, ComponentsGoingMidCtrlDragLeaveNoRecordAndNoCrash)
{
    auto a = addModule ({}, "A", 10, 10);
    rebuild();
    // The clone is taken away under the gesture, then more drag events arrive before the release.
    dragNode (component (a->id), { { 10.0f, 0.0f } }, { true }, [&]
    {
        const auto clones = newNodesBeside ({ a->id });
        ASSERT_EQ (clones.size(), 1u);
        view->removeNodeAndComponent (clones[0]);
        // The press point (15, 15) is the one dragNode() used: the node at (10, 10) plus (5, 5).
        // The event therefore continues the same gesture, now without a clone to move.
        view->dragNodes (component (a->id), makeMouseEvent (*view, { 60.0f, 60.0f },
                                                            juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier,
                                                            juce::Point<float> (15.0f, 15.0f)));
    });
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_EQ (nodeOrder(), std::vector<Uuid> { a->id });

    // The whole view is cleared (another scope is shown) mid-gesture.
    dragNode (component (a->id), { { 10.0f, 0.0f } }, { true }, [&] { view->clearViewContents(); });
    // dragNode() still sent its release after the view was cleared; the gesture must end there
    // without submitting an edit.
    EXPECT_FALSE (view->isCtrlDragCloning());
    EXPECT_TRUE (submittedNames.empty());
}

TEST_F (GraphViewCloneTest, CtrlDragRecordFromAnotherThreadIsMadeOnTheMessageThreadWhileTheViewLives)
{
    auto a = addModule ({}, "A", 10, 10);
    rebuild();
    const auto recordFromWorker = [&]
    {
        selectOnly ({ a->id });
        // Makes the clones here, with no record of them; the worker then asks only for the edit,
        // naming the source.
        view->cloneSelectedNodes ({});
        std::thread worker ([&] { view->commitExistingCtrlDragCloneUndoable ({ a->id }, {}); });
        // Joined before anything is checked, so the worker's call has returned and only a pending
        // message can still make the record.
        worker.join();
    };

    recordFromWorker();
    EXPECT_TRUE (submittedNames.empty()) << "not recorded on the calling thread";
    pumpPendingMessages();
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Clone Node" });

    recordFromWorker();
    // The view goes while the second request is still waiting. Pumping afterwards must neither
    // reach the destroyed view nor add to the one name from the first round.
    view.reset();
    pumpPendingMessages();
    EXPECT_EQ (submittedNames.size(), 1u) << "dropped once the view is gone";
}

} // namespace
} // namespace nimbrel::test

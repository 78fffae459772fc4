// Node and cable components: rebuilding them from the graph and its records, binding cables to
// pins, recording node state back, adding, cloning and connecting, and the joining rule.

#include "DuplicableTestModule.h"
#include "GraphViewFixture.h"
#include "MessagePump.h"

#include <algorithm>
#include <thread>

namespace nimbrel::test
{
namespace
{

PinDeclaration midiInput() { return { PinDirection::input, PinKind::midi, "midi" }; }

// The size is paired with the graph position and not with the bounds in the view, so where the
// view is scrolled plays no part in the overlap test.
juce::Rectangle<float> graphAreaOf (const ui::NodeComponent& node)
{
    return juce::Rectangle<float> (static_cast<float> (node.getWidth()), static_cast<float> (node.getHeight()))
        .withPosition (node.getGraphPosition());
}

TEST_F (GraphViewTest, RebuildShowsOneComponentPerModuleAndCableAtTheRecordedPlaces)
{
    auto a = addRecordedNode ({ audioOut(), modOut() }, "A", 10, 20);
    auto b = addRecordedNode ({ audioIn(), modIn() }, "B", 300, 40);
    const auto audioCable = graph.connect (a->outputPin (0), b->inputPin (0));
    const auto modCable = graph.connect (a->outputPin (1), b->inputPin (1));
    // Both results are dereferenced below, so a refused connection must end the test here.
    ASSERT_TRUE (audioCable && modCable);
    rebuild();

    ASSERT_EQ (view->getNodeComponents().size(), 2u);
    ASSERT_EQ (view->getEdgeComponents().size(), 2u);
    EXPECT_EQ (view->findNodeComponent (a->id)->getGraphPosition(), juce::Point<float> (10.0f, 20.0f));
    EXPECT_EQ (view->findNodeComponent (b->id)->getGraphPosition(), juce::Point<float> (300.0f, 40.0f));
    EXPECT_EQ (view->findNodeComponent (a->id)->getParentComponent(), view.get());

    auto* cable = view->getEdgeComponents().at (audioCable->id).get();
    EXPECT_EQ (cable->getSourcePin(), pinOf (*a, a->outputPin (0)));
    EXPECT_EQ (cable->getTargetPin(), pinOf (*b, b->inputPin (0)));
    // JUCE paints children in index order, so a lower index means further back. Each cable has to
    // be below each node, not just below the two it joins.
    for (const auto& [id, node] : view->getNodeComponents())
        EXPECT_LT (view->getIndexOfChildComponent (cable), view->getIndexOfChildComponent (node.get())) << "cables lie behind the nodes";
    // Building components from the records is no change by the user, so it must not mark the state
    // as needing to be stored.
    EXPECT_FALSE (view->isUiStateDirty());
}

TEST_F (GraphViewTest, RebuildDropsRecordsOfModulesThatAreGone)
{
    auto kept = addRecordedNode ({}, "Kept", 0, 0);
    auto gone = makeNode (graph, {}, "Gone");
    // This module has a record but no place in the graph, and it is the graph that decides: the
    // rebuild erases the record from the caller's own map.
    records[gone->id] = makeNodeRecord (gone, 50, 50);
    rebuild();

    EXPECT_EQ (records.size(), 1u);
    EXPECT_TRUE (records.contains (kept->id));
    EXPECT_EQ (view->getNodeComponents().size(), 1u);
    EXPECT_EQ (view->findNodeComponent (gone->id), nullptr);
}

TEST_F (GraphViewTest, ModuleWithoutARecordStillGetsAComponentClearOfTheOthers)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 100);
    // These two are in the graph but have no records, the reverse of the test above. The rebuild
    // has to find a place for them and write the records itself.
    auto orphan = addNode (graph, { audioIn(), audioOut() }, "Orphan");
    auto orphanToo = addNode (graph, {}, "OrphanToo");
    graph.connect (a->outputPin (0), orphan->inputPin (0));
    graph.connect (orphan->outputPin (0), b->inputPin (0));
    rebuild();

    ASSERT_EQ (view->getNodeComponents().size(), 4u);
    EXPECT_EQ (view->getEdgeComponents().size(), 2u) << "its cables are kept";
    EXPECT_TRUE (records.contains (orphan->id)) << "it has a record from now on";
    EXPECT_EQ (records.at (orphan->id)->processor, orphan);

    for (const auto* placed : { orphan.get(), orphanToo.get() })
    {
        const auto area = graphAreaOf (*view->findNodeComponent (placed->id));
        for (const auto& [id, other] : view->getNodeComponents())
        {
            // A node always intersects itself, so it is left out. The other orphan is not, so two
            // nodes placed in the same rebuild must also keep clear of each other.
            if (id != placed->id)
            {
                EXPECT_FALSE (area.intersects (graphAreaOf (*other))) << placed->name << " covers " << other->getTitle();
            }
        }
    }
}

TEST_F (GraphViewTest, RecordReadWithoutItsModuleStillShowsTheModule)
{
    auto node = addRecordedNode ({}, "Loaded", 40, 40);
    // With the link to the module cleared, only the record's key can match it to the node in the
    // graph. The recorded position must survive, and not be replaced by a newly chosen one.
    records.at (node->id)->processor = nullptr;
    rebuild();
    ASSERT_NE (view->findNodeComponent (node->id), nullptr);
    EXPECT_EQ (view->findNodeComponent (node->id)->getGraphPosition(), juce::Point<float> (40.0f, 40.0f));
}

TEST_F (GraphViewTest, CableAppearsOnceItsMissingPinReturns)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    const auto edge = graph.connect (a->outputPin (0), b->inputPin (0));
    ASSERT_TRUE (edge);

    // The module dropped its pin (as a resized pin group does) while the graph still holds the cable.
    const auto pin = b->inputs.at (edge->toPin);
    b->inputs.erase (edge->toPin);
    rebuild();
    EXPECT_TRUE (view->getEdgeComponents().empty());
    EXPECT_TRUE (graph.edges.contains (edge->id)) << "the graph is untouched";

    b->inputs.emplace (pin.id, pin);
    // The test calls this callback itself, and calling an empty std::function throws, so its
    // presence is checked first.
    ASSERT_TRUE (b->pinsChangedCallback) << "the node component listens for pin changes";
    // There is no second rebuild() here: the callback alone has to bring back both the pin
    // component and the cable that the graph kept.
    b->pinsChangedCallback();

    ASSERT_EQ (view->getEdgeComponents().size(), 1u);
    auto* cable = view->getEdgeComponents().at (edge->id).get();
    EXPECT_EQ (cable->getTargetPin(), pinOf (*b, pin.id));
    EXPECT_FALSE (cable->getBounds().isEmpty());
}

TEST_F (GraphViewTest, PinChangesReportedFromAnotherThreadAreRebuiltOnTheMessageThread)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    const auto edge = graph.connect (a->outputPin (0), b->inputPin (0));
    const auto pin = b->inputs.at (edge->toPin);
    b->inputs.erase (edge->toPin);
    rebuild();
    b->inputs.emplace (pin.id, pin);

    std::thread worker ([&] { b->pinsChangedCallback(); });
    // Joining before looking means the test never reads the view while the worker runs. The
    // message loop has not been pumped yet either, so a cable found now could only have been made
    // on the worker's thread.
    worker.join();
    EXPECT_TRUE (view->getEdgeComponents().empty()) << "no component was touched on the worker";
    EXPECT_TRUE (pumpUntil ([&] { return view->getEdgeComponents().size() == 1; }));

    // This second report is left waiting in the message queue while the view is destroyed. When it
    // is delivered it must notice that its component is gone and not use a pointer to it.
    std::thread late ([&] { b->pinsChangedCallback(); });
    late.join();
    view.reset();
    pumpPendingMessages();   // the posted rebuild finds its component gone
}

TEST_F (GraphViewTest, CablesOfRemovedPinsAndEdgesAreDropped)
{
    auto a = addRecordedNode ({ audioOut(), audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn(), audioIn() }, "B", 200, 0);
    const auto first = graph.connect (a->outputPin (0), b->inputPin (0));
    const auto second = graph.connect (a->outputPin (1), b->inputPin (1));
    rebuild();
    ASSERT_EQ (view->getEdgeComponents().size(), 2u);

    graph.removeEdge (first->id);
    // Removing an edge from the graph does not update the view by itself, so code that does so has
    // to call this afterwards.
    view->removeStaleEdgeComponents();
    EXPECT_FALSE (view->getEdgeComponents().contains (first->id));

    // Here the edge stays in the graph and only its pin disappears. The cable must still go, since
    // it has nothing to end on.
    b->inputs.erase (second->toPin);
    b->pinsChangedCallback();
    EXPECT_TRUE (view->getEdgeComponents().empty());
}

TEST_F (GraphViewTest, CaptureStoresRecordsOnlyWhenSomethingChanged)
{
    auto node = addRecordedNode ({ audioOut() }, "A", 0, 0);
    rebuild();
    // A true result means that something was written. The rebuild took its values from these same
    // records, so there is no difference yet.
    EXPECT_FALSE (view->captureNodeUiState (records)) << "a rebuild leaves nothing to capture";

    auto* component = view->findNodeComponent (node->id);
    view->setNodeComponentPosition (*component, { 123.0f, 45.0f });
    component->setSelected (true);
    EXPECT_TRUE (view->captureNodeUiState (records));
    // The first capture used up the change, so a second one straight after it finds nothing.
    EXPECT_FALSE (view->captureNodeUiState (records));

    const auto& record = *records.at (node->id);
    EXPECT_EQ (record.processor, node);
    EXPECT_TRUE (record.selected);
    EXPECT_FLOAT_EQ (record.translation.translationX(), 123.0f);
    EXPECT_FLOAT_EQ (record.positionY, 45.0f);
    EXPECT_FLOAT_EQ (record.zoom, 1.0f);
    // The view keeps the address of the map it was rebuilt from, not a copy, so the map has to
    // stay alive and in place as long as the view uses it.
    EXPECT_EQ (view->getNodeRecordMap(), &records);
}

TEST_F (GraphViewTest, AddingAndCloningPutTheModuleInTheGraphAndTheView)
{
    // Even with an empty graph the rebuild comes first, as it hands the view the record map.
    rebuild();
    auto added = std::make_shared<DuplicableTestModule> (&graph, std::vector { audioIn(), audioOut() });
    // The id, name and pins are set before the module is added, because the view looks components
    // up by id and builds their pins from the module.
    added->id = graph.generateUuid();
    added->name = "Delay";
    added->declarePinsAndParameters();

    auto* component = view->addNodeComponent (added, { 60.0f, 30.0f });
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (graph.nodeOrder.back(), added->id);
    EXPECT_EQ (view->findNodeComponent (added->id), component);
    // An added node has no recorded size, and these are the least width and height it may come out
    // with.
    EXPECT_GE (component->getWidth(), 80);
    EXPECT_GE (component->getHeight(), 44);
    EXPECT_TRUE (view->isUiStateDirty());

    // A size set by hand shows that the clone copies the original's current size and is not laid
    // out afresh.
    component->setSize (150, 90);
    auto* clone = view->cloneNodeComponent (*component, { 20.0f, 20.0f });
    ASSERT_NE (clone, nullptr);
    EXPECT_NE (clone->getNodeId(), added->id);
    EXPECT_EQ (graph.nodeOrder.back(), clone->getNodeId());
    // The offset is added to the original's position: 60 + 20 gives 80 and 30 + 20 gives 50.
    EXPECT_EQ (clone->getGraphPosition(), juce::Point<float> (80.0f, 50.0f));
    EXPECT_EQ (clone->getBounds().getWidth(), 150);
    EXPECT_EQ (clone->getBounds().getHeight(), 90);
    EXPECT_EQ (clone->getTitle(), "Delay1") << "a unique name";
    EXPECT_EQ (clone->getInputPins().size(), 1u);

    EXPECT_EQ (view->addNodeComponent (nullptr, {}), nullptr);
}

TEST_F (GraphViewTest, ConnectingAndEnsuringCablesNeverDrawsOneTwice)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    rebuild();

    // The result is a pair of the cable component and whether a connection was made. A refused
    // request gives null and false, as the repeated call below shows, and not the cable that is
    // already there.
    const auto [cable, connected] = view->connectPinComponents (pinOf (*a, a->outputPin (0)), pinOf (*b, b->inputPin (0)));
    ASSERT_TRUE (connected);
    ASSERT_NE (cable, nullptr);
    EXPECT_EQ (graph.edges.size(), 1u);

    const auto [again, connectedAgain] = view->connectPinComponents (pinOf (*a, a->outputPin (0)), pinOf (*b, b->inputPin (0)));
    EXPECT_FALSE (connectedAgain);
    EXPECT_EQ (again, nullptr);

    // The same two pins under another identity (an undo record): the drawn cable is returned.
    auto other = cable->getEdge();
    other.id = graph.generateUuid();
    // Cables are matched by their two pins and not by id, so the new id neither adds an edge to
    // the graph nor draws a second cable. The second argument is applied to the cable already
    // drawn, which is why it is selected afterwards.
    EXPECT_EQ (view->ensureEdgeComponent (other, true), cable);
    EXPECT_TRUE (cable->isSelected());
    EXPECT_EQ (graph.edges.size(), 1u);
    EXPECT_EQ (view->getEdgeComponents().size(), 1u);

    // A cable record naming a pin that is not there: nothing happens.
    auto broken = other;
    // No pin has the new id. The call must return null before it touches the graph, or an edge
    // with a loose end would be left in it.
    broken.toPin = graph.generateUuid();
    EXPECT_EQ (view->ensureEdgeComponent (broken, false), nullptr);
    EXPECT_EQ (graph.edges.size(), 1u);
}

TEST_F (GraphViewTest, EnsuringAnEdgeTheGraphLacksPutsItBackAtItsOrderPosition)
{
    auto a = addRecordedNode ({ audioOut(), audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn(), audioIn() }, "B", 200, 0);
    const auto first = graph.connect (a->outputPin (0), b->inputPin (0));
    const auto second = graph.connect (a->outputPin (1), b->inputPin (1));
    rebuild();
    graph.removeEdge (second->id);
    graph.removeEdge (first->id);
    view->removeStaleEdgeComponents();
    // With both edges removed and only the second put back, the graph's order is just the second.
    graph.addEdge (*second);

    // The last argument is the place in the edge order. At 0 the first edge goes in front of the
    // second, while appending it would give second, first. The edge also keeps its old id, so
    // whatever refers to it still finds it.
    auto* restored = view->ensureEdgeComponent (*first, false, 0);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getEdge().id, first->id);
    EXPECT_EQ (graph.edgeOrder, (std::vector<Uuid> { first->id, second->id }));
}

TEST_F (GraphViewTest, CablesAreLaidOverBothPinDotsAndKnowTheirDirection)
{
    // The source stands at x = 300 and the target at x = 0, so the cable runs from right to left.
    auto a = addRecordedNode ({ audioOut() }, "A", 300, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 0, 100);
    const auto edge = graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();

    auto* cable = view->getEdgeComponents().at (edge->id).get();
    const auto dotInView = [this] (ui::PinComponent* pin)
    {
        const auto dot = pin->getPinDotBounds();
        // Both corners are converted separately, so the rectangle comes out in the view's
        // coordinates, the same as the cable's bounds.
        return juce::Rectangle<int> (view->getLocalPoint (pin, dot.getTopLeft()), view->getLocalPoint (pin, dot.getBottomRight()));
    };
    const auto source = dotInView (pinOf (*a, a->outputPin (0)));
    const auto target = dotInView (pinOf (*b, b->inputPin (0)));
    // The bounds must be exactly the smallest rectangle around both dots, with no margin. Dots at
    // (300, 20) and (0, 120), each 10 by 12, would give one from (0, 20) to (310, 132).
    EXPECT_EQ (cable->getBounds(), source.getUnion (target));
    EXPECT_TRUE (cable->rightToLeft);
    EXPECT_EQ (source.getWidth(), 10);
    EXPECT_EQ (source.getHeight(), 12);
}

// The first declaration is always an output and the second an input. The name only labels a
// failure.
struct JoinCase
{
    const char* name;
    PinDeclaration from;
    PinDeclaration to;
    bool joinable;
};

TEST_F (GraphViewTest, PinsJoinWhenTheirKindsMatchOrMixAudioAndModulation)
{
    const JoinCase cases[] {
        { "audio to audio", audioOut(), audioIn(), true },
        { "audio to modulation", audioOut(), modIn(), true },
        { "modulation to audio", modOut(), audioIn(), true },
        { "audio to MIDI", audioOut(), midiInput(), false },
        { "modulation to parameter", modOut(), paramIn(), false },
    };
    for (const auto& c : cases)
    {
        auto a = addRecordedNode ({ c.from }, "From", 0, 0);
        auto b = addRecordedNode ({ c.to }, "To", 200, 0);
        rebuild();
        // Each node has a single pin, so the first entry of the map is the one under test.
        const auto* from = pinOf (*a, a->outputs.begin()->first);
        const auto* to = pinOf (*b, b->inputs.begin()->first);
        EXPECT_EQ (view->canConnectPins (from, to), c.joinable) << c.name;
        // A cable can be dragged from either end, so the answer must not depend on the order of
        // the pins.
        EXPECT_EQ (view->canConnectPins (to, from), c.joinable) << c.name << ", reversed";
        // Both nodes leave the graph before the next case, whose rebuild then drops their
        // components and records. The two pin pointers must not be used after that.
        graph.removeNode (a->id);
        graph.removeNode (b->id);
    }
}

TEST_F (GraphViewTest, ASecondCableBetweenTwoPinsIsRefusedUnlessTheFirstIsDetached)
{
    auto a = addRecordedNode ({ audioOut(), audioIn() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    const auto edge = graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    const auto* out = pinOf (*a, a->outputPin (0));
    const auto* in = pinOf (*b, b->inputPin (0));

    EXPECT_FALSE (view->canConnectPins (out, in));
    EXPECT_FALSE (view->canConnectPins (in, out));
    // The graph still holds the edge, but the check now passes over it, so a cable that has been
    // picked up can be dropped back on its own pins. Clearing it restores the refusal.
    view->setDetachedEdge (edge->id);
    EXPECT_TRUE (view->canConnectPins (out, in));
    view->setDetachedEdge (std::nullopt);

    // Audio output to audio input would be allowed by kind, so only the shared node can be the
    // reason for this refusal.
    EXPECT_FALSE (view->canConnectPins (out, pinOf (*a, a->inputPin (0)))) << "no cable from a node to itself";
    EXPECT_FALSE (view->canConnectPins (out, nullptr));
    EXPECT_FALSE (view->canConnectPins (nullptr, nullptr));
}

TEST_F (GraphViewTest, ClearingRemovesEveryComponentAndTellsTheInspector)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();

    std::vector<ui::NodeComponent*> shown;
    view->hooks.onNodeSelected = [&] (ui::NodeComponent* node) { shown.push_back (node); };
    view->clearViewContents();

    EXPECT_TRUE (view->getNodeComponents().empty());
    EXPECT_TRUE (view->getEdgeComponents().empty());
    // The check below is true for an empty list as well, so this one is needed to show that the
    // inspector was told at all.
    EXPECT_FALSE (shown.empty());
    EXPECT_TRUE (std::all_of (shown.begin(), shown.end(), [] (auto* node) { return node == nullptr; }));
    // The module outlives its node component here, and a callback left in it would reach a deleted
    // object the next time its pins change.
    EXPECT_FALSE (a->pinsChangedCallback) << "a deleted node component stops listening";
    // Clearing concerns the view alone, and the graph keeps its edge.
    EXPECT_EQ (graph.edges.size(), 1u);
}

} // namespace
} // namespace nimbrel::test

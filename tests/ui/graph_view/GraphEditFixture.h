/*
 * Puts an edit hook on a graph view so that each submitted action is logged and then performed
 * through a juce::UndoManager. A submission is noted first by name, size and kind, even if its
 * first perform fails. The undoable wrapper then reports state changes, phases and skipped steps
 * through callbacks into the same object. GraphEditTest installs the hook on the base fixture's
 * view, and its helpers read the graph's order lists and set the selection.
 */
#pragma once

// A graph view whose edit hook records every action in an undo history through the same adapter
// the processor uses, and remembers what the adapter told it.

#include "GraphViewFixture.h"
#include "ui/graph_view/GraphEditUndoableAction.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace nimbrel::test
{

// An undo history fed by a view's edit hook through the adapter the processor uses, with what the
// adapter reported.
struct RecordedEdits
{
    // The hook keeps a reference to the target and to this object, so both must exist whenever an
    // edit is submitted.
    void installRecordingHook (ui::GraphViewComponent& target)
    {
        target.hooks.performEdit = [this, &target] (std::unique_ptr<ui::GraphEditAction> action, Graph*)
        {
            // Everything is read here because the action is moved into the wrapper below.
            submittedNames.push_back (action->getName());
            submittedSizes.push_back (action->getSizeInUnits());
            submittedKinds.push_back (action->getStateChange().kind);
            // A transaction of its own makes one undo() take back exactly one edit.
            history.beginNewTransaction (action->getName());
            history.perform (new ui::GraphEditUndoableAction (
                target, std::move (action),
                [this] (ui::GraphViewComponent&, const ui::GraphEditStateChange& change) { stateChanges.push_back (change); },
                resolver,
                [this] (ui::GraphViewComponent&, const ui::GraphEditStateChange&, ui::GraphEditApplyPhase phase) { phases.push_back (phase); },
                [this] (const juce::String& name, ui::GraphEditApplyPhase) { skipped.push_back (name); }));
        };
    }

    // Up to 30000 units, as counted by getSizeInUnits(), but at least 30 transactions are kept.
    juce::UndoManager history { 30000, 30 };
    ui::GraphEditUndoableAction::ViewResolver resolver;
    std::vector<juce::String> submittedNames;
    std::vector<int> submittedSizes;
    std::vector<int> submittedKinds;
    std::vector<ui::GraphEditStateChange> stateChanges;
    std::vector<ui::GraphEditApplyPhase> phases;
    std::vector<juce::String> skipped;
};

class GraphEditTest : public GraphViewTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        GraphViewTest::SetUp();
        installRecordingHook (*view);
    }

    void TearDown() override
    {
        // Recorded actions are released before the base fixture's tear-down starts.
        history.clearUndoHistory();
        GraphViewTest::TearDown();
    }

    std::vector<Uuid> edgeOrder()
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.edgeOrder;
    }

    std::vector<Uuid> nodeOrder()
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.nodeOrder;
    }

    // Writes both states to every component, so selectOnly ({}) clears the selection.
    void selectOnly (std::initializer_list<Uuid> nodeIds, std::initializer_list<Uuid> edgeIds = {})
    {
        for (const auto& [id, node] : view->getNodeComponents())
            node->setSelected (std::find (nodeIds.begin(), nodeIds.end(), id) != nodeIds.end());
        for (const auto& [id, edge] : view->getEdgeComponents())
            edge->setSelected (std::find (edgeIds.begin(), edgeIds.end(), id) != edgeIds.end());
    }
};

} // namespace nimbrel::test

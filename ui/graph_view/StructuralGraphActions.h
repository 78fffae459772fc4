#pragma once

// The structural edits of the graph view: adding a module, connecting, deleting and re-routing
// cables, moving modules. Each changes the graph and the view's components together, and keeps
// identities over undo and redo: a re-added module is the same processor object, a re-added
// cable has its old identity at its old place in the edge order. Against a graph that changed
// underneath, removals of what is gone and restorations whose pins are gone are skipped quietly.
// Built by the view's builders (GraphViewEdits.cpp); message thread only.

#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI::GraphEdits
{

// Cable identity -> index in the graph's edge order. Takes the graph's mutex.
[[nodiscard]] std::unordered_map<Loomwork::Uuid, std::uint64_t> edgeOrderPositions (Loomwork::Graph& graph);
// Ascending by position, records without a position last.
void sortSavedEdgeRecords (std::vector<SavedEdgeRecord>& records);
// Puts saved cables back in order, each at its old edge-order index where its pins still exist.
// The caller holds the view's `modelLock`.
void restoreSavedEdges (GraphViewComponent& view, const std::vector<SavedEdgeRecord>& records);

//==============================================================================
class AddNodeGraphAction final : public GraphEditAction
{
public:
    AddNodeGraphAction (std::shared_ptr<Loomwork::NodeProcessor> processor, juce::Point<float> position, std::string name);
    ~AddNodeGraphAction() override;

    [[nodiscard]] juce::String getName() const override { return "Add Module"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;

    [[nodiscard]] const std::shared_ptr<Loomwork::NodeProcessor>& getProcessor() const noexcept { return processor; }

private:
    std::shared_ptr<Loomwork::NodeProcessor> processor;
    juce::Point<float> position;
    std::string name;
    std::vector<juce::String> panelItemIds;   // front-panel controls of the module when it was taken out
};

//==============================================================================
class AddEdgeGraphAction final : public GraphEditAction
{
public:
    AddEdgeGraphAction (Loomwork::Uuid fromNode, Loomwork::Uuid fromPin, Loomwork::Uuid toNode, Loomwork::Uuid toPin);

    [[nodiscard]] juce::String getName() const override { return "Add Edge"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;

    [[nodiscard]] bool isCaptured() const noexcept { return captured; }
    [[nodiscard]] const Loomwork::Graph::Edge& getEdge() const noexcept { return edge; }

private:
    bool connectFirstTime (GraphViewComponent& view);

    Loomwork::Uuid fromNode, fromPin, toNode, toPin;
    Loomwork::Graph::Edge edge;
    bool captured = false;
    std::uint64_t position = 0;
    bool hasPosition = false;
};

//==============================================================================
class DeleteEdgesGraphAction final : public GraphEditAction
{
public:
    explicit DeleteEdgesGraphAction (std::vector<SavedEdgeRecord> records);

    // The cables of the view with these identities, in their edge order (repeats and cables
    // without a component are left out).
    [[nodiscard]] static std::unique_ptr<DeleteEdgesGraphAction> capture (GraphViewComponent& view,
                                                                          const std::vector<Loomwork::Uuid>& edgeIds);

    [[nodiscard]] juce::String getName() const override { return records.size() == 1 ? "Delete Edge" : "Delete Edges"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] int getSizeInUnits() const override { return std::max (1, static_cast<int> (records.size())); }

    [[nodiscard]] const std::vector<SavedEdgeRecord>& getRecords() const noexcept { return records; }

private:
    std::vector<SavedEdgeRecord> records;
};

//==============================================================================
// Re-routes a cable: removes it and connects its new ends; when the new connection is refused the
// old cable comes back with its identity and place, so the graph is never left half-changed.
class ReconnectEdgeGraphAction final : public GraphEditAction
{
public:
    ReconnectEdgeGraphAction (DeleteEdgesGraphAction removal, AddEdgeGraphAction addition);

    [[nodiscard]] juce::String getName() const override { return "Reconnect Edge"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] int getSizeInUnits() const override { return 2; }

private:
    void restoreRemovedCables (GraphViewComponent& view);

    DeleteEdgesGraphAction removal;
    AddEdgeGraphAction addition;
};

//==============================================================================
class MoveNodesGraphAction final : public GraphEditAction
{
public:
    explicit MoveNodesGraphAction (std::vector<NodeMove> moves);

    [[nodiscard]] juce::String getName() const override { return moves.size() == 1 ? "Move Node" : "Move Nodes"; }
    bool perform (GraphViewComponent& view) override { return moveTo (view, false); }
    bool undo (GraphViewComponent& view) override { return moveTo (view, true); }
    [[nodiscard]] int getSizeInUnits() const override { return std::max (1, static_cast<int> (moves.size())); }

private:
    bool moveTo (GraphViewComponent& view, bool backwards);

    std::vector<NodeMove> moves;
};

// A host node's inline editor resized by one drag of its grip. The first perform finds the size in
// place (the drag applied it live); undo and redo set the size the record names, whatever happened
// between. A node that is gone or no longer a host node is skipped.
class ResizeNodeEditorGraphAction final : public GraphEditAction
{
public:
    explicit ResizeNodeEditorGraphAction (NodeEditorResize resize);

    [[nodiscard]] juce::String getName() const override { return "Resize Editor"; }
    bool perform (GraphViewComponent& view) override { return resizeTo (view, resize.widthAfter, resize.heightAfter); }
    bool undo (GraphViewComponent& view) override { return resizeTo (view, resize.widthBefore, resize.heightBefore); }

private:
    bool resizeTo (GraphViewComponent& view, int width, int height);

    NodeEditorResize resize;
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits

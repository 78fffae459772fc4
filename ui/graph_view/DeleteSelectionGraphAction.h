#pragma once

#include "documents/NodeDescriptor.h"
#include "documents/VariantSet.h"
#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

// Removes the selected modules of the view's graph, every cable that touches them, every other
// selected cable and the deleted modules' entries in the patch's variants. Undo puts back the very
// same module objects (kept alive by the action through their editor records) with identities,
// names, positions, order, cables and variant entries. Message thread only.
class DeleteSelectionGraphAction final : public GraphEditAction
{
public:
    struct DeletedNodeRecord
    {
        Loomwork::Uuid identity;
        std::unique_ptr<Serialization::NodeDescriptor> descriptor;   // may be null
        std::string name;
        std::uint64_t position = 0;   // index in the graph's node order at capture
        bool hasPosition = false;
        bool selected = false;
        std::vector<juce::String> panelItemIds;   // front-panel controls naming it at the last perform
    };

    struct DeletedVariantEntry
    {
        bool inDefaultScope = false;
        bool inCommittedBase = false;
        juce::String variantName;   // for an entry of a named variant
        std::uint64_t index = 0;    // index in its scope list at capture
        Serialization::VariantModuleState state;
    };

    // The view's selection as it is now.
    [[nodiscard]] static std::unique_ptr<DeleteSelectionGraphAction> capture (GraphViewComponent& view);

    [[nodiscard]] juce::String getName() const override;
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] int getSizeInUnits() const override;

    [[nodiscard]] bool isEmpty() const noexcept { return nodes.empty() && edges.empty(); }
    [[nodiscard]] const std::vector<DeletedNodeRecord>& getNodeRecords() const noexcept { return nodes; }
    [[nodiscard]] const std::vector<SavedEdgeRecord>& getEdgeRecords() const noexcept { return edges; }
    [[nodiscard]] const std::vector<DeletedVariantEntry>& getVariantEntries() const noexcept { return variantEntries; }

private:
    // One top-level scope of the variants (default, committed base or a named variant) as it was
    // before and after the last perform removed entries from it and pruned it. The prune also
    // drops empty entries of other modules; undo brings the whole scope back while it is unchanged.
    struct ScopeSnapshot
    {
        bool inDefaultScope = false;
        bool inCommittedBase = false;
        juce::String variantName;
        Serialization::VariantScopeState before;
        Serialization::VariantScopeState after;
    };

    void captureVariantEntries (GraphViewComponent& view);
    void removeVariantEntries (GraphViewComponent& view);
    void restoreVariantEntries (GraphViewComponent& view);
    void restoreNode (GraphViewComponent& view, DeletedNodeRecord& record);

    std::vector<DeletedNodeRecord> nodes;
    std::vector<SavedEdgeRecord> edges;
    std::vector<DeletedVariantEntry> variantEntries;
    std::vector<ScopeSnapshot> scopeSnapshots;
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits

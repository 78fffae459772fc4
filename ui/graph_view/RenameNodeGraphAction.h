#pragma once

#include "engine/GraphTypes.h"
#include "ui/graph_view/GraphEditAction.h"

#include <string>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

// A module's new name as one undo step. The view's rename cleans the text and refuses an empty,
// unchanged or taken name; a refused first perform records nothing. Undo gives the old name back
// the same way, so the front-panel controls that followed the rename follow it back.
class RenameNodeGraphAction final : public GraphEditAction
{
public:
    RenameNodeGraphAction (Loomwork::Uuid nodeId, std::string oldName, juce::String typedName);

    [[nodiscard]] juce::String getName() const override { return "Rename Module"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;

private:
    bool renameTo (GraphViewComponent& view, const juce::String& name);

    Loomwork::Uuid nodeId;
    std::string oldName;
    juce::String typedName;
    std::string appliedName;   // the name the first perform gave (cleaned, made unique)
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits

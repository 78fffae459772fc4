/*
 * Renames one module as an undoable step, through a shared routine that looks the module up, asks
 * the view to rename it, then resizes its node and refreshes the canvas. The first successful
 * perform reads the name back from the module and stores it, so a redo asks for that name rather
 * than the typed one.
 */
#include "ui/graph_view/RenameNodeGraphAction.h"

#include "engine/NodeProcessor.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI::GraphEdits
{

RenameNodeGraphAction::RenameNodeGraphAction (Loomwork::Uuid id, std::string previousName, juce::String name)
    : nodeId (id), oldName (std::move (previousName)), typedName (std::move (name))
{
}

bool RenameNodeGraphAction::perform (GraphViewComponent& view)
{
    // A redo gives the very name the first perform settled on.
    const auto wanted = appliedName.empty() ? typedName : juce::String::fromUTF8 (appliedName.c_str());
    if (! renameTo (view, wanted))
        return false;
    // If "Osc" was typed and the module ended up as "Osc 2", `appliedName` becomes "Osc 2"; undo
    // leaves it in place, so later redos use it as well.
    if (appliedName.empty())
        if (const auto module = view.findShownModule (nodeId))
            appliedName = module->name;
    return true;
}

bool RenameNodeGraphAction::undo (GraphViewComponent& view)
{
    return renameTo (view, juce::String::fromUTF8 (oldName.c_str()));
}

bool RenameNodeGraphAction::renameTo (GraphViewComponent& view, const juce::String& name)
{
    const auto module = view.findShownModule (nodeId);
    if (module == nullptr || ! view.renameNode (*module, name))
        return false;

    // The title's width follows the name.
    if (auto* component = view.findNodeComponent (nodeId))
    {
        const juce::ScopedLock lock (view.modelLock);
        component->updateSize();
    }
    view.updateContentBounds();
    view.applyZoomToNodeComponents();
    view.notifyCanvasChanged();
    return true;
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits

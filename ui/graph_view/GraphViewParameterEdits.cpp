// The graph view's parameter edits: filtering what widgets report into one undoable edit, writing
// values back into modules, and the undoable wrapper around the editor's variant restore.

#include "ui/graph_view/GraphViewComponent.h"

#include "documents/ParameterState.h"
#include "engine/NodeProcessor.h"
#include "engine/ParameterSets.h"
#include "ui/graph_view/MessageThreadCheck.h"
#include "ui/graph_view/ParameterGraphActions.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

// The other submit methods all end here, so this is the one place where changes are filtered and
// turned into an edit. The list is taken by value because it is trimmed and then handed on.
void GraphViewComponent::submitParameterChanges (Loomwork::NodeProcessor* module, std::vector<ParameterValueChange> changes,
                                                 bool revealOnApply)
{
    if (module == nullptr || changes.empty())
        return;

    // Drops entries with an empty id, an id the module does not know, or a value that does not
    // count as changed. Of three changes with one empty and one unknown id, at most one remains.
    std::erase_if (changes, [module] (const ParameterValueChange& change)
    {
        const auto* parameter = change.parameterId.empty() ? nullptr : module->findParameter (change.parameterId);
        return parameter == nullptr || ! GraphEdits::parameterValueChanged (*parameter, change);
    });
    // Without this, an edit with no content would be submitted. It also protects the test below,
    // since `all_of` is true for an empty list.
    if (changes.empty())
        return;

    // One visible parameter is enough to make the whole edit an ordinary parameter edit.
    const bool onlyHidden = std::all_of (changes.begin(), changes.end(),
                                         [module] (const auto& change) { return module->isHiddenParameter (change.parameterId); });
    const auto kind = onlyHidden ? GraphEditStateChange::HiddenParameter : GraphEditStateChange::Parameter;
    // The kind is settled beforehand because the list is moved away here. The action receives the
    // module's id, and `applyParameterValue` likewise finds its module by id.
    submitGraphEditAction (std::make_unique<GraphEdits::SetParameterGraphAction> (module->id, std::move (changes), kind, revealOnApply));
}

// A null node becomes a null module, which `submitParameterChanges` ignores.
void GraphViewComponent::submitNodeParameterChanges (NodeComponent* node, std::vector<ParameterValueChange> changes, bool revealOnApply)
{
    submitParameterChanges (node != nullptr ? node->getProcessor().get() : nullptr, std::move (changes), revealOnApply);
}

void GraphViewComponent::submitParameterChange (Loomwork::NodeProcessor* module, std::string parameterId, juce::var before,
                                                juce::var after, bool revealOnApply)
{
    std::vector<ParameterValueChange> changes;
    changes.push_back ({ std::move (parameterId), std::move (before), std::move (after) });
    submitParameterChanges (module, std::move (changes), revealOnApply);
}

void GraphViewComponent::submitNodeParameterChange (NodeComponent* node, std::string parameterId, juce::var before, juce::var after,
                                                    bool revealOnApply)
{
    submitParameterChange (node != nullptr ? node->getProcessor().get() : nullptr, std::move (parameterId), std::move (before),
                           std::move (after), revealOnApply);
}

//==============================================================================
bool GraphViewComponent::applyParameterValue (Loomwork::Uuid nodeId, const ParameterValueChange& change, const juce::var& value)
{
    // A void value means there is nothing to write on this side of the change. It counts as
    // success even if the module no longer exists, because this test comes before the lookup.
    if (value.isVoid())
        return true;

    // The component is needed only for its repaint. A module without one still gets its value.
    auto* component = findNodeComponent (nodeId);
    const auto module = findShownModule (nodeId);
    if (module == nullptr)
        return false;   // the module is gone: nothing to write, and the step reports it was skipped

    // Written as a user edit: the module's processing state and the graph's listeners follow, and
    // a value that is already there is not dispatched again.
    auto* parameter = module->findParameter (change.parameterId);
    if (parameter != nullptr)
        Loomwork::postStoredParameterValue (*module, *parameter, value, Loomwork::ChangeOrigin::userEdit);

    if (component != nullptr)
        component->repaint();
    repaint();
    notifyCanvas();
    return parameter != nullptr;
}

// Reads the values, lets the hook change them, reads them again and submits the differences as one
// edit. On the message thread, true means the hook ran and succeeded; on another thread it means
// only that the call was posted.
bool GraphViewComponent::runParameterHookUndoable (Loomwork::NodeProcessor* module, const std::vector<std::string>& parameterIds)
{
    if (module == nullptr || parameterIds.empty() || ! hooks.runVariantParameterHook)
        return false;

    if (isOffMessageThread())
    {
        // The hook sets parameters and may touch the graph: never on the canvas's render thread.
        return juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<juce::Component> (this),
                                                 weakModule = module->weak_from_this(), parameterIds]
        {
            // By the time this runs, the view or the module may have been destroyed, and then the
            // request lapses. Otherwise the method starts again from the top, now on the message
            // thread.
            auto* view = dynamic_cast<GraphViewComponent*> (safeView.getComponent());
            if (const auto alive = weakModule.lock(); view != nullptr && alive != nullptr)
                view->runParameterHookUndoable (alive.get(), parameterIds);
        });
    }

    // The earlier values must be captured before the hook overwrites them. The later value stays
    // void until the hook has run.
    std::vector<ParameterValueChange> snapshot;
    for (const auto& id : parameterIds)
        if (const auto* parameter = id.empty() ? nullptr : module->findParameter (id))
            snapshot.push_back ({ id, Serialization::parameterValueAsVar (*parameter), {} });
    if (snapshot.empty())
        return false;

    if (! hooks.runVariantParameterHook (*module, parameterIds))
        return false;

    // Parameters are looked up again instead of keeping pointers across the hook. One that has
    // disappeared keeps a void later value and is dropped by the filter in
    // `submitParameterChanges`.
    for (auto& change : snapshot)
        if (const auto* parameter = module->findParameter (change.parameterId))
            change.after = Serialization::parameterValueAsVar (*parameter);

    // The hook has already put the new values in place, so this step is what makes them undoable.
    submitParameterChanges (module, std::move (snapshot), false);
    repaint();
    notifyCanvas();
    return true;
}

// The reveal waits in the message queue, so it carries the node's id and a pointer that becomes
// null if the view is deleted first.
void GraphViewComponent::scheduleParameterReveal (Loomwork::Uuid nodeId, const std::string& parameterId)
{
    if (parameterId.empty())
        return;
    juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<juce::Component> (this), nodeId, parameterId]
    {
        if (auto* view = dynamic_cast<GraphViewComponent*> (safeView.getComponent()))
            view->revealNodeParameter (nodeId, parameterId);
    });
}

} // namespace Quorvane::Nimbrel::UI

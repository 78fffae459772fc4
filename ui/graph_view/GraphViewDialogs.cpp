// The graph view's dialogs, which it shows as an overlay or hands to the canvas, and its
// navigation requests: revealing a parameter, opening a submodule, a double-click on a module and
// the switch to the preset browser.

#include "ui/graph_view/GraphViewComponent.h"

#include "presets/PresetBrowserModel.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/components/GraphDialogOverlay.h"

#include <mutex>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int submoduleNoticeHeight = 150;

    // Builds a notice with a single button: cancelText is filled in, but showCancel is false. The
    // height of 150 is above zero, so showDialog copies it over the model's own height.
    DialogOverlayOptions submoduleNotice (const char* message)
    {
        DialogOverlayOptions options;
        options.title = "Submodule";
        options.message = message;
        options.acceptText = "OK";
        options.cancelText = "Cancel";
        options.showCancel = false;
        options.dimBackground = true;
        options.minimumCardHeight = submoduleNoticeHeight;
        return options;
    }
} // namespace

//==============================================================================
void GraphViewComponent::showDialogOverlay (std::unique_ptr<DialogOverlay> overlay, std::function<void (bool)> onResult)
{
    // A null overlay is dropped without calling onResult, and a dialog already on screen stays.
    if (overlay == nullptr)
        return;

    // The close is posted, so this never runs inside the overlay's own handler. Only the overlay
    // that closed is removed: by then another dialog may have taken its place.
    overlay->onResult = [safeView = juce::Component::SafePointer<GraphViewComponent> (this),
                         closing = juce::Component::SafePointer<DialogOverlay> (overlay.get()),
                         onResult = std::move (onResult)] (bool accepted)
    {
        // Both safe pointers turn null once their component is deleted. The comparison with
        // dialogOverlay covers the other case, where this overlay still exists but no longer holds
        // the slot.
        if (safeView != nullptr && closing != nullptr && safeView->dialogOverlay.get() == closing.getComponent())
        {
            safeView->removeChildComponent (closing.getComponent());
            safeView->dialogOverlay.reset();
        }
        // Called after the slot is emptied, so a callback that opens a follow-up dialog doesn't
        // have it removed by this close. It runs even when the view itself is gone, so it must not
        // assume the view exists.
        if (onResult)
            onResult (accepted);
    };

    if (dialogOverlay != nullptr)
    {
        // Replaced unanswered: its result callback never runs.
        removeChildComponent (dialogOverlay.get());
        dialogOverlay.reset();
    }

    addAndMakeVisible (*overlay);
    overlay->setBounds (getLocalBounds());
    overlay->toFront (true);
    dialogOverlay = std::move (overlay);
    // JUCE expects a component to be showing before it takes keyboard focus, so a view that is
    // hidden or not yet on screen skips this.
    if (dialogOverlay->isShowing())
        dialogOverlay->grabKeyboardFocus();
}

void GraphViewComponent::showGraphDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                                          GraphDialogFieldChangedCallback onFieldChanged)
{
    // With the GPU renderer active the canvas takes the model and both callbacks, and no overlay
    // component is created.
    if (isGpuRendererActive())
    {
        canvas->setPendingDialog (std::move (model), std::move (onResult), std::move (onFieldChanged));
        return;
    }

    auto overlay = std::make_unique<GraphDialogOverlay> (std::move (model));
    overlay->dialogResultCallback = std::move (onResult);
    overlay->fieldChangedCallback = std::move (onFieldChanged);
    // The result callback is already attached to the overlay above, so the plain accepted-or-not
    // callback is left empty; passing one here too would report the same answer twice.
    showDialogOverlay (std::move (overlay), {});
}

// Translates the simpler options into a GraphDialogModel, so these dialogs also go through
// showGraphDialog and its choice between canvas and overlay. The result callback gets only the
// accepted flag; the model is discarded.
void GraphViewComponent::showDialog (DialogOverlayOptions options, std::function<void (bool)> onResult)
{
    GraphDialogModel model;
    model.title = std::move (options.title);
    model.message = std::move (options.message);
    // Options that leave a button text or the height unset keep the model's own.
    if (options.acceptText.isNotEmpty())
        model.acceptText = std::move (options.acceptText);
    if (options.cancelText.isNotEmpty())
        model.cancelText = std::move (options.cancelText);
    model.showCancel = options.showCancel;
    model.dimBackground = options.dimBackground;
    if (options.minimumCardHeight > 0)
        model.height = options.minimumCardHeight;

    showGraphDialog (std::move (model), [onResult = std::move (onResult)] (bool accepted, const GraphDialogModel&)
    {
        if (onResult)
            onResult (accepted);
    });
}

void GraphViewComponent::showGpuConfirmationDialog (std::string title, std::string message, std::string confirmText,
                                                    std::string cancelText, std::function<void()> onConfirm)
{
    // The strings are decoded explicitly as UTF-8 because juce::String's plain char pointer
    // constructor expects ASCII. onConfirm is wrapped by runOnAccept to fit the result callback
    // that showGraphDialog takes.
    showGraphDialog (makeConfirmationDialog (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (message.c_str()),
                                             juce::String::fromUTF8 (confirmText.c_str()), juce::String::fromUTF8 (cancelText.c_str())),
                     runOnAccept (std::move (onConfirm)));
}

//==============================================================================
bool GraphViewComponent::selectNodeComponentAlone (NodeComponent* target)
{
    // Returns true if at least one node or edge changed its selection. The setter stands to the
    // left of "|| changed" on purpose: the other way round, short-circuiting would skip the
    // remaining components after the first change and leave them selected.
    bool changed = false;
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, node] : nodeComponents)
        changed = setNodeComponentSelected (node.get(), node.get() == target) || changed;
    for (auto& [id, edge] : edgeComponents)
        changed = setEdgeComponentSelected (edge.get(), false) || changed;
    nodeGroupSelection = false;
    edgeGroupSelection = false;
    return changed;
}

void GraphViewComponent::revealNodeParameter (Loomwork::Uuid nodeId, const std::string& parameterId)
{
    auto* target = findNodeComponent (nodeId);
    if (target == nullptr)
        return;

    // If the target was already the sole selection, nothing changes and no selection notice goes
    // out. The owner is then told directly, so it still turns to this node before the parameter is
    // revealed. An unknown node id returns earlier, with the selection untouched.
    if (selectNodeComponentAlone (target))
        notifySelectionChanged();
    else if (hooks.onNodeSelected)
        hooks.onNodeSelected (target);

    if (hooks.revealParameterByName)
        hooks.revealParameterByName (target, parameterId);
    if (isGpuRendererActive())
        canvas->revealInspectorParameter (target, parameterId);
    repaint();
}

SubmoduleNavigation GraphViewComponent::getSubmoduleNavigation() const
{
    SubmoduleNavigation navigation;
    if (! hooks.getScopeBreadcrumbs)
        return navigation;
    const auto crumbs = hooks.getScopeBreadcrumbs();
    // A single name means the top-level graph, which needs no navigation, so the default value is
    // returned. Two names, such as a patch and one submodule, give currentLevel 2 - 1 = 1, the
    // index of the last title.
    if (! crumbs.valid || crumbs.names.size() < 2)
        return navigation;
    navigation.editingNestedGraph = true;
    navigation.levelTitles = crumbs.names;
    navigation.currentLevel = static_cast<int> (crumbs.names.size()) - 1;
    return navigation;
}

void GraphViewComponent::navigateUp()
{
    if (hooks.navigateScopeUp)
        hooks.navigateScopeUp();
}

void GraphViewComponent::navigateToLevel (int level)
{
    if (hooks.navigateToScope)
        hooks.navigateToScope (level);
}

void GraphViewComponent::openSubmoduleEditor (Processors::SubmoduleProcessor& submodule)
{
    // Both searches compare addresses through the NodeProcessor base, since pointers to different
    // bases of one object can differ.
    const auto* wanted = static_cast<const Loomwork::NodeProcessor*> (&submodule);
    std::shared_ptr<Processors::SubmoduleProcessor> owner;
    if (graph != nullptr)
    {
        const std::scoped_lock lock (graph->mutex);
        for (const auto& [id, node] : graph->nodes)
            if (dynamic_cast<const Loomwork::NodeProcessor*> (node.get()) == wanted)
                owner = std::shared_ptr<Processors::SubmoduleProcessor> (node, &submodule);
    }
    // Falls back to the node components when there is no graph or it doesn't hold the submodule.
    // The graph's mutex is released by now, so the two locks are never held together here.
    if (owner == nullptr)
    {
        const juce::ScopedLock lock (modelLock);
        for (const auto& [id, component] : nodeComponents)
            if (component->getProcessor().get() == wanted)
                owner = std::shared_ptr<Processors::SubmoduleProcessor> (component->getProcessor(), &submodule);
    }

    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (owner == nullptr && messages != nullptr && messages->isThisTheMessageThread())
    {
        showDialog (submoduleNotice ("This submodule is embedded in the patch, but the selected node could not be resolved "
                                     "before opening it."),
                    {});
        return;
    }

    // Posted even on the message thread: callers may be inside an undo or a canvas callback. A
    // panel's face calls from the canvas's render thread, where no component may be touched, so
    // there even the notice waits for the message thread.
    juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<GraphViewComponent> (this), owner]
    {
        if (safeView == nullptr)
            return;
        if (owner == nullptr)
            safeView->showDialog (submoduleNotice ("This submodule is embedded in the patch, but the selected node could not be "
                                                   "resolved before opening it."),
                                  {});
        else if (safeView->hooks.onOpenSubmodule)
            safeView->hooks.onOpenSubmodule (*owner);
        else
            safeView->showDialog (submoduleNotice ("This submodule is embedded in the patch. The nested graph navigation hook "
                                                   "is available, but no host editor has claimed it yet."),
                                  {});
    });
}

void GraphViewComponent::handleNodeDoubleClick (NodeComponent* component, const juce::MouseEvent& event)
{
    if (component != nullptr)
    {
        // Name editing comes first: a double-click that starts it must not also open the
        // submodule.
        if (component->beginNameEdit (event))
            return;
        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (component->getProcessor().get()))
        {
            openSubmoduleEditor (*submodule);
            return;
        }
    }
    // Reached for a null component too, and for a module that neither starts a name edit nor holds
    // a submodule.
    childBoundsChanged (component);
}

void GraphViewComponent::showPresetBrowser()
{
    // Without the GPU renderer this does nothing, as the browser is drawn by the canvas.
    if (isGpuRendererActive())
        canvas->openPresetBrowser();
}

bool GraphViewComponent::loadPresetRecord (const Presets::PresetRecord& record)
{
    if (! hooks.loadPresetRecord)
        return false;
    hooks.loadPresetRecord (record);
    // True means only that a hook was given the record; the hook's own outcome isn't reported.
    return true;
}

bool GraphViewComponent::isPatchStructurallyModified() const
{
    return hooks.isPatchStructurallyModified && hooks.isPatchStructurallyModified();
}

ChannelMeterReadings GraphViewComponent::getChannelMeterReadings() const
{
    return hooks.getChannelMeterReadings ? hooks.getChannelMeterReadings() : ChannelMeterReadings {};
}

void GraphViewComponent::enterPresetBrowser (Presets::PresetBrowserModel& browser)
{
    // The canvas may have been switched off since it posted the request.
    if (! isGpuRendererActive())
        return;
    // The mode to return to is stored only when coming from another view. A second request while
    // the browser is open would otherwise store presetBrowser itself and lose the earlier mode.
    if (viewMode != EditorViewMode::presetBrowser)
        presetBrowserReturnMode = viewMode;
    browser.ensureIndexing();
    setFrontPanelViewMode (EditorViewMode::presetBrowser);
    if (canvas->isShowing())
        canvas->grabKeyboardFocus();
    notifyCanvas();
}

} // namespace Quorvane::Nimbrel::UI

// The graph action menu behind the "Menu" button, the one popup overlay a view may have open, and
// the "Show in Front Panel" choices the menu and the canvas offer.

#include "ui/graph_view/GraphViewComponent.h"

#include "documents/FrontPanelModel.h"
#include "documents/FrontPanelState.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float actionMenuWidth = 250.0f;
    // These are command ids, not GraphAction values. The menu passes each one unchanged when it
    // asks for the tick, and subtracts firstGraphActionId to get the action itself. Their order
    // here is the order of the rows.
    constexpr int actionMenuTickedSafetyIds[] { 110, 119, 111 };
} // namespace

GraphViewComponent::GraphPopupMenuItem GraphViewComponent::makeGraphActionMenuItem (GraphAction action, bool enabled,
                                                                                    bool ticked, bool destructive)
{
    GraphPopupMenuItem item;
    item.text = graphActionLabel (action);
    item.id = graphActionId (action);
    item.enabled = enabled;
    item.ticked = ticked;
    item.destructive = destructive;
    return item;
}

GraphViewComponent::GraphPopupMenuItem GraphViewComponent::makeMenuSeparator()
{
    GraphPopupMenuItem item;
    item.separator = true;
    return item;
}

GraphViewComponent::GraphPopupMenuItem GraphViewComponent::makeMenuHeader (const juce::String& text)
{
    GraphPopupMenuItem item;
    item.text = text;
    item.header = true;
    return item;
}

std::vector<GraphViewComponent::GraphPopupMenuItem> GraphViewComponent::buildGraphActionMenuItems()
{
    std::vector<GraphPopupMenuItem> items;
    // Leaving out enabled asks canPerformGraphAction while the menu is being built; passing a
    // value overrides that answer. So load is offered whatever canPerformGraphAction would say,
    // while undo and redo follow it.
    const auto command = [&] (GraphAction action, std::optional<bool> enabled = std::nullopt, bool ticked = false,
                              bool destructive = false)
    {
        items.push_back (makeGraphActionMenuItem (action, enabled.value_or (canPerformGraphAction (action)), ticked, destructive));
    };

    command (GraphAction::load, true);
    command (GraphAction::save);
    command (GraphAction::saveAs);
    command (GraphAction::saveSubmoduleAs);
    command (GraphAction::presetBrowser);
    command (GraphAction::automationManager);

    items.push_back (makeMenuSeparator());
    items.push_back (makeMenuHeader ("Edit"));
    command (GraphAction::undo);
    command (GraphAction::redo);

    items.push_back (makeMenuSeparator());
    command (GraphAction::showBadges, true, isGraphActionTicked (graphActionId (GraphAction::showBadges)));

    items.push_back (makeMenuSeparator());
    items.push_back (makeMenuHeader ("Show in Front Panel"));
    if (frontPanel != nullptr)
    {
        // The rows share one enabled flag because it depends on the selection and not on the page.
        // If every listed page is hidden, the header stands with no rows under it.
        const auto choices = collectFrontPanelMenuEntries();
        for (const auto& entry : choices.entries)
        {
            GraphPopupMenuItem item;
            item.text = "  " + entry.label;
            item.id = entry.id;
            item.enabled = choices.enabled;
            items.push_back (std::move (item));
        }
    }
    else
    {
        // With no front panel there are no pages to list, so a single disabled row takes their
        // place.
        command (GraphAction::showInFrontPanel, false);
    }

    items.push_back (makeMenuHeader ("Front Panel"));
    for (const auto mode : { GraphAction::operateView, GraphAction::layoutView, GraphAction::editGraphView })
        command (mode, std::nullopt, isGraphActionTicked (graphActionId (mode)));

    items.push_back (makeMenuSeparator());
    items.push_back (makeMenuHeader ("Layout"));
    command (GraphAction::autoArrange, true);
    // alignSelection returns early for fewer than two nodes, so the two align rows are disabled
    // under the same condition.
    const bool severalNodes = getSelectedNodeComponents().size() > 1;
    command (GraphAction::alignSelectionHorizontally, severalNodes);
    command (GraphAction::alignSelectionVertically, severalNodes);

    items.push_back (makeMenuSeparator());
    items.push_back (makeMenuHeader ("Safety"));
    for (const auto id : actionMenuTickedSafetyIds)
        command (static_cast<GraphAction> (id - firstGraphActionId), true, isGraphActionTicked (id));

    items.push_back (makeMenuSeparator());
    command (GraphAction::settings, true);
    command (GraphAction::about, true);

    items.push_back (makeMenuSeparator());
    items.push_back (makeMenuHeader ("Debug"));
    command (GraphAction::exportDiagnosticBundle, true);

    items.push_back (makeMenuSeparator());
    command (GraphAction::clear, true, false, true);
    return items;
}

// The rows are built anew on each call, so ticks and enabled states are those of the moment the
// menu opens. An id of 0 performs nothing.
void GraphViewComponent::showGraphActionMenu (juce::Point<float> position)
{
    showPopupMenuOverlay (buildGraphActionMenuItems(), [this] (int id)
    {
        if (id != 0)
            performGraphAction (id);
    }, position, actionMenuWidth);
}

// Any open overlay is closed first, which keeps the view to one at a time. The new one covers the
// whole view, and it is added and raised before it asks for keyboard focus, because JUCE gives
// focus only to a component that is showing.
void GraphViewComponent::showPopupMenuOverlay (std::vector<GraphPopupMenuItem> items, std::function<void (int)> callback,
                                               juce::Point<float> position, float width)
{
    closePopupMenuOverlay();
    popupMenuOverlay = std::make_unique<GraphPopupMenuOverlay> (*this, std::move (items), std::move (callback), position, width);
    popupMenuOverlay->setBounds (getLocalBounds());
    addAndMakeVisible (*popupMenuOverlay);
    popupMenuOverlay->toFront (false);
    popupMenuOverlay->grabKeyboardFocus();
}

void GraphViewComponent::closePopupMenuOverlay()
{
    if (popupMenuOverlay == nullptr)
        return;
    // Out of the member first, so that nothing reached from the removal sees a half-closed overlay.
    auto closing = std::move (popupMenuOverlay);
    // A nested call made during this removal finds the member null and returns at the check above.
    // The overlay is destroyed when the local pointer goes out of scope, after it has left the
    // view.
    removeChildComponent (closing.get());
}

//==============================================================================
GraphViewComponent::FrontPanelMenuEntries GraphViewComponent::collectFrontPanelMenuEntries() const
{
    FrontPanelMenuEntries result;
    // Filled in before the null check, so a caller gets a valid flag even with no pages; without a
    // front panel it is false.
    result.enabled = canShowSelectionInFrontPanel();
    if (frontPanel == nullptr)
        return result;

    const auto pages = Serialization::sortedFrontPanelPages (*frontPanel);
    // The cap keeps page ids within maxFrontPanelPageCommands values from
    // firstFrontPanelPageCommandId. Hidden pages count towards it, since it applies before they
    // are skipped.
    const auto listed = std::min (pages.size(), static_cast<std::size_t> (maxFrontPanelPageCommands));
    for (std::size_t i = 0; i < listed; ++i)
    {
        const auto& page = *pages[i];
        if (! page.visible)
            continue;
        // The id comes from the place in the sorted page list, not from the place among the rows.
        // If the second of three pages is hidden, the rows get offsets 0 and 2, so code that turns
        // an id back into a page must count hidden pages too. A page without a title is listed by
        // its id.
        result.entries.push_back ({ firstFrontPanelPageCommandId + static_cast<int> (i), page.id,
                                    page.title.isNotEmpty() ? page.title : page.id });
    }
    return result;
}

bool GraphViewComponent::canShowSelectionInFrontPanel() const
{
    if (frontPanel == nullptr || ! isEditingRootGraph())
        return false;
    const auto selected = getSelectedNodeComponents();
    // One suitable node in the selection is enough, and an empty selection gives false.
    return std::any_of (selected.begin(), selected.end(),
                        [this] (NodeComponent* node) { return nodeOffersFrontPanelControl (node); });
}

} // namespace Quorvane::Nimbrel::UI

// The canvas's front panel in the Operate and Layout views, and its state after a replaced panel.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

namespace Quorvane::Nimbrel::UI
{

void ImGuiGraphCanvasComponent::drawFrontPanelPlace()
{
    if (! frontPanelView.openControlMenu)
        frontPanelView.openControlMenu = [this] (const std::string& itemId, ImVec2 position)
        {
            openFrontPanelControlMenu (itemId, position);
        };
    frontPanelView.draw (graphView, frontPanelSelection, frontPanelEdit);
}

void ImGuiGraphCanvasComponent::openFrontPanelControlMenu (const std::string& itemId, ImVec2 position)
{
    // The context menus draw the request; the keyboard goes to the canvas so the menu's keys work.
    frontPanelView.requestedControlMenu = FrontPanelView::ControlMenuRequest { itemId, position };
    postWhileAlive ([this]
    {
        if (isShowing())
            grabKeyboardFocus();
    });
}

void ImGuiGraphCanvasComponent::refreshFrontPanelMeterReadings()
{
    // Copied here, outside the lock: reading the plan is the message thread's.
    auto readings = graphView.getChannelMeterReadings();
    const juce::ScopedLock lock (graphView.getModelLock());
    frontPanelMeterReadings = std::move (readings);
}

std::vector<MeterChannelInfo> ImGuiGraphCanvasComponent::collectFrontPanelMeterChannels (MeterChannelKind kind) const
{
    return collectConnectedMeterChannels (graphView.getActiveGraph(), kind, &frontPanelMeterReadings);
}

void ImGuiGraphCanvasComponent::refreshFrontPanelCaches()
{
    // Message thread, inside the undo or redo that replaced the panel: the frames read all this
    // under the same lock.
    const juce::ScopedLock lock (graphView.getModelLock());
    frontPanelSelection.refreshAfterStateChange (graphView.getFrontPanel());
    frontPanelEdit.cancel();
}

} // namespace Quorvane::Nimbrel::UI

// The canvas's calls that open its context menus and its module browser and dock: message thread.
// Each writes state that the frames read, under the view's model lock, which every frame holds.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

namespace Quorvane::Nimbrel::UI
{

void ImGuiGraphCanvasComponent::openNodeContextMenuAt (NodeComponent* node, juce::Point<float> viewPosition)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    openNodeContextMenu (contextMenu, graphView, node, viewPosition);
}

void ImGuiGraphCanvasComponent::openCanvasContextMenuAt (juce::Point<float> viewPosition)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    openCanvasContextMenu (contextMenu, graphView, viewPosition);
}

void ImGuiGraphCanvasComponent::openFrontPanelControlMenuAt (juce::Point<float> viewPosition, const juce::String& itemKey)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    openFrontPanelControlMenu (contextMenu, viewPosition, itemKey);
}

} // namespace Quorvane::Nimbrel::UI

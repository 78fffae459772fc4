// Stand-ins for view operations that are built on other branches, so that the commands compile and
// run here. They do nothing and report that nothing was done.

#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

void GraphViewComponent::cloneSelectionUndoable (juce::Point<float>) {}
bool GraphViewComponent::showSelectionInFrontPanel() { return false; }
bool GraphViewComponent::addSelectionToFrontPanel (const juce::String&) { return false; }
void GraphViewComponent::showPresetBrowser() {}
void GraphViewComponent::autoArrangeGraph() {}
void GraphViewComponent::alignSelection (int) {}
bool GraphViewComponent::nodeOffersFrontPanelControl (NodeComponent* component) const { return component != nullptr; }

} // namespace Quorvane::Nimbrel::UI

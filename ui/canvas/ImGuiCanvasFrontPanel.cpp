// The canvas's front panel in the Operate and Layout views, and its state after a replaced panel.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "ui/canvas/FrontPanelItemDrag.h"
#include "ui/canvas/FrontPanelWidgets.h"

#include <optional>

namespace Quorvane::Nimbrel::UI
{

void ImGuiGraphCanvasComponent::drawFrontPanelPlace()
{
    if (! frontPanelView.openControlMenu)
        frontPanelView.openControlMenu = [this] (const std::string& itemId, ImVec2 position)
        {
            requestFrontPanelControlMenu (itemId, position);
        };
    if (! frontPanelView.controlServices.post)
        frontPanelView.controlServices = makeFrontPanelControlServices();
    if (! frontPanelView.drawBackdrop)
    {
        frontPanelView.drawBackdrop = [this] (ImDrawList& drawList, const CanvasRect& artboard)
        {
            const auto* state = graphView.getFrontPanel();
            drawFrontPanelBackdrop (drawList, artboard, state, graphView.getFrontPanelVisualStyle(),
                                    state != nullptr ? state->accent : Serialization::defaultFrontPanelAccent, backgroundTexture);
        };
        // An image that cannot be shown says why, once per asset; the toast is set on the message thread.
        backgroundTexture.onFailure = [this] (const juce::String&, const juce::String& problem)
        {
            postWhileAlive ([this, problem]
            {
                showStatusToast ("Front panel background not shown: " + problem,
                                 juce::Time::getMillisecondCounter() + 3200, 0.92f);
            });
        };
    }
    if (! frontPanelView.meterChannels)
        frontPanelView.meterChannels = [this] (MeterChannelKind kind) { return collectFrontPanelMeterChannels (kind); };
    if (! frontPanelView.drawInspector)
        frontPanelView.drawInspector = [this] (const CanvasRect& rect)
        {
            FrontPanelInspectorEnvironment env;
            env.host = &graphView;
            env.selection = &frontPanelSelection;
            env.gesture = &frontPanelEdit;
            env.view = &frontPanelView;
            env.requestGraphCommand = [this] (int commandId) { deferredRequests.requestGraphContextAction (commandId, {}); };
            // The section edits the panel's own background through the view, as one undo step each.
            env.drawBackgroundSection = [this] (Serialization::FrontPanelBackground&) { drawFrontPanelBackgroundSection(); };
            env.drawAddWidgetPopup = [this]
            {
                drawAddFrontPanelWidgetPopup (graphView, frontPanelSelection, "front-panel-add-widget-popup");
            };
            frontPanelInspector.draw (env, rect);
        };
    frontPanelView.draw (graphView, frontPanelSelection, frontPanelEdit);
}

FrontPanelControlServices ImGuiGraphCanvasComponent::makeFrontPanelControlServices()
{
    FrontPanelControlServices services;
    services.recordEdit = [this] (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& key,
                                  const Loomwork::Parameter& parameter, bool mayStart)
    { recordInlineParameterEdit (module, key, parameter, mayStart); };
    // A knob held still keeps its gesture open: the idle commit counts from the latest note.
    services.holdEdit = [this] { noteInlineEdit(); };
    services.finishEdit = [this] { postWhileAlive ([this] { flushPendingParameterEdit(); }); };
    services.post = postWhileAlive;
    return services;
}

void ImGuiGraphCanvasComponent::requestFrontPanelControlMenu (const std::string& itemId, ImVec2 position)
{
    // Render thread, in the frame: the menu state is the model lock's, which the frame holds. The
    // keyboard goes to the canvas so the menu's keys work.
    openFrontPanelControlMenu (contextMenu, { position.x, position.y }, juce::String::fromUTF8 (itemId.c_str()));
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

void ImGuiGraphCanvasComponent::finishFrontPanelGestures()
{
    // The frames keep both gestures under the model lock; the steps are recorded after it is let
    // go, through the view, which compares the panels under the lock itself.
    std::optional<FrontPanelOpenStep> widgetStep, dragStep;
    {
        const juce::ScopedLock lock (graphView.getModelLock());
        widgetStep = frontPanelEdit.takeOpenStep();
        dragStep = takeFrontPanelItemDragStep (frontPanelSelection);
    }

    for (auto* step : { &widgetStep, &dragStep })
        if (step->has_value())
            graphView.commitFrontPanelChange ((*step)->undoName, std::move ((*step)->before), (*step)->notify);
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

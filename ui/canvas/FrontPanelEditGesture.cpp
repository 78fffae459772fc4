/*
 * Turns a continuous widget edit on the front panel into a single undo step. begin copies the
 * panel when a widget is activated, commit runs after the widget in each frame it is drawn and
 * hands the copy to the host once the widget lets go, and endFrame finishes a gesture whose widget
 * vanished or whose surroundings changed. An open gesture is the same thing as a filled
 * `snapshot`, and every way of ending one goes through close.
 */
#include "ui/canvas/FrontPanelEditGesture.h"

#include "documents/FrontPanelEditing.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

namespace Quorvane::Nimbrel::UI
{

void commitFrontPanelChangeSince (GraphCanvasHost& host, const juce::String& undoName, Serialization::FrontPanelState before,
                                  bool notify)
{
    // A press or an activation without a change leaves the panel as it was: no step.
    const auto* live = host.getFrontPanel();
    if (live == nullptr || Serialization::frontPanelStatesEqual (before, *live))
        return;
    host.commitFrontPanelChange (undoName, std::move (before), notify);
}

FrontPanelEditSurroundings currentFrontPanelEditSurroundings (const GraphCanvasHost& host)
{
    FrontPanelEditSurroundings now;
    now.viewMode = static_cast<int> (host.getViewMode());
    now.shownGraph = host.getGraph();
    // The popup stack is ImGui's internal state, hence the internal header; its last entry is the
    // innermost popup.
    if (const auto* context = ImGui::GetCurrentContext(); context != nullptr && ! context->OpenPopupStack.empty())
        now.popupId = context->OpenPopupStack.back().PopupId;
    return now;
}

void FrontPanelEditGesture::begin (GraphCanvasHost& host, std::string_view widgetKey, const juce::String& name,
                                   bool activated, FrontPanelEditSurroundings where)
{
    if (! activated)
        return;

    const auto* live = host.getFrontPanel();
    if (live == nullptr)
        return;

    // Overwrites a gesture that is still open, whose step is then not recorded.
    snapshot = *live;
    key.assign (widgetKey);
    undoName = name;
    surroundings = where;
    drawnThisFrame = true;
}

void FrontPanelEditGesture::commit (GraphCanvasHost& host, std::string_view widgetKey, bool notify, bool deactivated,
                                    bool edited)
{
    if (! snapshot.has_value() || widgetKey != key)
        return;

    // Set before the early return below: a widget that is merely held must count as drawn, or
    // endFrame would finish its gesture.
    drawnThisFrame = true;
    notifyOnCommit = notify;
    if (! deactivated)
        return;

    if (edited)
        host.commitFrontPanelChange (undoName, std::move (*snapshot), notify);

    // The move above leaves the optional engaged, so without this the gesture would still count as
    // open.
    close();
}

void FrontPanelEditGesture::endFrame (GraphCanvasHost& host, const FrontPanelEditSurroundings& now)
{
    // Read and cleared in one go, so each frame needs its own begin or commit to keep the gesture
    // alive.
    const auto drawn = std::exchange (drawnThisFrame, false);
    if (snapshot.has_value() && (! drawn || now != surroundings))
        finish (host);
}

void FrontPanelEditGesture::finish (GraphCanvasHost& host)
{
    // takeOpenStep has closed the gesture before the host is called. Unlike commit, this path
    // compares the panels, as no widget reported whether it edited.
    if (auto step = takeOpenStep())
        commitFrontPanelChangeSince (host, step->undoName, std::move (step->before), step->notify);
}

std::optional<FrontPanelOpenStep> FrontPanelEditGesture::takeOpenStep()
{
    if (! snapshot.has_value())
        return std::nullopt;

    FrontPanelOpenStep step { std::move (*snapshot), undoName, notifyOnCommit };
    close();
    return step;
}

void FrontPanelEditGesture::close()
{
    snapshot.reset();
    key.clear();
    undoName.clear();
    surroundings = {};
    notifyOnCommit = true;
    drawnThisFrame = false;
}

void beginFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key,
                          const juce::String& undoName)
{
    const auto activated = ImGui::IsItemActivated();
    // The surroundings are worked out only on activation, since begin ignores them otherwise.
    gesture.begin (host, key, undoName, activated,
                   activated ? currentFrontPanelEditSurroundings (host) : FrontPanelEditSurroundings {});
}

void commitFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key, bool notify)
{
    gesture.commit (host, key, notify, ImGui::IsItemDeactivated(), ImGui::IsItemDeactivatedAfterEdit());
}

} // namespace Quorvane::Nimbrel::UI

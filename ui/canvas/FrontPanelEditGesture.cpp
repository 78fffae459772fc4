#include "ui/canvas/FrontPanelEditGesture.h"

#include "ui/canvas/GraphCanvasHost.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

void FrontPanelEditGesture::begin (GraphCanvasHost& host, std::string_view widgetKey, const juce::String& name,
                                   bool activated)
{
    if (! activated)
        return;

    const auto* live = host.getFrontPanel();
    if (live == nullptr)
        return;

    snapshot = *live;
    key.assign (widgetKey);
    undoName = name;
}

void FrontPanelEditGesture::commit (GraphCanvasHost& host, std::string_view widgetKey, bool notify, bool deactivated,
                                    bool edited)
{
    if (! snapshot.has_value() || widgetKey != key || ! deactivated)
        return;

    if (edited)
        host.commitFrontPanelChange (undoName, std::move (*snapshot), notify);

    close();
}

void FrontPanelEditGesture::close()
{
    snapshot.reset();
    key.clear();
    undoName.clear();
}

void beginFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key,
                          const juce::String& undoName)
{
    gesture.begin (host, key, undoName, ImGui::IsItemActivated());
}

void commitFrontPanelEdit (FrontPanelEditGesture& gesture, GraphCanvasHost& host, std::string_view key, bool notify)
{
    gesture.commit (host, key, notify, ImGui::IsItemDeactivated(), ImGui::IsItemDeactivatedAfterEdit());
}

} // namespace Quorvane::Nimbrel::UI

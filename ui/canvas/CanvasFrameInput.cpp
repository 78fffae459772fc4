#include "ui/canvas/CanvasFrameInput.h"

#include <imgui_internal.h>

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

void beginCanvasFrameInput (bool dropKeyboardFocus)
{
    if (dropKeyboardFocus)
        ImGui::SetWindowFocus (nullptr);

    const auto& io = ImGui::GetIO();
    if (io.MouseClicked[ImGuiMouseButton_Left] && io.WantTextInput && ImGui::GetActiveID() != 0)
        ImGui::ClearActiveID();
}

CanvasRect openPopupBounds()
{
    const auto& popups = ImGui::GetCurrentContext()->OpenPopupStack;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    bool any = false;
    for (const auto& popup : popups)
    {
        if (popup.Window == nullptr || ! popup.Window->Active)
            continue;
        const auto bounds = popup.Window->Rect();
        left = any ? std::min (left, bounds.Min.x) : bounds.Min.x;
        top = any ? std::min (top, bounds.Min.y) : bounds.Min.y;
        right = any ? std::max (right, bounds.Max.x) : bounds.Max.x;
        bottom = any ? std::max (bottom, bounds.Max.y) : bounds.Max.y;
        any = true;
    }
    return any ? CanvasRect { left, top, right - left, bottom - top } : CanvasRect {};
}

} // namespace Quorvane::Nimbrel::UI

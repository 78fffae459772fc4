#include "ui/canvas/CanvasFrameInput.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float juceWheelUnitsPerNotch = 50.0f / 256.0f;
} // namespace

float wheelNotchesOf (float juceWheelDelta) noexcept
{
    return std::isfinite (juceWheelDelta) ? juceWheelDelta / juceWheelUnitsPerNotch : 0.0f;
}

void beginCanvasFrameInput (bool dropKeyboardFocus)
{
    if (dropKeyboardFocus)
        ImGui::SetWindowFocus (nullptr);

    const auto& io = ImGui::GetIO();
    if (io.MouseClicked[ImGuiMouseButton_Left] && io.WantTextInput && ImGui::GetActiveID() != 0)
        ImGui::ClearActiveID();
}

void closeInnermostPopups (int count)
{
    const auto& popups = ImGui::GetCurrentContext()->OpenPopupStack;
    for (; count > 0; --count)
    {
        // A popup its frame no longer draws goes with the one under it; none drawn, nothing to close.
        int innermost = popups.Size - 1;
        while (innermost >= 0 && (popups[innermost].Window == nullptr || ! popups[innermost].Window->WasActive))
            --innermost;
        if (innermost < 0)
            return;
        ImGui::ClosePopupToLevel (innermost, true);
    }
}

int countOpenPopups()
{
    int open = 0;
    for (const auto& popup : ImGui::GetCurrentContext()->OpenPopupStack)
        if (popup.Window != nullptr && popup.Window->Active)
            ++open;
    return open;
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

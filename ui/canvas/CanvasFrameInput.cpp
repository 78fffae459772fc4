/*
 * Adjusts ImGui's focus, popup and hover state at the start of a frame, and reports the popups
 * still drawn at its end. The functions work on ImGui's internal context, so they depend on where
 * in the frame they run: after NewFrame a window's WasActive tells whether the last frame drew it,
 * while at the end Active tells the same of this one. Closing popups also leads to a new search
 * for the hovered window.
 */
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

// A delta of 100/256 gives 2 notches; an infinite or NaN delta counts as no movement.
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
    bool closed = false;
    for (; count > 0; --count)
    {
        // A popup its frame no longer draws goes with the one under it; none drawn, nothing to close.
        int innermost = popups.Size - 1;
        // ClosePopupToLevel cuts the stack to the given size, so undrawn entries above the chosen
        // one go too. With three entries, the last undrawn, the search stops at index 1 and one
        // entry is left.
        while (innermost >= 0 && (popups[innermost].Window == nullptr || ! popups[innermost].Window->WasActive))
            --innermost;
        if (innermost < 0)
            break;
        ImGui::ClosePopupToLevel (innermost, true);
        closed = true;
    }
    if (closed)
        findHoveredWindowPastClosedPopups();
}

void findHoveredWindowPastClosedPopups()
{
    auto& g = *ImGui::GetCurrentContext();
    const auto isClosedPopup = [] (const ImGuiWindow* window)
    {
        // The root is tested, so a child window inside a closed popup counts as closed as well.
        const auto* root = window != nullptr ? window->RootWindow : nullptr;
        return root != nullptr && (root->Flags & ImGuiWindowFlags_Popup) != 0
            && ! ImGui::IsPopupOpen (root->PopupId, ImGuiPopupFlags_AnyPopupLevel);
    };
    if (! isClosedPopup (g.HoveredWindow))
        return;

    // As the frame's start found it, from the front window back, among the windows the last frame
    // drew other than the closed popups.
    ImGuiWindow* hovered = nullptr;
    // ImGui keeps its windows ordered back to front, so the first match from the end is the
    // topmost.
    for (int i = g.Windows.Size - 1; i >= 0 && hovered == nullptr; --i)
    {
        auto* window = g.Windows[i];
        if (! window->WasActive || window->Hidden || (window->Flags & ImGuiWindowFlags_NoMouseInputs) != 0 || isClosedPopup (window))
            continue;
        ImRect bounds (window->OuterRectClipped);
        const bool resizable = (window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoResize
                                                 | ImGuiWindowFlags_AlwaysAutoResize)) == 0;
        // Windows that resize from their edges are also hovered slightly outside them, so the
        // wider padding applies.
        bounds.Expand (resizable && g.IO.ConfigWindowsResizeFromEdges ? g.WindowsHoverPadding : g.Style.TouchExtraPadding);
        if (bounds.Contains (g.IO.MousePos))
            hovered = window;
    }
    g.HoveredWindow = hovered;
    // During a window move this field has to name what lies beneath the moved window, so it is
    // left alone.
    if (g.MovingWindow == nullptr)
        g.HoveredWindowUnderMovingWindow = hovered;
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
    // The first drawn popup sets all four edges and later ones only widen them; starting from the
    // zeros would stretch the rectangle to the origin.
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

#pragma once

#include "ui/canvas/CanvasInputLatch.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

// The keys the canvas's lists and front panel read through ImGui while held (the arrows, Delete):
// each one's latch index is its ImGui key, so `GetKeyIndex (ImGuiKey_...)` finds it.

// Render thread, once per ImGui context.
void mapCanvasNavigationKeys (ImGuiIO& io) noexcept;

// Message thread, on every key change the canvas is told of: presses and releases those keys in
// the latch as the keyboard has them now.
void forwardCanvasNavigationKeys (CanvasInputLatch& latch);

} // namespace Quorvane::Nimbrel::UI

#pragma once

// What a canvas frame does with its input before anything is drawn, and what it leaves for the
// message thread's pointer routing: the parts of ImGui's own input handling that would lose a
// press in this canvas.

#include "ui/canvas/CanvasHelpers.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

// Render thread, right after `ImGui::NewFrame`. `dropKeyboardFocus`: the graph took a press since
// the last frame, which ImGui never saw: no window keeps the keyboard focus, the text field that
// was active lets the keys go and the open popups close, as a click outside them would do.
// A left click while a text field is active lets go of the field before anything is drawn: the
// field would let go only where it is drawn, and a control drawn before it would find it still
// active and not take the click. A click into the field itself makes it active again in the same
// frame, with the cursor where the click landed.
void beginCanvasFrameInput (bool dropKeyboardFocus);

// Render thread, at the end of a frame: the smallest rectangle holding every open popup window
// (menus and their submenus); empty while none is open.
[[nodiscard]] CanvasRect openPopupBounds();

} // namespace Quorvane::Nimbrel::UI

#pragma once

// What a canvas frame does with its input before anything is drawn, and what it leaves for the
// message thread's pointer routing: the parts of ImGui's own input handling that would lose a
// press in this canvas.

#include "ui/canvas/CanvasHelpers.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

// The wheel notches in a JUCE wheel delta: JUCE reports one notch of a mouse wheel as 50/256 of
// its unit on this platform, where ImGui counts one per notch (the front panel's scroll step, a
// knob's wheel share of its range, a list's few lines).
[[nodiscard]] float wheelNotchesOf (float juceWheelDelta) noexcept;

// Render thread, right after `ImGui::NewFrame`. `dropKeyboardFocus`: the graph took a press since
// the last frame, which ImGui never saw: no window keeps the keyboard focus, the text field that
// was active lets the keys go and the open popups close, as a click outside them would do.
// A left click while a text field is active lets go of the field before anything is drawn: the
// field would let go only where it is drawn, and a control drawn before it would find it still
// active and not take the click. A click into the field itself makes it active again in the same
// frame, with the cursor where the click landed.
void beginCanvasFrameInput (bool dropKeyboardFocus);

// Render thread, right after `ImGui::NewFrame`: closes the innermost open popup (a menu, a submenu,
// a combo's list, a popup window) `count` times, one each, as Escape asks; the windows under it get
// the keyboard focus back. This ImGui closes popups on Escape only with keyboard navigation on.
void closeInnermostPopups (int count);

// Render thread, right after the popups were closed at the start of a frame: the frame's start
// found the window under the pointer among last frame's windows, and a press in this frame where a
// closed popup was would reach no window at all; the window under the pointer is found again past
// the closed popups (the one behind, a front-panel card's badge or the module dock).
void findHoveredWindowPastClosedPopups();

// Render thread, at the end of a frame: how many popups it drew (menus and their submenus).
[[nodiscard]] int countOpenPopups();

// Render thread, at the end of a frame: the smallest rectangle holding every open popup window
// (menus and their submenus); empty while none is open.
[[nodiscard]] CanvasRect openPopupBounds();

} // namespace Quorvane::Nimbrel::UI

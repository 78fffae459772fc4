#pragma once

#include "ui/components/Utf8TextCut.h"

#include "ui/canvas/CanvasHelpers.h"
#include "ui/components/GraphDialogModel.h"

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The measures of the canvas's dialog, apart from its drawing so that they can be tested alone.

// The height of `text` wrapped at `wrapWidth` pixels, as the current font lays it out.
using DialogTextHeight = std::function<float (const juce::String& text, float wrapWidth)>;

inline constexpr float dialogHeaderHeight = 42.0f;
inline constexpr float dialogContentInsetX = 24.0f;   // the content's left and right margin
inline constexpr float dialogContentTop = 62.0f;
inline constexpr float dialogChrome = 134.0f;         // header, margins and button row around the content
inline constexpr float dialogFieldHeight = 32.0f;     // what every field counts for, drawn or not
inline constexpr float dialogMaximumHeight = 600.0f;
inline constexpr float dialogMinimumWidth = 260.0f;
inline constexpr float dialogMinimumHeight = 150.0f;
inline constexpr float dialogDisplayMargin = 54.0f;   // kept free around a dialog on a small display
inline constexpr float aboutCardContentHeight = 255.0f;

// The size a dialog opens at on a display of `display` pixels: its model's width and height, grown
// to hold its message and sections (held to 600 high) and shrunk to the display minus 54, though
// never below 260 x 150. `lineHeight` is the font's text line height.
[[nodiscard]] ImVec2 computeDialogSize (const GraphDialogModel& model, ImVec2 display, const DialogTextHeight& textHeight,
                                        float lineHeight);

// The size limits of a resizable dialog: at least 320 x 220, at most the display minus 24.
struct DialogResizeLimits
{
    ImVec2 minimum, maximum;
};
[[nodiscard]] DialogResizeLimits dialogResizeLimits (ImVec2 display) noexcept;

//==============================================================================
// The buttons along the bottom: copy (when shown), accept, cancel (when shown), left to right,
// 104 x 28 with 14 between them, centred, 42 px above the window's bottom edge (window-relative).
enum class DialogButton
{
    copy,
    accept,
    cancel
};
struct DialogButtonPlacement
{
    DialogButton button = DialogButton::accept;
    CanvasRect bounds;
};
[[nodiscard]] std::vector<DialogButtonPlacement> layoutDialogButtons (ImVec2 windowSize, bool showCancel, bool showCopy);

// "Copied!" confirms a copy for this long.
inline constexpr juce::uint32 copyConfirmationMs = 1400;

[[nodiscard]] juce::String dialogAcceptLabel (const GraphDialogModel& model);
[[nodiscard]] juce::String dialogCancelLabel (const GraphDialogModel& model);
// "Copied!" while `copyConfirmedUntil` (0 = none) is still ahead of `nowMs` on the wrapping
// counter; otherwise the confirmation is over (reset to 0) and the label is the copy-button text,
// or "Copy Info".
[[nodiscard]] juce::String dialogCopyLabel (const GraphDialogModel& model, juce::uint32& copyConfirmedUntil, juce::uint32 nowMs);
// When a copy made at `nowMs` stops being confirmed; never 0, which means none.
[[nodiscard]] juce::uint32 copyConfirmationExpiry (juce::uint32 nowMs) noexcept;

//==============================================================================
// A slider shows one decimal for an interval of at least 0.1, else two.
[[nodiscard]] const char* dialogSliderFormat (double interval) noexcept;

// The reorder list's height for `rowCount` rows: room for at least four, 130 to 310 px.
[[nodiscard]] float reorderListHeight (float lineHeightWithSpacing, int rowCount) noexcept;

} // namespace Quorvane::Nimbrel::UI

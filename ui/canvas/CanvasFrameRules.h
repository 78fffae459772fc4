#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/graph_view/EditorViewMode.h"

#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// The decisions of the canvas's frame and timer, apart from the drawing so that they can be tested
// on their own.

//==============================================================================
// Frame timing: the step animations advance by, in seconds. The first frame (no earlier frame,
// `lastFrameSeconds` <= 0) steps 1/60 s; later ones the time since the last frame, held to
// [1/240, 0.1] so that animations neither stall nor jump after a pause.
[[nodiscard]] double frameDeltaSeconds (double nowSeconds, double lastFrameSeconds) noexcept;

//==============================================================================
// The status toast: one line of text in a box centred at the top of the graph area.
inline constexpr float toastMinimumScale = 0.75f;
inline constexpr float toastMaximumScale = 2.0f;
inline constexpr float toastDefaultScale = 1.2f;      // for a scale that is not finite
inline constexpr std::int32_t toastFadeMs = 320;      // the fade-out before expiry

[[nodiscard]] float clampToastScale (float scale) noexcept;
// Milliseconds until `expiryMs` on the wrapping 32-bit millisecond counter; negative once passed.
[[nodiscard]] std::int32_t toastRemainingMs (std::uint32_t expiryMs, std::uint32_t nowMs) noexcept;
// 1 until the last 320 ms, then down to 0 at expiry.
[[nodiscard]] float toastFade (std::int32_t remainingMs) noexcept;

struct ToastLayout
{
    CanvasRect box;
    ImVec2 textPosition;
    float cornerRadius = 0.0f;
    float borderThickness = 0.0f;
};
// The box around a text of `textSize` (already scaled) in the graph area: centred, never left of
// area.x + 8, cut 8 px before the area's right edge, 12 px below its top.
[[nodiscard]] ToastLayout computeToastLayout (CanvasRect graphArea, ImVec2 textSize, float scale) noexcept;

//==============================================================================
// The timer's repaint policy. The graph redraws on every tick; other views every second tick,
// unless a meter moves or a mouse button is held.
struct CanvasRepaintInput
{
    bool closing = false;
    bool attached = false;
    bool showing = false;
    EditorViewMode viewMode = EditorViewMode::editGraph;
    bool anyMeterLive = false;     // a front-panel meter's level or heat above 0.001
    bool anyButtonHeld = false;
    int repaintToggle = 0;         // 0 or 1, flips on every tick outside the graph
};
struct CanvasRepaintDecision
{
    bool repaint = false;
    int repaintToggle = 0;
};
[[nodiscard]] CanvasRepaintDecision decideCanvasRepaint (const CanvasRepaintInput& input) noexcept;

// Ticks without a held button after which a gesture whose release was lost is completed.
struct LostReleaseStep
{
    int lostReleaseTicks = 0;
    bool completeGesture = false;
};
[[nodiscard]] LostReleaseStep stepLostRelease (int lostReleaseTicks, bool anyButtonHeld, bool gestureActive) noexcept;

//==============================================================================
// The submodule navigation bar below the top bar while a nested graph is edited.
inline constexpr float breadcrumbWidth = 322.0f;
inline constexpr float breadcrumbHeight = 32.0f;
[[nodiscard]] CanvasRect submoduleBreadcrumbBounds (CanvasRect graphArea, CanvasRect topBar, bool editGraphView,
                                                    bool editingNestedGraph) noexcept;

} // namespace Quorvane::Nimbrel::UI

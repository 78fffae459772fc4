/*
 * Holds the canvas's timing, toast, repaint and layout rules as functions of their arguments
 * alone. Counters such as the repaint toggle and the lost-release ticks come in as arguments and
 * go back in the result, so the caller has to store them and pass them in again on the next tick.
 */
#include "ui/canvas/CanvasFrameRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

double frameDeltaSeconds (double nowSeconds, double lastFrameSeconds) noexcept
{
    constexpr double firstFrame = 1.0 / 60.0, shortest = 1.0 / 240.0, longest = 0.1;

    // Written as a negation so that a NaN time also counts as no earlier frame.
    if (! (lastFrameSeconds > 0.0))
        return firstFrame;

    const auto delta = nowSeconds - lastFrameSeconds;

    if (! std::isfinite (delta))
        return firstFrame;

    // A clock that stood still or ran backwards gives the shortest step, never zero or a negative
    // one.
    return std::clamp (delta, shortest, longest);
}

//==============================================================================
float clampToastScale (float scale) noexcept
{
    return std::isfinite (scale) ? std::clamp (scale, toastMinimumScale, toastMaximumScale) : toastDefaultScale;
}

// With expiry at 100 and now 100 ms before the wrap, the result is 200.
std::int32_t toastRemainingMs (std::uint32_t expiryMs, std::uint32_t nowMs) noexcept
{
    // The counter wraps after 49 days: the difference read as signed stays right across the wrap.
    return static_cast<std::int32_t> (expiryMs - nowMs);
}

// 160 ms left gives 0.5; a negative remainder clamps to 0.
float toastFade (std::int32_t remainingMs) noexcept
{
    return std::clamp (static_cast<float> (remainingMs) / static_cast<float> (toastFadeMs), 0.0f, 1.0f);
}

ToastLayout computeToastLayout (CanvasRect graphArea, ImVec2 textSize, float scale) noexcept
{
    constexpr float marginX = 12.0f, marginY = 7.0f, edgeClearance = 8.0f, topOffset = 12.0f;
    const auto s = clampToastScale (scale);
    const auto boxWidth = 2.0f * marginX * s + textSize.x;
    // In an area 400 wide at x 0, text 100 wide at scale 1 makes a box of 124 from 138 to 262.
    const auto x = std::max (graphArea.x + graphArea.width / 2.0f - boxWidth / 2.0f, graphArea.x + edgeClearance);
    const auto y = graphArea.y + topOffset;
    const auto right = std::min (graphArea.right() - edgeClearance, x + boxWidth);

    ToastLayout layout;
    layout.box = { x, y, right - x, textSize.y + 2.0f * marginY * s };
    layout.textPosition = { x + marginX * s, y + marginY * s };
    layout.cornerRadius = 5.0f * s;
    layout.borderThickness = std::max (s, 1.0f);
    return layout;
}

//==============================================================================
CanvasRepaintDecision decideCanvasRepaint (const CanvasRepaintInput& input) noexcept
{
    // The toggle is handed back unchanged, so the alternation resumes where it stopped.
    if (input.closing || ! input.attached || ! input.showing)
        return { false, input.repaintToggle };

    if (input.viewMode == EditorViewMode::editGraph)
        return { true, 0 };

    // From 0 the toggle becomes 1 and the tick is skipped unless a meter or button asks for it;
    // the next returns to 0 and repaints.
    const auto toggle = (input.repaintToggle + 1) % 2;
    return { input.anyMeterLive || input.anyButtonHeld || toggle == 0, toggle };
}

LostReleaseStep stepLostRelease (int lostReleaseTicks, bool anyButtonHeld, bool gestureActive) noexcept
{
    if (anyButtonHeld || ! gestureActive)
        return { 0, false };

    // The first tick without a button only counts; the second completes the gesture. A held button
    // or an ended gesture resets the count.
    const auto ticks = lostReleaseTicks + 1;
    return { ticks, ticks > 1 };
}

//==============================================================================
CanvasRect submoduleBreadcrumbBounds (CanvasRect graphArea, CanvasRect topBar, bool editGraphView,
                                      bool editingNestedGraph) noexcept
{
    if (! editGraphView || ! editingNestedGraph)
        return {};

    return { graphArea.x + 10.0f, topBar.bottom() + 8.0f, breadcrumbWidth, breadcrumbHeight };
}

} // namespace Quorvane::Nimbrel::UI

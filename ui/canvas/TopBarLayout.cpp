/*
 * Places the top bar's pieces from both ends: the left-hand ones run rightwards from the bar's x,
 * the right-hand ones sit at fixed distances from the right limit. The halves meet only in the
 * last step, where the toolbar gets what lies between them.
 */
#include "ui/canvas/TopBarLayout.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float iconButtonSize = 30.0f;
    constexpr float titleGroupLeft = 96.0f;
    constexpr float titleGroupWidthWithVariants = 305.0f;
    constexpr float titleGroupWidthPlain = 165.0f;
    constexpr float gapAfterTitleGroup = 4.0f;
    constexpr float dockTogglePitch = 34.0f;
    // Distance from the right limit to the left edge of the right-hand cluster.
    constexpr float rightClusterWidth = 315.0f;

    CanvasRect iconButtonAt (float x, float centreY) noexcept
    {
        return { x, centreY - iconButtonSize / 2.0f, iconButtonSize, iconButtonSize };
    }
} // namespace

TopBarLayout computeTopBarLayout (const TopBarLayoutInput& input) noexcept
{
    TopBarLayout layout;
    const auto bar = input.bar;
    const auto cy = bar.y + bar.height / 2.0f;
    const auto r = input.rightLimit;

    layout.bar = bar;
    layout.centreY = cy;
    layout.menuButton = { bar.x + 10.0f, cy - 16.0f, 80.0f, 32.0f };

    const auto titleWidth = input.hasVariantSelector ? titleGroupWidthWithVariants : titleGroupWidthPlain;
    layout.titleGroup = { bar.x + titleGroupLeft, bar.y, titleWidth, bar.height };
    // With variants and a bar starting at 0 this is 96 + 305 + 4 = 405, and the dock toggle moves
    // it on to 439.
    layout.leftEnd = bar.x + titleGroupLeft + titleWidth + gapAfterTitleGroup;

    if (input.isEditGraphView)
    {
        // Uses the left end before it advances; the 34 pitch is the 30 wide button plus a gap of
        // 4.
        layout.dockToggle = iconButtonAt (layout.leftEnd, cy);
        layout.leftEnd += dockTogglePitch;
    }

    layout.viewModeButtons = { iconButtonAt (r - 303.0f, cy), iconButtonAt (r - 267.0f, cy),
                               iconButtonAt (r - 231.0f, cy), iconButtonAt (r - 195.0f, cy) };
    layout.killDspButton = iconButtonAt (r - 153.0f, cy);
    layout.bypassButton = iconButtonAt (r - 109.0f, cy);
    layout.mixKnob = { r - 73.0f, cy - 17.0f, 34.0f, 34.0f };
    layout.mixLabel = { r - 38.0f, cy - 16.0f, 34.0f, 32.0f };
    layout.rightClusterLeft = r - rightClusterWidth;
    // Keeps the toolbar's width from going negative. With a right limit of 700 the cluster starts
    // at 385, so a left end of 439 wins and the width is 0.
    layout.toolbarRight = std::max (layout.rightClusterLeft, layout.leftEnd);
    return layout;
}

} // namespace Quorvane::Nimbrel::UI

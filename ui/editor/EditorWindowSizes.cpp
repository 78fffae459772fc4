/*
 * Stateless arithmetic and lookups that turn a canvas size, a requested size or a view mode into
 * the numbers the editor window and the metering use. The fitting bounds here differ from the
 * window's own: a fitted width may be as small as 320 while the window's minimum is 800. A fitted
 * size therefore still has to go through clampEditorWindowSize before it respects the window's
 * limits.
 */
#include "ui/editor/EditorWindowSizes.h"

#include "documents/FrontPanelState.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
constexpr int fitMinimumWidth = 320;
constexpr int fitMinimumHeight = 220;
constexpr int fitMaximumSide = 4096;
constexpr float defaultCanvasWidth = 900.0f;
constexpr float defaultCanvasHeight = 520.0f;

int fitWidth (float canvasWidth) noexcept
{
    // NaN compares false with everything and would slip past both range tests below, so it is
    // replaced first.
    if (! std::isfinite (canvasWidth))
        canvasWidth = defaultCanvasWidth;
    // The range is tested in float because lround has no specified result for a value too large
    // for long; 1e20 returns 4096 without being rounded.
    if (canvasWidth < static_cast<float> (fitMinimumWidth))
        return fitMinimumWidth;
    if (canvasWidth > static_cast<float> (fitMaximumSide))
        return fitMaximumSide;
    return std::clamp (static_cast<int> (std::lround (canvasWidth)), fitMinimumWidth, fitMaximumSide);
}

// A canvas shorter than the minimum gets the minimum canvas plus the bar; the window never grows
// past the largest canvas plus the bar.
int fitHeight (float canvasHeight) noexcept
{
    if (! std::isfinite (canvasHeight))
        canvasHeight = defaultCanvasHeight;
    const auto tallest = fitMaximumSide + frontPanelTopBarHeight;
    if (canvasHeight < static_cast<float> (fitMinimumHeight))
        return fitMinimumHeight + frontPanelTopBarHeight;
    if (canvasHeight > static_cast<float> (fitMaximumSide))
        return tallest;
    // The bar is added after rounding, so a canvas of 520.4 gives 520 + 54 = 574.
    return std::clamp (static_cast<int> (std::lround (canvasHeight)) + frontPanelTopBarHeight, fitMinimumHeight, tallest);
}
} // namespace

EditorWindowSize clampEditorWindowSize (EditorWindowSize requested) noexcept
{
    // Each side is limited separately: 500 x 50 becomes 800 x 100.
    return { std::clamp (requested.width, minimumEditorWidth, maximumEditorSide),
             std::clamp (requested.height, minimumEditorHeight, maximumEditorSide) };
}

EditorWindowSize frontPanelFitSize (float canvasWidth, float canvasHeight) noexcept
{
    return { fitWidth (canvasWidth), fitHeight (canvasHeight) };
}

int editorSizeSlot (UI::EditorViewMode mode) noexcept
{
    switch (mode)
    {
        case UI::EditorViewMode::layout: return 1;
        case UI::EditorViewMode::editGraph: return 2;
        case UI::EditorViewMode::presetBrowser: return 3;
        case UI::EditorViewMode::operate: break;
    }
    return 0;
}

EditorWindowSize presetBrowserSizeFrom (EditorWindowSize current) noexcept
{
    // The larger value is taken per side, so 1200 x 500 becomes 1200 x 620 and not the browser's
    // whole size.
    return { std::max (current.width, presetBrowserWindowSize.width), std::max (current.height, presetBrowserWindowSize.height) };
}

int meteringModeFor (UI::EditorViewMode mode, bool showCableActivity, const Serialization::FrontPanelState* frontPanel) noexcept
{
    using Serialization::FrontPanelItemKind;

    switch (mode)
    {
        case UI::EditorViewMode::editGraph:
            return showCableActivity ? 2 : 0;
        case UI::EditorViewMode::operate:
        case UI::EditorViewMode::layout:
            if (frontPanel == nullptr)
                return 0;
            // A meter on another page does not count, and a panel without items gives 0.
            return std::any_of (frontPanel->items.begin(), frontPanel->items.end(), [&] (const auto& item)
                                {
                                    return item.pageId == frontPanel->activePageId
                                        && (item.kind == FrontPanelItemKind::inputMeter || item.kind == FrontPanelItemKind::outputMeter);
                                })
                     ? 1 : 0;
        case UI::EditorViewMode::presetBrowser:
            break;
    }
    return 0;
}

} // namespace Quorvane::Nimbrel::Plugin

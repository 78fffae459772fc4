#pragma once

#include "ui/graph_view/EditorViewMode.h"

namespace Quorvane::Nimbrel::Serialization { struct FrontPanelState; }

namespace Quorvane::Nimbrel::Plugin
{

// The editor window's size rules, apart from the window so that they can be reasoned about (and
// tested) on their own: each view mode keeps a size of its own, the window stays within what a
// host can show, and the front-panel modes can fit the window to the panel's canvas.
struct EditorWindowSize
{
    int width = 0;
    int height = 0;

    [[nodiscard]] bool isSet() const noexcept { return width > 0 && height > 0; }
    friend bool operator== (const EditorWindowSize&, const EditorWindowSize&) = default;
};

inline constexpr int minimumEditorWidth = 800;
inline constexpr int minimumEditorHeight = 100;
inline constexpr int maximumEditorSide = 8192;

// The preset browser needs room for its list and its details beside it.
inline constexpr EditorWindowSize presetBrowserWindowSize { 980, 620 };

// The canvas's top bar sits above the front panel, so a fitted window is this much taller.
inline constexpr int frontPanelTopBarHeight = 54;

[[nodiscard]] EditorWindowSize clampEditorWindowSize (EditorWindowSize requested) noexcept;

// The window size that shows a front-panel canvas of the given size (not finite: the canvas's
// defaults) under the top bar, before the window's own limits apply.
[[nodiscard]] EditorWindowSize frontPanelFitSize (float canvasWidth, float canvasHeight) noexcept;

// The stored size slot of a view mode: Layout, Edit Graph and the preset browser have their own;
// Operate and anything unknown share slot 0.
[[nodiscard]] int editorSizeSlot (UI::EditorViewMode mode) noexcept;

// Opening the preset browser keeps a larger window and grows a smaller one.
[[nodiscard]] EditorWindowSize presetBrowserSizeFrom (EditorWindowSize current) noexcept;

// What the processor meters for a view: 2 (meters and cable activity) in Edit Graph when activity
// is shown, 1 in the front-panel modes when the active page shows an input or output meter, else 0.
[[nodiscard]] int meteringModeFor (UI::EditorViewMode mode, bool showCableActivity,
                                   const Serialization::FrontPanelState* frontPanel) noexcept;

} // namespace Quorvane::Nimbrel::Plugin

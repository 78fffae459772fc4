#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The bar shown below the top bar while a nested graph is edited: an "Up" button and a list of the
// levels from the patch down to the shown graph.

// What the bar shows: one title per level (an empty title reads "Patch" at the top level and
// "Submodule" below it; no levels at all read as the patch alone) and the shown level, held to
// the list.
struct SubmoduleNavigationBarModel
{
    std::vector<std::string> titles;
    int current = 0;

    friend bool operator== (const SubmoduleNavigationBarModel&, const SubmoduleNavigationBarModel&) = default;
};
[[nodiscard]] SubmoduleNavigationBarModel makeSubmoduleNavigationBarModel (const SubmoduleNavigation& navigation);

// What the user chose in the bar during one frame.
struct SubmoduleNavigationChoice
{
    bool up = false;
    std::optional<int> level;
};

inline constexpr float breadcrumbUpButtonWidth = 54.0f;
inline constexpr float breadcrumbGap = 8.0f;
inline constexpr float breadcrumbLevelWidth = 250.0f;

// Draws the bar at `bounds` into the current window (render thread, inside a frame) and reports
// what was pressed or chosen; the caller carries it out on the message thread. Nothing is drawn
// for bounds without area.
SubmoduleNavigationChoice drawSubmoduleNavigationBar (CanvasRect bounds, const SubmoduleNavigationBarModel& model,
                                                      const CanvasPalette& palette);

} // namespace Quorvane::Nimbrel::UI

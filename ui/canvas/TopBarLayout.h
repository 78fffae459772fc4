#pragma once

#include "ui/canvas/CanvasHelpers.h"

#include <array>

namespace Quorvane::Nimbrel::UI
{

// Where the pieces of the canvas's top bar go for one frame. Left to right: the Menu button, the
// title group (patch title, previous/next patch and, with variants, the variant selector), the
// module dock toggle in the Edit Graph view, the toolbar in whatever room is left, and at the right
// the four view-mode buttons, the DSP and bypass switches and the mix knob with its percentage.
struct TopBarLayout
{
    CanvasRect bar;
    float centreY = 0.0f;
    CanvasRect menuButton;
    CanvasRect titleGroup;
    CanvasRect dockToggle;   // empty outside the Edit Graph view
    std::array<CanvasRect, 4> viewModeButtons {};   // preset browser, operate, layout, edit graph
    CanvasRect killDspButton;
    CanvasRect bypassButton;
    CanvasRect mixKnob;
    CanvasRect mixLabel;
    float leftEnd = 0.0f;            // first x after the left-hand pieces
    float rightClusterLeft = 0.0f;   // nothing left-hand may reach past this
    float toolbarRight = 0.0f;

    // The title group is drawn only when it ends before the right-hand cluster.
    [[nodiscard]] bool showsTitleGroup() const noexcept { return titleGroup.right() <= rightClusterLeft; }
    // The toolbar needs room for one button at least: its overflow button reaches the rest.
    [[nodiscard]] bool showsToolbar() const noexcept { return toolbarRight - leftEnd >= 30.0f; }
};

struct TopBarLayoutInput
{
    CanvasRect bar;            // the graph view's top-bar region
    float rightLimit = 0.0f;   // the graph view's right limit, max(view right - 10, view left)
    bool hasVariantSelector = false;
    bool isEditGraphView = false;
};

[[nodiscard]] TopBarLayout computeTopBarLayout (const TopBarLayoutInput& input) noexcept;

// The patch title is drawn at 0.76 to 1.02 times the font's size, as large as its band allows.
inline constexpr float topBarTitleMaximumScale = 1.02f;
inline constexpr float topBarTitleMinimumScale = 0.76f;

// The patch title as the top bar shows it in a band `width` wide (`textWidth` measures at the
// font's size): whole while it fits at the smallest size, else its start cut with "..." as the
// front panel's titles are, so that its end is never cut off.
[[nodiscard]] std::string fitTopBarTitle (std::string_view title, float width, const std::function<float (std::string_view)>& textWidth);

} // namespace Quorvane::Nimbrel::UI

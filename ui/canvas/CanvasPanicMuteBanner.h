#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/components/GraphViewTheme.h"

#include <string>

namespace Quorvane::Nimbrel::UI
{

// The card that says the output is muted by the panic switch: drawn over the canvas's content at
// the top centre, in every view, for as long as the switch is on, with a button that turns it off.
// Four quick Escape presses turn the switch on from anywhere; without the card nothing on screen
// would tell why the patch went silent. The component view shows the same card (PanicMuteNotice).

// Where the card and its button go inside the content area; the card is as wide as its text and
// button need, held inside the area.
struct PanicMuteBannerLayout
{
    CanvasRect card;
    CanvasRect unmuteButton;
};
[[nodiscard]] PanicMuteBannerLayout panicMuteBannerLayout (CanvasRect contentArea, float textWidth) noexcept;

// Render thread, inside the canvas's root window. Draws the card in a window of its own, above the
// root window (which never comes to the front), so that a press on its button never reaches what
// lies beneath; popups opened later still open above it.
// Says where the card was drawn (no area when it was not) and whether the button was pressed this
// frame: the caller posts the unmute.
struct PanicMuteBannerFrame
{
    CanvasRect card;
    CanvasRect unmuteButton;
    bool unmutePressed = false;
};
PanicMuteBannerFrame drawPanicMuteBanner (CanvasRect contentArea, const GraphViewTheme& theme, const std::string& idSuffix);

// The same card for another state of the output that silences or dries it out of sight (DSP
// switched off): its own texts, window and button.
struct OutputNoticeTexts
{
    const char* notice;
    const char* button;
    const char* tooltip;
    const char* windowId;   // "##" and a name of its own, so that two cards are two windows
};
PanicMuteBannerFrame drawOutputNoticeBanner (CanvasRect contentArea, const GraphViewTheme& theme, const std::string& idSuffix,
                                             const OutputNoticeTexts& texts);

} // namespace Quorvane::Nimbrel::UI

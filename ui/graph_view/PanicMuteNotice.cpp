/*
 * Shows a one-line card with a button for as long as a query callback answers true. The timer
 * keeps running while the card is hidden and calls the same refresh as the button does; that
 * refresh places the card, then sets its visibility. Layout and painting share the padding
 * constants, so a change to one of them moves both text and button.
 */
#include "ui/graph_view/PanicMuteNotice.h"

#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int noticeTop = 8;          // level with the view's menu button
    constexpr int noticeHeight = 32;
    constexpr int noticePadding = 12;
    constexpr int noticeButtonWidth = 72;
    constexpr int noticeButtonInset = 5;
    constexpr int noticeEdgeMargin = 8;
    constexpr float noticeFontHeight = 14.0f;
    constexpr float noticeCornerRadius = 6.0f;
    constexpr int noticePollHz = 5;       // follows a switch turned from elsewhere within 200 ms

    constexpr int noticeGap = 6;          // between two cards shown together

    int noticeTextWidth (const char* text)
    {
        return static_cast<int> (std::ceil (makeBoldUiFont (noticeFontHeight).getStringWidthFloat (text)));
    }
} // namespace

PanicMuteNotice::PanicMuteNotice (const GraphViewTheme& viewTheme, std::function<bool()> mutedQuery, std::function<void()> unmute)
    : PanicMuteNotice (viewTheme, std::move (mutedQuery), std::move (unmute), noticeText, unmuteText, nullptr)
{
}

// The theme, the text and the card above are held by reference or pointer, not copied, so they
// must outlive this card.
PanicMuteNotice::PanicMuteNotice (const GraphViewTheme& viewTheme, std::function<bool()> mutedQuery, std::function<void()> unmute,
                                  const char* noticeLine, const char* buttonText, const PanicMuteNotice* cardAbove)
    : theme (viewTheme), isMuted (std::move (mutedQuery)), text (noticeLine), above (cardAbove)
{
    unmuteButton.setButtonText (buttonText);
    setWantsKeyboardFocus (false);
    unmuteButton.setWantsKeyboardFocus (false);
    unmuteButton.onClick = [this, unmute = std::move (unmute)]
    {
        if (unmute)
            unmute();
        // Hides the card at once if the switch went off, rather than at the next timer tick.
        refresh();
    };
    addAndMakeVisible (unmuteButton);
    setVisible (false);
    startTimerHz (noticePollHz);
}

PanicMuteNotice::~PanicMuteNotice()
{
    stopTimer();
}

void PanicMuteNotice::refresh()
{
    const bool muted = isMuted && isMuted();
    if (auto* parent = getParentComponent(); parent != nullptr && muted)
    {
        // The three paddings go left of the text, between text and button, and right of the
        // button. A text 200 pixels wide needs 200 + 36 + 72 = 308; in a parent 300 wide the card
        // gets 284, which leaves 8 at each side.
        const auto width = std::min (noticeTextWidth (text) + 3 * noticePadding + noticeButtonWidth,
                                     std::max (0, parent->getWidth() - 2 * noticeEdgeMargin));
        // Below a shown card at top 8 with height 32 this gives 40 + 6 = 46; once that card hides,
        // the next refresh moves this one up to 8.
        const auto top = above != nullptr && above->isVisible() ? above->getBottom() + noticeGap : noticeTop;
        setBounds ((parent->getWidth() - width) / 2, top, width, noticeHeight);
    }
    if (isVisible() != muted)
    {
        setVisible (muted);
        if (muted)
            toFront (false);
    }
}

void PanicMuteNotice::resized()
{
    // Takes 84 pixels off the right edge, gives 12 back as margin and trims 5 at top and bottom,
    // which leaves a button of 72 by 22.
    unmuteButton.setBounds (getLocalBounds().removeFromRight (noticeButtonWidth + noticePadding)
                                            .withTrimmedRight (noticePadding)
                                            .reduced (0, noticeButtonInset));
}

void PanicMuteNotice::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (toColour (theme.cNodeBackground).withAlpha (0.96f));
    g.fillRoundedRectangle (card, noticeCornerRadius);
    g.setColour (toColour (theme.cStatusWarning));
    g.drawRoundedRectangle (card, noticeCornerRadius, 1.5f);

    auto textArea = getLocalBounds().withTrimmedLeft (noticePadding);
    textArea.setRight (unmuteButton.getX() - noticePadding);
    g.setColour (toColour (theme.cNodeText));
    g.setFont (makeBoldUiFont (noticeFontHeight));
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);
}

} // namespace Quorvane::Nimbrel::UI

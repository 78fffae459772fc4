/*
 * Lays out, paints and closes a modal card with a title, a message and one or two buttons. Button
 * clicks, Return and Escape all lead to close, which hides the overlay and posts the answer. The
 * card's place is not stored: resized and paint both get it from getCardBounds, so the buttons and
 * the painted card agree as long as the message and the size are unchanged since the last layout.
 * paintDialogCard uses no overlay state and can therefore draw cards for other components.
 */
#include "ui/components/DialogOverlay.h"

#include "ui/components/DialogPalette.h"
#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float dialogMessageFontPx = 13.5f;
    constexpr float dialogTitleFontPx = 17.0f;
    constexpr int dialogMessageMaxLines = 30;
    constexpr int cardMinWidth = 260, cardMaxWidth = 390, cardMaxHeight = 600;
    constexpr int cardSideMargin = 48;            // overlay width minus this, within the limits above
    constexpr int messageSideInset = 22;          // each side of the message inside the card
    constexpr int cardChromeHeight = 119;         // header, spacing and button row around the message
    // The stride runs from left edge to left edge, so the gap between the buttons is 110 - 96 = 14
    // px.
    constexpr int buttonWidth = 96, buttonStride = 110;


    // Wraps the message with the font size and width that paint uses, since the card's height is
    // derived from the result. Rounding up keeps a fraction of a pixel from cutting the last line.
    int measuredMessageHeight (const juce::String& message, int width)
    {
        juce::AttributedString text;
        text.setText (message);
        text.setFont (juce::Font (dialogMessageFontPx));
        text.setJustification (juce::Justification::left);
        text.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (text, static_cast<float> (std::max (1, width)));
        return static_cast<int> (std::ceil (layout.getHeight()));
    }
} // namespace

//==============================================================================
void paintDialogCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title)
{
    const auto x = static_cast<float> (card.getX()), y = static_cast<float> (card.getY());
    const auto w = static_cast<float> (card.getWidth()), h = static_cast<float> (card.getHeight());
    const auto body = DialogPalette::cardBody.withAlpha (0.98f);
    const auto innerWidth = std::max (0.0f, w - 2.0f);

    g.setColour (body);
    g.fillRoundedRectangle (x, y, w, h, 8.0f);

    // A 42 px rounded band whose lower 8 px are painted over again: rounded top, straight bottom.
    g.setColour (DialogPalette::cardHeader);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, innerWidth, 42.0f, 7.0f);
    g.setColour (body);
    g.fillRect (x + 1.0f, y + 35.0f, innerWidth, 8.0f);

    g.setColour (DialogPalette::cardBorder.withAlpha (0.88f));
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, std::max (0.0f, w - 1.5f), std::max (0.0f, h - 1.5f), 8.0f, 1.5f);

    g.setColour (DialogPalette::cardTitle);
    g.setFont (juce::Font (dialogTitleFontPx, juce::Font::bold));
    // The title keeps 22 px clear on each side within the 1 px border: a 390 px card leaves 388 -
    // 44 = 344 px. Longer titles end in an ellipsis.
    const auto titleWidth = std::max (0, std::max (0, card.getWidth() - 2) - 44);
    g.drawText (title, juce::Rectangle<int> (card.getX() + 23, card.getY() + 1, titleWidth, 42),
                juce::Justification::centredLeft, true);
}

//==============================================================================
DialogOverlay::DialogOverlay (DialogOverlayOptions options)
    : title (std::move (options.title)),
      message (std::move (options.message)),
      acceptText (std::move (options.acceptText)),
      cancelText (std::move (options.cancelText)),
      showCancel (options.showCancel),
      dimBackground (options.dimBackground),
      minimumCardHeight (options.minimumCardHeight)
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

    acceptButton.setButtonText (acceptText);
    cancelButton.setButtonText (cancelText);
    acceptButton.onClick = [this] { close (true); };
    cancelButton.onClick = [this] { close (false); };
    addAndMakeVisible (acceptButton);
    addAndMakeVisible (cancelButton);
    // addAndMakeVisible has just shown this button, so hiding it must come afterwards.
    cancelButton.setVisible (showCancel);
}

DialogOverlay::~DialogOverlay()
{
    acceptButton.onClick = nullptr;
    cancelButton.onClick = nullptr;
}

void DialogOverlay::close (bool accepted)
{
    if (closed)
        return;
    // Set before anything else happens, so a second call made while closing returns at once.
    closed = true;
    setVisible (false);

    auto callback = std::move (onResult);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly. With no
    // handler set, the message is still posted but does nothing.
    onResult = nullptr;
    juce::MessageManager::callAsync ([callback = std::move (callback), accepted]
    {
        if (callback)
            callback (accepted);
    });
}

void DialogOverlay::mouseDown (const juce::MouseEvent&)
{
    // Swallowed: the backdrop neither closes the dialog nor lets the click reach the view.
}

juce::Rectangle<int> DialogOverlay::getCardBounds() const
{
    // An 800 px overlay gets the 390 px maximum, a 400 px one gets 352. At 200 px the card keeps
    // its 260 px minimum and overhangs both sides.
    const auto cardWidth = std::clamp (getWidth() - cardSideMargin, cardMinWidth, cardMaxWidth);
    const auto textHeight = measuredMessageHeight (message, cardWidth - 2 * messageSideInset);
    // The upper limit is applied last, so it also beats a larger minimumCardHeight.
    const auto cardHeight = std::min (std::max (textHeight + cardChromeHeight, minimumCardHeight), cardMaxHeight);
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void DialogOverlay::resized()
{
    const auto card = getCardBounds();
    // The bottom 46 px hold the buttons, 30 px high with 8 px above and below. A shorter card
    // shrinks the row instead of giving a negative height.
    const auto row = std::min (card.getHeight(), 46);
    const auto buttonTop = card.getBottom() - row + 8;
    const auto buttonHeight = std::max (0, row - 16);
    const auto innerLeft = card.getX() + 62;
    const auto innerWidth = std::max (0, card.getWidth() - 124);

    if (showCancel)
    {
        // In a 390 px card the inner width is 266 and the pair takes 206, so accept starts 62 + 30
        // = 92 px from the card's left edge and cancel ends 92 px from its right.
        const auto acceptX = innerLeft + (innerWidth - (buttonStride + buttonWidth)) / 2;
        acceptButton.setBounds (acceptX, buttonTop, buttonWidth, buttonHeight);
        cancelButton.setBounds (acceptX + buttonStride, buttonTop, buttonWidth, buttonHeight);
    }
    else
    {
        acceptButton.setBounds (innerLeft + (innerWidth - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight);
        cancelButton.setBounds ({});
    }
}

void DialogOverlay::paintBackdrop (juce::Graphics& g) const
{
    if (dimBackground)
        g.fillAll (juce::Colours::black.withAlpha (dimmingAlpha));
}

void DialogOverlay::paint (juce::Graphics& g)
{
    paintBackdrop (g);
    const auto card = getCardBounds();
    paintDialogCard (g, card, title);

    // Takes 14 px off the top and bottom, then 49 for the header and 42 for the button row, 119 in
    // all, which equals cardChromeHeight. A 50 px message makes a 169 px card and gets exactly 50
    // px back here. The min calls stop at zero on very low cards.
    const auto c = std::max (0, card.getHeight() - 28);
    const auto top = card.getY() + 14 + std::min (c, 49);
    const auto r = c - std::min (c, 49);
    const juce::Rectangle<int> area (card.getX() + messageSideInset, top,
                                     std::max (0, card.getWidth() - 2 * messageSideInset), r - std::min (r, 42));
    g.setColour (DialogPalette::messageText);
    g.setFont (juce::Font (dialogMessageFontPx));
    g.drawFittedText (message, area, juce::Justification::centredLeft, dialogMessageMaxLines);
}

// An empty result means the key is not for the dialog, unlike false, which is the answer "cancel".
// Escape gives false even when no cancel button is shown.
std::optional<bool> DialogOverlay::dialogKeyMeaning (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return std::nullopt;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
        return false;
    if (key.getKeyCode() == juce::KeyPress::returnKey)
        return true;
    return std::nullopt;
}

bool DialogOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto meaning = dialogKeyMeaning (key);
    // Returning false leaves the key unused, so JUCE offers it to the parent component.
    if (! meaning.has_value())
        return false;
    close (*meaning);
    return true;
}

} // namespace Quorvane::Nimbrel::UI

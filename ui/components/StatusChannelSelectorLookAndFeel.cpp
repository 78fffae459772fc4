/*
 * Draws the closed combo box and the rows of its list. For each ordinary row the state is looked
 * up from the row's text through the maps of `popupOwner`, and that state picks the tint and text
 * colour before the highlight is applied. The owner therefore has to be set before the list is
 * drawn, or each row comes out inactive. The fixed pixel offsets of the chevron and of the text
 * label depend on each other.
 */
#include "ui/components/StatusChannelSelectorLookAndFeel.h"

#include "ui/components/StatusComboBox.h"
#include "ui/components/UiFont.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float channelItemFontHeight = 12.0f;
    constexpr juce::uint32 separatorLineColour = 0xFF384550;
    constexpr juce::uint32 activeItemBackground = 0xFF1F2F24;
    constexpr juce::uint32 inactiveItemBackground = 0xFF312121;
    // Room the tick takes at the left of a ticked item's text.
    constexpr int tickWidth = 16;
} // namespace

// Looks up twice, from text to item id and from id to state. It uses `find` because `operator[]`
// would insert missing entries into the owner's maps while painting. The text is the key, so two
// items with the same text share one state.
bool StatusChannelSelectorLookAndFeel::isChannelItemActive (const juce::String& text) const
{
    if (popupOwner == nullptr)
        return false;
    const auto id = popupOwner->itemIdByText.find (text);
    if (id == popupOwner->itemIdByText.end())
        return false;
    const auto active = popupOwner->itemActive.find (id->second);
    return active != popupOwner->itemActive.end() && active->second;
}

// The unnamed flags and the shortcut, icon and colour arguments are ignored: a row's look depends
// on its channel state, highlight and tick only.
void StatusChannelSelectorLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                          bool, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                                          const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
        g.setColour (juce::Colour (separatorLineColour));
        // A one-pixel line halfway down: a 4-pixel row at y = 10 gets it at y = 12.
        g.fillRect (area.getX(), area.getY() + area.getHeight() / 2, area.getWidth(), 1);
        return;
    }

    const bool active = isChannelItemActive (text);
    auto background = juce::Colour (active ? activeItemBackground : inactiveItemBackground);
    auto textColour = active ? juce::Colours::white : findColour (juce::PopupMenu::textColourId).withAlpha (0.45f);
    if (isHighlighted)
    {
        // The highlight brightens the tint instead of replacing it, so active and inactive rows
        // still differ under the mouse.
        background = background.brighter (0.18f);
        textColour = juce::Colours::white;
    }

    g.setColour (background);
    g.fillRect (area);

    // Four pixels of padding on each side; a 140-pixel row leaves 132 for text. The clamp keeps a
    // very narrow row from giving a negative width.
    juce::Rectangle<int> textArea (area.getX() + 4, area.getY(), std::max (0, area.getWidth() - 8), std::max (0, area.getHeight()));
    if (isTicked)
    {
        const auto x = static_cast<float> (textArea.getX());
        // The tick's points run from 5 above to 3 below this middle line.
        const auto cy = static_cast<float> (area.getY() + area.getHeight() / 2);
        juce::Path tick;
        tick.startNewSubPath (x + 3.0f, cy - 1.0f);
        tick.lineTo (x + 7.0f, cy + 3.0f);
        tick.lineTo (x + 13.0f, cy - 5.0f);
        // An unhighlighted tick takes the undimmed text colour, so it stays clear on an inactive
        // row too.
        g.setColour (isHighlighted ? textColour : findColour (juce::PopupMenu::textColourId));
        g.strokePath (tick, juce::PathStrokeType (1.5f));
        // The tick's path ends 13 pixels in, so the text starts beyond it.
        textArea.removeFromLeft (std::min (textArea.getWidth(), tickWidth));
    }

    g.setColour (textColour);
    g.setFont (makeUiFont (channelItemFontHeight));
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
}

juce::Font StatusChannelSelectorLookAndFeel::getPopupMenuFont()
{
    return makeUiFont (channelItemFontHeight);
}

void StatusChannelSelectorLookAndFeel::getIdealPopupMenuItemSize (const juce::String&, bool isSeparator, int,
                                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // `idealWidth` keeps the caller's value for a separator.
        idealHeight = 4;
        return;
    }
    idealWidth = 140;
    idealHeight = 22;
}

void StatusChannelSelectorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                                     juce::ComboBox& box)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Insetting by half the stroke width keeps the one-pixel outline inside the component's
    // bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);

    juce::Path chevron;
    // The chevron spans 16 to 8 pixels from the right edge, with its tip 12 from it.
    chevron.startNewSubPath (w - 16.0f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 12.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 8.0f, h / 2.0f - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}

juce::Font StatusChannelSelectorLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeUiFont (channelItemFontHeight);
}

void StatusChannelSelectorLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at 6 + width - 22 = width - 16, just where the chevron begins; move one and
    // the other has to follow.
    label.setBounds (6, 0, box.getWidth() - 22, box.getHeight());
    label.setFont (makeUiFont (channelItemFontHeight));
    label.setJustificationType (juce::Justification::centredLeft);
}

} // namespace Quorvane::Nimbrel::UI

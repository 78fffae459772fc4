/*
 * Sets up the combo box's colours and hands its look-and-feel the owner it needs for drawing rows.
 */
#include "ui/components/StatusComboBox.h"

namespace Quorvane::Nimbrel::UI
{

StatusComboBox::StatusComboBox()
    : juce::ComboBox (juce::String())
{
    // The colours go on the look-and-feel, so that both the box's `findColour` calls and the
    // list's row drawing find them there.
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff202830u));
    lookAndFeel.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff384550u));
    lookAndFeel.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8eef4u));
    lookAndFeel.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffe8eef4u));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff273139u));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe8eef4u));
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff3c4b55u));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setLookAndFeel (&lookAndFeel);
}

StatusComboBox::~StatusComboBox()
{
    // The look-and-feel is a member: the box lets go of it before it is destroyed.
    setLookAndFeel (nullptr);
}

void StatusComboBox::showPopup()
{
    // This has to come before the base call, which opens the list whose rows read the maps through
    // this pointer.
    lookAndFeel.popupOwner = this;
    juce::ComboBox::showPopup();
}

} // namespace Quorvane::Nimbrel::UI

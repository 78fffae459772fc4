#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

class StatusComboBox;

// The channel combo box of the audio input and output modules: a rounded box with a chevron, and
// a list whose items are green-tinted for channels the host bus has and red-tinted for the rest.
// Which channels those are it reads from the combo box that opened the list (`popupOwner`).
class StatusChannelSelectorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    // Whether the item with this text names a channel the owner marks active; every other item
    // (no owner, unknown text or id) counts as inactive.
    [[nodiscard]] bool isChannelItemActive (const juce::String& text) const;

    // Set by the combo box before it opens its list; stays set after the list closes.
    StatusComboBox* popupOwner = nullptr;
};

} // namespace Quorvane::Nimbrel::UI

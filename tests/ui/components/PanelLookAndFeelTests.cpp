// The module panels' look-and-feels: the knob's thumb radius and drawing limits, the value box,
// and the channel list's colouring of active, inactive and unknown channels.

#include "GuiTestSession.h"
#include "Snapshots.h"
#include "ui/components/GraphControlLookAndFeel.h"
#include "ui/components/StatusComboBox.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;

// Each test uses a look-and-feel directly, with no window and no open menu. Drawing is checked by
// painting into a small image that starts out transparent and then counting painted pixels or
// probing one of them. The channel list draws on shared state: the combo box holds the maps from
// text to id and from id to active state, and its look-and-feel reads them through popupOwner.
// That pointer has to be set before a channel can count as active.
class PanelLookAndFeelTest : public ComponentTest {};

// How many pixels of the image are not fully transparent.
int countPaintedPixels (const juce::Image& image)
{
    int painted = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                ++painted;
    return painted;
}

TEST_F (PanelLookAndFeelTest, ThumbRadiusFollowsTheSliderSize)
{
    ui::GraphControlLookAndFeel lookAndFeel;
    juce::Slider slider;
    // The radii fit a sixth of the width, held between 5 and 11. A width of 48 gives 8; 72 would
    // give 12 and is held at 11, while 20 would give 3 and is raised to 5.
    const std::pair<int, int> cases[] { { 20, 5 }, { 29, 5 }, { 30, 5 }, { 48, 8 }, { 72, 11 }, { 200, 11 } };
    for (const auto& [size, radius] : cases)
    {
        slider.setSize (size, size + 40);
        EXPECT_EQ (lookAndFeel.getSliderThumbRadius (slider), radius) << size;
    }
}

TEST_F (PanelLookAndFeelTest, KnobUnderThirteenPixelsDrawsNothing)
{
    ui::GraphControlLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::orange);
    const auto paintedAt = [&] (int size)
    {
        // A fresh, cleared image for each size, so every pixel with any alpha was painted by this
        // one call.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, size, size, 0.5f, -2.4f, 2.4f, slider);
        return countPaintedPixels (image);
    };
    EXPECT_EQ (paintedAt (12), 0);
    EXPECT_GT (paintedAt (13), 0);
    EXPECT_GT (paintedAt (40), 200);
}

TEST_F (PanelLookAndFeelTest, ValueBoxIsAlignedLeft)
{
    ui::GraphControlLookAndFeel lookAndFeel;
    juce::Slider slider;
    // The look-and-feel returns a new label that the caller owns, so the test has to delete it.
    std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (slider));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centredLeft);
    EXPECT_FLOAT_EQ (box->getMinimumHorizontalScale(), 0.8f);
}

TEST_F (PanelLookAndFeelTest, ChannelItemsAreColouredByTheOwnersMaps)
{
    ui::StatusComboBox box;
    box.itemIdByText["In 1 [Active]"] = 1;
    box.itemIdByText["In 2 [Inactive]"] = 2;
    box.itemIdByText["In 3 [Lost]"] = 3;
    box.itemActive[1] = true;
    // Id 3 gets a text but no entry here, so that a channel of unknown state can be told apart
    // from one marked inactive.
    box.itemActive[2] = false;
    auto& lookAndFeel = box.lookAndFeel;

    EXPECT_FALSE (lookAndFeel.isChannelItemActive ("In 1 [Active]")) << "no owner yet";
    lookAndFeel.popupOwner = &box;
    EXPECT_TRUE (lookAndFeel.isChannelItemActive ("In 1 [Active]"));
    EXPECT_FALSE (lookAndFeel.isChannelItemActive ("In 2 [Inactive]"));
    EXPECT_FALSE (lookAndFeel.isChannelItemActive ("In 3 [Lost]")) << "an id without a state";
    EXPECT_FALSE (lookAndFeel.isChannelItemActive ("Unknown")) << "a text not in the map";

    const auto backgroundOf = [&] (const juce::String& text, bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 140, 22, true);
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 140, 22 }, false, true, highlighted, false, false, text, {}, nullptr, nullptr);
        // The probe lies close to the top right corner, where the short text at the left does not
        // reach, so it reads the row's background.
        return probePixel (image, 138, 2);
    };
    // Active rows have one background and all others another; highlighting only brightens the
    // row's own colour.
    EXPECT_EQ (backgroundOf ("In 1 [Active]", false), juce::Colour (0xFF1F2F24u));
    EXPECT_EQ (backgroundOf ("Unknown", false), juce::Colour (0xFF312121u)) << "unknown items are inactive";
    EXPECT_EQ (backgroundOf ("Unknown", true), juce::Colour (0xFF312121u).brighter (0.18f));

    int width = 0, height = 0;
    // The suggested height of 30 is not used: an item is 22 high, and even a one-letter text gets
    // a width of 140.
    lookAndFeel.getIdealPopupMenuItemSize ("x", false, 30, width, height);
    EXPECT_EQ (juce::Point<int> (width, height), juce::Point<int> (140, 22));
    // A separator is 4 high; its width is left unchecked.
    lookAndFeel.getIdealPopupMenuItemSize ({}, true, 30, width, height);
    EXPECT_EQ (height, 4);
}

} // namespace
} // namespace nimbrel::test

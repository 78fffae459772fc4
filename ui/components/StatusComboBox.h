#pragma once

#include "ui/components/StatusChannelSelectorLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace Quorvane::Nimbrel::UI
{

// The channel combo box of the audio input and output modules. It wears its own look-and-feel,
// which colours each list item by whether its channel is active; the maps say which.
class StatusComboBox : public juce::ComboBox
{
public:
    StatusComboBox();
    ~StatusComboBox() override;

    void showPopup() override;

    StatusChannelSelectorLookAndFeel lookAndFeel;
    std::map<int, bool> itemActive;              // item id -> the channel is active
    std::map<juce::String, int> itemIdByText;    // item text -> item id
};

} // namespace Quorvane::Nimbrel::UI

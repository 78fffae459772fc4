/*
 * Keeps a combo box in step with a module that is reached only through callables. Data flows in
 * through rebuildChannelItems, which runs at construction and whenever the module's hook fires,
 * and flows out through the combo's change handler. Item ids are the channel numbers themselves,
 * so no translation is needed in either direction.
 */
#include "ui/components/AudioIoChannelSelectorEditor.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    juce::String channelPrefix (AudioIoChannelSelectorEditor::Direction direction)
    {
        return direction == AudioIoChannelSelectorEditor::Direction::input ? "In " : "Out ";
    }
} // namespace

AudioIoChannelSelectorEditor::AudioIoChannelSelectorEditor (Direction directionToUse, std::function<int()> current,
                                                            std::function<int()> activeCount,
                                                            std::function<void (int)> select,
                                                            std::function<void()>& hook)
    : direction (directionToUse),
      currentChannel (std::move (current)),
      activeChannelCount (std::move (activeCount)),
      selectChannel (std::move (select))
{
    comboBox.setJustificationType (juce::Justification::centredLeft);
    comboBox.setScrollWheelEnabled (false);
    comboBox.setWantsKeyboardFocus (false);
    addAndMakeVisible (comboBox);
    rebuildChannelItems();

    comboBox.onChange = [this, chooser = selectChannel]
    {
        // An id of 0 means that nothing is selected, so it must not reach the module as a channel.
        const auto id = comboBox.getSelectedId();
        if (id >= 1 && id <= channelCount && chooser)
            chooser (id);
    };

    refreshListener.add (hook, [safeThis = juce::Component::SafePointer<AudioIoChannelSelectorEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->rebuildChannelItems();
    });
}

AudioIoChannelSelectorEditor::~AudioIoChannelSelectorEditor()
{
    // The module must never call into a gone editor; another editor's listener stays.
    refreshListener.remove();
}

void AudioIoChannelSelectorEditor::resized()
{
    // In an editor smaller than the box the offsets turn negative and the box overhangs both sides
    // equally: a width of 100 gives x = -5.
    comboBox.setBounds ((getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight);
}

int AudioIoChannelSelectorEditor::currentChannelNumber() const { return currentChannel ? currentChannel() : 1; }

int AudioIoChannelSelectorEditor::hostChannelCount() const
{
    // A missing callable or a negative answer counts as 0 channels, which marks all items
    // inactive.
    return activeChannelCount ? std::max (0, activeChannelCount()) : 0;
}

juce::String AudioIoChannelSelectorEditor::channelItemText (Direction direction, int channel, int hostCount)
{
    return channelPrefix (direction) + juce::String (channel) + (hostCount >= channel ? " [Active]" : " [Inactive]");
}

juce::String AudioIoChannelSelectorEditor::channelPreviewText (Direction direction, int currentChannel, int hostCount)
{
    // Unlike the combo's selection, this text holds the channel in range: 40 is shown as 32, and 0
    // as 1.
    const auto shown = std::clamp (currentChannel, 1, channelCount);
    return channelPrefix (direction) + juce::String (shown) + (hostCount >= shown ? "  active" : "  inactive");
}

float AudioIoChannelSelectorEditor::inlineListWidth (float zoom, float areaWidth) noexcept
{
    // At zoom 1 an area of 60 gives 84, wider than the area itself; 100 gives 100 and 200 gives
    // 118.
    return areaWidth < 84.0f * zoom ? 84.0f * zoom : std::min (118.0f * zoom, areaWidth);
}

void AudioIoChannelSelectorEditor::rebuildChannelItems()
{
    const auto count = hostChannelCount();
    // Clearing and selecting are both silent. A notification here would send the module's own
    // channel back to it as if the user had chosen it.
    comboBox.clear (juce::dontSendNotification);

    for (int channel = 1; channel <= channelCount; ++channel)
    {
        const auto text = channelItemText (direction, channel, count);
        comboBox.addItem (text, channel);
        comboBox.itemActive[channel] = count >= channel;
        comboBox.itemIdByText[text] = channel;
    }

    // Comes after the loop because the id can only be matched against items that already exist.
    comboBox.setSelectedId (currentChannelNumber(), juce::dontSendNotification);
}

} // namespace Quorvane::Nimbrel::UI

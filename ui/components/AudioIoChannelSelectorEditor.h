#pragma once

#include "ui/components/CallbackListener.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/StatusComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvane::Nimbrel::UI
{

// The editor of the audio input and output modules: a 110 x 22 combo box of the 32 channels, each
// marked active when the host currently provides it on the module's bus. It knows the module only
// through three callables and the module's change-notification slot, where it installs its list
// rebuild; the destructor empties the slot again. Message thread, but for the inline face.
class AudioIoChannelSelectorEditor final : public juce::Component, public IInlineNodeEditor
{
public:
    enum class Direction { input = 0, output = 1 };

    static constexpr int channelCount = 32;
    static constexpr int boxWidth = 110;
    static constexpr int boxHeight = 22;

    AudioIoChannelSelectorEditor (Direction direction, std::function<int()> currentChannel,
                                  std::function<int()> activeChannelCount, std::function<void (int)> selectChannel,
                                  std::function<void()>& refreshHook);
    ~AudioIoChannelSelectorEditor() override;

    void resized() override;
    // The canvas's face: a combo of the 32 channels, each row coloured active or inactive. It only
    // asks the two query callables; a choice is posted to the message thread, where `selectChannel`
    // runs while the editor still exists. Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    // Rebuilds the 32 items from the module's channel and host channel count.
    void rebuildChannelItems();

    [[nodiscard]] StatusComboBox& getComboBox() noexcept { return comboBox; }

    // "In 3 [Active]": item k's text for a bus of `hostCount` channels.
    [[nodiscard]] static juce::String channelItemText (Direction direction, int channel, int hostCount);
    // "Out 3  inactive": the canvas's closed-list text for the channel in use (held to 1..32).
    [[nodiscard]] static juce::String channelPreviewText (Direction direction, int currentChannel, int hostCount);
    // The canvas list's width in an inline area `areaWidth` wide at `zoom`: 84 x zoom at least,
    // 118 x zoom at most.
    [[nodiscard]] static float inlineListWidth (float zoom, float areaWidth) noexcept;

private:
    [[nodiscard]] int currentChannelNumber() const;
    [[nodiscard]] int hostChannelCount() const;

    Direction direction;
    std::function<int()> currentChannel;
    std::function<int()> activeChannelCount;
    std::function<void (int)> selectChannel;
    // Its own listener on the module's hook: another editor may show the same module.
    CallbackListener refreshListener;
    StatusComboBox comboBox;
};

} // namespace Quorvane::Nimbrel::UI

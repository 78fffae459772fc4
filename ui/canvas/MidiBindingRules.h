#pragma once

#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/canvas/CanvasMessagePosting.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// What the MIDI binding table shows and the MIDI learn flow behind it, without drawing. The
// bindings live in the controls' processors; nothing here keeps a copy of them.

// A binding as a row shows it: the stored type, the channel clamped to 0..16 (0 is "Omni") and
// the controller clamped to 0..127.
struct MidiBindingValues
{
    std::int32_t type = 0;
    std::int32_t channel = 0;
    std::int32_t controller = 0;

    friend bool operator== (const MidiBindingValues&, const MidiBindingValues&) = default;
};

[[nodiscard]] MidiBindingValues shownMidiBinding (const Processors::HostAutomationSourceProcessor& processor);

// The mode combo's entries in their listed order: Off, CC, High Res CC, Pitch Bend, Channel Pressure.
[[nodiscard]] const std::array<std::int32_t, 5>& midiBindingModeOrder() noexcept;
// The mode's name; any value outside the table is shown as "Off".
[[nodiscard]] std::string_view midiBindingModeName (std::int32_t type) noexcept;
// "Omni" for channel 0, else the channel in decimal.
[[nodiscard]] std::string midiChannelText (std::int32_t channel);

// A message captured while learning: kind 1 controller (number is the controller), 2 pitch bend,
// 3 channel pressure.
struct MidiLearnMessage
{
    std::int32_t kind = 0;
    std::int32_t number = 0;
};

// The binding a learned message makes of `current`: its kind becomes the mode, the channel stays,
// and only a controller message changes the controller. Nothing for any other kind.
[[nodiscard]] std::optional<MidiBindingValues> midiBindingFromLearn (const MidiBindingValues& current,
                                                                     const MidiLearnMessage& message) noexcept;

// Writes the row's values in one call, as a control source change. Message thread: the module
// tells the graph's listeners.
void storeMidiBinding (Processors::HostAutomationSourceProcessor& processor, const MidiBindingValues& values);

// Render thread: `storeMidiBinding` on `node`'s processor, posted through `post` to the message
// thread; nothing when the module is gone by then.
void postMidiBinding (const MessageThreadPoster& post, const std::shared_ptr<Loomwork::NodeProcessor>& node,
                      const MidiBindingValues& values);

// One learn at a time, for one control. Idle until a Learn click arms it; back to idle when a
// message is captured (the stop callback is not called: the capture ended itself), or through
// `stop` for every other way out (Stop, Learn on another row, Clear on the learning row, the control
// gone, the window or the manager closing, the preset browser opening).
class MidiLearnSession
{
public:
    std::function<void (int channel)> onStart;
    std::function<void()> onStop;
    std::function<std::optional<MidiLearnMessage>()> onPoll;
    // Where a learnt or cleared binding is stored (see `postMidiBinding`).
    MessageThreadPoster post;

    [[nodiscard]] bool isLearning() const noexcept { return learning; }
    // True while learning for `node`, which must still be alive.
    [[nodiscard]] bool isLearning (const Loomwork::NodeProcessor* node) const;

    // Ends a learn in progress and tells the capture to disarm; nothing when idle.
    void stop();

    // The row's Learn/Stop button. Stops the learn of this row, or of another row before arming
    // this one with the channel stored in its processor. Without a start callback nothing arms.
    void toggle (const std::shared_ptr<Loomwork::NodeProcessor>& node);

    // The row's Clear button: mode Off, channel and controller kept.
    void clear (const std::shared_ptr<Loomwork::NodeProcessor>& node);

    // Once per frame while the manager is open.
    void poll();

private:
    bool learning = false;
    std::weak_ptr<Loomwork::NodeProcessor> target;
};

} // namespace Quorvane::Nimbrel::UI

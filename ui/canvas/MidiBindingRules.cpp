/*
 * Reads, names and stores a control's MIDI binding, and runs the learn that fills one in from a
 * captured message. A learn is armed by `toggle`, asked for a message by `poll`, and ends in
 * `midiBindingFromLearn`, whose result is posted to the message thread. The session itself holds
 * just a flag and a weak target, so channel and controller are read from the processor when they
 * are needed.
 */
#include "ui/canvas/MidiBindingRules.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

MidiBindingValues shownMidiBinding (const Processors::HostAutomationSourceProcessor& processor)
{
    return { processor.getMidiBindingType(), std::clamp (processor.getMidiChannel(), 0, 16),
             std::clamp (processor.getMidiController(), 0, 127) };
}

const std::array<std::int32_t, 5>& midiBindingModeOrder() noexcept
{
    // The entries are stored type numbers and their positions are the list order: position 2 holds
    // 4, which puts the two CC modes side by side. A position must not be used as a type.
    static constexpr std::array<std::int32_t, 5> order { 0, 1, 4, 2, 3 };
    return order;
}

std::string_view midiBindingModeName (std::int32_t type) noexcept
{
    switch (type)
    {
        case 1:  return "CC";
        case 2:  return "Pitch Bend";
        case 3:  return "Channel Pressure";
        case 4:  return "High Res CC";
        default: return "Off";
    }
}

std::string midiChannelText (std::int32_t channel)
{
    return channel == 0 ? std::string ("Omni") : std::to_string (channel);
}

std::optional<MidiBindingValues> midiBindingFromLearn (const MidiBindingValues& current,
                                                       const MidiLearnMessage& message) noexcept
{
    if (message.kind < 1 || message.kind > 3)
        return std::nullopt;

    MidiBindingValues learned;
    learned.type = message.kind;
    learned.channel = std::clamp (current.channel, 0, 16);
    // With channel 3 and controller 74 stored, a kind 2 message gives type 2, channel 3,
    // controller 74; kind 1 with number 7 gives type 1, channel 3, controller 7.
    learned.controller = std::clamp (message.kind == 1 ? message.number : current.controller, 0, 127);
    return learned;
}

void storeMidiBinding (Processors::HostAutomationSourceProcessor& processor, const MidiBindingValues& values)
{
    processor.setMidiBinding (values.type, values.channel, std::clamp (values.controller, 0, 127),
                              Loomwork::ChangeOrigin::controlSource);
}

void postMidiBinding (const MessageThreadPoster& post, const std::shared_ptr<Loomwork::NodeProcessor>& node,
                      const MidiBindingValues& values)
{
    postToModuleWhileAlive<Processors::HostAutomationSourceProcessor> (post, node, [values] (Processors::HostAutomationSourceProcessor& processor)
    {
        storeMidiBinding (processor, values);
    });
}

bool MidiLearnSession::isLearning (const Loomwork::NodeProcessor* node) const
{
    if (! learning || node == nullptr)
        return false;

    // Locking before comparing means an expired target matches no node, even one later created at
    // the same address.
    const auto locked = target.lock();
    return locked != nullptr && locked.get() == node;
}

void MidiLearnSession::stop()
{
    if (! learning)
        return;

    // Cleared before the callback runs, so a `stop` called from inside it returns at once.
    learning = false;
    target.reset();

    if (onStop)
        onStop();
}

void MidiLearnSession::toggle (const std::shared_ptr<Loomwork::NodeProcessor>& node)
{
    if (isLearning (node.get()))
    {
        stop();
        return;
    }

    // Another row's learn gets its stop callback before the start callback below runs for this
    // row.
    stop();

    auto* processor = dynamic_cast<Processors::HostAutomationSourceProcessor*> (node.get());
    if (processor == nullptr || ! onStart)
        return;

    target = node;
    learning = true;
    onStart (std::clamp (processor->getMidiChannel(), 0, 16));
}

void MidiLearnSession::clear (const std::shared_ptr<Loomwork::NodeProcessor>& node)
{
    if (isLearning (node.get()))
        stop();

    if (auto* processor = dynamic_cast<Processors::HostAutomationSourceProcessor*> (node.get()))
    {
        auto values = shownMidiBinding (*processor);
        values.type = 0;
        postMidiBinding (post, node, values);
    }
}

void MidiLearnSession::poll()
{
    if (! learning)
        return;

    // The shared pointer keeps the module alive until the end of this call, after `target` has
    // been reset.
    const auto node = target.lock();
    if (node == nullptr)
    {
        stop();
        return;
    }

    if (! onPoll)
        return;

    const auto message = onPoll();
    if (! message.has_value())
        return;

    // The first message ends the learn, even one whose kind gives no binding and so posts nothing.
    learning = false;
    target.reset();

    if (auto* processor = dynamic_cast<Processors::HostAutomationSourceProcessor*> (node.get()))
        if (const auto learned = midiBindingFromLearn (shownMidiBinding (*processor), *message))
            postMidiBinding (post, node, *learned);
}

} // namespace Quorvane::Nimbrel::UI

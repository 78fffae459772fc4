/*
 * Carries MIDI input to the control sources of a graph. Compiling collects the sources that have a
 * binding type set and looks up where each one pushes its output. On the audio thread a short
 * message becomes at most two events, and each event is then tested against every binding. The
 * stored controller halves carry over from one message to the next, so messages must be converted
 * in the order they arrive.
 */
#include "compiler/MidiBindings.h"

#include "engine/ParameterChangeBatch.h"

#include <algorithm>
#include <mutex>

namespace Quorvane::Nimbrel::Compiler
{

using Processors::MidiBindingType;
using Processors::MidiControlEvent;

std::unique_ptr<MidiBindingRuntime> compileMidiBindings (const ControlCompileSource& compileSource,
                                                         std::shared_ptr<HostAutomationRuntime> runtime)
{
    auto midi = std::make_unique<MidiBindingRuntime>();
    midi->runtime = std::move (runtime);
    auto* graph = compileSource.graph();

    // Without a graph the result still holds the control runtime, but has no bindings and leaves
    // `usesMidi` false.
    if (graph == nullptr)
        return midi;

    const std::lock_guard lock (graph->mutex);
    midi->bindings.reserve (graph->nodes.size());

    for (const auto& nodeId : graph->nodeOrder)
    {
        const auto node = graph->nodes.find (nodeId);

        if (node == graph->nodes.end())
            continue;

        auto processor = std::dynamic_pointer_cast<Loomwork::NodeProcessor> (node->second);
        auto* source = dynamic_cast<Processors::HostAutomationSourceProcessor*> (processor.get());

        if (source == nullptr)
            continue;

        const auto type = Processors::sanitiseMidiBindingType (source->getMidiBindingType());

        if (type == static_cast<std::int32_t> (MidiBindingType::off))
            continue;

        MidiBinding binding;
        // Copied rather than moved, because `processor` is used again below; this reference also
        // keeps the raw `source` pointer valid.
        binding.processor = processor;
        binding.source = source;
        binding.type = static_cast<std::uint32_t> (type);
        binding.channel = static_cast<std::uint32_t> (std::clamp (source->getMidiChannel(), 0, 16));
        binding.controller = static_cast<std::uint32_t> (std::clamp (source->getMidiController(), 0, 127));
        binding.binding = findSourceControlBinding (*processor, midi->runtime.get());
        midi->bindings.push_back (std::move (binding));
    }

    midi->usesMidi = ! midi->bindings.empty();
    return midi;
}

std::size_t makeMidiControlEvents (MidiBindingRuntime& runtime, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                   std::array<MidiControlEvent, 2>& events) noexcept
{
    // The low nibble 0 to 15 becomes channel 1 to 16, which leaves 0 free for bindings that answer
    // every channel; status 0xB2 gives channel 3.
    const auto channel = static_cast<std::uint32_t> (status & 0x0Fu) + 1u;
    const auto first = static_cast<std::uint32_t> (data1 & 0x7Fu);
    const auto second = static_cast<std::uint32_t> (data2 & 0x7Fu);

    switch (status & 0xF0u)
    {
        case 0xB0:
        {
            events[0] = { 1, second, 7, channel, first };
            auto& msb = runtime.msb[channel - 1];
            auto& lsb = runtime.lsb[channel - 1];

            // Either half sends the pair's full value, using the last one seen of the other.
            // Starting from zero, controller 1 at 64 gives 64 * 128 + 0 = 8192, and controller 33
            // at 5 then gives 64 * 128 + 5 = 8197. A new high half does not reset the low one.
            if (first < 32)
            {
                msb[first] = static_cast<std::uint8_t> (second);
                events[1] = { 4, second * 128u + lsb[first], 14, channel, first };
                return 2;
            }

            if (first < 64)
            {
                lsb[first - 32] = static_cast<std::uint8_t> (second);
                events[1] = { 4, msb[first - 32] * 128u + second, 14, channel, first - 32 };
                return 2;
            }

            return 1;
        }

        case 0xE0:
            // The low seven bits come first, so a centred pitch bend of 0x00, 0x40 becomes 64 << 7
            // = 8192.
            events[0] = { 2, first | (second << 7), 14, channel, 0 };
            return 1;

        case 0xD0:
            events[0] = { 3, first, 7, channel, 0 };
            return 1;

        default:
            return 0;
    }
}

namespace
{
    bool matches (const MidiBinding& binding, const MidiControlEvent& event) noexcept
    {
        if (binding.source == nullptr || binding.type != event.type)
            return false;

        if (binding.channel != 0 && binding.channel != event.channel)
            return false;

        // Events of the other types carry controller 0, so comparing it would reject bindings that
        // hold another number.
        const bool hasController = event.type == static_cast<std::uint32_t> (MidiBindingType::controller)
                                   || event.type == static_cast<std::uint32_t> (MidiBindingType::highResolutionController);
        return ! hasController || binding.controller == event.controller;
    }
} // namespace

void dispatchMidiControlEvent (MidiBindingRuntime& runtime, const MidiControlEvent& event) noexcept
{
    const auto normalised = Processors::normaliseMidiValue (event.value, event.bits);
    constexpr auto origin = static_cast<std::int32_t> (Processors::ParameterChangeOrigin::controlPropagation);

    for (const auto& binding : runtime.bindings)
    {
        if (! matches (binding, event))
            continue;

        auto& source = *binding.source;
        auto value = source.getFallbackValue();

        // A source without a value parameter pushes its fallback value, whatever the event's
        // value.
        if (auto* parameter = source.getValueParameter())
        {
            const auto low = source.getMinimum();
            const auto high = source.getMaximum();
            value = Processors::mapMidiValueToRange (normalised, low, high, source.getStep());

            // Derived from the mapped `value` rather than from `normalised`, so the host value
            // agrees with what the parameter and the binding receive.
            if (auto* hostValue = source.boundHostValue())
                hostValue->store (Processors::normaliseIntoRange (value, low, high), std::memory_order_relaxed);

            Loomwork::postFloatParameterChange (binding.processor.get(), parameter, value, origin);
        }

        binding.binding.push (origin, value);
    }
}

} // namespace Quorvane::Nimbrel::Compiler

/*
 * Connects host automation slots to the sources in a graph and forwards their values into the
 * control runtime. A build walks the graph under its mutex, binds each source that has a slot to
 * its host value and parameter, and keeps an entry when the value has somewhere to go. Ticks then
 * compare each entry's value with the last one sent and forward changes as a parameter change on
 * the processor, as a push into a runtime slot, or both. `lastValue` is the state that links build
 * and tick.
 */
#include "compiler/AutomationBindings.h"

#include "engine/ParameterChangeBatch.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::NodeProcessor;

// The source's own answer replaces `value` when it has one for the output pin; an unbound control
// returns before the source is asked.
void SourceControlBinding::push (std::int32_t origin, float value) const noexcept
{
    if (control.context == nullptr || control.push == nullptr || control.slotIndex < 0)
        return;

    if (controlSource != nullptr && ! outputPin.is_nil())
        if (const auto answer = controlSource->readControlOutput (outputPin))
            value = *answer;

    control.push (control.context, control.slotIndex, origin, value);
}

SourceControlBinding findSourceControlBinding (NodeProcessor& processor, HostAutomationRuntime* runtime)
{
    SourceControlBinding binding;
    binding.controlSource = dynamic_cast<Processors::ICompiledControlSource*> (&processor);

    if (runtime == nullptr)
        return binding;

    std::vector<std::pair<std::uint32_t, Uuid>> outputs;

    for (const auto& [id, pin] : processor.outputs)
        if (pin.kind == Loomwork::PinKind::parameter)
            outputs.emplace_back (pin.index, id);

    // Sorting makes the lowest pin index win, not the container's iteration order: with parameter
    // outputs 0 and 2 and only 2 present in `slotByPin`, the binding takes 2.
    std::sort (outputs.begin(), outputs.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [index, id] : outputs)
        if (const auto slot = runtime->slotByPin.find (id); slot != runtime->slotByPin.end())
        {
            binding.control = makeControlOutputBinding (runtime, static_cast<std::int32_t> (slot->second));
            binding.outputPin = id;
            break;
        }

    return binding;
}

std::unique_ptr<AutomationBindingTable> compileAutomationBindings (const ControlCompileSource& compileSource,
                                                                   const HostAutomationSlotTable& hostSlots,
                                                                   std::shared_ptr<HostAutomationRuntime> runtime)
{
    auto table = std::make_unique<AutomationBindingTable>();
    table->runtime = std::move (runtime);
    auto* graph = compileSource.graph();

    if (graph == nullptr)
        return table;

    const std::lock_guard lock (graph->mutex);

    for (const auto& nodeId : graph->nodeOrder)
    {
        const auto node = graph->nodes.find (nodeId);

        if (node == graph->nodes.end())
            continue;

        auto processor = std::dynamic_pointer_cast<NodeProcessor> (node->second);
        // A null processor gives a null source here, so nodes of other types drop out at the next
        // test.
        auto* source = dynamic_cast<Processors::IHostAutomationSource*> (processor.get());

        if (source == nullptr)
            continue;

        const auto slot = source->getAutomationSlot();

        if (! slot.has_value())
        {
            source->clearCompiledHostAutomationValue();
            continue;
        }

        const auto index = static_cast<std::size_t> (*slot);
        // The table ends at slot 63; an index of 64 or more yields an empty slot, so the source is
        // bound to null below and gets no entry.
        const auto host = index < hostSlots.size() ? hostSlots[index] : HostAutomationSlot {};
        const auto normalised = source->getNormalisedFallback();
        const auto fallback = source->getFallbackValue();
        const bool changed = source->takeHostPushRequest();

        if (changed && host.value != nullptr)
            host.value->store (normalised, std::memory_order_relaxed);

        source->bindHostValue (host.value);
        source->bindHostParameter (host.parameter);

        if (host.value == nullptr)
            continue;

        AutomationBinding entry;
        entry.processor = processor;
        entry.source = source;
        entry.hostValue = host.value;
        entry.valueParameter = source->getValueParameter();
        entry.binding = findSourceControlBinding (*processor, table->runtime.get());
        // NaN defeats the equality test in the tick, so the first tick forwards whatever value it
        // reads.
        entry.lastValue = std::numeric_limits<float>::quiet_NaN();

        if (changed)
        {
            // The first tick finds the value it sent unchanged and posts nothing, so the cable
            // gets it here: the runtime takes it at its first tick, as it would take the first
            // tick's push of a table built without sending. A gain on the cable then hears the
            // same value whichever compile cycle sent it to the host.
            entry.lastValue = fallback;
            source->sendValueToHost();
            entry.binding.push (static_cast<std::int32_t> (Processors::ParameterChangeOrigin::hostAutomation), fallback);
        }

        // An entry with neither a runtime slot nor a value parameter would have nowhere to send,
        // so the tick is spared it. The source stays bound all the same.
        if (entry.binding.control.isBound() || entry.valueParameter != nullptr)
            table->bindings.push_back (std::move (entry));
    }

    return table;
}

void tickAutomationBindings (AutomationBindingTable& table) noexcept
{
    for (auto& entry : table.bindings)
    {
        if (entry.source == nullptr)
            continue;

        const auto value = entry.source->getAutomationValue();

        // Exact comparison: 0.5 after 0.5 is skipped, while any difference goes out. A NaN on
        // either side counts as a change, so a NaN value is forwarded on every tick.
        if (! std::isnan (value) && ! std::isnan (entry.lastValue) && value == entry.lastValue)
            continue;

        entry.lastValue = value;
        constexpr auto origin = static_cast<std::int32_t> (Processors::ParameterChangeOrigin::hostAutomation);

        if (entry.processor != nullptr && entry.valueParameter != nullptr)
            Loomwork::postFloatParameterChange (entry.processor.get(), entry.valueParameter, value, origin);

        entry.binding.push (origin, value);
    }
}

} // namespace Quorvane::Nimbrel::Compiler

/*
 * Compiles the parameter edges of a graph into a table of numbered slots and runs that table while
 * audio is processed. A slot holds the latest value of one parameter output together with its
 * targets. Sources push values either straight into the slots, when their thread is inside the
 * runtime's tick, or through atomic mailboxes that the next working tick empties. A drain then
 * delivers changed slots pass by pass, reading back the outputs of the modules it has just driven,
 * so a change runs down a chain within one drain. Compiling binds the sources to raw runtime
 * pointers, which must be unbound before the runtime goes.
 */
#include "compiler/HostAutomationRuntime.h"

#include "compiler/CompileContext.h"
#include "engine/ParameterChangeBatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::NodeProcessor;
using Loomwork::PinKind;

namespace
{
    // Set for the length of a working tick. Pushes and advance requests compare their runtime with
    // it to choose between touching the slots directly and going through the atomics, so it has to
    // be per thread.
    thread_local HostAutomationRuntime* currentRuntime = nullptr;

    // Upper limit for the requested divider: a request for 100 compiles as 64.
    constexpr std::uint32_t maximumDivider = 64;

    // NaN equals nothing here, not even another NaN. A slot whose delivered value is still NaN
    // therefore counts as changed for whatever value comes first, 0 included.
    bool sameValue (float a, float b) noexcept
    {
        return ! std::isnan (a) && ! std::isnan (b) && a == b;
    }

    // Origin 0 goes out as 3; other origins pass unchanged.
    std::uint32_t deliveryOrigin (std::uint32_t origin) noexcept
    {
        return origin == 0 ? 3u : origin;
    }

    // The caller makes sure the slot is not queued yet. The ring has one entry more than there are
    // slots, so with each slot in it at most once it cannot fill up, and equal indices mean empty.
    void enqueue (HostAutomationRuntime& runtime, std::int32_t slotIndex) noexcept
    {
        const auto size = static_cast<std::int32_t> (runtime.ring.size());
        const auto next = (runtime.writeIndex + 1) % size;

        // Also covers the one-entry ring of a runtime without slots: next is (0 + 1) % 1 = 0,
        // which equals the read index, so nothing is written.
        if (next == runtime.readIndex)
            return;

        runtime.ring[static_cast<std::size_t> (runtime.writeIndex)] = slotIndex;
        runtime.writeIndex = next;
        runtime.slots[static_cast<std::size_t> (slotIndex)].queued = true;
    }

    // Takes a new value into a slot, the latest one winning, and queues the slot unless it already
    // waits. Runs without locks or atomics, so it belongs to the thread that ticks the runtime,
    // with an index the caller has checked.
    void admit (HostAutomationRuntime& runtime, std::int32_t slotIndex, std::uint32_t origin, float value) noexcept
    {
        auto& slot = runtime.slots[static_cast<std::size_t> (slotIndex)];

        if (! sameValue (value, slot.value))
        {
            slot.origin = origin;
            slot.value = value;

            // The waiting ring entry refers to the slot and not to a value, so it will deliver the
            // new one.
            if (slot.queued)
                return;
        }
        else
        {
            // An equal value still has to be queued if it was never delivered. A fresh slot holds
            // 0 with NaN as delivered, so a first push of 0 gets past this test and reaches its
            // targets.
            if (slot.queued || sameValue (value, slot.delivered))
                return;

            slot.origin = origin;
            slot.value = value;
        }

        enqueue (runtime, slotIndex);
    }

    // Puts an on-request source on the active list, once. Indices outside demandAdvance are
    // ignored.
    void activate (HostAutomationRuntime& runtime, std::int32_t index) noexcept
    {
        if (index < 0 || static_cast<std::size_t> (index) >= runtime.demandAdvance.size())
            return;

        const auto entry = static_cast<std::size_t> (index);

        if (runtime.isActive[entry] != 0)
        {
            // The source may be in the middle of its own advance, about to report that it is
            // finished. The mark makes advanceActiveSources keep it for another round instead of
            // losing this request.
            runtime.retrigger[entry] = 1;
            return;
        }

        runtime.isActive[entry] = 1;
        runtime.retrigger[entry] = 0;
        runtime.active.push_back (index);   // capacity reserved for every entry at build
    }

    // Moves values pushed from outside the tick into the slots. Must run on the ticking thread,
    // since it ends in admit.
    void admitPendingValues (HostAutomationRuntime& runtime) noexcept
    {
        // The flag is cleared before the words are scanned. A push that lands during the scan sets
        // it again, so its bit is either picked up now or found by the next working tick; at worst
        // that tick scans for nothing.
        if (runtime.pendingValues == nullptr || ! runtime.dirty.exchange (false, std::memory_order_acquire))
            return;

        for (std::uint64_t word = 0; word < runtime.dirtyWordCount; ++word)
        {
            // The bit is taken before the value is read. If a newer value arrives in between, it
            // is read here and its bit brings it round once more, where admit drops it as
            // unchanged.
            auto bits = runtime.dirtyBits[word].exchange (0, std::memory_order_acquire);

            while (bits != 0)
            {
                const auto bit = static_cast<std::uint64_t> (std::countr_zero (bits));
                // Clears the lowest set bit, so the loop runs once per marked slot. Bit 3 of word
                // 1 gives index 1 * 64 + 3 = 67.
                bits &= bits - 1;
                const auto index = word * 64 + bit;

                if (index >= runtime.pendingCount || index >= runtime.slots.size())
                    continue;

                // Unpacks what pushControlValue stored: the float's bits in the low 32, the origin
                // in the eight above, limited to 3.
                const auto packed = runtime.pendingValues[index].load (std::memory_order_acquire);
                const auto origin = std::min<std::uint32_t> (static_cast<std::uint32_t> ((packed >> 32) & 0xFFu), 3u);
                admit (runtime, static_cast<std::int32_t> (index), origin,
                       std::bit_cast<float> (static_cast<std::uint32_t> (packed & 0xFFFFFFFFu)));
            }
        }
    }

    // Same handshake as admitPendingValues: flag first, then the words, so a request made during
    // the scan is not lost.
    void admitAdvanceRequests (HostAutomationRuntime& runtime) noexcept
    {
        if (runtime.advanceRequests == nullptr || ! runtime.advanceRequested.exchange (false, std::memory_order_acquire))
            return;

        for (std::uint64_t word = 0; word < runtime.advanceRequestWordCount; ++word)
        {
            auto bits = runtime.advanceRequests[word].exchange (0, std::memory_order_acquire);

            while (bits != 0)
            {
                const auto bit = static_cast<std::uint64_t> (std::countr_zero (bits));
                bits &= bits - 1;
                const auto index = word * 64 + bit;

                if (index < runtime.demandAdvance.size())
                    activate (runtime, static_cast<std::int32_t> (index));
            }
        }
    }

    // Advances the active sources and drops those that report they are done. The list may grow
    // while it is walked, as a source can activate another one; the size is read afresh each time,
    // so the newcomer is advanced in this tick too.
    void advanceActiveSources (HostAutomationRuntime& runtime, float sampleRate) noexcept
    {
        std::size_t i = 0;

        while (i < runtime.active.size())
        {
            const auto entry = static_cast<std::size_t> (runtime.active[i]);
            // Cleared just before the call, so a mark found afterwards can only come from a
            // request made during this advance. An earlier one is answered by the advance itself.
            runtime.retrigger[entry] = 0;
            auto* source = runtime.demandAdvance[entry];
            const bool keep = source != nullptr && source->advance (runtime.divider, sampleRate);

            if (! keep && runtime.retrigger[entry] == 0)
            {
                // The last entry fills the gap, so i stays put to visit it next. The order of the
                // list is not kept.
                runtime.isActive[entry] = 0;
                runtime.active[i] = runtime.active.back();
                runtime.active.pop_back();
            }
            else
            {
                ++i;
            }
        }
    }

    // Takes the queued slots whose value differs from the one last delivered.
    void collectChangedSlots (HostAutomationRuntime& runtime) noexcept
    {
        runtime.scratch.clear();
        const auto size = static_cast<std::int32_t> (runtime.ring.size());

        while (runtime.readIndex != runtime.writeIndex)
        {
            const auto index = runtime.ring[static_cast<std::size_t> (runtime.readIndex)];
            runtime.readIndex = (runtime.readIndex + 1) % size;
            auto& slot = runtime.slots[static_cast<std::size_t> (index)];
            // Cleared before anything is delivered, so that a value arriving in reaction to this
            // pass can queue the slot again for the next one.
            slot.queued = false;

            // A value may have gone away and come back while it waited: delivered 0.5, then 0.7,
            // then 0.5 again leaves nothing to send.
            if (sameValue (slot.value, slot.delivered))
                continue;

            slot.delivered = slot.value;
            runtime.scratch.push_back (index);   // a slot is taken at most once per pass
        }
    }

    // Hands the slot's value to its targets, the run of bindingCount entries from firstBinding. A
    // slot with a source lets that source emit the value; without one the change is posted
    // directly to the parameter.
    void postSlotTargets (HostAutomationRuntime& runtime, const ControlSlot& slot) noexcept
    {
        const auto origin = static_cast<std::int32_t> (deliveryOrigin (slot.origin));

        for (std::uint32_t b = 0; b < slot.bindingCount; ++b)
        {
            const auto& target = runtime.bindings[slot.firstBinding + b];

            if (slot.source != nullptr)
                slot.source->emitControlValue (slot.node, target.processor, target.parameter, origin, slot.value);
            else
                Loomwork::postFloatParameterChange (target.processor, target.parameter, slot.value, origin);
        }
    }

    // Asks the modules this slot drives for their outputs, now that the new value has been
    // applied, and admits the answers with the same origin. Outputs that have not moved are
    // dropped by admit, which is how a chain comes to rest.
    void readBackDependents (HostAutomationRuntime& runtime, const ControlSlot& slot) noexcept
    {
        const auto origin = deliveryOrigin (slot.origin);

        for (std::uint32_t d = 0; d < slot.dependentCount; ++d)
        {
            const auto& dependent = runtime.dependents[slot.firstDependent + d];

            if (dependent.source == nullptr || dependent.slot < 0
                || static_cast<std::size_t> (dependent.slot) >= runtime.slots.size())
                continue;

            // A source may have no value to give; its slot then stays as it was.
            if (const auto value = dependent.source->readControlOutput (dependent.pin))
                admit (runtime, dependent.slot, origin, *value);
        }
    }
} // namespace

//==============================================================================
HostAutomationRuntime::~HostAutomationRuntime()
{
    // A runtime that is discarded (never published, or retired) must not stay behind in any
    // source's bindings.
    unbindSources();
}

// Leaves boundSources filled, so when the destructor follows an explicit call, unbindRuntime
// reaches the same sources a second time with the same runtime.
void HostAutomationRuntime::unbindSources()
{
    for (const auto& processor : boundSources)
        if (auto* source = dynamic_cast<ICompiledControlSource*> (processor.get()))
            source->unbindRuntime (this);
}

// Discards a runtime that was built but not taken up. The bindings hold raw pointers to it, so
// they are removed first, then the gate's step boundary is awaited, and only then is the reference
// given up. The caller must hand over its own reference, or the runtime outlives this call.
void retireUntakenHostAutomationRuntime (std::shared_ptr<HostAutomationRuntime> runtime, const PlanBuildGate& gate)
{
    if (runtime == nullptr)
        return;

    runtime->unbindSources();
    gate.waitForStepBoundary();
    runtime.reset();
}

// The binding carries a raw pointer and does not keep the runtime alive; unbindSources has to end
// it. A null runtime or a negative slot yields an empty binding.
Processors::ControlOutputBinding makeControlOutputBinding (HostAutomationRuntime* runtime, std::int32_t slot) noexcept
{
    if (runtime == nullptr || slot < 0)
        return {};

    return { runtime, &pushControlValue, &isCurrentHostAutomationRuntime, slot, 1 };
}

//==============================================================================
void pushControlValue (void* context, std::int32_t slot, std::int32_t origin, float value) noexcept
{
    auto* runtime = static_cast<HostAutomationRuntime*> (context);

    if (runtime == nullptr)
        return;

    // Inside this runtime's tick the slot is changed directly, so a drain in progress can deliver
    // the value in its next pass instead of a later tick.
    if (runtime == currentRuntime)
    {
        // The origin is cut to eight bits and then limited to 3, so -1 becomes 255 and ends as 3.
        if (slot >= 0 && static_cast<std::size_t> (slot) < runtime->slots.size())
            admit (*runtime, slot, std::min (static_cast<std::uint32_t> (origin) & 0xFFu, 3u), value);
        return;
    }

    if (slot < 0 || static_cast<std::uint64_t> (slot) >= runtime->pendingCount || runtime->pendingValues == nullptr)
        return;

    // Value and origin share one atomic word, so a reader cannot pair the value of one push with
    // the origin of another. For 1.0f (0x3F800000) and origin 2 the word is 0x000000023F800000.
    // There is one word per slot, so several pushes between two working ticks leave only the last.
    const auto index = static_cast<std::uint64_t> (slot);
    const auto packed = static_cast<std::uint64_t> (std::bit_cast<std::uint32_t> (value))
                        | (static_cast<std::uint64_t> (static_cast<std::uint32_t> (origin) & 0xFFu) << 32);
    // Value, then bit, then flag: admitPendingValues reads them in the reverse order, so whoever
    // sees the flag also finds the bit, and with the bit the value. Slot 70 marks bit 6 of word 1.
    runtime->pendingValues[index].store (packed, std::memory_order_release);
    runtime->dirtyBits[index / 64].fetch_or (std::uint64_t { 1 } << (index % 64), std::memory_order_release);
    runtime->dirty.store (true, std::memory_order_release);
}

// Counterpart of pushControlValue for sources that advance on request: the active list directly
// inside the tick, an atomic bit from elsewhere. Repeated requests before the next working tick
// merge into one.
void requestControlAdvance (void* context, std::int32_t index) noexcept
{
    auto* runtime = static_cast<HostAutomationRuntime*> (context);

    if (runtime == nullptr)
        return;

    if (runtime == currentRuntime)
    {
        activate (*runtime, index);
        return;
    }

    if (index < 0 || static_cast<std::size_t> (index) >= runtime->demandAdvance.size() || runtime->advanceRequests == nullptr)
        return;

    const auto bit = static_cast<std::uint64_t> (index);
    runtime->advanceRequests[bit / 64].fetch_or (std::uint64_t { 1 } << (bit % 64), std::memory_order_release);
    runtime->advanceRequested.store (true, std::memory_order_release);
}

// Lets the holder of a binding ask whether it is being called from within that runtime's tick on
// this thread.
bool isCurrentHostAutomationRuntime (const void* context) noexcept
{
    return context != nullptr && context == currentRuntime;
}

// Remembers the runtime that was current before, so scopes may nest. Creation and destruction must
// happen on the same thread, as the pointer is per thread.
ScopedCurrentHostAutomationRuntime::ScopedCurrentHostAutomationRuntime (HostAutomationRuntime* runtime) noexcept
    : previous (currentRuntime)
{
    currentRuntime = runtime;
}

ScopedCurrentHostAutomationRuntime::~ScopedCurrentHostAutomationRuntime()
{
    currentRuntime = previous;
}

//==============================================================================
void drainHostAutomationRuntime (HostAutomationRuntime& runtime) noexcept
{
    if (runtime.readIndex == runtime.writeIndex)
        return;

    // Holds the posted changes back until the batch is ended, so the targets of a whole pass are
    // changed together.
    const Loomwork::ScopedParameterChangeBatch scope;
    const auto passLimit = runtime.maximumDrainPasses();

    // Each pass carries changes one slot further: for A driving B driving C, the first delivers A
    // and reads B back, the second delivers B, the third C. If a loop uses up the limit, what is
    // still queued stays in the ring for the next drain.
    for (std::size_t pass = 0; pass < passLimit; ++pass)
    {
        collectChangedSlots (runtime);

        // Everything queued had returned to its delivered value.
        if (runtime.scratch.empty())
            break;

        for (const auto index : runtime.scratch)
            postSlotTargets (runtime, runtime.slots[static_cast<std::size_t> (index)]);

        // Apply now; sources that react by publishing run on this thread and are admitted at once.
        Loomwork::endParameterChangeBatch();
        // Opens a new batch at once, for the posts of the next pass and so that the enclosing
        // scope has one to close.
        Loomwork::beginParameterChangeBatch();

        // Only after the batch has been applied, since before that the driven modules would still
        // answer with their old outputs.
        for (const auto index : runtime.scratch)
            readBackDependents (runtime, runtime.slots[static_cast<std::size_t> (index)]);

        if (runtime.readIndex == runtime.writeIndex)
            break;
    }
}

// One call per sample. The work is done when the counter stands at 0 and the calls in between only
// count: with a divider of 64, one call works and the next 63 return early.
void tickHostAutomationRuntime (HostAutomationRuntime* runtime, float sampleRate) noexcept
{
    if (runtime == nullptr)
        return;

    const auto previous = runtime->counter;
    runtime->counter = (previous + 1) % std::max<std::uint32_t> (runtime->divider, 1);

    if (previous != 0)
        return;

    // A sample rate that is NaN, infinite, zero or negative is replaced before any source gets to
    // see it.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0f)
        sampleRate = 44100.0f;

    // From here to the end of the call, pushes and requests made on this thread take the direct
    // path.
    const ScopedCurrentHostAutomationRuntime current (runtime);
    admitPendingValues (*runtime);
    admitAdvanceRequests (*runtime);
    // Delivers waiting values before the sources advance, so these move on from their current
    // inputs. The drain at the end sends what they produce within the same tick.
    drainHostAutomationRuntime (*runtime);

    for (auto* source : runtime->alwaysAdvance)
        if (source != nullptr)
            source->advance (runtime->divider, sampleRate);

    advanceActiveSources (*runtime, sampleRate);
    drainHostAutomationRuntime (*runtime);
}

// Has the effect of calling the single tick once per sample, but skips the calls that would only
// count. With divider 8, counter 0 and 20 samples, full ticks fall on samples 0, 8 and 16 and the
// counter ends at 4.
void tickHostAutomationRuntime (HostAutomationRuntime* runtime, float sampleRate, std::uint32_t samples) noexcept
{
    if (runtime == nullptr)
        return;

    const auto divider = std::max<std::uint32_t> (runtime->divider, 1);
    while (samples > 0)
    {
        // A counter at or beyond the divider also goes through the single tick, whose modulo
        // brings it back into range; the subtraction below relies on that.
        if (runtime->counter == 0 || runtime->counter >= divider)
        {
            tickHostAutomationRuntime (runtime, sampleRate);
            --samples;
            continue;
        }

        // The ticks up to the one that finds the counter back at 0 only count.
        const auto counting = std::min (samples, divider - runtime->counter);
        // The sum is at most the divider, and reaching it wraps to 0, so the next sample does the
        // work.
        runtime->counter = (runtime->counter + counting) % divider;
        samples -= counting;
    }
}

//==============================================================================
namespace
{
    // The receiving end of a parameter edge, filed under the id of the pin it comes from.
    struct RecordedTarget
    {
        Uuid node, pin;
    };

    // A parameter output on its way to becoming a slot. Its position in the candidate list becomes
    // the slot number, so the list must not be reordered once slotByPin is filled.
    struct Candidate
    {
        std::shared_ptr<NodeProcessor> owner;
        // Null when the owner is not a compiled control source. The pointer is kept valid by
        // owner.
        ICompiledControlSource* source = nullptr;
        Uuid pin;
        std::vector<std::pair<std::shared_ptr<NodeProcessor>, Loomwork::Parameter*>> targets;
        std::vector<ControlDependent> dependents;
    };

    // Ids of a module's parameter outputs, sorted by pin index so the result does not hang on the
    // order of the outputs container.
    std::vector<Uuid> parameterOutputs (const NodeProcessor& processor)
    {
        std::vector<std::pair<std::uint32_t, Uuid>> pins;

        for (const auto& [id, pin] : processor.outputs)
            if (pin.kind == PinKind::parameter)
                pins.emplace_back (pin.index, id);

        std::sort (pins.begin(), pins.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Uuid> ids;

        for (const auto& [index, id] : pins)
            ids.push_back (id);

        return ids;
    }

    // Makes one candidate per parameter output that drives at least one parameter. Nodes come from
    // an unordered map, so slot numbers may differ from one compile to the next; look them up
    // through slotByPin.
    std::vector<Candidate> collectCandidates (const Loomwork::Graph& graph, const CompileContext& context,
                                              const std::unordered_map<Uuid, std::shared_ptr<NodeProcessor>>& processors,
                                              const std::unordered_map<Uuid, std::vector<RecordedTarget>>& targetsByPin)
    {
        std::vector<Candidate> candidates;

        for (const auto& [nodeId, processor] : processors)
        {
            if (! context.parameterFeeders.contains (nodeId))
                continue;

            auto* source = dynamic_cast<ICompiledControlSource*> (processor.get());

            for (const auto& pinId : parameterOutputs (*processor))
            {
                Candidate candidate;
                candidate.owner = processor;
                candidate.source = source;
                candidate.pin = pinId;

                if (const auto recorded = targetsByPin.find (pinId); recorded != targetsByPin.end())
                    for (const auto& target : recorded->second)
                    {
                        const auto targetProcessor = processors.find (target.node);

                        if (targetProcessor == processors.end())
                            continue;

                        // A target counts only if its pin maps to a parameter key and the module
                        // has that parameter. Others are passed over, and an output left with no
                        // target gets no slot.
                        const auto key = targetProcessor->second->pinParameterKeys.find (target.pin);

                        if (key == targetProcessor->second->pinParameterKeys.end())
                            continue;

                        if (auto* parameter = targetProcessor->second->findParameter (key->second))
                            candidate.targets.emplace_back (targetProcessor->second, parameter);
                    }

                if (! candidate.targets.empty())
                    candidates.push_back (std::move (candidate));
            }
        }

        (void) graph;
        return candidates;
    }

    // Needs the finished slotByPin. Each slotted output of a driven module counts as a dependent,
    // whichever of its parameters is driven, because nothing here tells which outputs react to
    // which parameter.
    void addDependents (std::vector<Candidate>& candidates, const std::unordered_map<Uuid, std::uint32_t>& slotByPin)
    {
        for (auto& candidate : candidates)
            for (const auto& [targetProcessor, parameter] : candidate.targets)
            {
                auto* targetSource = dynamic_cast<ICompiledControlSource*> (targetProcessor.get());

                if (targetSource == nullptr)
                    continue;

                for (const auto& pinId : parameterOutputs (*targetProcessor))
                {
                    const auto slot = slotByPin.find (pinId);

                    if (slot == slotByPin.end())
                        continue;

                    const ControlDependent dependent { targetSource, pinId, static_cast<std::int32_t> (slot->second) };
                    // Two edges into the same module would list its outputs twice; one read-back
                    // is enough.
                    const bool known = std::any_of (candidate.dependents.begin(), candidate.dependents.end(), [&] (const auto& d)
                                                    { return d.source == dependent.source && d.pin == dependent.pin && d.slot == dependent.slot; });

                    if (! known)
                        candidate.dependents.push_back (dependent);
                }
            }
    }

    // The passes a drain needs for a change to run down the longest chain of slots, where slot s
    // leads to slot t when t is an output of a module that s drives (s's dependents). A chain of n
    // slots needs n passes; the slots of a loop (a strongly connected set) count once each, so a
    // loop that never settles goes round about once per drain. Compiler thread.
    std::size_t longestSlotChain (const HostAutomationRuntime& runtime)
    {
        const auto count = runtime.slots.size();
        const auto successor = [&runtime, count] (std::size_t slot, std::uint32_t k) -> std::int64_t
        {
            // Gives -1 for a slot number out of range, which both uses below treat as no
            // successor.
            const auto next = runtime.dependents[runtime.slots[slot].firstDependent + k].slot;
            return next >= 0 && static_cast<std::size_t> (next) < count ? next : -1;
        };

        // Tarjan's strongly connected components, iteratively (a long chain must not exhaust the
        // stack). Components come out successors first: each one's successors have lower numbers.
        constexpr std::int64_t unvisited = -1;
        // order is the visiting number of a slot, low the smallest such number found to be
        // reachable from it within the open stack, and component the finished set it belongs to.
        std::vector<std::int64_t> order (count, unvisited), low (count, 0), component (count, unvisited);
        std::vector<bool> onStack (count, false);
        std::vector<std::size_t> stack, componentSizes;
        std::vector<std::pair<std::size_t, std::uint32_t>> walk;   // slot, next dependent to look at
        std::int64_t visited = 0;

        for (std::size_t root = 0; root < count; ++root)
        {
            if (order[root] != unvisited)
                continue;

            walk.emplace_back (root, 0u);
            order[root] = low[root] = visited++;
            stack.push_back (root);
            onStack[root] = true;

            while (! walk.empty())
            {
                const auto slot = walk.back().first;

                if (walk.back().second < runtime.slots[slot].dependentCount)
                {
                    // The position moves on before the successor is entered, so the walk resumes
                    // with the next dependent when it returns here.
                    const auto next = successor (slot, walk.back().second++);
                    if (next < 0)
                        continue;

                    const auto t = static_cast<std::size_t> (next);
                    if (order[t] == unvisited)
                    {
                        order[t] = low[t] = visited++;
                        stack.push_back (t);
                        onStack[t] = true;
                        walk.emplace_back (t, 0u);
                    }
                    else if (onStack[t])
                    {
                        // Only slots still on the stack count. One that has left it belongs to a
                        // finished component and must not pull this slot into its loop.
                        low[slot] = std::min (low[slot], order[t]);
                    }
                    continue;
                }

                // Nothing earlier is reachable, so this slot and all that lies above it on the
                // stack form one component.
                if (low[slot] == order[slot])
                {
                    const auto id = static_cast<std::int64_t> (componentSizes.size());
                    std::size_t size = 0;
                    std::size_t member = 0;
                    do
                    {
                        member = stack.back();
                        stack.pop_back();
                        onStack[member] = false;
                        component[member] = id;
                        ++size;
                    } while (member != slot);
                    componentSizes.push_back (size);
                }

                // What a recursive version would do on return: the parent takes over the smallest
                // number its successor could reach.
                walk.pop_back();
                if (! walk.empty())
                    low[walk.back().first] = std::min (low[walk.back().first], low[slot]);
            }
        }

        // Longest chain from each component, successors (lower numbers) first.
        std::vector<std::vector<std::size_t>> members (componentSizes.size());
        for (std::size_t slot = 0; slot < count; ++slot)
            members[static_cast<std::size_t> (component[slot])].push_back (slot);

        std::vector<std::size_t> chain (componentSizes.size(), 0);
        std::size_t longest = 0;

        // A component adds its size to the longest chain below it; links inside it are skipped as
        // its size covers them. Take 0 and 1 driving each other and 1 also driving 2: slot 2 comes
        // first with 1, the loop gets 2 + 1 = 3, and the drain limit becomes 5.
        for (std::size_t c = 0; c < componentSizes.size(); ++c)
        {
            std::size_t below = 0;
            for (const auto slot : members[c])
                for (std::uint32_t k = 0; k < runtime.slots[slot].dependentCount; ++k)
                    if (const auto next = successor (slot, k); next >= 0)
                        if (const auto other = static_cast<std::size_t> (component[static_cast<std::size_t> (next)]); other != c)
                            below = std::max (below, chain[other]);

            chain[c] = componentSizes[c] + below;
            longest = std::max (longest, chain[c]);
        }

        return longest;
    }

    // Adds a module once. Slots, bindings, dependents and advance lists hold raw pointers into
    // these modules, so each module they refer to has to be in keepAlive.
    void keep (HostAutomationRuntime& runtime, const std::shared_ptr<NodeProcessor>& processor)
    {
        if (std::find (runtime.keepAlive.begin(), runtime.keepAlive.end(), processor) == runtime.keepAlive.end())
            runtime.keepAlive.push_back (processor);
    }

    // Runs after slots and keepAlive are filled. Sorts the sources that advance their outputs into
    // those advanced in each working tick and those advanced on request, and records the index by
    // which the latter are requested.
    void buildAdvanceLists (HostAutomationRuntime& runtime, std::unordered_map<ICompiledControlSource*, std::int32_t>& demandIndex)
    {
        for (const auto& processor : runtime.keepAlive)
        {
            auto* source = dynamic_cast<ICompiledControlSource*> (processor.get());

            if (source == nullptr || (processor->nodeFlags() & Loomwork::NodeFlags::advancesControlOutputs) == 0)
                continue;

            // A module can be kept merely as a target. Without a slot of its own its outputs drive
            // nothing here, so it is not advanced.
            const bool ownsSlot = std::any_of (runtime.slots.begin(), runtime.slots.end(),
                                               [source] (const auto& slot) { return slot.source == source; });

            if (! ownsSlot)
                continue;

            if (source->advancesOnRequest())
            {
                demandIndex[source] = static_cast<std::int32_t> (runtime.demandAdvance.size());
                runtime.demandAdvance.push_back (source);
            }
            else
            {
                runtime.alwaysAdvance.push_back (source);
            }
        }

        // Parallel to demandAdvance. The active list gets room for every entry now, so activate
        // does not allocate during a tick.
        runtime.isActive.assign (runtime.demandAdvance.size(), 0);
        runtime.retrigger.assign (runtime.demandAdvance.size(), 0);
        runtime.active.reserve (runtime.demandAdvance.size());

        if (! runtime.demandAdvance.empty())
        {
            // One bit per source, rounded up to whole words: 64 sources take one word, 65 take
            // two.
            runtime.advanceRequestWordCount = (runtime.demandAdvance.size() + 63) / 64;
            runtime.advanceRequests = std::make_unique<std::atomic<std::uint64_t>[]> (runtime.advanceRequestWordCount);

            for (std::uint64_t w = 0; w < runtime.advanceRequestWordCount; ++w)
                runtime.advanceRequests[w].store (0, std::memory_order_relaxed);
        }
    }
} // namespace

std::shared_ptr<HostAutomationRuntime> compileHostAutomationRuntime (const ControlCompileSource& compileSource,
                                                                     std::int32_t inputChannels, std::int32_t outputChannels,
                                                                     std::uint32_t requestedDivider)
{
    auto runtime = std::make_shared<HostAutomationRuntime>();
    // A ring of one entry keeps the modulo in enqueue valid even for the empty runtime returned
    // when there is no graph.
    runtime->ring.assign (1, 0);
    auto* graph = compileSource.graph();

    if (graph == nullptr)
        return runtime;

    // Held until the function returns, so the graph's nodes and edges cannot change under it
    // through code that takes the same mutex.
    const std::lock_guard lock (graph->mutex);

    std::unordered_map<Uuid, std::shared_ptr<NodeProcessor>> processors;

    for (const auto& [nodeId, node] : graph->nodes)
        if (auto processor = std::dynamic_pointer_cast<NodeProcessor> (node))
            processors.emplace (nodeId, std::move (processor));

    const auto context = buildCompileContext (*graph, inputChannels, outputChannels);

    std::unordered_map<Uuid, std::vector<RecordedTarget>> targetsByPin;

    // Following edgeOrder fixes the order in which an output's targets are served. Ids without an
    // edge are skipped.
    for (const auto& edgeId : graph->edgeOrder)
    {
        const auto edge = graph->edges.find (edgeId);

        if (edge == graph->edges.end())
            continue;

        const auto& e = edge->second;
        const auto fromPin = graph->pins.find (e.fromPin);
        const auto toPin = graph->pins.find (e.toPin);

        // An edge counts only if both its ends are parameter pins and both its nodes are among the
        // parameter feeders.
        if (fromPin == graph->pins.end() || toPin == graph->pins.end()
            || fromPin->second.kind != PinKind::parameter || toPin->second.kind != PinKind::parameter
            || ! context.parameterFeeders.contains (e.fromNode) || ! context.parameterFeeders.contains (e.toNode))
            continue;

        targetsByPin[e.fromPin].push_back ({ e.toNode, e.toPin });
    }

    // Clears every source, including those that will get no slot this time, so none keeps a
    // binding from an earlier compile.
    for (const auto& [nodeId, processor] : processors)
        if (auto* source = dynamic_cast<ICompiledControlSource*> (processor.get()))
        {
            source->clearControlOutputBindings();
            source->clearActivation();
        }

    auto candidates = collectCandidates (*graph, context, processors, targetsByPin);

    for (std::uint32_t i = 0; i < candidates.size(); ++i)
        runtime->slotByPin[candidates[i].pin] = i;

    addDependents (candidates, runtime->slotByPin);

    // Brings the divider into 1..64, with 0 becoming 1. The value in effect is stored back in the
    // graph, not the requested one.
    const auto divider = std::min (requestedDivider, maximumDivider);
    runtime->divider = divider == 0 ? 1 : divider;
    graph->automationResolutionDivider.store (static_cast<std::int32_t> (runtime->divider));

    const auto slotCount = candidates.size();
    runtime->pendingCount = slotCount;
    runtime->dirtyWordCount = (slotCount + 63) / 64;
    runtime->pendingValues = std::make_unique<std::atomic<std::uint64_t>[]> (slotCount);
    runtime->dirtyBits = std::make_unique<std::atomic<std::uint64_t>[]> (runtime->dirtyWordCount);

    // No source is bound to this runtime yet, so no other thread can reach these words and relaxed
    // stores will do.
    for (std::size_t i = 0; i < slotCount; ++i)
        runtime->pendingValues[i].store (0, std::memory_order_relaxed);
    for (std::uint64_t w = 0; w < runtime->dirtyWordCount; ++w)
        runtime->dirtyBits[w].store (0, std::memory_order_relaxed);

    // The extra entry lets every slot wait at once while a full ring still differs from an empty
    // one.
    runtime->ring.assign (slotCount + 1, 0);
    runtime->scratch.reserve (slotCount);
    runtime->slots.reserve (slotCount);

    for (auto& candidate : candidates)
    {
        keep (*runtime, candidate.owner);
        // NaN as the delivered value makes the first value to arrive count as a change, even if it
        // is 0.
        ControlSlot slot { candidate.source, candidate.owner->id, 0.0f, std::numeric_limits<float>::quiet_NaN() };
        // Bindings and dependents of all slots lie one after another in two shared arrays; a slot
        // knows its start and length. The starts must be taken before this candidate's entries are
        // appended.
        slot.firstBinding = static_cast<std::uint32_t> (runtime->bindings.size());
        slot.bindingCount = static_cast<std::uint32_t> (candidate.targets.size());
        slot.firstDependent = static_cast<std::uint32_t> (runtime->dependents.size());
        slot.dependentCount = static_cast<std::uint32_t> (candidate.dependents.size());

        for (const auto& [targetProcessor, parameter] : candidate.targets)
        {
            keep (*runtime, targetProcessor);
            runtime->bindings.push_back ({ targetProcessor.get(), parameter });
        }

        runtime->dependents.insert (runtime->dependents.end(), candidate.dependents.begin(), candidate.dependents.end());
        runtime->slots.push_back (slot);
    }

    // Two passes beyond the longest chain, as a spare for values that arrive while it runs.
    runtime->drainPassLimit = longestSlotChain (*runtime) + 2;

    for (const auto& processor : runtime->keepAlive)
        if ((processor->nodeFlags() & Loomwork::NodeFlags::usesTransport) != 0)
            runtime->transportListeners.push_back (processor.get());

    // Has to come after the slots are complete, since only sources that own one are listed, and
    // before the binding loop, which needs the indices.
    std::unordered_map<ICompiledControlSource*, std::int32_t> demandIndex;
    buildAdvanceLists (*runtime, demandIndex);

    for (const auto& [nodeId, processor] : processors)
    {
        auto* source = dynamic_cast<ICompiledControlSource*> (processor.get());

        if (source == nullptr)
            continue;

        // Every source is recorded, with or without a slot, so that unbindSources can reach it
        // later; the shared pointer keeps it alive until then.
        runtime->boundSources.push_back (processor);

        if (const auto index = demandIndex.find (source); index != demandIndex.end())
            source->bindActivation ({ runtime.get(), &requestControlAdvance, index->second, 1 });

        for (const auto& pinId : parameterOutputs (*processor))
        {
            const auto slot = runtime->slotByPin.find (pinId);
            // An output without a slot is given an empty binding, so it does not publish to this
            // runtime.
            source->bindControlOutput (pinId, slot != runtime->slotByPin.end()
                                                  ? makeControlOutputBinding (runtime.get(), static_cast<std::int32_t> (slot->second))
                                                  : Processors::ControlOutputBinding {});
        }
    }

    // Each slot starts from its source's value, read only now that every source is bound here: a
    // value that moves a source from now on reaches this runtime as a push, and one that moved it
    // before is in the answer. Read before the binding, a controller that moved the source in
    // between went to the old runtime alone, and this seed undid it when this runtime took over.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (auto* source = candidates[i].source)
            if (const auto seed = source->readControlOutput (candidates[i].pin))
            {
                // Queued directly, so the first working tick delivers it. A source with no value
                // to give leaves its slot at 0 and unqueued, and its targets hear nothing until a
                // value is pushed or read back.
                runtime->slots[i].value = *seed;
                enqueue (*runtime, static_cast<std::int32_t> (i));
            }

    return runtime;
}

} // namespace Quorvane::Nimbrel::Compiler

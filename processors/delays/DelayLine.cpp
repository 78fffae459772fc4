/*
 * Passes sample rings between the threads that size a delay line and the audio thread that plays
 * it. ensureSize builds a ring and swaps it into the pending slot; adoptPendingRing takes it from
 * there, makes it active and puts the old one in a return slot, which the next ensureSize empties.
 * A failed sizing travels the same way, as a ring of length 0. The budget charge follows the last
 * ring published, not the one playing.
 */
#include "processors/delays/DelayLine.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

DelayLine::Ring DelayLine::emptyingRequest;

// A ring is pending, returned or active, one at a time, so it is deleted once. No lock is taken:
// by now no other thread may be using the line.
DelayLine::~DelayLine()
{
    discardPending (nullptr);
    for (auto& slot : returned)
        delete slot.load();
    delete active;

    if (chargedBudget != nullptr)
        chargedBudget->giveBack (chargedBytes);
}

bool DelayLine::ensureSize (std::int64_t length, float sampleRateHz, bool emptyAnyway,
                            const std::shared_ptr<Loomwork::BufferMemoryBudget>& budget)
{
    const std::scoped_lock lock (sizingMutex);
    freeReturnedRings();

    const auto bytes = length * static_cast<std::int64_t> (sizeof (float));

    // The ring published has the length and rate asked for: it is kept, its charge moved to
    // another budget when the line now counts against one (a module restored in a staging graph
    // and then published into the processor's), unless that budget refuses it.
    if (length == publishedLength && sampleRateHz == publishedRateHz
        && (budget == chargedBudget || budget == nullptr || budget->tryTake (bytes)))
    {
        if (budget != chargedBudget)
        {
            if (chargedBudget != nullptr)
                chargedBudget->giveBack (chargedBytes);
            chargedBudget = budget;
            chargedBytes = budget != nullptr ? bytes : 0;
        }

        // A new ring still waiting is empty already; otherwise the audio thread empties the one it has.
        Ring* none = nullptr;
        if (emptyAnyway)
            pending.compare_exchange_strong (none, &emptyingRequest, std::memory_order_acq_rel);
        return true;
    }

    // The ring published before gives its share back: this one takes its place.
    if (chargedBudget != nullptr)
        chargedBudget->giveBack (chargedBytes);
    // The old charge goes back before the new one is asked for, so with room for 100 MB a 60 MB
    // ring can grow to 70 MB.
    chargedBudget = nullptr;
    chargedBytes = 0;

    // Made even when the sizing fails: with length 0 it replaces the old ring, and write then
    // stores nothing.
    auto ring = std::make_unique<Ring>();
    ring->sampleRateHz = sampleRateHz;
    auto reason = Failure::none;

    if (length < 1 || length > maximumLength)
    {
        reason = Failure::outOfRange;
    }
    else if (budget != nullptr && ! budget->tryTake (bytes))
    {
        reason = Failure::overBudget;
        refusedLimitBytes.store (budget->limitBytes(), std::memory_order_relaxed);
        refusedUsedBytes.store (budget->usedBytes(), std::memory_order_relaxed);
    }
    else
    {
        ring->samples = ZeroedSampleBlock::allocate (static_cast<std::size_t> (length));

        if (ring->samples.isEmpty())
        {
            // chargedBudget is still null here, so the bytes just taken must go back at once or
            // they would stay counted.
            reason = Failure::outOfMemory;
            if (budget != nullptr)
                budget->giveBack (bytes);
        }
        else
        {
            ring->length = static_cast<std::int32_t> (length);
            chargedBudget = budget;
            chargedBytes = budget != nullptr ? bytes : 0;
        }
    }

    const auto failed = reason != Failure::none;
    refusedBytes.store (failed ? bytes : 0, std::memory_order_relaxed);
    failure.store (reason, std::memory_order_relaxed);
    // -1 matches no valid length, so asking again after a failure tries afresh instead of keeping
    // the empty ring.
    publishedLength = failed ? -1 : length;
    publishedRateHz = sampleRateHz;

    discardPending (ring.release());
    return ! failed;
}

// A ring the audio thread never adopted is still ours.
void DelayLine::discardPending (Ring* replacement) noexcept
{
    auto* previous = pending.exchange (replacement, std::memory_order_acq_rel);
    if (previous != &emptyingRequest)
        delete previous;
}

std::string DelayLine::problemText() const
{
    const auto megabytes = [] (std::int64_t bytes)
    {
        constexpr auto mebibyte = Loomwork::BufferMemoryBudget::mebibyte;
        // Rounds to the nearest tenth in integers: 1.25 mebibytes give 12.5 + 0.5 = 13 tenths,
        // shown as 1.3 MB.
        const auto tenths = (bytes * 10 + mebibyte / 2) / mebibyte;
        return std::to_string (tenths / 10) + "." + std::to_string (tenths % 10) + " MB";
    };

    switch (failure.load (std::memory_order_relaxed))
    {
        case Failure::none:
            break;
        case Failure::outOfRange:
            return "Silent: its buffer would be longer than any delay buffer may be.";
        case Failure::overBudget:
            return "Silent: its buffer of " + megabytes (refusedBytes.load()) + " would pass this instance's budget for delay memory ("
                   + megabytes (refusedLimitBytes.load()) + ", of which " + megabytes (refusedUsedBytes.load())
                   + " are in use). Shorten its maximum, remove other long delays, or raise the budget in the settings file.";
        case Failure::outOfMemory:
            return "Silent: the memory for its buffer of " + megabytes (refusedBytes.load()) + " could not be had.";
    }

    return {};
}

void DelayLine::freeReturnedRings() noexcept
{
    for (auto& slot : returned)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
}

bool DelayLine::adoptPendingRing() noexcept
{
    // The replaced ring is handed back through an empty return slot.
    auto* slot = std::find_if (returned.begin(), returned.end(),
                               [] (const auto& candidate) { return candidate.load (std::memory_order_acquire) == nullptr; });
    // With no free slot the pending ring stays where it is for a later call; taking it first would
    // leave the old ring with nowhere to go.
    if (slot == returned.end())
        return false;

    auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return false;

    if (next == &emptyingRequest)
    {
        clear();
        return true;
    }

    slot->store (active, std::memory_order_release);
    active = next;
    writePosition = 0;
    wrappedSinceClear = true;   // a new ring is zeroed
    return true;
}

// 1 ms at 44100 Hz gives 44.1, rounded up to 45. A product that is too large or not finite becomes
// maximumLength + 1, which ensureSize refuses as out of range; the test comes before the cast
// because casting an infinity or NaN to an integer is undefined.
std::int64_t delayLineSamplesFor (float milliseconds, float sampleRateHz) noexcept
{
    const auto samples = std::ceil (milliseconds * 0.001f * sampleRateHz);

    if (! std::isfinite (samples) || samples > static_cast<float> (DelayLine::maximumLength))
        return DelayLine::maximumLength + 1;

    return static_cast<std::int64_t> (samples);
}

} // namespace Quorvane::Nimbrel::Processors

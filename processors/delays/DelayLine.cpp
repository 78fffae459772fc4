#include "processors/delays/DelayLine.h"

#include <algorithm>
#include <new>

namespace Quorvane::Nimbrel::Processors
{

DelayLine::~DelayLine()
{
    delete pending.load();
    for (auto& slot : returned)
        delete slot.load();
    delete active;
}

bool DelayLine::ensureSize (std::int64_t length, float sampleRateHz, bool emptyAnyway)
{
    const std::scoped_lock lock (sizingMutex);
    freeReturnedRings();

    if (! emptyAnyway && length == publishedLength && sampleRateHz == publishedRateHz)
        return true;

    auto ring = std::make_unique<Ring>();
    ring->sampleRateHz = sampleRateHz;
    auto failed = length < 1 || length > maximumLength;

    if (! failed)
    {
        ring->samples.reset (new (std::nothrow) float[static_cast<std::size_t> (length)]());
        failed = ring->samples == nullptr;
        ring->length = failed ? 0 : static_cast<std::int32_t> (length);
    }

    allocationFailed.store (failed, std::memory_order_relaxed);
    publishedLength = failed ? -1 : length;
    publishedRateHz = sampleRateHz;

    // A ring the audio thread never adopted is still ours.
    delete pending.exchange (ring.release(), std::memory_order_acq_rel);
    return ! failed;
}

void DelayLine::freeReturnedRings() noexcept
{
    for (auto& slot : returned)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);
}

bool DelayLine::adoptPending() noexcept
{
    if (pending.load (std::memory_order_relaxed) == nullptr)
        return false;

    // The replaced ring is handed back through an empty return slot.
    auto* slot = std::find_if (returned.begin(), returned.end(),
                               [] (const auto& candidate) { return candidate.load (std::memory_order_acquire) == nullptr; });
    if (slot == returned.end())
        return false;

    auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return false;

    slot->store (active, std::memory_order_release);
    active = next;
    writePosition = 0;
    return true;
}

void DelayLine::clear() noexcept
{
    writePosition = 0;

    if (active != nullptr && active->length > 0)
        std::fill_n (active->samples.get(), active->length, 0.0f);
}

std::int64_t delayLineSamplesFor (float milliseconds, float sampleRateHz) noexcept
{
    const auto samples = std::ceil (milliseconds * 0.001f * sampleRateHz);

    if (! std::isfinite (samples) || samples > static_cast<float> (DelayLine::maximumLength))
        return DelayLine::maximumLength + 1;

    return static_cast<std::int64_t> (samples);
}

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include <atomic>

namespace Quorvane::Nimbrel::Processors
{

// A cached setting that one thread writes whole and another reads whole, with no ordering
// between them: parameter changes arrive on the message thread (or inside the audio thread's
// parameter-change batch) while `processSample` reads the value on the audio thread. Every
// access is a single lock-free word; a reader sees either the old or the new value.
template <typename Value>
class RelaxedAtomic
{
public:
    static_assert (std::atomic<Value>::is_always_lock_free);

    constexpr RelaxedAtomic (Value initial) noexcept : value (initial) {}

    RelaxedAtomic (const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator= (const RelaxedAtomic&) = delete;

    [[nodiscard]] Value get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (Value newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<Value> value;
};

} // namespace Quorvane::Nimbrel::Processors

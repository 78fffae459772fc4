#pragma once

#include <atomic>

namespace Quorvane::Loomwork
{

// One word that several threads read and write whole, with no ordering between them: a value
// that the audio thread's deliveries change while the message thread reads or edits it. Reads
// give the old or the new value, never a torn one. It reads and assigns like the plain value, and
// copying a record that holds it copies the current value.
template <typename Value>
class SharedValue
{
public:
    static_assert (std::atomic<Value>::is_always_lock_free);

    constexpr SharedValue (Value initial = Value {}) noexcept : value (initial) {}
    SharedValue (const SharedValue& other) noexcept : value (other.load()) {}

    SharedValue& operator= (const SharedValue& other) noexcept
    {
        store (other.load());
        return *this;
    }

    SharedValue& operator= (Value newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    operator Value() const noexcept { return load(); }

    [[nodiscard]] Value load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (Value newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<Value> value;
};

} // namespace Quorvane::Loomwork

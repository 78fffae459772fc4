#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Quorvane::Nimbrel::Plugin
{

// Hands objects that the audio thread replaced over to the message thread, which frees them.
// One producer (the audio thread) and one consumer (the message thread, or the destructor once
// the audio thread is gone). Fixed capacity: pushing never locks, allocates or frees; a producer
// that needs several slots asks `freeSlots` first and keeps the old objects when there is no room.
class RetireQueue
{
public:
    static constexpr std::size_t capacity = 64;

    RetireQueue() = default;
    ~RetireQueue() { drain(); }

    RetireQueue (const RetireQueue&) = delete;
    RetireQueue& operator= (const RetireQueue&) = delete;

    // Audio thread.
    [[nodiscard]] std::size_t freeSlots() const noexcept
    {
        return capacity - (writeIndex.load (std::memory_order_relaxed) - readIndex.load (std::memory_order_acquire));
    }

    // Audio thread. False when full (the object then stays the caller's). A null object is accepted.
    template <typename Object>
    bool retire (Object* object) noexcept
    {
        if (object == nullptr)
            return true;

        return push ({ object, [] (void* o) { delete static_cast<Object*> (o); } });
    }

    // Message thread: frees every retired object, oldest first. Returns how many.
    std::size_t drain()
    {
        std::size_t count = 0;
        auto read = readIndex.load (std::memory_order_relaxed);

        while (read != writeIndex.load (std::memory_order_acquire))
        {
            auto& entry = entries[read % capacity];
            entry.destroy (entry.object);
            entry = {};
            readIndex.store (++read, std::memory_order_release);
            ++count;
        }

        return count;
    }

    [[nodiscard]] std::size_t size() const noexcept
    {
        return writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    }

private:
    struct Entry
    {
        void* object = nullptr;
        void (*destroy) (void*) = nullptr;
    };

    bool push (Entry entry) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);

        if (write - readIndex.load (std::memory_order_acquire) >= capacity)
            return false;

        entries[write % capacity] = entry;
        writeIndex.store (write + 1, std::memory_order_release);
        return true;
    }

    std::array<Entry, capacity> entries {};
    std::atomic<std::size_t> readIndex { 0 };
    std::atomic<std::size_t> writeIndex { 0 };
};

} // namespace Quorvane::Nimbrel::Plugin

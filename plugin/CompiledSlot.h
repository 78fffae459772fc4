#pragma once

#include "plugin/RetireQueue.h"

#include <atomic>
#include <memory>

namespace Quorvane::Nimbrel::Plugin
{

// One compiled object that the audio thread runs: `pending` is written by the compiler thread,
// `current` belongs to the audio thread. Every object has exactly one owner at a time: the
// compiler thread gets back a pending object the audio thread never took, and the audio thread
// hands the object it replaces to the retire queue.
template <typename Object>
class CompiledSlot
{
public:
    CompiledSlot() = default;
    ~CompiledSlot() { destroyAll(); }

    CompiledSlot (const CompiledSlot&) = delete;
    CompiledSlot& operator= (const CompiledSlot&) = delete;

    // Compiler thread. A null object publishes nothing new: the current object stays. Returns the
    // pending object this one replaces, which the audio thread never took.
    std::unique_ptr<Object> publish (std::unique_ptr<Object> object)
    {
        return std::unique_ptr<Object> (pending.exchange (object.release(), std::memory_order_acq_rel));
    }

    // Audio thread: moves a pending object in and retires the one it replaces. The caller made
    // sure the queue has room. Returns whether something was swapped in.
    bool swapIn (RetireQueue& retired) noexcept
    {
        auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);

        if (next == nullptr)
            return false;

        retired.retire (current.exchange (next, std::memory_order_acq_rel));
        return true;
    }

    // Audio thread (or any thread while no block runs).
    [[nodiscard]] Object* getCurrent() const noexcept { return current.load (std::memory_order_acquire); }
    [[nodiscard]] bool hasPending() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    // Only when the audio thread cannot run (destruction).
    void destroyAll()
    {
        delete pending.exchange (nullptr);
        delete current.exchange (nullptr);
    }

private:
    std::atomic<Object*> pending { nullptr };
    std::atomic<Object*> current { nullptr };
};

} // namespace Quorvane::Nimbrel::Plugin

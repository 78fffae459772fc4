/*
 * Passes pointer events between two threads without locks: the producer fills a slot, then
 * publishes it with a release store of `written`; the consumer returns it by advancing `read`.
 */
#include "ui/canvas/CanvasPointerEventRing.h"

namespace Quorvane::Nimbrel::UI
{

bool CanvasPointerEventRing::push (const CanvasPointerEvent& event) noexcept
{
    const auto end = written.load (std::memory_order_relaxed);
    // Unsigned subtraction gives the fill level even after `written` has wrapped past zero and
    // `read` has not.
    if (end - read.load (std::memory_order_acquire) >= capacity)
        return false;
    events[end & (capacity - 1)] = event;
    written.store (end + 1, std::memory_order_release);
    return true;
}

const CanvasPointerEvent* CanvasPointerEventRing::peek() const noexcept
{
    const auto start = read.load (std::memory_order_relaxed);
    if (start == written.load (std::memory_order_acquire))
        return nullptr;
    return &events[start & (capacity - 1)];
}

void CanvasPointerEventRing::pop() noexcept
{
    const auto start = read.load (std::memory_order_relaxed);
    if (start != written.load (std::memory_order_acquire))
        read.store (start + 1, std::memory_order_release);
}

} // namespace Quorvane::Nimbrel::UI

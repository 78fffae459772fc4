#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// One pointer event as the message thread received it: where the pointer was, and what happened
// there.
struct CanvasPointerEvent
{
    enum class Kind : std::uint8_t { move, press, release, wheel };

    Kind kind = Kind::move;
    std::uint8_t button = 0;      // press and release
    bool doubleClick = false;     // press: the system counted it as the second of a double click
    bool positioned = false;      // false: no pointer position was ever given (headless frames)
    float x = 0.0f, y = 0.0f;     // canvas coordinates
    float wheelX = 0.0f, wheelY = 0.0f;   // wheel: notches
};

// A fixed single-producer, single-consumer queue of pointer events: the message thread pushes,
// the render thread's frames take them in order. Neither side ever waits or allocates; a full
// queue refuses the event and the producer says so.
class CanvasPointerEventRing
{
public:
    // Enough for several seconds of pointer motion between two frames.
    static constexpr std::size_t capacity = 1024;

    // Producer only. False when the queue is full (the event is not queued).
    [[nodiscard]] bool push (const CanvasPointerEvent& event) noexcept;

    // Consumer only: the oldest event not yet taken, or null when there is none.
    [[nodiscard]] const CanvasPointerEvent* peek() const noexcept;
    // Consumer only: takes the event `peek` returned.
    void pop() noexcept;

private:
    static_assert ((capacity & (capacity - 1)) == 0, "the indices wrap by masking");

    std::array<CanvasPointerEvent, capacity> events {};
    // Counters that only grow (wrapping at 2^32, a multiple of the capacity): `written` by the
    // producer, `read` by the consumer.
    std::atomic<std::uint32_t> written { 0 }, read { 0 };
};

} // namespace Quorvane::Nimbrel::UI

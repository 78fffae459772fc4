#pragma once

#include <atomic>
#include <thread>

namespace Quorvane::Nimbrel::Plugin
{

// Lets the compiler thread publish several compiled objects as one group, which the audio thread
// takes whole: never a part of one group with a part of another. The audio thread never waits: a
// block that meets a publish under way takes nothing new and runs on with the group it has. The
// compiler thread waits only for the few exchanges of a take that is under way.
class GroupPublishGate
{
public:
    // Audio thread: true when no publish is under way; then `endTake` must follow.
    [[nodiscard]] bool tryBeginTake() noexcept
    {
        taking.store (true, std::memory_order_seq_cst);

        if (publishing.load (std::memory_order_seq_cst))
        {
            taking.store (false, std::memory_order_release);
            return false;
        }

        return true;
    }

    void endTake() noexcept { taking.store (false, std::memory_order_release); }

    // Compiler thread (the only publisher).
    void beginPublish() noexcept
    {
        publishing.store (true, std::memory_order_seq_cst);

        while (taking.load (std::memory_order_seq_cst))
            std::this_thread::yield();
    }

    void endPublish() noexcept { publishing.store (false, std::memory_order_release); }

    class ScopedPublish
    {
    public:
        explicit ScopedPublish (GroupPublishGate& gateToHold) noexcept : gate (gateToHold) { gate.beginPublish(); }
        ~ScopedPublish() { gate.endPublish(); }
        ScopedPublish (const ScopedPublish&) = delete;
        ScopedPublish& operator= (const ScopedPublish&) = delete;

    private:
        GroupPublishGate& gate;
    };

private:
    std::atomic<bool> taking { false }, publishing { false };
};

} // namespace Quorvane::Nimbrel::Plugin

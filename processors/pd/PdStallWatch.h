#pragma once

#include <chrono>

namespace Quorvane::Nimbrel::Processors
{

// Decides when a Pd child at real time is put back to an ordinary priority, and when it gets real
// time again. A child that keeps a tick's answer waiting while it runs the whole time (a patch in
// an endless loop, or busy far beyond its block) holds a processor above everything ordinary: it
// is lowered once the answer is `stalledAfter` late. A child that is late without running (it
// waited for the processor, for memory, for a stop signal) is no danger to anyone and keeps its
// priority. A lowered child that then answers every tick within `stalledAfter` for `regainedAfter`
// is no longer stuck: it gets its real time back.
//
// The times are given by the caller (the steady clock, and the child's processor time), so that
// the decisions can be checked without waiting. One thread only (the engine's exchange thread).
class PdStallWatch
{
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    static constexpr std::chrono::milliseconds stalledAfter { 100 };
    static constexpr std::chrono::milliseconds regainedAfter { 2000 };
    // The part of a late answer's wait that the child must have run for to count as stuck. A
    // child at real time that is stuck runs nearly all of it (the kernel keeps 5 % of each second
    // for ordinary tasks); a child that only waited runs a few percent.
    static constexpr double stuckRunningShare = 0.5;

    // A tick went to the child at `now`, when it had run `childProcessorTime` in all.
    void tickSent (Clock::time_point now, Duration childProcessorTime) noexcept;
    // The answer came: one later than `stalledAfter` starts the run of prompt answers again.
    void tickAnswered (Clock::time_point now) noexcept;

    // While an answer is out: whether it is `stalledAfter` late.
    [[nodiscard]] bool isLate (Clock::time_point now) const noexcept;
    // Whether it is late and the child ran for most of the time it kept it waiting. Asked of a
    // child at real time only.
    [[nodiscard]] bool isStuck (Clock::time_point now, Duration childProcessorTime) const noexcept;
    // Whether every answer since the last late one (or the last stall) came within `stalledAfter`,
    // for `regainedAfter` or longer, and none is late now.
    [[nodiscard]] bool answersPromptlyAgain (Clock::time_point now) const noexcept;
    // The child was lowered at `now`: it earns real time back from its next prompt answers.
    void noteLowered (Clock::time_point now) noexcept;

private:
    bool waiting = false;
    Clock::time_point sentAt {};
    Duration processorTimeAtSend {};
    Clock::time_point promptSince {};
};

} // namespace Quorvane::Nimbrel::Processors

/*
 * Judges a child from the times its caller passes in: tickSent stores the send time and the
 * child's processor time, and the queries compare later readings with them, while tickAnswered and
 * noteLowered restart the prompt run.
 */
#include "processors/pd/PdStallWatch.h"

namespace Quorvane::Nimbrel::Processors
{

void PdStallWatch::tickSent (Clock::time_point now, Duration childProcessorTime) noexcept
{
    waiting = true;
    sentAt = now;
    processorTimeAtSend = childProcessorTime;
}

void PdStallWatch::tickAnswered (Clock::time_point now) noexcept
{
    // Asked before the flag is cleared: isLate is false once waiting is, so a late answer would go
    // unnoticed.
    if (isLate (now))
        promptSince = now;
    waiting = false;
}

bool PdStallWatch::isLate (Clock::time_point now) const noexcept
{
    return waiting && now - sentAt >= stalledAfter;
}

bool PdStallWatch::isStuck (Clock::time_point now, Duration childProcessorTime) const noexcept
{
    if (! isLate (now))
        return false;
    const auto late = now - sentAt;
    const auto ran = childProcessorTime - processorTimeAtSend;
    return static_cast<double> (ran.count()) >= stuckRunningShare * static_cast<double> (std::chrono::duration_cast<Duration> (late).count());
}

bool PdStallWatch::answersPromptlyAgain (Clock::time_point now) const noexcept
{
    return ! isLate (now) && now - promptSince >= regainedAfter;
}

void PdStallWatch::noteLowered (Clock::time_point now) noexcept
{
    promptSince = now;
}

} // namespace Quorvane::Nimbrel::Processors

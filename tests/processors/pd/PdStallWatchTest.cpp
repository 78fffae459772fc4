// When a Pd child at real time is lowered for keeping an answer waiting, and when it gets its real
// time back, on a clock the test moves by hand.

#include "processors/pd/PdStallWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Quorvane::Nimbrel::Processors::PdStallWatch;
using namespace std::chrono_literals;

namespace
{
    // A tick sent at `start`, answered `answerAfter` later, the child running for `ran` of that time;
    // whether the watch took it for stuck at any millisecond of the wait.
    bool pdStallWatchLowers (PdStallWatch& watch, PdStallWatch::Clock::time_point start, std::chrono::milliseconds answerAfter,
                             std::chrono::milliseconds ran)
    {
        watch.tickSent (start, 0ms);
        bool lowered = false;
        for (auto waited = 0ms; waited < answerAfter && ! lowered; waited += 1ms)
        {
            const auto running = ran * waited.count() / answerAfter.count();
            lowered = watch.isStuck (start + waited, running);
        }
        if (lowered)
            watch.noteLowered (start + answerAfter);
        watch.tickAnswered (start + answerAfter);
        return lowered;
    }
} // namespace

// A child that keeps an answer waiting while it runs the whole time (an endless loop, a patch
// busy for 145 ms once) is lowered as its answer is 100 ms late; one that is late without running
// (it waited for a processor on a loaded machine) keeps its priority, however late.
TEST (PdStallWatch, LowersAChildThatRunsWithoutAnsweringNotOneThatWaits)
{
    struct Case { const char* name; std::chrono::milliseconds answerAfter, ran; bool lowered; };
    const std::vector<Case> cases {
        { "in time", 3ms, 3ms, false },
        { "busy for 99 ms", 99ms, 99ms, false },
        { "busy for 145 ms", 145ms, 145ms, true },
        { "stuck for 5 s", 5000ms, 4750ms, true },
        { "late 145 ms, running 5 ms of it", 145ms, 5ms, false },
        { "late 2 s, running a tenth of it", 2000ms, 200ms, false },
        { "late 300 ms, running 60 % of it", 300ms, 180ms, true },
    };
    for (const auto& c : cases)
    {
        PdStallWatch watch;
        EXPECT_EQ (pdStallWatchLowers (watch, PdStallWatch::Clock::time_point {} + 1h, c.answerAfter, c.ran), c.lowered) << c.name;
    }
}

// A lowered child gets real time back once every answer for 2 s came within 100 ms; a late one on
// the way starts the 2 s again, and a child that never answers never gets it back.
TEST (PdStallWatch, ALoweredChildThatAnswersInTimeForAWhileGetsRealTimeBack)
{
    const auto start = PdStallWatch::Clock::time_point {} + 1h;
    PdStallWatch watch;
    ASSERT_TRUE (pdStallWatchLowers (watch, start, 145ms, 145ms));

    // Answers every 10 ms, each within 2 ms.
    auto now = start + 145ms;
    const auto answerPromptlyUntil = [&] (PdStallWatch::Clock::time_point end)
    {
        bool regained = false;
        for (; now < end && ! regained; now += 10ms)
        {
            watch.tickSent (now, 0ms);
            watch.tickAnswered (now + 2ms);
            regained = watch.answersPromptlyAgain (now + 2ms);
        }
        return regained;
    };
    EXPECT_FALSE (answerPromptlyUntil (start + 145ms + 1900ms));
    // One answer 120 ms late (the child waited for a processor): the 2 s start again after it.
    EXPECT_FALSE (pdStallWatchLowers (watch, now, 120ms, 1ms));
    now += 120ms;
    const auto lateAnswered = now;
    EXPECT_FALSE (answerPromptlyUntil (lateAnswered + 1900ms));
    EXPECT_TRUE (answerPromptlyUntil (lateAnswered + 2100ms));
    EXPECT_GE (now - lateAnswered, 2000ms);

    // Lowered again, and stuck: an answer that is out and late never earns anything back.
    PdStallWatch stuck;
    stuck.tickSent (start, 0ms);
    ASSERT_TRUE (stuck.isStuck (start + 100ms, 100ms));
    stuck.noteLowered (start + 100ms);
    EXPECT_FALSE (stuck.answersPromptlyAgain (start + 10s));
}

#pragma once

#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

//==============================================================================
// A thread that runs background decodes one after another, and that its owner never waits for.
//
// A decode cannot be interrupted: the readers run to their end. So a decode that has used more CPU
// time than its budget is abandoned instead (`abandonRunningJobPast`): its answer is given at once
// as a failure with the reason, the thread is left to finish it alone and throw its result away,
// and the jobs still queued go on on a new thread. Destroying the worker drops the queued jobs and
// leaves the running one in the same way, without waiting.
//
// A job may name what it decodes (`key`) and carry the flag its decode watches to end early
// (`stop`, a child decode's `stop`). Jobs for what is no longer wanted are dropped
// (`dropJobsNotFor`): the queued ones unanswered, the running one with its flag set and its result
// thrown away, so that the job wanted runs next. The running job's flag is set too when the worker
// goes.
//
// Each job's answer is delivered exactly once, on the thread that decoded it or on the thread that
// abandoned it, so a delivery must hold nothing its owner frees: the jobs keep what they need
// by shared ownership.
//
// Threads left behind still run the project's code: the library waits for them (a bounded time)
// when it is unloaded, so that a host unloading the plug-in does not pull the code out from
// under them.
class BackgroundDecodeWorker
{
public:
    struct Job
    {
        std::function<BackgroundDecodeResult()> decode;
        std::function<void (BackgroundDecodeResult)> deliver;
        juce::String key {};                       // what it decodes; empty: never dropped
        std::shared_ptr<std::atomic<bool>> stop {};   // set to end its decode early; may be null
    };

    BackgroundDecodeWorker();
    // Returns at once: the queued jobs are dropped undelivered; the running one ends on its thread.
    ~BackgroundDecodeWorker();
    BackgroundDecodeWorker (const BackgroundDecodeWorker&) = delete;
    BackgroundDecodeWorker& operator= (const BackgroundDecodeWorker&) = delete;

    // Any thread.
    void add (Job job);

    // Any thread, holding nothing a delivery takes: when the running job has used more than
    // `cpuSecondsBudget` of CPU time, delivers `problem` as its answer, leaves it to its thread and
    // moves the queued jobs to a new one. True when a job was abandoned.
    bool abandonRunningJobPast (double cpuSecondsBudget, const juce::String& problem);

    // Any thread, holding nothing a delivery takes: drops every job with a key other than
    // `wantedKey` (all keyed jobs when it is empty), queued or running, and gives their keys. The
    // jobs dropped are never answered.
    std::vector<juce::String> dropJobsNotFor (const juce::String& wantedKey);

    // True while a job is queued or running (an abandoned one no longer counts).
    [[nodiscard]] bool isBusy() const;

    // The CPU time the running job has used so far, in seconds; 0 when none runs.
    [[nodiscard]] double getRunningJobCpuSeconds() const;

    // How many threads, of every worker, are still running an abandoned job (for tests).
    [[nodiscard]] static int getAbandonedThreadCount();

    // A process exiting with an editor open, before exit destroys what a decode uses: every
    // worker's thread is let go of as a destroyed worker's is (the running decode told to stop and
    // its result thrown away, the queue dropped), and this waits, a bounded time, until those
    // threads have ended. A job added afterwards is answered at once with the reason. Any thread.
    static void stopEveryDecodeForExit();

private:
    struct Lane;
    [[nodiscard]] static std::shared_ptr<Lane> startLane();
    static void letGo (Lane& lane);
    // Every lane started, for the exit; under the census's lock.
    [[nodiscard]] static std::vector<std::weak_ptr<Lane>>& everyLane();

    mutable std::mutex laneSwap;   // guards `lane` itself; taken before the lane's own lock
    std::shared_ptr<Lane> lane;
};

} // namespace Quorvane::Nimbrel::UI

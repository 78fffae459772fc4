#include "ui/canvas/BackgroundDecodeWorker.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* decodeWorkerFailedText = "This image could not be decoded: the file may be damaged.";
    constexpr const char* decodeWorkerNoThreadText = "This image could not be decoded now: no thread could be started for it.";
    // How long unloading the library waits for threads still finishing abandoned decodes; the
    // decodes themselves are bounded, this only keeps a stuck one from holding the host's exit.
    constexpr auto decodeThreadUnloadWait = std::chrono::seconds (5);
    constexpr auto decodeThreadUnloadPoll = std::chrono::milliseconds (2);
    // How long a process exiting with an editor open waits for the decodes it stopped.
    constexpr auto decodeThreadExitWait = std::chrono::seconds (1);

    // Every decode thread of the process, so that the library is not unloaded under one. Constant
    // data that nothing destroys: a host may exit, which runs the library's destructors, while
    // decode threads and the editors that own them still run.
    struct DecodeThreadCensus
    {
        std::mutex mutex;
        int live = 0;        // threads started and not ended
        int abandoned = 0;   // of them, those left to finish an abandoned decode
        int leaving = 0;     // of them, those whose worker let go of them: they end after their job
    };
    static_assert (std::is_trivially_destructible_v<DecodeThreadCensus>);
    constinit DecodeThreadCensus decodeThreadCensusData;

    DecodeThreadCensus& decodeThreadCensus()
    {
        return decodeThreadCensusData;
    }

    // Unloading the library waits (a bounded time) for the threads whose worker let go of them.
    // The idle or busy thread of a worker that still exists is not waited for: its worker belongs
    // to an editor that is still open, which happens only when the process exits with it open, and
    // such a thread ends with the process.
    void waitForLeavingDecodeThreads (std::chrono::steady_clock::duration bound)
    {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < giveUp)
        {
            {
                const std::scoped_lock lock (decodeThreadCensusData.mutex);
                if (decodeThreadCensusData.leaving == 0)
                    return;
            }
            std::this_thread::sleep_for (decodeThreadUnloadPoll);
        }
    }

    struct DecodeThreadUnloadGuard
    {
        ~DecodeThreadUnloadGuard() { waitForLeavingDecodeThreads (decodeThreadUnloadWait); }
    };
    const DecodeThreadUnloadGuard decodeThreadUnloadGuard;

    double cpuSecondsOf (clockid_t clock) noexcept
    {
        timespec now {};
        if (clock_gettime (clock, &now) != 0)
            return 0.0;
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }
} // namespace

//==============================================================================
// One thread and its queue. The thread holds the lane; the worker lets go of it when it abandons
// the thread or is destroyed.
struct BackgroundDecodeWorker::Lane
{
    std::mutex mutex;   // guards everything below; nothing is called under it
    std::condition_variable wake;
    std::deque<Job> queue;
    bool closed = false;          // the worker left: no more jobs; the thread ends after the running one
    bool countedAbandoned = false;
    bool running = false;
    clockid_t cpuClock {};
    double jobStartCpuSeconds = 0.0;
    std::shared_ptr<std::atomic<bool>> runningAnswered;   // set by whoever delivers the answer first
    std::function<void (BackgroundDecodeResult)> runningDeliver;
    juce::String runningKey;
    std::shared_ptr<std::atomic<bool>> runningStop;

    // Under `mutex`: the worker leaves; a running job is left to the thread.
    void close()
    {
        if (! closed)
        {
            const std::scoped_lock censusLock (decodeThreadCensus().mutex);
            ++decodeThreadCensus().leaving;
        }
        closed = true;
        if (running && ! countedAbandoned)
        {
            countedAbandoned = true;
            const std::scoped_lock censusLock (decodeThreadCensus().mutex);
            ++decodeThreadCensus().abandoned;
        }
    }

    // The thread: jobs one after another until the lane is closed.
    static void run (std::shared_ptr<Lane> lane)
    {
        pthread_setname_np (pthread_self(), "Nimbrel decode");
        {
            const std::scoped_lock lock (lane->mutex);
            pthread_getcpuclockid (pthread_self(), &lane->cpuClock);
        }
        while (lane->runNextJob())
        {
        }

        {
            const std::scoped_lock lock (lane->mutex);
            auto& census = decodeThreadCensus();
            const std::scoped_lock censusLock (census.mutex);
            if (lane->countedAbandoned)
                --census.abandoned;
            --census.leaving;
            --census.live;
        }
    }

    // False once the lane is closed and the thread should end.
    bool runNextJob()
    {
        Job job;
        std::shared_ptr<std::atomic<bool>> answered;
        {
            std::unique_lock lock (mutex);
            wake.wait (lock, [this] { return closed || ! queue.empty(); });
            if (closed)
                return false;
            job = std::move (queue.front());
            queue.pop_front();
            answered = std::make_shared<std::atomic<bool>> (false);
            runningAnswered = answered;
            runningDeliver = job.deliver;
            runningKey = job.key;
            runningStop = job.stop;
            jobStartCpuSeconds = cpuSecondsOf (cpuClock);
            running = true;
        }

        BackgroundDecodeResult result;
        try
        {
            result = job.decode();
        }
        catch (...)
        {
            result = { {}, decodeWorkerFailedText };   // the memory for the image, most likely
        }
        if (! answered->exchange (true) && job.deliver)
            job.deliver (std::move (result));

        const std::scoped_lock lock (mutex);
        running = false;
        runningAnswered.reset();
        runningDeliver = nullptr;
        runningKey.clear();
        runningStop.reset();
        return ! closed;
    }
};

//==============================================================================
BackgroundDecodeWorker::BackgroundDecodeWorker()
    : lane (startLane())
{
}

BackgroundDecodeWorker::~BackgroundDecodeWorker()
{
    letGo (*lane);
}

void BackgroundDecodeWorker::letGo (Lane& leaving)
{
    const std::scoped_lock lock (leaving.mutex);
    leaving.queue.clear();
    // The running job's result is thrown away.
    if (leaving.runningAnswered != nullptr)
        leaving.runningAnswered->store (true);
    if (leaving.runningStop != nullptr)
        leaving.runningStop->store (true);
    leaving.close();
    leaving.wake.notify_all();
}

std::vector<std::weak_ptr<BackgroundDecodeWorker::Lane>>& BackgroundDecodeWorker::everyLane()
{
    // Never destroyed: read at exit.
    static auto* const lanes = new std::vector<std::weak_ptr<Lane>>();
    return *lanes;
}

void BackgroundDecodeWorker::stopEveryDecodeForExit()
{
    std::vector<std::shared_ptr<Lane>> lanes;
    {
        const std::scoped_lock censusLock (decodeThreadCensus().mutex);
        for (const auto& lane : everyLane())
            if (auto running = lane.lock())
                lanes.push_back (std::move (running));
    }
    for (const auto& lane : lanes)
        letGo (*lane);
    lanes.clear();
    // A decode told to stop ends within its watch's next wake (50 ms); one that reads on for
    // longer is left to run rather than hold the exit.
    waitForLeavingDecodeThreads (decodeThreadExitWait);
}

std::shared_ptr<BackgroundDecodeWorker::Lane> BackgroundDecodeWorker::startLane()
{
    auto fresh = std::make_shared<Lane>();
    auto& census = decodeThreadCensus();
    {
        const std::scoped_lock censusLock (census.mutex);
        ++census.live;
        std::erase_if (everyLane(), [] (const std::weak_ptr<Lane>& lane) { return lane.expired(); });
        everyLane().push_back (fresh);
    }
    try
    {
        std::thread (&Lane::run, fresh).detach();
    }
    catch (...)
    {
        fresh->closed = true;   // its jobs are answered at once with the reason
        const std::scoped_lock censusLock (census.mutex);
        --census.live;
    }
    return fresh;
}

void BackgroundDecodeWorker::add (Job job)
{
    {
        const std::scoped_lock swap (laneSwap);
        const std::scoped_lock lock (lane->mutex);
        if (! lane->closed)
        {
            lane->queue.push_back (std::move (job));
            lane->wake.notify_all();
            return;
        }
    }
    if (job.deliver)
        job.deliver ({ {}, decodeWorkerNoThreadText });
}

bool BackgroundDecodeWorker::abandonRunningJobPast (double cpuSecondsBudget, const juce::String& problem)
{
    std::function<void (BackgroundDecodeResult)> deliver;
    std::shared_ptr<std::atomic<bool>> answered;
    std::deque<Job> queued;
    {
        const std::scoped_lock swap (laneSwap);
        {
            const std::scoped_lock lock (lane->mutex);
            if (! lane->running || lane->closed || cpuSecondsOf (lane->cpuClock) - lane->jobStartCpuSeconds <= cpuSecondsBudget)
                return false;
            deliver = lane->runningDeliver;
            answered = lane->runningAnswered;
            queued.swap (lane->queue);
            lane->close();
            lane->wake.notify_all();
        }
        // The queued jobs go on, in their order, on a thread of their own.
        lane = startLane();
        const std::scoped_lock lock (lane->mutex);
        lane->queue = std::move (queued);
        lane->wake.notify_all();
    }

    if (answered != nullptr && ! answered->exchange (true) && deliver)
        deliver ({ {}, problem });
    return true;
}

std::vector<juce::String> BackgroundDecodeWorker::dropJobsNotFor (const juce::String& wantedKey)
{
    std::vector<juce::String> dropped;
    const auto unwanted = [&wantedKey] (const juce::String& key) { return key.isNotEmpty() && key != wantedKey; };
    const std::scoped_lock swap (laneSwap);
    const std::scoped_lock lock (lane->mutex);
    auto& queue = lane->queue;
    for (auto job = queue.begin(); job != queue.end();)
    {
        if (! unwanted (job->key))
        {
            ++job;
            continue;
        }
        dropped.push_back (job->key);
        job = queue.erase (job);
    }
    // The running job is dropped unless its answer is on its way already.
    if (lane->running && unwanted (lane->runningKey) && lane->runningAnswered != nullptr && ! lane->runningAnswered->exchange (true))
    {
        if (lane->runningStop != nullptr)
            lane->runningStop->store (true);
        dropped.push_back (lane->runningKey);
    }
    return dropped;
}

bool BackgroundDecodeWorker::isBusy() const
{
    const std::scoped_lock swap (laneSwap);
    const std::scoped_lock lock (lane->mutex);
    return lane->running || ! lane->queue.empty();
}

double BackgroundDecodeWorker::getRunningJobCpuSeconds() const
{
    const std::scoped_lock swap (laneSwap);
    const std::scoped_lock lock (lane->mutex);
    return lane->running ? cpuSecondsOf (lane->cpuClock) - lane->jobStartCpuSeconds : 0.0;
}

int BackgroundDecodeWorker::getAbandonedThreadCount()
{
    const std::scoped_lock censusLock (decodeThreadCensus().mutex);
    return decodeThreadCensus().abandoned;
}

} // namespace Quorvane::Nimbrel::UI

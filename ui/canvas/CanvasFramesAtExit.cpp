#include "ui/canvas/CanvasFramesAtExit.h"

#include "presets/PresetLibraryIndex.h"
#include "ui/canvas/BackgroundDecodeWorker.h"
#include "ui/canvas/GraphCanvasComponent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // How long an exit off the message thread waits for a frame under way to end. A frame still
    // compiling its shaders on a loaded machine takes seconds; one that takes longer is left to
    // run, rather than the process never ending.
    constexpr auto frameEndWaitAtExit = std::chrono::seconds (20);

    struct EnrolledCanvases
    {
        std::mutex mutex;
        std::vector<GraphCanvasComponent*> canvases;

        // An exit off the message thread: set once, never cleared.
        std::atomic<bool> framesStopped { false };
        // Frames (and context creations) under way, under `mutex` when they end.
        std::atomic<int> framesUnderWay { 0 };
        std::condition_variable frameEnded;
    };

    // Never destroyed: a host may close an editor from its own destructors, after exit ran this
    // library's, and a render thread stopped for exit waits on nothing that exit destroys.
    EnrolledCanvases& enrolledCanvases()
    {
        static auto* const enrolled = new EnrolledCanvases();
        return *enrolled;
    }

    void stopEnrolledCanvasFramesAtExit()
    {
        (void) stopEnrolledCanvasFrames();
    }

    void registerExitHook()
    {
        (void) std::atexit (stopEnrolledCanvasFramesAtExit);
    }

    [[noreturn]] void stayUntilTheProcessEnds()
    {
        for (;;)
            std::this_thread::sleep_for (std::chrono::hours (1));
    }

    // Off the message thread: no frame starts from now on, and the one under way (if any) ends
    // at its end; waits for it, a bounded time.
    void stopFramesWithoutTheMessageThread()
    {
        auto& enrolled = enrolledCanvases();
        // Sequentially consistent with the frames' count (see CanvasFrameWorkAtExit): either a
        // frame starting sees the stop, or this sees the frame and waits for its end.
        enrolled.framesStopped = true;
        std::unique_lock lock (enrolled.mutex);
        (void) enrolled.frameEnded.wait_for (lock, frameEndWaitAtExit, [&] { return enrolled.framesUnderWay.load() == 0; });
    }

    int closeEnrolledCanvases()
    {
        // Copied under the lock and stopped outside it: a close waits for a frame already drawing.
        std::vector<GraphCanvasComponent*> canvases;
        {
            auto& enrolled = enrolledCanvases();
            const std::scoped_lock lock (enrolled.mutex);
            canvases = enrolled.canvases;
        }
        for (auto* canvas : canvases)
            canvas->stopFramesForClose();
        return static_cast<int> (canvases.size());
    }
} // namespace

void enrolCanvasFramesForExit (GraphCanvasComponent& canvas)
{
    auto& enrolled = enrolledCanvases();
    bool first = false;
    {
        const std::scoped_lock lock (enrolled.mutex);
        first = enrolled.canvases.empty();
        enrolled.canvases.push_back (&canvas);
    }
    // After every static the library made so far (the driver's come with the context: see
    // `renewCanvasFramesExitHook`).
    if (first)
        registerExitHook();
}

void withdrawCanvasFramesFromExit (GraphCanvasComponent& canvas)
{
    auto& enrolled = enrolledCanvases();
    const std::scoped_lock lock (enrolled.mutex);
    std::erase (enrolled.canvases, &canvas);
}

void renewCanvasFramesExitHook()
{
    // Each registration adds one call at exit; the hook does its work once.
    registerExitHook();
}

int stopEnrolledCanvasFrames()
{
    int closed = 0;
    if (juce::MessageManager::existsAndIsCurrentThread())
        closed = closeEnrolledCanvases();
    else
        stopFramesWithoutTheMessageThread();

    // The open editors' preset list would go on reading the factory list, and their background
    // decodes would deliver their images, through the statics exit destroys next.
    Presets::stopSharedPresetIndexing();
    BackgroundDecodeWorker::stopEveryDecodeForExit();
    return closed;
}

bool areCanvasFramesStoppedForExit() noexcept
{
    return enrolledCanvases().framesStopped.load();
}

CanvasFrameWorkAtExit::CanvasFrameWorkAtExit()
{
    auto& enrolled = enrolledCanvases();
    ++enrolled.framesUnderWay;
    if (! enrolled.framesStopped.load())
        return;
    {
        const std::scoped_lock lock (enrolled.mutex);
        --enrolled.framesUnderWay;
    }
    enrolled.frameEnded.notify_all();
    stayUntilTheProcessEnds();
}

CanvasFrameWorkAtExit::~CanvasFrameWorkAtExit()
{
    auto& enrolled = enrolledCanvases();
    {
        const std::scoped_lock lock (enrolled.mutex);
        --enrolled.framesUnderWay;
    }
    if (! enrolled.framesStopped.load())
        return;
    enrolled.frameEnded.notify_all();
    stayUntilTheProcessEnds();
}

} // namespace Quorvane::Nimbrel::UI

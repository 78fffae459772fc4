#include "ui/canvas/CanvasFramesAtExit.h"

#include "ui/canvas/GraphCanvasComponent.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    struct EnrolledCanvases
    {
        std::mutex mutex;
        std::vector<GraphCanvasComponent*> canvases;
        bool exitHookRegistered = false;
    };

    // Never destroyed: a host may close an editor from its own destructors, after exit ran this
    // library's.
    EnrolledCanvases& enrolledCanvases()
    {
        static auto* const enrolled = new EnrolledCanvases();
        return *enrolled;
    }

    void stopEnrolledCanvasFramesAtExit()
    {
        (void) stopEnrolledCanvasFrames();
    }
} // namespace

void enrolCanvasFramesForExit (GraphCanvasComponent& canvas)
{
    auto& enrolled = enrolledCanvases();
    const std::scoped_lock lock (enrolled.mutex);
    enrolled.canvases.push_back (&canvas);
    // Registered with the first canvas, after every static the library made before it: exit
    // runs its hooks last-registered first, so the frames stop before those statics go.
    if (! enrolled.exitHookRegistered)
        enrolled.exitHookRegistered = std::atexit (stopEnrolledCanvasFramesAtExit) == 0;
}

void withdrawCanvasFramesFromExit (GraphCanvasComponent& canvas)
{
    auto& enrolled = enrolledCanvases();
    const std::scoped_lock lock (enrolled.mutex);
    std::erase (enrolled.canvases, &canvas);
}

int stopEnrolledCanvasFrames()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return 0;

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

} // namespace Quorvane::Nimbrel::UI

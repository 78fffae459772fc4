#pragma once

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasComponent;

// The canvases whose frames still run, stopped for good when the process exits with one open.
//
// exit() runs its handlers last-registered first: the library's destructors, the OpenGL driver's
// (registered when the driver loaded, as the first context was made, and as its first frames
// compiled their shaders), and then the window system's own, the OpenGL library's among them. A
// canvas's render thread would go on drawing through them: inside the driver whose objects are
// gone, or making its context current, which holds the display's lock while it waits for the
// OpenGL library's, which that library's destructor holds while it waits for the display's. So
// exit runs a hook of this library before any of them: registered with the first canvas, and
// again each time a context is made and once it drew its first frame, after the driver's objects.
//
// The hook stops the frames of every open canvas:
// - on the message thread, as a close does (the contexts let go, their windows with them);
// - on any other thread, while the message thread goes on, without touching a component: the one
//   render thread of the contexts stops at the next edge of a frame (its start, its end, a
//   context's creation) and stays there until the process has ended, and the hook waits for a
//   frame under way to reach its end. The canvases' timers do nothing from then on.
// Either way it then stops the preset list's indexing thread and the background decodes, and
// waits for their threads.

// Message thread: once the canvas is made, and first thing of its destructor.
void enrolCanvasFramesForExit (GraphCanvasComponent& canvas);
void withdrawCanvasFramesFromExit (GraphCanvasComponent& canvas);

// Render thread: a context was made, or drew its first frame. Registers the hook again, so that it
// runs before whatever the driver registered up to now.
void renewCanvasFramesExitHook();

// What exit runs: stops the frames of every canvas enrolled (see above), the indexing and the
// decodes. Returns how many canvases it closed on the message thread; none on another thread.
int stopEnrolledCanvasFrames();

// Whether an exit off the message thread stopped the frames; any thread.
[[nodiscard]] bool areCanvasFramesStoppedForExit() noexcept;

// Render thread: brackets a frame or a context's creation. Once the frames are stopped for exit,
// neither its start nor its end returns: the thread stays there until the process has ended.
class CanvasFrameWorkAtExit
{
public:
    CanvasFrameWorkAtExit();
    ~CanvasFrameWorkAtExit();

    CanvasFrameWorkAtExit (const CanvasFrameWorkAtExit&) = delete;
    CanvasFrameWorkAtExit& operator= (const CanvasFrameWorkAtExit&) = delete;
};

} // namespace Quorvane::Nimbrel::UI

#pragma once

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasComponent;

// The canvases whose frames still run, stopped for good when the process exits with one open.
//
// exit() runs the library's destructors and then the window system's own, the OpenGL library's
// among them, while a canvas's render thread would go on drawing. A frame that makes its context
// current then holds the display's lock and waits for the OpenGL library's, which that library's
// destructor holds while it waits for the display's: the process never ends. So the first thing
// exit runs of this library stops every open canvas's frames as its close does, on the thread
// that exits when that is the message thread.

// Message thread: once the canvas is made, and first thing of its destructor.
void enrolCanvasFramesForExit (GraphCanvasComponent& canvas);
void withdrawCanvasFramesFromExit (GraphCanvasComponent& canvas);

// What exit runs (also called by tests): stops the frames of every canvas enrolled. Returns how
// many it stopped; none when the calling thread is not the message thread, whose components a
// close would touch while that thread runs on.
int stopEnrolledCanvasFrames();

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include <optional>

namespace Quorvane::Nimbrel::UI
{

// Whether this machine can give the canvas the OpenGL it draws with: a 3.2 core context.

struct OpenGLVersion
{
    int major = 0;
    int minor = 0;

    friend bool operator== (const OpenGLVersion&, const OpenGLVersion&) = default;
};

// The version at the start of a desktop GL_VERSION text ("4.5 (Core Profile) Mesa 22.3.6" gives
// 4.5); none for a null or unreadable text or an OpenGL ES one.
[[nodiscard]] std::optional<OpenGLVersion> parseOpenGLVersion (const char* versionText) noexcept;
[[nodiscard]] bool isCanvasOpenGLVersion (OpenGLVersion version) noexcept;   // 3.2 or later

// Asks the display for a 3.2 core-profile context on a small hidden window, makes it current and
// returns the version the context reports; none without a display, without the context-creation
// extension, or when no such context can be made. Message thread; takes tens of milliseconds,
// more the first time the driver loads. The first probe that makes its context keeps its display
// connection open until `releaseKeptProbeDisplay`, so that the driver stays loaded for the canvas.
[[nodiscard]] std::optional<OpenGLVersion> probeCanvasOpenGLContext();

// Closes the connection that a probe kept, if any; the next probe that makes its context keeps
// one again. Message thread, once no canvas draws: when the plug-in's framework shuts down (its
// last instance is gone and the host may unload it). Each load has a connection of its own to
// keep, so one left open at an unload stayed open, with the driver's state for it, for good.
void releaseKeptProbeDisplay();

} // namespace Quorvane::Nimbrel::UI

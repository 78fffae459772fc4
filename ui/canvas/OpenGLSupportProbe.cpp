// Kept out of the folder's unity groups: the X11 headers define macros (None, Bool, Status, ...)
// that would leak into the files compiled with it. Nothing of JUCE is included here.

#include "ui/canvas/OpenGLSupportProbe.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // X errors during the probe (a refused context raises one) are noted instead of ending the
    // process, as the default handler would.
    bool probeXErrorSeen = false;

    // The connection of the first probe that made its context, kept open until the plug-in's
    // framework shuts down (`releaseKeptProbeDisplay`): closing it unloads the OpenGL driver the context loaded (with a software renderer, a large
    // library and its compiler), which the canvas's own context would load again a moment later.
    Display* keptProbeDisplay = nullptr;

    int noteProbeXError (Display*, XErrorEvent*)
    {
        probeXErrorSeen = true;
        return 0;
    }

    using CreateContextAttribs = GLXContext (*) (Display*, GLXFBConfig, GLXContext, Bool, const int*);

    // The pieces the probe made, released in reverse order whichever step failed.
    struct ProbeResources
    {
        Display* display = nullptr;
        GLXFBConfig* configs = nullptr;
        XVisualInfo* visual = nullptr;
        Colormap colourmap = 0;
        Window window = 0;
        GLXContext context = nullptr;
        XErrorHandler previousHandler = nullptr;
        bool keepDisplay = false;   // set once the context was made current

        ~ProbeResources()
        {
            if (display == nullptr)
                return;

            if (context != nullptr)
            {
                glXMakeContextCurrent (display, None, None, nullptr);
                glXDestroyContext (display, context);
            }
            if (window != 0)
                XDestroyWindow (display, window);
            if (colourmap != 0)
                XFreeColormap (display, colourmap);
            if (visual != nullptr)
                XFree (visual);
            if (configs != nullptr)
                XFree (configs);

            XSync (display, False);
            XSetErrorHandler (previousHandler);

            if (keepDisplay && keptProbeDisplay == nullptr)
                keptProbeDisplay = display;
            else
                XCloseDisplay (display);
        }
    };
} // namespace

std::optional<OpenGLVersion> parseOpenGLVersion (const char* versionText) noexcept
{
    if (versionText == nullptr || std::strncmp (versionText, "OpenGL ES", 9) == 0)
        return std::nullopt;

    char* end = nullptr;
    const auto major = std::strtol (versionText, &end, 10);

    if (end == versionText || *end != '.' || major <= 0 || major > 99)
        return std::nullopt;

    const char* minorText = end + 1;
    const auto minor = std::strtol (minorText, &end, 10);

    if (end == minorText || minor < 0 || minor > 99)
        return std::nullopt;

    return OpenGLVersion { static_cast<int> (major), static_cast<int> (minor) };
}

bool isCanvasOpenGLVersion (OpenGLVersion version) noexcept
{
    return version.major > 3 || (version.major == 3 && version.minor >= 2);
}

std::optional<OpenGLVersion> probeCanvasOpenGLContext()
{
    ProbeResources probe;
    probe.display = XOpenDisplay (nullptr);

    if (probe.display == nullptr)
        return std::nullopt;

    probeXErrorSeen = false;
    probe.previousHandler = XSetErrorHandler (&noteProbeXError);
    const auto screen = DefaultScreen (probe.display);

    const int configAttributes[] = { GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                     GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                     GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, True, None };
    int configCount = 0;
    probe.configs = glXChooseFBConfig (probe.display, screen, configAttributes, &configCount);

    if (probe.configs == nullptr || configCount <= 0)
        return std::nullopt;

    const auto createContext = reinterpret_cast<CreateContextAttribs> (
        glXGetProcAddressARB (reinterpret_cast<const GLubyte*> ("glXCreateContextAttribsARB")));

    if (createContext == nullptr)
        return std::nullopt;

    probe.visual = glXGetVisualFromFBConfig (probe.display, probe.configs[0]);

    if (probe.visual == nullptr)
        return std::nullopt;

    const auto root = RootWindow (probe.display, screen);
    probe.colourmap = XCreateColormap (probe.display, root, probe.visual->visual, AllocNone);
    XSetWindowAttributes windowAttributes {};
    windowAttributes.colormap = probe.colourmap;
    windowAttributes.border_pixel = 0;
    // Never mapped: it only gives the context a drawable to be current on.
    probe.window = XCreateWindow (probe.display, root, 0, 0, 4, 4, 0, probe.visual->depth, InputOutput,
                                  probe.visual->visual, CWColormap | CWBorderPixel, &windowAttributes);

    const int contextAttributes[] = { GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                      GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None };
    probe.context = createContext (probe.display, probe.configs[0], nullptr, True, contextAttributes);
    XSync (probe.display, False);

    if (probe.context == nullptr || probeXErrorSeen || probe.window == 0)
        return std::nullopt;

    if (! glXMakeContextCurrent (probe.display, probe.window, probe.window, probe.context))
        return std::nullopt;

    probe.keepDisplay = true;
    return parseOpenGLVersion (reinterpret_cast<const char*> (glGetString (GL_VERSION)));
}

void releaseKeptProbeDisplay()
{
    if (auto* display = keptProbeDisplay)
    {
        keptProbeDisplay = nullptr;
        XCloseDisplay (display);
    }
}

} // namespace Quorvane::Nimbrel::UI

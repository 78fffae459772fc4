#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;

// The canvas's icons (the view's menu icons and the drawn panel glyph) drawn into square images
// once per process: every view shows the same embedded icons, so the first view's drawables stand
// for all, and a canvas starting again (a window reopened, a second editor) only uploads them.
// An icon the view does not have is a null image. The images are kept until JUCE shuts down (the
// plug-in's last instance unloaded), which frees them.
//
// Any thread: the images are made under a lock of their own, and handed out as shared handles
// that nobody writes to.
[[nodiscard]] std::vector<juce::Image> canvasIconImages (const GraphCanvasHost& host);

// How many icon images this process drew (diagnostics).
[[nodiscard]] int canvasIconImagesMade() noexcept;

} // namespace Quorvane::Nimbrel::UI

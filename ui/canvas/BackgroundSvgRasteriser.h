#pragma once

#include "ui/canvas/FrontPanelBackgroundDecoding.h"

namespace Quorvane::Nimbrel::UI
{

// Draws an SVG background with librsvg: a memory-safe rasteriser that limits the elements it loads
// and the references it follows, and refuses nesting deeper than 256. It is given the prepared text
// alone (`prepareBackgroundSvgText`), with no base file, so it reads nothing outside those bytes,
// and the images it embeds are the background reader's own PNGs. The raster is
// `backgroundSvgRasterSize` of the document's intrinsic size (its width and height, else its
// viewBox), with the drawing fitted and centred in it.
//
// The drawing is bounded by the CPU time it may take: past `backgroundSvgDrawingCpuSeconds` of this
// thread's time spent drawing it stops at its next drawing operation and the SVG is refused with
// the reason, so that even a decode nobody waits for any more ends soon. Reading the text is
// bounded by its caps on size, elements and style rules.
//
// Any thread; each call has its own rasteriser state. It runs in the decoder program, whose whole
// CPU budget (`backgroundDecodeCpuBudgetSeconds`) is above this, so that a drawing stopped here is
// answered with this reason before the program is killed for its time; the margin is what
// reading the text and starting the program take.
inline constexpr double backgroundSvgDrawingCpuSeconds = 4.0;

[[nodiscard]] BackgroundDecodeResult rasteriseBackgroundSvg (const void* data, std::size_t size);

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/GraphCanvasHost.h"

namespace Quorvane::Nimbrel::UI
{

// Reads what an Edit Graph frame draws from the graph view into `scene` (its vectors keep their
// capacity). Render thread, with the view's model lock held: only the host's frame reads.
void fillCanvasGraphScene (CanvasGraphScene& scene, const GraphCanvasHost& view);

} // namespace Quorvane::Nimbrel::UI

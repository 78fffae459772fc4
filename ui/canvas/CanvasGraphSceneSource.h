#pragma once

#include "ui/canvas/CanvasGraphScene.h"

namespace Quorvane::Nimbrel::UI
{

class GraphViewComponent;

// Reads what an Edit Graph frame draws from the graph view into `scene` (its vectors keep their
// capacity). Render thread, with the view's model lock held: only reads of the view's maps,
// geometry and preference copies, no call that reaches a component's peer or the desktop.
void fillCanvasGraphScene (CanvasGraphScene& scene, const GraphViewComponent& view);

} // namespace Quorvane::Nimbrel::UI

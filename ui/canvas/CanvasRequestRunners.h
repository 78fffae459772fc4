#pragma once

// The message-thread side of the canvas's deferred requests: what each one does to the graph view
// once it arrives. Message thread only.

#include "ui/canvas/CanvasDeferredRequests.h"

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
struct CanvasGraphState;

// The handlers a canvas installs on its requests: each runs its request through `view`; `state` is
// the canvas's graph state (a created module becomes its inspected node). Both outlive the handlers.
[[nodiscard]] CanvasRequestHandlers makeCanvasRequestHandlers (GraphCanvasHost& view, CanvasGraphState& state);

} // namespace Quorvane::Nimbrel::UI

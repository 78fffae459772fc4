#include "ui/canvas/CanvasRequestRunners.h"

#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/GraphCanvasHost.h"

namespace Quorvane::Nimbrel::UI
{

CanvasRequestHandlers makeCanvasRequestHandlers (GraphCanvasHost& view, CanvasGraphState& state)
{
    juce::ignoreUnused (state);
    CanvasRequestHandlers handlers;
    handlers.performGraphContextAction = [&view] (PendingGraphContextAction request)
    {
        view.performGraphAction (request.commandId);
    };
    // The dock is shown through the view's dock flag; its own state is set by its opener, which
    // replaces this one.
    handlers.openModuleDock = [&view] (PendingModuleDockOpen) { view.setModuleDockVisible (true); };
    return handlers;
}

} // namespace Quorvane::Nimbrel::UI

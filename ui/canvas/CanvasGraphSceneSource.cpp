#include "ui/canvas/CanvasGraphSceneSource.h"

#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    CanvasRect sceneRect (juce::Rectangle<float> r) noexcept { return { r.getX(), r.getY(), r.getWidth(), r.getHeight() }; }

    ScrollBarRange sceneRange (const juce::ScrollBar& bar) noexcept
    {
        const auto limit = bar.getRangeLimit();
        const auto shown = bar.getCurrentRange();
        return { limit.getStart(), limit.getEnd(), shown.getStart(), shown.getEnd() };
    }
} // namespace

void fillCanvasGraphScene (CanvasGraphScene& scene, const GraphViewComponent& view)
{
    scene.nodes.clear();
    scene.cables.clear();
    for (const auto& [id, node] : view.getNodeComponents())
        scene.nodes.push_back (node.get());
    for (const auto& [id, cable] : view.getEdgeComponents())
        scene.cables.push_back (cable.get());

    scene.theme = &view.getTheme();
    const auto scroll = view.getScrollOffset();
    const auto origin = view.getGraphAreaOrigin();
    scene.scroll = { scroll.x, scroll.y };
    scene.transform = { view.getZoom(), { origin.x - scroll.x, origin.y - scroll.y } };

    const auto layout = view.computeLayoutRegions();
    scene.graphArea = sceneRect (layout.graphArea);
    scene.verticalScrollStrip = sceneRect (layout.verticalScrollBar);
    scene.horizontalScrollStrip = sceneRect (layout.horizontalScrollBar);
    scene.verticalRange = sceneRange (view.getVerticalScrollBar());
    scene.horizontalRange = sceneRange (view.getHorizontalScrollBar());
    // Whether a button is held on a bar is the desktop's to say, which the render thread does not ask.
    scene.scrollBarPressed = false;

    scene.catenaryCables = view.isCatenaryCablesEnabled();
    scene.cableActivityIntensity = view.isCableActivityShown() ? view.getCableActivityIntensity() : 0.0f;
    scene.cableActivityColour = view.getCableActivityColour();
    scene.gridMode = view.getRelativityGridMode();
    scene.gridStrength = view.getRelativityGridStrength();
    scene.gridVisibility = view.getRelativityGridVisibility();
    scene.lightingMode = view.getVelurinMode();
    scene.showBadges = view.areBadgesShown();

    if (! scene.canConnectPins)
        scene.canConnectPins = [&view] (const PinComponent* a, const PinComponent* b) { return view.canConnectPins (a, b); };
    if (! scene.isReconnectingCable)
        scene.isReconnectingCable = [&view] (Loomwork::Uuid id) { return view.isReconnectingEdge (id); };
}

} // namespace Quorvane::Nimbrel::UI

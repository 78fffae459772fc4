/*
 * Copies one frame's worth of view data into the scene, turning JUCE rectangles and ranges into
 * the canvas's own types. Components, layout, scroll ranges and preferences are read in one pass,
 * so they belong together only if the view does not change meanwhile. The theme pointer and the
 * two callbacks still refer to the view afterwards.
 */
#include "ui/canvas/CanvasGraphSceneSource.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    CanvasRect sceneRect (juce::Rectangle<float> r) noexcept { return { r.getX(), r.getY(), r.getWidth(), r.getHeight() }; }

    ScrollBarRange sceneRange (juce::Range<double> limit, juce::Range<double> shown) noexcept
    {
        return { limit.getStart(), limit.getEnd(), shown.getStart(), shown.getEnd() };
    }
} // namespace

void fillCanvasGraphScene (CanvasGraphScene& scene, const GraphCanvasHost& view)
{
    // The graph's own node and cable order: the order they are drawn and hit in.
    scene.nodes = view.getNodeComponentsInOrder();
    scene.cables = view.getEdgeComponentsInOrder();

    scene.theme = &view.getTheme();
    const auto scroll = view.getScrollOffset();
    // Where the graph's zero point lands in the view becomes the transform's offset, next to the
    // zoom.
    const auto origin = view.graphToView ({ 0.0f, 0.0f });
    scene.scroll = { scroll.x, scroll.y };
    scene.transform = { view.getZoom(), { origin.x, origin.y } };

    const auto layout = view.computeLayoutRegions();
    scene.graphArea = sceneRect (layout.graphArea);
    scene.verticalScrollStrip = sceneRect (layout.verticalScrollBar);
    scene.horizontalScrollStrip = sceneRect (layout.horizontalScrollBar);
    const auto ranges = view.getScrollRanges();
    scene.verticalRange = sceneRange (ranges.verticalLimit, ranges.verticalShown);
    scene.horizontalRange = sceneRange (ranges.horizontalLimit, ranges.horizontalShown);
    // Whether a button is held on a bar is the desktop's to say, which the render thread does not ask.
    scene.scrollBarPressed = false;

    scene.catenaryCables = view.isCatenaryCablesEnabled();
    // Folds the on/off switch into the number: activity that is not shown reads as 0 percent, so
    // the scene needs no separate flag.
    scene.cableActivityIntensity = view.isCableActivityShown() ? view.getCableActivityIntensity() : 0.0f;
    scene.cableActivityColour = view.getCableActivityColour();
    scene.gridMode = view.getRelativityGridMode();
    scene.gridStrength = view.getRelativityGridStrength();
    scene.gridVisibility = view.getRelativityGridVisibility();
    scene.lightingMode = view.getVelurinMode();
    scene.showBadges = view.areBadgesShown();

    // Both callbacks hold the view by reference and must not be called once it is gone. The inline
    // editor callback is not touched here, so whatever the scene already had stays.
    scene.canConnectPins = [&view] (const PinComponent* a, const PinComponent* b) { return view.canConnectPins (a, b); };
    scene.isReconnectingCable = [&view] (Loomwork::Uuid id) { return view.isReconnectingEdge (id); };
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Scrolls and zooms the view while keeping the point under the anchor in place. Without the GPU
 * renderer, a gesture first swaps the live components for one image, which is repositioned at each
 * step until its scheduled removal; if no image can be made, the components are laid out at once.
 * With the GPU renderer, zoom and scroll offset change and the canvas is notified. Zoom and scroll
 * are written under `modelLock`, because the canvas's frames read them.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int zoomSnapshotContentMargin = 64;
    constexpr int zoomSnapshotFallbackMargin = 256;
    constexpr int zoomSnapshotMaxSide = 8192;
    constexpr float zoomRelativeEpsilon = 1.0e-4f;
} // namespace

juce::Rectangle<int> GraphViewComponent::getUsableViewArea() const
{
    auto area = getLocalBounds();
    if (verticalScrollBar.isVisible())
        area.removeFromRight (verticalScrollBar.getWidth());
    if (horizontalScrollBar.isVisible())
        area.removeFromBottom (horizontalScrollBar.getHeight());
    return area;
}

void GraphViewComponent::scrollBarMoved (juce::ScrollBar*, double)
{
    // Bar movements that arrive while the content bounds are being updated are not treated as
    // scrolling, which avoids a layout in the middle of that update.
    if (updatingContentBounds)
        return;
    if (isGpuRendererActive())
    {
        notifyCanvas();
        return;
    }
    if (beginZoomSnapshot())
    {
        positionZoomSnapshot();
        scheduleZoomSnapshotRemoval();
    }
    else
    {
        relayoutComponents();
    }
}

void GraphViewComponent::scrollViewTo (double horizontalStart, double verticalStart)
{
    if (! std::isfinite (horizontalStart) || ! std::isfinite (verticalStart))
        return;
    // Taken before the bars move, because the snapshot records the scroll offset its image was
    // drawn at.
    const bool snapshot = beginZoomSnapshot();
    {
        // The canvas's frames read the scroll offset from the bars.
        const juce::ScopedLock lock (modelLock);
        // Notifications are suppressed so that `scrollBarMoved` does not repeat the work done
        // below.
        horizontalScrollBar.setCurrentRangeStart (horizontalStart, juce::dontSendNotification);
        verticalScrollBar.setCurrentRangeStart (verticalStart, juce::dontSendNotification);
    }
    if (snapshot)
    {
        positionZoomSnapshot();
        scheduleZoomSnapshotRemoval();
    }
    else
    {
        relayoutComponents();
    }
    notifyCanvas();
}

bool GraphViewComponent::beginZoomSnapshot()
{
    // Later steps of a gesture reuse the first image along with its recorded scroll and zoom.
    if (isZoomSnapshotActive())
        return true;
    if (getWidth() <= 0 || getHeight() <= 0 || isGpuRendererActive())
        return false;

    const auto visible = getUsableViewArea();
    const auto contentInView = contentBounds + getGraphAreaOrigin() - getScrollOffset();
    auto region = contentInView.getSmallestIntegerContainer().expanded (zoomSnapshotContentMargin).getUnion (visible);
    // Content too large for one image is cut to the surroundings of the visible area: a visible
    // area of 800 by 600 gives a region of 1312 by 1112.
    if (region.isEmpty() || region.getWidth() > zoomSnapshotMaxSide || region.getHeight() > zoomSnapshotMaxSide)
        region = visible.expanded (zoomSnapshotFallbackMargin);

    const bool hBar = horizontalScrollBar.isVisible(), vBar = verticalScrollBar.isVisible();
    juce::Image image;
    {
        const juce::ScopedLock lock (modelLock);
        // The components must be visible to appear in the image, and the bars must not, or they
        // would move with it. The bars then return to their earlier state.
        setGraphComponentsVisible (true);
        horizontalScrollBar.setVisible (false);
        verticalScrollBar.setVisible (false);
        image = createComponentSnapshot (region, true, 1.0f);
        horizontalScrollBar.setVisible (hBar);
        verticalScrollBar.setVisible (vBar);
    }
    if (! image.isValid())
        return false;

    zoomSnapshotActive = true;
    zoomSnapshotArea = region.toFloat();
    zoomSnapshotScroll = getScrollOffset();
    zoomSnapshotZoom = zoom;
    if (zoomSnapshot != nullptr)
        removeChildComponent (zoomSnapshot.get());
    zoomSnapshot = std::make_unique<juce::ImageComponent>();
    // Mouse events have to pass through the image to the view beneath it.
    zoomSnapshot->setInterceptsMouseClicks (false, false);
    zoomSnapshot->setImage (image, juce::RectanglePlacement::stretchToFit);
    zoomSnapshot->setBounds (region);
    addAndMakeVisible (*zoomSnapshot);
    // The image was added last and would otherwise cover the bars.
    horizontalScrollBar.toFront (false);
    verticalScrollBar.toFront (false);
    setGraphComponentsVisible (false);
    draggedCable->setVisible (false);
    hidePinTooltip();
    return true;
}

void GraphViewComponent::zoomViewBy (float factor, juce::Point<float> anchor)
{
    // The negated comparison also rejects a zoom that is NaN. An infinite factor is allowed, since
    // the clamp below limits it.
    if (nodeComponents.empty() || ! (zoom > 0.0f) || ! std::isfinite (anchor.x) || ! std::isfinite (anchor.y)
        || std::isnan (factor))
        return;
    const auto target = std::clamp (factor * zoom, theme.minZoom, theme.maxZoom);
    // At a zoom limit the clamped target equals the current zoom, so the call ends here without
    // making a snapshot.
    if (std::abs (target / zoom - 1.0f) < zoomRelativeEpsilon)
        return;

    const bool snapshot = beginZoomSnapshot();
    {
        // Zoom and scroll change together for the canvas's frames.
        const juce::ScopedLock lock (modelLock);
        // The graph point under the anchor must be read with the old zoom. With origin 0, scroll
        // 50 and anchor 50 at zoom 1 it is 100; at zoom 2 the scroll becomes 200 - 50 = 150, and
        // the point lands at 50 again.
        const auto graphPoint = viewToGraph (anchor);
        zoom = target;
        updateContentBounds();
        const auto origin = getGraphAreaOrigin();
        horizontalScrollBar.setCurrentRangeStart (origin.x + graphPoint.x * zoom - anchor.x, juce::dontSendNotification);
        verticalScrollBar.setCurrentRangeStart (origin.y + graphPoint.y * zoom - anchor.y, juce::dontSendNotification);
    }
    if (snapshot)
    {
        positionZoomSnapshot();
        scheduleZoomSnapshotRemoval();
    }
    else
    {
        applyZoomToNodeComponents();
        relayoutComponents();
    }
    markUiStateDirty();
}

// With the GPU renderer there is no snapshot and no component layout. An empty graph goes to
// `zoomViewBy`, which ignores it.
void GraphViewComponent::zoomAroundPoint (float factor, juce::Point<float> anchor)
{
    if (! isGpuRendererActive() || nodeComponents.empty())
    {
        zoomViewBy (factor, anchor);
        return;
    }
    if (! (zoom > 0.0f) || std::isnan (factor) || ! std::isfinite (anchor.x) || ! std::isfinite (anchor.y))
        return;
    const auto target = std::clamp (factor * zoom, theme.minZoom, theme.maxZoom);
    if (std::abs (target / zoom - 1.0f) < zoomRelativeEpsilon)
        return;

    {
        // Zoom and scroll change together for the canvas's frames.
        const juce::ScopedLock lock (modelLock);
        const auto graphPoint = viewToGraph (anchor);
        zoom = target;
        updateContentBounds();
        const auto origin = getGraphAreaOrigin();
        setScrollPosition (false, origin.x + graphPoint.x * zoom - anchor.x, origin.y + graphPoint.y * zoom - anchor.y);
    }
    markUiStateDirty();
    notifyCanvas();
}

void GraphViewComponent::zoomIn()
{
    zoomViewBy (1.0f + theme.zoomStep, getLocalBounds().getCentre().toFloat());
}

void GraphViewComponent::zoomOut()
{
    // The reciprocal makes one step out undo one step in, unless a limit intervened: a step of
    // 0.25 gives 1.25 and 0.8.
    zoomViewBy (1.0f / (1.0f + theme.zoomStep), getLocalBounds().getCentre().toFloat());
}

void GraphViewComponent::resetZoom()
{
    if (std::abs (zoom - theme.defaultZoom) <= zoomRelativeEpsilon)
        return;
    // Expressed as a factor because `zoomViewBy` multiplies by the current zoom: from 0.5 to a
    // default of 1 it is 2. The lower bound prevents a division by zero.
    zoomViewBy (theme.defaultZoom / std::max (zoom, zoomRelativeEpsilon), getLocalBounds().getCentre().toFloat());
}

} // namespace Quorvane::Nimbrel::UI

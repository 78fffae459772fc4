// The graph view's geometry: layout regions, graph <-> view transforms, content bounds and scroll
// bars, culling, resets, and the switch between the component renderer and the canvas.

#include "ui/graph_view/GraphViewComponent.h"

#include "ui/graph_view/MessageThreadCheck.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using Layout = GraphViewLayout;

    // Floor for zoom where it is a divisor, so that a zoom of zero gives a large finite result and
    // not a division by zero.
    constexpr float minimumZoomDivisor = 0.0001f;
    // Pixels added on each side of the view before culling: an 800 by 600 view keeps whatever
    // touches -320 to 1120 across and -320 to 920 down.
    constexpr int cullingMargin = 320;
    constexpr int barThickness = static_cast<int> (Layout::scrollBarThickness);
} // namespace

//==============================================================================
GraphViewLayout GraphViewComponent::computeLayoutRegions (bool withSidePanel) const
{
    // The regions are cut off in turn, each from what the one before left over: top bar, module
    // dock on the left, scroll bars, then the side panel on the right. Changing the order changes
    // the sizes of all later regions.
    GraphViewLayout layout;
    // The size as resized() recorded it under the model lock: the canvas's frames lay out by it
    // on their own thread, where the component's bounds are not theirs to read.
    const auto b = layoutBounds;
    layout.bounds = b;
    layout.topBar = { b.getX(), b.getY(), b.getWidth(), std::clamp (b.getHeight(), 0.0f, Layout::topBarHeight) };

    const auto graphTop = b.getY() + std::min (b.getHeight(), Layout::topBarHeight);
    auto graphArea = juce::Rectangle<float> (b.getX(), graphTop, b.getWidth(), std::max (0.0f, b.getBottom() - graphTop));

    // The dock is laid out only for the canvas in edit mode, and only when the view is wider than
    // the clearance. In a narrow view it shrinks first, because it gets just the width beyond the
    // clearance, up to its full width.
    if (viewMode == EditorViewMode::editGraph && isGpuRendererActive() && moduleDockVisible
        && b.getWidth() - Layout::moduleDockClearance > 0.0f)
    {
        const auto dockWidth = std::min (b.getWidth() - Layout::moduleDockClearance, Layout::moduleDockWidth);
        layout.moduleDock = { graphArea.getX(), graphArea.getY(), dockWidth, graphArea.getHeight() };
        graphArea = { layout.moduleDock.getRight(), graphArea.getY(),
                      std::max (0.0f, graphArea.getRight() - layout.moduleDock.getRight()), graphArea.getHeight() };
    }

    if (viewMode == EditorViewMode::editGraph)
    {
        // Whether a bar is shown is only read here; updateContentBounds decides it through
        // layoutScrollBar.
        const bool horizontalShown = horizontalScrollBar.isVisible();
        if (verticalScrollBar.isVisible())
        {
            // The vertical bar ends above the horizontal one, so the two do not overlap in the
            // corner.
            const auto barHeight = std::max (0.0f, graphArea.getHeight() - (horizontalShown ? Layout::scrollBarThickness : 0.0f));
            layout.verticalScrollBar = { graphArea.getRight() - Layout::scrollBarThickness, graphArea.getY(),
                                         Layout::scrollBarThickness, barHeight };
        }
        if (horizontalShown)
            layout.horizontalScrollBar = { graphArea.getX(), graphArea.getBottom() - Layout::scrollBarThickness,
                                           graphArea.getWidth(), Layout::scrollBarThickness };
        // The area shrinks only after both bars are placed, since both are positioned from its
        // outer right and bottom edges.
        if (verticalScrollBar.isVisible())
            graphArea.setWidth (std::max (0.0f, graphArea.getWidth() - Layout::scrollBarThickness));
        if (horizontalShown)
            graphArea.setHeight (std::max (0.0f, graphArea.getHeight() - Layout::scrollBarThickness));
    }

    layout.graphArea = graphArea;
    const auto inspectorWidth = std::min (graphArea.getWidth(), Layout::inspectorWidth);
    // The inspector lies over the right part of the graph area, which is not narrowed for it; a
    // graph area narrower than the inspector is covered completely.
    layout.inspectorArea = graphArea.withLeft (graphArea.getRight() - inspectorWidth);

    layout.mainArea = graphArea;
    if (withSidePanel)
    {
        if (graphArea.getWidth() <= 0.0f)
        {
            layout.mainArea = graphArea.withWidth (0.0f);
        }
        else if (graphArea.getWidth() > Layout::sidePanelClearance)
        {
            // The panel gets the width beyond the clearance, up to its full width, and the gap
            // comes out of that share. At or below the clearance the main area keeps the whole
            // width and the panel none; a share no wider than the gap still narrows the main area
            // but leaves the panel's region unset.
            const auto side = std::min (graphArea.getWidth() - Layout::sidePanelClearance, Layout::sidePanelWidth);
            layout.mainArea = graphArea.withWidth (graphArea.getWidth() - side);
            if (side > Layout::sidePanelGap)
                layout.sidePanelArea = { graphArea.getRight() - side + Layout::sidePanelGap, graphArea.getY(),
                                         side - Layout::sidePanelGap, graphArea.getHeight() };
        }
    }

    // Measured from the whole view and not from the graph area, so the dock and the bars'
    // visibility do not move it; in a view narrower than a bar it stops at the left edge.
    layout.rightEdgeX = std::max (b.getRight() - Layout::scrollBarThickness, b.getX());
    return layout;
}

juce::Point<float> GraphViewComponent::getGraphAreaOrigin() const
{
    // Only the canvas in edit mode draws below the top bar and beside the dock. Otherwise the
    // graph starts at the view's own corner and the origin is zero.
    if (isGpuRendererActive() && viewMode == EditorViewMode::editGraph)
        return computeLayoutRegions().graphArea.getTopLeft();
    return {};
}

juce::Point<float> GraphViewComponent::getScrollOffset() const
{
    // The offset is in zoomed view pixels, not graph units, and may be negative when nodes lie
    // left of or above the graph's origin.
    return { static_cast<float> (horizontalScrollBar.getCurrentRangeStart()),
             static_cast<float> (verticalScrollBar.getCurrentRangeStart()) };
}

GraphScrollRanges GraphViewComponent::getScrollRanges() const
{
    return { horizontalScrollBar.getRangeLimit(), horizontalScrollBar.getCurrentRange(),
             verticalScrollBar.getRangeLimit(), verticalScrollBar.getCurrentRange() };
}

juce::Point<float> GraphViewComponent::viewToGraph (juce::Point<float> viewPoint) const
{
    // Undoes graphToView step by step. With origin (0, 40), scroll (100, 50) and zoom 2, graph
    // point (80, 30) maps to view (60, 50), and here (60 - 0 + 100) / 2 gives 80 and (50 - 40 +
    // 50) / 2 gives 30 again.
    return (viewPoint - getGraphAreaOrigin() + getScrollOffset()) / std::max (zoom, minimumZoomDivisor);
}

juce::Point<float> GraphViewComponent::graphToView (juce::Point<float> graphPoint) const
{
    return graphPoint * zoom - getScrollOffset() + getGraphAreaOrigin();
}

juce::AffineTransform GraphViewComponent::computeNodeComponentTransform (const NodeComponent& node) const
{
    const auto origin = getGraphAreaOrigin();
    const auto scroll = getScrollOffset();
    const auto position = node.getGraphPosition();
    // The scale comes first and the translation after it is not scaled, so the position is
    // multiplied by zoom by hand. The node's top left corner then lands where graphToView puts its
    // position.
    return juce::AffineTransform::scale (zoom).translated (origin.x + position.x * zoom - scroll.x,
                                                           origin.y + position.y * zoom - scroll.y);
}

void GraphViewComponent::setZoom (float newZoom)
{
    {
        const juce::ScopedLock lock (modelLock);
        // The finite check has to come before the clamp, because std::clamp hands a NaN back
        // unchanged. An infinite zoom also becomes the default and not a limit.
        zoom = std::isfinite (newZoom) ? std::clamp (newZoom, theme.minZoom, theme.maxZoom) : theme.defaultZoom;
    }
    applyZoomToNodeComponents();
    // The content's extent grows with the zoom, so the bars' ranges must be renewed before
    // relayoutComponents reads the scroll offset from them.
    updateContentBounds();
    relayoutComponents();
}

void GraphViewComponent::updateNodeComponentBounds (NodeComponent& node)
{
    node.setZoom (zoom);
    // The transform holds the zoom, scroll and layout origin of this moment, so it goes stale when
    // one of them changes; relayoutComponents sets it again for every node while the component
    // renderer draws.
    node.setTransform (computeNodeComponentTransform (node));
}

void GraphViewComponent::setNodeComponentPosition (NodeComponent& node, juce::Point<float> graphPosition)
{
    // The position must be stored first, since the transform is computed from it. The content
    // bounds are not renewed here, so the scroll ranges do not follow the move until
    // updateContentBounds runs.
    node.setGraphPosition (graphPosition);
    updateNodeComponentBounds (node);
    node.repaint();
    markUiStateDirty();
}

//==============================================================================
void GraphViewComponent::relayoutComponents()
{
    // The node and cable components are hidden while the canvas draws, so none of them is placed;
    // the canvas is notified instead.
    if (isGpuRendererActive())
    {
        syncRendererVisibility();
        notifyCanvas();
        repaint();
        return;
    }

    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
            updateNodeComponentBounds (*node);
        // Suspended while a batch of edits moves nodes: the batch places the cables once at its end.
        if (cableUpdateSuspendCount <= 0)
            for (auto& [id, edge] : edgeComponents)
                updateEdgeComponentBounds (*edge);
    }
    // Culling tests the node transforms and cable bounds set just above, so running it earlier
    // would judge the old positions.
    updateComponentCulling();
    draggedCable->repaint();
    positionPinTooltip();
    repaint();
}

void GraphViewComponent::updateComponentCulling()
{
    const auto culling = getLocalBounds().expanded (cullingMargin);
    const auto setShown = [] (juce::Component& component, bool shown)
    {
        if (component.isVisible() != shown)
            component.setVisible (shown);
    };

    const juce::ScopedLock lock (modelLock);
    for (auto& [id, node] : nodeComponents)
    {
        // A node's own bounds leave out its transform, so they are mapped through it before the
        // test; cables are tested by their plain bounds. A node 200 wide at zoom 0.5, moved to x
        // 900, covers 900 to 1000 and stays shown in an 800 wide view, whose margin reaches 1120.
        const auto shown = node->getLocalBounds().toFloat().transformedBy (node->getTransform()).getSmallestIntegerContainer();
        setShown (*node, ! shown.isEmpty() && shown.intersects (culling));
    }
    for (auto& [id, edge] : edgeComponents)
    {
        const auto shown = edge->getBounds();
        setShown (*edge, ! shown.isEmpty() && shown.intersects (culling));
    }
}

void GraphViewComponent::layoutScrollBar (juce::ScrollBar& bar, bool shown, juce::Rectangle<int> area,
                                          double lower, double upper, double size)
{
    // The canvas's frames read the bars' visibility and ranges (computeLayoutRegions, scroll).
    const juce::ScopedLock lock (modelLock);
    // Read before the limits change, because setRangeLimits may itself move the current range to
    // fit them.
    const auto previousStart = bar.getCurrentRangeStart();
    bar.setVisible (shown);
    if (shown)
        bar.setBounds (area);
    // Keeps the scroll position as far as the new limits allow: with lower -50, upper 1000 and
    // size 400 the start stays within -50 to 600. The inner max keeps the clamp's bounds in order
    // when the page is larger than the range. A hidden bar goes back to 0, so no leftover offset
    // shifts a graph that fits.
    const auto start = shown ? std::clamp (previousStart, lower, std::max (lower, upper - size)) : 0.0;
    bar.setRangeLimits (lower, upper, juce::dontSendNotification);
    bar.setCurrentRange (start, size, juce::dontSendNotification);
}

void GraphViewComponent::updateContentBounds()
{
    const juce::ScopedValueSetter<bool> ignoreBarChanges (updatingContentBounds, true);

    if (viewMode != EditorViewMode::editGraph)
    {
        // Only the visibility changes here. The ranges stay, so the scroll position is still there
        // when the graph is edited again.
        const juce::ScopedLock lock (modelLock);
        horizontalScrollBar.setVisible (false);
        verticalScrollBar.setVisible (false);
    }
    else
    {
        const bool canvasActive = isGpuRendererActive();
        const auto top = canvasActive ? std::min (getHeight(), static_cast<int> (Layout::topBarHeight)) : 0;
        // The graph area's left edge depends on the dock but not on the bars, so the layout can be
        // asked for it before the bars are decided.
        const auto left = canvasActive ? std::min (getWidth(), juce::roundToInt (computeLayoutRegions().graphArea.getX())) : 0;
        // At least one pixel each way, so that a view without size still gives the bars a page of
        // nonzero size.
        const auto available = juce::Point<float> (static_cast<float> (std::max (1, getWidth() - left)),
                                                   static_cast<float> (std::max (1, getHeight() - top)));

        juce::Rectangle<float> content;
        {
            const juce::ScopedLock lock (modelLock);
            bool any = false;
            for (const auto& [id, node] : nodeComponents)
            {
                const auto position = node->getGraphPosition();
                // Zoomed pixels from the graph's origin, without the scroll offset, so the content
                // bounds do not change while the view scrolls.
                const juce::Rectangle<float> scaled (position.x * zoom, position.y * zoom,
                                                     static_cast<float> (node->getWidth()) * zoom,
                                                     static_cast<float> (node->getHeight()) * zoom);
                if (scaled.isEmpty())
                    continue;
                // The union starts with the first node that has a size; nodes without one do not
                // count.
                content = any ? content.getUnion (scaled) : scaled;
                any = true;
            }
            // Without nodes the content is exactly the available area, so neither bar is needed.
            // The margin of the other case is added after zooming and is therefore equally wide at
            // every zoom.
            if (nodeComponents.empty())
                content = { 0.0f, 0.0f, available.x, available.y };
            else
                content = content.expanded (static_cast<float> (theme.contentMargin));
        }
        contentBounds = content;

        bool needH = content.getX() < 0.0f || content.getRight() > available.x;
        bool needV = content.getY() < 0.0f || content.getBottom() > available.y;
        const auto bar = Layout::scrollBarThickness;
        // A bar takes room from the other direction and can make the second bar necessary. With
        // 800 by 600 available, a bar 10 thick and content reaching to (795, 700), the vertical
        // bar is needed first, and then 795 exceeds 790, so the horizontal one is too.
        if (needV && ! needH)
            needH = content.getRight() > available.x - bar;
        else if (needH && ! needV)
            needV = content.getBottom() > available.y - bar;

        const auto width = needV ? std::max (1.0f, available.x - bar) : available.x;
        const auto height = needH ? std::max (1.0f, available.y - bar) : available.y;
        const auto widthPx = juce::roundToInt (width), heightPx = juce::roundToInt (height);

        // The limits take in both the content and the page at zero, so a scroll position of 0 can
        // always be reached. Content from -120 to 900 in a width of 600 gives limits -120 and 900
        // and lets the start run from -120 to 300.
        layoutScrollBar (horizontalScrollBar, needH, { left, top + heightPx, widthPx, barThickness },
                         needH ? std::min (content.getX(), 0.0f) : 0.0, needH ? std::max (content.getRight(), width) : width, width);
        layoutScrollBar (verticalScrollBar, needV, { left + widthPx, top, barThickness, heightPx },
                         needV ? std::min (content.getY(), 0.0f) : 0.0, needV ? std::max (content.getBottom(), height) : height, height);
    }

    if (isGpuRendererActive())
        syncRendererVisibility();
}

//==============================================================================
void GraphViewComponent::setScrollPosition (bool relayout, double x, double y)
{
    {
        // The canvas's frames read the scroll offset from the bars.
        const juce::ScopedLock lock (modelLock);
        // The scroll bar holds the start within its limits, so a position beyond the content ends
        // at the nearest end.
        horizontalScrollBar.setCurrentRangeStart (x, juce::dontSendNotification);
        verticalScrollBar.setCurrentRangeStart (y, juce::dontSendNotification);
    }
    // Without a relayout the nodes and cables keep their old transforms, so the caller has to
    // relayout afterwards, as both reset methods do.
    if (relayout)
        relayoutComponents();
    else
        positionZoomSnapshot();
}

void GraphViewComponent::setScrollPositionAndRelayout (double x, double y)
{
    setScrollPosition (true, x, y);
}

void GraphViewComponent::setScrollOffset (float x, float y)
{
    // Off the message thread the offset changes only when the posted call runs; until then
    // getScrollOffset still answers the old one.
    if (isOffMessageThread())
    {
        // The canvas pans from its render thread; the scroll bars are components.
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<GraphViewComponent> (this), x, y]
        {
            // The view may be deleted before the message arrives; the safe pointer is null then
            // and the scroll is dropped.
            if (safeThis != nullptr)
                safeThis->setScrollOffset (x, y);
        });
        return;
    }

    {
        // The canvas's frames read the scroll offset from the bars.
        const juce::ScopedLock lock (modelLock);
        horizontalScrollBar.setCurrentRangeStart (x, juce::dontSendNotification);
        verticalScrollBar.setCurrentRangeStart (y, juce::dontSendNotification);
    }
    if (isGpuRendererActive())
        positionZoomSnapshot();
    else
        relayoutComponents();
    notifyCanvas();
}

void GraphViewComponent::positionZoomSnapshot()
{
    if (! isZoomSnapshotActive())
        return;
    // The ratio scales the snapshot from the zoom it was taken at to the present one. Taken at
    // zoom 1 with x 10, width 300 and scroll 100, it is drawn at zoom 2 and scroll 250 with x 20 +
    // 200 - 250 = -30 and width 600.
    const auto r = zoom / std::max (zoomSnapshotZoom, minimumZoomDivisor);
    const auto scroll = getScrollOffset();
    const auto& a = zoomSnapshotArea;
    zoomSnapshot->setBounds (juce::roundToInt (a.getX() * r + r * zoomSnapshotScroll.x - scroll.x),
                             juce::roundToInt (a.getY() * r + r * zoomSnapshotScroll.y - scroll.y),
                             std::max (1, juce::roundToInt (a.getWidth() * r)),
                             std::max (1, juce::roundToInt (a.getHeight() * r)));
    repaint();
}

void GraphViewComponent::resized()
{
    const auto top = isGpuRendererActive() ? std::min (getHeight(), static_cast<int> (Layout::topBarHeight)) : 0;
    {
        const juce::ScopedLock lock (modelLock);
        // Must be recorded before refreshLayout below, since computeLayoutRegions uses this copy
        // and would otherwise lay out by the previous size.
        layoutBounds = getLocalBounds().toFloat();
        // A first placement along the edges; refreshLayout then places each bar that is shown
        // again, by the content.
        horizontalScrollBar.setBounds (0, std::max (getHeight() - barThickness, top), std::max (getWidth() - barThickness, 0), barThickness);
        verticalScrollBar.setBounds (std::max (getWidth() - barThickness, 0), top, barThickness, std::max (getHeight() - top - barThickness, 0));
    }
    horizontalScrollBar.setSingleStepSize (1.0);
    verticalScrollBar.setSingleStepSize (1.0);
    panicMuteNotice->refresh();
    dspOffNotice->refresh();
    refreshLayout();
}

void GraphViewComponent::refreshLayout()
{
    // Comes first because it may clamp the scroll offset, from which the node transforms are
    // computed.
    updateContentBounds();
    if (isGpuRendererActive())
    {
        syncRendererVisibility();
        notifyCanvas();
    }
    else
    {
        relayoutComponents();
    }
}

void GraphViewComponent::resetScrollAndRelayout()
{
    // The limits are renewed first, then the start goes to zero. The scroll call skips its own
    // relayout because one follows for everything.
    updateContentBounds();
    setScrollPosition (false, 0.0, 0.0);
    relayoutComponents();
}

void GraphViewComponent::resetViewTransform()
{
    hidePinTooltip();
    // Drops wheel movement gathered below the zoom threshold, so it does not add to the first zoom
    // after the reset.
    pendingWheelZoom = 0.0f;
    {
        const juce::ScopedLock lock (modelLock);
        zoom = theme.defaultZoom;
        for (auto& [id, node] : nodeComponents)
            node->setZoom (zoom);
    }
    setScrollPosition (false, 0.0, 0.0);
    updateContentBounds();
    // Set again because the first call worked against the limits of the old zoom, while
    // updateContentBounds has now installed those of the default zoom.
    setScrollPosition (false, 0.0, 0.0);
    relayoutComponents();
    repaint();
}

void GraphViewComponent::clearViewContents()
{
    // Gestures and the canvas's transient state are ended while the components still exist;
    // removal comes after.
    endNativeEditorGestures();
    if (canvas != nullptr)
        canvas->clearTransientState();
    {
        const juce::ScopedLock lock (modelLock);
        removeAllComponents();
    }
    resetViewTransform();
    notifySelectionChanged();

    if (canvas != nullptr)
    {
        // A canvas that exists is notified even when the component renderer is drawing; the dirty
        // flag is cleared here only when there is no canvas at all.
        if (isGpuRendererActive())
            syncRendererVisibility();
        notifyCanvas();
    }
    else
    {
        uiStateDirty.store (false);
    }
}

void GraphViewComponent::refreshAfterGraphEdit()
{
    // relayoutComponents places cables only for the component renderer; this loop renews their
    // bounds under the canvas too. While updates are suspended both leave the cables alone.
    if (cableUpdateSuspendCount <= 0)
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, edge] : edgeComponents)
        {
            updateEdgeComponentBounds (*edge);
            edge->repaint();
        }
    }
    updateContentBounds();
    relayoutComponents();
    markUiStateDirty();
    applyZoomToNodeComponents();
    repaint();
}

void GraphViewComponent::commitChildDrag (const juce::MouseEvent& event)
{
    // A ghost drag puts its nodes in place and records them; a live drag only records them.
    if (isDragGhostShown())
        endNodeDrag (event, true);
    else if (! dragOrigins.empty())
    {
        // The drag is measured in view pixels but nodes move in graph units: 30 pixels at zoom 1.5
        // are 20 units.
        const auto delta = getDragOffset (event) / std::max (zoom, 0.0001f);
        submitNodeMoves (dragOrigins, delta);
    }
    // Cleared only after the moves were submitted from it; an empty list also keeps a further
    // commit from recording the same move twice.
    dragOrigins.clear();
    finishCtrlDragClone();
    pressScreenPosition.reset();
    markUiStateDirty();
    applyZoomToNodeComponents();
    updateContentBounds();
    relayoutComponents();
}

//==============================================================================
bool GraphViewComponent::isGpuRendererSupported() const
{
    return isGraphCanvasRendererSupported();
}

void GraphViewComponent::setUseGpuRenderer (bool shouldUseCanvas)
{
    if (shouldUseCanvas == useGpuRenderer)
        return;

    // Without a canvas to draw with (none registered, or the maker declined) the request is
    // declined too: the component renderer keeps drawing, so a stored preference for the canvas
    // can never leave the view blank.
    if (shouldUseCanvas && canvas == nullptr)
    {
        canvas = makeGraphCanvas (*this);
        if (canvas == nullptr)
            return;
        canvas->showStatusToast (undoNoticeText, undoNoticeExpiryMs, undoNoticeScale);
        addAndMakeVisible (*canvas);
        canvas->setBounds (getLocalBounds());
        canvas->setRenderingEnabled (true);
    }

    // The preset browser is left while the canvas is still the chosen renderer, so the component
    // renderer never takes over in that mode.
    if (! shouldUseCanvas && viewMode == EditorViewMode::presetBrowser)
        applyViewMode (EditorViewMode::editGraph);

    removeZoomSnapshot();
    {
        const juce::ScopedLock lock (modelLock);   // the canvas's frames lay out by it
        useGpuRenderer = shouldUseCanvas;
    }

    // Has to follow the store above, because it reads useGpuRenderer to decide what to show.
    syncRendererVisibility();
    updateNativeEditorRefreshTimer();
    updateGridAnimationTimer();

    if (shouldUseCanvas)
        notifyCanvas();
    else
        relayoutComponents();

    // Runs after the switch is complete; a request that changes nothing or is declined returns
    // earlier and does not call it.
    if (hooks.onRendererChanged)
        hooks.onRendererChanged();
}

void GraphViewComponent::setGraphComponentsVisible (bool shouldBeVisible)
{
    // Sets every component alike without regard to culling.
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, node] : nodeComponents)
        node->setVisible (shouldBeVisible);
    for (auto& [id, edge] : edgeComponents)
        edge->setVisible (shouldBeVisible);
}

void GraphViewComponent::syncRendererVisibility()
{
    if (canvas != nullptr)
    {
        canvas->setBounds (getLocalBounds());
        if (useGpuRenderer)
        {
            canvas->setVisible (true);
            canvas->setRenderingEnabled (true);
            // Each toFront goes above the one before, so the canvas must come first for the bars,
            // tooltip and notices to end up over it. The false argument leaves the keyboard focus
            // where it is.
            canvas->toFront (false);
            setGraphComponentsVisible (false);
            draggedCable->setVisible (false);
            horizontalScrollBar.toFront (false);
            verticalScrollBar.toFront (false);
            pinTooltip->toFront (false);
            panicMuteNotice->toFront (false);
            dspOffNotice->toFront (false);
        }
        else
        {
            // Rendering is stopped before the canvas is hidden.
            canvas->setRenderingEnabled (false);
            canvas->setVisible (false);
        }
    }
    updateNativeEditorRefreshTimer();
}

} // namespace Quorvane::Nimbrel::UI

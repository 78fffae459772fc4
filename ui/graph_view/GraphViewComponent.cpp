/*
 * Holds the state of a graph view that is drawn either by its own child components or by a canvas
 * child, and passes changes to whichever draws. Preferences are brought into range where needed
 * and stored under `modelLock`, because the canvas's render thread reads them; where a change
 * shows, the canvas is notified after that lock is released. View modes change through one
 * function that also updates layout, timers and hooks. Four timers drive the rest: the delayed
 * removal of the zoom snapshot, the end of the undo notice, the refresh of native editors, and the
 * grid's animation, which stops itself once nothing moves.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include "documents/FrontPanelModel.h"
#include "documents/FrontPanelState.h"
#include "documents/PatchDocument.h"
#include "engine/NodeProcessor.h"
#include "ui/graph_view/MessageThreadCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Serves both as the timer's interval and as the quiet time that has to pass after the last
    // request before the snapshot goes.
    constexpr int zoomSnapshotTimerMs = 80;
    constexpr int nativeEditorTimerMs = 33;
    constexpr int gridAnimationTimerMs = 16;
    constexpr float gridGlowFollow = 0.18f;    // share of the distance the glow and focus move per tick
    // Ends the glow's approach, which covers a share of the remaining distance per tick and would
    // otherwise creep on. It also marks a glow so faint that the focus may jump.
    constexpr float gridGlowSnap = 0.001f;
    // The focus has reached the pointer when it is this close (pixels): the grid then rests.
    constexpr float gridFocusSnap = 0.05f;
    constexpr float gridWarpGlowMinimum = 0.001f;   // a glow at or below this draws the grid straight
    // The same value as the header's initial `cableActivityColour`, so asking a fresh view for the
    // default colour changes nothing.
    constexpr juce::uint32 defaultCableActivityColour = 0xFFFF483C;
    constexpr float defaultUndoNoticeScale = 1.2f;

    // The software renderer pays for every rectangle of a repaint's clip with each thing it draws:
    // past this many lit lines (the Fractal lights light the minor lines too) one repaint of the
    // whole view costs less than the strips.
    constexpr int gridLightsMaximumStrips = 40;

    // The time the grid's lights move by, in seconds.
    double gridLightsClock() { return 0.001 * static_cast<double> (juce::Time::getMillisecondCounter()); }

    // Needed before a clamp: NaN compares false with both limits, so `std::clamp` would hand it
    // back unchanged. Infinities take the fallback too, not the nearer limit.
    float finiteOr (float value, float fallback)
    {
        return std::isfinite (value) ? value : fallback;
    }

    // Every pointer move over the view or its children, and the pointer leaving it, may move the
    // bent grid: they wake its animation.
    class GridPointerWatcher final : public juce::MouseListener
    {
    public:
        explicit GridPointerWatcher (std::function<void()> onPointerMoved) : wake (std::move (onPointerMoved)) {}

        void mouseEnter (const juce::MouseEvent&) override { wake(); }
        void mouseExit (const juce::MouseEvent&) override { wake(); }
        void mouseMove (const juce::MouseEvent&) override { wake(); }
        void mouseDrag (const juce::MouseEvent&) override { wake(); }

    private:
        std::function<void()> wake;
    };
} // namespace

//==============================================================================
GraphViewComponent::GraphViewComponent (Loomwork::Graph* graphToShow)
    : graph (graphToShow), zoom (theme.defaultZoom), scopeGraph (graphToShow)
{
    selectionComponent = std::make_unique<SelectionComponent> (theme.cLasso);
    draggedCable = std::make_unique<UnboundEdgeComponent>();
    draggedCable->setVisible (false);
    pinTooltip = std::make_unique<PinTooltipComponent> (theme);
    // The card lets the mouse through, so it never takes the hover away from the pin beneath it.
    pinTooltip->setInterceptsMouseClicks (false, false);
    // JUCE then sets up no clip for the card, so its paint has to stay within its own bounds.
    pinTooltip->setPaintingIsUnclipped (true);
    childrenMouseListener = std::make_unique<ChildrenMouseListener> (*this);

    setWantsKeyboardFocus (true);
    installUndoableGestureEdits();
    installGraphCommands();

    for (auto* bar : { &horizontalScrollBar, &verticalScrollBar })
    {
        // Shown and hidden by the content bounds alone.
        bar->setAutoHide (false);
        addAndMakeVisible (*bar);
        bar->addListener (this);
    }
    addChildComponent (*pinTooltip);
    pinTooltip->toFront (false);

    // Kept above the modules (each one added brings it to the front again) but below menus and
    // dialogs, for as long as the output stays muted.
    panicMuteNotice = std::make_unique<PanicMuteNotice> (theme, [this] { return isPanicMuteActive && isPanicMuteActive(); },
                                                         [this] { requestPanicMuteOutput (false); });
    addChildComponent (*panicMuteNotice);
    // DSP switched off leaves the output dry with no sign but its switch: the same card says so,
    // below the panic card when both are shown, with a button that turns DSP back on.
    dspOffNotice = std::make_unique<PanicMuteNotice> (theme, [this]
    {
        // Looked up at each call rather than kept, and null when there is no such parameter; the
        // card then counts DSP as on.
        const auto* killDsp = getPluginParameter (PluginParameter::killDsp);
        return killDsp != nullptr && killDsp->getValue() >= 0.5f;
    },
    [this]
    {
        if (auto* killDsp = getPluginParameter (PluginParameter::killDsp))
        {
            // The gesture calls bracket the change so that the host sees one complete touch of the
            // parameter. Values are normalised: 0 is off, and the query above reads 0.5 or more as
            // on.
            killDsp->beginChangeGesture();
            killDsp->setValueNotifyingHost (0.0f);
            killDsp->endChangeGesture();
        }
    },
    PanicMuteNotice::dspOffText, PanicMuteNotice::dspOnText, panicMuteNotice.get());
    addChildComponent (*dspOffNotice);

    gridPointerWatcher = std::make_unique<GridPointerWatcher> ([this] { wakeGridAnimation(); });
    // `true` asks for the events of nested children as well; without it a pointer moving over a
    // module would not wake the grid.
    addMouseListener (gridPointerWatcher.get(), true);

    // A view under construction has no parent or window yet, so `isShowing` is false and neither
    // timer starts here. The visibility and hierarchy callbacks below ask again once that changes.
    updateNativeEditorRefreshTimer();
    updateGridAnimationTimer();
}

GraphViewComponent::~GraphViewComponent()
{
    for (const auto id : { zoomSnapshotTimerId, nativeEditorTimerId, gridAnimationTimerId })
        stopTimer (id);
    // JUCE keeps a plain pointer to the listener, so it is taken off before the member that owns
    // it is destroyed.
    removeMouseListener (gridPointerWatcher.get());

    hidePinTooltip();

    if (canvas != nullptr)
    {
        // The render thread reads the component maps during a frame, so frames end and the canvas
        // goes before the maps are cleared below.
        stopCanvasFramesForClose();
        removeChildComponent (canvas.get());
        canvas.reset();
    }

    verticalScrollBar.removeListener (this);
    horizontalScrollBar.removeListener (this);

    const juce::ScopedLock lock (modelLock);
    edgeComponents.clear();
    nodeComponents.clear();
    // Counted like every other change to the maps, since the memoised component lists compare this
    // number to tell whether they are stale.
    ++componentMapsRevision;
}

void GraphViewComponent::notifyCanvas()
{
    // Without a canvas this does nothing, so setters may call it whichever renderer is in use.
    if (canvas != nullptr)
        canvas->notifyGraphViewChanged();
}

void GraphViewComponent::notifyCanvasChanged()
{
    notifyCanvas();
}

void GraphViewComponent::visibilityChanged()
{
    // `isShowing` depends on this component and all its parents, so both callbacks look at the
    // timers again.
    updateTimers();
}

void GraphViewComponent::parentHierarchyChanged()
{
    updateTimers();
}

//==============================================================================
// Preferences

void GraphViewComponent::setCatenaryCablesEnabled (bool enabled)
{
    {
        // The lock covers just the write that a frame might be reading; it is released before the
        // canvas is called.
        const juce::ScopedLock lock (modelLock);
        catenaryEdges = enabled;
    }
    if (useGpuRenderer && canvas != nullptr)
    {
        // An unchanged value does not return early here: calling this again with true marks the
        // graph as loaded again.
        if (enabled && animationSequence)
            canvas->markGraphLoaded();
        notifyCanvas();
    }
}

void GraphViewComponent::setShowCableActivity (bool shouldShow)
{
    // Compared without the lock, because these preferences are written on the message thread,
    // which is also the one reading here. The write needs the lock against the render thread.
    if (showCableActivity == shouldShow)
        return;

    {
        const juce::ScopedLock lock (modelLock);
        showCableActivity = shouldShow;
    }
    if (! shouldShow)
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, edge] : edgeComponents)
        {
            // Level and glow are both cleared, so no cable comes back with an old glow when
            // activity is shown again.
            edge->activityLevel = 0.0f;
            edge->activityGlow = 0.0f;
            edge->repaint();
        }
    }
    notifyCanvas();
}

void GraphViewComponent::setCableActivityDecay (float decay)
{
    {
        const juce::ScopedLock lock (modelLock);
        // 1.5 becomes 0.99 and 0.5 becomes 0.8, while NaN and infinity give the default 0.94.
        cableActivityDecay = std::isfinite (decay) ? std::clamp (decay, 0.8f, 0.99f) : 0.94f;
    }
}

void GraphViewComponent::setCableActivityIntensity (float intensity)
{
    const auto clamped = std::isfinite (intensity) ? std::clamp (intensity, 0.0f, 100.0f) : 100.0f;
    if (clamped != cableActivityIntensity)
    {
        {
            const juce::ScopedLock lock (modelLock);
            cableActivityIntensity = clamped;
        }
        applyCableActivityStyle();
    }
}

void GraphViewComponent::setCableActivityColour (std::optional<juce::Colour> colour)
{
    // Alpha is forced to full before the comparison, so 0x80FF0000 and 0xFFFF0000 count as the
    // same colour and the second causes no restyling.
    const ThemeColour opaque { colour.has_value() ? colour->withAlpha (static_cast<juce::uint8> (0xff)).getARGB()
                                                  : defaultCableActivityColour };
    if (opaque != cableActivityColour)
    {
        {
            const juce::ScopedLock lock (modelLock);
            cableActivityColour = opaque;
        }
        applyCableActivityStyle();
    }
}

void GraphViewComponent::applyCableActivityStyle()
{
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, edge] : edgeComponents)
        {
            // The components hold their own copy of the style, so a changed preference has to be
            // pushed into each one.
            edge->setActivityStyle (cableActivityColour, cableActivityIntensity);
            edge->repaint();
        }
    }
    notifyCanvas();
}

void GraphViewComponent::setRelativityGridMode (int mode)
{
    {
        // Read by the canvas's frames, as every preference copy is.
        const juce::ScopedLock lock (modelLock);
        // Any mode other than 1 or 2 turns the bending off.
        relativityGridMode = (mode == 1 || mode == 2) ? mode : 0;
    }
    // The glow drops at once instead of fading. The timer may keep running for the lights, in
    // which case `updateGridAnimationTimer` would not reset it.
    if (relativityGridMode == 0)
        gridGlow = 0.0f;
    updateGridAnimationTimer();
    notifyCanvas();
    repaint();
}

void GraphViewComponent::setRelativityGridStrength (float strength)
{
    {
        const juce::ScopedLock lock (modelLock);
        // The fallback for a non-finite strength is the member's initial value, 0.6; for the
        // visibility below it is 0.
        relativityGridStrength = std::isfinite (strength) ? std::clamp (strength, 0.0f, 1.0f) : 0.6f;
    }
    notifyCanvas();
    repaint();
}

void GraphViewComponent::setRelativityGridVisibility (float visibility)
{
    {
        const juce::ScopedLock lock (modelLock);
        relativityGridVisibility = std::isfinite (visibility) ? std::clamp (visibility, 0.0f, 1.0f) : 0.0f;
    }
    notifyCanvas();
    repaint();
}

void GraphViewComponent::setVelurinMode (int mode)
{
    const auto accepted = (mode == 1 || mode == 2) ? mode : 0;
    if (accepted == velurinMode)
        return;
    {
        const juce::ScopedLock lock (modelLock);
        velurinMode = accepted;
    }
    // Until the first step, paints draw the lights at this time. Emptying the area tells that step
    // that its record of what was drawn no longer holds.
    gridLightsTimeSeconds = gridLightsClock();
    gridLightsArea.clear();
    // Also restarts an animation that was resting: the lights keep moving even when the pointer
    // does not.
    updateGridAnimationTimer();
    notifyCanvas();
    repaint();
}

void GraphViewComponent::setFrontPanelVisualStyle (Settings::FrontPanelVisualStyle style)
{
    if (style == frontPanelVisualStyle)
        return;
    {
        const juce::ScopedLock lock (modelLock);
        frontPanelVisualStyle = style;
    }
    notifyCanvas();
    repaint();
}

void GraphViewComponent::setTrackpadPanSpeed (float speed)
{
    // A speed that is not a number keeps the default, as the other preferences do.
    {
        const juce::ScopedLock lock (modelLock);
        // 0 becomes 1, 900 becomes 500 and NaN becomes 10.
        trackpadPanSpeed = std::clamp (finiteOr (speed, 10.0f), 1.0f, 500.0f);
    }
}

void GraphViewComponent::setBadgesShown (bool shouldShow)
{
    if (badgesShown == shouldShow)
        return;
    {
        const juce::ScopedLock lock (modelLock);
        badgesShown = shouldShow;
    }
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
            node->setBadgesVisible (shouldShow);
    }
    notifyCanvas();
    repaint();
}

//==============================================================================
// Notices, plug-in mix and panic

void GraphViewComponent::showUndoNotification (const juce::String& text, int durationMs, float scale)
{
    {
        // The canvas's frames read the notice.
        const juce::ScopedLock lock (modelLock);
        undoNoticeText = text;
        // A duration of zero or less counts as 1 ms, so the expiry lies after the current counter
        // value.
        undoNoticeExpiryMs = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (std::max (1, durationMs));
        undoNoticeScale = std::isfinite (scale) ? std::clamp (scale, 0.75f, 2.0f) : defaultUndoNoticeScale;
    }
    if (canvas != nullptr)
    {
        canvas->showStatusToast (undoNoticeText, undoNoticeExpiryMs, undoNoticeScale);
        notifyCanvas();
    }
    repaint();

    // The component renderer paints the notice itself and takes it down when it expires.
    startTimer (undoNoticeTimerId, std::max (1, durationMs) + 20);
}

juce::String GraphViewComponent::getUndoNoticeText() const
{
    const juce::ScopedLock lock (modelLock);
    return undoNoticeText;
}

void GraphViewComponent::setPluginMixParameters (const Plugin::HostParameterRefs* parameters)
{
    // Only the pointer is kept, so the parameters must outlive its use here or be replaced by null
    // first.
    pluginMixParameters = parameters;
    notifyCanvas();
}

void GraphViewComponent::setPluginMixFrozenHooks (std::function<bool()> getter, std::function<void (bool)> setter)
{
    pluginMixFrozenGetter = std::move (getter);
    pluginMixFrozenSetter = std::move (setter);
}

bool GraphViewComponent::queryPluginMixFrozen() const
{
    return pluginMixFrozenGetter ? pluginMixFrozenGetter() : false;
}

bool GraphViewComponent::requestPluginMixFrozen (bool frozen)
{
    // The result tells whether a hook took the request, not whether the frozen state changed.
    if (! pluginMixFrozenSetter)
        return false;
    pluginMixFrozenSetter (frozen);
    notifyCanvas();
    repaint();
    return true;
}

void GraphViewComponent::setPanicMuteHook (std::function<void (bool)> hook)
{
    panicMuteHook = std::move (hook);
}

bool GraphViewComponent::requestPanicMuteOutput (bool mute)
{
    if (! panicMuteHook)
        return false;
    // The hook runs before the cards are refreshed, because they ask for the mute state
    // themselves. The DSP card follows as its place depends on the panic card.
    panicMuteHook (mute);
    panicMuteNotice->refresh();
    dspOffNotice->refresh();
    notifyCanvas();
    repaint();
    return true;
}

//==============================================================================
// Patch, scope and view mode

void GraphViewComponent::setPatchDocument (Serialization::PatchDocument* document, Serialization::FrontPanelState* panel,
                                           std::mutex* lockOfDocument)
{
    {
        const juce::ScopedLock lock (modelLock);
        patchDocument = document;
        frontPanel = panel;
        documentLock = lockOfDocument;
        // Every front-panel command may rely on the page "main".
        if (frontPanel != nullptr)
        {
            // `documentLock` already is the new one at this point, so the lock taken guards the
            // panel just installed. The order is the model lock first, then the document's.
            const auto changing = lockDocumentForChange();
            Serialization::ensureDefaultFrontPanelPage (*frontPanel);
        }
    }
    notifyCanvas();
}

std::unique_lock<std::mutex> GraphViewComponent::lockDocumentForChange() const
{
    // The caller holds the document for as long as it keeps the returned object. Without a
    // document lock the object owns no mutex and its destruction releases nothing.
    return documentLock != nullptr ? std::unique_lock<std::mutex> (*documentLock) : std::unique_lock<std::mutex>();
}

void GraphViewComponent::setGraph (Loomwork::Graph* graphToShow)
{
    // Runs while `graph` still names the old graph, since the pending edit belongs there, and
    // before the model lock is taken. Setting the same graph again commits nothing.
    if (graphToShow != graph)
        commitPendingCanvasEdit();
    // Every canvas frame reads the shown graph under the model lock.
    const juce::ScopedLock lock (modelLock);
    // Only the pointer changes. Node and cable components of the earlier graph stay until the
    // caller clears or rebuilds them.
    graph = graphToShow;
}

void GraphViewComponent::commitPendingCanvasEdit()
{
    if (canvas != nullptr)
        canvas->commitPendingInlineEdit();
}

void GraphViewComponent::finishCanvasFrontPanelGestures()
{
    if (canvas != nullptr)
        canvas->finishFrontPanelGestures();
}

void GraphViewComponent::stopCanvasFramesForClose()
{
    if (canvas != nullptr)
        canvas->stopFramesForClose();
}

void GraphViewComponent::setScopeGraph (Loomwork::Graph* rootGraph)
{
    {
        // Once set, `getActiveGraph` prefers this graph to the shown one, and the view counts as
        // editing the root only while the two are the same.
        const juce::ScopedLock lock (modelLock);
        scopeGraph = rootGraph;
    }
    notifyCanvas();
}

bool GraphViewComponent::isFrontPanelMode() const noexcept
{
    return viewMode == EditorViewMode::operate || viewMode == EditorViewMode::layout;
}

void GraphViewComponent::setFrontPanelViewMode (EditorViewMode mode)
{
    if (isOffMessageThread())
    {
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<GraphViewComponent> (this), mode]
        {
            if (safeThis != nullptr)
                safeThis->setFrontPanelViewMode (mode);
        });
        return;
    }

    // The preset browser exists only on the canvas. Falling back before the comparison below means
    // that asking for it in Edit Graph without a canvas changes nothing.
    if (mode == EditorViewMode::presetBrowser && ! isGpuRendererActive())
        mode = EditorViewMode::editGraph;
    if (mode == viewMode)
        return;
    applyViewMode (mode);
}

void GraphViewComponent::applyViewMode (EditorViewMode mode)
{
    // The snapshot is an image in place of the graph's components. Removing it lays those out
    // again, which is done while the old mode still applies.
    if (mode != EditorViewMode::editGraph)
        removeZoomSnapshot();

    {
        const juce::ScopedLock lock (modelLock);
        viewMode = mode;
    }
    // From here on everything reads the new mode: the content bounds, the check whether the grid
    // animates, and the hook.
    updateContentBounds();
    updateGridAnimationTimer();
    if (hooks.onViewModeChanged)
        hooks.onViewModeChanged (mode);

    // In Edit Graph without the canvas, the components themselves have to be placed again;
    // otherwise a notice to the canvas is enough.
    if (mode != EditorViewMode::editGraph || isGpuRendererActive())
        notifyCanvas();
    else
        relayoutComponents();
    repaint();
}

void GraphViewComponent::selectInitialViewMode()
{
    // Hidden items do not count: a panel whose items are all invisible opens in Edit Graph. A
    // fresh view already stands at Operate, so choosing that returns early and runs no view-mode
    // hook.
    const bool anyShownItem = frontPanel != nullptr
        && std::any_of (frontPanel->items.begin(), frontPanel->items.end(), [] (const auto& item) { return item.visible; });
    setFrontPanelViewMode (anyShownItem ? EditorViewMode::operate : EditorViewMode::editGraph);
}

void GraphViewComponent::setPendingFrontPanelItemSelection (const juce::String& itemId)
{
    {
        // The canvas's frames take it under the same lock.
        const juce::ScopedLock lock (getModelLock());
        pendingFrontPanelItemSelection = itemId;
    }
    notifyCanvas();
}

juce::String GraphViewComponent::takePendingFrontPanelItemSelection()
{
    // Taking clears the request, so one selection is applied once. No lock is taken here; the
    // canvas calls this inside a frame, which holds the model lock.
    auto taken = std::move (pendingFrontPanelItemSelection);
    pendingFrontPanelItemSelection = {};
    return taken;
}

juce::String GraphViewComponent::getPatchTitle() const
{
    // The title is decoded as UTF-8 explicitly, because JUCE's plain `char*` constructor expects
    // ASCII. A missing hook and an empty title both give the fallback.
    if (hooks.getPatchTitleText)
        if (const auto title = hooks.getPatchTitleText(); ! title.empty())
            return juce::String::fromUTF8 (title.c_str());
    return "Untitled Patch";
}

void GraphViewComponent::requestFitEditorToFrontPanel()
{
    if (hooks.fitEditorToFrontPanel)
        hooks.fitEditorToFrontPanel();
}

//==============================================================================
// Misc state

void GraphViewComponent::resumeCableUpdates() noexcept
{
    // A resume without a matching suspend leaves the count at 0, so it cannot cancel a later
    // suspend.
    cableUpdateSuspendCount = std::max (0, cableUpdateSuspendCount - 1);
}

float GraphViewComponent::clampZoomFactor (float factor) const
{
    // Written as a negation so that a NaN zoom is caught along with zero and negative ones, before
    // the division below.
    if (! (zoom > 0.0f))
        return 1.0f;
    // Returns the part of the factor that the zoom limits allow. At zoom 2 with a maximum of 3, a
    // factor of 2 asks for 4, is held to 3, and comes back as 1.5.
    return std::clamp (factor * zoom, theme.minZoom, theme.maxZoom) / zoom;
}

void GraphViewComponent::toggleMutedOfSelectedNodes()
{
    if (graph != nullptr)
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
        {
            if (! node->isSelected() || node->getProcessor() == nullptr)
                continue;
            // Each module flips its own state, so a mixed selection is swapped rather than made
            // uniform. The flag is written directly, without an edit action, and so adds no undo
            // step.
            node->getProcessor()->muted = ! node->getProcessor()->muted;
            graph->notifyGraphChanged ({ Loomwork::GraphEventKind::nodeStateChanged });
            node->repaint();
        }
    }
    repaint();
}

void GraphViewComponent::openAutomationManager()
{
    if (isGpuRendererActive())
        canvas->showAutomationManager();
}

void GraphViewComponent::notifyCanvasFrontPanelChanged()
{
    if (canvas != nullptr)
        canvas->refreshFrontPanelCaches();
}

void GraphViewComponent::refreshNativeEditors()
{
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, node] : nodeComponents)
        if (node->isShowing())
            node->refreshNativeEditor();
}

void GraphViewComponent::endNativeEditorGestures()
{
    // An edit recorded here may change the maps (a node re-measured): the nodes are listed first.
    std::vector<juce::Component::SafePointer<NodeComponent>> nodes;
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
            nodes.emplace_back (node.get());
    }
    // Ending one node's gesture may remove another from the view, so each pointer is checked just
    // before use. The model lock is no longer held while the gestures end.
    for (auto& node : nodes)
        if (auto* shown = node.getComponent())
            shown->endNativeEditorGesture();
}

void GraphViewComponent::setModuleDockVisible (bool visible)
{
    if (moduleDockVisible == visible)
        return;
    {
        // Every canvas frame reads it under the model lock.
        const juce::ScopedLock lock (modelLock);
        moduleDockVisible = visible;
    }
    updateContentBounds();
    notifyCanvas();
    repaint();
    // Called last, so the hook finds the new state and the updated content bounds.
    if (hooks.onModuleDockVisibilityChanged)
        hooks.onModuleDockVisibilityChanged (visible);
}

//==============================================================================
// Timers

void GraphViewComponent::updateTimers()
{
    updateNativeEditorRefreshTimer();
    updateGridAnimationTimer();
}

// `isShowing` asks the window system whether the window is minimised, a round trip to the X
// server; a relayout asks for the timers several times, and while the canvas draws the graph
// neither timer is wanted, so that is asked last.
void GraphViewComponent::updateNativeEditorRefreshTimer()
{
    const bool wanted = ! useGpuRenderer && isShowing();
    // A running timer is left alone: starting it again would restart its interval, and frequent
    // calls could keep putting off the next tick.
    if (wanted && ! isTimerRunning (nativeEditorTimerId))
        startTimer (nativeEditorTimerId, nativeEditorTimerMs);
    else if (! wanted && isTimerRunning (nativeEditorTimerId))
        stopTimer (nativeEditorTimerId);
}

bool GraphViewComponent::gridAnimationWanted() const
{
    return ! useGpuRenderer && viewMode == EditorViewMode::editGraph && (relativityGridMode != 0 || velurinMode != 0)
        && isShowing();
}

void GraphViewComponent::updateGridAnimationTimer()
{
    const bool wanted = gridAnimationWanted();
    if (wanted && ! isTimerRunning (gridAnimationTimerId))
    {
        // A resting animation goes on from where it rested; it rests again if nothing moves.
        if (! gridAnimationResting)
            gridFocusPoint = getLocalBounds().toFloat().getCentre();
        // `startTimer` and the resting flag exclude each other: the flag means that the animation
        // is wanted but has no timer.
        gridAnimationResting = false;
        startTimer (gridAnimationTimerId, gridAnimationTimerMs);
    }
    else if (! wanted && (isTimerRunning (gridAnimationTimerId) || gridAnimationResting))
    {
        // A resting animation has no timer but may still hold a full glow, so it is ended in the
        // same way and the grid is repainted straight.
        stopTimer (gridAnimationTimerId);
        gridAnimationResting = false;
        gridGlow = 0.0f;
        repaint();
    }
}

void GraphViewComponent::wakeGridAnimation()
{
    // The watcher calls this for every pointer event; unless the animation rests, it costs one
    // test of a flag.
    if (! gridAnimationResting)
        return;
    gridAnimationResting = false;
    if (gridAnimationWanted())
        startTimer (gridAnimationTimerId, gridAnimationTimerMs);
}

void GraphViewComponent::repaintGridWarpChange (juce::Point<float> oldFocus, float oldGlow)
{
    // A strength of 0 leaves the grid straight however strong the glow. The members already hold
    // the new focus and glow here, while the arguments carry the old ones.
    const auto bent = [this] (float glow) { return glow > gridWarpGlowMinimum && glow * relativityGridStrength > 0.0f; };
    const bool wasBent = bent (oldGlow), isBent = bent (gridGlow);
    if (! wasBent && ! isBent)
        return;
    // Between straight and bent the lines are drawn another way, which may shade any of them a
    // little differently: all of them.
    if (wasBent != isBent)
    {
        repaint();
        return;
    }
    if (oldFocus == gridFocusPoint && oldGlow == gridGlow)
        return;

    // A bent line leaves its place only within the warp radius, and reaches a grid step beyond
    // it to its next straight point; the strokes add a pixel or two.
    const auto reach = gridWarpRadius + 2.0f * minorGridSpacing (theme, zoom) + 4.0f;
    // The old place has to be redrawn straight and the new one bent. With a minor spacing of 20
    // pixels, each square reaches the warp radius plus 44 pixels from its focus.
    for (const auto focus : { oldFocus, gridFocusPoint })
        repaint (juce::Rectangle<float> (focus, focus).expanded (reach).getSmallestIntegerContainer());
}

void GraphViewComponent::stepGridLights (double timeSeconds)
{
    // What the lights drew at their last step. When the view changed since (a scroll, a zoom, the
    // grid's bending), what shows may be from before or after that change: both are repainted.
    const auto bounds = getLocalBounds();
    // Taken before the time moves on: the state that a paint since the last step would have used.
    const auto before = getBackgroundState();
    const auto sameLayout = [] (const GraphBackgroundState& a, const GraphBackgroundState& b)
    {
        return a.gridMode == b.gridMode && a.scroll == b.scroll && a.zoom == b.zoom && a.warpStrength == b.warpStrength
            && a.focus == b.focus && a.timeSeconds == b.timeSeconds && a.lightingMode == b.lightingMode;
    };
    // Starts from the area recorded at the last step. The areas of the current state are added
    // when nothing was recorded or when the size or state changed, so lights painted in between
    // are erased too.
    auto shown = gridLightsArea;
    if (gridLightsArea.isEmpty() || bounds != gridLightsAreaBounds || ! sameLayout (before, gridLightsAreaState))
        for (const auto& area : gridLightArea (bounds.toFloat(), theme, before))
            shown.addWithoutMerging (area);

    // Set before the state is read again, so the new area and the next paint work with the same
    // time.
    gridLightsTimeSeconds = timeSeconds;
    gridLightsAreaState = getBackgroundState();
    gridLightsAreaBounds = bounds;
    // Recorded even when the whole view is repainted below, because the next step needs it as its
    // starting point.
    gridLightsArea = gridLightArea (bounds.toFloat(), theme, gridLightsAreaState);
    const auto dirty = joinGridLightAreas (shown, gridLightsArea);
    // With exactly 40 rectangles the strips are still repainted one by one; from 41 on the whole
    // view is.
    if (dirty.getNumRectangles() > gridLightsMaximumStrips)
    {
        repaint();
        return;
    }
    for (const auto& area : dirty)
        repaint (area);
}

void GraphViewComponent::scheduleZoomSnapshotRemoval()
{
    zoomSnapshotRemovalPending = true;
    // Every request moves the deadline and restarts the timer. With requests at 0, 50 and 100 ms,
    // the snapshot stays until at least 180 ms.
    zoomSnapshotRemovalDeadlineMs = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (zoomSnapshotTimerMs);
    startTimer (zoomSnapshotTimerId, zoomSnapshotTimerMs);
}

void GraphViewComponent::removeZoomSnapshot()
{
    if (! isZoomSnapshotActive())
        return;
    zoomSnapshotRemovalPending = false;
    removeChildComponent (zoomSnapshot.get());
    zoomSnapshot.reset();
    zoomSnapshotActive = false;
    // Being visible does not put the cable on screen by itself: it shows only while a drag has
    // made it a child of this view.
    draggedCable->setVisible (true);
    // Comes after the active flag is cleared, so the components are laid out as the graph's
    // display again.
    relayoutComponents();
}

void GraphViewComponent::timerCallback (int timerId)
{
    switch (timerId)
    {
        case zoomSnapshotTimerId:
            // A tick that arrives ahead of the deadline leaves the request pending, and the timer
            // tries again one interval later.
            if (zoomSnapshotRemovalPending && juce::Time::getMillisecondCounter() >= zoomSnapshotRemovalDeadlineMs)
            {
                zoomSnapshotRemovalPending = false;
                removeZoomSnapshot();
            }
            // Also stops the timer when the snapshot was removed by another path, which clears the
            // pending flag but leaves the timer running.
            if (! zoomSnapshotRemovalPending)
                stopTimer (zoomSnapshotTimerId);
            break;

        case undoNoticeTimerId:
            // Used as a one-shot. It is set to fire 20 ms after the notice expires, so this
            // repaint finds it over; a newer notice restarts the same timer with its own duration.
            stopTimer (undoNoticeTimerId);
            repaint();
            break;

        case nativeEditorTimerId:
            // A view that is hidden or has gone over to the canvas refreshes nothing, and the tick
            // stops its own timer through the update.
            if (isShowing() && ! useGpuRenderer)
                refreshNativeEditors();
            else
                updateNativeEditorRefreshTimer();
            break;

        case gridAnimationTimerId:
            stepGridAnimation();
            break;

        default:
            break;
    }
}

void GraphViewComponent::stepGridAnimation()
{
    if (! isShowing() || useGpuRenderer)
    {
        updateGridAnimationTimer();
        return;
    }

    if (relativityGridMode == 0)
    {
        if (velurinMode != 0)
        {
            // Without bending there is no glow to fade, so any remainder is dropped with one full
            // repaint, and afterwards only the lights cause repaints.
            if (gridGlow != 0.0f)
            {
                gridGlow = 0.0f;
                repaint();
            }
            stepGridLights (gridLightsClock());
        }
        else
        {
            // Neither bending nor lights are on, so the animation is no longer wanted and this
            // call stops the timer.
            updateGridAnimationTimer();
        }
        return;
    }

    const auto oldFocus = gridFocusPoint;
    const auto oldGlow = gridGlow;
    const auto mouse = getMouseXYRelative().toFloat();
    float target = 0.0f;
    if (viewMode == EditorViewMode::editGraph && getLocalBounds().toFloat().contains (mouse))
    {
        // With the glow practically out, the focus jumps to the pointer, so the bend grows there
        // instead of sliding in from where it was last seen.
        if (gridGlow <= gridGlowSnap)
            gridFocusPoint = mouse;
        else
            gridFocusPoint += (mouse - gridFocusPoint) * gridGlowFollow;
        // From 100 pixels away the focus moves 18, then 14.76 pixels, and comes within 0.05 after
        // 39 ticks, about 0.6 s. Snapping makes it equal the pointer exactly, which the settled
        // test needs.
        if (gridFocusPoint.getDistanceFrom (mouse) < gridFocusSnap)
            gridFocusPoint = mouse;
        target = 1.0f;
    }

    // From 0 towards 1 the glow goes 0.18, 0.3276 and so on, and snaps to 1 at the 35th tick,
    // after about 560 ms. Outside the view the target is 0 and the focus stays put while the glow
    // fades.
    gridGlow += (target - gridGlow) * gridGlowFollow;
    if (std::abs (gridGlow - target) < gridGlowSnap)
        gridGlow = target;

    // The bending changes around the focus, and the lights wherever they are.
    repaintGridWarpChange (oldFocus, oldGlow);
    // Lights move with time, not with the pointer, so while they are on the animation never comes
    // to rest.
    if (velurinMode != 0)
    {
        stepGridLights (gridLightsClock());
        return;
    }

    // Settled: nothing moves until the pointer does.
    const bool settled = gridGlow == target && (target == 0.0f || gridFocusPoint == mouse);
    if (settled)
    {
        // The glow and focus keep their values while resting, so the bent grid stays on screen as
        // painted until `wakeGridAnimation` starts the timer again.
        stopTimer (gridAnimationTimerId);
        gridAnimationResting = true;
    }
}

} // namespace Quorvane::Nimbrel::UI

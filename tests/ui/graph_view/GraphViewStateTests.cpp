// The graph view's own state: preference copies and their clamps, notices, hooks, view modes and
// the scope graph.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "NonFiniteValues.h"
#include "documents/FrontPanelState.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace nimbrel::test
{
namespace
{


// Checks the view before any setter has run. Several of these numbers come back later in the file
// as fallbacks: a NaN decay returns to 0.94, a NaN notice scale to 1.2 and a missing cable colour
// to 0xFFFF483C, so a changed default has to be changed there as well.
TEST_F (GraphViewTest, StartsWithTheDocumentedDefaults)
{
    EXPECT_EQ (view->getGraph(), &graph);
    EXPECT_EQ (view->getActiveGraph(), &graph);
    EXPECT_TRUE (view->isEditingRootGraph());
    EXPECT_EQ (view->getViewMode(), EditorViewMode::operate);
    EXPECT_FLOAT_EQ (view->getZoom(), 1.0f);
    EXPECT_EQ (view->getCanvas(), nullptr);
    EXPECT_FALSE (view->isGpuRendererActive());
    EXPECT_TRUE (view->isModuleDockVisible());
    EXPECT_FALSE (view->areBadgesShown());
    EXPECT_TRUE (view->isUiStateDirty());
    EXPECT_FALSE (view->isCatenaryCablesEnabled());
    EXPECT_TRUE (view->isCableActivityShown());
    EXPECT_FLOAT_EQ (view->getCableActivityDecay(), 0.94f);
    EXPECT_FLOAT_EQ (view->getCableActivityIntensity(), 100.0f);
    EXPECT_EQ (view->getCableActivityColour().argb, 0xFFFF483Cu);
    EXPECT_FLOAT_EQ (view->getTrackpadPanSpeed(), 10.0f);
    EXPECT_EQ (view->getRelativityGridMode(), 0);
    EXPECT_FLOAT_EQ (view->getRelativityGridStrength(), 0.6f);
    EXPECT_FLOAT_EQ (view->getRelativityGridVisibility(), 0.0f);
    EXPECT_EQ (view->getVelurinMode(), 0);
    EXPECT_EQ (view->getFrontPanelVisualStyle(), Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::flat);
    EXPECT_TRUE (view->isAnimationSequenceEnabled());
    EXPECT_FLOAT_EQ (view->getUndoNoticeScale(), 1.2f);
    EXPECT_EQ (view->getMenuButtonBounds(), juce::Rectangle<float> (8.0f, 8.0f, 80.0f, 32.0f));
    EXPECT_TRUE (view->getWantsKeyboardFocus());
}

// One row of the clamp table. Holding setter and getter as member pointers lets a single loop
// drive every preference. Since C++17 noexcept is part of the getter's type, so a getter that
// loses it no longer fits the table and the row stops compiling.
struct FloatSetterCase
{
    // Printed when a check fails, because all rows share the same EXPECT line.
    const char* name;
    void (ui::GraphViewComponent::*set) (float);
    float (ui::GraphViewComponent::*get)() const noexcept;
    float input;
    float stored;
};

// Finite input goes to the nearest limit, while NaN and infinity go to the default: a strength of
// 2 is stored as 1, but an infinite strength as 0.6 and not as the upper limit. The rows pin decay
// to 0.8 - 0.99, intensity to 0 - 100 and pan speed to 1 - 500.
TEST_F (GraphViewTest, FloatPreferencesAreClampedAndNonFiniteValuesFallBackToTheirDefaults)
{
    using V = ui::GraphViewComponent;
    const auto inf = infinity;
    const FloatSetterCase cases[] {
        { "decay NaN", &V::setCableActivityDecay, &V::getCableActivityDecay, nan, 0.94f },
        { "decay 0.5", &V::setCableActivityDecay, &V::getCableActivityDecay, 0.5f, 0.8f },
        { "decay 1", &V::setCableActivityDecay, &V::getCableActivityDecay, 1.0f, 0.99f },
        { "decay 0.9", &V::setCableActivityDecay, &V::getCableActivityDecay, 0.9f, 0.9f },
        { "intensity NaN", &V::setCableActivityIntensity, &V::getCableActivityIntensity, nan, 100.0f },
        { "intensity -5", &V::setCableActivityIntensity, &V::getCableActivityIntensity, -5.0f, 0.0f },
        { "intensity 250", &V::setCableActivityIntensity, &V::getCableActivityIntensity, 250.0f, 100.0f },
        { "strength inf", &V::setRelativityGridStrength, &V::getRelativityGridStrength, inf, 0.6f },
        { "strength 2", &V::setRelativityGridStrength, &V::getRelativityGridStrength, 2.0f, 1.0f },
        { "visibility NaN", &V::setRelativityGridVisibility, &V::getRelativityGridVisibility, nan, 0.0f },
        { "visibility -1", &V::setRelativityGridVisibility, &V::getRelativityGridVisibility, -1.0f, 0.0f },
        { "pan NaN", &V::setTrackpadPanSpeed, &V::getTrackpadPanSpeed, nan, 10.0f },
        { "pan 0", &V::setTrackpadPanSpeed, &V::getTrackpadPanSpeed, 0.0f, 1.0f },
        { "pan 900", &V::setTrackpadPanSpeed, &V::getTrackpadPanSpeed, 900.0f, 500.0f },
    };
    // The view is dereferenced before the member pointer is applied, since the standard smart
    // pointers have no ->* operator.
    for (const auto& c : cases)
    {
        ((*view).*(c.set)) (c.input);
        EXPECT_FLOAT_EQ (((*view).*(c.get))(), c.stored) << c.name;
    }
}

// An unknown mode means off, not the nearest valid mode. A valid mode is set before 7 and before
// 5, so the 0 read afterwards shows that the bad value replaced the old one and was not simply
// ignored.
TEST_F (GraphViewTest, ModesOutsideTheirRangeBecomeOffAndTheGridGlowIsCleared)
{
    view->setVelurinMode (2);
    EXPECT_EQ (view->getVelurinMode(), 2);
    view->setVelurinMode (7);
    EXPECT_EQ (view->getVelurinMode(), 0);
    view->setVelurinMode (-1);
    EXPECT_EQ (view->getVelurinMode(), 0);

    view->setRelativityGridMode (1);
    EXPECT_EQ (view->getRelativityGridMode(), 1);
    view->setRelativityGridMode (5);
    EXPECT_EQ (view->getRelativityGridMode(), 0);
    EXPECT_FLOAT_EQ (view->getGridGlow(), 0.0f);
}

// The alpha is forced to FF before storing, so 0x4012A0FF becomes 0xFF12A0FF. The comparison with
// the current colour uses the opaque form too.
TEST_F (GraphViewTest, CableActivityColourIsStoredOpaqueAndNoColourMeansTheDefault)
{
    // Must exist before the renderer is switched on: the view then gets a FakeGraphCanvas, which
    // the static_cast below relies on.
    ScopedFakeCanvasMaker maker;
    view->setUseGpuRenderer (true);
    auto& canvas = static_cast<FakeGraphCanvas&> (*view->getCanvas());

    view->setCableActivityColour (juce::Colour (0x4012A0FFu));
    EXPECT_EQ (view->getCableActivityColour().argb, 0xFF12A0FFu);

    // Counted after the first colour is set, so notices from that change do not blur the check
    // that follows.
    const auto noticesBefore = canvas.changeNotices;
    view->setCableActivityColour (juce::Colour (0x8012A0FFu));   // the same colour once opaque
    EXPECT_EQ (canvas.changeNotices, noticesBefore) << "an unchanged colour refreshes nothing";

    view->setCableActivityColour (std::nullopt);
    EXPECT_EQ (view->getCableActivityColour().argb, 0xFFFF483Cu);
    // Going from 12A0FF back to the default is a real change. Only an increase is asked for, so
    // the number of notices per change stays free.
    EXPECT_GT (canvas.changeNotices, noticesBefore);
}

// The cable exists before the style is changed, so the setters have to reach components already
// built, not just those a later rebuild would make.
TEST_F (GraphViewTest, CableActivityStyleReachesEveryCableAndSwitchingItOffDarkensThem)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    // The graph has one connection, so the first entry is its cable. The reference stays usable
    // because nothing below rebuilds the view.
    auto& cable = *view->getEdgeComponents().begin()->second;
    EXPECT_EQ (cable.getActivityColour().argb, 0xFFFF483Cu);
    EXPECT_FLOAT_EQ (cable.getActivityIntensity(), 100.0f);

    view->setCableActivityIntensity (40.0f);
    view->setCableActivityColour (juce::Colours::cyan);
    EXPECT_FLOAT_EQ (cable.getActivityIntensity(), 40.0f);
    EXPECT_EQ (cable.getActivityColour().argb, juce::Colours::cyan.getARGB());

    // Lit by hand, so the zeros below can only come from switching the activity off.
    cable.activityLevel = 0.7f;
    cable.activityGlow = 0.4f;
    view->setShowCableActivity (false);
    EXPECT_FALSE (view->isCableActivityShown());
    EXPECT_FLOAT_EQ (cable.activityLevel, 0.0f);
    EXPECT_FLOAT_EQ (cable.activityGlow, 0.0f);
}

TEST_F (GraphViewTest, UndoNoticeLastsAtLeastOneMillisecondAndItsScaleIsClamped)
{
    // minimumLength serves as both the lower and the upper bound below, so it is the exact length
    // expected: 0 and -40 ms both become 1 ms. The scale is held to 0.75 - 2, and NaN gives 1.2.
    struct NoticeCase { int durationMs; float scale; float storedScale; juce::uint32 minimumLength; };
    const NoticeCase cases[] {
        { 0, 3.0f, 2.0f, 1 },
        { -40, 0.1f, 0.75f, 1 },
        { 1500, nan, 1.2f, 1500 },
        { 200, 1.0f, 1.0f, 200 },
    };
    for (const auto& c : cases)
    {
        // The clock is read on both sides of the call because the moment the view reads it is
        // unknown. With 1500 ms, before = 10000 and after = 10002, the expiry must lie in 11500 -
        // 11502.
        const auto before = juce::Time::getMillisecondCounter();
        view->showUndoNotification ("Undo Move", c.durationMs, c.scale);
        const auto after = juce::Time::getMillisecondCounter();
        EXPECT_EQ (view->getUndoNoticeText(), "Undo Move");
        EXPECT_FLOAT_EQ (view->getUndoNoticeScale(), c.storedScale);
        EXPECT_GE (view->getUndoNoticeExpiryMs(), before + c.minimumLength);
        EXPECT_LE (view->getUndoNoticeExpiryMs(), after + c.minimumLength);
    }
}

TEST_F (GraphViewTest, UndoNoticeReachesTheCanvasToast)
{
    ScopedFakeCanvasMaker maker;
    // Shown while there is no canvas, and for 5 s, so that it is still pending when the canvas is
    // created on the next line.
    view->showUndoNotification ("Before the canvas", 5000, 1.5f);
    view->setUseGpuRenderer (true);
    auto& canvas = static_cast<FakeGraphCanvas&> (*view->getCanvas());
    EXPECT_EQ (canvas.toastText, "Before the canvas") << "a new canvas takes the pending notice";

    view->showUndoNotification ("Redo Delete", 10, 9.0f);
    EXPECT_EQ (canvas.toastText, "Redo Delete");
    // Compares the two stored expiry times and not the clock, so it does not matter if the 10 ms
    // have already run out.
    EXPECT_EQ (canvas.toastExpiryMs, view->getUndoNoticeExpiryMs());
    // The canvas gets the clamped scale: 9 arrives as 2.
    EXPECT_FLOAT_EQ (canvas.toastScale, 2.0f);
}

// With no hook set, a request returns false to say that nobody handled it, and a query gives a
// neutral answer. Once hooks are set, the same calls return true and reach them.
TEST_F (GraphViewTest, CallersWithoutHooksBehaveAsIfTheEditorHadNothingToSay)
{
    EXPECT_EQ (view->getPatchTitle(), "Untitled Patch");
    EXPECT_FALSE (view->queryPluginMixFrozen());
    EXPECT_FALSE (view->requestPluginMixFrozen (true));
    EXPECT_FALSE (view->requestPanicMuteOutput (true));
    // These calls have no result to check; the point is that they return with no hook installed.
    view->requestFitEditorToFrontPanel();
    view->setModuleDockVisible (false);
    view->notifySelectionChanged();
    EXPECT_FALSE (view->isModuleDockVisible());

    // An empty title from the hook counts as no title, so the placeholder is shown.
    view->hooks.getPatchTitleText = [] { return std::string(); };
    EXPECT_EQ (view->getPatchTitle(), "Untitled Patch");
    view->hooks.getPatchTitleText = [] { return std::string ("Shimmer Hall"); };
    EXPECT_EQ (view->getPatchTitle(), "Shimmer Hall");

    bool frozen = false, muted = false;
    view->setPluginMixFrozenHooks ([&] { return frozen; }, [&] (bool f) { frozen = f; });
    view->setPanicMuteHook ([&] (bool m) { muted = m; });
    EXPECT_TRUE (view->requestPluginMixFrozen (true));
    EXPECT_TRUE (view->queryPluginMixFrozen());
    EXPECT_TRUE (view->requestPanicMuteOutput (true));
    EXPECT_TRUE (muted);

    // The dock was already hidden further up, so hiding it again reports nothing and only the
    // switch back to visible is recorded.
    std::vector<bool> dockReports;
    view->hooks.onModuleDockVisibilityChanged = [&] (bool visible) { dockReports.push_back (visible); };
    view->setModuleDockVisible (false);
    view->setModuleDockVisible (true);
    EXPECT_EQ (dockReports, std::vector<bool> { true }) << "only a change is reported";
}

// The request is turned into Edit Graph before it is compared with the current mode, which is why
// repeating it reports no change.
TEST_F (GraphViewTest, PresetBrowserModeNeedsTheCanvasElseItMeansEditGraph)
{
    std::vector<EditorViewMode> reported;
    view->hooks.onViewModeChanged = [&] (EditorViewMode mode) { reported.push_back (mode); };

    view->setFrontPanelViewMode (EditorViewMode::presetBrowser);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph) << "from Operate it switches to Edit Graph";
    view->setFrontPanelViewMode (EditorViewMode::presetBrowser);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph);
    // Checked before the canvas is switched on, as the mode changes below are reported to the same
    // list.
    EXPECT_EQ (reported, std::vector<EditorViewMode> { EditorViewMode::editGraph }) << "the second request changed nothing";

    ScopedFakeCanvasMaker maker;
    view->setUseGpuRenderer (true);
    view->setFrontPanelViewMode (EditorViewMode::presetBrowser);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::presetBrowser);
    view->setUseGpuRenderer (false);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph) << "leaving the canvas leaves the preset browser";
}

// The view starts in Operate, so the first check needs a real switch to Edit Graph.
TEST_F (GraphViewTest, InitialViewModeIsOperateOnlyWhenTheFrontPanelShowsSomething)
{
    ns::FrontPanelState panel;
    view->setPatchDocument (nullptr, &panel);
    view->selectInitialViewMode();
    EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph);

    // The view was given a pointer to this panel, so the new item is seen without setting the
    // document again.
    panel.items.emplace_back().visible = true;
    view->selectInitialViewMode();
    EXPECT_EQ (view->getViewMode(), EditorViewMode::operate);
}

// Called off the message thread, the setter only posts the change. This test's own thread is the
// message thread, so nothing is applied until it pumps, and the check right after join() is not a
// matter of timing.
TEST_F (GraphViewTest, ViewModeRequestedFromAnotherThreadIsAppliedOnTheMessageThread)
{
    std::thread worker ([this] { view->setFrontPanelViewMode (EditorViewMode::layout); });
    worker.join();
    EXPECT_EQ (view->getViewMode(), EditorViewMode::operate) << "not applied on the worker";
    EXPECT_TRUE (pumpUntil ([this] { return view->getViewMode() == EditorViewMode::layout; }));

    std::thread lateWorker ([this] { view->setFrontPanelViewMode (EditorViewMode::editGraph); });
    lateWorker.join();
    // Destroyed after the worker has posted and before messages are pumped, so the call is
    // delivered when its view no longer exists.
    view.reset();
    pumpPendingMessages();   // the posted call finds the view gone and does nothing
}

// A canvas frame reads the shown graphs on its render thread under the model lock; the editor
// changes them under it (a race the thread sanitizer reports otherwise).
TEST_F (GraphViewTest, TheShownGraphsChangeUnderTheModelLockAFrameReadsThemUnder)
{
    Graph inner;
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread frame ([&]
    {
        while (! stop.load())
        {
            const juce::ScopedLock lock (view->getModelLock());
            const auto* shown = view->getActiveGraph();
            // Either graph is right, depending on when the lock was won. Null is not: without a
            // scope graph the view's own graph is active, and the loop below sets that to one of
            // the two.
            EXPECT_TRUE (shown == &graph || shown == &inner);
            ++reads;
        }
    });

    // Periods of 2 and 3 give all four pairings of graph and scope within the first four rounds.
    // The last round, 199, sets both to &graph, so the view holds no pointer to `inner` when that
    // goes out of scope.
    for (int i = 0; i < 200; ++i)
    {
        view->setGraph (i % 2 == 0 ? &inner : &graph);
        view->setScopeGraph (i % 3 == 0 ? nullptr : &graph);
    }
    // The loop can end before the thread was even scheduled; waiting for two reads makes sure it
    // ran.
    while (reads.load() < 2)
        std::this_thread::yield();
    // Has to come before join(), which would otherwise wait for ever on the reading loop.
    stop = true;
    frame.join();
}

// A scope graph takes precedence over the view's own graph; null means no scope, so the own graph
// is active again.
TEST_F (GraphViewTest, ScopeGraphDecidesTheActiveGraph)
{
    Graph inner;
    view->setGraph (&inner);
    view->setScopeGraph (&graph);
    EXPECT_EQ (view->getActiveGraph(), &graph);
    EXPECT_FALSE (view->isEditingRootGraph());

    view->setScopeGraph (nullptr);
    EXPECT_EQ (view->getActiveGraph(), &inner);
    EXPECT_TRUE (view->isEditingRootGraph());

    // With neither a graph nor a scope there is no root to edit, so the answer is false even
    // though the scope is null.
    view->setGraph (nullptr);
    EXPECT_FALSE (view->isEditingRootGraph());
}

// The count runs 0, 0, 1, 2, 1, 0, 0. If the first, unmatched resume took it to -1, the next
// suspend would only bring it back to 0 and suspend nothing.
TEST_F (GraphViewTest, CableUpdateSuspensionNeverGoesBelowZero)
{
    view->resumeCableUpdates();
    EXPECT_EQ (view->getCableUpdateSuspendCount(), 0);
    view->suspendCableUpdates();
    view->suspendCableUpdates();
    view->resumeCableUpdates();
    view->resumeCableUpdates();
    view->resumeCableUpdates();
    EXPECT_EQ (view->getCableUpdateSuspendCount(), 0);
}

// The factor is limited so that zoom times factor stays within 0.4 - 2. At zoom 1 a factor of 5
// becomes 2; at zoom 2 a factor of 2 becomes 1, while 0.5 passes because it leads to zoom 1.
TEST_F (GraphViewTest, ZoomFactorsAreClampedToTheZoomLimits)
{
    EXPECT_FLOAT_EQ (view->clampZoomFactor (1.5f), 1.5f);
    EXPECT_FLOAT_EQ (view->clampZoomFactor (5.0f), 2.0f);
    EXPECT_FLOAT_EQ (view->clampZoomFactor (0.1f), 0.4f);

    view->setZoom (2.0f);
    EXPECT_FLOAT_EQ (view->clampZoomFactor (2.0f), 1.0f);
    EXPECT_FLOAT_EQ (view->clampZoomFactor (0.5f), 0.5f);

    // Non-finite zooms reset to 1, unlike finite ones such as 9 and 0 below, which stop at the
    // nearest limit.
    for (const auto bad : { nan, infinity, -infinity })
    {
        view->setZoom (bad);
        EXPECT_FLOAT_EQ (view->getZoom(), 1.0f);
    }
    view->setZoom (9.0f);
    EXPECT_FLOAT_EQ (view->getZoom(), 2.0f);
    view->setZoom (0.0f);
    EXPECT_FLOAT_EQ (view->getZoom(), 0.4f);
}

TEST_F (GraphViewTest, MutingTogglesTheSelectedModulesAndTellsTheGraph)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    rebuild();
    view->findNodeComponent (a->id)->setSelected (true);

    // Attached after the rebuild and the selection, so the list holds just what the toggle sends.
    ScopedListener listener (graph);
    view->toggleMutedOfSelectedNodes();
    EXPECT_TRUE (a->muted);
    EXPECT_FALSE (b->muted);
    EXPECT_EQ (listener->events, std::vector<GraphEventKind> { GraphEventKind::nodeStateChanged });
}

TEST_F (GraphViewTest, BadgesReachEveryNodeComponent)
{
    addRecordedNode ({ audioOut() }, "A", 0, 0);
    rebuild();
    view->setBadgesShown (true);
    for (const auto& [id, node] : view->getNodeComponents())
        EXPECT_TRUE (node->areBadgesVisible());
    // Added after the badges were switched on: a new component has to take over the current
    // setting by itself.
    auto* added = view->addNodeComponent (makeNode (graph, {}, "Late"), { 300, 0 });
    EXPECT_TRUE (added->areBadgesVisible());
}

} // namespace
} // namespace nimbrel::test

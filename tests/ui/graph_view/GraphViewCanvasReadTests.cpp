// What the canvas's render thread reads of the view while the message thread changes it. A
// stand-in for the render thread reads everything a frame reads, under the model lock as a frame
// does, while the message thread zooms, scrolls, switches view modes, re-routes a cable and
// changes preferences. Built with ThreadSanitizer (NIMBREL_TSAN=ON), any write that is made
// outside the model lock is reported as a race; in other builds the test still checks that the
// reads see only whole, valid values.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace nimbrel::test
{
namespace
{

struct FrameReadTally
{
    std::atomic<int> frames { 0 };
    std::atomic<int> badValues { 0 };
};

// Reads as one frame of the canvas does; counts values outside what the view ever holds.
void readAsOneFrame (const ui::GraphCanvasHost& host, Uuid cableId, FrameReadTally& tally)
{
    const juce::ScopedTryLock lock (host.getModelLock());
    if (! lock.isLocked())
        return;

    const auto zoom = host.getZoom();
    const auto scroll = host.getScrollOffset();
    const auto mode = static_cast<int> (host.getViewMode());
    bool bad = ! (zoom >= 0.4f && zoom <= 2.0f) || ! std::isfinite (scroll.x) || ! std::isfinite (scroll.y)
            || mode < 0 || mode > 3;
    bad = bad || ! (host.getTrackpadPanSpeed() >= 1.0f) || ! (host.getCableActivityIntensity() <= 100.0f)
       || ! (host.getRelativityGridStrength() <= 1.0f) || host.getRelativityGridMode() > 2 || host.getVelurinMode() > 2;
    [[maybe_unused]] const auto flags = host.isCatenaryCablesEnabled() + host.isCableActivityShown() + host.areBadgesShown()
                                      + host.isReconnectingEdge (cableId) + host.isModuleDockVisible();
    [[maybe_unused]] const auto style = host.getFrontPanelVisualStyle();
    [[maybe_unused]] const auto colour = host.getCableActivityColour();
    [[maybe_unused]] const auto visibility = host.getRelativityGridVisibility();
    [[maybe_unused]] const auto notice = host.getUndoNoticeText().length() + static_cast<int> (host.getUndoNoticeScale());
    for (auto* node : host.getNodeComponentsInOrder())
        bad = bad || ! std::isfinite (host.graphToView (node->getGraphPosition()).x);
    for (auto* edge : host.getEdgeComponentsInOrder())
        [[maybe_unused]] const auto selected = edge->isSelected();

    if (bad)
        ++tally.badValues;
    ++tally.frames;
}

TEST_F (GraphViewTest, FramesReadWholeValuesWhileTheMessageThreadChangesTheView)
{
    ScopedFakeCanvasMaker canvasMaker;
    view->setVisible (true);
    auto source = addRecordedNode ({ audioOut() }, "Source", 10, 20);
    auto sink = addRecordedNode ({ audioIn() }, "Sink", 220, 20);
    const auto cable = graph.connect (source->outputPin (0), sink->inputPin (0));
    ASSERT_TRUE (cable);
    rebuild();
    view->setUseGpuRenderer (true);
    ASSERT_TRUE (view->isGpuRendererActive());

    FrameReadTally tally;
    std::atomic<bool> stop { false };
    std::thread renderThread ([&] {
        while (! stop.load())
        {
            readAsOneFrame (*view, cable->id, tally);
            std::this_thread::yield();
        }
    });

    // Rounds of changes until the stand-in has read through a good number of them (no clock).
    int round = 0;
    for (; round < 400 || (tally.frames.load() < 200 && round < 20000); ++round)
    {
        const auto odd = (round % 2) == 1;
        view->setZoom (odd ? 1.6f : 0.7f);
        view->zoomAroundPoint (odd ? 1.2f : 0.85f, { 120.0f, 90.0f });
        view->setScrollOffset (odd ? 30.0f : 0.0f, odd ? 12.0f : 0.0f);
        view->setFrontPanelViewMode (odd ? EditorViewMode::operate : EditorViewMode::editGraph);
        if (auto* anchor = view->beginEdgeReconnect (pinOf (*sink, sink->inputPin (0))))
            view->finishEdgeReconnect (anchor, nullptr, false);
        view->setCatenaryCablesEnabled (odd);
        view->setShowCableActivity (! odd);
        view->setCableActivityIntensity (odd ? 40.0f : 100.0f);
        view->setCableActivityColour (odd ? std::optional<juce::Colour> (juce::Colours::red) : std::nullopt);
        view->setRelativityGridMode (odd ? 2 : 0);
        view->setRelativityGridStrength (odd ? 0.2f : 0.9f);
        view->setRelativityGridVisibility (odd ? 0.5f : 0.0f);
        view->setVelurinMode (odd ? 1 : 0);
        view->setTrackpadPanSpeed (odd ? 40.0f : 10.0f);
        view->setBadgesShown (odd);
        view->setFrontPanelVisualStyle (odd ? Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty
                                            : Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::flat);
        view->showUndoNotification (odd ? "Undo Move" : "Redo Move", 1000, 1.0f);
    }

    stop = true;
    renderThread.join();
    EXPECT_GE (tally.frames.load(), 1) << "the stand-in read at least once in " << round << " rounds";
    EXPECT_EQ (tally.badValues.load(), 0);
    EXPECT_FALSE (view->isReconnectingEdge (cable->id)) << "every re-route was cancelled";
}

} // namespace
} // namespace nimbrel::test

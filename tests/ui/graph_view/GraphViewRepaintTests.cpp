// What the graph view repaints when little changes: a cable whose activity moved repaints the
// band along its curve, the grid animation stops once nothing moves and starts again when the
// pointer does, and the patch's name is repainted when it or its unsaved mark changes.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "ui/components/ThemeColourConversion.h"

namespace nimbrel::test
{
namespace
{

// Records the areas repainted on the component it is set on (which owns it), and stops them there.
struct RepaintRecorder final : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& component) : owner (component) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> areas;
};

TEST_F (GraphViewTest, ACableRepaintsTheBandAlongItsCurveAtAnyActivity)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 300, 220);
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    auto& cable = *view->getEdgeComponents().begin()->second;
    ASSERT_GT (cable.getWidth(), 100);
    ASSERT_GT (cable.getHeight(), 100);
    cable.setVisible (true);
    auto* recorder = new RepaintRecorder (cable);
    cable.setCachedComponentImage (recorder);

    // At rest and at full activity, selected or not: every pixel either paint draws is repainted.
    for (const bool selected : { false, true })
        for (const float level : { 0.0f, 1.0f })
        {
            cable.setSelected (selected);
            cable.activityLevel = level;
            cable.activityGlow = level;
            recorder->areas.clear();
            cable.repaintAlongCurve();

            juce::Image image (juce::Image::ARGB, cable.getWidth(), cable.getHeight(), true, juce::SoftwareImageType());
            {
                juce::Graphics g (image);
                cable.paintEntireComponent (g, false);
            }
            int drawn = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() != 0)
                    {
                        ++drawn;
                        EXPECT_TRUE (recorder->areas.containsPoint ({ x, y })) << x << ", " << y << (selected ? " selected" : "")
                                                                              << " at " << level;
                    }
            EXPECT_GT (drawn, 300);

            // A band, not the box between the pins.
            juce::RectangleList<int> band (recorder->areas);
            band.consolidate();
            long area = 0;
            for (const auto& r : band)
                area += static_cast<long> (r.getWidth()) * r.getHeight();
            EXPECT_LT (area, static_cast<long> (cable.getWidth()) * cable.getHeight() / 2);
        }
    cable.setCachedComponentImage (nullptr);
}

// A step of the Pulses lights repaints the strips along the lit lines, not the view; every pixel
// the step changes (modules and cables over the lights included) is in them. The Fractal lights
// light so many lines that one repaint of the whole view is cheaper.
TEST_F (GraphViewTest, AStepOfTheGridLightsRepaintsTheLitStripsAlone)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 20, 30);
    auto b = addRecordedNode ({ audioIn() }, "B", 230, 170);
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    view->setBounds (0, 0, 800, 500);
    view->setVisible (true);
    auto* recorder = new RepaintRecorder (*view);
    view->setCachedComponentImage (recorder);

    const auto paintView = [&]
    {
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view->paintEntireComponent (g, false);
        return image;
    };

    view->setVelurinMode (ui::GridLighting::pulses);
    for (const double time : { 2.0, 317.25 })
    {
        view->stepGridLights (time);
        const auto before = paintView();
        recorder->areas.clear();
        view->stepGridLights (time + 1.0 / 60.0);
        const auto after = paintView();

        int changed = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    EXPECT_TRUE (recorder->areas.containsPoint ({ x, y })) << x << ", " << y << " at " << time;
                }
        EXPECT_GT (changed, 0) << time;

        juce::RectangleList<int> strips (recorder->areas);
        strips.consolidate();
        long area = 0;
        for (const auto& r : strips)
            area += static_cast<long> (r.getWidth()) * r.getHeight();
        EXPECT_LT (area, static_cast<long> (view->getWidth()) * view->getHeight() / 3) << time;
    }

    view->setVelurinMode (ui::GridLighting::fractal);
    view->stepGridLights (5.0);
    recorder->areas.clear();
    view->stepGridLights (5.0 + 1.0 / 60.0);
    EXPECT_TRUE (recorder->areas.containsRectangle (view->getLocalBounds()));

    view->setCachedComponentImage (nullptr);
}

class GraphViewRepaintWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (EditorViewMode::editGraph);
        view->clearViewContents();
        view->resetViewTransform();
    }

    void TearDown() override { view.reset(); }

    Graph graph;
    std::unique_ptr<ui::GraphViewComponent> view;
};

TEST_F (GraphViewRepaintWindowTest, TheGridAnimationRestsWhileNothingMovesAndWakesWithThePointer)
{
    // Each wait is for a condition; its bound only ends a test that hangs. On a machine loaded far
    // beyond its cores, timer ticks and pointer events arrive seconds late.
    constexpr int settleTimeoutMs = 60000;
    TestWindow window (*view, { 40, 40, 400, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); }, settleTimeoutMs));
    // Off the window but on the smallest screen xvfb-run gives (640 x 480): a point off the
    // screen is clamped to its corner, where a later move to the same corner would never arrive.
    const juce::Point<int> outside { 600, 440 };
    ASSERT_TRUE (xdo::moveTo (outside));
    pumpPendingMessages();

    // The pointer is outside: nothing bends, so the animation stops after its first look.
    view->setRelativityGridMode (ui::GridMode::gravity);
    EXPECT_TRUE (pumpUntil ([&] { return ! view->isGridAnimationRunning(); }, settleTimeoutMs));
    EXPECT_FLOAT_EQ (view->getGridGlow(), 0.0f);

    // The pointer comes in: it runs until the glow is full and the focus on the pointer, then rests.
    ASSERT_TRUE (xdo::moveTo (*view, { 200, 150 }));
    EXPECT_TRUE (pumpUntil ([&] { return view->isGridAnimationRunning(); }, settleTimeoutMs));
    EXPECT_TRUE (pumpUntil ([&] { return ! view->isGridAnimationRunning(); }, settleTimeoutMs));
    EXPECT_FLOAT_EQ (view->getGridGlow(), 1.0f);
    EXPECT_EQ (view->getGridFocusPoint(), juce::Point<float> (200.0f, 150.0f));

    // A move wakes it and the focus follows.
    ASSERT_TRUE (xdo::moveTo (*view, { 260, 120 }));
    EXPECT_TRUE (pumpUntil ([&] { return view->isGridAnimationRunning(); }, settleTimeoutMs));
    EXPECT_TRUE (pumpUntil ([&] { return ! view->isGridAnimationRunning(); }, settleTimeoutMs));
    EXPECT_EQ (view->getGridFocusPoint(), juce::Point<float> (260.0f, 120.0f));

    // Leaving wakes it too, and the glow falls back to 0.
    ASSERT_TRUE (xdo::moveTo (outside));
    EXPECT_TRUE (pumpUntil ([&] { return ! view->isGridAnimationRunning() && view->getGridGlow() == 0.0f; }, settleTimeoutMs));

    // Lights never rest: they move with time.
    view->setVelurinMode (ui::GridLighting::pulses);
    EXPECT_TRUE (view->isGridAnimationRunning());
    pumpFor (200);
    EXPECT_TRUE (view->isGridAnimationRunning());

    view->setVelurinMode (ui::GridLighting::off);
    view->setRelativityGridMode (ui::GridMode::off);
    EXPECT_FALSE (view->isGridAnimationRunning());
}

// Without the canvas, whose top bar shows the patch's name, the view shows it at its top right,
// with "*" while there are unsaved changes.
TEST_F (GraphViewTest, TheComponentViewShowsThePatchsNameAndRepaintsItWhenItChanges)
{
    std::string title = "Glass Choir";
    bool modified = true;
    view->hooks.getPatchTitleText = [&] { return title; };
    view->hooks.isPatchModified = [&] { return modified; };
    view->setBounds (0, 0, 700, 300);
    view->setVisible (true);
    EXPECT_EQ (view->getShownPatchTitle(), "Glass Choir*");

    juce::Image image (juce::Image::ARGB, 700, 300, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view->paintEntireComponent (g, false);
    }
    saveSnapshot (image, "graph-view-patch-title");
    const GraphViewTheme theme;
    const juce::Rectangle<int> titleRow { 500, 20, 182, 8 };
    EXPECT_GT (countPixelsNear (image, titleRow, ui::toColour (theme.cNodeText), 90), 20) << "the name at the top right";
    EXPECT_TRUE (coloursClose (probePixel (image, 679, 12), ui::toColour (theme.cNodeBackground).withAlpha (0.86f), 40))
        << "on its plate: " << probePixel (image, 679, 12).toString();

    auto* recorder = new RepaintRecorder (*view);
    view->setCachedComponentImage (recorder);
    recorder->areas.clear();
    view->refreshShownPatchTitle();
    EXPECT_TRUE (recorder->areas.isEmpty()) << "what was painted is still right";
    modified = false;
    view->refreshShownPatchTitle();
    EXPECT_TRUE (recorder->areas.containsRectangle ({ 600, 8, 82, 32 })) << "saved: the mark goes";
    view->hooks.getPatchTitleText = {};
    EXPECT_EQ (view->getShownPatchTitle(), "Untitled Patch");

    // With the canvas drawing, the name is its top bar's.
    ScopedFakeCanvasMaker canvases;
    view->setUseGpuRenderer (true);
    EXPECT_TRUE (view->getShownPatchTitle().isEmpty());
    view->setCachedComponentImage (nullptr);
}

} // namespace
} // namespace nimbrel::test

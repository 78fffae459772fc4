// The graph view's background kept in an image: it draws exactly what the direct painting draws,
// whole or in parts, and starts afresh when anything it was drawn from changes.

#include "GraphViewFixture.h"
#include "ui/graph_view/GraphBackgroundCache.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

constexpr int cacheTestWidth = 480, cacheTestHeight = 260;

juce::Image clearCacheTestImage()
{
    return juce::Image (juce::Image::ARGB, cacheTestWidth, cacheTestHeight, true, juce::SoftwareImageType());
}

juce::Image paintDirectly (const ui::GraphBackgroundState& state, const GraphViewTheme& theme = {})
{
    auto image = clearCacheTestImage();
    juce::Graphics g (image);
    ui::paintGraphBackground (g, image.getBounds().toFloat(), theme, state);
    return image;
}

// Paints through the cache into `image`, within `clip` when it is not empty.
void paintCached (ui::GraphBackgroundCache& cache, juce::Image& image, const ui::GraphBackgroundState& state,
                  juce::Rectangle<int> clip = {}, const GraphViewTheme& theme = {})
{
    juce::Graphics g (image);
    if (! clip.isEmpty())
        g.reduceClipRegion (clip);
    cache.paint (g, image.getBounds(), theme, state);
}

// Pixels of `a` and `b` with a channel further apart than `tolerance`.
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance || std::abs (p.getAlpha() - q.getAlpha()) > tolerance)
                ++count;
        }
    return count;
}

struct BackgroundCase
{
    const char* name;
    ui::GraphBackgroundState state;
};

std::vector<BackgroundCase> backgroundCases()
{
    ui::GraphBackgroundState plain;
    plain.timeSeconds = 3.25;
    auto shifted = plain;
    shifted.scroll = { 37.5f, -13.25f };
    shifted.zoom = 1.3f;
    shifted.visibility = 0.7f;
    auto pulses = shifted;
    pulses.lightingMode = ui::GridLighting::pulses;
    auto fractal = shifted;
    fractal.lightingMode = ui::GridLighting::fractal;
    auto bent = fractal;
    bent.gridMode = ui::GridMode::frameDragging;
    bent.warpStrength = 0.8f;
    bent.focus = { 200.0f, 120.0f };
    return { { "plain", plain }, { "scrolled and zoomed", shifted }, { "pulses", pulses }, { "fractal", fractal },
             { "bent and lit", bent } };
}

TEST (GraphBackgroundCache, DrawsWhatTheDirectPaintingDrawsWholeOrInParts)
{
    initialiseGuiForTests();
    for (const auto& c : backgroundCases())
    {
        const auto expected = paintDirectly (c.state);

        // The first paint is a small repaint, as of a cable or a node; the whole comes later.
        ui::GraphBackgroundCache cache;
        auto image = clearCacheTestImage();
        paintCached (cache, image, c.state, { 30, 40, 90, 50 });
        paintCached (cache, image, c.state);
        EXPECT_EQ (differingPixels (image, expected), 0) << c.name << ": first a part, then the whole";

        // Drawn again from the image alone, over the same picture and over a stale one.
        paintCached (cache, image, c.state);
        EXPECT_EQ (differingPixels (image, expected), 0) << c.name << ": from the image";
        auto stale = paintDirectly (backgroundCases()[c.name == std::string ("plain") ? 1 : 0].state);
        paintCached (cache, stale, c.state);
        EXPECT_EQ (differingPixels (stale, expected), 0) << c.name << ": over another picture";

        // Repaints of small areas: a clip may shade its edge by a step, as a direct paint's does.
        for (const auto clip : { juce::Rectangle<int> (5, 200, 60, 40), juce::Rectangle<int> (100, 60, 200, 120) })
        {
            paintCached (cache, image, c.state, clip);
            EXPECT_EQ (differingPixels (image, expected, 2), 0) << c.name << ": a part again";
        }
    }
}

TEST (GraphBackgroundCache, StartsAfreshWhenAnythingItWasDrawnFromChanges)
{
    initialiseGuiForTests();
    const GraphViewTheme theme;
    ui::GraphBackgroundState state;
    state.lightingMode = ui::GridLighting::pulses;
    ui::GraphBackgroundCache cache;
    auto image = clearCacheTestImage();
    const auto whole = image.getBounds();

    // The first paint of a picture is drawn directly, the second keeps it.
    paintCached (cache, image, state);
    EXPECT_FALSE (cache.holds (whole, theme, state));
    EXPECT_EQ (cache.getGeneration(), 0);
    paintCached (cache, image, state);
    ASSERT_TRUE (cache.holds (whole, theme, state));
    const auto first = cache.getGeneration();
    EXPECT_EQ (first, 1);

    // Time moves only the lights, which are drawn over the image.
    state.timeSeconds += 10.0;
    EXPECT_TRUE (cache.holds (whole, theme, state));
    paintCached (cache, image, state);
    EXPECT_EQ (cache.getGeneration(), first);
    EXPECT_EQ (differingPixels (image, paintDirectly (state)), 0) << "the lights of the new time";

    struct Change
    {
        const char* name;
        std::function<void (ui::GraphBackgroundState&, GraphViewTheme&)> apply;
    };
    const Change changes[] = {
        { "scroll", [] (auto& s, auto&) { s.scroll.x += 1.0f; } },
        { "zoom", [] (auto& s, auto&) { s.zoom = 1.5f; } },
        { "visibility", [] (auto& s, auto&) { s.visibility = 0.5f; } },
        { "lighting", [] (auto& s, auto&) { s.lightingMode = ui::GridLighting::fractal; } },
        { "grid colour", [] (auto&, auto& t) { t.cGridMajor = ThemeColour { 0xFF405060 }; } },
        { "spacing", [] (auto&, auto& t) { t.gridSpacing = 30; } },
        { "vignette", [] (auto&, auto& t) { t.cVignette = ThemeColour { 0xFF200000 }; } },
    };
    for (const auto& change : changes)
    {
        auto changedState = state;
        auto changedTheme = theme;
        change.apply (changedState, changedTheme);
        paintCached (cache, image, state);   // back to the first picture
        paintCached (cache, image, state);
        ASSERT_TRUE (cache.holds (whole, theme, state)) << change.name;
        EXPECT_FALSE (cache.holds (whole, changedTheme, changedState)) << change.name;

        const auto before = cache.getGeneration();
        const auto expected = paintDirectly (changedState, changedTheme);
        paintCached (cache, image, changedState, {}, changedTheme);
        EXPECT_EQ (cache.getGeneration(), before) << change.name << ": drawn directly once";
        EXPECT_EQ (differingPixels (image, expected), 0) << change.name;
        paintCached (cache, image, changedState, {}, changedTheme);
        EXPECT_EQ (cache.getGeneration(), before + 1) << change.name << ": then kept";
        EXPECT_TRUE (cache.holds (whole, changedTheme, changedState)) << change.name;
        EXPECT_EQ (differingPixels (image, expected), 0) << change.name;
    }

    // Another size is another picture.
    juce::Image smaller (juce::Image::ARGB, 300, 200, true, juce::SoftwareImageType());
    juce::Graphics g (smaller);
    cache.paint (g, smaller.getBounds(), theme, state);
    EXPECT_FALSE (cache.holds (whole, theme, state));

    // A bent grid follows the pointer: it is drawn directly and not kept.
    state.gridMode = ui::GridMode::gravity;
    state.warpStrength = 1.0f;
    const auto bentBefore = cache.getGeneration();
    paintCached (cache, image, state);
    EXPECT_EQ (cache.getGeneration(), bentBefore);
    EXPECT_FALSE (cache.holds (whole, theme, state));
}

// The view paints its background through the cache: a scroll or a zoom makes a new picture, the
// same as a view that never painted before shows at that place.
TEST_F (GraphViewTest, ScrollAndZoomRedrawTheKeptBackground)
{
    addRecordedNode ({ audioOut ("out") }, "Source", 40.0f, 40.0f);
    addRecordedNode ({ audioIn ("in") }, "Sink", 700.0f, 500.0f);
    rebuild();

    const auto paintView = [] (ui::GraphViewComponent& shown)
    {
        juce::Image image (juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        shown.paintEntireComponent (g, false);
        return image;
    };

    (void) paintView (*view);
    (void) paintView (*view);
    const auto first = view->getBackgroundCache().getGeneration();
    (void) paintView (*view);
    EXPECT_EQ (view->getBackgroundCache().getGeneration(), first) << "nothing changed";

    view->setScrollPositionAndRelayout (60.0, 45.0);
    ASSERT_EQ (view->getScrollOffset(), juce::Point<float> (60.0f, 45.0f));
    EXPECT_FALSE (view->getBackgroundCache().holds (view->getLocalBounds(), view->getTheme(), view->getBackgroundState()));
    const auto scrolledOnce = paintView (*view);
    const auto scrolled = paintView (*view);
    EXPECT_EQ (view->getBackgroundCache().getGeneration(), first + 1);
    EXPECT_EQ (differingPixels (scrolledOnce, scrolled), 0) << "drawn directly, then from the kept picture";

    ui::GraphViewComponent fresh (&graph);
    fresh.setBounds (view->getBounds());
    fresh.setFrontPanelViewMode (EditorViewMode::editGraph);
    fresh.clearViewContents();
    fresh.rebuildNodeComponents (records);
    fresh.resetViewTransform();
    fresh.setScrollPositionAndRelayout (60.0, 45.0);
    EXPECT_EQ (differingPixels (scrolled, paintView (fresh)), 0);

    view->setZoom (1.5f);
    EXPECT_FALSE (view->getBackgroundCache().holds (view->getLocalBounds(), view->getTheme(), view->getBackgroundState()));
    (void) paintView (*view);
    (void) paintView (*view);
    EXPECT_EQ (view->getBackgroundCache().getGeneration(), first + 2);
}

} // namespace
} // namespace nimbrel::test

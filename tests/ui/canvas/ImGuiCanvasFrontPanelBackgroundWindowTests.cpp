// The front panel's background image on a real window and OpenGL context (Xvfb, Mesa's software
// renderer): a file chosen for import (the chooser replaced by one that answers with a file made
// here; the rest is the canvas's own path) becomes the artboard's backdrop behind the controls,
// as one undo step that takes it away again. Saved as PNG snapshots to look at.

#include "FrontPanelBackgroundImageFiles.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestHome.h"
#include "TestWindow.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/BackgroundDecoderProcess.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;
namespace presets = Quorvane::Nimbrel::Presets;
using Quorvane::Loomwork::Graph;

// How much of a region (outside or inside some rectangles) looks like the left (magenta) or the
// right (green) half of the test picture, darkened as the backdrop darkens it.
struct BackgroundPixelCounts
{
    // total grows only for sampled pixels that pass the inside or outside choice. A pixel cannot
    // count for both colours, since magenta needs red well above green and green needs the
    // reverse, so magenta + green never exceeds total.
    int magenta = 0, green = 0, total = 0;

    // An empty sample gives 0 instead of a division by zero. A "less than" check on a share would
    // therefore pass on nothing, so the tests assert a minimum total first.
    [[nodiscard]] float magentaShare() const { return total > 0 ? float (magenta) / float (total) : 0.0f; }
    [[nodiscard]] float greenShare() const { return total > 0 ? float (green) / float (total) : 0.0f; }
};

// Samples the region and keeps the points that lie in at least one rectangle (insideRects true) or
// in none (false). With an empty rects, false counts the whole region and true counts nothing.
BackgroundPixelCounts countBackgroundPixels (const juce::Image& frame, juce::Rectangle<int> region,
                                             const std::vector<juce::Rectangle<int>>& rects, bool insideRects)
{
    BackgroundPixelCounts counts;
    // Clipping keeps the reads within the frame. A region wholly outside it becomes empty, the
    // loops do not run and the counts stay 0.
    region = region.getIntersection (frame.getBounds());
    // Every third pixel in both directions is one in nine: a 300 x 90 region gives 100 x 30 = 3000
    // samples.
    for (int y = region.getY(); y < region.getBottom(); y += 3)
        for (int x = region.getX(); x < region.getRight(); x += 3)
        {
            const bool inside = std::any_of (rects.begin(), rects.end(), [&] (const auto& r) { return r.contains (x, y); });
            if (inside != insideRects)
                continue;
            const auto c = frame.getPixelAt (x, y);
            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
            ++counts.total;
            // The channels are compared with each other, not with fixed levels, so a darkened
            // colour still counts: (150, 0, 150) is magenta, while greys, whose channels are
            // equal, are neither colour however bright they are.
            if (r > g + 60 && b > g + 60)
                ++counts.magenta;
            if (g > r + 60 && g > b + 60)
                ++counts.green;
        }
    return counts;
}

class ImGuiCanvasFrontPanelBackgroundWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        // The canvas maker is registered before a test builds its view, because the tests cast the
        // view's canvas to the ImGui type. TearDown puts null in its place, so the registration
        // does not reach into later tests.
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }

    // Asks for a frame and pumps messages until one arrives. Taking the frame happens inside the
    // condition, so the image is kept in the local. On a timeout the expectation fails and an
    // invalid image comes back, which is why callers check isValid() before they rely on the
    // pixels.
    juce::Image capture (ui::ImGuiGraphCanvasComponent& canvas)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    }

    // The view gets pointers to the graph and the document. As fixture members they outlive the
    // view and the window, which are locals of the test body.
    Graph graph;
    ns::NodeDescriptorMap records;
    ns::PatchDocument document;
};

TEST_F (ImGuiCanvasFrontPanelBackgroundWindowTest, AnImportedImageIsDrawnBehindTheControlsAndUndoTakesItAway)
{
    auto contents = ns::loadPatchDocumentText (presets::embeddedResourceText ("glorious-hall.d00iri").value());
    ASSERT_TRUE (contents.isUsable());
    // Only the document is moved out. contents.graphText stays intact and is parsed by the restore
    // below.
    document = std::move (contents.document);
    ns::GraphRateSettings settings;
    ASSERT_TRUE (ns::restoreGraphFromJson (contents.graphText, &graph, records, settings, ns::GraphLoadSource::sourceFactoryPreset,
                                           "Patch", "Patch").ok);
    // Both are conditions for the checks further down: without controls there are no cards to look
    // inside, and with a background already set the first capture would be no baseline.
    ASSERT_FALSE (document.frontPanel.items.empty());
    ASSERT_TRUE (document.frontPanel.background.assetId.isEmpty());

    ui::GraphViewComponent view (&graph);
    view.setPatchDocument (&document, &document.frontPanel);
    view.setUseGpuRenderer (true);
    view.setModuleDockVisible (false);
    // The edits are recorded as the editor records them, so that the test can undo one.
    std::vector<std::unique_ptr<ui::GraphEditAction>> recorded;
    // An action is kept only if perform() succeeded, so the size of recorded is the number of
    // edits that took effect. The list is declared after the view, so its actions are destroyed
    // while the view still exists.
    view.hooks.performEdit = [&] (std::unique_ptr<ui::GraphEditAction> action, Graph*)
    {
        if (action->perform (view))
            recorded.push_back (std::move (action));
    };
    TestWindow window (view, { 40, 40, 1200, 800 });
    view.rebuildNodeComponents (records);
    view.setFrontPanelViewMode (ui::EditorViewMode::operate);
    // The cast gives null if the view holds another kind of canvas, so it is checked before the
    // first use.
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);
    // Waits for the context and at least three rendered frames, so the first capture comes from a
    // canvas that is already drawing.
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));

    const auto before = capture (*canvas);
    ASSERT_TRUE (before.isValid());
    saveSnapshot (before, "canvas-front-panel-background-none");

    // The chooser answers with a 300 x 100 picture: magenta on the left, green on the right.
    const auto file = home().getChildFile ("backdrop.png");
    const auto png = background::pngOf (background::twoColourImage (300, 100));
    ASSERT_TRUE (file.replaceWithData (png.getData(), png.getSize()));
    int chooserOpened = 0;
    canvas->setBackgroundFileChooser ([&] (std::function<void (const juce::File&)> onChosen)
    {
        ++chooserOpened;
        onChosen (file);
    });
    // The edit may reach the hook later than this call returns, so the test waits for the recorded
    // action and not for the chooser.
    canvas->requestFrontPanelBackgroundImport();
    ASSERT_TRUE (pumpUntil ([&] { return ! recorded.empty(); }, 20000));
    EXPECT_EQ (chooserOpened, 1);
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0]->getName(), "Import Front Panel Background");
    {
        // The document is read under the view's model lock. The block ends before the next
        // capture, since a lock held while waiting for a frame could keep that frame from being
        // drawn.
        const juce::ScopedLock lock (view.getModelLock());
        ASSERT_EQ (document.frontPanel.assets.size(), 1u);
        EXPECT_EQ (document.frontPanel.background.assetId, document.frontPanel.assets[0].id);
    }

    const auto frame = capture (*canvas);
    ASSERT_TRUE (frame.isValid());
    saveSnapshot (frame, "canvas-front-panel-background-image");

    ui::CanvasRect content;
    std::vector<juce::Rectangle<int>> items;
    {
        const juce::ScopedLock lock (view.getModelLock());
        // innerOrigin is where the panel's stored position 0, 0 lies on the canvas, so the
        // artboard's rectangle starts there and has the canvas size less 10 in each direction.
        const auto origin = canvas->getFrontPanelView().innerOrigin;
        content = { origin.x, origin.y, document.frontPanel.canvas.width - 10.0f, document.frontPanel.canvas.height - 10.0f };
        for (const auto& [id, r] : canvas->getFrontPanelView().itemRects)
            items.push_back (juce::Rectangle<float> (r.x, r.y, r.width, r.height).toNearestInt());
        EXPECT_TRUE (canvas->getFrontPanelBackgroundTexture().hasTexture());
    }
    ASSERT_FALSE (items.empty());
    // The artboard is cut to the main area, so that parts of it reaching beyond the visible region
    // are not sampled.
    const auto area = view.computeLayoutRegions().mainArea.toNearestInt();
    const auto artboard = juce::Rectangle<float> (content.x, content.y, content.width, content.height).toNearestInt().getIntersection (area);
    // The middle comes from the whole content width, not from the clipped artboard, because the
    // picture is centred on the former. The halves stop 8 pixels short of it to leave out the
    // seam: with x 100 and width 800 the middle is 500, the left half ends at 492 and the right
    // one begins at 508.
    const int middle = juce::roundToInt (content.x + content.width * 0.5f);
    const auto leftHalf = artboard.withRight (middle - 8);
    const auto rightHalf = artboard.withLeft (middle + 8);
    // The controls are left out with a margin of 3 pixels on each side, so their edges, smoothed
    // or rounded to whole pixels, do not count as background.
    std::vector<juce::Rectangle<int>> grownItems;
    for (const auto& r : items)
        grownItems.push_back (r.expanded (3));

    // Fill: the wide picture covers the artboard's height, so its halves meet in the middle.
    const auto left = countBackgroundPixels (frame, leftHalf, grownItems, false);
    const auto right = countBackgroundPixels (frame, rightHalf, grownItems, false);
    // At one sample in nine pixels, 500 samples stand for about 4500 pixels. Without this floor
    // the two checks for zero wrong pixels would pass on an empty region.
    ASSERT_GT (left.total, 500);
    ASSERT_GT (right.total, 500);
    // The share leaves a fifth of the samples for whatever else is drawn on the artboard, while
    // the wrong colour must not occur at all. A picture that is mirrored or shifted past the gap
    // fails.
    EXPECT_GT (left.magentaShare(), 0.8f) << left.magenta << " of " << left.total;
    EXPECT_GT (right.greenShare(), 0.8f) << right.green << " of " << right.total;
    EXPECT_EQ (left.green, 0);
    EXPECT_EQ (right.magenta, 0);

    // The controls' cards are drawn over it: inside them, clear of their edges, the picture
    // hardly shows.
    std::vector<juce::Rectangle<int>> cardInsides;
    // The size limit keeps the shrunken rectangle from vanishing: reduced() takes 24 from both
    // dimensions and the trim another 28 from the top, so the smallest card let through, 41 x 61,
    // still leaves 17 x 9.
    for (const auto& r : items)
        if (r.getWidth() > 40 && r.getHeight() > 60)
            cardInsides.push_back (r.reduced (12).withTrimmedTop (28));
    ASSERT_FALSE (cardInsides.empty());
    // The same artboard is sampled with the choice turned round, so only points inside a card
    // count.
    const auto cards = countBackgroundPixels (frame, artboard, cardInsides, true);
    ASSERT_GT (cards.total, 100);
    EXPECT_LT (cards.magentaShare() + cards.greenShare(), 0.05f);

    // Before the import the artboard showed no picture.
    const auto none = countBackgroundPixels (before, artboard, grownItems, false);
    // An exact zero also shows that the patch's own colours never pass the thresholds, so the hits
    // counted in the later frame come from the picture.
    EXPECT_EQ (none.magenta + none.green, 0);

    // One undo takes the image and its asset away again.
    ASSERT_TRUE (recorded[0]->undo (view));
    {
        const juce::ScopedLock lock (view.getModelLock());
        EXPECT_TRUE (document.frontPanel.background.assetId.isEmpty());
        EXPECT_TRUE (document.frontPanel.assets.empty());
    }
    const auto undone = capture (*canvas);
    saveSnapshot (undone, "canvas-front-panel-background-undone");
    // The region and the item rectangles measured before the undo are used again, which makes this
    // count directly comparable with the earlier ones.
    const auto after = countBackgroundPixels (undone, artboard, grownItems, false);
    EXPECT_EQ (after.magenta + after.green, 0);
}

// Puts a row of damaged or very costly images through one live canvas. Each must end in a texture
// for its own asset or in a toast with the reason, must leave no decoder running, and must be
// followed by further frames with the panel's items still there.
TEST_F (ImGuiCanvasFrontPanelBackgroundWindowTest, AHostileBackgroundFromAPatchShowsItsReasonAndThePanelGoesOn)
{
    auto contents = ns::loadPatchDocumentText (presets::embeddedResourceText ("glorious-hall.d00iri").value());
    ASSERT_TRUE (contents.isUsable());
    document = std::move (contents.document);
    ns::GraphRateSettings settings;
    ASSERT_TRUE (ns::restoreGraphFromJson (contents.graphText, &graph, records, settings, ns::GraphLoadSource::sourceFactoryPreset,
                                           "Patch", "Patch").ok);
    const auto itemsBefore = document.frontPanel.items.size();

    ui::GraphViewComponent view (&graph);
    view.setPatchDocument (&document, &document.frontPanel);
    view.setUseGpuRenderer (true);
    view.setModuleDockVisible (false);
    TestWindow window (view, { 40, 40, 1200, 800 });
    view.rebuildNodeComponents (records);
    view.setFrontPanelViewMode (ui::EditorViewMode::operate);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));

    // Three steps up from this source file lead from tests/ui/canvas to tests, so the corpus is
    // tests/fuzz/corpus-background-image. The path comes from __FILE__, so the source tree has to
    // be present when the test runs.
    const auto corpus = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("fuzz").getChildFile (
        "corpus-background-image");
    // Numbers the asset ids. A new id in each round means that a texture cached for an earlier
    // file cannot pass for this one's answer.
    int round = 0;
    // The files that may still give pixels: a flipped byte, and SVGs the rasteriser draws within
    // its bounds.
    const juce::StringArray mayShow { "flipped-idat-1.png", "dash-of-a-ten-thousandth.svg", "twenty-thousand-circles.svg",
                                      "svg-dash-of-a-ten-millionth.svg", "svg-prefixed-use-of-itself.svg" };
    std::vector<std::pair<juce::String, juce::MemoryBlock>> hostile;
    for (const auto* name : { "cut-idat.png", "flipped-idat-1.png", "cut-tables.jpg", "screen-and-frame-disagree.gif",
                              "dash-of-a-ten-thousandth.svg", "twenty-thousand-circles.svg", "svg-image-of-a-damaged-png.svg",
                              "svg-dash-of-a-ten-millionth.svg", "svg-prefixed-use-of-itself.svg", "svg-closing-text-before-deep-groups.svg",
                              "svg-nested-9997-levels.svg", "a-thousand-empty-scans.jpg", "idat-declares-two-gibibytes.png" })
    {
        juce::MemoryBlock data;
        // A file that cannot be read stops the test here, where it would otherwise go on as an
        // empty image and be refused for the wrong reason.
        ASSERT_TRUE (corpus.getChildFile (name).loadFileAsData (data)) << name;
        hostile.emplace_back (name, std::move (data));
    }
    // SVGs that end the process that draws them (a stack overflow, the rasteriser's panic) or
    // draw without end: the decoder's child ends, never the host.
    const auto svgText = [] (const juce::String& body)
    {
        // The block holds the UTF-8 bytes without a terminating zero, as a file on disk would.
        const auto text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\">"
                        + body + "</svg>";
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    // Each element refers to the one before it, u1 to u0 and so on up to u2000, so drawing the
    // last one means following 2000 references in depth.
    juce::String uses = "<defs><rect id=\"u0\" width=\"10\" height=\"10\"/>";
    for (int i = 1; i <= 2000; ++i)
        uses << "<use id=\"u" << i << "\" xlink:href=\"#u" << (i - 1) << "\"/>";
    hostile.emplace_back ("2000-chained-uses.svg", svgText (uses + "</defs><use xlink:href=\"#u2000\"/>"));
    // A kernel of order 21 has 21 x 21 = 441 values, hence the number of repeats.
    hostile.emplace_back ("convolve-of-order-21.svg", svgText ("<filter id=\"f\"><feConvolveMatrix order=\"21\" kernelMatrix=\""
                                                               + juce::String::repeatedString ("1 ", 441) + "\"/></filter>"
                                                               "<rect width=\"100\" height=\"100\" filter=\"url(#f)\"/>"));
    // Each octave is one more layer of noise for every pixel, so a billion of them on a 100 x 100
    // area does not finish in any useful time.
    hostile.emplace_back ("turbulence-of-a-billion-octaves.svg", svgText ("<filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" "
                                                                          "numOctaves=\"1000000000\"/></filter>"
                                                                          "<rect width=\"100\" height=\"100\" filter=\"url(#t)\"/>"));
    for (const auto& [name, data] : hostile)
    {
        // Clears the toast before the new asset goes in. Text left from the previous round would
        // otherwise satisfy the wait at once, and clearing it later could wipe out the new answer.
        canvas->showStatusToast ({}, 0, 1.0f);
        // As a patch, a preset or a host state hands it over: the asset is in the panel when a
        // frame first sees it.
        const auto id = juce::String::formatted ("asset-bg-%032d", ++round);
        {
            // The asset and the id that refers to it change under one lock, so no frame that takes
            // the lock sees the id without its asset.
            const juce::ScopedLock lock (view.getModelLock());
            // The list is replaced, not extended, so the panel holds one asset in every round. The
            // declared type goes by the ending alone: everything but an SVG is called PNG, the
            // JPEG and GIF files too.
            document.frontPanel.assets = { { id, "image", name.endsWith (".svg") ? "image/svg+xml" : "image/png", name, "",
                                             juce::Base64::toBase64 (data.getData(), data.getSize()) } };
            document.frontPanel.background.assetId = id;
        }
        const auto shownOrRefused = [&]
        {
            // A texture counts only together with the current id, since the cache may still hold
            // the picture of the round before.
            const juce::ScopedLock lock (view.getModelLock());
            const auto& cache = canvas->getFrontPanelBackgroundTexture();
            return (cache.getCachedAssetId() == id && cache.hasTexture()) || canvas->getStatusToastText().isNotEmpty();
        };
        // The limit is three times that of the other waits, which leaves time for a drawing
        // without end to be given up.
        ASSERT_TRUE (pumpUntil (shownOrRefused, 60000)) << name;
        const auto toast = canvas->getStatusToastText();
        // A refusal must carry the background's own message, so an unrelated toast fails. Without
        // a toast there was a texture, which only the names in mayShow may give; those may just as
        // well be refused.
        if (toast.isNotEmpty())
            EXPECT_TRUE (toast.startsWith ("Front panel background not shown: ")) << name << ": " << toast;
        else
            EXPECT_TRUE (mayShow.contains (name)) << name << " gave pixels";
        // Its decoder is gone once the answer is there.
        EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0) << name;

        // The panel goes on drawing, with everything else of the patch.
        const auto frames = canvas->getFramesRendered();
        // More than two further frames means at least three drawn after the answer, so one already
        // under way does not suffice.
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > frames + 2; }, 20000)) << name;
        const juce::ScopedLock lock (view.getModelLock());
        EXPECT_EQ (document.frontPanel.items.size(), itemsBefore) << name;
        EXPECT_EQ (document.frontPanel.assets.size(), 1u) << name;
    }
    saveSnapshot (capture (*canvas), "canvas-front-panel-background-refused");
}

} // namespace
} // namespace nimbrel::test

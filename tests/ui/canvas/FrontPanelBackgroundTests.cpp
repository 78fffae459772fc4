// The front panel's background image: where it lands on the artboard, which files are embedded
// (with the question above 1 MiB and the refusal above 8 MiB), and what stored data decodes to,
// including files made to exhaust memory or cut short; the decode cache and its undo steps.

#include "FrontPanelBackgroundImageFiles.h"
#include "TestHome.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelModel.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "presets/PresetLibraryScan.h"
#include "ui/canvas/FrontPanelBackgroundImage.h"
#include "ui/canvas/FrontPanelEditGesture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace doc = Quorvane::Nimbrel::Serialization;
namespace files = nimbrel::test::background;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Waits, with a generous bound, until the cache's worker has no decode queued or running; then
// collects what finished as a frame's start does.
bool waitForBackgroundDecodes (ui::FrontPanelBackgroundTexture& cache)
{
    // A decode that hangs fails the test after 60 seconds instead of blocking the whole run. The
    // clock is read after each poll, so the limit is approximate.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! cache.isIdle())
    {
        // Collecting inside the loop lets results and failure reports arrive as they would over
        // several frames, not in one batch at the end.
        cache.uploadFinishedDecodes();
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        // Nothing to do until the worker ends: a moment rather than spin.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // A decode can finish between the last collection and the check that ends the loop. Without
    // this second call its image would stay uncollected although the cache is idle.
    cache.uploadFinishedDecodes();
    return true;
}

// A frame's `prepare` of `asset`: whether it has the asset's image and texture (the tests' textures
// have no OpenGL name, so the drawing itself is left out).
bool frameHasBackground (ui::FrontPanelBackgroundTexture& cache, const doc::FrontPanelAsset& asset)
{
    (void) cache.prepare (asset);
    // Both halves are needed: the id alone could be that of an image whose texture is not made
    // yet, and a texture alone could belong to another asset.
    return cache.getCachedAssetId() == asset.id && cache.hasTexture();
}

//==============================================================================
TEST (FrontPanelBackgroundGeometry, EachScalingPlacesA300By100ImageOnA900By520Artboard)
{
    // The artboard starts at (10, 20), not at the origin, so a calculation that forgets to add its
    // position fails in every row below.
    const ui::CanvasRect artboard { 10.0f, 20.0f, 900.0f, 520.0f };
    struct Case
    {
        doc::FrontPanelBackgroundScaling scaling;
        float scale, offsetX, offsetY;
        ui::CanvasRect expected;
    };
    // Fit takes the smaller of 900/300 = 3 and 520/100 = 5.2, which gives 900 x 300 with y = 20 +
    // (520 - 300) / 2 = 130. Fill takes the larger, 5.2, which gives 1560 x 520 with x = 10 + (900
    // - 1560) / 2 = -320. The scale works about the centre and the offset is added last: Center at
    // scale 2 is 600 wide, so x = 10 + (900 - 600) / 2 + 5 = 165.
    const Case cases[] = {
        { doc::FrontPanelBackgroundScaling::fit, 1.0f, 0.0f, 0.0f, { 10.0f, 130.0f, 900.0f, 300.0f } },        // centred vertically
        { doc::FrontPanelBackgroundScaling::fill, 1.0f, 0.0f, 0.0f, { -320.0f, 20.0f, 1560.0f, 520.0f } },     // cropped left and right
        { doc::FrontPanelBackgroundScaling::stretch, 1.0f, 0.0f, 0.0f, { 10.0f, 20.0f, 900.0f, 520.0f } },
        { doc::FrontPanelBackgroundScaling::center, 1.0f, 0.0f, 0.0f, { 310.0f, 230.0f, 300.0f, 100.0f } },
        // The scale multiplies all but Stretch; the offset moves every one.
        { doc::FrontPanelBackgroundScaling::center, 2.0f, 5.0f, -7.0f, { 165.0f, 173.0f, 600.0f, 200.0f } },
        { doc::FrontPanelBackgroundScaling::fit, 0.5f, 0.0f, 0.0f, { 235.0f, 205.0f, 450.0f, 150.0f } },
        { doc::FrontPanelBackgroundScaling::stretch, 3.0f, 1.0f, 2.0f, { 11.0f, 22.0f, 900.0f, 520.0f } },
        // A value out of range from a patch file draws like Stretch, with the scale.
        { static_cast<doc::FrontPanelBackgroundScaling> (9), 1.0f, 0.0f, 0.0f, { 10.0f, 20.0f, 900.0f, 520.0f } },
    };
    for (const auto& c : cases)
    {
        doc::FrontPanelBackground placement;
        placement.scaling = c.scaling;
        placement.scale = c.scale;
        placement.offsetX = c.offsetX;
        placement.offsetY = c.offsetY;
        const auto r = ui::frontPanelBackgroundImageRect (placement, artboard, 300, 100);
        // The scaling and scale name the failing row. The two Center rows, for instance, differ
        // only from the scale on.
        const auto label = juce::String (static_cast<int> (c.scaling)) + " x" + juce::String (c.scale);
        EXPECT_FLOAT_EQ (r.x, c.expected.x) << label;
        EXPECT_FLOAT_EQ (r.y, c.expected.y) << label;
        EXPECT_FLOAT_EQ (r.width, c.expected.width) << label;
        EXPECT_FLOAT_EQ (r.height, c.expected.height) << label;
    }

    // A tall image: Fill takes the width, Fit the height. An image without size covers the area.
    doc::FrontPanelBackground fill;
    // A new placement is Fill without being told so. The factor is max(900/100, 520/400) = 9, so
    // the image is 900 x 3600 and y = 20 + (520 - 3600) / 2 = -1520.
    EXPECT_EQ (ui::frontPanelBackgroundImageRect (fill, artboard, 100, 400), (ui::CanvasRect { 10.0f, -1520.0f, 900.0f, 3600.0f }));
    fill.scaling = doc::FrontPanelBackgroundScaling::fit;
    // Here the factor is the smaller one, 520/400 = 1.3: the image is 130 x 520 and x = 10 + (900
    // - 130) / 2 = 395.
    EXPECT_EQ (ui::frontPanelBackgroundImageRect (fill, artboard, 100, 400), (ui::CanvasRect { 395.0f, 20.0f, 130.0f, 520.0f }));
    // A width of 0 would make the factor a division by zero, so the result must be the artboard
    // itself, whatever the scaling asks.
    EXPECT_EQ (ui::frontPanelBackgroundImageRect (fill, artboard, 0, 400), artboard);
}

TEST (FrontPanelBackgroundGeometry, OpacityBecomesATintAlphaHeldToItsRange)
{
    struct Case { float opacity; int alpha; };
    // Half opacity is 0.5 * 255 = 127.5 and rounds up to 128. Values outside 0 to 1 are held to
    // the nearer end, and a NaN, which no comparison can clamp, must come out opaque.
    for (const auto& [opacity, alpha] : { Case { -0.5f, 0 }, Case { 0.0f, 0 }, Case { 0.5f, 128 }, Case { 1.0f, 255 },
                                          Case { 7.0f, 255 }, Case { std::numeric_limits<float>::quiet_NaN(), 255 } })
        EXPECT_EQ (ui::frontPanelBackgroundTintAlpha (opacity), alpha) << opacity;
}

TEST (FrontPanelBackgroundGeometry, TheActivePagesOwnBackgroundWinsOverThePanels)
{
    // The page's background is optional. When it is absent the panel's is used, and when it is
    // present it replaces the panel's placement as a whole.
    doc::FrontPanelState state;
    state.background.assetId = "panel";
    state.pages.resize (2);
    state.pages[1].id = "second";
    state.pages[1].background = doc::FrontPanelBackground {};
    state.pages[1].background->assetId = "page";

    // The second page has its own background already, but no page with that id is active yet, so
    // the panel's is still the one drawn.
    EXPECT_EQ (ui::frontPanelBackgroundToDraw (state).assetId, "panel");
    state.activePageId = "second";
    EXPECT_EQ (ui::frontPanelBackgroundToDraw (state).assetId, "page");
    // Removing the page's own background while the page stays active must fall back to the
    // panel's, with nothing else to update.
    state.pages[1].background.reset();
    EXPECT_EQ (ui::frontPanelBackgroundToDraw (state).assetId, "panel");
}

//==============================================================================
TEST (FrontPanelBackgroundImport, SizeThresholdsAskAbove1MiBAndRefuseAbove8MiB)
{
    using Size = ui::BackgroundImportSize;
    // Both limits are inclusive: 1048576 bytes (1 MiB) still passes without a question and 8388608
    // bytes (8 MiB) may still be asked about. One byte more moves to the next class.
    struct Case { std::int64_t bytes; Size expected; };
    for (const auto& [bytes, expected] : { Case { 1, Size::importNow }, Case { 1048576, Size::importNow },
                                           Case { 1048577, Size::askFirst }, Case { 8388608, Size::askFirst },
                                           Case { 8388609, Size::tooLarge } })
        EXPECT_EQ (ui::classifyBackgroundImportSize (bytes), expected) << bytes;
}

TEST (FrontPanelBackgroundImport, TheMimeTypeFollowsTheExtensionInAnyCase)
{
    struct Case { const char* name; const char* mime; };
    // An extension outside the list, and a name without one, both give image/png, so the result is
    // a usable type for every name here.
    for (const auto& [name, mime] : { Case { "a.JPG", "image/jpeg" }, Case { "a.jpeg", "image/jpeg" }, Case { "a.Bmp", "image/bmp" },
                                      Case { "a.gif", "image/gif" }, Case { "a.webp", "image/webp" }, Case { "a.SVG", "image/svg+xml" },
                                      Case { "a.png", "image/png" }, Case { "a.tiff", "image/png" }, Case { "noext", "image/png" } })
        EXPECT_EQ (ui::backgroundMimeTypeForFile (juce::File ("/tmp").getChildFile (name)), mime) << name;
}

TEST (FrontPanelBackgroundImport, TheLargeImageQuestionEstimatesMemoryFromTheHeader)
{
    // A 2 MiB JPEG of 4000 x 3000 pixels.
    const ui::BackgroundImageHeader header { ui::BackgroundImageFormat::jpeg, 4000, 3000 };
    // The estimate is four bytes for each pixel: 4000 * 3000 * 4 = 48,000,000 bytes, which is 45.8
    // MB when divided by 1048576. The file's own 2 MiB plays no part in it.
    const auto model = ui::makeLargeBackgroundImageDialog (2 * 1024 * 1024, header);
    EXPECT_EQ (model.title, "Large Image");
    EXPECT_EQ (model.acceptText, "Continue");
    EXPECT_EQ (model.cancelText, "Cancel");
    EXPECT_TRUE (model.showCancel);
    EXPECT_TRUE (model.dimBackground);
    EXPECT_EQ (model.message,
               "The selected image exceeds 1 MB (2.0 MB compressed). When decompressed in memory, it will use approximately 45.8 MB.\n\n"
               "This will significantly increase the size of the patch file.\n\nAre you sure you want to embed this image?");

    // An SVG has no pixel size in its header.
    EXPECT_TRUE (ui::largeBackgroundImageMessage (1536 * 1024, { ui::BackgroundImageFormat::svg, 0, 0 })
                     .startsWith ("The selected image exceeds 1 MB (1.5 MB compressed). \n\nThis will"));
}

//==============================================================================
TEST (FrontPanelBackgroundData, HeadersGiveTheSizeTheDecoderWouldAllocate)
{
    // The valid files are made here by the helpers, so the sizes in the table can be compared with
    // the images they came from.
    const auto png = files::pngOf (files::twoColourImage (300, 100));
    const auto jpeg = files::jpegOf (files::twoColourImage (64, 48));
    const auto hugePngHeader = files::blackOneBitPng (20000, 20000);
    const auto gif = files::gifWithHugeImage();
    struct Case { const char* name; juce::MemoryBlock data; ui::BackgroundImageFormat format; int width, height; };
    // A PNG holds its width in bytes 16 to 19 and its height in 20 to 23. Cut to 20 bytes, the
    // file has a complete width but no height, and the reader must then report 0 x 0, not 300 x 0.
    // The format is still recognised in every cut file, because it comes from the first bytes
    // alone. BMP, WebP and SVG are recognised too, but give no size.
    const Case cases[] = {
        { "png", png, ui::BackgroundImageFormat::png, 300, 100 },
        { "jpeg", jpeg, ui::BackgroundImageFormat::jpeg, 64, 48 },
        { "huge png", hugePngHeader, ui::BackgroundImageFormat::png, 20000, 20000 },
        // The reader sizes a GIF by its screen and refuses an image that does not fit in it.
        { "gif's screen, not its first image", gif, ui::BackgroundImageFormat::gif, 10, 10 },
        { "png cut inside its header", juce::MemoryBlock (png.getData(), 20), ui::BackgroundImageFormat::png, 0, 0 },
        { "jpeg cut before its frame header", juce::MemoryBlock (jpeg.getData(), 6), ui::BackgroundImageFormat::jpeg, 0, 0 },
        { "bmp", files::bytesOf ("BM\x36\x00\x00\x00\x00\x00"), ui::BackgroundImageFormat::bmp, 0, 0 },
        { "webp", files::bytesOf ("RIFF\x10\x00\x00\x00WEBPVP8 "), ui::BackgroundImageFormat::webp, 0, 0 },
        { "svg", files::textBlock ("<?xml version=\"1.0\"?>\n<svg width=\"10\"/>"), ui::BackgroundImageFormat::svg, 0, 0 },
        { "text", files::textBlock ("hello"), ui::BackgroundImageFormat::unknown, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // The reader gets the size of the block along with its data. The cut rows depend on that,
        // since it must not look past the end to complete a header.
        const auto header = ui::readBackgroundImageHeader (c.data.getData(), c.data.getSize());
        EXPECT_EQ (header.format, c.format) << c.name;
        EXPECT_EQ (header.width, c.width) << c.name;
        EXPECT_EQ (header.height, c.height) << c.name;
    }
}

TEST (FrontPanelBackgroundData, ImagesTooLargeToHoldAreRefusedBeforeDecoding)
{
    // Each would take gigabytes if decoded: refused from the header, with the reason.
    struct Case { const char* name; juce::MemoryBlock data; const char* mime; };
    // Two separate limits are at work. 9000 x 1 is only 9000 pixels, so it is its side that is too
    // long. 4100 x 4100 has shorter sides but 16,810,000 pixels, just above the 4096 x 4096 =
    // 16,777,216 that the SVG cases below are held to.
    const Case cases[] = {
        { "a 20000 x 20000 PNG", files::blackOneBitPng (20000, 20000), "image/png" },
        { "a PNG 9000 wide and 1 high", files::blackOneBitPng (9000, 1), "image/png" },
        { "a PNG of 4100 x 4100 (17 M pixels)", files::blackOneBitPng (4100, 4100), "image/png" },
    };
    for (const auto& c : cases)
    {
        const auto result = ui::decodeBackgroundImageData (c.data.getData(), c.data.getSize(), c.mime);
        EXPECT_FALSE (result.isValid()) << c.name;
        // Checking for the word "pixels" proves that the size check refused the file. Any other
        // failure would also give an invalid result, possibly after the memory was already taken.
        EXPECT_TRUE (result.problem.contains ("pixels")) << c.name << ": " << result.problem;
    }

    // A GIF whose image claims 60000 x 60000 on a screen of 10 x 10 is refused as damaged.
    const auto gif = files::gifWithHugeImage();
    // The screen of 10 x 10 passes the size check, so the refusal has to come from the image not
    // fitting its screen. That is why the reason differs from the one for the PNGs above.
    const auto gifResult = ui::decodeBackgroundImageData (gif.getData(), gif.getSize(), "image/gif");
    EXPECT_FALSE (gifResult.isValid());
    EXPECT_TRUE (gifResult.problem.contains ("damaged")) << gifResult.problem;

    // Within the caps the same kind of file decodes.
    const auto fine = files::blackOneBitPng (4000, 3000);
    // 4000 x 3000 is 12 million pixels, under the limit in both sides and total. It shows that the
    // refusals above come from the size and not from the one-bit format.
    const auto decoded = ui::decodeBackgroundImageData (fine.getData(), fine.getSize(), "image/png");
    ASSERT_TRUE (decoded.isValid()) << decoded.problem;
    EXPECT_EQ (decoded.image.getBounds(), juce::Rectangle<int> (4000, 3000));
}

TEST (FrontPanelBackgroundData, SvgIsRasterisedAtTwiceItsSizeWithinTheCaps)
{
    struct Case { const char* svg; int width, height; };
    // Twice 20 would be 40, but the result is raised to 64 x 64, so a small drawing is not
    // rasterised too coarsely. 200 x 100 is above that minimum and simply doubles to 400 x 200.
    const Case cases[] = {
        { R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20" fill="red"/></svg>)", 64, 64 },
        { R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="red"/></svg>)", 400, 200 },
        // Twice 5000 would be 100 M pixels: drawn at the largest square the caps allow.
        { R"(<svg xmlns="http://www.w3.org/2000/svg" width="5000" height="5000"><rect width="5000" height="5000"/></svg>)", 4096, 4096 },
    };
    for (const auto& c : cases)
    {
        const auto data = files::textBlock (c.svg);
        const auto result = ui::decodeBackgroundImageData (data.getData(), data.getSize(), "image/svg+xml");
        // The assertion must stop here on a failure, as the lines after it read the size of an
        // image that would not exist.
        ASSERT_TRUE (result.isValid()) << c.svg << ": " << result.problem;
        EXPECT_EQ (result.image.getWidth(), c.width) << c.svg;
        EXPECT_EQ (result.image.getHeight(), c.height) << c.svg;
    }

    // Declares 1e9 x 1e9: whatever size the reader makes of it, the raster stays within the caps.
    const auto huge = files::textBlock (R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000000000" height="1000000000"><rect width="1000000000" height="1000000000"/></svg>)");
    const auto hugeResult = ui::decodeBackgroundImageData (huge.getData(), huge.getSize(), "image/svg+xml");
    ASSERT_TRUE (hugeResult.isValid()) << hugeResult.problem;
    // The exact size is left open, since it depends on how the reader takes such numbers. What
    // must hold is the same rule that the import applies to other images.
    EXPECT_TRUE (ui::isBackgroundImageSizeAllowed (hugeResult.image.getWidth(), hugeResult.image.getHeight()));
    // The drawing is square, so a raster held to the limits must stay square. Clamping each side
    // on its own terms could distort it.
    EXPECT_EQ (hugeResult.image.getWidth(), hugeResult.image.getHeight());

    struct SizeCase { float w, h; juce::Point<int> raster; };
    // A side of 1e9 is held to 8192. The other side shrinks in proportion, to 10 * 8192 / 1e9, far
    // below one pixel, and is raised to 1 because an image needs at least one row. A negative or
    // infinite size gives no usable proportion and falls back to 64 x 64.
    for (const auto& [w, h, raster] : { SizeCase { 1.0e9f, 10.0f, { 8192, 1 } }, SizeCase { 10.0f, 1.0e9f, { 1, 8192 } },
                                        SizeCase { -5.0f, std::numeric_limits<float>::infinity(), { 64, 64 } },
                                        SizeCase { 5000.0f, 5000.0f, { 4096, 4096 } } })
        EXPECT_EQ (ui::backgroundSvgRasterSize (w, h), raster) << w << " x " << h;
}

TEST (FrontPanelBackgroundData, DamagedOrHostileDataGivesAReasonAndNoImage)
{
    // Both files are valid before they are cut, so their rows fail because of the missing bytes
    // and nothing else.
    const auto jpeg = files::jpegOf (files::twoColourImage (64, 48));
    const auto png = files::pngOf (files::twoColourImage (64, 48));
    struct Case { const char* name; juce::MemoryBlock data; const char* mime; };
    // The rows fail at different stages: some in the header, some because the format is recognised
    // but not read, and some in the SVG text. Entities that expand into others and an element that
    // uses itself are refused because small files can demand unbounded work that way.
    const Case cases[] = {
        { "jpeg cut before its frame header", juce::MemoryBlock (jpeg.getData(), 20), "image/jpeg" },
        { "png cut in its header", juce::MemoryBlock (png.getData(), 12), "image/png" },
        { "bmp", files::bytesOf ("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"), "image/bmp" },
        { "webp", files::bytesOf ("RIFF\x10\x00\x00\x00WEBPVP8 \x00\x00"), "image/webp" },
        { "not an image", files::textBlock ("just some text"), "image/png" },
        { "svg that is not xml", files::textBlock ("<svg <<<"), "image/svg+xml" },
        { "svg with entities", files::textBlock ("<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><svg width=\"9\"><text>&b;</text></svg>"), "image/svg+xml" },
        { "svg using itself", files::textBlock ("<svg width=\"9\"><use id=\"u\" xlink:href=\"#u\"/></svg>"), "image/svg+xml" },
    };
    for (const auto& c : cases)
    {
        const auto result = ui::decodeBackgroundImageData (c.data.getData(), c.data.getSize(), c.mime);
        EXPECT_FALSE (result.isValid()) << c.name;
        // The reason is what the user or the log gets to see, so an invalid result with an empty
        // text counts as a failure too.
        EXPECT_TRUE (result.problem.isNotEmpty()) << c.name;
    }

    // Nesting deeper than the reader should recurse.
    const auto deep = juce::String::repeatedString ("<g>", 100000);
    const auto deepSvg = "<svg width=\"9\">" + deep + "</svg>";
    EXPECT_FALSE (ui::decodeBackgroundImageData (deepSvg.toRawUTF8(), deepSvg.getNumBytesAsUTF8(), "image/svg+xml").isValid());

    // A JPEG cut in its image data either shows what arrived or is refused: never a crash.
    for (const auto cut : { jpeg.getSize() / 2, jpeg.getSize() - 2 })
    {
        const auto result = ui::decodeBackgroundImageData (jpeg.getData(), cut, "image/jpeg");
        // When the decoder does accept the file, the image must have the size from the frame
        // header. A smaller image holding only the rows that arrived would move and scale
        // differently on the artboard.
        if (result.isValid())
            EXPECT_EQ (result.image.getBounds(), juce::Rectangle<int> (64, 48));
        else
            EXPECT_TRUE (result.problem.isNotEmpty());
    }
}

//==============================================================================
// The import, from the chosen file to the stored asset, against a fake view.
struct FrontPanelBackgroundImportFixture : ::testing::Test
{
    FrontPanelBackgroundImportFixture()
    {
        // The host keeps a pointer to the fixture's panel, so tests read the result of an import
        // directly from `panel`, and can set the pointer to null to stand for a host without one.
        host.frontPanel = &panel;
        doc::ensureDefaultFrontPanelPage (panel);
        services.host = &host;
        services.cache = &cache;
        // The question is recorded, not shown, and its callback is kept until `answer` is called.
        // The import therefore stays suspended between the two, and tests can check that nothing
        // has changed meanwhile. Only the latest callback is kept.
        services.showDialog = [this] (ui::GraphDialogModel model, ui::GraphDialogResultCallback onResult)
        {
            dialogs.push_back (std::move (model));
            pendingResult = std::move (onResult);
        };
        services.showMessage = [this] (const juce::String& text) { messages.push_back (text); };
        // As the canvas does, on the cache's worker; the answers are run here by `settle`, as the
        // canvas posts them to the message thread.
        services.decode = [this] (std::shared_ptr<const juce::MemoryBlock> data, const juce::String& mimeType,
                                  ui::FrontPanelBackgroundImportServices::DecodeDone done)
        {
            // This callback runs on the worker's thread. It must not call `done` there, because
            // `done` changes the panel, which the test reads without a lock. It only queues a call
            // for `settle`.
            cache.decodeInBackground (std::move (data), mimeType, [this, done = std::move (done)] (ui::BackgroundDecodeResult result)
            {
                const std::scoped_lock lock (answersMutex);
                // The result is moved into the queued call, which is mutable so that it can move
                // the result on to `done`. It can therefore deliver its result only once.
                answers.emplace_back ([done, result = std::move (result)]() mutable { done (std::move (result)); });
            });
        };
        cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });   // no OpenGL here
    }

    // Waits for the worker's decodes and runs their answers on this thread.
    void settle()
    {
        // A failed assertion leaves only this function. The test goes on with the answers still
        // queued, so later checks may fail as a consequence of this one.
        ASSERT_TRUE (waitForBackgroundDecodes (cache));
        std::vector<std::function<void()>> arrived;
        {
            // The lock is held just for the swap. The answers then run without it, so the worker
            // is not blocked behind them and an answer that starts another decode does not meet a
            // mutex this thread already holds. An answer that arrives meanwhile waits for the next
            // `settle`.
            const std::scoped_lock lock (answersMutex);
            arrived.swap (answers);
        }
        for (auto& answer : arrived)
            answer();
    }

    // This carries one import as far as it goes by itself. A small file ends up embedded or
    // refused, while one above 1 MiB stops at its question, with the callback in `pendingResult`.
    void receive (const juce::File& file)
    {
        ui::receiveFrontPanelBackgroundFile (services, file);
        settle();
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& data)
    {
        // The file goes to the test's home folder and replaces one of the same name. A failed
        // write is reported but the file is still returned, so the import then sees whatever is on
        // the disk.
        const auto file = nimbrel::test::home().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    }

    void answer (bool accepted)
    {
        ASSERT_TRUE (pendingResult);
        // The callback is taken out before it is called. If it opens another question, the new
        // callback can be stored in `pendingResult` without replacing the one that is running.
        auto result = std::move (pendingResult);
        // The callback expects the dialog's model back with the verdict, as a real dialog would
        // hand it over, so the last recorded one is passed.
        result (accepted, dialogs.back());
    }

    doc::FrontPanelState panel;
    FakeGraphCanvasHost host;
    ui::FrontPanelBackgroundTexture cache;
    ui::FrontPanelBackgroundImportServices services;
    std::vector<ui::GraphDialogModel> dialogs;
    ui::GraphDialogResultCallback pendingResult;
    std::vector<juce::String> messages;
    // The mutex guards `answers`, the one list here that the worker's thread writes to. The other
    // lists are touched on the test's thread alone and need no lock.
    std::mutex answersMutex;
    std::vector<std::function<void()>> answers;
};

TEST_F (FrontPanelBackgroundImportFixture, ASmallImageIsEmbeddedAtOnceAsOneUndoStep)
{
    // Every value set here differs from that of a new placement. Otherwise the checks below could
    // not tell a reset from values that were simply left alone.
    panel.background.scaling = doc::FrontPanelBackgroundScaling::center;
    panel.background.opacity = 0.3f;
    panel.background.offsetX = 12.0f;
    panel.background.scale = 2.0f;
    const auto data = files::pngOf (files::twoColourImage (300, 100));
    // The copy is taken before the import, for comparison with the state that the host receives
    // for undo.
    const auto before = panel;

    receive (write ("Back Drop.PNG", data));

    EXPECT_TRUE (dialogs.empty());
    EXPECT_TRUE (messages.empty());
    ASSERT_EQ (panel.assets.size(), 1u);
    // This refers into the vector. It may be used only up to the second import below, which
    // appends to the vector and can move its elements.
    const auto& asset = panel.assets[0];
    EXPECT_TRUE (ui::isFrontPanelBackgroundAssetId (asset.id)) << asset.id;
    EXPECT_EQ (asset.kind, "image");
    EXPECT_EQ (asset.mimeType, "image/png");
    EXPECT_EQ (asset.name, "Back Drop.PNG");
    juce::MemoryOutputStream stored;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (stored, asset.dataBase64));
    // The stored bytes must equal the file's, so the image is embedded as it was and not encoded
    // again from the decoded pixels.
    EXPECT_EQ (stored.getMemoryBlock(), data);

    // A fresh placement: Fill, opaque, no offset, scale 1.
    EXPECT_EQ (panel.background.assetId, asset.id);
    EXPECT_EQ (panel.background.scaling, doc::FrontPanelBackgroundScaling::fill);
    EXPECT_EQ (panel.background.opacity, 1.0f);
    EXPECT_EQ (panel.background.offsetX, 0.0f);
    EXPECT_EQ (panel.background.offsetY, 0.0f);
    EXPECT_EQ (panel.background.scale, 1.0f);

    // Exactly one commit with the state from before the import means that one undo removes both
    // the asset and the new placement.
    ASSERT_EQ (host.frontPanelCommits, std::vector<juce::String> { "Import Front Panel Background" });
    EXPECT_TRUE (doc::frontPanelStatesEqual (host.frontPanelCommitsBefore[0], before));
    // The image decoded for the check is the cache's: the frames only make its texture.
    ASSERT_TRUE (waitForBackgroundDecodes (cache));
    ASSERT_TRUE (frameHasBackground (cache, asset));
    // The counter covers the decodes that `prepare` starts. It stays at 0 because the import
    // handed its own decoded image to the cache under the new asset's id.
    EXPECT_EQ (cache.getDecodeCount(), 0);
    EXPECT_EQ (cache.getCachedAssetId(), asset.id);
    EXPECT_EQ (cache.getImage().getBounds(), juce::Rectangle<int> (300, 100));

    // A second import adds its own asset; the first stays until a clear.
    receive (write ("second.png", data));
    ASSERT_EQ (panel.assets.size(), 2u);
    // The two files have the same bytes and still get different ids: assets are not merged by
    // content, and a page could go on using the first one.
    EXPECT_NE (panel.assets[1].id, panel.assets[0].id);
    EXPECT_EQ (panel.background.assetId, panel.assets[1].id);
}

TEST_F (FrontPanelBackgroundImportFixture, AboveOneMiBTheUserIsAskedFirst)
{
    const auto image = files::twoColourImage (300, 100);
    // The image is tiny and only the file is padded, to exactly the limit. This separates the
    // question, which depends on the file's size, from the checks on pixels.
    const auto quiet = write ("quiet.png", files::paddedPng (image, 1048576));
    receive (quiet);
    EXPECT_TRUE (dialogs.empty()) << "exactly 1 MiB is imported without a question";
    EXPECT_EQ (panel.assets.size(), 1u);

    const auto large = write ("large.png", files::paddedPng (image, 1048577));
    receive (large);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].title, "Large Image");
    // 1048577 bytes round to 1.0 MB, so the text cannot show that the limit was passed by one
    // byte. The memory is 300 * 100 * 4 = 120,000 bytes, which rounds to 0.1 MB.
    EXPECT_TRUE (dialogs[0].message.contains ("(1.0 MB compressed)")) << dialogs[0].message;
    EXPECT_TRUE (dialogs[0].message.contains ("approximately 0.1 MB")) << dialogs[0].message;
    EXPECT_EQ (panel.assets.size(), 1u) << "nothing changes while the question is open";
    answer (false);
    EXPECT_EQ (panel.assets.size(), 1u);
    // The single commit is the one from quiet.png. Declining must not leave an empty undo step
    // behind.
    EXPECT_EQ (host.frontPanelCommits.size(), 1u);

    // Exactly 8 MiB can be embedded after confirming.
    receive (write ("limit.png", files::paddedPng (image, 8388608)));
    ASSERT_EQ (dialogs.size(), 2u);
    // No `settle` follows this answer, yet the asset is expected on the next line. Accepting must
    // therefore embed the image at once and not wait for another decode on the worker.
    answer (true);
    ASSERT_EQ (panel.assets.size(), 2u);
    EXPECT_EQ (panel.assets[1].name, "limit.png");
    EXPECT_EQ (panel.background.assetId, panel.assets[1].id);
    EXPECT_EQ (host.frontPanelCommits.size(), 2u);
    EXPECT_TRUE (messages.empty());
}

TEST_F (FrontPanelBackgroundImportFixture, FilesThatCouldNeverShowAreRefusedWithTheReason)
{
    const auto image = files::twoColourImage (30, 10);
    struct Case { const char* name; juce::MemoryBlock data; const char* says; };
    // Each row expects a part of its own reason, so a file refused for the wrong cause fails as
    // well. The image in over.png is a valid 30 x 10, which leaves the file's size as the only
    // ground for refusing it.
    const Case cases[] = {
        { "over.png", files::paddedPng (image, 8388609), ui::backgroundTooLargeText },
        { "photo.bmp", files::bytesOf ("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"), "BMP" },
        { "photo.webp", files::bytesOf ("RIFF\x10\x00\x00\x00WEBPVP8 \x00\x00"), "WebP" },
        { "huge.png", files::blackOneBitPng (20000, 20000), "20000 x 20000" },
        { "cut.jpg", juce::MemoryBlock (files::jpegOf (image).getData(), 20), "damaged" },
    };
    for (const auto& c : cases)
    {
        // The list is emptied for each file so that the count below stands for this file alone.
        // The last file's message stays in it, and the check after the loop relies on that.
        messages.clear();
        receive (write (c.name, c.data));
        ASSERT_EQ (messages.size(), 1u) << c.name;
        EXPECT_TRUE (messages[0].contains (c.says)) << c.name << ": " << messages[0];
    }
    EXPECT_TRUE (dialogs.empty());
    EXPECT_TRUE (panel.assets.empty());
    EXPECT_TRUE (panel.background.assetId.isEmpty());
    // A refused file must not leave a commit, or the user would find an undo step that changes
    // nothing.
    EXPECT_TRUE (host.frontPanelCommits.empty());

    // Cancelling the chooser, a missing file and an empty one change nothing and say nothing.
    receive (juce::File());
    receive (nimbrel::test::home().getChildFile ("missing.png"));
    receive (write ("empty.png", {}));
    // The one message is still that of cut.jpg from the loop. Any message from the three calls
    // above would make it two.
    EXPECT_EQ (messages.size(), 1u);
    EXPECT_TRUE (panel.assets.empty());
}

TEST_F (FrontPanelBackgroundImportFixture, WithoutAFrontPanelTheImportChangesNothing)
{
    // The file is a valid small PNG, so the missing panel is the only thing that can stop the
    // import. The fixture's own panel is still there to show that nothing was written to it by
    // another way.
    host.frontPanel = nullptr;
    receive (write ("a.png", files::pngOf (files::twoColourImage (30, 10))));
    EXPECT_TRUE (panel.assets.empty());
    EXPECT_TRUE (host.frontPanelCommits.empty());
}

TEST (FrontPanelBackgroundClear, ClearingKeepsOnlyAssetsAPageWithItsOwnBackgroundUses)
{
    doc::FrontPanelState state;
    // The three assets cover the three situations: "a" is used by the panel, "b" by a page with
    // its own background, and "c" by nothing.
    state.assets = { { "a", "image", "image/png", "a.png", "", "AA==" }, { "b", "image", "image/png", "b.png", "", "AA==" },
                     { "c", "image", "image/png", "c.png", "", "AA==" } };
    state.background.assetId = "a";
    state.pages.resize (3);
    state.pages[1].id = "own";
    state.pages[1].background = doc::FrontPanelBackground {};
    state.pages[1].background->assetId = "b";
    state.pages[2].id = "plain";

    // Clearing also removes "c", which was in no use before. Only a reference from a page keeps an
    // asset, and dropping "b" would leave that page pointing to an image that is gone.
    ui::clearFrontPanelBackground (state);
    EXPECT_TRUE (state.background.assetId.isEmpty());
    ASSERT_EQ (state.assets.size(), 1u);
    EXPECT_EQ (state.assets[0].id, "b");
}

//==============================================================================
// The section of the layout inspector, through a real ImGui frame.
struct FrontPanelBackgroundSectionFixture : FrontPanelBackgroundImportFixture
{
    void frame()
    {
        imgui.frame ([this] (ImDrawList&)
        {
            ImGui::SetCursorPos ({ 10.0f, 10.0f });
            // The fixed width makes the slider's frame 200 pixels wide whatever the window's size,
            // so the drag in the test can aim at positions inside it.
            ImGui::PushItemWidth (200.0f);
            ui::drawFrontPanelBackgroundSection (host, gesture, cache, [this] { ++importRequests; });
            // ImGui reports the rectangle of the last item submitted. This is the opacity slider
            // only as long as the section draws it last; an item added after it would shift every
            // position that the test computes.
            slider = { ImGui::GetItemRectMin(), ImGui::GetItemRectMax() };
            ImGui::PopItemWidth();
        });
    }

    // ImGui compares the input of one frame with the last, and a button acts when it is released
    // over the item that was pressed. Moving, pressing and releasing therefore need a frame each.
    // The last frame draws the section after the click has taken effect.
    void clickAt (ImVec2 at)
    {
        imgui.setPointer (at);
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    ImGuiHeadless imgui;
    ui::FrontPanelEditGesture gesture;
    std::pair<ImVec2, ImVec2> slider;
    int importRequests = 0;
};

TEST_F (FrontPanelBackgroundSectionFixture, ImportClearAndOpacityEachMakeOneStep)
{
    // The section needs an image in place first, as the clear button does nothing without one.
    receive (write ("a.png", files::pngOf (files::twoColourImage (30, 10))));
    // The import's own commit is dropped so that the counts below cover the section's actions
    // alone.
    host.frontPanelCommits.clear();
    // The slider's rectangle is known only after a frame was drawn, and the positions below are
    // computed from it.
    frame();

    // Above the slider: the scaling combo, then "Clear Image", then "Import Image..." (28 high each).
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float comboHeight = ImGui::GetFrameHeight();
    // From the slider's top, going up past a gap, the combo and another gap reaches the lower edge
    // of the clear button. Half of its height of 28, that is 14, leads to its middle. The import
    // button's middle is one button and one gap higher.
    const float clearY = slider.first.y - spacing - comboHeight - spacing - 14.0f;
    const float importY = clearY - 28.0f - spacing;

    clickAt ({ 60.0f, importY });
    // The button only calls the function it was given. Choosing the file and changing the panel
    // happen elsewhere, so there is no commit yet.
    EXPECT_EQ (importRequests, 1);
    EXPECT_TRUE (host.frontPanelCommits.empty());

    // A drag of the opacity slider is one step, recorded when it is let go.
    const float y = (slider.first.y + slider.second.y) * 0.5f;
    // The item's rectangle includes its label: the frame is the first 200 pixels.
    imgui.setPointer ({ slider.first.x + 196.0f, y });
    frame();
    imgui.input().pressButton (0);
    frame();
    // The drag goes through two positions so that an implementation which commits on each change
    // would be caught by the check before the release.
    imgui.setPointer ({ slider.first.x + 60.0f, y });
    frame();
    imgui.setPointer ({ slider.first.x + 40.0f, y });
    frame();
    EXPECT_TRUE (host.frontPanelCommits.empty());
    imgui.input().releaseButton (0);
    frame();
    frame();
    ASSERT_EQ (host.frontPanelCommits, std::vector<juce::String> { "Change Front Panel Background Opacity" });
    // The pointer ends at 40 of 200 pixels, roughly 0.2. The check is kept loose because ImGui
    // pads the grab inside the frame, so the exact value depends on the style.
    EXPECT_LT (panel.background.opacity, 0.5f);
    EXPECT_GE (panel.background.opacity, 0.0f);

    clickAt ({ 60.0f, clearY });
    ASSERT_EQ (host.frontPanelCommits.size(), 2u);
    EXPECT_EQ (host.frontPanelCommits[1], "Clear Front Panel Background");
    EXPECT_TRUE (panel.background.assetId.isEmpty());
    EXPECT_TRUE (panel.assets.empty());
    // The cache has to let go as well, or it would keep the image and texture of an asset that is
    // no longer in the panel.
    EXPECT_TRUE (cache.getCachedAssetId().isEmpty());

    // With no image the clear button rests.
    clickAt ({ 60.0f, clearY });
    EXPECT_EQ (host.frontPanelCommits.size(), 2u);
}

//==============================================================================
// An asset of `png` under `id`.
doc::FrontPanelAsset pngAsset (const juce::String& id, const juce::MemoryBlock& png)
{
    // The id also serves as the file's name, so the assets of one test can be told apart in both.
    return { id, "image", "image/png", id + ".png", "", juce::Base64::toBase64 (png.getData(), png.getSize()) };
}

TEST (FrontPanelBackgroundCache, AFailedDecodeIsRememberedUntilTheCacheLetsGo)
{
    ui::FrontPanelBackgroundTexture cache;
    cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });   // no OpenGL here
    std::vector<juce::String> failures;
    // The callback adds to a local list without a lock. It relies on failures being reported where
    // the finished decodes are collected, on the thread that calls the cache.
    cache.onFailure = [&] (const juce::String& id, const juce::String&) { failures.push_back (id); };

    // The Base64 is valid and decodes to plain text, so it is the image decoder that fails and not
    // the step before it.
    const doc::FrontPanelAsset broken { "broken", "image", "image/png", "b.png", "", juce::Base64::toBase64 ("not an image") };
    // Waiting in each turn gives every frame the finished result of the one before. A cache that
    // forgot its failure would then start a new decode each time, five in all.
    for (int frame = 0; frame < 5; ++frame)
    {
        EXPECT_FALSE (cache.prepare (broken).has_value());
        ASSERT_TRUE (waitForBackgroundDecodes (cache));
    }
    EXPECT_EQ (cache.getDecodeCount(), 1);
    EXPECT_TRUE (cache.hasFailed ("broken"));
    EXPECT_EQ (failures, std::vector<juce::String> { "broken" });

    // Another asset is decoded; coming back to the broken one does not try it again.
    const auto good = pngAsset ("good", files::pngOf (files::twoColourImage (30, 10)));
    for (int frame = 0; frame < 3; ++frame)
    {
        (void) cache.prepare (good);
        ASSERT_TRUE (waitForBackgroundDecodes (cache));
    }
    // The second decode is that of the good asset. Its three frames add only one, as the image is
    // kept after the first.
    EXPECT_EQ (cache.getDecodeCount(), 2);
    EXPECT_EQ (cache.getCachedAssetId(), "good");
    EXPECT_EQ (cache.getImage().getBounds(), juce::Rectangle<int> (30, 10));
    // The failure is remembered under its own id, so it survives another asset being shown in
    // between. Otherwise switching between two pages would decode the broken file again at each
    // switch.
    EXPECT_FALSE (cache.prepare (broken).has_value());
    EXPECT_EQ (cache.getDecodeCount(), 2);

    // After the cache let go, it is tried again, once.
    cache.releaseBackgroundTexture();
    (void) cache.prepare (broken);
    ASSERT_TRUE (waitForBackgroundDecodes (cache));
    (void) cache.prepare (broken);
    // The release forgot the failure, so the first `prepare` after it starts one more decode. The
    // second finds the new failure and starts none.
    EXPECT_EQ (cache.getDecodeCount(), 3);
    EXPECT_EQ (failures.size(), 2u);
}

TEST (FrontPanelBackgroundCache, AFrameNeverDecodesAndPagesSwitchingBackAndForthDecodeOnce)
{
    ui::FrontPanelBackgroundTexture cache;
    // The list holds the thread of each call to the texture maker, so it gives both where the
    // textures were made and how many there were.
    std::vector<std::thread::id> textureThreads;
    cache.setTextureMaker ([&] (const juce::Image&)
    {
        textureThreads.push_back (std::this_thread::get_id());
        return std::make_unique<juce::OpenGLTexture>();
    });
    const auto first = pngAsset ("first", files::pngOf (files::twoColourImage (30, 10)));
    const auto second = pngAsset ("second", files::pngOf (files::twoColourImage (20, 40)));

    // The first frame starts the decode and draws without the image; a later frame has it.
    EXPECT_FALSE (cache.prepare (first).has_value());
    EXPECT_EQ (cache.getDecodeCount(), 1);
    ASSERT_TRUE (waitForBackgroundDecodes (cache));
    ASSERT_TRUE (frameHasBackground (cache, first));
    // The texture is made where the frames start, on this (the render) thread.
    EXPECT_EQ (textureThreads, std::vector<std::thread::id> { std::this_thread::get_id() });

    EXPECT_FALSE (cache.prepare (second).has_value());
    ASSERT_TRUE (waitForBackgroundDecodes (cache));
    ASSERT_TRUE (frameHasBackground (cache, second));
    EXPECT_EQ (cache.getImage().getBounds(), juce::Rectangle<int> (20, 40));

    // Each page's background shows at once when its page is active again, neither decoded nor
    // uploaded again.
    for (int turn = 0; turn < 4; ++turn)
    {
        // Even turns show the first asset and odd turns the second. There is no wait in this loop,
        // so an image that had been dropped would be missing at once.
        EXPECT_TRUE (frameHasBackground (cache, turn % 2 == 0 ? first : second)) << turn;
        // An idle cache shows that no decode was queued quietly while the kept image was being
        // shown.
        EXPECT_TRUE (cache.isIdle()) << turn;
    }
    EXPECT_EQ (cache.getDecodeCount(), 2);
    EXPECT_EQ (textureThreads.size(), 2u);
    // Both images are kept side by side. If showing one page replaced the image of the other, each
    // switch would cost a decode and an upload.
    EXPECT_EQ (cache.getKeptImageCount(), 2u);
}

TEST (FrontPanelBackgroundCache, ReleasingRetiresTheTextureForTheRenderThreadToDelete)
{
    ui::FrontPanelBackgroundTexture cache;
    cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });
    const auto asset = pngAsset ("a", files::pngOf (files::twoColourImage (30, 10)));
    (void) cache.prepare (asset);
    ASSERT_TRUE (waitForBackgroundDecodes (cache));
    (void) cache.prepare (asset);
    // There must be a texture before the release, or the count of retired textures below would
    // prove nothing.
    ASSERT_TRUE (cache.hasTexture());

    // As the import does on the message thread: nothing is deleted there.
    cache.releaseBackgroundTexture();
    // From the outside the texture is gone at once, though the object still exists in the retired
    // list. An OpenGL texture may only be deleted with its context current, which the releasing
    // thread does not have.
    EXPECT_FALSE (cache.hasTexture());
    EXPECT_EQ (cache.getRetiredTextureCount(), 1u);
    EXPECT_TRUE (cache.getCachedAssetId().isEmpty());

    // A backdrop drawn meanwhile (under the model lock) leaves it: the render thread deletes it
    // at its next frame's start, with its context current and without the model lock.
    ImGuiHeadless imgui;
    // The state has no background set, so the drawing itself has no reason to ask the cache for a
    // new image.
    doc::FrontPanelState state;
    imgui.frame ([&] (ImDrawList& list)
    {
        ui::drawFrontPanelBackdrop (list, { 0, 0, 400, 300 }, &state, Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty,
                                    0xff54b9ffu, cache);
    });
    EXPECT_EQ (cache.getRetiredTextureCount(), 1u);
    // The call that collects finished decodes also deletes the retired textures. It has to run at
    // each frame's start even when no decode is expected, or they would pile up.
    cache.uploadFinishedDecodes();
    EXPECT_EQ (cache.getRetiredTextureCount(), 0u);
}

//==============================================================================
TEST (FrontPanelBackgroundPatchFile, AnAssetOver8MiBInAPatchFileIsKeptWholeAndDrawnWithinTheCaps)
{
    // The import would refuse it; a patch file may still carry it. Nothing of it is lost on the
    // way through the file, and drawing it takes only the pixels its header declares.
    const auto data = files::paddedPng (files::twoColourImage (300, 100), 8388609);
    // The file is one byte above the import's limit while its image is only 300 x 100, so it tells
    // a limit on the file from a limit on the pixels.
    doc::PatchDocument document;
    document.frontPanel.assets.push_back ({ "asset-bg-0123456789abcdef0123456789abcdef", "image", "image/png", "big.png", "",
                                            juce::Base64::toBase64 (data.getData(), data.getSize()) });
    document.frontPanel.background.assetId = document.frontPanel.assets[0].id;

    // The graph is the smallest text the writer needs here. The test is about the panel that is
    // stored beside it.
    const auto written = doc::writePatchDocumentText (document, R"({"type": "GraphState", "async": false, "version": 1, "nodes": [], "edges": []})");
    ASSERT_TRUE (written.isUsable()) << written.problem;
    const auto read = doc::loadPatchDocumentText (written.text);
    ASSERT_TRUE (read.isUsable()) << read.problem;
    ASSERT_EQ (read.document.frontPanel.assets.size(), 1u);
    // The Base64 text itself is compared, not only the image it leads to. Padding lost on the way
    // would leave the picture unchanged and go unnoticed otherwise.
    EXPECT_EQ (read.document.frontPanel.assets[0].dataBase64, document.frontPanel.assets[0].dataBase64);
    EXPECT_EQ (read.document.frontPanel.background.assetId, document.frontPanel.background.assetId);

    // Decoding a stored asset does not apply the 8 MiB limit. If it did, a patch that carries such
    // an image would open without its background.
    const auto decoded = ui::decodeFrontPanelBackgroundAsset (read.document.frontPanel.assets[0]);
    ASSERT_TRUE (decoded.isValid()) << decoded.problem;
    EXPECT_EQ (decoded.image.getBounds(), juce::Rectangle<int> (300, 100));

    // Damaged Base64 or another kind gives no image and a reason.
    auto damaged = read.document.frontPanel.assets[0];
    // The percent sign is not in the Base64 alphabet, so the failure comes before any image reader
    // sees the data.
    damaged.dataBase64 = "%%%%";
    EXPECT_FALSE (ui::decodeFrontPanelBackgroundAsset (damaged).isValid());
    // The asset is copied afresh so that the wrong kind is the only difference. Its data is still
    // a valid PNG, and it must be refused all the same.
    damaged = read.document.frontPanel.assets[0];
    damaged.kind = "font";
    EXPECT_FALSE (ui::decodeFrontPanelBackgroundAsset (damaged).isValid());
}

//==============================================================================
// The hostile images of tests/fuzz/corpus-background-image/ (its README says what each is).

juce::File backgroundCorpusFolder()
{
    // The three parents lead from this source file to canvas, ui and then tests. The path is fixed
    // at compile time, so the source tree must still be in place when the tests run, and moving
    // this file to another depth breaks it.
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("fuzz").getChildFile (
        "corpus-background-image");
}

juce::MemoryBlock backgroundCorpusBytes (const char* fileName)
{
    // If the file cannot be loaded the failure is recorded and the block is returned empty, so the
    // caller goes on with no data and may report further failures.
    juce::MemoryBlock block;
    const auto file = backgroundCorpusFolder().getChildFile (fileName);
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}

// The two last values combine into three verdicts. A size without `mayBeRefused` must decode. A
// size with it may decode to that size or be refused. 0 x 0 with it must be refused.
struct BackgroundCorpusFile
{
    const char* fileName;
    const char* mimeType;
    int width, height;   // 0 x 0: refused
    bool mayBeRefused;   // damaged where a reader may still make its pixels of something
};

// Rows can be added freely, as the tests go through the whole table. Each needs its file in the
// folder, and one above 1 MiB would stop the import test at its question. An SVG that only refers
// to an unusable image is still expected to decode at its own size, since the drawing around it is
// intact.
const BackgroundCorpusFile backgroundCorpus[] = {
    { "small-valid.png", "image/png", 8, 8, false },
    { "small-valid.jpg", "image/jpeg", 16, 12, false },
    { "small-valid.gif", "image/gif", 2, 2, false },
    { "small-valid.svg", "image/svg+xml", 64, 64, false },
    { "cut-idat.png", "image/png", 0, 0, true },
    { "flipped-idat-1.png", "image/png", 64, 64, true },
    { "flipped-idat-2.png", "image/png", 64, 64, true },
    { "flipped-idat-3.png", "image/png", 64, 64, true },
    { "cut-tables.jpg", "image/jpeg", 0, 0, true },
    { "cut-scan.jpg", "image/jpeg", 1200, 800, true },
    { "screen-and-frame-disagree.gif", "image/gif", 0, 0, true },
    { "dash-of-a-ten-thousandth.svg", "image/svg+xml", 4096, 4096, true },
    { "twenty-thousand-circles.svg", "image/svg+xml", 4096, 4096, true },
    { "svg-image-of-a-damaged-png.svg", "image/svg+xml", 0, 0, true },
    { "svg-image-of-60000-by-60000.svg", "image/svg+xml", 128, 128, false },
    { "svg-image-from-the-disk.svg", "image/svg+xml", 128, 128, false },
    { "svg-embedding-a-png.svg", "image/svg+xml", 128, 128, false },
    { "svg-dash-of-a-ten-millionth.svg", "image/svg+xml", 64, 64, true },
    { "svg-dash-list-of-a-sign.svg", "image/svg+xml", 64, 64, true },
    { "svg-prefixed-use-of-itself.svg", "image/svg+xml", 64, 64, true },
    { "svg-closing-text-before-deep-groups.svg", "image/svg+xml", 0, 0, true },
    { "svg-nested-9997-levels.svg", "image/svg+xml", 0, 0, true },
    { "svg-bmp-pattern-behind-a-comment.svg", "image/svg+xml", 0, 0, true },
    { "a-thousand-empty-scans.jpg", "image/jpeg", 0, 0, true },
    { "idat-declares-two-gibibytes.png", "image/png", 0, 0, true },
};

// An image of the file's size, or no image and a reason where the file may be refused.
bool isCorpusVerdictRight (const BackgroundCorpusFile& file, const ui::BackgroundDecodeResult& result)
{
    // A row of 0 x 0 fails here if the file decodes, because a valid image has no such size. No
    // separate check for files that must be refused is needed.
    if (result.isValid())
        return result.image.getWidth() == file.width && result.image.getHeight() == file.height;
    return file.mayBeRefused && result.problem.isNotEmpty();
}

TEST (FrontPanelBackgroundCorpus, EveryFileDecodesToItsSizeOrToAReasonWithoutEndingTheProcess)
{
    // Each file is decoded in a child process: a reader that ends the process fails its row
    // instead of the whole run.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // With the threadsafe style the child starts the test program again and runs this test up to
    // its own death test. This avoids a plain fork of a process that may have threads, at the
    // price of a slower start for each file.
    for (const auto& file : backgroundCorpus)
    {
        const auto data = backgroundCorpusBytes (file.fileName);
        // An empty block would be refused like a damaged file, and a row that may be refused would
        // then pass without its file having been read.
        ASSERT_FALSE (data.isEmpty()) << file.fileName;
        // The child ends with _Exit so that no destructors or exit handlers run and alter the
        // result. Code 0 is the right verdict and 3 a wrong one; a crash ends in a signal and
        // matches neither. The empty pattern accepts whatever the child prints.
        EXPECT_EXIT (
            {
                const auto result = ui::decodeBackgroundImageData (data.getData(), data.getSize(), file.mimeType);
                std::_Exit (isCorpusVerdictRight (file, result) ? 0 : 3);
            },
            ::testing::ExitedWithCode (0), "")
            << file.fileName;
    }
}

TEST_F (FrontPanelBackgroundImportFixture, EveryCorpusFileIsImportedOrRefusedWithItsReason)
{
    // The count is compared with the number of assets to see whether a file was imported. This
    // works because each import adds one asset and none is removed here.
    std::size_t imported = 0;
    for (const auto& file : backgroundCorpus)
    {
        messages.clear();
        const auto commitsBefore = host.frontPanelCommits.size();
        receive (write (file.fileName, backgroundCorpusBytes (file.fileName)));
        const bool shown = panel.assets.size() > imported;
        if (shown)
        {
            ++imported;
            // A row of 0 x 0 must be refused, so being imported at all is a failure for it.
            EXPECT_TRUE (file.width > 0) << file.fileName;
            EXPECT_TRUE (messages.empty()) << file.fileName;
            EXPECT_EQ (host.frontPanelCommits.size(), commitsBefore + 1) << file.fileName;
        }
        else
        {
            EXPECT_TRUE (file.mayBeRefused) << file.fileName;
            // One message is required, so a file that vanishes without a word fails, and so does
            // one that is reported twice.
            ASSERT_EQ (messages.size(), 1u) << file.fileName;
            EXPECT_TRUE (messages[0].isNotEmpty()) << file.fileName;
            EXPECT_EQ (host.frontPanelCommits.size(), commitsBefore) << file.fileName;
        }
    }
    // This guards against a run in which everything is refused. The small valid files alone
    // account for four.
    EXPECT_GE (imported, 4u) << "the valid files";
}

// A patch whose panel's background is `data`, beside a page and a label, as a patch file.
doc::PatchDocument patchWithBackground (const BackgroundCorpusFile& file, const juce::MemoryBlock& data)
{
    doc::PatchDocument document;
    // The default page has to exist before its title is set, as a new document's list of pages may
    // be empty.
    doc::ensureDefaultFrontPanelPage (document.frontPanel);
    document.frontPanel.pages[0].title = "Sound";
    document.frontPanel.assets.push_back ({ "asset-bg-00112233445566778899aabbccddeeff", "image", file.mimeType, file.fileName, "",
                                            juce::Base64::toBase64 (data.getData(), data.getSize()) });
    document.frontPanel.background.assetId = document.frontPanel.assets[0].id;
    // The title and the opacity are given values of their own, so losing either on the way through
    // the file shows up in the comparison.
    document.frontPanel.background.opacity = 0.5f;
    return document;
}

TEST (FrontPanelBackgroundCorpus, APatchFileOrPresetCarryingEachFileKeepsItWholeAndTheFramesGiveItsImageOrAReason)
{
    const auto graphText = juce::String (R"({"type": "GraphState", "async": false, "version": 1, "nodes": [], "edges": []})");
    // The presets get a folder of their own in the test's home, which is also passed as the root
    // that each preset is read under.
    const auto presetRoot = nimbrel::test::home().getChildFile ("presets");
    ASSERT_TRUE (presetRoot.createDirectory());

    for (const auto& file : backgroundCorpus)
    {
        const auto data = backgroundCorpusBytes (file.fileName);
        const auto document = patchWithBackground (file, data);
        const auto written = doc::writePatchDocumentText (document, graphText);
        ASSERT_TRUE (written.isUsable()) << file.fileName << ": " << written.problem;

        // As a patch file, and as a user preset read through the preset library.
        const auto presetFile = presetRoot.getChildFile (juce::String (file.fileName) + ".d00iri");
        ASSERT_TRUE (presetFile.replaceWithText (written.text));
        // The first step reads the file into a library record and the second loads the text
        // through that record. The preset thus takes the path of the library and not a shortcut
        // from the file.
        const auto record = Quorvane::Nimbrel::Presets::readUserPresetFile (presetFile, presetRoot);
        ASSERT_TRUE (record.has_value()) << file.fileName;
        const auto presetText = Quorvane::Nimbrel::Presets::loadPresetText (*record);
        ASSERT_TRUE (presetText.has_value()) << file.fileName;

        // The same checks run on both texts, so a preset must come back as whole as a patch file.
        for (const auto& text : { written.text, *presetText })
        {
            const auto read = doc::loadPatchDocumentText (text);
            ASSERT_TRUE (read.isUsable()) << file.fileName << ": " << read.problem;
            const auto& panel = read.document.frontPanel;
            // The whole panel is compared, including the asset's data. A damaged image must
            // neither be dropped from the patch nor keep the rest of it from loading.
            EXPECT_TRUE (doc::frontPanelStatesEqual (panel, document.frontPanel)) << file.fileName;

            // The frames: no image at first, then the image or a reason, reported once.
            ui::FrontPanelBackgroundTexture cache;
            cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });
            std::vector<juce::String> problems;
            cache.onFailure = [&] (const juce::String&, const juce::String& problem) { problems.push_back (problem); };
            ASSERT_FALSE (cache.prepare (panel.assets[0]).has_value()) << file.fileName;
            ASSERT_TRUE (waitForBackgroundDecodes (cache)) << file.fileName;
            // This is the second `prepare` of the asset. For a refused file it also shows that
            // asking again does not report the failure a second time.
            if (frameHasBackground (cache, panel.assets[0]))
            {
                EXPECT_EQ (cache.getImage().getBounds(), juce::Rectangle<int> (file.width, file.height)) << file.fileName;
                EXPECT_TRUE (problems.empty()) << file.fileName;
            }
            else
            {
                EXPECT_TRUE (file.mayBeRefused) << file.fileName;
                ASSERT_EQ (problems.size(), 1u) << file.fileName;
                EXPECT_TRUE (problems[0].isNotEmpty()) << file.fileName;
            }
        }
    }
}

TEST (FrontPanelBackgroundData, APngThatInflatesWithoutEndIsRefusedWithinTheMemoryBudget)
{
    // 4096 x 4096 grey: 16 MiB of rows, but the data inflates to 1 GiB of zeros.
    juce::MemoryOutputStream out;
    // The length is passed because it is the signature's 8 bytes that are wanted, without the
    // terminating zero of the literal.
    out.write ("\x89PNG\r\n\x1a\n", 8);
    juce::MemoryOutputStream ihdr;
    // 4096 x 4096 is the largest square that the limits allow, so the header passes the size check
    // and the refusal must come from the data itself.
    files::appendBigEndian32 (ihdr, 4096);
    files::appendBigEndian32 (ihdr, 4096);
    // The header ends with the bit depth of 8, the colour type 0 for grey, and 0 for compression,
    // filter and interlacing. With one byte per pixel and one filter byte per row, the reader
    // needs 4096 * 4097 bytes, about 16 MiB.
    const std::uint8_t rest[] = { 8, 0, 0, 0, 0 };
    ihdr.write (rest, sizeof (rest));
    files::appendPngChunk (out, "IHDR", ihdr.getData(), ihdr.getDataSize());
    juce::MemoryOutputStream compressed;
    {
        // The compressor writes its remaining output when it is destroyed. The inner scope ends
        // its life before the chunk is built; without that, the data would be cut short and
        // refused for the wrong reason.
        juce::GZIPCompressorOutputStream zip (compressed, 9);
        // The same 1 MiB of zeros is written 1024 times, so the test itself does not hold the 1
        // GiB. Zeros compress about a thousand to one, which leaves a file of roughly 1 MiB.
        const juce::MemoryBlock zeros (1024 * 1024, true);
        for (int i = 0; i < 1024; ++i)
            zip.write (zeros.getData(), zeros.getSize());
    }
    files::appendPngChunk (out, "IDAT", compressed.getData(), compressed.getDataSize());
    files::appendPngChunk (out, "IEND", nullptr, 0);

    const auto result = ui::decodeBackgroundImageData (out.getData(), out.getDataSize(), "image/png");
    EXPECT_FALSE (result.isValid());
    // The refusal has to come back as an ordinary result with a reason. Running out of memory or
    // ending the process would not count as one.
    EXPECT_TRUE (result.problem.isNotEmpty());
}

} // namespace

// SVG backgrounds and the hostile raster files found beside them: an SVG is drawn by the
// rasteriser from its own bytes alone (nothing on the disk is read, an embedded image goes through
// the background's own reader or refuses the SVG), whatever it nests or references the decode
// answers with an image within the caps or a reason; a JPEG's scans are bounded before any is
// decoded, metadata bytes are not taken for Huffman tables, and a PNG that declares more data than
// it holds is called damaged. Each hostile decode runs in a child process with a guard against
// hanging, so a reader that ends the process or never returns fails its row.

#include "FrontPanelBackgroundImageFiles.h"
#include "TestHome.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include <functional>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace files = nimbrel::test::background;

// Far beyond any decode's time, even under the sanitizers on a loaded machine: only a decode
// that never ends meets it.
constexpr unsigned hangGuardSeconds = 120;

using DecodeVerdict = std::function<bool (const ui::BackgroundDecodeResult&)>;

// Forked rather than a death test: the child has the parent's state as it is (its home folder and
// the files made there), and only decodes.
void expectDecodeInChild (const juce::MemoryBlock& data, const char* mimeType, const DecodeVerdict& verdict, const juce::String& label)
{
    const auto child = fork();
    ASSERT_GE (child, 0) << label;
    if (child == 0)
    {
        alarm (hangGuardSeconds);
        const auto result = ui::decodeBackgroundImageData (data.getData(), data.getSize(), mimeType);
        if (verdict (result))
            std::_Exit (0);
        std::fprintf (stderr, "%s: %s\n", label.toRawUTF8(),
                      result.isValid() ? "decoded to an image" : result.problem.toRawUTF8());
        std::_Exit (3);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child) << label;
    EXPECT_TRUE (WIFEXITED (status)) << label << ": ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WIFEXITED (status) ? WEXITSTATUS (status) : -1, 0) << label << ": not the verdict expected";
}

ui::BackgroundDecodeResult decodeSvgText (const juce::String& text)
{
    return ui::decodeBackgroundImageData (text.toRawUTF8(), text.getNumBytesAsUTF8(), "image/svg+xml");
}

juce::MemoryBlock corpusBytes (const char* fileName)
{
    juce::MemoryBlock block;
    const auto file = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("fuzz").getChildFile (
        "corpus-background-image").getChildFile (fileName);
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}

bool isRefusedWithAReason (const ui::BackgroundDecodeResult& result) { return ! result.isValid() && result.problem.isNotEmpty(); }

bool isDrawnWithinTheCaps (const ui::BackgroundDecodeResult& result)
{
    return result.isValid() && ui::isBackgroundImageSizeAllowed (result.image.getWidth(), result.image.getHeight());
}

bool isEitherAnswer (const ui::BackgroundDecodeResult& result) { return isRefusedWithAReason (result) || isDrawnWithinTheCaps (result); }

bool isWhollyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

bool looksMagenta (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 200 && c.getBlue() > 200 && c.getGreen() < 60; }
bool looksGreen (juce::Colour c) { return c.getAlpha() > 200 && c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60; }

//==============================================================================
TEST (FrontPanelBackgroundSvg, EachHostileSvgOfTheReviewGivesAReasonOrAnImageWithoutEndingTheProcess)
{
    struct Case { const char* fileName; DecodeVerdict verdict; };
    const Case cases[] = {
        // A damaged PNG inside an <image>: read by the background's reader, which refuses it.
        { "svg-image-of-a-damaged-png.svg", [] (const auto& r) { return isRefusedWithAReason (r) && r.problem.contains ("embeds an image"); } },
        // A 1 x 1 image drawn 60000 units wide: scaled while drawn, nothing of that size allocated.
        { "svg-image-of-60000-by-60000.svg",
          [] (const auto& r) { return r.isValid() && r.image.getBounds() == juce::Rectangle<int> (128, 128); } },
        // Paths and a file URL: nothing outside the bytes is read (not the picture, not /dev/zero).
        { "svg-image-from-the-disk.svg", [] (const auto& r) { return r.isValid() && isWhollyTransparent (r.image); } },
        { "svg-dash-of-a-ten-millionth.svg", isEitherAnswer },
        { "svg-dash-list-of-a-sign.svg", isEitherAnswer },
        { "dash-of-a-ten-thousandth.svg", isEitherAnswer },
        { "svg-prefixed-use-of-itself.svg", isEitherAnswer },
        { "svg-closing-text-before-deep-groups.svg", isRefusedWithAReason },
        { "svg-nested-9997-levels.svg", isRefusedWithAReason },
        // Embedded data the reader does not take, behind a comment the XML reader drops: refused.
        { "svg-bmp-pattern-behind-a-comment.svg", [] (const auto& r) { return isRefusedWithAReason (r) && r.problem.contains ("embeds data"); } },
        { "twenty-thousand-circles.svg", isEitherAnswer },
    };
    for (const auto& c : cases)
        expectDecodeInChild (corpusBytes (c.fileName), "image/svg+xml", c.verdict, c.fileName);
}

TEST (FrontPanelBackgroundSvg, EveryDashListAnswers)
{
    for (const auto* dashes : { "1e-7", "-", "+", ".", "1-", "0.0001", "1e-30 1e-30", "2 1" })
    {
        const auto svg = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><path d=\"M0 4h9\" stroke=\"#000\" "
                                       "stroke-dasharray=\"")
                       + dashes + "\"/></svg>";
        expectDecodeInChild (juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), "image/svg+xml", isEitherAnswer, dashes);
    }
}

TEST (FrontPanelBackgroundSvg, ADrawingPastItsCpuTimeStopsWithTheReason)
{
    // Four hundred large translucent circles on a 4096 x 4096 raster: each is drawn through a layer
    // of the raster's size, about 50 ms of a fast machine's time, so the drawing takes several times
    // its allowance wherever the test runs (forty were once drawn whole within it).
    juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2048\" height=\"2048\">");
    for (int i = 0; i < 400; ++i)
        svg << "<circle cx=\"" << (i * 37) % 2048 << "\" cy=\"" << (i * 53) % 2048 << "\" r=\"1000\" fill=\"#18b8ff\" opacity=\".3\"/>";
    svg << "</svg>";
    expectDecodeInChild (juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), "image/svg+xml",
                         [] (const auto& r) { return ! r.isValid() && r.problem.contains ("too long"); }, "four hundred circles");
}

TEST (FrontPanelBackgroundSvg, TheDrawingIsFittedAndCentredInARasterOfTwiceItsSize)
{
    // 20 x 10 units, magenta left, green right: twice that is below 64 a side, so 64 x 64, with
    // the drawing 64 x 32 in the middle.
    const auto result = decodeSvgText (juce::String::fromUTF8 (static_cast<const char*> (corpusBytes ("small-valid.svg").getData()),
                                                               static_cast<int> (corpusBytes ("small-valid.svg").getSize())));
    ASSERT_TRUE (result.isValid()) << result.problem;
    ASSERT_EQ (result.image.getBounds(), juce::Rectangle<int> (64, 64));
    EXPECT_TRUE (looksMagenta (result.image.getPixelAt (12, 32)));
    EXPECT_TRUE (looksGreen (result.image.getPixelAt (44, 30)));
    EXPECT_EQ (result.image.getPixelAt (32, 6).getAlpha(), 0) << "above the drawing";
    EXPECT_EQ (result.image.getPixelAt (32, 58).getAlpha(), 0) << "below it";

    // The viewBox gives the size when width and height do not.
    const auto viewBoxOnly = decodeSvgText (R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 300 100"><rect width="300" height="100" fill="#0f0"/></svg>)");
    ASSERT_TRUE (viewBoxOnly.isValid()) << viewBoxOnly.problem;
    EXPECT_EQ (viewBoxOnly.image.getBounds(), juce::Rectangle<int> (600, 200));
    EXPECT_TRUE (looksGreen (viewBoxOnly.image.getPixelAt (300, 100)));
}

TEST (FrontPanelBackgroundSvg, AnEmbeddedPngJpegOrGifIsDrawnThroughTheBackgroundReader)
{
    const auto picture = files::twoColourImage (16, 8);
    struct Case { const char* name; juce::MemoryBlock data; const char* mimeType; };
    const Case cases[] = {
        { "png", files::pngOf (picture), "image/png" },
        { "jpeg", files::jpegOf (picture), "image/jpeg" },
        { "gif", corpusBytes ("small-valid.gif"), "image/gif" },
    };
    for (const auto& c : cases)
    {
        const auto result = decodeSvgText (files::svgEmbedding (c.data, c.mimeType, "64", "64"));
        ASSERT_TRUE (result.isValid()) << c.name << ": " << result.problem;
        EXPECT_EQ (result.image.getBounds(), juce::Rectangle<int> (128, 128)) << c.name;
        EXPECT_GT (result.image.getPixelAt (64, 64).getAlpha(), 200) << c.name;
    }
    // The PNG's halves stay where they were.
    const auto png = decodeSvgText (files::svgEmbedding (files::pngOf (picture), "image/png", "64", "64"));
    EXPECT_TRUE (looksMagenta (png.image.getPixelAt (20, 64)));
    EXPECT_TRUE (looksGreen (png.image.getPixelAt (108, 64)));
}

// An SVG whose one rectangle is filled with a pattern of another document, named by the URL
// `scheme` + its bytes + `afterUrl`: the pattern draws a red 1 x 1 BMP over the whole rectangle.
juce::String svgPaintedFrom (const char* scheme, const char* afterUrl = "")
{
    const auto bmp = files::bytesOf ("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                                     "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0");
    const auto pattern = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><pattern id=\"p\" "
                                       "patternUnits=\"userSpaceOnUse\" width=\"64\" height=\"64\"><image width=\"64\" height=\"64\" "
                                       "preserveAspectRatio=\"none\" xlink:href=\"data:image/bmp;base64,")
                       + juce::Base64::toBase64 (bmp.getData(), bmp.getSize()) + "\"/></pattern></svg>";
    return juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><style>rect{fill:url(") + scheme
         + "image/svg+xml;base64," + juce::Base64::toBase64 (pattern.toRawUTF8(), pattern.getNumBytesAsUTF8()) + "#p" + afterUrl
         + ")}</style><rect width=\"64\" height=\"64\"/></svg>";
}

TEST (FrontPanelBackgroundSvg, EmbeddedDataTheReaderDoesNotTakeRefusesTheSvg)
{
    // A 1 x 1 RGB PNG whose row names filter type 9: damaged.
    const auto damagedRow = files::bytesOf ("\x09\xff\x00\xff");
    struct Case { const char* name; juce::String svg; const char* reason; };
    const Case cases[] = {
        { "damaged png", files::svgEmbedding (files::rgbPngWithRows (1, 1, damagedRow), "image/png", "9", "9"), "damaged" },
        { "png beyond the embedded pixels", files::svgEmbedding (files::blackOneBitPng (2100, 2100), "image/png", "9", "9"), "too large" },
        { "bmp", files::svgEmbedding (files::bytesOf ("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"), "image/bmp", "9", "9"), "embeds" },
        { "png named as a bmp", files::svgEmbedding (files::pngOf (files::twoColourImage (4, 4)), "image/bmp", "9", "9"), "embeds" },
        { "an svg inside", files::svgEmbedding (files::textBlock ("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "image/svg+xml", "9", "9"), "embeds" },
        { "not base64", R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="data:image/png,%89PNG"/></svg>)", "embeds" },
        { "style sheet", R"(<?xml-stylesheet href="data:text/css,rect{fill:red}"?><svg xmlns="http://www.w3.org/2000/svg"/>)", "style sheets" },
        { "paint from another document", R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect width="9" height="9" fill="url(data:image/svg+xml;base64,PHN2Zy8+#a)"/></svg>)svg", "embeds" },
        // A pattern of another document that draws a BMP, named by a URL whose scheme a comment,
        // a CDATA section or an instruction splits in the text but not in what the reader reads.
        { "a BMP behind a comment", svgPaintedFrom ("da<!---->ta:"), "embeds" },
        { "a BMP behind a CDATA section", svgPaintedFrom ("da<![CDATA[ta:", "]]>"), "embeds" },
        { "a BMP behind an instruction", svgPaintedFrom ("da<?x?>ta:"), "embeds" },
        { "a style sheet behind a comment", R"(<svg xmlns="http://www.w3.org/2000/svg"><style>@im<!---->port url(data:text/css,rect%7Bfill:red%7D);</style><rect width="9" height="9"/></svg>)", "style sheets" },
    };
    for (const auto& c : cases)
    {
        const auto result = decodeSvgText (c.svg);
        EXPECT_FALSE (result.isValid()) << c.name << (result.isValid() ? ": drawn, the middle pixel " + result.image.getPixelAt (64, 64).toDisplayString (true) : "");
        EXPECT_TRUE (result.problem.contains (c.reason)) << c.name << ": " << result.problem;
    }
}

TEST (FrontPanelBackgroundSvg, TextThatCouldHideAReferenceIsRefused)
{
    const auto utf16 = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>");
    juce::MemoryOutputStream utf16Bytes;
    utf16Bytes.writeText (utf16, true, true, nullptr);

    struct Case { const char* name; juce::MemoryBlock data; };
    const Case cases[] = {
        { "a character reference spelling data:", files::textBlock (R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="d&#97;ta:image/svg+xml,x"/></svg>)") },
        { "a line feed inside the scheme", files::textBlock (R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="da&#10;ta:image/svg+xml,x"/></svg>)") },
        { "a CSS escape", files::textBlock (R"(<svg xmlns="http://www.w3.org/2000/svg"><style>rect{fill:url(d\61 ta:image/svg+xml,x#a)}</style><rect/></svg>)") },
        { "XInclude", files::textBlock (R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="x" parse="text"/></svg>)") },
        { "xml:base", files::textBlock (R"(<svg xmlns="http://www.w3.org/2000/svg" xml:base="file:///etc/"><image href="passwd"/></svg>)") },
        { "entities", files::textBlock (R"(<!DOCTYPE svg [<!ENTITY a "aaaa">]><svg xmlns="http://www.w3.org/2000/svg"><text>&a;</text></svg>)") },
        { "an internal subset", files::textBlock (R"(<!DOCTYPE svg [<!ATTLIST svg width CDATA "9">]><svg xmlns="http://www.w3.org/2000/svg"/>)") },
        { "another encoding declared", files::textBlock (R"(<?xml version="1.0" encoding="UTF-7"?><svg xmlns="http://www.w3.org/2000/svg"/>)") },
        { "UTF-16", utf16Bytes.getMemoryBlock() },
        { "not UTF-8", files::bytesOf ("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>\xff\xfe</text></svg>") },
    };
    for (const auto& c : cases)
    {
        const auto result = ui::decodeBackgroundImageData (c.data.getData(), c.data.getSize(), "image/svg+xml");
        EXPECT_TRUE (isRefusedWithAReason (result)) << c.name;
    }

    // What only looks like them is drawn: a public document type (dropped before reading), a
    // declared UTF-8 encoding, "metadata:" in a text, a character reference for a markup character.
    for (const auto* svg : { R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd"><svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)",
                             R"(<?xml version="1.0" encoding="UTF-8"?><svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><desc>metadata: none</desc></svg>)",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><desc>a &#60; b &#x26; c</desc></svg>)" })
    {
        const auto result = decodeSvgText (svg);
        EXPECT_TRUE (result.isValid()) << svg << ": " << result.problem;
    }
}

TEST (FrontPanelBackgroundSvg, NothingOutsideTheBytesIsReadNotEvenAFifo)
{
    // A picture and a FIFO on the disk, named by path and by file URL: the decode neither shows
    // the picture nor waits on the FIFO.
    const auto picture = nimbrel::test::home().getChildFile ("on-disk.png");
    const auto png = files::pngOf (files::twoColourImage (8, 8));
    ASSERT_TRUE (picture.replaceWithData (png.getData(), png.getSize()));
    const auto fifo = nimbrel::test::home().getChildFile ("blocking-fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" height=\"16\">"
                     "<image width=\"16\" height=\"16\" xlink:href=\"" + picture.getFullPathName() + "\"/>"
                     "<image width=\"16\" height=\"16\" href=\"file://" + picture.getFullPathName() + "\"/>"
                     "<image width=\"16\" height=\"16\" href=\"" + fifo.getFullPathName() + "\"/>"
                     "<image width=\"16\" height=\"16\" href=\"file://" + fifo.getFullPathName() + "\"/>"
                     "<rect width=\"16\" height=\"16\" fill=\"url(file://" + picture.getFullPathName() + "#a) none\"/></svg>";
    expectDecodeInChild (juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), "image/svg+xml",
                         [] (const auto& r) { return r.isValid() && isWhollyTransparent (r.image); }, "files on the disk");
}

//==============================================================================
TEST (FrontPanelBackgroundJpeg, ScansAreBoundedByTheirWorkBeforeAnyIsDecoded)
{
    struct Case { int width, height, scans; bool decodes; };
    for (const auto& [width, height, scans, decodes] : { Case { 8192, 2048, 1000, false }, Case { 8192, 2048, 65, false },
                                                         Case { 64, 64, 1000, true }, Case { 64, 64, 1, true } })
    {
        const auto jpeg = files::progressiveJpegWithEmptyScans (width, height, scans);
        const auto result = ui::decodeBackgroundImageData (jpeg.getData(), jpeg.getSize(), "image/jpeg");
        const auto label = juce::String (width) + " x " + juce::String (height) + ", " + juce::String (scans) + " scans";
        EXPECT_EQ (result.isValid(), decodes) << label << ": " << result.problem;
        if (decodes)
            EXPECT_EQ (result.image.getBounds(), juce::Rectangle<int> (width, height)) << label;
        else
            EXPECT_TRUE (result.problem.contains ("scans")) << label << ": " << result.problem;
    }
}

TEST (FrontPanelBackgroundJpeg, HuffmanTableBytesInsideMetadataDoNotRefuseAValidFile)
{
    // An APP1 payload holding what would be a Huffman table of 16 x 255 codes if it were read as one.
    juce::MemoryOutputStream payload;
    payload.write ("Exif\0\0\xff\xc4\x01\x13\x00", 11);
    payload.writeRepeatedByte (static_cast<std::uint8_t> (0xff), 16);
    const auto jpeg = files::jpegWithAppSegment (files::jpegOf (files::twoColourImage (64, 48)), payload.getMemoryBlock());

    const auto result = ui::decodeBackgroundImageData (jpeg.getData(), jpeg.getSize(), "image/jpeg");
    ASSERT_TRUE (result.isValid()) << result.problem;
    EXPECT_EQ (result.image.getBounds(), juce::Rectangle<int> (64, 48));

    // Such a table where the reader does read one still refuses the file.
    for (const auto* name : { "huffman-table-too-many-codes.jpg", "huffman-table-read-with-the-header.jpg" })
    {
        const auto data = corpusBytes (name);
        EXPECT_FALSE (ui::decodeBackgroundImageData (data.getData(), data.getSize(), "image/jpeg").isValid()) << name;
    }
}

TEST (FrontPanelBackgroundPng, AFileDeclaringMoreDataThanItHoldsIsCalledDamagedNotTooDeep)
{
    const auto data = corpusBytes ("idat-declares-two-gibibytes.png");
    const auto result = ui::decodeBackgroundImageData (data.getData(), data.getSize(), "image/png");
    EXPECT_FALSE (result.isValid());
    EXPECT_TRUE (result.problem.contains ("damaged")) << result.problem;
    EXPECT_FALSE (result.problem.contains ("8 bits")) << result.problem;
}

} // namespace

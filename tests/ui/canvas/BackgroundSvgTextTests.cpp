// The text check an SVG passes before it is drawn: the text is read as the XML reader reads it
// (comments, CDATA sections, instructions and references resolved, style elements of any prefix),
// a data URL is found however a URL's parser would read it (a tab, line feed or carriage return
// inside "data:" is dropped by the parser), imported and linked style sheets are refused, and the
// check's own work is bounded per file (one pass over the text, a count and a total decoding
// budget for the embedded images, selectors counted by their parts).

#include "FrontPanelBackgroundImageFiles.h"
#include "ui/canvas/BackgroundSvgText.h"

#include <gtest/gtest.h>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace files = nimbrel::test::background;

constexpr const char* svgTextOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">";

// Counts the embedded images the check hands to the reader, each answered as a 1 x 1 image.
struct CountingEmbeddedDecoder
{
    int calls = 0;

    ui::EmbeddedImageDecoder decoder()
    {
        return [this] (const void*, std::size_t)
        {
            ++calls;
            return ui::BackgroundDecodeResult { juce::Image (juce::Image::ARGB, 1, 1, true), {} };
        };
    }
};

ui::PreparedSvgText prepare (const std::string& text, CountingEmbeddedDecoder& counter)
{
    return ui::prepareBackgroundSvgText (text.data(), text.size(), counter.decoder());
}

TEST (BackgroundSvgText, AnyUrlOrStyleSheetThatCouldHideDataIsRefused)
{
    const auto bmp = juce::Base64::toBase64 ("BM\x3a\0\0\0", 6).toStdString();
    const struct
    {
        const char* name;
        std::string body;
    } cases[] = {
        { "a tab inside data: in a style's url()", "<style>rect{fill:url(da\tta:image/bmp;base64," + bmp + ")}</style><rect width=\"9\" height=\"9\"/>" },
        { "a line feed inside data: in an href", "<image width=\"9\" height=\"9\" xlink:href=\"dat\na:image/bmp;base64," + bmp + "\"/>" },
        { "a carriage return inside data: in an @import", "<style>@import url(d\rata:text/css,rect%7Bfill:red%7D);</style>" },
        { "an @import of a data URL", "<style>@import url(data:text/css,rect{fill:red});</style>" },
        { "an @import of a file", "<style>@import \"other.css\";</style>" },
        { "a style sheet linked by an instruction", "" },
    };
    for (const auto& c : cases)
    {
        CountingEmbeddedDecoder counter;
        std::string text = c.body.empty() ? std::string ("<?xml-stylesheet type=\"text/css\" href=\"da\tta:text/css,rect{fill:red}\"?>") + svgTextOpen + "</svg>"
                                          : svgTextOpen + c.body + "</svg>";
        const auto prepared = prepare (text, counter);
        EXPECT_FALSE (prepared.isUsable()) << c.name;
        EXPECT_EQ (counter.calls, 0) << c.name;
    }

    // Tabs and line ends between words, and an embedded PNG, are fine.
    CountingEmbeddedDecoder counter;
    const auto png = files::pngOf (files::twoColourImage (2, 2));
    const auto plain = std::string (svgTextOpen) + "<desc>read\tthe data\r\nas it is</desc><image width=\"9\" height=\"9\" xlink:href=\"data:image/png;base64,"
                     + juce::Base64::toBase64 (png.getData(), png.getSize()).toStdString() + "\"/></svg>";
    EXPECT_TRUE (prepare (plain, counter).isUsable());
}

TEST (BackgroundSvgText, TheEmbeddedImagesOfOneFileShareOneBudget)
{
    const auto pngUrl = [] { const auto png = files::pngOf (files::twoColourImage (2, 2)); return "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getSize()).toStdString(); }();

    // Thousands of data URLs in a text: not each one decoded (and spliced back into the text). In
    // a comment, which the reader skips, none is.
    {
        CountingEmbeddedDecoder counter;
        std::string urls;
        for (int i = 0; i < 5000; ++i)
            urls += " " + pngUrl;
        const auto prepared = prepare (svgTextOpen + ("<desc>" + urls + "</desc></svg>"), counter);
        EXPECT_FALSE (prepared.isUsable());
        EXPECT_LE (counter.calls, ui::backgroundSvgMaximumEmbeddedImages);

        CountingEmbeddedDecoder commentCounter;
        EXPECT_TRUE (prepare (svgTextOpen + ("<!--" + urls + " --></svg>"), commentCounter).isUsable());
        EXPECT_EQ (commentCounter.calls, 0);
    }

    // JPEGs each within the bound on scans, together far beyond it: refused before they are decoded.
    {
        CountingEmbeddedDecoder counter;
        const auto jpeg = files::progressiveJpegWithEmptyScans (4096, 4096, 60);
        const auto url = "data:image/jpeg;base64," + juce::Base64::toBase64 (jpeg.getData(), jpeg.getSize()).toStdString();
        std::string text = svgTextOpen;
        for (int i = 0; i < 36; ++i)
            text += "<image width=\"9\" height=\"9\" xlink:href=\"" + url + "\"/>";
        const auto prepared = prepare (text + "</svg>", counter);
        EXPECT_FALSE (prepared.isUsable());
        EXPECT_LE (counter.calls, 1);
    }

    // Within the budget every image is decoded and written back in place, the rest of the text
    // kept as it was.
    {
        CountingEmbeddedDecoder counter;
        std::string text = svgTextOpen;
        for (int i = 0; i < 3; ++i)
            text += "<image id=\"i" + std::to_string (i) + "\" width=\"9\" height=\"9\" xlink:href=\"" + pngUrl + "\"/>";
        const auto prepared = prepare (text + "</svg>", counter);
        ASSERT_TRUE (prepared.isUsable()) << prepared.problem;
        EXPECT_EQ (counter.calls, 3);
        for (const auto* id : { "<image id=\"i0\"", "<image id=\"i1\"", "<image id=\"i2\"" })
            EXPECT_NE (prepared.text.find (id), std::string::npos) << id;
        EXPECT_EQ (prepared.text.rfind ("</svg>"), prepared.text.size() - 6);
    }
}

// `part` written `count` times, joined by `between`.
std::string repeated (const std::string& part, int count, const std::string& between = {})
{
    std::string text;
    text.reserve ((part.size() + between.size()) * static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? between : std::string()) + part;
    return text;
}

// A selector costs what its parts cost to match, whichever parts it is made of: each of these
// style sheets matches 200,000 parts against each of 300 elements, and is refused before the
// rasteriser reads it. What is not a selector (a brace in a comment or a string, a rule's
// declarations) neither hides one nor counts as one.
TEST (BackgroundSvgText, SelectorsAreCountedByWhatTheyCostToMatch)
{
    const auto rects = repeated ("<rect width=\"1\" height=\"1\"/>", 300);
    std::string numberedIds;
    for (int i = 0; i < 200000; ++i)
        numberedIds += (i > 0 ? ",#r" : "#r") + std::to_string (i);
    const struct
    {
        const char* name;
        std::string sheet;
    } costly[] = {
        { "200,000 selectors in one rule", numberedIds + "{fill:red}" },
        { "one selector of 200,000 attribute tests", "rect" + repeated ("[width]", 200000) + "{fill:red}" },
        { "one selector of 200,000 classes", "rect" + repeated (".a", 200000) + "{fill:red}" },
        { "200,000 descendants", repeated ("g", 200000, " ") + "{fill:red}" },
        { "200,000 children", repeated ("g", 100000, ">") + "{fill:red}" },
        { "200,000 pseudo-classes", "rect" + repeated (":first-child", 200000) + "{fill:red}" },
        { "classes after a brace in a comment", "/* { */ rect" + repeated (".a", 200000) + "{fill:red}" },
        { "classes after a brace in a string", "rect[title=\"{\"]" + repeated (".a", 200000) + "{fill:red}" },
        { "classes in an at-rule's block", "/**/@media all { rect" + repeated (".a", 200000) + "{fill:red} }" },
    };
    for (const auto& c : costly)
    {
        CountingEmbeddedDecoder counter;
        const auto prepared = prepare (std::string (svgTextOpen) + "<style>" + c.sheet + "</style>" + rects + "</svg>", counter);
        EXPECT_TRUE (prepared.problem.contains ("too complex")) << c.name << ": " << prepared.problem;
    }

    // A long sheet of plain rules over many elements: its colours, numbers and properties are no
    // selectors, nor are the commas of path data.
    std::string sheet;
    for (int i = 0; i < 400; ++i)
        sheet += ".st" + std::to_string (i) + "{fill:#FFFFFF;stroke:#000000;stroke-width:0.5;stroke-miterlimit:10;opacity:0.75}";
    const auto paths = repeated ("<path class=\"st7\" d=\"M0,0 L1,1 L2,0 L3,1\"/>", 9000);
    CountingEmbeddedDecoder counter;
    const auto plain = prepare (std::string (svgTextOpen) + "<style>" + sheet + "</style>" + paths + "</svg>", counter);
    EXPECT_TRUE (plain.isUsable()) << plain.problem;
}

// `text` gzip-compressed, as an .svgz file is.
juce::MemoryBlock gzipped (const std::string& text)
{
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream gzip (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip.write (text.data(), text.size());
    }
    return compressed.getMemoryBlock();
}

std::string base64Of (const juce::MemoryBlock& bytes) { return juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString(); }

TEST (BackgroundSvgText, WhatTheXmlReaderReadsIsCheckedHoweverTheTextSpellsIt)
{
    // A comment, a CDATA section, an instruction or a reference inside a word is gone by the time
    // the rasteriser reads it: the check reads the same word.
    const auto bmp = base64Of (files::bytesOf ("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                                               "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0"));
    std::string deepDocument = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    for (int i = 0; i < 900000; ++i)
        deepDocument += "<g>";
    const auto deepGzipped = gzipped (deepDocument + "</svg>");
    std::string selectors;
    for (int i = 0; i < 200000; ++i)
        selectors += (i > 0 ? ",#r" : "#r") + std::to_string (i);
    std::string rects;
    for (int i = 0; i < 300; ++i)
        rects += "<rect width=\"1\" height=\"1\"/>";

    const auto paintFrom = [] (const std::string& url) { return "<style>rect{fill:url(" + url + ")}</style><rect width=\"9\" height=\"9\"/>"; };
    const struct
    {
        const char* name;
        std::string body;
        const char* reason;
    } cases[] = {
        { "a comment inside data:", paintFrom ("da<!---->ta:image/bmp;base64," + bmp), "embeds data other than" },
        { "a CDATA section inside data:", paintFrom ("da<![CDATA[ta:image/bmp;base64," + bmp + "]]>"), "embeds data other than" },
        { "an instruction inside data:", paintFrom ("da<?x?>ta:image/bmp;base64," + bmp), "embeds data other than" },
        { "a comment inside @import", "<style>@im<!---->port url(other.css);</style>", "style sheets" },
        { "a CDATA section inside @import", "<style>@im<![CDATA[port]]> \"other.css\";</style>", "style sheets" },
        { "a character reference for data:'s d", "<image width=\"9\" height=\"9\" xlink:href=\"&#100;ata:image/bmp;base64," + bmp + "\"/>",
          "entities" },
        { "an entity no declaration gives", "<image width=\"9\" height=\"9\" xlink:href=\"&d;ata:image/bmp;base64," + bmp + "\"/>", "entities" },
        { "a gzipped document of 900,000 elements embedded behind a comment",
          paintFrom ("da<!---->ta:image/svg+xml;base64," + base64Of (deepGzipped) + "#a"), "embeds data other than" },
        { "a prefixed style element of 200,000 selectors",
          "<s:style xmlns:s=\"http://www.w3.org/2000/svg\">" + selectors + "{fill:red}</s:style>" + rects, "too complex" },
        { "a comment left open", "<!-- <rect width=\"9\" height=\"9\"/>", "damaged" },
        { "a tag left open", "<rect width=\"9\" height=\"9\"", "damaged" },
    };
    for (const auto& c : cases)
    {
        CountingEmbeddedDecoder counter;
        const auto prepared = prepare (svgTextOpen + c.body + "</svg>", counter);
        EXPECT_FALSE (prepared.isUsable()) << c.name;
        EXPECT_TRUE (prepared.problem.contains (c.reason)) << c.name << ": " << prepared.problem;
        EXPECT_EQ (counter.calls, 0) << c.name;
    }

    // Given whole, the gzipped document is no text at all.
    CountingEmbeddedDecoder counter;
    const auto whole = ui::prepareBackgroundSvgText (deepGzipped.getData(), deepGzipped.getSize(), counter.decoder());
    EXPECT_TRUE (whole.problem.contains ("not UTF-8")) << whole.problem;
}

TEST (BackgroundSvgText, TheRasteriserIsGivenTheTextTheCheckRead)
{
    // The declaration, the document type, comments and instructions gone, CDATA and references
    // written as text, attribute values quoted alike; an image in a comment is not decoded.
    const auto png = files::pngOf (files::twoColourImage (2, 2));
    const auto text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">")
                    + svgTextOpen + "<!-- data:image/png;base64," + base64Of (png) + " --><?editor keep?>"
                    + "<desc>a &lt; b<![CDATA[ & c > d]]>&#233;</desc><image width='9' height=\"9\" xlink:href='data:image/png;base64,"
                    + base64Of (png) + "'/></svg>";
    CountingEmbeddedDecoder counter;
    const auto prepared = prepare (text, counter);
    ASSERT_TRUE (prepared.isUsable()) << prepared.problem;
    EXPECT_EQ (counter.calls, 1);

    const std::string expectedStart = std::string (svgTextOpen)
                                    + "<desc>a &lt; b &amp; c &gt; d\xc3\xa9</desc><image width=\"9\" height=\"9\" xlink:href=\"data:image/png;base64,";
    EXPECT_EQ (prepared.text.substr (0, expectedStart.size()), expectedStart);
    EXPECT_EQ (prepared.text.substr (prepared.text.size() - 9), "\"/></svg>");
}

} // namespace

// The text check an SVG passes before it is drawn: a data URL is found however a URL's parser
// would read it (a tab, line feed or carriage return inside "data:" is dropped by the parser),
// imported and linked style sheets are refused, and the check's own work is bounded per file (one
// pass over the text, a count and a total decoding budget for the embedded images, selectors
// counted by their parts).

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

    // Thousands of data URLs in a comment: not each one decoded (and spliced back into the text).
    {
        CountingEmbeddedDecoder counter;
        std::string text = std::string (svgTextOpen) + "<!--";
        for (int i = 0; i < 5000; ++i)
            text += " " + pngUrl;
        const auto prepared = prepare (text + " --></svg>", counter);
        EXPECT_FALSE (prepared.isUsable());
        EXPECT_LE (counter.calls, ui::backgroundSvgMaximumEmbeddedImages);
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

TEST (BackgroundSvgText, SelectorsAreCountedByTheirPartsNotByTheirRules)
{
    // One rule of 200,000 selectors over a few hundred elements.
    std::string selectors;
    for (int i = 0; i < 200000; ++i)
        selectors += (i > 0 ? ",#r" : "#r") + std::to_string (i);
    std::string text = std::string (svgTextOpen) + "<style>" + selectors + "{fill:red}</style>";
    for (int i = 0; i < 300; ++i)
        text += "<rect width=\"1\" height=\"1\"/>";
    CountingEmbeddedDecoder counter;
    EXPECT_FALSE (prepare (text + "</svg>", counter).isUsable());

    // Commas in path data and attributes are no selectors.
    std::string paths = svgTextOpen;
    for (int i = 0; i < 3000; ++i)
        paths += "<path d=\"M0,0 L1,1 L2,0 L3,1 L4,0 L5,1 L6,0 L7,1 L8,0 L9,1 L10,0 L11,1 L12,0 L13,1 L14,0\"/>";
    EXPECT_TRUE (prepare (paths + "<style>path{stroke:red}</style></svg>", counter).isUsable());
}

} // namespace

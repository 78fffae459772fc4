#include "ui/canvas/BackgroundSvgText.h"

#include "ui/canvas/BackgroundSvgMarkup.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* svgTextHidesReferencesText =
        "This SVG uses entities, escapes, includes or linked style sheets the front panel does not draw: save it as a plain SVG or a PNG.";
    constexpr const char* svgTextNotUtf8Text = "This SVG is not UTF-8 text: save it as UTF-8 or as a PNG.";
    constexpr const char* svgTextDamagedText = "This SVG could not be read: the file may be damaged.";
    constexpr const char* svgTextTooManyElementsText = "This SVG is too complex to draw as a background: save it as a PNG.";
    constexpr const char* svgTextForeignDataText =
        "This SVG embeds data other than a PNG, JPEG or GIF image: save it as a plain SVG or a PNG.";
    constexpr const char* svgTextTooManyEmbeddedPixelsText =
        "The images this SVG embeds are too large together to draw as a background: save it as a PNG.";

    // A data URL's header ("image/png;base64") is short; anything longer is not one we read.
    constexpr std::size_t longestDataUrlHeader = 64;

    char lowerAscii (char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }

    std::size_t findIgnoringCase (std::string_view text, std::string_view what, std::size_t from = 0) noexcept
    {
        if (what.size() > text.size())
            return std::string_view::npos;
        for (auto at = from; at + what.size() <= text.size(); ++at)
        {
            std::size_t i = 0;
            while (i < what.size() && lowerAscii (text[at + i]) == lowerAscii (what[i]))
                ++i;
            if (i == what.size())
                return at;
        }
        return std::string_view::npos;
    }

    bool containsIgnoringCase (std::string_view text, std::string_view what) noexcept
    {
        return findIgnoringCase (text, what) != std::string_view::npos;
    }

    bool isAsciiSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    bool isAsciiAlphanumeric (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

    // The XML declaration may name another encoding than UTF-8, which the rasteriser's parser
    // would honour and this search would not.
    bool declaresOnlyUtf8 (std::string_view text)
    {
        if (text.substr (0, 5) != "<?xml")
            return true;
        const auto end = text.find ("?>");
        const auto declaration = text.substr (0, end);
        const auto at = declaration.find ("encoding");
        if (at == std::string_view::npos)
            return true;
        const auto quote = declaration.find_first_of ("\"'", at);
        if (quote == std::string_view::npos)
            return false;
        const auto close = declaration.find (declaration[quote], quote + 1);
        if (close == std::string_view::npos)
            return false;
        std::string name (declaration.substr (quote + 1, close - quote - 1));
        std::transform (name.begin(), name.end(), name.begin(), lowerAscii);
        return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
    }

    bool isUrlDroppedCharacter (char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

    // A URL's parser drops every tab, line feed and carriage return inside it, so "da<TAB>ta:"
    // is read as "data:": a scheme written with one of them inside it (in any URL, a style's
    // url() or an attribute) refuses the SVG. One pass over the text.
    bool hasSplitDataScheme (std::string_view text) noexcept
    {
        constexpr std::string_view scheme = "data:";
        for (std::size_t at = 0; at < text.size(); ++at)
        {
            if (lowerAscii (text[at]) != 'd')
                continue;
            bool split = false;
            std::size_t matched = 1, i = at + 1;
            for (; i < text.size() && matched < scheme.size(); ++i)
            {
                if (isUrlDroppedCharacter (text[i]))
                    split = true;
                else if (lowerAscii (text[i]) == scheme[matched])
                    ++matched;
                else
                    break;
            }
            if (matched == scheme.size() && split)
                return true;
        }
        return false;
    }

    // Whatever in the plainly spelt text could carry a reference past the search for data URLs:
    // CSS escapes, includes, a base, a scheme split by characters a URL's parser drops, and style
    // sheets the rasteriser would import (an SVG background needs none).
    bool hidesReferences (std::string_view text)
    {
        return text.find ('\\') != std::string_view::npos   // CSS escapes spell any character
            || containsIgnoringCase (text, "XInclude") || containsIgnoringCase (text, "xml:base")
            || containsIgnoringCase (text, "@import") || hasSplitDataScheme (text);
    }

    struct EmbeddedData
    {
        std::size_t end = 0;   // one past the payload
        juce::MemoryBlock bytes;
        bool isImage = false;  // a base64 PNG, JPEG or GIF as its header says
    };

    // The data URL whose "data:" is at `at`: its header up to the comma, its payload up to the
    // first character that ends an attribute value or a CSS url().
    EmbeddedData readDataUrl (std::string_view text, std::size_t at)
    {
        EmbeddedData data;
        const auto comma = text.find (',', at);
        const auto headerEnd = std::min (comma, at + 5 + longestDataUrlHeader);
        data.end = std::min (text.find_first_of ("\"'<>)&", at), text.size());
        if (comma == std::string_view::npos || comma > headerEnd || comma > data.end)
            return data;

        std::string header;
        for (auto c : text.substr (at + 5, comma - at - 5))
            if (! isAsciiSpace (c))
                header += lowerAscii (c);
        const bool image = header == "image/png;base64" || header == "image/jpeg;base64" || header == "image/jpg;base64"
                        || header == "image/gif;base64";
        if (! image)
            return data;

        std::string payload;
        payload.reserve (data.end - comma);
        for (auto c : text.substr (comma + 1, data.end - comma - 1))
            if (! isAsciiSpace (c))
                payload += c;
        juce::MemoryOutputStream out (data.bytes, false);
        data.isImage = juce::Base64::convertFromBase64 (out, juce::String::fromUTF8 (payload.data(), static_cast<int> (payload.size())));
        return data;
    }

    std::string pngDataUrl (const juce::Image& image)
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        return "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize()).toStdString();
    }

    // Every data URL: an image decoded by the background reader and written again as a PNG, or
    // the reason the SVG is refused. One pass: the text is copied once, with each URL replaced on
    // the way; the decodes share one budget (their count, pixels and decoding work together).
    juce::String replaceEmbeddedImages (std::string& text, const EmbeddedImageDecoder& decodeEmbedded)
    {
        std::string out;
        std::size_t copied = 0;
        int images = 0;
        std::int64_t pixels = 0, work = 0;
        for (auto at = findIgnoringCase (text, "data:"); at != std::string::npos; at = findIgnoringCase (text, "data:", at + 1))
        {
            // "metadata:" and the like are no URL's scheme.
            const char before = at > 0 ? text[at - 1] : ' ';
            if (isAsciiAlphanumeric (before) || before == '+' || before == '-' || before == '.')
                continue;

            if (++images > backgroundSvgMaximumEmbeddedImages)
                return svgTextTooManyEmbeddedPixelsText;
            auto data = readDataUrl (text, at);
            if (! data.isImage)
                return svgTextForeignDataText;
            // An image beyond the caps costs nothing to refuse: the reader says its size.
            const auto header = readBackgroundImageHeader (data.bytes.getData(), data.bytes.getSize());
            if (isBackgroundImageSizeAllowed (header.width, header.height))
            {
                work += backgroundRasterDecodeWork (data.bytes.getData(), data.bytes.getSize());
                if (work > backgroundSvgMaximumEmbeddedWork)
                    return svgTextTooManyEmbeddedPixelsText;
            }
            auto decoded = decodeEmbedded ? decodeEmbedded (data.bytes.getData(), data.bytes.getSize()) : BackgroundDecodeResult {};
            if (! decoded.isValid())
                return "This SVG embeds an image that cannot be shown. " + decoded.problem;
            pixels += static_cast<std::int64_t> (decoded.image.getWidth()) * decoded.image.getHeight();
            if (pixels > backgroundSvgMaximumEmbeddedPixels)
                return svgTextTooManyEmbeddedPixelsText;

            out.append (text, copied, at - copied);
            out += pngDataUrl (decoded.image);
            copied = data.end;
            at = data.end - 1;
        }
        if (copied > 0)
        {
            out.append (text, copied, std::string::npos);
            text.swap (out);
        }
        return {};
    }
} // namespace

PreparedSvgText prepareBackgroundSvgText (const void* data, std::size_t size, const EmbeddedImageDecoder& decodeEmbedded)
{
    PreparedSvgText prepared;
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || size == 0)
    {
        prepared.problem = "This image is empty.";
        return prepared;
    }

    std::string_view text (bytes, size);
    if (text.substr (0, 3) == "\xef\xbb\xbf")
        text.remove_prefix (3);
    if (text.find ('\0') != std::string_view::npos || size > static_cast<std::size_t> (std::numeric_limits<int>::max())
        || ! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size())) || ! declaresOnlyUtf8 (text))
    {
        prepared.problem = svgTextNotUtf8Text;
        return prepared;
    }
    if (text.size() > backgroundSvgMaximumBytes)
    {
        prepared.problem = svgTextTooManyElementsText;
        return prepared;
    }

    // Everything below reads the text as the XML reader will: the search cannot be led past a
    // data URL or an import by a comment, a CDATA section, an instruction or a reference.
    auto plain = spellSvgMarkupPlainly (text);
    if (plain.refusal != SvgMarkupRefusal::none)
    {
        prepared.problem = plain.refusal == SvgMarkupRefusal::hidesReferences ? svgTextHidesReferencesText : svgTextDamagedText;
        return prepared;
    }
    if (hidesReferences (plain.text))
    {
        prepared.problem = svgTextHidesReferencesText;
        return prepared;
    }
    if (plain.text.size() > backgroundSvgMaximumBytes || plain.elements > backgroundSvgMaximumElements
        || plain.elements * (plain.styleSelectorParts + 1) > backgroundSvgMaximumStyleMatches)
    {
        prepared.problem = svgTextTooManyElementsText;
        return prepared;
    }

    prepared.text = std::move (plain.text);
    prepared.problem = replaceEmbeddedImages (prepared.text, decodeEmbedded);
    if (! prepared.isUsable())
        prepared.text.clear();
    return prepared;
}

} // namespace Quorvane::Nimbrel::UI

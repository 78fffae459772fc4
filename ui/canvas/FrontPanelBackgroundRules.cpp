#include "ui/canvas/FrontPanelBackgroundRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr const char* backgroundAssetIdPrefix = "asset-bg-";
    constexpr int backgroundAssetIdHexDigits = 32;
    constexpr float backgroundSvgRasterFactor = 2.0f;
    constexpr int backgroundSvgMinimumSide = 64;
    constexpr float backgroundSvgFallbackUnits = 32.0f;
    // An SVG is parsed by recursive code: deeper element nesting than this is refused unread.
    constexpr int backgroundSvgMaximumNesting = 128;
    constexpr double backgroundBytesPerMebibyte = 1024.0 * 1024.0;

    constexpr const char* backgroundUnsupportedText =
        "This file is not an image the front panel can show: use PNG, JPEG, GIF or SVG.";
    constexpr const char* backgroundDamagedHeaderText = "This image's header is damaged or cut short.";
    constexpr const char* backgroundUndecodableText = "This image could not be decoded: the file may be damaged.";
    constexpr const char* backgroundUnsafeSvgText =
        "This SVG uses entities, references or nesting the front panel does not draw: save it as a plain SVG or a PNG.";

    std::uint32_t headerBigEndian32 (const std::uint8_t* p) noexcept
    {
        return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | std::uint32_t (p[3]);
    }
    int headerBigEndian16 (const std::uint8_t* p) noexcept { return (int (p[0]) << 8) | int (p[1]); }
    int headerLittleEndian16 (const std::uint8_t* p) noexcept { return int (p[0]) | (int (p[1]) << 8); }

    int headerClampedSide (std::uint32_t value) noexcept
    {
        return static_cast<int> (std::min<std::uint32_t> (value, static_cast<std::uint32_t> (std::numeric_limits<int>::max())));
    }

    bool bytesStartWith (const std::uint8_t* p, std::size_t size, const char* prefix, std::size_t length) noexcept
    {
        return size >= length && std::equal (p, p + length, reinterpret_cast<const std::uint8_t*> (prefix));
    }

    // PNG: the IHDR chunk must come first, right after the signature.
    void readPngSize (const std::uint8_t* p, std::size_t size, BackgroundImageHeader& header) noexcept
    {
        if (size < 24 || ! bytesStartWith (p + 12, size - 12, "IHDR", 4))
            return;
        header.width = headerClampedSide (headerBigEndian32 (p + 16));
        header.height = headerClampedSide (headerBigEndian32 (p + 20));
    }

    // JPEG: markers up to the first frame header (SOF0..SOF15 but DHT, JPG and DAC).
    void readJpegSize (const std::uint8_t* p, std::size_t size, BackgroundImageHeader& header) noexcept
    {
        std::size_t i = 2;
        while (i + 1 < size)
        {
            if (p[i] != 0xff)
                return;
            while (i + 1 < size && p[i + 1] == 0xff)
                ++i;
            if (i + 1 >= size)
                return;
            const auto marker = p[i + 1];
            i += 2;
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
                continue;   // no length
            if (marker == 0xd9 || marker == 0xda || i + 2 > size)
                return;     // the image ends or its data begins before any frame header
            const auto length = static_cast<std::size_t> (headerBigEndian16 (p + i));
            if (length < 2)
                return;
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame)
            {
                if (i + 7 > size)
                    return;
                header.height = headerBigEndian16 (p + i + 3);
                header.width = headerBigEndian16 (p + i + 5);
                return;
            }
            i += length;
        }
    }

    // GIF: the decoder allocates the first image descriptor's size, which may exceed the screen's.
    void readGifSize (const std::uint8_t* p, std::size_t size, BackgroundImageHeader& header) noexcept
    {
        if (size < 13)
            return;
        std::size_t i = 13;
        if ((p[10] & 0x80) != 0)
            i += 3u * (2u << (p[10] & 7));

        while (i < size)
        {
            const auto introducer = p[i++];
            if (introducer == ';')
                return;
            if (introducer == '!')
            {
                ++i;   // the extension's label, then its sub-blocks up to an empty one
                while (i < size && p[i] != 0)
                    i += 1u + p[i];
                ++i;
                continue;
            }
            if (introducer != ',')
                continue;
            if (i + 9 > size)
                return;
            header.width = headerLittleEndian16 (p + i + 4);
            header.height = headerLittleEndian16 (p + i + 6);
            return;
        }
    }

    bool looksLikeSvgText (const std::uint8_t* p, std::size_t size)
    {
        const auto head = juce::String::createStringFromData (p, static_cast<int> (std::min<std::size_t> (size, 4096)));
        return head.trimStart().startsWithChar ('<') && head.containsIgnoreCase ("<svg");
    }

    // Refuses what would make the SVG reader recurse without end or expand text without bound:
    // DTD entities, `use` references (which may name themselves) and deep nesting.
    bool isSvgTextSafe (const juce::String& text)
    {
        if (text.containsIgnoreCase ("<!ENTITY") || text.containsIgnoreCase ("<use"))
            return false;

        int depth = 0;
        juce::juce_wchar previous = 0;
        for (auto c = text.getCharPointer(); ! c.isEmpty();)
        {
            const auto ch = c.getAndAdvance();
            if (previous == '<')
            {
                if (ch == '/')
                    --depth;
                else if (ch != '!' && ch != '?')
                    ++depth;
            }
            else if (previous == '/' && ch == '>')
            {
                --depth;
            }
            if (depth > backgroundSvgMaximumNesting)
                return false;
            previous = ch;
        }
        return true;
    }

    BackgroundDecodeResult decodeFailure (const juce::String& problem) { return { {}, problem }; }

    juce::String backgroundTooManyPixelsText (int width, int height)
    {
        return juce::String::formatted ("This image is %d x %d pixels: a background may have up to %d pixels a side and %.1f million in all.",
                                        width, height, backgroundMaximumSide,
                                        static_cast<double> (backgroundMaximumPixels) / 1.0e6);
    }

    BackgroundDecodeResult decodeBackgroundSvg (const std::uint8_t* p, std::size_t size)
    {
        const auto text = juce::String::createStringFromData (p, static_cast<int> (std::min<std::size_t> (size, std::numeric_limits<int>::max())));
        if (! isSvgTextSafe (text))
            return decodeFailure (backgroundUnsafeSvgText);

        const auto xml = juce::parseXMLIfTagMatches (text, "svg");
        if (xml == nullptr)
            return decodeFailure (backgroundUndecodableText);
        const auto drawable = juce::Drawable::createFromSVG (*xml);
        if (drawable == nullptr)
            return decodeFailure (backgroundUndecodableText);

        const auto raster = backgroundSvgRasterSize (drawable->getWidth(), drawable->getHeight());
        juce::Image image (juce::Image::ARGB, raster.x, raster.y, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        return { image, {} };
    }
} // namespace

//==============================================================================
CanvasRect frontPanelBackgroundImageRect (const ser::FrontPanelBackground& placement, CanvasRect area, int imageWidth,
                                          int imageHeight) noexcept
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return area;

    const auto w = area.width, h = area.height;
    const auto iw = static_cast<float> (imageWidth), ih = static_cast<float> (imageHeight);
    const float a = iw / ih;
    const float areaAspect = h > 1.0f ? w / h : w;
    const float scale = std::isfinite (placement.scale) ? placement.scale : 1.0f;

    float sw = w, sh = h;
    switch (static_cast<int> (placement.scaling))
    {
        case 0:   // Fill: the image covers the area
            if (a > areaAspect) { sw = a * h; sh = h; }
            else                { sw = w; sh = w / a; }
            break;
        case 1:   // Fit: all of the image shows
            if (a > areaAspect) { sw = w; sh = w / a; }
            else                { sw = a * h; sh = h; }
            break;
        case 3:   // Center: the image's own size
            sw = iw;
            sh = ih;
            break;
        default:
            break;
    }

    if (placement.scaling != ser::FrontPanelBackgroundScaling::stretch)
    {
        sw *= scale;
        sh *= scale;
    }

    const float offsetX = std::isfinite (placement.offsetX) ? placement.offsetX : 0.0f;
    const float offsetY = std::isfinite (placement.offsetY) ? placement.offsetY : 0.0f;
    return { area.x + w * 0.5f - sw * 0.5f + offsetX, area.y + h * 0.5f - sh * 0.5f + offsetY, sw, sh };
}

int frontPanelBackgroundTintAlpha (float opacity) noexcept
{
    if (std::isnan (opacity))
        return 255;
    return static_cast<int> (std::lround (std::clamp (opacity, 0.0f, 1.0f) * 255.0f));
}

const ser::FrontPanelBackground& frontPanelBackgroundToDraw (const ser::FrontPanelState& state) noexcept
{
    for (const auto& page : state.pages)
        if (page.id == state.activePageId && page.background.has_value())
            return *page.background;
    return state.background;
}

const ser::FrontPanelAsset* findFrontPanelAsset (const ser::FrontPanelState& state, const juce::String& assetId) noexcept
{
    if (assetId.isEmpty())
        return nullptr;
    for (const auto& asset : state.assets)
        if (asset.id == assetId)
            return &asset;
    return nullptr;
}

void clearFrontPanelBackground (ser::FrontPanelState& state)
{
    state.background.assetId.clear();
    auto& assets = state.assets;
    assets.erase (std::remove_if (assets.begin(), assets.end(), [&] (const ser::FrontPanelAsset& asset)
                  {
                      if (asset.id == state.background.assetId)
                          return false;
                      return std::none_of (state.pages.begin(), state.pages.end(), [&] (const ser::FrontPanelPage& page)
                                           { return page.background.has_value() && page.background->assetId == asset.id; });
                  }),
                  assets.end());
}

//==============================================================================
BackgroundImportSize classifyBackgroundImportSize (std::int64_t bytes) noexcept
{
    if (bytes > backgroundImportLimitBytes)
        return BackgroundImportSize::tooLarge;
    if (bytes > backgroundImportQuietBytes)
        return BackgroundImportSize::askFirst;
    return BackgroundImportSize::importNow;
}

juce::String backgroundMimeTypeForFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".bmp") return "image/bmp";
    if (extension == ".gif") return "image/gif";
    if (extension == ".webp") return "image/webp";
    if (extension == ".svg") return "image/svg+xml";
    return "image/png";
}

ser::FrontPanelAsset makeFrontPanelBackgroundAsset (const juce::File& file, const juce::MemoryBlock& data)
{
    ser::FrontPanelAsset asset;
    asset.id = backgroundAssetIdPrefix + juce::Uuid().toDashedString().removeCharacters ("-").toLowerCase();
    asset.kind = "image";
    asset.mimeType = backgroundMimeTypeForFile (file);
    asset.name = file.getFileName();
    asset.dataBase64 = juce::Base64::toBase64 (data.getData(), data.getSize());
    return asset;
}

bool isFrontPanelBackgroundAssetId (const juce::String& id)
{
    if (! id.startsWith (backgroundAssetIdPrefix) || id.length() != juce::String (backgroundAssetIdPrefix).length() + backgroundAssetIdHexDigits)
        return false;
    return id.substring (juce::String (backgroundAssetIdPrefix).length()).containsOnly ("0123456789abcdef");
}

//==============================================================================
BackgroundImageHeader readBackgroundImageHeader (const void* data, std::size_t size) noexcept
{
    BackgroundImageHeader header;
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (p == nullptr || size == 0)
        return header;

    // The first bytes that the decoders themselves recognise a format by.
    if (bytesStartWith (p, size, "\x89PNG", 4))
    {
        header.format = BackgroundImageFormat::png;
        readPngSize (p, size, header);
    }
    else if (size >= 2 && p[0] == 0xff && p[1] == 0xd8)
    {
        header.format = BackgroundImageFormat::jpeg;
        readJpegSize (p, size, header);
    }
    else if (bytesStartWith (p, size, "GIF87a", 6) || bytesStartWith (p, size, "GIF89a", 6))
    {
        header.format = BackgroundImageFormat::gif;
        readGifSize (p, size, header);
    }
    else if (bytesStartWith (p, size, "BM", 2))
    {
        header.format = BackgroundImageFormat::bmp;
    }
    else if (size >= 12 && bytesStartWith (p, size, "RIFF", 4) && bytesStartWith (p + 8, size - 8, "WEBP", 4))
    {
        header.format = BackgroundImageFormat::webp;
    }
    else
    {
        try
        {
            if (looksLikeSvgText (p, size))
                header.format = BackgroundImageFormat::svg;
        }
        catch (...)
        {
        }
    }
    return header;
}

bool isBackgroundImageSizeAllowed (std::int64_t width, std::int64_t height) noexcept
{
    return width > 0 && height > 0 && width <= backgroundMaximumSide && height <= backgroundMaximumSide
        && width * height <= backgroundMaximumPixels;
}

juce::Point<int> backgroundSvgRasterSize (float width, float height) noexcept
{
    const auto units = [] (float v) { return std::isfinite (v) && v > 0.0f ? static_cast<double> (v) : backgroundSvgFallbackUnits; };
    double w = std::max (units (width) * backgroundSvgRasterFactor, static_cast<double> (backgroundSvgMinimumSide));
    double h = std::max (units (height) * backgroundSvgRasterFactor, static_cast<double> (backgroundSvgMinimumSide));

    const double sideFactor = std::min ({ 1.0, backgroundMaximumSide / w, backgroundMaximumSide / h });
    w *= sideFactor;
    h *= sideFactor;
    const double pixelFactor = std::min (1.0, std::sqrt (static_cast<double> (backgroundMaximumPixels) / (w * h)));
    w *= pixelFactor;
    h *= pixelFactor;
    return { std::clamp (static_cast<int> (w), 1, backgroundMaximumSide), std::clamp (static_cast<int> (h), 1, backgroundMaximumSide) };
}

BackgroundDecodeResult decodeBackgroundImageData (const void* data, std::size_t size, const juce::String& mimeType)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (p == nullptr || size == 0)
        return decodeFailure ("This image is empty.");

    const auto header = readBackgroundImageHeader (p, size);
    const bool raster = header.format == BackgroundImageFormat::png || header.format == BackgroundImageFormat::jpeg
                     || header.format == BackgroundImageFormat::gif;

    if (! raster && (header.format == BackgroundImageFormat::svg || mimeType == "image/svg+xml"))
        return decodeBackgroundSvg (p, size);

    switch (header.format)
    {
        case BackgroundImageFormat::bmp:
            return decodeFailure ("BMP images cannot be shown as a front-panel background: use PNG, JPEG, GIF or SVG.");
        case BackgroundImageFormat::webp:
            return decodeFailure ("WebP images cannot be shown as a front-panel background: use PNG, JPEG, GIF or SVG.");
        case BackgroundImageFormat::png:
        case BackgroundImageFormat::jpeg:
        case BackgroundImageFormat::gif:
            break;
        case BackgroundImageFormat::svg:
        case BackgroundImageFormat::unknown:
            return decodeFailure (backgroundUnsupportedText);
    }

    if (! header.hasSize())
        return decodeFailure (backgroundDamagedHeaderText);
    if (! isBackgroundImageSizeAllowed (header.width, header.height))
        return decodeFailure (backgroundTooManyPixelsText (header.width, header.height));

    juce::MemoryInputStream stream (p, size, false);
    juce::Image image;
    if (header.format == BackgroundImageFormat::png)
        image = juce::PNGImageFormat().decodeImage (stream);
    else if (header.format == BackgroundImageFormat::jpeg)
        image = juce::JPEGImageFormat().decodeImage (stream);
    else
        image = juce::GIFImageFormat().decodeImage (stream);

    if (! image.isValid() || ! isBackgroundImageSizeAllowed (image.getWidth(), image.getHeight()))
        return decodeFailure (backgroundUndecodableText);
    return { image, {} };
}

BackgroundDecodeResult decodeFrontPanelBackgroundAsset (const ser::FrontPanelAsset& asset)
{
    if (asset.kind != "image" || asset.dataBase64.isEmpty())
        return decodeFailure ("The background asset holds no image.");

    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, asset.dataBase64))
        return decodeFailure ("The background asset's data is damaged.");
    return decodeBackgroundImageData (bytes.getData(), bytes.getDataSize(), asset.mimeType);
}

//==============================================================================
juce::String largeBackgroundImageMessage (std::int64_t bytes, const BackgroundImageHeader& header)
{
    auto message = juce::String::formatted ("The selected image exceeds 1 MB (%.1f MB compressed). ",
                                            static_cast<double> (bytes) / backgroundBytesPerMebibyte);
    if (header.hasSize())
        message << juce::String::formatted ("When decompressed in memory, it will use approximately %.1f MB.\n\n",
                                            static_cast<double> (header.width) * header.height * 4.0 / backgroundBytesPerMebibyte);
    else
        message << "\n\n";
    message << "This will significantly increase the size of the patch file.\n\nAre you sure you want to embed this image?";
    return message;
}

GraphDialogModel makeLargeBackgroundImageDialog (std::int64_t bytes, const BackgroundImageHeader& header)
{
    GraphDialogModel model;
    model.title = "Large Image";
    model.message = largeBackgroundImageMessage (bytes, header);
    model.acceptText = "Continue";
    model.cancelText = "Cancel";
    model.showCancel = true;
    model.dimBackground = true;
    model.height = 150;
    return model;
}

} // namespace Quorvane::Nimbrel::UI

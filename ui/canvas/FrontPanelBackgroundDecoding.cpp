// The background image reader. PNG, JPEG and GIF go through stb_image (compiled here, private to
// this file, with only those three formats) instead of the framework's decoders: the system
// libpng and libjpeg that Debian's framework build uses report errors by returning from their
// error handlers, which ends the process on damaged data. stb_image returns every error as a
// result, and it both sizes and fills the image, so the caps checked on its size are the caps of
// the memory it takes. Its allocations go through a budget, so a deflate stream that inflates
// without end fails instead of taking the machine's memory.
//
// This file is compiled alone (not in a unity group): stb_image's macros and static functions
// stay here.

#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
    // The budget of the decode running on this thread; null outside a decode, where nothing is
    // allocated through it.
    struct BackgroundDecodeBudget
    {
        std::size_t heldBytes = 0;
        std::size_t limitBytes = 0;
    };
    thread_local BackgroundDecodeBudget* currentBackgroundDecodeBudget = nullptr;

    // Each block carries its size in front, aligned like malloc's own blocks.
    constexpr std::size_t budgetBlockHeaderBytes = alignof (std::max_align_t);

    bool budgetAllows (std::size_t more) noexcept
    {
        const auto* budget = currentBackgroundDecodeBudget;
        return budget != nullptr && more <= budget->limitBytes - budget->heldBytes
            && more <= std::numeric_limits<std::size_t>::max() - budgetBlockHeaderBytes;
    }

    void* budgetAllocate (std::size_t bytes) noexcept
    {
        if (! budgetAllows (bytes))
            return nullptr;
        auto* block = static_cast<unsigned char*> (std::malloc (bytes + budgetBlockHeaderBytes));
        if (block == nullptr)
            return nullptr;
        std::memcpy (block, &bytes, sizeof (bytes));
        currentBackgroundDecodeBudget->heldBytes += bytes;
        return block + budgetBlockHeaderBytes;
    }

    std::size_t budgetBlockSize (void* pointer) noexcept
    {
        std::size_t bytes = 0;
        std::memcpy (&bytes, static_cast<unsigned char*> (pointer) - budgetBlockHeaderBytes, sizeof (bytes));
        return bytes;
    }

    void budgetFree (void* pointer) noexcept
    {
        if (pointer == nullptr)
            return;
        currentBackgroundDecodeBudget->heldBytes -= budgetBlockSize (pointer);
        std::free (static_cast<unsigned char*> (pointer) - budgetBlockHeaderBytes);
    }

    void* budgetReallocate (void* pointer, std::size_t bytes) noexcept
    {
        if (pointer == nullptr)
            return budgetAllocate (bytes);
        const auto old = budgetBlockSize (pointer);
        if (bytes > old && ! budgetAllows (bytes - old))
            return nullptr;
        auto* block = static_cast<unsigned char*> (std::realloc (static_cast<unsigned char*> (pointer) - budgetBlockHeaderBytes,
                                                                 bytes + budgetBlockHeaderBytes));
        if (block == nullptr)
            return nullptr;
        std::memcpy (block, &bytes, sizeof (bytes));
        auto& held = currentBackgroundDecodeBudget->heldBytes;
        held = held - old + bytes;
        return block + budgetBlockHeaderBytes;
    }
} // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(bytes) budgetAllocate (bytes)
#define STBI_REALLOC(pointer, bytes) budgetReallocate (pointer, bytes)
#define STBI_FREE(pointer) budgetFree (pointer)

#if defined(__clang__)
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wunused-function"
    #pragma clang diagnostic ignored "-Wunused-parameter"
    #pragma clang diagnostic ignored "-Wsign-compare"
    #pragma clang diagnostic ignored "-Wimplicit-fallthrough"
#elif defined(__GNUC__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wunused-function"
    #pragma GCC diagnostic ignored "-Wunused-parameter"
    #pragma GCC diagnostic ignored "-Wsign-compare"
    #pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
    #pragma GCC diagnostic ignored "-Wmisleading-indentation"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
    #pragma clang diagnostic pop
#elif defined(__GNUC__)
    #pragma GCC diagnostic pop
#endif

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr float backgroundSvgRasterFactor = 2.0f;
    constexpr int backgroundSvgMinimumSide = 64;
    constexpr float backgroundSvgFallbackUnits = 32.0f;

    constexpr const char* backgroundUnsupportedText =
        "This file is not an image the front panel can show: use PNG, JPEG, GIF or SVG.";
    constexpr const char* backgroundDamagedHeaderText = "This image's header is damaged or cut short.";
    constexpr const char* backgroundUndecodableText = "This image could not be decoded: the file may be damaged.";
    constexpr const char* backgroundOverBudgetText =
        "This image needs more memory to decode than a background may take: save it with 8 bits a channel.";

    // Sets the budget of the decodes made on this thread for its lifetime.
    class ScopedBackgroundDecodeBudget
    {
    public:
        explicit ScopedBackgroundDecodeBudget (std::size_t limitBytes) noexcept
            : previous (currentBackgroundDecodeBudget)
        {
            budget.limitBytes = limitBytes;
            currentBackgroundDecodeBudget = &budget;
        }
        ~ScopedBackgroundDecodeBudget() { currentBackgroundDecodeBudget = previous; }
        ScopedBackgroundDecodeBudget (const ScopedBackgroundDecodeBudget&) = delete;
        ScopedBackgroundDecodeBudget& operator= (const ScopedBackgroundDecodeBudget&) = delete;

    private:
        BackgroundDecodeBudget budget;
        BackgroundDecodeBudget* previous;
    };

    bool bytesStartWith (const std::uint8_t* p, std::size_t size, const char* prefix, std::size_t length) noexcept
    {
        return size >= length && std::equal (p, p + length, reinterpret_cast<const std::uint8_t*> (prefix));
    }

    bool fitsStbLength (std::size_t size) noexcept { return size <= static_cast<std::size_t> (std::numeric_limits<int>::max()); }

    // Debian's stb_image trusts the code counts of a JPEG's Huffman tables: a table declaring more
    // than 256 codes writes past its arrays. The tables of one segment (`at` on its length), read
    // as it reads them: table after table while the segment's length lasts, 0 past the end.
    bool jpegHuffmanSegmentIsSound (const std::uint8_t* p, std::size_t size, std::size_t at) noexcept
    {
        constexpr std::size_t countBytes = 16, mostCodes = 256;
        const auto byteAt = [p, size] (std::size_t i) -> std::size_t { return i < size ? p[i] : 0; };

        auto left = static_cast<long long> ((byteAt (at) << 8) | byteAt (at + 1)) - 2;
        for (auto table = at + 2; left > 0 && table < size;)
        {
            std::size_t codes = 0;
            for (std::size_t i = 1; i <= countBytes; ++i)
                codes += byteAt (table + i);
            if (codes > mostCodes)
                return false;
            table += 1 + countBytes + codes;
            left -= static_cast<long long> (1 + countBytes + codes);
        }
        return true;
    }

    constexpr std::uint8_t jpegMarkerStart = 0xFF, jpegHuffmanTables = 0xC4, jpegStartOfScan = 0xDA, jpegEndOfImage = 0xD9;

    // Markers that stand alone, without a length and a segment: the stuffed zero, TEM, the
    // restart markers and SOI.
    bool isStandaloneJpegMarker (std::uint8_t marker) noexcept
    {
        return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
    }

    // The first marker after a scan's entropy-coded data (where a byte 0xFF is followed by a stuffed
    // zero or a restart marker), or the end.
    std::size_t endOfJpegScanData (const std::uint8_t* p, std::size_t size, std::size_t at) noexcept
    {
        while (at < size)
        {
            if (p[at] != jpegMarkerStart)
            {
                ++at;
                continue;
            }
            auto next = at + 1;
            while (next < size && p[next] == jpegMarkerStart)
                ++next;
            if (next >= size)
                return size;
            if (p[next] != 0x00 && ! (p[next] >= 0xD0 && p[next] <= 0xD7))
                return at;
            at = next + 1;
        }
        return size;
    }

    struct JpegMarkerSummary
    {
        bool huffmanTablesSound = true;
        std::int64_t scans = 0;
    };

    // Walks a JPEG's segments as stb_image meets them: a segment's payload is skipped by its
    // length (metadata may hold any bytes), a scan's entropy-coded data up to the next marker, and
    // bytes between segments one at a time, as the reader skips them looking for a marker. Every
    // Huffman table segment on the way is checked, and the scans counted.
    JpegMarkerSummary walkJpegMarkers (const std::uint8_t* p, std::size_t size) noexcept
    {
        JpegMarkerSummary summary;
        std::size_t at = 2;   // after SOI
        while (at < size)
        {
            if (p[at] != jpegMarkerStart)
            {
                ++at;
                continue;
            }
            while (at < size && p[at] == jpegMarkerStart)
                ++at;   // fill bytes
            if (at >= size)
                break;
            const auto marker = p[at++];
            if (marker == jpegEndOfImage)
                break;
            if (isStandaloneJpegMarker (marker))
                continue;
            if (marker == jpegHuffmanTables && ! jpegHuffmanSegmentIsSound (p, size, at))
            {
                summary.huffmanTablesSound = false;
                break;
            }
            const auto length = at + 1 < size ? (static_cast<std::size_t> (p[at]) << 8 | p[at + 1]) : std::size_t { 2 };
            at += std::max<std::size_t> (length, 2);
            if (marker == jpegStartOfScan)
            {
                ++summary.scans;
                at = endOfJpegScanData (p, size, at);
            }
        }
        return summary;
    }

    bool jpegHuffmanTablesAreSound (const std::uint8_t* p, std::size_t size) noexcept
    {
        return walkJpegMarkers (p, size).huffmanTablesSound;
    }

    // A 16-bit PNG is the one image within the pixel caps whose decode may need more than the
    // memory budget; any other file that asks for more is damaged (a chunk or a stream declaring
    // more data than it holds).
    bool isSixteenBitPng (const std::uint8_t* p, std::size_t size) noexcept
    {
        constexpr std::size_t bitDepthOffset = 24;   // signature 8, chunk length and type 8, width and height 8
        return size > bitDepthOffset && bytesStartWith (p, size, "\x89PNG", 4) && p[bitDepthOffset] == 16;
    }

    // The width and height a PNG's first chunk (IHDR) declares, as written (each at most the
    // largest int); 0 when it is cut short or is no IHDR.
    juce::Point<int> pngHeaderSize (const std::uint8_t* p, std::size_t size) noexcept
    {
        constexpr std::size_t chunkTypeOffset = 12, widthOffset = 16, sizeEnd = 24;
        if (size < sizeEnd || ! bytesStartWith (p + chunkTypeOffset, size - chunkTypeOffset, "IHDR", 4))
            return {};
        const auto bigEndian = [p] (std::size_t at)
        {
            const auto value = (static_cast<std::uint32_t> (p[at]) << 24) | (static_cast<std::uint32_t> (p[at + 1]) << 16)
                             | (static_cast<std::uint32_t> (p[at + 2]) << 8) | static_cast<std::uint32_t> (p[at + 3]);
            return static_cast<int> (std::min<std::uint32_t> (value, static_cast<std::uint32_t> (std::numeric_limits<int>::max())));
        };
        return { bigEndian (widthOffset), bigEndian (widthOffset + 4) };
    }

    // The size stb_image reads from the header: the one it decodes to. For a GIF that is the
    // logical screen (a frame outside it is refused).
    void readRasterSize (const std::uint8_t* p, std::size_t size, BackgroundImageHeader& header) noexcept
    {
        // Reading a JPEG's header reads the tables before its frame header too.
        if (! fitsStbLength (size) || (header.format == BackgroundImageFormat::jpeg && ! jpegHuffmanTablesAreSound (p, size)))
            return;
        const ScopedBackgroundDecodeBudget budget (backgroundDecodeMemoryBudgetBytes);
        int width = 0, height = 0, channels = 0;
        if (stbi_info_from_memory (p, static_cast<int> (size), &width, &height, &channels) != 0)
        {
            header.width = std::max (width, 0);
            header.height = std::max (height, 0);
        }
        else if (header.format == BackgroundImageFormat::png)
        {
            // The reader gives up on a header whose size it could never decode: its size is then
            // read as written, so that the refusal can say it.
            const auto declared = pngHeaderSize (p, size);
            header.width = declared.x;
            header.height = declared.y;
        }
    }

    bool looksLikeSvgText (const std::uint8_t* p, std::size_t size)
    {
        const auto head = juce::String::createStringFromData (p, static_cast<int> (std::min<std::size_t> (size, 4096)));
        return head.trimStart().startsWithChar ('<') && head.containsIgnoreCase ("<svg");
    }

    BackgroundDecodeResult decodeFailure (const juce::String& problem) { return { {}, problem }; }

    juce::String backgroundTooManyPixelsText (int width, int height)
    {
        return juce::String::formatted ("This image is %d x %d pixels: a background may have up to %d pixels a side and %.1f million in all.",
                                        width, height, backgroundMaximumSide,
                                        static_cast<double> (backgroundMaximumPixels) / 1.0e6);
    }

    // stb_image's RGBA rows as the framework's premultiplied ARGB image.
    juce::Image imageFromRgba (const stbi_uc* rgba, int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const auto* source = rgba + static_cast<std::size_t> (y) * static_cast<std::size_t> (width) * 4u;
            auto* line = bits.getLinePointer (y);
            for (int x = 0; x < width; ++x, source += 4)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (line + x * bits.pixelStride);
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
        }
        return image;
    }

    // PNG, JPEG or GIF whose header size is within the caps: decoded as RGBA, within the budget.
    BackgroundDecodeResult decodeBackgroundRaster (const std::uint8_t* p, std::size_t size, const BackgroundImageHeader& header)
    {
        if (! fitsStbLength (size))
            return decodeFailure (backgroundUndecodableText);
        if (header.format == BackgroundImageFormat::jpeg)
        {
            // Each scan decodes over the whole frame: the scans are counted before any is decoded.
            const auto markers = walkJpegMarkers (p, size);
            if (! markers.huffmanTablesSound)
                return decodeFailure (backgroundUndecodableText);
            const auto pixels = static_cast<std::int64_t> (header.width) * header.height;
            if (markers.scans * pixels > backgroundJpegMaximumScanPixels)
                return decodeFailure (juce::String::formatted ("This JPEG is stored in %lld scans, too many to decode at %d x %d pixels: "
                                                               "save it as a baseline JPEG or a PNG.",
                                                               static_cast<long long> (markers.scans), header.width, header.height));
        }

        const ScopedBackgroundDecodeBudget budget (backgroundDecodeMemoryBudgetBytes);
        int width = 0, height = 0, channels = 0;
        auto* rgba = stbi_load_from_memory (p, static_cast<int> (size), &width, &height, &channels, 4);
        if (rgba == nullptr)
        {
            const auto* reason = stbi_failure_reason();
            const bool outOfBudget = reason != nullptr && std::strcmp (reason, "outofmem") == 0 && isSixteenBitPng (p, size);
            return decodeFailure (outOfBudget ? backgroundOverBudgetText : backgroundUndecodableText);
        }

        BackgroundDecodeResult result;
        if (width == header.width && height == header.height && isBackgroundImageSizeAllowed (width, height))
            result.image = imageFromRgba (rgba, width, height);
        else
            result.problem = backgroundUndecodableText;
        stbi_image_free (rgba);
        return result;
    }

} // namespace

//==============================================================================
BackgroundImageHeader readBackgroundImageHeader (const void* data, std::size_t size) noexcept
{
    BackgroundImageHeader header;
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (p == nullptr || size == 0)
        return header;

    // The first bytes that the decoders themselves recognise a format by.
    if (bytesStartWith (p, size, "\x89PNG", 4))
        header.format = BackgroundImageFormat::png;
    else if (size >= 2 && p[0] == 0xff && p[1] == 0xd8)
        header.format = BackgroundImageFormat::jpeg;
    else if (bytesStartWith (p, size, "GIF87a", 6) || bytesStartWith (p, size, "GIF89a", 6))
        header.format = BackgroundImageFormat::gif;
    else if (bytesStartWith (p, size, "BM", 2))
        header.format = BackgroundImageFormat::bmp;
    else if (size >= 12 && bytesStartWith (p, size, "RIFF", 4) && bytesStartWith (p + 8, size - 8, "WEBP", 4))
        header.format = BackgroundImageFormat::webp;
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

    if (header.format == BackgroundImageFormat::png || header.format == BackgroundImageFormat::jpeg
        || header.format == BackgroundImageFormat::gif)
        readRasterSize (p, size, header);
    return header;
}

std::int64_t backgroundRasterDecodeWork (const void* data, std::size_t size) noexcept
{
    const auto header = readBackgroundImageHeader (data, size);
    if (! header.hasSize())
        return 0;
    const auto pixels = static_cast<std::int64_t> (header.width) * header.height;
    if (header.format != BackgroundImageFormat::jpeg)
        return std::min (pixels, 2 * backgroundJpegMaximumScanPixels);
    // Held below twice the bound of one image, so that sums of a few stay far from overflowing.
    const auto most = 2 * backgroundJpegMaximumScanPixels;
    if (pixels > most)
        return most;
    const auto scans = std::max<std::int64_t> (walkJpegMarkers (static_cast<const std::uint8_t*> (data), size).scans, 1);
    return scans > most / std::max<std::int64_t> (pixels, 1) ? most : pixels * scans;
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

BackgroundDecodeResult decodeBackgroundRasterData (const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (p == nullptr || size == 0)
        return decodeFailure ("This image is empty.");

    const auto header = readBackgroundImageHeader (p, size);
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
    return decodeBackgroundRaster (p, size, header);
}

juce::String readFrontPanelBackgroundAssetData (const ser::FrontPanelAsset& asset, juce::MemoryBlock& data)
{
    data.reset();
    if (asset.kind != "image" || asset.dataBase64.isEmpty())
        return "The background asset holds no image.";

    juce::MemoryOutputStream bytes (data, false);
    if (! juce::Base64::convertFromBase64 (bytes, asset.dataBase64))
        return "The background asset's data is damaged.";
    bytes.flush();
    return {};
}

} // namespace Quorvane::Nimbrel::UI

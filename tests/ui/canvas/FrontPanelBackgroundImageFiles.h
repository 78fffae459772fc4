#pragma once

// Image files made in the tests for the front panel's background: small real ones, ones padded to
// an exact size, and hostile ones (huge declared sizes, cut short, of formats with no decoder).

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>

namespace nimbrel::test::background
{

inline std::uint32_t crc32Of (const void* data, std::size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    const auto* p = static_cast<const std::uint8_t*> (data);
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void appendBigEndian32 (juce::MemoryOutputStream& out, std::uint32_t value)
{
    const std::uint8_t bytes[] = { std::uint8_t (value >> 24), std::uint8_t (value >> 16), std::uint8_t (value >> 8),
                                   std::uint8_t (value) };
    out.write (bytes, 4);
}

// One PNG chunk: length, type, data and the CRC of type and data.
inline void appendPngChunk (juce::MemoryOutputStream& out, const char* type, const void* data, std::size_t size)
{
    appendBigEndian32 (out, static_cast<std::uint32_t> (size));
    juce::MemoryBlock typed (type, 4);
    typed.append (data, size);
    out.write (typed.getData(), typed.getSize());
    appendBigEndian32 (out, crc32Of (typed.getData(), typed.getSize()));
}

// A picture that tells its halves apart: magenta on the left, green on the right.
inline juce::Image twoColourImage (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xffff00ffu));
    g.setColour (juce::Colour (0xff00ff00u));
    g.fillRect (width / 2, 0, width - width / 2, height);
    return image;
}

inline juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A valid PNG of `image` grown to exactly `totalBytes` with a private ancillary chunk (at least
// the PNG's own size plus 12).
inline juce::MemoryBlock paddedPng (const juce::Image& image, std::size_t totalBytes)
{
    const auto png = pngOf (image);
    constexpr std::size_t iendBytes = 12;
    const auto padding = totalBytes - png.getSize() - 12;
    juce::MemoryOutputStream out;
    out.write (png.getData(), png.getSize() - iendBytes);
    juce::MemoryBlock zeros (padding, true);
    appendPngChunk (out, "quPd", zeros.getData(), zeros.getSize());
    out.write (static_cast<const char*> (png.getData()) + png.getSize() - iendBytes, iendBytes);
    return out.getMemoryBlock();
}

// A real PNG of `width` x `height` one-bit grey pixels, all black: small on disk, huge decoded.
inline juce::MemoryBlock blackOneBitPng (int width, int height)
{
    juce::MemoryOutputStream out;
    out.write ("\x89PNG\r\n\x1a\n", 8);
    juce::MemoryOutputStream ihdr;
    appendBigEndian32 (ihdr, static_cast<std::uint32_t> (width));
    appendBigEndian32 (ihdr, static_cast<std::uint32_t> (height));
    const std::uint8_t rest[] = { 1, 0, 0, 0, 0 };   // bit depth 1, grey, deflate, filter 0, no interlace
    ihdr.write (rest, sizeof (rest));
    appendPngChunk (out, "IHDR", ihdr.getData(), ihdr.getDataSize());

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, 1);
        const juce::MemoryBlock row (1 + (static_cast<std::size_t> (width) + 7) / 8, true);
        for (int y = 0; y < height; ++y)
            zip.write (row.getData(), row.getSize());
    }
    appendPngChunk (out, "IDAT", compressed.getData(), compressed.getDataSize());
    appendPngChunk (out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}

// A GIF whose screen is 10 x 10 but whose first image claims 60000 x 60000 pixels.
inline juce::MemoryBlock gifWithHugeImage()
{
    const std::uint8_t bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0,
                                   '!', 0xf9, 4, 0, 0, 0, 0, 0,                      // a graphic control extension
                                   ',', 0, 0, 0, 0, 0x60, 0xea, 0x60, 0xea, 0,       // 60000 x 60000
                                   2, 2, 0x4c, 0x01, 0, ';' };
    return { bytes, sizeof (bytes) };
}

// A progressive grey JPEG of `width` x `height` whose `scans` scans are empty (10 bytes each: the
// DC scan's header alone). Each decodes over the whole frame.
inline juce::MemoryBlock progressiveJpegWithEmptyScans (int width, int height, int scans)
{
    juce::MemoryOutputStream out;
    const auto big16 = [&out] (int value)
    {
        out.writeByte (static_cast<char> ((value >> 8) & 0xff));
        out.writeByte (static_cast<char> (value & 0xff));
    };
    out.write ("\xff\xd8", 2);
    out.write ("\xff\xdb", 2);   // one quantisation table of ones
    big16 (67);
    out.writeByte (0);
    out.writeRepeatedByte (1, 64);
    out.write ("\xff\xc2", 2);   // progressive frame, one component
    big16 (11);
    out.writeByte (8);
    big16 (height);
    big16 (width);
    out.write ("\x01\x01\x11\x00", 4);
    out.write ("\xff\xc4", 2);   // a DC table with one code of one bit
    big16 (20);
    out.writeByte (0);
    out.writeByte (1);
    out.writeRepeatedByte (0, 15);
    out.writeByte (0);
    for (int i = 0; i < scans; ++i)
        out.write ("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00", 10);
    out.write ("\xff\xd9", 2);
    return out.getMemoryBlock();
}

// `jpeg` with an APP1 segment right after its SOI whose payload is `payload`.
inline juce::MemoryBlock jpegWithAppSegment (const juce::MemoryBlock& jpeg, const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    out.write (jpeg.getData(), 2);
    const auto length = static_cast<int> (payload.getSize()) + 2;
    const char header[] = { '\xff', '\xe1', static_cast<char> (length >> 8), static_cast<char> (length & 0xff) };
    out.write (header, 4);
    out.write (payload.getData(), payload.getSize());
    out.write (static_cast<const char*> (jpeg.getData()) + 2, jpeg.getSize() - 2);
    return out.getMemoryBlock();
}

// A PNG of `width` x `height` 8-bit RGB whose rows are `rows` (each a filter byte and the pixels),
// compressed as they are.
inline juce::MemoryBlock rgbPngWithRows (int width, int height, const juce::MemoryBlock& rows)
{
    juce::MemoryOutputStream out;
    out.write ("\x89PNG\r\n\x1a\n", 8);
    juce::MemoryOutputStream ihdr;
    appendBigEndian32 (ihdr, static_cast<std::uint32_t> (width));
    appendBigEndian32 (ihdr, static_cast<std::uint32_t> (height));
    const std::uint8_t rest[] = { 8, 2, 0, 0, 0 };   // 8 bits, RGB, deflate, filter 0, no interlace
    ihdr.write (rest, sizeof (rest));
    appendPngChunk (out, "IHDR", ihdr.getData(), ihdr.getDataSize());
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, 9);
        zip.write (rows.getData(), rows.getSize());
    }
    appendPngChunk (out, "IDAT", compressed.getData(), compressed.getDataSize());
    appendPngChunk (out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}

// An SVG of 64 x 64 units holding one <image> of `width` x `height` units whose data URL embeds
// `image` as `mimeType`.
inline juce::String svgEmbedding (const juce::MemoryBlock& image, const char* mimeType, const char* width, const char* height)
{
    return juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">")
         + "<image width=\"" + width + "\" height=\"" + height + "\" preserveAspectRatio=\"none\" xlink:href=\"data:" + mimeType + ";base64,"
         + juce::Base64::toBase64 (image.getData(), image.getSize()) + "\"/></svg>";
}

inline juce::MemoryBlock textBlock (const char* text) { return { text, std::strlen (text) }; }

// Bytes that may hold zeros, from a literal.
template <std::size_t N>
juce::MemoryBlock bytesOf (const char (&text)[N])
{
    return { text, N - 1 };
}

} // namespace nimbrel::test::background

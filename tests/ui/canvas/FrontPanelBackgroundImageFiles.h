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

inline juce::MemoryBlock textBlock (const char* text) { return { text, std::strlen (text) }; }

// Bytes that may hold zeros, from a literal.
template <std::size_t N>
juce::MemoryBlock bytesOf (const char (&text)[N])
{
    return { text, N - 1 };
}

} // namespace nimbrel::test::background

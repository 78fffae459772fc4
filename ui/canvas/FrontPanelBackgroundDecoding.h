#pragma once

#include "documents/FrontPanelState.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// What the front panel's background data decodes to, free of ImGui, OpenGL and the canvas.
//
// Images reach the decoder from the file chooser and also from patch files, presets and host
// state, so nothing here trusts the data: its header is read first, data that would decode to more
// pixels than the caps below is refused before any pixel memory is taken, and every failure comes
// back as a reason, never as a crash. PNG, JPEG and GIF are read by one reader (stb_image) that
// decides both the size and the pixels, within a memory budget and a bound on a JPEG's scans; an
// SVG is drawn by librsvg (`rasteriseBackgroundSvg`), and the images it embeds are read here.
//
// Any thread. The plug-in itself only reads headers here: its decodes run in a child process
// (BackgroundDecoderProcess.h), never inside a frame or on the message thread.

enum class BackgroundImageFormat
{
    unknown,
    png,
    jpeg,
    gif,
    bmp,
    webp,
    svg
};

// What the first bytes of a file say: its format, and for PNG, JPEG and GIF the pixel size their
// header declares (0 when the header is cut short before it).
struct BackgroundImageHeader
{
    BackgroundImageFormat format = BackgroundImageFormat::unknown;
    int width = 0;
    int height = 0;

    [[nodiscard]] bool hasSize() const noexcept { return width > 0 && height > 0; }
};

[[nodiscard]] BackgroundImageHeader readBackgroundImageHeader (const void* data, std::size_t size) noexcept;

// The most pixels a background image may decode to: a side of 8192 and 16 Mi pixels in all
// (64 MiB in memory), enough for a 4000 x 3000 photograph.
inline constexpr int backgroundMaximumSide = 8192;
inline constexpr std::int64_t backgroundMaximumPixels = 16 * 1024 * 1024;

[[nodiscard]] bool isBackgroundImageSizeAllowed (std::int64_t width, std::int64_t height) noexcept;

// The most memory one PNG, JPEG or GIF decode may hold at once, beside the finished image: four
// times an 8-bit RGBA image at the pixel cap (a 16-bit PNG that large is refused), and it stops a
// deflate stream that inflates without end.
inline constexpr std::size_t backgroundDecodeMemoryBudgetBytes = 256u * 1024u * 1024u;

// Every scan of a JPEG is decoded over the whole frame: its scans times its pixels may be at most
// 64 scans of the largest image (about a second of decoding; a progressive file has about ten).
inline constexpr std::int64_t backgroundJpegMaximumScanPixels = 64 * backgroundMaximumPixels;

// The work decoding a PNG, JPEG or GIF takes, in pixels: its pixels, times its scans for a JPEG
// (each scan is decoded over the whole frame). 0 for anything else or a header cut short.
[[nodiscard]] std::int64_t backgroundRasterDecodeWork (const void* data, std::size_t size) noexcept;

// The most elements an SVG may have; the rasteriser has its own limits on elements, references and
// nesting beyond this.
inline constexpr int backgroundSvgMaximumElements = 10000;

// The raster size for an SVG whose drawable is `width` x `height` units: twice that, at least 64
// on each side; a size above the caps is scaled down to fit them with its aspect kept, and a size
// that is not finite or not positive counts as 32 units.
[[nodiscard]] juce::Point<int> backgroundSvgRasterSize (float width, float height) noexcept;

// A decoded background image, or why there is none (a sentence for the user).
struct BackgroundDecodeResult
{
    juce::Image image;
    juce::String problem;

    [[nodiscard]] bool isValid() const noexcept { return image.isValid(); }
};

// Decodes file data as stored under `mimeType`: SVG ("image/svg+xml") is drawn at
// `backgroundSvgRasterSize`; data that is not SVG is recognised by its first bytes, and only PNG,
// JPEG and GIF whose size is within the caps are decoded.
//
// These two decode in the calling process. Only the background decoder program
// (`nimbrel_background_decoder`) and the tests call them: the plug-in has every image decoded
// in that program (`decodeBackgroundInChildProcess`), and does not link the SVG rasteriser.
[[nodiscard]] BackgroundDecodeResult decodeBackgroundImageData (const void* data, std::size_t size, const juce::String& mimeType);

// The same for a stored asset: kind "image" and Base64 data that decodes.
[[nodiscard]] BackgroundDecodeResult decodeFrontPanelBackgroundAsset (const Serialization::FrontPanelAsset& asset);

// PNG, JPEG and GIF alone, in the calling process (the decoder program's own reader and the one
// an SVG's embedded images go through); anything else is refused with the reason.
[[nodiscard]] BackgroundDecodeResult decodeBackgroundRasterData (const void* data, std::size_t size);

// The bytes a stored asset holds: kind "image" and Base64 data that decodes. An empty text when
// read, else why not (a sentence for the user).
[[nodiscard]] juce::String readFrontPanelBackgroundAssetData (const Serialization::FrontPanelAsset& asset, juce::MemoryBlock& data);

} // namespace Quorvane::Nimbrel::UI

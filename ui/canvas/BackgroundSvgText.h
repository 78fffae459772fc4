#pragma once

#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <functional>
#include <string>

namespace Quorvane::Nimbrel::UI
{

// What an SVG's text must be before the rasteriser reads it, free of the rasteriser itself.
//
// The rasteriser is given the text alone, with no base file, so it resolves no reference to a file
// or the network: only `data:` URLs inside the text. Those are the one way in for bytes the
// rasteriser would decode with readers of its own, so each is found here: an embedded PNG, JPEG
// or GIF is decoded by the background reader (`decodeEmbedded`) and put back as a PNG written
// from the decoded pixels; any other embedded data refuses the SVG, and so does any imported
// style sheet.
//
// The search reads the text as the rasteriser's XML reader will, and the rasteriser is given
// what was searched: the markup plainly spelt (`spellSvgMarkupPlainly`: no comment, CDATA
// section, instruction or reference left to split a word the search looks for). Text that could
// still hide a reference from it (another encoding than UTF-8, character references that spell
// ASCII letters, CSS escapes, entity declarations, XInclude, xml:base) is refused as well, and so
// is text with more elements than `backgroundSvgMaximumElements`, or too large to read in
// bounded time.
//
// Any thread; no state.

struct PreparedSvgText
{
    std::string text;      // what the rasteriser may read, when `problem` is empty
    juce::String problem;  // why the SVG is refused (a sentence for the user)

    [[nodiscard]] bool isUsable() const noexcept { return problem.isEmpty(); }
};

// Decodes the bytes of one embedded image; an image that is not valid refuses the SVG with the
// result's problem.
using EmbeddedImageDecoder = std::function<BackgroundDecodeResult (const void* data, std::size_t size)>;

// The most pixels all the images an SVG embeds may decode to together: a quarter of the
// background's own cap, since the rasteriser holds each embedded image again while it draws.
inline constexpr std::int64_t backgroundSvgMaximumEmbeddedPixels = backgroundMaximumPixels / 4;

// The most images one SVG may embed, and the most decoding work they may take together (pixels
// times a JPEG's scans, as `backgroundRasterDecodeWork` counts it): that of one image at the
// bound on a JPEG's scans, so that the whole file costs no more than its largest allowed image.
inline constexpr int backgroundSvgMaximumEmbeddedImages = 64;
inline constexpr std::int64_t backgroundSvgMaximumEmbeddedWork = backgroundJpegMaximumScanPixels;

// Reading the text cannot be stopped once started, so its work is bounded before: the text's size
// (the import's own cap, before and after its plain spelling), and its elements times the parts
// of its style sheets' selectors (each element is matched against every selector, part by part;
// counted as `spellSvgMarkupPlainly` counts them: simple selectors, attribute tests among them,
// and combinators).
inline constexpr std::size_t backgroundSvgMaximumBytes = 8u * 1024u * 1024u;
inline constexpr std::int64_t backgroundSvgMaximumStyleMatches = 4'000'000;

[[nodiscard]] PreparedSvgText prepareBackgroundSvgText (const void* data, std::size_t size, const EmbeddedImageDecoder& decodeEmbedded);

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/components/GraphDialogModel.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::UI
{

// The decisions behind the front panel's background image, free of ImGui and OpenGL: where the
// image lands on the artboard, which files may be embedded, what a stored asset decodes to.
//
// Images reach the decoder from the file chooser and also from patch files, presets and host
// state, so nothing here trusts a stored asset: its header is read first, and data that would
// decode to more pixels than the caps below is refused before any pixel memory is taken.

//==============================================================================
// Geometry

// The image's rectangle for `placement` on the area `area`, for an image of `imageWidth` x
// `imageHeight` pixels: Fill covers the area (cropped by the caller's clip), Fit shows all of it,
// Stretch takes the area's size, Center the image's own; all but Stretch are multiplied by the
// placement's scale, and the result is centred on the area and moved by the placement's offset.
// An image without size is drawn over the area exactly. Unknown scaling values act as Stretch
// with the scale.
[[nodiscard]] CanvasRect frontPanelBackgroundImageRect (const Serialization::FrontPanelBackground& placement,
                                                       CanvasRect area, int imageWidth, int imageHeight) noexcept;

// The tint alpha (0..255) for an opacity: clamped, rounded; not finite reads as fully opaque.
[[nodiscard]] int frontPanelBackgroundTintAlpha (float opacity) noexcept;

// The placement the backdrop draws: the active page's when that page exists and has its own
// background, else the panel's.
[[nodiscard]] const Serialization::FrontPanelBackground& frontPanelBackgroundToDraw (const Serialization::FrontPanelState& state) noexcept;

// The asset with this id, or null.
[[nodiscard]] const Serialization::FrontPanelAsset* findFrontPanelAsset (const Serialization::FrontPanelState& state,
                                                                        const juce::String& assetId) noexcept;

// What "Clear Image" leaves: the panel's asset id emptied, then every asset gone that neither the
// panel's background nor a page with its own background still names.
void clearFrontPanelBackground (Serialization::FrontPanelState& state);

//==============================================================================
// Import

inline constexpr std::int64_t backgroundImportQuietBytes = 1024 * 1024;       // imported without a question
inline constexpr std::int64_t backgroundImportLimitBytes = 8 * 1024 * 1024;   // refused above

enum class BackgroundImportSize
{
    importNow,   // up to 1 MiB
    askFirst,    // above 1 MiB up to 8 MiB: the "Large Image" question
    tooLarge     // above 8 MiB: refused
};

[[nodiscard]] BackgroundImportSize classifyBackgroundImportSize (std::int64_t bytes) noexcept;

inline constexpr const char* backgroundTooLargeText = "Background image is too large to embed (8 MB max).";

// The MIME type stored for a file, from its extension in lower case.
[[nodiscard]] juce::String backgroundMimeTypeForFile (const juce::File& file);

// A new asset for the file: id "asset-bg-" and 32 lower-case hex digits of a fresh UUID, kind
// "image", the MIME type of the extension, the file's name, no checksum, and the whole file in
// standard Base64.
[[nodiscard]] Serialization::FrontPanelAsset makeFrontPanelBackgroundAsset (const juce::File& file, const juce::MemoryBlock& data);

// Whether `id` has the form of an imported asset's id.
[[nodiscard]] bool isFrontPanelBackgroundAssetId (const juce::String& id);

//==============================================================================
// Image data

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

// What the first bytes of a file say: its format, and for PNG, JPEG and GIF the pixel size the
// decoder would allocate (0 when the header is cut short before it).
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
// JPEG and GIF whose header size is within the caps reach their decoder.
[[nodiscard]] BackgroundDecodeResult decodeBackgroundImageData (const void* data, std::size_t size, const juce::String& mimeType);

// The same for a stored asset: kind "image" and Base64 data that decodes.
[[nodiscard]] BackgroundDecodeResult decodeFrontPanelBackgroundAsset (const Serialization::FrontPanelAsset& asset);

//==============================================================================
// The "Large Image" question for a file of `bytes` whose header reads as `header`: the pixel
// memory is estimated from the header, never by decoding the file.
[[nodiscard]] juce::String largeBackgroundImageMessage (std::int64_t bytes, const BackgroundImageHeader& header);
[[nodiscard]] GraphDialogModel makeLargeBackgroundImageDialog (std::int64_t bytes, const BackgroundImageHeader& header);

} // namespace Quorvane::Nimbrel::UI

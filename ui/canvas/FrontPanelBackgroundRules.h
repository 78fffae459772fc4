#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"
#include "ui/components/GraphDialogModel.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::UI
{

// The decisions behind the front panel's background image, free of ImGui and OpenGL: where the
// image lands on the artboard and which files may be embedded. What stored data decodes to is
// FrontPanelBackgroundDecoding.h's.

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
// The "Large Image" question for a file of `bytes` whose header reads as `header`: the pixel
// memory is estimated from the header, never by decoding the file.
[[nodiscard]] juce::String largeBackgroundImageMessage (std::int64_t bytes, const BackgroundImageHeader& header);
[[nodiscard]] GraphDialogModel makeLargeBackgroundImageDialog (std::int64_t bytes, const BackgroundImageHeader& header);

} // namespace Quorvane::Nimbrel::UI

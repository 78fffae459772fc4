/*
 * Works out where a background image lies and how opaque it is, finds the placement and asset in a
 * panel state, and builds the asset record and question text for embedding a file. No function
 * keeps anything between calls, and only clearFrontPanelBackground changes the state it is given.
 * The placement found first supplies the asset id to look up, and the image's pixel size then
 * gives the rectangle. On the import side the byte count picks one of three answers, and new
 * assets get ids of the form that isFrontPanelBackgroundAssetId accepts.
 */
#include "ui/canvas/FrontPanelBackgroundRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr const char* backgroundAssetIdPrefix = "asset-bg-";
    constexpr int backgroundAssetIdHexDigits = 32;
    constexpr double backgroundBytesPerMebibyte = 1024.0 * 1024.0;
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
    // An area of height 1 or less counts as height 1 here, which avoids a division by zero.
    const float areaAspect = h > 1.0f ? w / h : w;
    const float scale = std::isfinite (placement.scale) ? placement.scale : 1.0f;

    float sw = w, sh = h;
    // Switching on the number lets a stored value outside the enum reach the default, where the
    // size stays that of the area.
    switch (static_cast<int> (placement.scaling))
    {
        case 0:   // Fill: the image covers the area
            // A 400 x 200 image (aspect 2) on a 300 x 300 area becomes 600 x 300, so 150 units
            // overhang on the left and on the right.
            if (a > areaAspect) { sw = a * h; sh = h; }
            else                { sw = w; sh = w / a; }
            break;
        case 1:   // Fit: all of the image shows
            // The same image becomes 300 x 150 here, leaving 75 units free above and below.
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
    // The clamp lets NaN through and lround has no defined result for it, so NaN must leave first.
    // An opacity of 0.5 gives 127.5, which rounds to 128.
    if (std::isnan (opacity))
        return 255;
    return static_cast<int> (std::lround (std::clamp (opacity, 0.0f, 1.0f) * 255.0f));
}

// The reference points into `state` and lasts only as long as that page or panel stays in place. A
// page's own background wins even when its asset id is empty, so such a page does not fall back to
// the panel's image.
const ser::FrontPanelBackground& frontPanelBackgroundToDraw (const ser::FrontPanelState& state) noexcept
{
    for (const auto& page : state.pages)
        if (page.id == state.activePageId && page.background.has_value())
            return *page.background;
    return state.background;
}

// The pointer goes into `state.assets`, so adding or erasing assets can invalidate it. With
// duplicate ids the first asset wins, and an empty id never matches.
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
    // The id has to go before the sweep, otherwise the panel's old image would still count as in
    // use and be kept.
    state.background.assetId.clear();
    auto& assets = state.assets;
    assets.erase (std::remove_if (assets.begin(), assets.end(), [&] (const ser::FrontPanelAsset& asset)
                  {
                      if (asset.id == state.background.assetId)
                          return false;
                      // Every page is asked, not just the active one, so an image shared with an
                      // inactive page survives.
                      return std::none_of (state.pages.begin(), state.pages.end(), [&] (const ser::FrontPanelPage& page)
                                           { return page.background.has_value() && page.background->assetId == asset.id; });
                  }),
                  assets.end());
}

//==============================================================================
BackgroundImportSize classifyBackgroundImportSize (std::int64_t bytes) noexcept
{
    // The larger limit is tested first, as a file above it also exceeds the smaller one. Both
    // limits are inclusive: 1048576 bytes import at once, 1048577 ask, and 8388608 still only ask.
    if (bytes > backgroundImportLimitBytes)
        return BackgroundImportSize::tooLarge;
    if (bytes > backgroundImportQuietBytes)
        return BackgroundImportSize::askFirst;
    return BackgroundImportSize::importNow;
}

// Goes by the extension alone and never looks at the content; an unknown or missing extension is
// stored as PNG.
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
    // The dashed form has 36 characters; without its 4 hyphens, 32 hex digits remain, the count
    // isFrontPanelBackgroundAssetId checks. Lower case matters too, since that check refuses
    // capitals.
    asset.id = backgroundAssetIdPrefix + juce::Uuid().toDashedString().removeCharacters ("-").toLowerCase();
    asset.kind = "image";
    asset.mimeType = backgroundMimeTypeForFile (file);
    asset.name = file.getFileName();
    // Base64 takes 4 characters for every 3 bytes, so a file of 1 MiB grows to 1398104 characters
    // in the document.
    asset.dataBase64 = juce::Base64::toBase64 (data.getData(), data.getSize());
    return asset;
}

bool isFrontPanelBackgroundAssetId (const juce::String& id)
{
    // The length must be exactly 9 + 32 = 41. The digit test below could not catch a bare prefix,
    // because containsOnly is true for an empty string.
    if (! id.startsWith (backgroundAssetIdPrefix) || id.length() != juce::String (backgroundAssetIdPrefix).length() + backgroundAssetIdHexDigits)
        return false;
    return id.substring (juce::String (backgroundAssetIdPrefix).length()).containsOnly ("0123456789abcdef");
}

//==============================================================================
juce::String largeBackgroundImageMessage (std::int64_t bytes, const BackgroundImageHeader& header)
{
    auto message = juce::String::formatted ("The selected image exceeds 1 MB (%.1f MB compressed). ",
                                            static_cast<double> (bytes) / backgroundBytesPerMebibyte);
    // At 4 bytes a pixel, 4096 x 4096 comes to 64.0 MB. The cast on the width makes the whole
    // product a double, so large dimensions cannot overflow an int. Without a known size the
    // estimate is left out.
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

// The whole background decoder, SVG included: what the decoder program runs, and the fuzz target
// and the tests with it. The plug-in does not link this file (it would bring librsvg, glib and
// cairo into every host that loads it).

#include "ui/canvas/BackgroundSvgRasteriser.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"

namespace Quorvane::Nimbrel::UI
{

BackgroundDecodeResult decodeBackgroundImageData (const void* data, std::size_t size, const juce::String& mimeType)
{
    if (data == nullptr || size == 0)
        return { {}, "This image is empty." };

    const auto format = readBackgroundImageHeader (data, size).format;
    const bool raster = format == BackgroundImageFormat::png || format == BackgroundImageFormat::jpeg || format == BackgroundImageFormat::gif;
    if (! raster && (format == BackgroundImageFormat::svg || mimeType == "image/svg+xml"))
        return rasteriseBackgroundSvg (data, size);
    return decodeBackgroundRasterData (data, size);
}

BackgroundDecodeResult decodeFrontPanelBackgroundAsset (const Serialization::FrontPanelAsset& asset)
{
    juce::MemoryBlock bytes;
    if (const auto problem = readFrontPanelBackgroundAssetData (asset, bytes); problem.isNotEmpty())
        return { {}, problem };
    return decodeBackgroundImageData (bytes.getData(), bytes.getSize(), asset.mimeType);
}

} // namespace Quorvane::Nimbrel::UI

#include "ui/canvas/CanvasIconImages.h"

#include "ui/canvas/GraphCanvasHost.h"

#include <atomic>
#include <mutex>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int canvasIconCount = 17;   // the view's 16 icons, and the drawn panel glyph
    constexpr int canvasIconPixels = 48;

    std::mutex iconImagesLock;
    std::vector<juce::Image> iconImages;   // guarded by iconImagesLock; empty until first made
    std::atomic<int> iconImagesMade { 0 };
} // namespace

std::vector<juce::Image> canvasIconImages (const GraphCanvasHost& host)
{
    const std::scoped_lock lock (iconImagesLock);

    if (! iconImages.empty())
        return iconImages;

    iconImages.resize (canvasIconCount);
    for (int index = 0; index < canvasIconCount; ++index)
    {
        const auto* drawable = host.getMenuIcon (index);
        if (drawable == nullptr)
            continue;

        juce::Image image (juce::Image::ARGB, canvasIconPixels, canvasIconPixels, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        iconImages[static_cast<std::size_t> (index)] = std::move (image);
        ++iconImagesMade;
    }
    return iconImages;
}

int canvasIconImagesMade() noexcept
{
    return iconImagesMade.load();
}

} // namespace Quorvane::Nimbrel::UI

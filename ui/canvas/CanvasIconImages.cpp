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

    std::atomic<int> iconImagesMade { 0 };

    // The process's icon images, freed as JUCE shuts down (the plug-in's last instance unloaded),
    // before its leak checks; a later start draws them again.
    class DrawnCanvasIcons final : public juce::DeletedAtShutdown
    {
    public:
        ~DrawnCanvasIcons() override
        {
            const std::scoped_lock lock (instanceLock);
            instance = nullptr;
        }

        static std::vector<juce::Image> imagesFor (const GraphCanvasHost& host)
        {
            const std::scoped_lock lock (instanceLock);
            if (instance == nullptr)
                instance = new DrawnCanvasIcons();
            if (instance->images.empty())
                instance->images = drawIcons (host);
            return instance->images;
        }

    private:
        static std::vector<juce::Image> drawIcons (const GraphCanvasHost& host)
        {
            std::vector<juce::Image> drawn (canvasIconCount);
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
                drawn[static_cast<std::size_t> (index)] = std::move (image);
                ++iconImagesMade;
            }
            return drawn;
        }

        static inline std::mutex instanceLock;
        static inline DrawnCanvasIcons* instance = nullptr;   // guarded by instanceLock

        std::vector<juce::Image> images;   // guarded by instanceLock; empty until first drawn
    };
} // namespace

std::vector<juce::Image> canvasIconImages (const GraphCanvasHost& host)
{
    return DrawnCanvasIcons::imagesFor (host);
}

int canvasIconImagesMade() noexcept
{
    return iconImagesMade.load();
}

} // namespace Quorvane::Nimbrel::UI

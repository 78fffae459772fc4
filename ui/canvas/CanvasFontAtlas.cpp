#include "ui/canvas/CanvasFontAtlas.h"

#include "presets/EmbeddedResources.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <imgui.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float defaultFontPixels = 13.0f;
    // The other sizes the canvas draws text at: this ImGui's atlases cannot scale a font well.
    constexpr float extraFontPixels[] = { 14.0f, 18.0f, 24.0f };

    std::atomic<int> fontAtlasBakes { 0 };

    ImFont* addEmbeddedFont (ImFontAtlas& atlas, const char* fileName, float pixels)
    {
        const auto name = Presets::embeddedResourceName (fileName);
        const auto bytes = Presets::findInterfaceResource (name.c_str());

        if (bytes.data == nullptr || bytes.sizeBytes <= 0)
            return nullptr;

        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;   // the embedded data is static
        // Glyphs are placed at sub-pixel positions across, whole pixels down: oversampling down
        // would double the atlas and its bake for nothing the text shows.
        config.OversampleH = 2;
        config.OversampleV = 1;
        return atlas.AddFontFromMemoryTTF (const_cast<char*> (bytes.data), bytes.sizeBytes, pixels, &config);
    }

    CanvasFontAtlas bakeCanvasFontAtlas (ImFontAtlas& atlas)
    {
        // ImGui counts its allocations in the current context, which a canvas's frame may be
        // using on the render thread.
        const juce::ScopedLock interfaceLock (ImGuiGraphCanvasComponent::getInterfaceLock());
        CanvasFontAtlas baked { &atlas, nullptr, nullptr };
        baked.regular = addEmbeddedFont (atlas, "Roboto-Regular.ttf", defaultFontPixels);

        if (baked.regular == nullptr)
            baked.regular = atlas.AddFontDefault();   // a build without the embedded font still draws text

        baked.italic = addEmbeddedFont (atlas, "Roboto-Italic.ttf", defaultFontPixels);

        for (const auto pixels : extraFontPixels)
            (void) addEmbeddedFont (atlas, "Roboto-Regular.ttf", pixels);

        // The renderer uploads the 32-bit form: made here, once, with the glyphs.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas.GetTexDataAsRGBA32 (&pixels, &width, &height);
        ++fontAtlasBakes;
        return baked;
    }

    // The process's atlas and its bake, freed as JUCE shuts down.
    class BakedCanvasFonts final : public juce::DeletedAtShutdown
    {
    public:
        BakedCanvasFonts() : bake (std::async (std::launch::async, [this] { return bakeCanvasFontAtlas (*atlas); })) {}

        ~BakedCanvasFonts() override
        {
            bake.wait();
            {
                const juce::ScopedLock interfaceLock (ImGuiGraphCanvasComponent::getInterfaceLock());
                atlas.reset();
            }
            const std::scoped_lock lock (instanceLock);
            instance = nullptr;
        }

        static BakedCanvasFonts& get()
        {
            const std::scoped_lock lock (instanceLock);
            if (instance == nullptr)
                instance = new BakedCanvasFonts();
            return *instance;
        }

        CanvasFontAtlas waitForAtlas() const { return bake.get(); }

    private:
        static inline std::mutex instanceLock;
        static inline BakedCanvasFonts* instance = nullptr;   // guarded by instanceLock

        std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
        std::shared_future<CanvasFontAtlas> bake;   // made after the atlas it bakes into
    };
} // namespace

void startBakingCanvasFonts()
{
    (void) BakedCanvasFonts::get();
}

CanvasFontAtlas sharedCanvasFontAtlas()
{
    return BakedCanvasFonts::get().waitForAtlas();
}

int canvasFontAtlasBakes() noexcept
{
    return fontAtlasBakes.load();
}

} // namespace Quorvane::Nimbrel::UI

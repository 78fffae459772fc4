#include "ui/canvas/CanvasFontAtlas.h"

#include "presets/EmbeddedResources.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float defaultFontPixels = 13.0f;
    // The other sizes the canvas draws text at: this ImGui's atlases cannot scale a font well.
    constexpr float extraFontPixels[] = { 14.0f, 18.0f, 24.0f };

    int fontAtlasBakes = 0;

    ImFont* addEmbeddedFont (ImFontAtlas& atlas, const char* fileName, float pixels)
    {
        const auto name = Presets::embeddedResourceName (fileName);
        const auto bytes = Presets::findInterfaceResource (name.c_str());

        if (bytes.data == nullptr || bytes.sizeBytes <= 0)
            return nullptr;

        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;   // the embedded data is static
        config.OversampleH = 2;
        config.OversampleV = 2;
        return atlas.AddFontFromMemoryTTF (const_cast<char*> (bytes.data), bytes.sizeBytes, pixels, &config);
    }

    CanvasFontAtlas bakeCanvasFontAtlas()
    {
        // Never freed: a canvas may start at any time until the process ends.
        CanvasFontAtlas baked { new ImFontAtlas(), nullptr, nullptr };
        auto& atlas = *baked.atlas;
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
} // namespace

CanvasFontAtlas sharedCanvasFontAtlas()
{
    static const CanvasFontAtlas baked = bakeCanvasFontAtlas();
    return baked;
}

int canvasFontAtlasBakes() noexcept
{
    return fontAtlasBakes;
}

} // namespace Quorvane::Nimbrel::UI

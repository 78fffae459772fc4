#include "ui/components/UiFont.h"

#include "presets/EmbeddedResources.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    std::atomic<int> uiTypefaceCreations { 0 };

    juce::Typeface::Ptr defaultSansSerifTypeface()
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain).getTypefacePtr();
    }

    // The framework hands font data to FreeType and then reads the face without checking that one
    // was made, so data FreeType cannot open must never reach it. Checked here with a library of
    // our own: a face with glyphs and a character map.
    bool isReadableFontData (const char* data, int sizeBytes)
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType (&library) != 0)
            return false;

        FT_Face face = nullptr;
        const auto opened = FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (data),
                                                static_cast<FT_Long> (sizeBytes), 0, &face) == 0;
        const auto readable = opened && face != nullptr && face->num_glyphs > 0 && face->num_charmaps > 0;
        if (face != nullptr)
            FT_Done_Face (face);
        FT_Done_FreeType (library);
        return readable;
    }

    bool hasReadableGlyphs (juce::Typeface& typeface)
    {
        return typeface.getAscent() > 0.0f && typeface.getStringWidth ("M") > 0.0f;
    }

    juce::Typeface::Ptr createUiTypeface()
    {
        ++uiTypefaceCreations;
        const auto name = Presets::embeddedResourceName ("Roboto-Regular.ttf");
        const auto bytes = Presets::findInterfaceResource (name.c_str());
        return makeTypefaceFromFontData (bytes.data, bytes.sizeBytes);
    }
} // namespace

juce::Typeface::Ptr makeTypefaceFromFontData (const char* data, int sizeBytes)
{
    if (data != nullptr && sizeBytes > 0 && isReadableFontData (data, sizeBytes))
        if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<std::size_t> (sizeBytes));
            typeface != nullptr && hasReadableGlyphs (*typeface))
            return typeface;

    return defaultSansSerifTypeface();
}

juce::Typeface::Ptr getUiTypeface()
{
    // Created under the guard of the local static; the reference is dropped when the module's
    // statics are destroyed at unload.
    static const juce::Typeface::Ptr typeface = createUiTypeface();
    return typeface;
}

juce::Font makeUiFont (float heightPx)
{
    auto typeface = getUiTypeface();
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    // A non-finite height would pass the framework's own height limit unchanged.
    return font.withHeight (std::isfinite (heightPx) ? heightPx : 0.0f);
}

juce::Font makeBoldUiFont (float heightPx)
{
    return makeUiFont (heightPx).boldened();
}

int uiTypefaceCreationCount() noexcept
{
    return uiTypefaceCreations.load();
}

} // namespace Quorvane::Nimbrel::UI

// Feeds arbitrary bytes to the front panel's background image reader, as a patch file, a preset
// or a host state would hand over an embedded image. Whatever the bytes, the reader must answer
// without crashing, hanging or taking unbounded memory; an image it accepts is within the caps
// and, for PNG, JPEG and GIF, of the size its header declares; a refusal carries a reason. Text's
// plain spelling, which the SVG check searches, reads as itself a second time.

#include "ui/canvas/BackgroundSvgMarkup.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    namespace ui = Quorvane::Nimbrel::UI;

    [[noreturn]] void backgroundImageFuzzFailure (const char* what)
    {
        std::fputs (what, stderr);
        std::fputc ('\n', stderr);
        std::abort();
    }
} // namespace

// The first SVG that draws text makes fontconfig's and the text layout's process-wide caches (the
// font list read from the system's caches, or scanned when they are stale, which takes seconds):
// made here, before the first input, they are neither charged to an input's time nor taken for
// an input's leak.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const char warmUp[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"16\"><text x=\"0\" y=\"12\" "
                          "font-family=\"sans-serif\">Text</text></svg>";
    [[maybe_unused]] const auto drawn = ui::decodeBackgroundImageData (warmUp, sizeof (warmUp) - 1, "image/svg+xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Stored text is offered as SVG, as an asset of that type would be; anything else goes by
    // its first bytes.
    const auto mimeType = size > 0 && data[0] == '<' ? "image/svg+xml" : "image/png";
    const auto result = ui::decodeBackgroundImageData (data, size, mimeType);

    if (size > 0 && data[0] == '<')
    {
        const auto plain = ui::spellSvgMarkupPlainly ({ reinterpret_cast<const char*> (data), size });
        if (plain.refusal == ui::SvgMarkupRefusal::none && ui::spellSvgMarkupPlainly (plain.text).text != plain.text)
            backgroundImageFuzzFailure ("a plain spelling that reads otherwise a second time");
    }

    if (! result.isValid())
    {
        if (result.problem.isEmpty())
            backgroundImageFuzzFailure ("a refused image without a reason");
        return 0;
    }

    const auto& image = result.image;
    if (! ui::isBackgroundImageSizeAllowed (image.getWidth(), image.getHeight()))
        backgroundImageFuzzFailure ("an image beyond the caps");

    const auto header = ui::readBackgroundImageHeader (data, size);
    const bool raster = header.format == ui::BackgroundImageFormat::png || header.format == ui::BackgroundImageFormat::jpeg
                     || header.format == ui::BackgroundImageFormat::gif;
    if (raster && (header.width != image.getWidth() || header.height != image.getHeight()))
        backgroundImageFuzzFailure ("an image of another size than its header declares");
    return 0;
}

#include "ui/canvas/BackgroundSvgRasteriser.h"

#include "ui/canvas/BackgroundSvgText.h"

#include <librsvg/rsvg.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* svgRasteriserRefusedText = "This SVG could not be drawn: the file may be damaged.";
    constexpr const char* svgRasteriserTooSlowText = "This SVG takes too long to draw as a background: save it as a PNG.";
    // Physical units (mm, in, pt) in the document's size are counted at the CSS pixel's 96 a inch.
    constexpr double svgCssDotsPerInch = 96.0;

    struct GObjectRelease
    {
        void operator() (gpointer object) const noexcept { g_object_unref (object); }
    };
    struct CairoSurfaceRelease
    {
        void operator() (cairo_surface_t* surface) const noexcept { cairo_surface_destroy (surface); }
    };
    struct CairoContextRelease
    {
        void operator() (cairo_t* context) const noexcept { cairo_destroy (context); }
    };

    double threadCpuSeconds() noexcept
    {
        timespec now {};
        if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now) != 0)
            return 0.0;
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }

    // Stops the drawing once this thread has used its CPU time: after each drawing operation the
    // surface is checked, and past the deadline it is finished, so that every later operation
    // fails at once and the rasteriser returns its error. Called by cairo on the drawing thread.
    struct SvgDrawingDeadline
    {
        double cpuSeconds = 0.0;
        bool passed = false;

        static void check (cairo_surface_t* observer, cairo_surface_t*, void* data)
        {
            auto& deadline = *static_cast<SvgDrawingDeadline*> (data);
            if (! deadline.passed && threadCpuSeconds() > deadline.cpuSeconds)
            {
                deadline.passed = true;
                cairo_surface_finish (observer);
            }
        }

        void watch (cairo_surface_t* observer)
        {
            cairo_surface_observer_add_paint_callback (observer, &check, this);
            cairo_surface_observer_add_mask_callback (observer, &check, this);
            cairo_surface_observer_add_fill_callback (observer, &check, this);
            cairo_surface_observer_add_stroke_callback (observer, &check, this);
            cairo_surface_observer_add_glyphs_callback (observer, &check, this);
        }
    };

    // The rasteriser's error, if any, is not shown: the user is told the file could not be drawn.
    void dropError (GError*& error) noexcept { g_clear_error (&error); }

    // An embedded image: PNG, JPEG or GIF only, through the background's own reader.
    BackgroundDecodeResult decodeEmbeddedRaster (const void* data, std::size_t size)
    {
        const auto format = readBackgroundImageHeader (data, size).format;
        if (format != BackgroundImageFormat::png && format != BackgroundImageFormat::jpeg && format != BackgroundImageFormat::gif)
            return { {}, "Only PNG, JPEG and GIF images may be embedded." };
        return decodeBackgroundRasterData (data, size);
    }

    // The document's own size in pixels: its width and height, else its viewBox; 0 when it has
    // neither (the raster size then falls back to its default).
    juce::Point<double> intrinsicSvgSize (RsvgHandle* handle)
    {
        double width = 0.0, height = 0.0;
        if (rsvg_handle_get_intrinsic_size_in_pixels (handle, &width, &height) != FALSE)
            return { width, height };
        gboolean hasViewBox = FALSE;
        RsvgRectangle viewBox {};
        rsvg_handle_get_intrinsic_dimensions (handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
        if (hasViewBox != FALSE)
            return { viewBox.width, viewBox.height };
        return {};
    }

    // The drawing fitted into the raster with its aspect kept, centred.
    RsvgRectangle centredViewport (juce::Point<double> size, juce::Point<int> raster)
    {
        const bool sized = size.x > 0.0 && size.y > 0.0 && std::isfinite (size.x) && std::isfinite (size.y);
        if (! sized)
            return { 0.0, 0.0, static_cast<double> (raster.x), static_cast<double> (raster.y) };
        const double scale = std::min (raster.x / size.x, raster.y / size.y);
        const double w = size.x * scale, h = size.y * scale;
        return { (raster.x - w) * 0.5, (raster.y - h) * 0.5, w, h };
    }

    // Draws into the image's own pixels (cairo's premultiplied ARGB32 is the framework's ARGB
    // layout) until `deadline`. An empty text when drawn, else why not.
    juce::String renderInto (juce::Image& image, RsvgHandle* handle, const RsvgRectangle& viewport, SvgDrawingDeadline& deadline)
    {
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
        if (bits.pixelStride != 4 || bits.lineStride != cairo_format_stride_for_width (CAIRO_FORMAT_ARGB32, bits.width))
            return svgRasteriserRefusedText;
        const std::unique_ptr<cairo_surface_t, CairoSurfaceRelease> surface (
            cairo_image_surface_create_for_data (bits.data, CAIRO_FORMAT_ARGB32, bits.width, bits.height, bits.lineStride));
        const std::unique_ptr<cairo_surface_t, CairoSurfaceRelease> observer (
            cairo_surface_create_observer (surface.get(), CAIRO_SURFACE_OBSERVER_NORMAL));
        if (cairo_surface_status (surface.get()) != CAIRO_STATUS_SUCCESS || cairo_surface_status (observer.get()) != CAIRO_STATUS_SUCCESS)
            return svgRasteriserRefusedText;
        deadline.watch (observer.get());

        bool drawn = false;
        {
            const std::unique_ptr<cairo_t, CairoContextRelease> context (cairo_create (observer.get()));
            GError* error = nullptr;
            drawn = rsvg_handle_render_document (handle, context.get(), &viewport, &error) != FALSE
                 && cairo_status (context.get()) == CAIRO_STATUS_SUCCESS;
            dropError (error);
        }
        cairo_surface_flush (surface.get());
        if (deadline.passed)
            return svgRasteriserTooSlowText;
        return drawn ? juce::String() : juce::String (svgRasteriserRefusedText);
    }
} // namespace

BackgroundDecodeResult rasteriseBackgroundSvg (const void* data, std::size_t size)
{
    const auto prepared = prepareBackgroundSvgText (data, size, decodeEmbeddedRaster);
    if (! prepared.isUsable())
        return { {}, prepared.problem };

    GError* error = nullptr;
    const std::unique_ptr<RsvgHandle, GObjectRelease> handle (
        rsvg_handle_new_from_data (reinterpret_cast<const guint8*> (prepared.text.data()), prepared.text.size(), &error));
    dropError (error);
    if (handle == nullptr)
        return { {}, svgRasteriserRefusedText };
    rsvg_handle_set_dpi (handle.get(), svgCssDotsPerInch);

    const auto documentSize = intrinsicSvgSize (handle.get());
    const auto raster = backgroundSvgRasterSize (static_cast<float> (documentSize.x), static_cast<float> (documentSize.y));
    juce::Image image (juce::Image::ARGB, raster.x, raster.y, true, juce::SoftwareImageType());
    // Timed from here: the raster's first touch of its pages (64 MB at the largest) is not drawing,
    // and on a virtual machine it can take most of a second on its own.
    SvgDrawingDeadline deadline { threadCpuSeconds() + backgroundSvgDrawingCpuSeconds };
    const auto problem = renderInto (image, handle.get(), centredViewport (documentSize, raster), deadline);
    if (problem.isNotEmpty())
        return { {}, problem };
    return { image, {} };
}

} // namespace Quorvane::Nimbrel::UI

/*
 * Paints the canvas backdrop: a vertical gradient, two layers of grid lines that can bend around
 * the pointer and carry lights, and a vignette on top. The focus is stepped separately and reaches
 * the drawing through the input, where its intensity scales the bend. While that product is zero
 * the lines are drawn straight; otherwise each is sampled into a shared point buffer and stroked
 * as a polyline.
 */
#include "ui/canvas/CanvasGridBackground.h"

#include "ui/components/KnobRules.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphBackgroundPainter.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Share of the remaining distance covered per step, for both the focus point and its
    // intensity.
    constexpr float focusEase = 0.18f;
    constexpr float focusSettled = 0.001f;
    // Light weight of the minor layer; the major layer uses 1, and the lit segments scale their
    // widths between these two.
    constexpr float minorWeight = 0.28f;
    constexpr float faintestLight = 0.025f;

    ImVec2 warpPoint (ImVec2 p, const GridWarp& warp) noexcept
    {
        const auto q = warpGridPoint ({ p.x, p.y }, { warp.focus.x, warp.focus.y }, warp.mode, warp.strength);
        return { q.x, q.y };
    }

    // One layer of grid lines with their lights.
    class GridLayerDrawer
    {
    public:
        // Keeps references to the input and the point buffer, so both must outlive the drawer. The
        // warp is worked out once and shared by both layers.
        GridLayerDrawer (ImDrawList& list, const GridBackgroundInput& in, float minorSpacing, std::vector<ImVec2>& scratch)
            : drawList (list), input (in), minor (minorSpacing), warp { in.focus.point, in.gridMode, gridWarpStrength (in) },
              points (scratch)
        {
        }

        // Stores the layer's colour, width and light settings first, because the helpers below
        // read them from the members. The spacing must be positive, as the loops advance by
        // nothing else.
        void draw (juce::Colour themeColour, bool lit, float spacing, float thickness, float weight)
        {
            colour = colourToImU32 (gridLineColour (themeColour, input.gridVisibility), 1.0f);
            lights = lit && input.lightingMode != 0;
            width = thickness;
            lightWeight = weight;
            const auto& a = input.area;
            const auto firstX = firstGridLine (a.x, input.scroll.x, spacing);
            const auto firstY = firstGridLine (a.y, input.scroll.y, spacing);

            // Without a bend two end points per line are enough. Here the lights come after the
            // lines of both directions, so no later grid line of this layer covers them.
            if (input.gridMode == 0 || ! (warp.strength > 0.0f))
            {
                for (auto x = firstX; x < a.right(); x += spacing)
                    drawList.AddLine ({ x, a.y }, { x, a.bottom() }, colour, width);
                for (auto y = firstY; y < a.bottom(); y += spacing)
                    drawList.AddLine ({ a.x, y }, { a.right(), y }, colour, width);
                if (lights)
                {
                    for (auto x = firstX; x < a.right(); x += spacing)
                        drawLitGridSegments (true, x);
                    for (auto y = firstY; y < a.bottom(); y += spacing)
                        drawLitGridSegments (false, y);
                }
                return;
            }

            for (auto x = firstX; x < a.right(); x += spacing)
            {
                drawDistortedLine (true, x);
                if (lights)
                    drawLitGridSegments (true, x);
            }
            for (auto y = firstY; y < a.bottom(); y += spacing)
            {
                drawDistortedLine (false, y);
                if (lights)
                    drawLitGridSegments (false, y);
            }
        }

    private:
        // Turns a line's fixed coordinate and a distance from the area's top or left edge into a
        // view point, so one routine serves both directions.
        ImVec2 along (bool vertical, float position, float distance) const noexcept
        {
            return vertical ? ImVec2 { position, input.area.y + distance } : ImVec2 { input.area.x + distance, position };
        }

        float lineLength (bool vertical) const noexcept { return vertical ? input.area.height : input.area.width; }

        void drawDistortedLine (bool vertical, float position)
        {
            // The major layer is sampled at the minor spacing too, so its wider gaps do not make
            // its curves coarser.
            sampleBentGridLine (points, along (vertical, position, 0.0f), vertical, lineLength (vertical), minor, warp);
            drawList.AddPolyline (points.data(), static_cast<int> (points.size()), colour, ImDrawFlags_None, width);
        }

        void drawLitGridSegments (bool vertical, float position)
        {
            // Fainter layers get longer and so fewer pieces: with a minor spacing of 20 the minor
            // layer uses 29 and the major layer 17.
            const auto segment = lightWeight < 0.5f ? std::max (minor * 1.45f, 16.0f) : std::max (minor * 0.85f, 12.0f);
            // Gives 0 for the minor weight and 1 for the major one, so the glow is 2.4 or 4.2 wide
            // and the core 0.85 or 1.35.
            const auto share = (lightWeight - minorWeight) / (1.0f - minorWeight);
            const auto glowWidth = 1.8f * share + 2.4f;
            const auto coreWidth = share * 0.5f + 0.85f;
            const auto length = lineLength (vertical);

            for (float start = 0.0f; start < length; start += segment)
            {
                const auto end = std::min (start + segment, length);
                const auto middle = along (vertical, position, 0.5f * (start + end));
                // One light value, taken at the piece's unbent middle with the scroll added,
                // colours the whole piece.
                const auto light = gridLightAt (input.lightingMode, { middle.x + input.scroll.x, middle.y + input.scroll.y },
                                                input.timeSeconds);
                const auto u = light.intensity * lightWeight;
                // The negated test also drops an intensity that is not a number. On the minor
                // layer an intensity below about 0.09 is already too faint, since 0.09 * 0.28 is
                // roughly 0.025.
                if (! (u >= faintestLight))
                    continue;
                // Only the two ends are bent, so a lit piece is a straight chord along the curve.
                const auto from = warpPoint (along (vertical, position, start), warp);
                const auto to = warpPoint (along (vertical, position, end), warp);
                addSoftLine (drawList, from, to, colourToImU32 (light.colour.withAlpha (0.17f * u), 1.0f), glowWidth);
                drawList.AddLine (from, to, colourToImU32 (light.colour.withAlpha (std::min (0.78f * u, 1.0f)), 1.0f), coreWidth);
            }
        }

        ImDrawList& drawList;
        const GridBackgroundInput& input;
        float minor;
        GridWarp warp;
        std::vector<ImVec2>& points;
        ImU32 colour = 0;
        bool lights = false;
        float width = 1.0f, lightWeight = 1.0f;
    };
} // namespace

// Keeps every moved sample but only the ends of unmoved stretches. If A, B and C are unmoved and D
// is moved, the result is A, C, D; a line that is not bent at all comes down to its two ends.
void sampleBentGridLine (std::vector<ImVec2>& points, ImVec2 start, bool vertical, float length, float step,
                         const GridWarp& warp)
{
    points.clear();
    // A step that is not positive or an endless length would keep the loop from finishing; the
    // buffer is left empty instead.
    if (! (step > 0.0f) || ! std::isfinite (length))
        return;
    const auto at = [&] (float d) { return vertical ? ImVec2 { start.x, start.y + d } : ImVec2 { start.x + d, start.y }; };
    // An unmoved sample waits here: it is dropped when the next one is unmoved too, since then it
    // lies on the straight stretch between the samples kept around it.
    std::optional<ImVec2> waiting;
    bool previousMoved = true;   // keeps the first sample
    const auto add = [&] (ImVec2 p)
    {
        const auto q = warpPoint (p, warp);
        const bool moved = q.x != p.x || q.y != p.y;
        if (moved || previousMoved)
        {
            if (waiting.has_value())
                points.push_back (*waiting);
            waiting.reset();
            points.push_back (q);
        }
        else
        {
            waiting = q;
        }
        previousMoved = moved;
    };
    for (float d = 0.0f; d < length; d += step)
        add (at (d));
    // The loop stops short of the end, so the end is added by itself: length 50 with step 20
    // samples 0, 20, 40 and 50.
    add (at (length));
    // A line that finishes unmoved still has its end waiting, and would stop short without this.
    if (waiting.has_value())
        points.push_back (*waiting);
}

// Eases per call, not by elapsed time, so the pace follows how often it is called. When the
// pointer leaves the area the point stays put and the bend fades out where it was.
void stepGridFocus (GridFocus& focus, ImVec2 pointer, CanvasRect area, int gridMode) noexcept
{
    auto target = 0.0f;
    if (gridMode != 0 && std::isfinite (pointer.x) && std::isfinite (pointer.y)
        && pointer.x >= area.x && pointer.y >= area.y && pointer.x < area.right() && pointer.y < area.bottom())
    {
        // Once faded out, the focus jumps to the pointer rather than sliding across from where it
        // was last seen.
        if (focus.intensity <= focusSettled)
            focus.point = pointer;
        else
            focus.point = { focus.point.x + (pointer.x - focus.point.x) * focusEase,
                            focus.point.y + (pointer.y - focus.point.y) * focusEase };
        target = 1.0f;
    }
    if (! std::isfinite (focus.intensity))
        focus.intensity = 0.0f;
    // From 0 towards 1 the steps give 0.18, then about 0.33. Easing alone would only creep towards
    // the target, so the snap below makes it land; an exact 0 brings back the straight lines.
    focus.intensity += (target - focus.intensity) * focusEase;
    if (std::abs (target - focus.intensity) < focusSettled)
        focus.intensity = target;
}

// Values that are not finite count as 0, because clamping would let a NaN through. The strength is
// limited only after the product: 1.5 at half intensity gives 0.75.
float gridWarpStrength (const GridBackgroundInput& in) noexcept
{
    const auto strength = std::isfinite (in.gridStrength) ? in.gridStrength : 0.0f;
    const auto intensity = std::isfinite (in.focus.intensity) ? std::clamp (in.focus.intensity, 0.0f, 1.0f) : 0.0f;
    return std::clamp (strength * intensity, 0.0f, 1.0f);
}

bool isGridLayerLit (bool majorLayer, int lightingMode) noexcept
{
    // Mode 0 lights neither layer and mode 2 lights both; other modes light the major layer alone.
    return majorLayer ? lightingMode != 0 : lightingMode == 2;
}

// Returns with the area's clip rectangle still pushed, so the caller has to pop it after drawing
// what belongs inside.
void drawGraphBackground (ImDrawList& drawList, const CanvasPalette& palette, const GridBackgroundInput& input,
                          std::vector<ImVec2>& points)
{
    const auto& a = input.area;
    const auto top = colourToImU32 (toColour (palette.canvasBackgroundTop), 1.0f);
    const auto bottom = colourToImU32 (toColour (palette.canvasBackground), 1.0f);
    drawList.AddRectFilledMultiColor (a.topLeft(), a.bottomRight(), top, top, bottom, bottom);
    drawList.PushClipRect (a.topLeft(), a.bottomRight(), true);
    // An endless area would give the line loops no end and the buffer no usable size, so the grid
    // is left out then.
    const bool drawable = a.hasArea() && std::isfinite (a.right()) && std::isfinite (a.bottom());

    GridBackgroundInput safe = input;
    if (! std::isfinite (safe.scroll.x)) safe.scroll.x = 0.0f;
    if (! std::isfinite (safe.scroll.y)) safe.scroll.y = 0.0f;
    GraphViewTheme spacingTheme;
    spacingTheme.gridSpacing = input.gridSpacing;
    const auto minor = minorGridSpacing (spacingTheme, input.zoom);
    // Major lines sit on a whole multiple of the minor spacing: every 5th at 20 gives 100. A count
    // of 0 or less is taken as 1.
    const auto major = static_cast<float> (std::max (1, input.gridMajorEvery)) * minor;

    // The longest line holds this many samples: reserved once, so lines never grow the buffer.
    if (drawable)
    {
        points.reserve (static_cast<std::size_t> (std::ceil (std::max (a.width, a.height) / minor)) + 2);
        GridLayerDrawer layers (drawList, safe, minor, points);
        // The minor layer goes first, so the major lines and their lights lie over it.
        layers.draw (toColour (palette.gridMinorColour), isGridLayerLit (false, input.lightingMode), minor, 0.5f, minorWeight);
        layers.draw (toColour (palette.gridMajorColour), isGridLayerLit (true, input.lightingMode), major, 0.75f, 1.0f);
    }

    const auto vignette = toColour (palette.vignetteColour);
    const auto at = [&vignette] (float alpha) { return colourToImU32 (vignette.withAlpha (alpha), 1.0f); };
    // The corners run clockwise from the top left, making the top right the lightest and the
    // bottom right the darkest tint.
    drawList.AddRectFilledMultiColor (a.topLeft(), a.bottomRight(), at (0.18f), at (0.02f), at (0.32f), at (0.24f));
    drawList.PopClipRect();
    drawList.PushClipRect (a.topLeft(), a.bottomRight(), true);
}

} // namespace Quorvane::Nimbrel::UI

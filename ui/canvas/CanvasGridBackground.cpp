#include "ui/canvas/CanvasGridBackground.h"

#include "ui/components/KnobRules.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphBackgroundPainter.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float focusEase = 0.18f;
    constexpr float focusSettled = 0.001f;
    constexpr float minorWeight = 0.28f;
    constexpr float faintestLight = 0.025f;

    ImVec2 warpPoint (ImVec2 p, const GridBackgroundInput& in, float strength) noexcept
    {
        const auto q = warpGridPoint ({ p.x, p.y }, { in.focus.point.x, in.focus.point.y }, in.gridMode, strength);
        return { q.x, q.y };
    }

    // One layer of grid lines with their lights.
    class GridLayerDrawer
    {
    public:
        GridLayerDrawer (ImDrawList& list, const GridBackgroundInput& in, float minorSpacing, std::vector<ImVec2>& scratch)
            : drawList (list), input (in), minor (minorSpacing), strength (gridWarpStrength (in)), points (scratch)
        {
        }

        void draw (juce::Colour themeColour, bool lit, float spacing, float thickness, float weight)
        {
            colour = colourToImU32 (gridLineColour (themeColour, input.gridVisibility), 1.0f);
            lights = lit && input.lightingMode != 0;
            width = thickness;
            lightWeight = weight;
            const auto& a = input.area;
            const auto firstX = firstGridLine (a.x, input.scroll.x, spacing);
            const auto firstY = firstGridLine (a.y, input.scroll.y, spacing);

            if (input.gridMode == 0 || ! (strength > 0.0f))
            {
                for (auto x = firstX; x < a.right(); x += spacing)
                    drawList.AddLine ({ x, a.y }, { x, a.bottom() }, colour, width);
                for (auto y = firstY; y < a.bottom(); y += spacing)
                    drawList.AddLine ({ a.x, y }, { a.right(), y }, colour, width);
                if (lights)
                {
                    for (auto x = firstX; x < a.right(); x += spacing)
                        drawLitSegments (true, x);
                    for (auto y = firstY; y < a.bottom(); y += spacing)
                        drawLitSegments (false, y);
                }
                return;
            }

            for (auto x = firstX; x < a.right(); x += spacing)
            {
                drawDistortedLine (true, x);
                if (lights)
                    drawLitSegments (true, x);
            }
            for (auto y = firstY; y < a.bottom(); y += spacing)
            {
                drawDistortedLine (false, y);
                if (lights)
                    drawLitSegments (false, y);
            }
        }

    private:
        ImVec2 along (bool vertical, float position, float distance) const noexcept
        {
            return vertical ? ImVec2 { position, input.area.y + distance } : ImVec2 { input.area.x + distance, position };
        }

        float lineLength (bool vertical) const noexcept { return vertical ? input.area.height : input.area.width; }

        void drawDistortedLine (bool vertical, float position)
        {
            const auto length = lineLength (vertical);
            points.clear();
            for (float d = 0.0f; d < length; d += minor)
                points.push_back (warpPoint (along (vertical, position, d), input, strength));
            points.push_back (warpPoint (along (vertical, position, length), input, strength));
            drawList.AddPolyline (points.data(), static_cast<int> (points.size()), colour, ImDrawFlags_None, width);
        }

        void drawLitSegments (bool vertical, float position)
        {
            const auto segment = lightWeight < 0.5f ? std::max (minor * 1.45f, 16.0f) : std::max (minor * 0.85f, 12.0f);
            const auto share = (lightWeight - minorWeight) / (1.0f - minorWeight);
            const auto glowWidth = 1.8f * share + 2.4f;
            const auto coreWidth = share * 0.5f + 0.85f;
            const auto length = lineLength (vertical);

            for (float start = 0.0f; start < length; start += segment)
            {
                const auto end = std::min (start + segment, length);
                const auto middle = along (vertical, position, 0.5f * (start + end));
                const auto light = gridLightAt (input.lightingMode, { middle.x + input.scroll.x, middle.y + input.scroll.y },
                                                input.timeSeconds);
                const auto u = light.intensity * lightWeight;
                if (! (u >= faintestLight))
                    continue;
                const auto from = warpPoint (along (vertical, position, start), input, strength);
                const auto to = warpPoint (along (vertical, position, end), input, strength);
                drawList.AddLine (from, to, colourToImU32 (light.colour.withAlpha (0.17f * u), 1.0f), glowWidth);
                drawList.AddLine (from, to, colourToImU32 (light.colour.withAlpha (std::min (0.78f * u, 1.0f)), 1.0f), coreWidth);
            }
        }

        ImDrawList& drawList;
        const GridBackgroundInput& input;
        float minor;
        float strength;
        std::vector<ImVec2>& points;
        ImU32 colour = 0;
        bool lights = false;
        float width = 1.0f, lightWeight = 1.0f;
    };
} // namespace

void stepGridFocus (GridFocus& focus, ImVec2 pointer, CanvasRect area, int gridMode) noexcept
{
    auto target = 0.0f;
    if (gridMode != 0 && std::isfinite (pointer.x) && std::isfinite (pointer.y)
        && pointer.x >= area.x && pointer.y >= area.y && pointer.x < area.right() && pointer.y < area.bottom())
    {
        if (focus.intensity <= focusSettled)
            focus.point = pointer;
        else
            focus.point = { focus.point.x + (pointer.x - focus.point.x) * focusEase,
                            focus.point.y + (pointer.y - focus.point.y) * focusEase };
        target = 1.0f;
    }
    if (! std::isfinite (focus.intensity))
        focus.intensity = 0.0f;
    focus.intensity += (target - focus.intensity) * focusEase;
    if (std::abs (target - focus.intensity) < focusSettled)
        focus.intensity = target;
}

float gridWarpStrength (const GridBackgroundInput& in) noexcept
{
    const auto strength = std::isfinite (in.gridStrength) ? in.gridStrength : 0.0f;
    const auto intensity = std::isfinite (in.focus.intensity) ? std::clamp (in.focus.intensity, 0.0f, 1.0f) : 0.0f;
    return std::clamp (strength * intensity, 0.0f, 1.0f);
}

bool isGridLayerLit (bool majorLayer, int lightingMode) noexcept
{
    return majorLayer ? lightingMode != 0 : lightingMode == 2;
}

void drawGraphBackground (ImDrawList& drawList, const CanvasPalette& palette, const GridBackgroundInput& input,
                          std::vector<ImVec2>& points)
{
    const auto& a = input.area;
    const auto top = colourToImU32 (toColour (palette.canvasBackgroundTop), 1.0f);
    const auto bottom = colourToImU32 (toColour (palette.canvasBackground), 1.0f);
    drawList.AddRectFilledMultiColor (a.topLeft(), a.bottomRight(), top, top, bottom, bottom);
    drawList.PushClipRect (a.topLeft(), a.bottomRight(), true);
    const bool drawable = a.hasArea() && std::isfinite (a.right()) && std::isfinite (a.bottom());

    GridBackgroundInput safe = input;
    if (! std::isfinite (safe.scroll.x)) safe.scroll.x = 0.0f;
    if (! std::isfinite (safe.scroll.y)) safe.scroll.y = 0.0f;
    GraphViewTheme spacingTheme;
    spacingTheme.gridSpacing = input.gridSpacing;
    const auto minor = minorGridSpacing (spacingTheme, input.zoom);
    const auto major = static_cast<float> (std::max (1, input.gridMajorEvery)) * minor;

    // The longest line holds this many samples: reserved once, so lines never grow the buffer.
    if (drawable)
    {
        points.reserve (static_cast<std::size_t> (std::ceil (std::max (a.width, a.height) / minor)) + 2);
        GridLayerDrawer layers (drawList, safe, minor, points);
        layers.draw (toColour (palette.gridMinorColour), isGridLayerLit (false, input.lightingMode), minor, 0.5f, minorWeight);
        layers.draw (toColour (palette.gridMajorColour), isGridLayerLit (true, input.lightingMode), major, 0.75f, 1.0f);
    }

    const auto vignette = toColour (palette.vignetteColour);
    const auto at = [&vignette] (float alpha) { return colourToImU32 (vignette.withAlpha (alpha), 1.0f); };
    drawList.AddRectFilledMultiColor (a.topLeft(), a.bottomRight(), at (0.18f), at (0.02f), at (0.32f), at (0.24f));
    drawList.PopClipRect();
    drawList.PushClipRect (a.topLeft(), a.bottomRight(), true);
}

} // namespace Quorvane::Nimbrel::UI

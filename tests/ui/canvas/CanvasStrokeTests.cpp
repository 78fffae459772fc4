// The canvas's textured strokes: the same vertices as ImGui's own strokes where ImGui samples its
// baked lines (whole widths), two triangles a segment at every other width with the line's
// coverage kept, ImGui's stroke where no baked line fits, and indices that stay right when a stroke
// starts a new run of vertices past 64K.

#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasGraphDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// A zig-zag with a sharp turn, a gentle one and a repeated point: every kind of join.
const std::vector<ImVec2> strokeZigZag { { 10.0f, 10.0f }, { 60.0f, 40.0f }, { 70.0f, 5.0f },
                                         { 140.0f, 12.0f }, { 140.0f, 12.0f }, { 180.0f, 90.0f } };

struct DrawnGeometry
{
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
};

// What `draw` adds to a fresh frame's draw list, with indices relative to the first vertex added.
DrawnGeometry drawnBy (ImGuiHeadless& imgui, const std::function<void (ImDrawList&)>& draw)
{
    DrawnGeometry drawn;
    imgui.frame ([&] (ImDrawList& list) {
        const auto firstVertex = list.VtxBuffer.Size, firstIndex = list.IdxBuffer.Size;
        const auto base = list._VtxCurrentIdx;
        draw (list);
        drawn.vertices.assign (list.VtxBuffer.begin() + firstVertex, list.VtxBuffer.end());
        for (int i = firstIndex; i < list.IdxBuffer.Size; ++i)
            drawn.indices.push_back (static_cast<ImDrawIdx> (list.IdxBuffer[i] - base));
    });
    return drawn;
}

void expectSameGeometry (const DrawnGeometry& actual, const DrawnGeometry& expected)
{
    ASSERT_EQ (actual.vertices.size(), expected.vertices.size());
    ASSERT_EQ (actual.indices, expected.indices);
    for (std::size_t i = 0; i < actual.vertices.size(); ++i)
    {
        SCOPED_TRACE (::testing::Message() << "vertex " << i);
        EXPECT_NEAR (actual.vertices[i].pos.x, expected.vertices[i].pos.x, 1.0e-3f);   // ImGui normalises with an estimate
        EXPECT_NEAR (actual.vertices[i].pos.y, expected.vertices[i].pos.y, 1.0e-3f);
        EXPECT_FLOAT_EQ (actual.vertices[i].uv.x, expected.vertices[i].uv.x);
        EXPECT_FLOAT_EQ (actual.vertices[i].uv.y, expected.vertices[i].uv.y);
        EXPECT_EQ (actual.vertices[i].col, expected.vertices[i].col);
    }
}

constexpr ImU32 strokeColour = IM_COL32 (200, 120, 40, 180);

TEST (CanvasStroke, WholeWidthsAndThinLinesAreExactlyImGuisOwnTexturedStrokes)
{
    ImGuiHeadless imgui;
    const auto* points = strokeZigZag.data();
    const auto count = static_cast<int> (strokeZigZag.size());
    for (const float width : { 0.3f, 1.0f, 2.0f, 3.0f, 7.0f })
    {
        SCOPED_TRACE (::testing::Message() << "width " << width);
        const auto ours = drawnBy (imgui, [&] (ImDrawList& list) { ui::addStroke (list, points, count, strokeColour, width); });
        const auto imguis = drawnBy (imgui, [&] (ImDrawList& list) { list.AddPolyline (points, count, strokeColour, ImDrawFlags_None, width); });
        expectSameGeometry (ours, imguis);
    }
    // A single segment goes through pixel centres, as AddLine.
    const auto line = drawnBy (imgui, [] (ImDrawList& list) { ui::addStrokeLine (list, { 5.0f, 5.0f }, { 90.0f, 30.0f }, strokeColour, 2.0f); });
    const auto imguiLine = drawnBy (imgui, [] (ImDrawList& list) { list.AddLine ({ 5.0f, 5.0f }, { 90.0f, 30.0f }, strokeColour, 2.0f); });
    expectSameGeometry (line, imguiLine);
}

TEST (CanvasStroke, OtherWidthsStretchTheNearestBakedLineToKeepTheirCoverageInTwoTrianglesASegment)
{
    struct Case { float width; int baked; };
    const Case cases[] = { { 1.3f, 1 }, { 2.76f, 3 }, { 3.96f, 4 }, { 4.5f, 5 }, { 19.3f, 19 } };
    ImGuiHeadless imgui;
    const ImVec2 points[] = { { 0.0f, 50.0f }, { 100.0f, 50.0f }, { 200.0f, 50.0f } };
    const auto& uvLines = ImGui::GetIO().Fonts->TexUvLines;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "width " << c.width);
        const auto texture = ui::strokeTextureFor (c.width);
        EXPECT_EQ (texture.bakedWidth, c.baked);
        // The baked line's n solid texels of n + 2 are stretched over the band: they cover `width`.
        const auto n = static_cast<float> (c.baked);
        EXPECT_NEAR (2.0f * texture.halfBand * n / (n + 2.0f), c.width, 1.0e-4f);

        const auto drawn = drawnBy (imgui, [&] (ImDrawList& list) { ui::addStroke (list, points, 3, strokeColour, c.width); });
        ASSERT_EQ (drawn.vertices.size(), 6u) << "two vertices a point";
        EXPECT_EQ (drawn.indices.size(), 12u) << "two triangles a segment";
        for (std::size_t i = 0; i < drawn.vertices.size(); ++i)
        {
            const auto& v = drawn.vertices[i];
            EXPECT_NEAR (std::abs (v.pos.y - 50.0f), texture.halfBand, 1.0e-4f) << "straight: the band's edge";
            EXPECT_FLOAT_EQ (v.uv.y, uvLines[c.baked].y) << "the baked line's row";
            EXPECT_FLOAT_EQ (v.uv.x, i % 2 == 0 ? uvLines[c.baked].x : uvLines[c.baked].z);
        }
        const auto polyline = drawnBy (imgui, [&] (ImDrawList& list) { list.AddPolyline (points, 3, strokeColour, ImDrawFlags_None, c.width); });
        EXPECT_EQ (polyline.indices.size(), 36u) << "ImGui's own stroke of this width: six triangles a segment";
    }
}

TEST (CanvasStroke, WhereNoBakedLineFitsImGuiStrokesTheLine)
{
    ImGuiHeadless imgui;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* what; std::vector<ImVec2> points; float width; };
    const Case cases[] = {
        { "wider than the widest baked line", strokeZigZag, 70.0f },
        { "a width that is not a number", strokeZigZag, nan },
        { "a point that is not a number", { { 0.0f, 0.0f }, { nan, 4.0f }, { 20.0f, 8.0f } }, 2.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto* points = c.points.data();
        const auto count = static_cast<int> (c.points.size());
        const auto ours = drawnBy (imgui, [&] (ImDrawList& list) { ui::addStroke (list, points, count, strokeColour, c.width); });
        const auto imguis = drawnBy (imgui, [&] (ImDrawList& list) { list.AddPolyline (points, count, strokeColour, ImDrawFlags_None, c.width); });
        EXPECT_EQ (ours.indices, imguis.indices);
        EXPECT_EQ (ours.vertices.size(), imguis.vertices.size());
    }
    // Without textured lines (a style that turns them off) every width is ImGui's stroke.
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    const auto ours = drawnBy (imgui, [] (ImDrawList& list) { ui::addStroke (list, strokeZigZag.data(), 6, strokeColour, 2.0f); });
    const auto imguis = drawnBy (imgui, [] (ImDrawList& list) { list.AddPolyline (strokeZigZag.data(), 6, strokeColour, ImDrawFlags_None, 2.0f); });
    expectSameGeometry (ours, imguis);
    EXPECT_EQ (ours.indices.size(), 5u * 18u);
    ImGui::GetStyle().AntiAliasedLinesUseTex = true;

    const auto nothing = drawnBy (imgui, [] (ImDrawList& list) {
        ui::addStroke (list, strokeZigZag.data(), 1, strokeColour, 2.0f);
        ui::addStroke (list, strokeZigZag.data(), 6, IM_COL32 (255, 255, 255, 0), 2.0f);
    });
    EXPECT_TRUE (nothing.vertices.empty()) << "a single point, or a clear colour, draws nothing";
}

// Past 64K vertices a draw list starts a new run whose indices count from 0: each stroke's
// triangles must still join its own vertices, in whichever run they landed.
TEST (CanvasStroke, StrokesPastSixtyFourThousandVerticesIndexTheirOwnVertices)
{
    ImGuiHeadless imgui;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    std::vector<ImVec2> points;
    for (int i = 0; i < 25; ++i)
        points.push_back ({ static_cast<float> (i * 8), static_cast<float> ((i % 2) * 6) });
    constexpr int strokes = 1500;   // 75,000 vertices
    imgui.frame ([&] (ImDrawList& list) {
        for (int s = 0; s < strokes; ++s)
            ui::addStroke (list, points.data(), static_cast<int> (points.size()), IM_COL32 (s % 256, s / 256, 7, 255), 2.5f);
    });
    const auto& list = imgui.drawList();
    ASSERT_GE (list.VtxBuffer.Size, strokes * 50);
    int runs = 0, triangles = 0;
    for (const auto& command : list.CmdBuffer)
    {
        if (command.ElemCount == 0)
            continue;
        ++runs;
        for (unsigned int t = 0; t < command.ElemCount; t += 3)
        {
            ImU32 colour = 0;
            for (unsigned int k = 0; k < 3; ++k)
            {
                const auto vertex = command.VtxOffset + list.IdxBuffer[static_cast<int> (command.IdxOffset + t + k)];
                ASSERT_LT (static_cast<int> (vertex), list.VtxBuffer.Size);
                const auto c = list.VtxBuffer[static_cast<int> (vertex)].col;
                if (k == 0)
                    colour = c;
                ASSERT_EQ (c, colour) << "a triangle across two strokes";
            }
            ++triangles;
        }
    }
    EXPECT_GE (runs, 2) << "the list went past one run of 64K vertices";
    EXPECT_EQ (triangles, strokes * 24 * 2);
}

} // namespace

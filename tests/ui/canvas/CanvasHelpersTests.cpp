// The canvas's shared helpers: the grid-size sanitiser, the knob's pointer mapping, and, drawn in a
// headless ImGui frame, the gradient fill, the fitted label and the knob.

#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/components/KnobRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;
// NaN never compares equal, not even to itself, so a row that expects NaN as its result needs
// std::isnan instead of EXPECT_FLOAT_EQ.
constexpr float helperNan = std::numeric_limits<float>::quiet_NaN();
constexpr float helperInf = std::numeric_limits<float>::infinity();

TEST (CanvasGridSize, NonPositiveOrNonFiniteTakesTheFallbackThenTwoTo256)
{
    struct Case { float value, fallback, expected; };
    // The fallback is chosen first and the limits are applied afterwards, to the fallback as well:
    // NaN with fallback 1 gives 2. A positive value that is too small is clamped and not replaced,
    // so 1 gives 2 while 0 gives the fallback 20.
    const Case cases[] = {
        { 20.0f, 10.0f, 20.0f }, { helperNan, 20.0f, 20.0f }, { helperInf, 20.0f, 20.0f }, { 0.0f, 20.0f, 20.0f },
        { -5.0f, 20.0f, 20.0f }, { 1.0f, 20.0f, 2.0f }, { 300.0f, 20.0f, 256.0f }, { helperNan, 1.0f, 2.0f },
        { helperNan, helperNan, 2.0f }, { 2.0f, 20.0f, 2.0f }, { 256.0f, 20.0f, 256.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ui::sanitiseGridSize (c.value, c.fallback), c.expected) << c.value << " / " << c.fallback;
}

TEST (CanvasKnobPointer, AngleOnTheDialOrASmallStepInTheGapAndOnBigJumps)
{
    const ImVec2 centre { 100.0f, 100.0f };
    // Screen y grows downwards, hence the minus before the cosine: angle 0 gives (100, 60), above
    // the centre, and a quarter turn gives (140, 100), to its right.
    const auto at = [&] (float dialAngle) {   // from straight up, clockwise
        return ImVec2 { centre.x + 40.0f * std::sin (dialAngle), centre.y - 40.0f * std::cos (dialAngle) };
    };
    constexpr float pi = 3.14159265f;
    struct Case { ImVec2 pointer, delta; float value, expected; const char* what; };
    // The expected values follow from a dial that starts at 1.2 pi and runs clockwise over 1.6 pi
    // to 2.8 pi, which is 0.8 pi again. Thus 0.4 pi counts as 2.4 pi and gives (2.4 - 1.2) / 1.6 =
    // 0.75. Between 0.8 pi and 1.2 pi lies the gap, where only the movement counts: 0.5 + (4 + 2)
    // * 0.005 = 0.53. The 1.25 pi row would read 0.03125 from the angle, too far from 0.95, so it
    // takes the same small step to 0.955.
    const Case cases[] = {
        { at (0.0f), {}, 0.5f, 0.5f, "straight up is the middle" },
        { at (1.2f * pi), {}, 0.2f, 0.0f, "lower left is the start" },
        { at (0.79f * pi), {}, 0.8f, 0.99375f, "just left of the lower right end" },
        { at (0.4f * pi), {}, 0.6f, 0.75f, "right of the top" },
        { at (pi), { 4.0f, -2.0f }, 0.5f, 0.53f, "the gap moves by (dx - dy) * 0.005" },
        { at (1.25f * pi), { 1.0f, 0.0f }, 0.95f, 0.955f, "a jump of more than half the range is refused" },
        { at (pi), { 0.0f, -1000.0f }, 0.9f, 1.0f, "the fallback is clamped" },
        { at (0.0f), {}, helperNan, 0.5f, "a non-finite value reads as 0, the angle still applies" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ui::knobValueFromPointer (centre, c.pointer, c.delta, c.value), c.expected, 1e-4f) << c.what;
}

TEST (CanvasFittedLabel, ScaleFitsTheRectangleWithinItsLimits)
{
    // The width ratio 34 / 7 is far above 1, so the maximum decides.
    EXPECT_FLOAT_EQ (ui::fittedLabelScale ({ 0, 0, 34, 32 }, { 7, 13 }, 0.88f, 0.72f), 0.88f) << "a short label at its maximum";
    // Fitting would need 50 / 100 = 0.5, but the minimum wins. The text is then 70 wide in a 50
    // wide rectangle, so whoever draws it has to clip.
    EXPECT_FLOAT_EQ (ui::fittedLabelScale ({ 0, 0, 50, 32 }, { 100, 13 }, 0.9f, 0.7f), 0.7f) << "a long one at its minimum";
    EXPECT_FLOAT_EQ (ui::fittedLabelScale ({ 0, 0, 80, 32 }, { 100, 13 }, 0.9f, 0.7f), 0.8f);
    // With the limits crossed, the maximum of 0.5 caps the minimum of 0.7.
    EXPECT_FLOAT_EQ (ui::fittedLabelScale ({ 0, 0, 80, 32 }, { 100, 13 }, 0.5f, 0.7f), 0.5f) << "min(minimum, maximum)";
    // A rectangle or a text without width gives scale 0, so no division by a zero text width
    // reaches the result.
    EXPECT_FLOAT_EQ (ui::fittedLabelScale ({ 0, 0, 0, 32 }, { 100, 13 }, 0.9f, 0.7f), 0.0f);
    EXPECT_FLOAT_EQ (ui::fittedLabelScale ({ 0, 0, 80, 32 }, { 0, 13 }, 0.9f, 0.7f), 0.0f);
}

TEST (CanvasSoftStroke, TakesTheNearestWholeWidthAndScalesTheAlphaByTheWidthItStandsFor)
{
    struct Case { float width; ImU32 alpha; float drawnWidth; ImU32 drawnAlpha; const char* what; };
    // The alpha is multiplied by the asked width over the drawn width and rounded, which keeps the
    // stroke's overall strength: 100 * 2.6 / 3 = 86.7 becomes 87, and 200 * 3.4 / 3 = 226.7
    // becomes 227. At 1.4 the product is 357 and stops at 255. The limit applies to the rounded
    // width: 62.4 becomes 62 and is converted, while 62.5 would become 63 and stays as it is.
    const Case cases[] = {
        { 2.6f, 100, 3.0f, 87, "rounded up: a little fainter" },
        { 3.4f, 200, 3.0f, 227, "rounded down: a little stronger" },
        { 2.5f, 255, 3.0f, 213, "halves round up" },
        { 1.4f, 255, 1.0f, 255, "the alpha cannot pass opaque" },
        { 2.0f, 50, 2.0f, 50, "a whole width is kept" },
        { 3.8f, 0, 4.0f, 0, "transparent stays transparent" },
        { 62.4f, 100, 62.0f, 101, "the widest the texture holds" },
        { 1.0f, 100, 1.0f, 100, "a pixel or less is kept" },
        { 0.6f, 100, 0.6f, 100, "" },
        { 62.5f, 100, 62.5f, 100, "too wide for the texture is kept" },
        { helperNan, 100, helperNan, 100, "not finite is kept" },
        { helperInf, 100, helperInf, 100, "" },
    };
    for (const auto& c : cases)
    {
        // Three different channel values, so that a swapped or scaled colour channel shows; only
        // the alpha may change.
        const ImU32 rgb = 0x00336699u;
        const auto stroke = ui::wholePixelSoftStroke (rgb | (c.alpha << IM_COL32_A_SHIFT), c.width);
        if (std::isnan (c.drawnWidth))
            EXPECT_TRUE (std::isnan (stroke.width)) << c.width;
        else
            EXPECT_FLOAT_EQ (stroke.width, c.drawnWidth) << c.width << " " << c.what;
        EXPECT_EQ (stroke.colour & ~IM_COL32_A_MASK, rgb) << c.width;
        EXPECT_EQ (stroke.colour >> IM_COL32_A_SHIFT, c.drawnAlpha) << c.width << " " << c.what;
    }
}

TEST (CanvasSoftStroke, IsDrawnWithTwoTrianglesASegment)
{
    ImGuiHeadless imgui;
    const ImVec2 points[] = { { 10, 10 }, { 40, 30 }, { 80, 20 }, { 120, 60 } };
    int softIndices = 0, plainIndices = 0;
    imgui.frame ([&] (ImDrawList& list) {
        // Both strokes go into the same list, so each is counted by how far the index buffer grows
        // during its own call.
        auto before = list.IdxBuffer.Size;
        ui::addSoftPolyline (list, points, 4, IM_COL32 (255, 255, 255, 40), 2.6f);
        softIndices = list.IdxBuffer.Size - before;
        before = list.IdxBuffer.Size;
        list.AddPolyline (points, 4, IM_COL32 (255, 255, 255, 40), ImDrawFlags_None, 2.6f);
        plainIndices = list.IdxBuffer.Size - before;
    });
    // Four points make three open segments, each with two triangles of three indices: 18, against
    // 54 for the plain call.
    EXPECT_EQ (softIndices, 3 * 2 * 3);
    EXPECT_EQ (plainIndices, 3 * 6 * 3) << "a width between whole pixels takes ImGui's six-triangle path";
}

TEST (CanvasDrawing, GradientRecoloursTheRoundedShapeByHeight)
{
    ImGuiHeadless imgui;
    int first = 0, last = 0;
    imgui.frame ([&] (ImDrawList& list) {
        // These offsets mark the vertices the call adds, so that the checks after the frame leave
        // out anything else in the list.
        first = list.VtxBuffer.Size;
        ui::fillVerticalGradient (list, { 10, 20, 100, 40 }, 0xff000000u, 0xffc8c8c8u, ImDrawFlags_RoundCornersAll, 6.0f);
        last = list.VtxBuffer.Size;
    });
    const auto& vertices = imgui.drawList().VtxBuffer;
    ASSERT_GT (last, first);
    for (int i = first; i < last; ++i)
    {
        // The end colours are greys 0 and 200 (0xc8), so a vertex at y = 30 has t = 0.25 and red
        // 50. The clamp gives a vertex just outside the rectangle the nearer end colour.
        const auto t = std::clamp ((vertices[i].pos.y - 20.0f) / 40.0f, 0.0f, 1.0f);
        const auto expected = static_cast<ImU32> (0 + static_cast<int> (t * 200.0f));
        EXPECT_EQ (vertices[i].col & 0xffu, expected) << "red of vertex " << i;
        EXPECT_EQ (vertices[i].col >> 24, 0xffu);
    }

    imgui.frame ([&] (ImDrawList& list) {
        first = list.VtxBuffer.Size;
        ui::fillVerticalGradient (list, { 10, 20, 0, 40 }, 0xff000000u, 0xffffffffu, ImDrawFlags_None, 0.0f);
        last = list.VtxBuffer.Size;
    });
    EXPECT_EQ (first, last) << "an empty rectangle draws nothing";
}

TEST (CanvasDrawing, FittedLabelIsClippedToItsRectangleWithAFaintShadow)
{
    ImGuiHeadless imgui;
    imgui.frame ([&] (ImDrawList& list) {
        // The minimum scale of 0.9 keeps this title from shrinking to 20 pixels, which forces the
        // clipping.
        ui::drawFittedLabel (list, { 50, 50, 20, 20 }, "A rather long title", 0x80ffffffu, 1.0f, 0.9f);
    });
    const auto& list = imgui.drawList();
    ASSERT_FALSE (list.VtxBuffer.empty());
    bool sawShadow = false, sawText = false;
    for (const auto& vertex : list.VtxBuffer)
    {
        // Checks the vertex positions themselves, so the glyph quads must be cut at the edge; a
        // clip rectangle set on the draw command alone would not pass.
        EXPECT_GE (vertex.pos.x, 50.0f - 0.01f);
        EXPECT_LE (vertex.pos.x, 70.0f + 0.01f);
        // The shadow follows the text's own alpha: 128 * 0.36 = 46.08, so black with alpha 46.
        sawShadow |= vertex.col == IM_COL32 (0, 0, 0, static_cast<int> (std::lround (255 * (128.0f / 255.0f) * 0.36f)));
        sawText |= vertex.col == IM_COL32 (255, 255, 255, 128);
    }
    EXPECT_TRUE (sawShadow);
    EXPECT_TRUE (sawText);

    const auto before = imgui.drawList().VtxBuffer.Size;
    imgui.frame ([&] (ImDrawList& l) { ui::drawFittedLabel (l, { 50, 50, 20, 20 }, {}, 0xffffffffu, 1.0f, 0.9f); });
    EXPECT_LE (imgui.drawList().VtxBuffer.Size, before) << "an empty text draws nothing";
}

// The bounding box of every vertex drawn in one colour: the extent of one stroke.
struct Extent
{
    // Starts inside out, so the first matching vertex sets both corners. If none matches, width
    // and height stay hugely negative and pass a "less than" check; look at the vertex count where
    // a stroke must exist.
    ImVec2 low { 1e9f, 1e9f }, high { -1e9f, -1e9f };
    int vertices = 0;
    [[nodiscard]] float width() const { return high.x - low.x; }
    [[nodiscard]] float height() const { return high.y - low.y; }
};

Extent extentOf (const ImDrawList& list, ImU32 colour)
{
    Extent extent;
    // The match is exact, alpha included, so anti-aliasing vertices that fade to transparent are
    // left out of the box.
    for (const auto& vertex : list.VtxBuffer)
        if (vertex.col == colour)
        {
            extent.low = { std::min (extent.low.x, vertex.pos.x), std::min (extent.low.y, vertex.pos.y) };
            extent.high = { std::max (extent.high.x, vertex.pos.x), std::max (extent.high.y, vertex.pos.y) };
            ++extent.vertices;
        }
    return extent;
}

TEST (CanvasDrawing, KnobValueArcGrowsFromNothingToTheWholeTrack)
{
    ImGuiHeadless imgui;
    const GraphViewTheme theme;
    // Extents are told apart by colour alone, so this one must differ from the track and from the
    // knob's other colours.
    const std::uint32_t valueColour = 0xff11ee22u;
    const auto packed = ui::argbToImU32 (valueColour, 1.0f);
    const auto trackPacked = ui::argbToImU32 (ui::CanvasPalette::fromTheme (theme).knobTrack.argb, 1.0f);
    const auto draw = [&] (float value) {
        imgui.frame ([&] (ImDrawList& list) { ui::drawKnob (list, valueColour, theme, { 100, 100 }, 20.0f, value, 1.0f); });
    };

    draw (0.0f);
    // Measured at value 0, where the value arc covers next to nothing, and kept as the reference
    // for the later frames.
    const auto track = extentOf (imgui.drawList(), trackPacked);
    ASSERT_GT (track.vertices, 0);
    const auto empty = extentOf (imgui.drawList(), packed);
    EXPECT_LT (std::max (empty.width(), empty.height()), 4.0f) << "value 0 shows no visible arc";

    draw (1.0f);
    const auto full = extentOf (imgui.drawList(), packed);
    EXPECT_NEAR (full.low.x, track.low.x, 0.5f);
    EXPECT_NEAR (full.high.x, track.high.x, 0.5f);
    EXPECT_NEAR (full.low.y, track.low.y, 0.5f);
    EXPECT_NEAR (full.high.y, track.high.y, 0.5f) << "value 1 covers the whole track";

    draw (0.5f);
    const auto half = extentOf (imgui.drawList(), packed);
    // Half of the sweep ends at the top, so the arc covers the left side only: its right edge is
    // near the centre x of 100, with 2.5 pixels allowed for the stroke's thickness, and its left
    // edge is the track's.
    EXPECT_NEAR (half.high.x, 100.0f, 2.5f) << "half way ends straight up, over the centre";
    EXPECT_NEAR (half.low.x, track.low.x, 0.5f);

    draw (helperNan);   // drawn as 0, without failing
    EXPECT_LT (extentOf (imgui.drawList(), packed).width(), 4.0f);
}

} // namespace

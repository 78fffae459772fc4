// The curve control module's face on the canvas: a dragged point follows the pointer live and is
// one "Edit curve" step at the release; a double click, a shape from the segment menu and the
// Delete key are one step each; curves of odd sizes are drawn normalised.

#include "InlineFaceTestSupport.h"
#include "processors/control/CurveControlProcessor.h"
#include "ui/components/CurveControlPanel.h"
#include "ui/components/CurveEditorDrawing.h"

#include <algorithm>
#include <limits>

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

class CurveInlineFaceTest : public InlineFaceTest
{
protected:
    void SetUp() override
    {
        InlineFaceTest::SetUp();
        curve = addPanelModule<processors::CurveControlProcessor> ("CurveControlProcessor");
        host = showInHostNode (curve);
        panel = panelOf<ui::CurveControlPanel> (host);
        ASSERT_NE (panel, nullptr);
        curve->setCurve (ui::CurveState::defaultCurve());
        context = contextFor (host, { 100.0f, 100.0f }, { 300.0f, 220.0f });
        drawFaceAt (*panel, context, { 0.0f, 0.0f });
    }

    // The area at (100, 100), 300 x 220: the editor's canvas at (108, 139), 284 x 175, and its plot
    // from (148, 157) to (380, 286).
    [[nodiscard]] static ImVec2 pixelOf (float x, float y)
    {
        return { 148.0f + x * (380.0f - 148.0f), 286.0f - y * (286.0f - 157.0f) };
    }

    [[nodiscard]] std::size_t curveEdits() const
    {
        return static_cast<std::size_t> (std::count (submittedNames.begin(), submittedNames.end(), juce::String ("Edit curve")));
    }

    std::shared_ptr<processors::CurveControlProcessor> curve;
    ui::HostNodeComponent* host = nullptr;
    ui::CurveControlPanel* panel = nullptr;
    ui::InlineEditorContext context;
};

TEST_F (CurveInlineFaceTest, DraggedPointFollowsLiveAndIsOneStepAtTheRelease)
{
    // The last point may only move up and down.
    imgui.setPointer (pixelOf (1.0f, 1.0f));
    imgui.input().pressButton (0);
    drawFace (*panel, context);
    for (int frame = 1; frame <= 10; ++frame)
    {
        drawFaceAt (*panel, context, { 380.0f - 5.0f * static_cast<float> (frame), 157.0f + 6.45f * static_cast<float> (frame) });
        EXPECT_EQ (curve->modelCurve(), panel->getWorkingCurve()) << "the module follows frame " << frame;
    }
    EXPECT_EQ (curveEdits(), 0u) << "nothing is recorded while the button is down";
    imgui.input().releaseButton (0);
    drawFace (*panel, context);

    const auto dragged = curve->modelCurve();
    ASSERT_EQ (dragged.count, 2u);
    EXPECT_EQ (dragged.points[1].x, 1.0f);
    EXPECT_NEAR (dragged.points[1].y, 0.5f, 0.01f);
    EXPECT_EQ (curveEdits(), 1u);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (curve->modelCurve(), ui::CurveState::defaultCurve()) << "one undo takes back the whole drag";

    // A press and release without movement records nothing.
    idleFrames (*panel, context);
    clickFace (*panel, context, pixelOf (0.0f, 0.0f));
    EXPECT_EQ (curveEdits(), 1u);
}

TEST_F (CurveInlineFaceTest, DoubleClickAddsAPointAndDeleteRemovesIt)
{
    ImGui::GetIO().KeyMap[ImGuiKey_Delete] = 127;

    // Beside the line: the point goes where the pointer is.
    const auto at = pixelOf (0.5f, 0.25f);
    clickFace (*panel, context, at);
    clickFace (*panel, context, at);
    ASSERT_EQ (curve->modelCurve().count, 3u);
    EXPECT_NEAR (curve->modelCurve().points[1].x, 0.5f, 0.01f);
    EXPECT_NEAR (curve->modelCurve().points[1].y, 0.25f, 0.01f);
    EXPECT_EQ (curveEdits(), 1u) << "one step at once";
    EXPECT_EQ (panel->getEditorState().selectedPoint, 1);

    idleFrames (*panel, context);
    drawFaceAt (*panel, context, at);
    imgui.input().pressKey (127);
    drawFace (*panel, context);
    imgui.input().releaseKey (127);
    drawFace (*panel, context);
    EXPECT_EQ (curve->modelCurve().count, 2u);
    EXPECT_EQ (curveEdits(), 2u);

    // The ends stay: Delete on a selected end does nothing.
    clickFace (*panel, context, pixelOf (0.0f, 0.0f));
    imgui.input().pressKey (127);
    drawFace (*panel, context);
    imgui.input().releaseKey (127);
    drawFace (*panel, context);
    EXPECT_EQ (curve->modelCurve().count, 2u);
    EXPECT_EQ (curveEdits(), 2u);
}

TEST_F (CurveInlineFaceTest, SegmentMenuSetsAShapeAsOneStep)
{
    // A right click on the line opens the menu at the pointer: "Segment 1", a separator, then the
    // seven shapes 17 px apart, Bezier last.
    const auto onLine = pixelOf (0.5f, 0.5f);
    drawFaceAt (*panel, context, onLine);
    imgui.input().pressButton (1);
    drawFace (*panel, context);
    imgui.input().releaseButton (1);
    drawFace (*panel, context);
    drawFace (*panel, context);
    clickFace (*panel, context, { onLine.x + 20.0f, onLine.y + 8.0f + 21.0f + 6.0f * 17.0f + 6.0f });

    const auto shaped = curve->modelCurve();
    EXPECT_EQ (shaped.points[0].segment, static_cast<std::uint8_t> (ui::CurveSegmentKind::bezier));
    EXPECT_NEAR (shaped.points[0].h1y, 1.0f / 3.0f, 1.0e-5f) << "handles on the straight line";
    EXPECT_NEAR (shaped.points[0].h2y, 2.0f / 3.0f, 1.0e-5f);
    EXPECT_EQ (curveEdits(), 1u);
    EXPECT_EQ (panel->getEditorState().selectedSegment, 0);
}

TEST_F (CurveInlineFaceTest, OddCurvesAndCanvasesAreDrawnNormalisedOrNotAtAll)
{
    const ui::CurveEditorColours colours { 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u };
    ui::CurveDisplayRange range;
    range.valid = true;
    range.normalisedInput = std::numeric_limits<float>::quiet_NaN();
    range.normalisedOutput = std::numeric_limits<float>::infinity();

    struct Case { const char* what; std::uint32_t count; ImVec2 size; bool drawn; };
    const Case cases[] {
        { "one point", 1, { 200.0f, 150.0f }, true },
        { "ten thousand points", 10000, { 200.0f, 150.0f }, true },
        { "too small", 2, { 39.0f, 150.0f }, false },
        { "huge", 32, { 1.0e6f, 1.0e6f }, true },
    };
    for (const auto& c : cases)
    {
        auto odd = ui::CurveState::defaultCurve();
        odd.count = c.count;
        for (std::uint32_t i = 0; i < ui::CurveState::maximumPoints; ++i)
            odd.points[i].x = static_cast<float> (i) / 40.0f;
        ui::CurveEditorState state;
        ui::CurveEditorFrameResult result;
        imgui.setPointer ({ 60.0f, 60.0f });
        imgui.frame ([&] (ImDrawList&) { result = ui::drawCurveEditor ("odd", odd, state, range, colours, { 10.0f, 10.0f }, c.size); });
        EXPECT_EQ (! imgui.drawList().VtxBuffer.empty(), c.drawn) << c.what;
        EXPECT_TRUE (drawnGeometryIsFinite()) << c.what;
        EXPECT_FALSE (result.changed) << c.what;
        if (c.drawn)
        {
            EXPECT_GE (ui::livePointCount (odd), 2) << c.what;
            EXPECT_LE (ui::livePointCount (odd), 32) << c.what;
        }
    }
}

} // namespace
} // namespace nimbrel::test

// The faces on the canvas of the switch knob (toggle, at most one toggle per double click, its
// geometry), the control-math label and the tempo selector (milliseconds, mode, divisions typed or
// chosen as one edit of both parameters, text that does not parse).

#include "InlineFaceTestSupport.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/OperationLabel.h"
#include "ui/components/SwitchKnobPanel.h"
#include "ui/components/TempoSelectorPanel.h"

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

using ControlInlineFaceTest = InlineFaceTest;

// The bounding box of the vertices drawn in exactly this colour.
struct DrawnBox
{
    float left = 1.0e9f, top = 1.0e9f, right = -1.0e9f, bottom = -1.0e9f;
    bool empty = true;
};

DrawnBox boxOfColour (const ImDrawList& list, ImU32 colour)
{
    DrawnBox box;
    for (const auto& vertex : list.VtxBuffer)
    {
        if (vertex.col != colour)
            continue;
        box.empty = false;
        box.left = std::min (box.left, vertex.pos.x);
        box.right = std::max (box.right, vertex.pos.x);
        box.top = std::min (box.top, vertex.pos.y);
        box.bottom = std::max (box.bottom, vertex.pos.y);
    }
    return box;
}

TEST (SwitchFaceGeometry, PillAndThumbFollowAreaAndZoom)
{
    struct Case { const char* what; ImVec2 size; float zoom; bool on; float pillW, pillH, thumbRadius, thumbX; };
    // Area at (0, 0); the thumb sits half the pill's height in from the end it shows.
    const Case cases[] {
        { "zoom 1: the largest pill", { 200.0f, 200.0f }, 1.0f, false, 92.0f, 42.0f, 17.0f, 54.0f + 21.0f },
        { "zoom 1, on", { 200.0f, 200.0f }, 1.0f, true, 92.0f, 42.0f, 17.0f, 146.0f - 21.0f },
        { "zoom 0.5: at most 46 x 21", { 100.0f, 120.0f }, 0.5f, false, 46.0f, 21.0f, 8.5f, 27.0f + 10.5f },
        { "narrow area: 82 % of its width", { 50.0f, 200.0f }, 1.0f, true, 41.0f, 42.0f, 17.0f, 45.5f - 21.0f },
        { "tiny: the thumb keeps radius 4", { 10.0f, 10.0f }, 1.0f, false, 8.2f, 5.2f, 4.0f, 0.9f + 2.6f },
    };
    for (const auto& c : cases)
    {
        const auto geometry = ui::layoutSwitchFace ({ 0.0f, 0.0f }, c.size, c.zoom, c.on);
        EXPECT_NEAR (geometry.pillSize.x, c.pillW, 1.0e-4f) << c.what;
        EXPECT_NEAR (geometry.pillSize.y, c.pillH, 1.0e-4f) << c.what;
        EXPECT_NEAR (geometry.thumbRadius, c.thumbRadius, 1.0e-4f) << c.what;
        EXPECT_NEAR (geometry.thumbCentre.x, c.thumbX, 1.0e-4f) << c.what;
        EXPECT_NEAR (geometry.pillTopLeft.y, c.size.y * 0.5f - 0.55f * c.pillH, 1.0e-4f) << c.what << ": a little above the middle";
    }
}

TEST_F (ControlInlineFaceTest, SwitchClickTogglesAndDoubleClickTogglesAtMostOnce)
{
    auto knob = addPanelModule<processors::SwitchKnobProcessor> ("SwitchKnobProcessor");
    knob->findParameter ("value")->setFloatValue (0.0f);
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::SwitchKnobPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);
    const auto pill = ImVec2 { 150.0f, 155.0f };
    const auto valueFill = ui::argbToImU32 (view->getTheme().cKnobValue.argb, 1.0f);

    drawFaceAt (*panel, context, { 0.0f, 0.0f });
    EXPECT_TRUE (boxOfColour (imgui.drawList(), valueFill).empty) << "off: the track is not lit";

    clickFace (*panel, context, pill);
    EXPECT_EQ (knob->findParameter ("value")->value.load(), 1.0f);
    EXPECT_EQ (recordedKeys(), std::vector<std::string> { "value" });
    EXPECT_FALSE (boxOfColour (imgui.drawList(), valueFill).empty) << "on: the track is lit";

    // Without a stored value the second press of a double click does nothing more.
    idleFrames (*panel, context);
    installRestoreHook (std::nullopt);
    clickFace (*panel, context, pill);
    clickFace (*panel, context, pill);
    EXPECT_EQ (restoredKeys, std::vector<std::string> { "value" });
    EXPECT_EQ (knob->findParameter ("value")->value.load(), 0.0f) << "one toggle, not two";
    EXPECT_EQ (canvas.recordedEdits.size(), 2u);

    // With one, the double click ends on it: the first press turns it on, the second restores off.
    idleFrames (*panel, context);
    installRestoreHook (0.0f);
    clickFace (*panel, context, pill);
    clickFace (*panel, context, pill);
    EXPECT_EQ (knob->findParameter ("value")->value.load(), 0.0f);
    EXPECT_EQ (parameterEdits(), 1u) << "the restore is an edit of its own";

    idleFrames (*panel, context);
    clickFace (*panel, context, { 105.0f, 105.0f });
    EXPECT_EQ (knob->findParameter ("value")->value.load(), 0.0f) << "a click beside the pill changes nothing";
}

TEST_F (ControlInlineFaceTest, ControlMathShowsItsOperationCentred)
{
    auto math = addPanelModule<processors::BinaryControlMathProcessor> ("BinaryControlMathProcessor");
    auto* host = showInHostNode (math);
    auto* panel = panelOf<ui::OperationLabel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);
    const auto text = ui::argbToImU32 (view->getTheme().cNodeText.argb, 1.0f);

    drawFace (*panel, context);
    const auto added = boxOfColour (imgui.drawList(), text);
    const auto addedName = math->shortName();
    ASSERT_FALSE (added.empty);
    EXPECT_NEAR ((added.left + added.right) * 0.5f, 150.0f, 1.5f);
    EXPECT_NEAR ((added.top + added.bottom) * 0.5f, 160.0f, 4.0f);

    auto* operation = math->findParameter ("operation");
    ASSERT_NE (operation, nullptr);
    operation->setIntValue (2);
    math->dispatchParameterChange (operation, ChangeOrigin::userEdit);
    ASSERT_NE (math->shortName(), addedName);
    std::vector<ImVec2> before;
    for (const auto& vertex : imgui.drawList().VtxBuffer)
        before.push_back (vertex.pos);
    drawFace (*panel, context);
    std::vector<ImVec2> after;
    for (const auto& vertex : imgui.drawList().VtxBuffer)
        after.push_back (vertex.pos);
    const auto same = before.size() == after.size()
                      && std::equal (before.begin(), before.end(), after.begin(),
                                     [] (ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; });
    EXPECT_FALSE (same) << "the next frame draws the new name";
}

class TempoInlineFaceTest : public InlineFaceTest
{
protected:
    void SetUp() override
    {
        InlineFaceTest::SetUp();
        tempo = addPanelModule<processors::TempoSelectorProcessor> ("TempoSelectorProcessor");
        host = showInHostNode (tempo);
        panel = panelOf<ui::TempoSelectorPanel> (host);
        ASSERT_NE (panel, nullptr);
        context = contextFor (host, { 100.0f, 100.0f }, { 300.0f, 120.0f });
    }

    void setMode (int mode)
    {
        auto* parameter = tempo->findParameter ("mode");
        parameter->setIntValue (mode);
        tempo->dispatchParameterChange (parameter, ChangeOrigin::userEdit);
    }

    [[nodiscard]] processors::TempoDivision stored() const { return tempo->storedDivision(); }

    // Opens the division combo, clicks into its typing field (which selects its text), types and
    // presses Enter.
    void typeDivision (const char* typed)
    {
        auto& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = 13;
        drawFaceAt (*panel, context, { 0.0f, 0.0f });
        clickFace (*panel, context, divisionCombo);
        drawFace (*panel, context);   // a popup takes the pointer from its second frame on
        clickFace (*panel, context, divisionField);
        io.AddInputCharactersUTF8 (typed);
        drawFace (*panel, context);
        imgui.input().pressKey (13);
        drawFace (*panel, context);
        imgui.input().releaseKey (13);
        drawFace (*panel, context);
        // Text that does not parse leaves the list open: a click elsewhere closes it.
        clickFace (*panel, context, { 790.0f, 590.0f });
        idleFrames (*panel, context);
    }

    // Zoom 1: controls start 48 px in; rows 22 high with gaps of 4; the popup opens under the combo
    // (19 high) with 8 px of padding.
    const ImVec2 divisionCombo { 200.0f, 100.0f + 3.0f * 22.0f + 8.0f + 9.0f };
    const ImVec2 divisionField { 200.0f, 100.0f + 3.0f * 22.0f + 8.0f + 19.0f + 8.0f + 9.0f };
    std::shared_ptr<processors::TempoSelectorProcessor> tempo;
    ui::HostNodeComponent* host = nullptr;
    ui::TempoSelectorPanel* panel = nullptr;
    ui::InlineEditorContext context;
};

TEST_F (TempoInlineFaceTest, MillisecondSliderSetsMsecInManualModeOnly)
{
    setMode (0);
    const auto sliderMiddle = ImVec2 { 148.0f + 126.0f, 100.0f + 22.0f + 9.0f };
    drawFaceAt (*panel, context, { 0.0f, 0.0f });
    dragFace (*panel, context, { sliderMiddle, { sliderMiddle.x + 20.0f, sliderMiddle.y } });
    const auto msec = tempo->findParameter ("msec")->value.load();
    EXPECT_GT (msec, 25000.0f);
    EXPECT_LT (msec, 40000.0f);
    ASSERT_FALSE (canvas.recordedEdits.empty());
    for (const auto& key : recordedKeys())
        EXPECT_EQ (key, "msec");

    // In a note mode the milliseconds follow the tempo and the controls take no input.
    setMode (1);
    canvas.recordedEdits.clear();
    idleFrames (*panel, context);
    dragFace (*panel, context, { { sliderMiddle.x - 100.0f, sliderMiddle.y }, { sliderMiddle.x - 110.0f, sliderMiddle.y } });
    EXPECT_EQ (tempo->findParameter ("msec")->value.load(), msec);
    EXPECT_TRUE (canvas.recordedEdits.empty());
}

TEST_F (TempoInlineFaceTest, TypedDivisionIsOneEditOfBothParametersAndBadTextChangesNothing)
{
    setMode (1);
    ASSERT_EQ (stored(), (processors::TempoDivision { 1, 4 }));

    struct Case { const char* typed; processors::TempoDivision expected; std::size_t edits; };
    const Case cases[] {
        { "3/24", { 1, 8 }, 1 },       // reduced
        { "0/4", { 1, 8 }, 0 },
        { "3/", { 1, 8 }, 0 },
        { "1e9/1", { 1, 8 }, 0 },
        { " 1 / 2 ", { 1, 2 }, 1 },    // spaces around the numbers
        { "32/1", { 16, 1 }, 1 },      // held to the longest division; both parameters, one edit
    };
    std::size_t edits = 0;
    for (const auto& c : cases)
    {
        typeDivision (c.typed);
        edits += c.edits;
        EXPECT_EQ (stored(), c.expected) << c.typed;
        EXPECT_EQ (submittedNames.size(), edits) << c.typed << ": one edit, of one or both parameters";
        EXPECT_TRUE (canvas.recordedEdits.empty()) << c.typed << ": a division is an edit of the view's, not the canvas's";
    }
}

} // namespace
} // namespace nimbrel::test

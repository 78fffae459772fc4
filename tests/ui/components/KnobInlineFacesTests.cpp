// The knob panels' faces on the canvas: the macro knob's and the linked knob's rotary knob, each
// change reported to the canvas before it is applied, so a drag is one undo step.

#include "InlineFaceTestSupport.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/MacroKnobProcessor.h"
#include "ui/components/MacroSliderPanel.h"
#include "ui/components/ParameterSliderPanel.h"
#include "ui/canvas/InlineParameterEdits.h"

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

// With the face's area at (100, 100), 100 x 120, zoom 1, the dial has radius 49 about (150, 151).
const ImVec2 knobFaceCentre { 150.0f, 151.0f };

using KnobInlineFaceTest = InlineFaceTest;

// The host's side of a module's automation parameter: 'b'egin, 'v'alue, 'e'nd as they arrive.
struct FaceHostCalls : processors::IHostParameter
{
    void beginChangeGesture() override { calls += 'b'; }
    void setValueNotifyingHost (float) override { calls += 'v'; }
    void endChangeGesture() override { calls += 'e'; }
    std::string calls;
};

// A stand-in canvas that keeps the canvas's own edit record and commits it through the view, as
// the OpenGL canvas does; what it posts runs at once.
class RecordKeepingCanvas final : public FakeGraphCanvas
{
public:
    explicit RecordKeepingCanvas (ui::GraphViewComponent& view)
        : edits ([&view] (NodeProcessor& module, const std::string& key, const juce::var& before, const juce::var& after)
                 { view.submitParameterChange (&module, key, before, after, false); },
                 [] (std::function<void()> call) { call(); }, [] (std::function<void()> call) { call(); }, {})
    {
    }

    void recordInlineParameterEdit (const std::shared_ptr<NodeProcessor>& module, const std::string& key,
                                    const Quorvane::Loomwork::Parameter& parameter, bool mayStart) override
    {
        edits.record (module, key, parameter, mayStart, juce::Time::getMillisecondCounter());
    }

    ui::InlineParameterEdits edits;
};

TEST_F (KnobInlineFaceTest, MacroKnobDragSetsValueAndReportsEveryChangeOfOneParameter)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    knob->findParameter ("value")->setFloatValue (0.2f);
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::MacroSliderPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);

    drawFaceAt (*panel, context, { 0.0f, 0.0f });
    EXPECT_TRUE (canvas.recordedEdits.empty()) << "drawing alone changes nothing";

    // A press straight above the centre keeps 0.2; turned on to the lower right by 0.5 pi, a
    // 1.6 pi sweep covering the range, it rises by 0.3125.
    dragFace (*panel, context, { onDial (knobFaceCentre, 2.0f, 30.0f), onDial (knobFaceCentre, 2.3f, 30.0f),
                                 onDial (knobFaceCentre, 2.5f, 30.0f) });
    EXPECT_NEAR (knob->findParameter ("value")->value.load(), 0.5125f, 1.0e-4f);
    ASSERT_FALSE (canvas.recordedEdits.empty());
    for (const auto& edit : canvas.recordedEdits)
    {
        EXPECT_EQ (edit.parameterId, "value");
        EXPECT_TRUE (edit.mayStart);
    }
    EXPECT_EQ (canvas.recordedEdits.size(), 2u) << "one report per frame that changed the value";
    EXPECT_TRUE (submittedNames.empty()) << "the canvas, not the face, turns the gesture into an undo step";
}

TEST_F (KnobInlineFaceTest, MacroKnobDragThroughTheCanvasRecordIsOneUndoStepInOneHostGesture)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    FaceHostCalls host;
    knob->bindHostParameter (&host);
    knob->findParameter ("value")->setFloatValue (0.2f);
    auto* face = panelOf<ui::MacroSliderPanel> (showInHostNode (knob));
    ASSERT_NE (face, nullptr);
    RecordKeepingCanvas recordKeeper (*view);
    auto context = contextFor (nullptr);
    context.canvas = &recordKeeper;

    drawFaceAt (*face, context, { 0.0f, 0.0f });
    dragFace (*face, context, { onDial (knobFaceCentre, 2.0f, 30.0f), onDial (knobFaceCentre, 2.2f, 30.0f),
                                onDial (knobFaceCentre, 2.35f, 30.0f), onDial (knobFaceCentre, 2.5f, 30.0f) });
    EXPECT_TRUE (submittedNames.empty()) << "the record is still open";
    recordKeeper.edits.flush();   // as the canvas does after 300 ms without a change, or at the next press
    knob->drainHostCommands();

    EXPECT_EQ (parameterEdits(), 1u);
    ASSERT_FALSE (host.calls.empty());
    EXPECT_EQ (host.calls.front(), 'b');
    EXPECT_EQ (host.calls.back(), 'e');
    EXPECT_EQ (std::count (host.calls.begin(), host.calls.end(), 'b'), 1) << host.calls;
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value.load(), 0.2f) << "one undo takes back the whole drag";
}

TEST_F (KnobInlineFaceTest, MacroKnobWheelStepsAndStepsSnap)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    knob->findParameter ("value")->setFloatValue (0.0f);
    knob->findParameter ("step")->setFloatValue (0.25f);
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::MacroSliderPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);

    // One notch is a tenth of the range, which the step of 0.25 rounds back to 0: nothing changes.
    drawFaceAt (*panel, context, knobFaceCentre);
    ImGui::GetIO().MouseWheel = 1.0f;
    drawFace (*panel, context);
    EXPECT_EQ (knob->findParameter ("value")->value.load(), 0.0f);
    EXPECT_TRUE (canvas.recordedEdits.empty());

    // A click changes nothing; a turn by 0.6 of the sweep lands on the step below.
    clickFace (*panel, context, onDial (knobFaceCentre, 1.2f + 1.6f * 0.6f, 30.0f));
    EXPECT_EQ (knob->findParameter ("value")->value.load(), 0.0f);
    idleFrames (*panel, context);
    dragFace (*panel, context, { onDial (knobFaceCentre, 1.3f, 30.0f), onDial (knobFaceCentre, 2.26f, 30.0f) });
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value.load(), 0.5f);
    EXPECT_EQ (recordedKeys(), std::vector<std::string> { "value" });
}

TEST_F (KnobInlineFaceTest, MacroKnobDoubleClickRestoresTheStoredValueAsOneEdit)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    knob->findParameter ("value")->setFloatValue (0.2f);
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::MacroSliderPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);
    installRestoreHook (0.7f);

    // The first press keeps the value where it is; the second restores.
    const auto top = onDial (knobFaceCentre, 2.0f, 30.0f);
    drawFaceAt (*panel, context, top);
    clickFace (*panel, context, top);
    clickFace (*panel, context, top);
    EXPECT_EQ (restoredKeys, std::vector<std::string> { "value" });
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value.load(), 0.7f);
    EXPECT_EQ (parameterEdits(), 1u) << "the restore is one undoable edit of its own";
}

TEST_F (KnobInlineFaceTest, LinkedKnobSetsTheLinkedParameterOnItsStep)
{
    auto target = addNode (graph, {}, "Amp", [] (TestNode& n) { n.addFloatParameter ("gain", "Gain", "dB", true, -96.0f, 48.0f, 0.0f); });
    auto knob = addPanelModule<processors::KnobProcessor> ("KnobProcessor");
    knob->findParameter ("step")->setFloatValue (0.5f);
    ASSERT_TRUE (graph.connect (knob->outputPort().pinId(), target->findParameter ("gain")->pinId).has_value());
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::ParameterSliderPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);

    // With the label "Gain" the dial sits lower: radius 42 about (150, 155).
    const ImVec2 labelledCentre { 150.0f, 155.0f };
    drawFaceAt (*panel, context, { 0.0f, 0.0f });
    dragFace (*panel, context, { onDial (labelledCentre, 2.0f, 25.0f), onDial (labelledCentre, 2.2f, 25.0f),
                                 onDial (labelledCentre, 2.5f, 25.0f) });

    // From 0 dB (n = 2/3 of -96 .. 48), half a pi of the 1.6 pi sweep turns n up by 0.3125: 45 dB,
    // on the step of 0.5.
    EXPECT_FLOAT_EQ (target->findParameter ("gain")->value.load(), 45.0f);
    ASSERT_FALSE (canvas.recordedEdits.empty());
    EXPECT_EQ (canvas.recordedEdits.front().parameterId, "gain") << "the edit is the linked module's";
    EXPECT_FLOAT_EQ (knob->findParameter ("step")->value.load(), 0.5f) << "the knob's own settings stay";
}

TEST_F (KnobInlineFaceTest, UnlinkedKnobDrawsNothingAndStaysExpanded)
{
    auto knob = addPanelModule<processors::KnobProcessor> ("KnobProcessor");
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::ParameterSliderPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextFor (host);

    imgui.setPointer (knobFaceCentre);
    imgui.input().pressButton (0);
    EXPECT_TRUE (drawFace (*panel, context));
    EXPECT_TRUE (imgui.drawList().VtxBuffer.empty());
    imgui.input().releaseButton (0);
    EXPECT_TRUE (drawFace (*panel, context));
    EXPECT_TRUE (canvas.recordedEdits.empty());
}

} // namespace
} // namespace nimbrel::test

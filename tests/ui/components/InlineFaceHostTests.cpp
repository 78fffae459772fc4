// What the inline faces ask of the view they are drawn in goes through the small interface they
// are given, not the graph view itself: a stand-in receives the submodule opening, the division's
// two-parameter edit, the knob's restore and the curve's step, and the graph view records nothing.

#include "FakeInlineFaceHost.h"
#include "InlineFaceTestSupport.h"
#include "processors/control/CurveControlProcessor.h"
#include "processors/control/MacroKnobProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/CurveControlPanel.h"
#include "ui/components/MacroSliderPanel.h"
#include "ui/components/SubmodulePanel.h"
#include "ui/components/TempoSelectorPanel.h"

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

class InlineFaceHostTest : public InlineFaceTest
{
protected:
    // The face's context with the stand-in in the view's place.
    ui::InlineEditorContext contextOnStandIn (ui::HostNodeComponent* host, ImVec2 size = { 300.0f, 220.0f })
    {
        auto context = contextFor (host, { 100.0f, 100.0f }, size);
        context.view = &faceHost;
        return context;
    }

    FakeInlineFaceHost faceHost;
};

TEST_F (InlineFaceHostTest, TheSubmoduleFacesEditButtonOpensItThroughTheInterface)
{
    auto submodule = addPanelModule<processors::SubmoduleProcessor> ("SubmoduleProcessor");
    auto* host = showInHostNode (submodule);
    auto* panel = panelOf<ui::SubmodulePanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextOnStandIn (host);

    // The button spans the area's width, 8 px in, 6 px down, 28 high.
    drawFaceAt (*panel, context, { 0.0f, 0.0f });
    clickFace (*panel, context, { 250.0f, 120.0f });
    EXPECT_EQ (faceHost.openedSubmodules, (std::vector<processors::SubmoduleProcessor*> { submodule.get() }));
}

TEST_F (InlineFaceHostTest, TheKnobsRestoreAndTheCurvesStepGoThroughTheInterface)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    auto* knobHost = showInHostNode (knob);
    auto* slider = panelOf<ui::MacroSliderPanel> (knobHost);
    ASSERT_NE (slider, nullptr);
    auto knobContext = contextOnStandIn (knobHost, { 100.0f, 120.0f });
    // A double click on the dial's top (150, 121) restores the stored value.
    const ImVec2 top { 150.0f, 121.0f };
    drawFaceAt (*slider, knobContext, top);
    clickFace (*slider, knobContext, top);
    clickFace (*slider, knobContext, top);
    ASSERT_EQ (faceHost.hookRuns.size(), 1u);
    EXPECT_EQ (faceHost.hookRuns.front().module, knob.get());
    EXPECT_EQ (faceHost.hookRuns.front().parameterIds, std::vector<std::string> { "value" });

    auto curve = addPanelModule<processors::CurveControlProcessor> ("CurveControlProcessor");
    curve->setCurve (ui::CurveState::defaultCurve());
    auto* curveHost = showInHostNode (curve);
    auto* panel = panelOf<ui::CurveControlPanel> (curveHost);
    ASSERT_NE (panel, nullptr);
    auto curveContext = contextOnStandIn (curveHost);
    // "Invert": 72 x 24 at (316, 106).
    idleFrames (*panel, curveContext);
    clickFace (*panel, curveContext, { 352.0f, 118.0f });
    EXPECT_EQ (faceHost.submittedActionNames, std::vector<juce::String> { "Edit curve" });
    EXPECT_TRUE (submittedNames.empty()) << "the graph view was not asked";
}

TEST_F (InlineFaceHostTest, ATypedDivisionIsOneSubmissionOfBothParameters)
{
    auto tempo = addPanelModule<processors::TempoSelectorProcessor> ("TempoSelectorProcessor");
    auto* mode = tempo->findParameter ("mode");
    mode->setIntValue (1);
    tempo->dispatchParameterChange (mode, ChangeOrigin::userEdit);
    auto* host = showInHostNode (tempo);
    auto* panel = panelOf<ui::TempoSelectorPanel> (host);
    ASSERT_NE (panel, nullptr);
    auto context = contextOnStandIn (host, { 300.0f, 120.0f });

    // The division combo, then its typing field in the list below it (as the tempo face's tests).
    const ImVec2 combo { 200.0f, 100.0f + 3.0f * 22.0f + 8.0f + 9.0f };
    const ImVec2 field { 200.0f, 100.0f + 3.0f * 22.0f + 8.0f + 19.0f + 8.0f + 9.0f };
    auto& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    drawFaceAt (*panel, context, { 0.0f, 0.0f });
    clickFace (*panel, context, combo);
    drawFace (*panel, context);
    clickFace (*panel, context, field);
    io.AddInputCharactersUTF8 ("3/8");
    drawFace (*panel, context);
    imgui.input().pressKey (13);
    drawFace (*panel, context);
    imgui.input().releaseKey (13);
    drawFace (*panel, context);

    ASSERT_EQ (faceHost.submittedChanges.size(), 1u);
    const auto& submitted = faceHost.submittedChanges.front();
    EXPECT_EQ (submitted.module, tempo.get());
    std::vector<std::string> keys;
    for (const auto& change : submitted.changes)
        keys.push_back (change.parameterId);
    EXPECT_EQ (keys.size(), 2u) << "numerator and denominator together";
    EXPECT_TRUE (submittedNames.empty()) << "the graph view was not asked";
}

} // namespace
} // namespace nimbrel::test

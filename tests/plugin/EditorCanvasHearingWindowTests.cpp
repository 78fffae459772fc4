// The editor window with the canvas as its view, on a real display, driven with the X server's
// pointer and keyboard (xdotool) while the test renders audio through the processor: a cable
// drawn on the canvas makes the test signal reach the output, a macro knob turned, a curve point
// dragged and a text selector entry picked each change what comes out, and one Ctrl+Z takes each
// gesture back, output included. Snapshots of the canvas are saved to look at.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"

#include "documents/NodeDescriptor.h"
#include "presets/EmbeddedResources.h"
#include "processors/control/CurveControlProcessor.h"
#include "ui/canvas/CanvasInlineEditorHost.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/canvas/InlineEditIdleCommit.h"
#include "ui/components/ControlCurveEditing.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/RotaryKnob.h"

#include <algorithm>
#include <cmath>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

// How long an event or its effect may take to arrive: in the sanitizer build, beside a full
// parallel test run, a press has been seen to take more than five seconds.
constexpr int eventArrivalMs = 20000;

// How far apart two renderings are, and how loud one is: sums of absolute samples.
double hearingDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t n = 0; n < std::min (a.size(), b.size()); ++n)
        sum += std::abs (static_cast<double> (a[n]) - static_cast<double> (b[n]));
    return sum;
}

double hearingEnergy (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto sample : samples)
        sum += std::abs (static_cast<double> (sample));
    return sum;
}

// A pin of a module's outputs of this kind (the first of them).
lw::Uuid hearingOutputPin (const lw::NodeProcessor& module, lw::PinKind kind)
{
    for (const auto& [id, pin] : module.outputs)
        if (pin.kind == kind && pin.index == 0)
            return id;
    return {};
}

class CanvasHearingWindowTest : public EditorTest
{
protected:
    CanvasHearingWindowTest() { requireTestDisplay(); }

    static constexpr int blockSize = 256;

    void SetUp() override
    {
        EditorTest::SetUp();
        ui::registerImGuiGraphCanvas();
        // A reset then clears every module's state at the end of the next block, so that each
        // rendering starts from the same state and differs only by what the user changed.
        processor->setKillDspOnTransportStop (true);
        processor->prepareToPlay (48000.0, blockSize);
    }

    void TearDown() override
    {
        shown.reset();
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    // The editor in a window, its view the canvas, once the canvas has drawn a few frames.
    void showCanvas()
    {
        auto& editorWindow = openEditor();
        editorWindow.setSize (1200, 760);
        shown = std::make_unique<TestWindow> (editorWindow, juce::Rectangle<int> { 20, 20, 1200, 760 });
        auto& graphView = view();
        graphView.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        graphView.setUseGpuRenderer (true);
        graphView.setModuleDockVisible (false);
        canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (graphView.getCanvas());
        ASSERT_NE (canvas, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));
        canvas->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return canvas->hasKeyboardFocus (false); }, eventArrivalMs));
    }

    // What went in and came out of one rendering: host channels 1 and 2.
    struct Heard
    {
        std::vector<float> input, output;
    };

    // A seeded noise burst through the running plan, from a cleared state.
    Heard render()
    {
        juce::MidiBuffer midi;
        // Glides and smoothers reach the values set now, then the state is cleared.
        for (int block = 0; block < 40; ++block)
        {
            auto settling = constantBlock (blockSize, 0.0f);
            processor->processBlock (settling, midi);
        }
        processor->reset();
        auto clearing = constantBlock (blockSize, 0.0f);
        processor->processBlock (clearing, midi);

        juce::Random noise (1234);
        Heard heard;
        for (int block = 0; block < 60; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample (c, n, 0.4f * (noise.nextFloat() * 2.0f - 1.0f));
            for (int c = 0; c < 2; ++c)
                heard.input.insert (heard.input.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                heard.output.insert (heard.output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
        }
        return heard;
    }

    void waitFrames (int frames)
    {
        const auto drawn = canvas->getFramesRendered();
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + frames; }, 20000));
    }

    void capture (const juce::String& name)
    {
        waitFrames (1);
        canvas->requestFrameCapture();
        std::optional<juce::Image> frame;
        ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, 20000));
        saveSnapshot (*frame, name);
    }

    ui::CanvasViewTransform transform() const
    {
        const auto origin = view().graphToView ({ 0.0f, 0.0f });
        return { view().getZoom(), { origin.x, origin.y } };
    }

    ui::NodeComponent& nodeOf (const lw::NodeProcessor& module) const { return *view().findNodeComponent (module.id); }

    juce::Point<float> pinPoint (const lw::NodeProcessor& module, lw::Uuid pinId) const
    {
        auto& node = nodeOf (module);
        for (const auto* pins : { &node.getInputPins(), &node.getOutputPins() })
            for (const auto* pin : *pins)
                if (pin->getPin().id == pinId)
                {
                    const auto dot = ui::pinDotViewBounds (*pin, transform());
                    return { dot.x + dot.width * 0.5f, dot.y + dot.height * 0.5f };
                }
        ADD_FAILURE() << "no such pin on " << module.name;
        return {};
    }

    // Where a module's face draws, in canvas pixels.
    ui::InlineEditorArea faceArea (const lw::NodeProcessor& module) const
    {
        const auto bounds = ui::inlineEditorBounds (nodeOf (module), transform());
        EXPECT_TRUE (bounds.hasArea()) << module.name << " shows its face";
        return ui::inlineEditorArea (bounds, view().getZoom());
    }

    // Real pointer steps, each waited for until the canvas has seen it (a loaded machine delivers
    // X events late), and a frame drawn after it, so that the faces see every step.
    void pointTo (juce::Point<float> p)
    {
        const auto target = p.roundToInt();
        const auto seen = [&] (int timeoutMs)
        {
            return pumpUntil ([&] { return canvas->getPointerController().getPointerPosition().getDistanceFrom (target.toFloat()) < 0.5f; },
                              timeoutMs);
        };
        ASSERT_TRUE (xdo::moveTo (*canvas, target));
        // A window that has only just been mapped can miss the first motion: move again until seen.
        for (int attempt = 0; attempt < 3 && ! seen (2000); ++attempt)
        {
            ASSERT_TRUE (xdo::moveTo (*canvas, target + juce::Point<int> (1, 1)));
            ASSERT_TRUE (xdo::moveTo (*canvas, target));
        }
        ASSERT_TRUE (seen (eventArrivalMs)) << "the canvas did not see the pointer at " << target.toString();
        waitFrames (1);
    }

    // The left button pressed or released, once the window has the event (the X server can
    // deliver it late, after the next frames) and the canvas has drawn two frames with it.
    void pressButton()
    {
        ASSERT_TRUE (xdo::press());
        ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, eventArrivalMs))
            << "the press did not arrive";
        waitFrames (2);
    }

    void releaseButton()
    {
        ASSERT_TRUE (xdo::release());
        ASSERT_TRUE (pumpUntil ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, eventArrivalMs))
            << "the release did not arrive";
        waitFrames (2);
    }

    void dragThrough (const std::vector<juce::Point<float>>& points)
    {
        pointTo (points.front());
        pressButton();
        for (std::size_t i = 1; i < points.size(); ++i)
            pointTo (points[i]);
        releaseButton();
    }

    void clickAt (juce::Point<float> p)
    {
        pointTo (p);
        pressButton();
        releaseButton();
    }

    // A factory patch shows its modules closed: the user opens one's face with its expand button.
    void openFace (const lw::NodeProcessor& module)
    {
        auto* host = dynamic_cast<ui::HostNodeComponent*> (&nodeOf (module));
        ASSERT_NE (host, nullptr) << module.name;
        if (! host->isExpanded())
        {
            const auto button = ui::expandButtonRect (ui::nodeViewBounds (*host, transform()), view().getZoom());
            clickAt ({ button.x + button.width * 0.5f, button.y + button.height * 0.5f });
            ASSERT_TRUE (pumpUntil ([&] { return host->isExpanded(); }, eventArrivalMs)) << module.name << " opened";
        }
        waitFrames (2);
    }

    // Ctrl+Z as the user types it, with the canvas holding the keyboard.
    void undoWithKeys()
    {
        const auto before = processor->undoDescription();
        ASSERT_TRUE (processor->canUndo());
        ASSERT_TRUE (xdo::key ("ctrl+z"));
        ASSERT_TRUE (pumpUntil ([&] { return processor->canRedo() && processor->redoDescription() == before; }, eventArrivalMs)) << before;
    }

    bool waitForPlanAfter (std::uint64_t buildsBefore) { return waitForPlan (*processor, buildsBefore, blockSize); }

    // A factory patch loaded as the preset browser loads it, running.
    void loadFactoryPatch (const char* fileName)
    {
        const auto text = Quorvane::Nimbrel::Presets::embeddedResourceText (fileName);
        ASSERT_TRUE (text.has_value()) << fileName;
        const auto buildsBefore = processor->getGraphCompiler().planBuilds();
        ASSERT_TRUE (processor->loadPatchFile (*text, {})) << processor->getLastLoadError();
        ASSERT_TRUE (waitForPlanAfter (buildsBefore));
        ASSERT_FALSE (processor->canUndo());
    }

    // Waits until a gesture's undo step is recorded (a face's edit is committed once the gesture
    // ends) and returns its name.
    juce::String recordedStep()
    {
        EXPECT_TRUE (pumpUntil ([&] { return processor->canUndo(); }, eventArrivalMs)) << "no undo step recorded";
        return processor->undoDescription();
    }

    std::shared_ptr<lw::NodeProcessor> moduleNamed (const std::string& name)
    {
        for (const auto& module : lw::snapshotProcessors (processor->getGraph()))
            if (module->name == name)
                return module;
        ADD_FAILURE() << "no module " << name;
        return nullptr;
    }

    // A gesture changed the sound by far more than what is left of the change once undone.
    static void expectChangedAndRestored (const Heard& before, const Heard& changed, const Heard& undone, const char* what)
    {
        const auto change = hearingDifference (changed.output, before.output);
        EXPECT_GT (change, 0.05 * hearingEnergy (before.output)) << what << " changes the sound";
        EXPECT_LT (hearingDifference (undone.output, before.output), 0.01 * change) << what << ": undone, it sounds as before";
    }

    ui::ImGuiGraphCanvasComponent* canvas = nullptr;
    std::unique_ptr<TestWindow> shown;
};

// Places a module's node on the canvas, as a loaded patch would.
void placeHeardNode (plugin::AudioPluginAudioProcessor& processor, const std::shared_ptr<lw::NodeProcessor>& module, float x, float y)
{
    auto record = std::make_unique<ns::NodeDescriptor>();
    record->kind = ns::NodeDescriptor::hostNode;
    record->processor = module;
    record->positionX = x;
    record->positionY = y;
    record->translation = ns::NodeTransform::translation (x, y);
    record->zoom = 1.0f;
    processor.getNodeDescriptors()[module->id] = std::move (record);
}

//==============================================================================
TEST_F (CanvasHearingWindowTest, ACableDrawnWithThePointerLetsTheSignalThroughAndOneUndoSilencesItAgain)
{
    // Host input 1 feeds a gain whose output goes nowhere: nothing comes out until it is cabled
    // to host output 1.
    auto& graph = processor->getGraph();
    removeAllModules (graph);
    const auto in = addNamed (graph, "AudioIn1NodeProcessor", "In");
    const auto gain = addNamed (graph, "GainProcessor", "Level");
    const auto out = addNamed (graph, "AudioOut1NodeProcessor", "Out");
    connect (graph, *in, *gain);
    placeHeardNode (*processor, in, 80.0f, 120.0f);
    placeHeardNode (*processor, gain, 360.0f, 120.0f);
    placeHeardNode (*processor, out, 700.0f, 260.0f);
    ASSERT_TRUE (waitForPlanAfter (0));
    ASSERT_LT (hearingEnergy (render().output), 1.0e-3) << "the unconnected gain reaches no output";

    showCanvas();
    capture ("canvas-hearing-cable-before");
    const auto buildsBefore = processor->getGraphCompiler().planBuilds();
    dragThrough ({ pinPoint (*gain, firstPin (gain->outputs)), { 560.0f, 200.0f }, pinPoint (*out, firstPin (out->inputs)) });
    ASSERT_TRUE (pumpUntil ([&] { return processor->canUndo(); }, eventArrivalMs));
    EXPECT_TRUE (processor->undoDescription().startsWith ("Add Edge")) << processor->undoDescription();
    ASSERT_TRUE (waitForPlanAfter (buildsBefore)) << "the new cable is compiled into the running plan";
    capture ("canvas-hearing-cable-drawn");

    // Channel 1 now carries the input through the unity gain; channel 2 stays unconnected.
    const auto connected = render();
    std::vector<float> leftIn, leftOut;
    for (std::size_t start = 0; start < connected.output.size(); start += 2 * blockSize)
    {
        leftIn.insert (leftIn.end(), connected.input.begin() + static_cast<std::ptrdiff_t> (start),
                       connected.input.begin() + static_cast<std::ptrdiff_t> (start + blockSize));
        leftOut.insert (leftOut.end(), connected.output.begin() + static_cast<std::ptrdiff_t> (start),
                        connected.output.begin() + static_cast<std::ptrdiff_t> (start + blockSize));
    }
    EXPECT_LT (hearingDifference (leftOut, leftIn), 1.0e-3 * hearingEnergy (leftIn)) << "input 1 reaches output 1";

    const auto buildsBeforeUndo = processor->getGraphCompiler().planBuilds();
    undoWithKeys();
    ASSERT_TRUE (waitForPlanAfter (buildsBeforeUndo));
    EXPECT_FALSE (processor->canUndo()) << "the cable was one step";
    EXPECT_LT (hearingEnergy (render().output), 1.0e-3) << "undone, the output is silent again";
    capture ("canvas-hearing-cable-undone");
}

// "Control Maths" maps a Cutoff knob through the curve "Shape" onto two lowpass filters.
TEST_F (CanvasHearingWindowTest, AFactoryPatchsMacroKnobTurnedOnItsFaceChangesTheSoundAndOneUndoTurnsItBack)
{
    loadFactoryPatch ("controlmath.d00iri");
    const auto cutoff = moduleNamed ("Cutoff");
    ASSERT_NE (cutoff, nullptr);
    auto* value = cutoff->findParameter ("value");
    const auto valueBefore = value->value.load();
    const auto before = render();
    showCanvas();
    capture ("canvas-hearing-control-maths");
    openFace (*cutoff);

    // The knob fills the face above its value field.
    const auto area = faceArea (*cutoff);
    ui::RotaryKnobOptions options;
    options.scale = view().getZoom();
    options.width = area.size.x;
    options.height = area.size.y;
    options.position = area.origin;
    options.usePosition = true;
    const auto knob = ui::layoutRotaryKnob (options, area.size, area.origin, 13.0f);
    const juce::Point<float> centre { knob.centre.x, knob.centre.y };
    const auto r = knob.radius;
    // Pressed at the top of the dial, then dragged up and to the right: either drag setting
    // (round the dial, or along x and y) turns it clockwise, well past half way.
    // Half way the user holds still, the button down, longer than an inline edit takes to go idle:
    // the turn is still one gesture.
    pointTo (centre + juce::Point<float> (0.0f, -0.6f * r));
    pressButton();
    pointTo (centre + juce::Point<float> (0.8f * r, -1.0f * r));
    pointTo (centre + juce::Point<float> (1.6f * r, -1.4f * r));
    pumpFor (static_cast<int> (ui::InlineEditIdleCommit::idleMs) + 300);
    pointTo (centre + juce::Point<float> (3.0f * r, -1.5f * r));
    releaseButton();
    EXPECT_EQ (recordedStep(), "Change Parameter - Patch");
    EXPECT_GT (value->value.load(), 0.6f) << "turned from " << valueBefore;
    const auto turned = render();
    capture ("canvas-hearing-knob-turned");

    undoWithKeys();
    EXPECT_EQ (value->value.load(), valueBefore);
    EXPECT_FALSE (processor->canUndo()) << "the turn was one step";
    expectChangedAndRestored (before, turned, render(), "the knob");
}

TEST_F (CanvasHearingWindowTest, AFactoryPatchsCurvePointDraggedOnItsFaceChangesTheSoundAndOneUndoPutsItBack)
{
    loadFactoryPatch ("controlmath.d00iri");
    const auto shape = std::dynamic_pointer_cast<Quorvane::Nimbrel::Processors::CurveControlProcessor> (moduleNamed ("Shape"));
    ASSERT_NE (shape, nullptr);
    const auto curveBefore = shape->modelCurve();
    const auto before = render();
    showCanvas();
    openFace (*shape);

    // The face's plot: inset 8 and 6 px, below a 33 px header (the curve face's own layout).
    const auto area = faceArea (*shape);
    const auto width = std::max (80.0f, area.size.x - 16.0f), height = std::max (80.0f, area.size.y - 12.0f);
    const auto plot = ui::CurvePlot::insideCanvas ({ area.origin.x + 8.0f, area.origin.y + 6.0f + 33.0f, width, std::max (50.0f, height - 33.0f) });
    const auto& first = curveBefore.points[0];
    const auto from = plot.toPixel (first.x, first.y);
    const auto to = plot.toPixel (first.x, 0.6f);
    dragThrough ({ from, (from + to) * 0.5f, to });
    EXPECT_EQ (recordedStep(), "Edit curve - Patch");
    const auto curveMoved = shape->modelCurve();
    EXPECT_NEAR (curveMoved.points[0].y, 0.6f, 0.05f);
    const auto moved = render();
    capture ("canvas-hearing-curve-moved");

    undoWithKeys();
    EXPECT_TRUE (shape->modelCurve() == curveBefore);
    EXPECT_FALSE (processor->canUndo()) << "the drag was one step";
    expectChangedAndRestored (before, moved, render(), "the curve point");
}

// "Beat Jet Flanger" sweeps its flanger once a bar from a tempo selector.
TEST_F (CanvasHearingWindowTest, AFactoryPatchsTempoSelectorModePickedOnItsFaceChangesTheSoundAndOneUndoPutsItBack)
{
    loadFactoryPatch ("dj-flanger.d00iri");
    const auto beat = moduleNamed ("Beat");
    ASSERT_NE (beat, nullptr);
    auto* mode = beat->findParameter ("mode");
    ASSERT_EQ (mode->intValue.load(), 1) << "a note division";
    const auto before = render();
    showCanvas();
    openFace (*beat);

    // The mode combo is the third row of the face (two 22 px rows and a 4 px gap above it); its
    // list opens below it, "Msec" first.
    const auto area = faceArea (*beat);
    const auto controlX = area.origin.x + 48.0f, controlWidth = std::max (area.size.x - 48.0f, 60.0f);
    const auto modeTop = area.origin.y + 48.0f;
    clickAt ({ controlX + controlWidth * 0.5f, modeTop + 9.0f });
    capture ("canvas-hearing-tempo-mode-open");
    clickAt ({ controlX + controlWidth * 0.5f, modeTop + 25.0f });
    EXPECT_EQ (recordedStep(), "Change Parameter - Patch");
    EXPECT_EQ (mode->intValue.load(), 0) << "milliseconds: a quarter-second sweep instead of a bar";
    const auto picked = render();
    capture ("canvas-hearing-tempo-mode-picked");

    undoWithKeys();
    EXPECT_EQ (mode->intValue.load(), 1);
    EXPECT_FALSE (processor->canUndo()) << "the pick was one step";
    expectChangedAndRestored (before, picked, render(), "the tempo mode");
}

TEST_F (CanvasHearingWindowTest, ATextSelectorEntryPickedOnItsFaceChangesTheSoundAndOneUndoPicksTheFirstAgain)
{
    // No factory patch has a text selector: one is added to "Control Maths" to pick the type of
    // both filters (its entries 1 and 2 are lowpass 24 and 12 dB/octave).
    loadFactoryPatch ("controlmath.d00iri");
    auto& graph = processor->getGraph();
    const auto selector = addNamed (graph, "TextSelectorProcessor", "Slope");
    for (const auto* name : { "FltL", "FltR" })
    {
        const auto filter = moduleNamed (name);
        ASSERT_NE (filter, nullptr);
        ASSERT_TRUE (graph.connect (hearingOutputPin (*selector, lw::PinKind::parameter), filter->findParameter ("type")->pinId).has_value());
    }
    // In the free space right of "Span".
    const auto& span = *processor->getNodeDescriptors().at (moduleNamed ("Span")->id);
    placeHeardNode (*processor, selector, span.positionX + 200.0f, span.positionY);
    ASSERT_TRUE (waitForPlanAfter (0));
    auto* value = selector->findParameter ("value");
    ASSERT_EQ (value->intValue.load(), 0);
    const auto before = render();
    showCanvas();
    openFace (*selector);

    // The combo right of the "Value" label, and the second entry of the list that opens below it
    // (a 19 px combo, then 17 px rows).
    const auto area = faceArea (*selector);
    const auto controlX = area.origin.x + 48.0f, controlWidth = std::max (area.size.x - 48.0f, 60.0f);
    clickAt ({ controlX + controlWidth * 0.5f, area.origin.y + 9.0f });
    capture ("canvas-hearing-text-selector-open");
    clickAt ({ controlX + controlWidth * 0.5f, area.origin.y + 42.0f });
    EXPECT_EQ (recordedStep(), "Change Parameter - Patch");
    EXPECT_EQ (value->intValue.load(), 1);
    const auto picked = render();
    capture ("canvas-hearing-text-selector-picked");

    undoWithKeys();
    EXPECT_EQ (value->intValue.load(), 0);
    EXPECT_FALSE (processor->canUndo()) << "the pick was one step";
    expectChangedAndRestored (before, picked, render(), "the entry");
}

} // namespace
} // namespace nimbrel::test

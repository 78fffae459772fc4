// A factory patch's front panel in the editor window on a real display, in Operate: a knob turned
// with the real pointer changes the parameter it shows, the processor's output changes with it,
// and one undo puts the value back. Snapshots of the panel in each card style to look at.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "engine/ParameterSets.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <cmath>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

class FrontPanelControlsWindowTest : public EditorTest
{
protected:
    FrontPanelControlsWindowTest() { requireTestDisplay(); }

    void SetUp() override
    {
        EditorTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }

    void TearDown() override
    {
        shown.reset();
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    // A short sine burst and what follows it, both channels.
    std::vector<float> renderTestSignal()
    {
        constexpr int blockSize = 256, blocks = 40;
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample (c, n, 0.5f * std::sin (0.05f * static_cast<float> (block * blockSize + n)));
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
        }
        return out;
    }

    static double difference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < std::min (a.size(), b.size()); ++n)
            sum += std::abs (a[n] - b[n]);
        return sum;
    }

    juce::Image capture (ui::ImGuiGraphCanvasComponent& canvas)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    }

    // Moves the real pointer and waits until the canvas has seen it there.
    void movePointer (ui::ImGuiGraphCanvasComponent& canvas, juce::Point<int> to)
    {
        ASSERT_TRUE (xdo::moveTo (canvas, to));
        ASSERT_TRUE (pumpUntil ([&] { return canvas.getPointerController().getPointerPosition().getDistanceFrom (to.toFloat()) < 0.5f; },
                                5000));
    }

    std::unique_ptr<TestWindow> shown;
};

TEST_F (FrontPanelControlsWindowTest, AKnobTurnedInOperateIsHeardAndOneUndoPutsItBack)
{
    processor->prepareToPlay (48000.0, 256);
    const auto patch = Quorvane::Nimbrel::Presets::embeddedResourceText ("bit-crusher.d00iri");
    ASSERT_TRUE (patch.has_value());
    ASSERT_TRUE (processor->loadPatchFile (*patch, {}));
    ASSERT_TRUE (waitForPlan (*processor, 0, 256));

    auto& editorWindow = openEditor();
    editorWindow.setSize (1100, 700);
    shown = std::make_unique<TestWindow> (editorWindow, juce::Rectangle<int> { 40, 40, 1100, 700 });
    auto& graphView = view();
    graphView.setUseGpuRenderer (true);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (graphView.getCanvas());
    ASSERT_NE (canvas, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));

    graphView.setFrontPanelViewMode (ui::EditorViewMode::operate);
    ui::CanvasRect knob;
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock lock (graphView.getModelLock());
        const auto& rects = canvas->getFrontPanelView().itemRects;
        const auto found = rects.find ("fp-mixl-amp2");
        if (found == rects.end())
            return false;
        knob = found->second;
        return graphView.getViewMode() == ui::EditorViewMode::operate;
    }, 10000));

    auto* module = Quorvane::Loomwork::findProcessorByName (processor->getGraph(), "MixL").get();
    ASSERT_NE (module, nullptr);
    auto* amount = module->findParameter ("amp2");
    ASSERT_NE (amount, nullptr);
    const auto start = amount->value.load();
    const auto heardBefore = renderTestSignal();
    const auto undoBefore = processor->undoDescription();
    saveSnapshot (capture (*canvas), "front-panel-operate-flat");

    // The dial sits centred under the title of the 140-px card: press on its left edge and drag
    // down and round towards its start. Whether the knobs follow the pointer's angle or its
    // movement (a preference), this turns the value down.
    const juce::Point<float> centre { knob.x + knob.width * 0.5f, knob.y + 77.0f };
    movePointer (*canvas, (centre + juce::Point<float> (-26.0f, 0.0f)).roundToInt());
    ASSERT_TRUE (xdo::press());
    ASSERT_TRUE (pumpUntil ([&] {
        const juce::ScopedLock lock (graphView.getModelLock());
        return canvas->getFrontPanelView().controlStates["fp-mixl-amp2"].knob.dragging;
    }, 5000)) << "the press takes the knob";
    for (const auto step : { juce::Point<float> (-24.0f, 14.0f), juce::Point<float> (-22.0f, 30.0f), juce::Point<float> (-20.0f, 60.0f) })
        movePointer (*canvas, (centre + step).roundToInt());
    ASSERT_TRUE (pumpUntil ([&] { return amount->value.load() < start - 0.3f; }, 5000)) << "the drag turns it down";
    ASSERT_TRUE (xdo::release());

    ASSERT_TRUE (pumpUntil ([&] { return processor->undoDescription() != undoBefore; }, 5000)) << "the release makes the step";
    const auto turned = amount->value.load();
    EXPECT_LT (turned, start - 0.05f);
    saveSnapshot (capture (*canvas), "front-panel-operate-knob-turned");

    const auto heardTurned = renderTestSignal();
    EXPECT_GT (difference (heardBefore, heardTurned), 1.0) << "the output changes with the knob";

    ASSERT_TRUE (processor->undo());
    ASSERT_TRUE (pumpUntil ([&] { return amount->value.load() == start; }, 5000)) << "one undo puts it back";
    EXPECT_EQ (processor->undoDescription(), undoBefore) << "the turn was one step: nothing of it is left to undo";
    const auto heardUndone = renderTestSignal();
    EXPECT_GT (difference (heardTurned, heardUndone), 1.0);

    // Each card style, in Operate and in Layout, to look at.
    for (const auto style : { Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty,
                              Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::flatter })
    {
        graphView.setFrontPanelVisualStyle (style);
        const auto name = style == Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty ? juce::String ("meaty") : juce::String ("flatter");
        saveSnapshot (capture (*canvas), "front-panel-operate-" + name);
    }
    graphView.setFrontPanelViewMode (ui::EditorViewMode::layout);
    ASSERT_TRUE (pumpUntil ([&] { return graphView.getViewMode() == ui::EditorViewMode::layout; }, 5000));
    saveSnapshot (capture (*canvas), "front-panel-layout-flatter");
}

} // namespace
} // namespace nimbrel::test

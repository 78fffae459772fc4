// Pointer input on the canvas in a real window with its OpenGL context (Xvfb, Mesa's software
// renderer): JUCE mouse events sent to the canvas connect a cable, duplicate a module with a Ctrl
// drag and open the rename field over a title; each edit is one step of the undo history the
// view's edit hook feeds. Snapshots of the frames are saved to look at.

#include "../graph_view/DuplicableTestModule.h"
#include "../graph_view/GraphEditFixture.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "SyntheticMouse.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

class ImGuiCanvasPointerWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped())
            return;
        ui::registerImGuiGraphCanvas();

        a = addDuplicableModule (graph, { audioOut() }, "Source");
        b = addDuplicableModule (graph, { audioIn() }, "Target");
        records[a->id] = makeNodeRecord (a, 60, 80);
        records[b->id] = makeNodeRecord (b, 420, 160);

        view = std::make_unique<ui::GraphViewComponent> (&graph);
        installRecordingHook (*view);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, 900, 600 });
        view->clearViewContents();
        view->rebuildNodeComponents (records);
        view->resetViewTransform();
        canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
        ASSERT_NE (canvas, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));
    }

    void TearDown() override
    {
        history.clearUndoHistory();
        window.reset();
        view.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    ui::CanvasViewTransform transform() const
    {
        const auto origin = view->graphToView ({ 0.0f, 0.0f });
        return { view->getZoom(), { origin.x, origin.y } };
    }
    ui::NodeComponent& node (Uuid id) const { return *view->findNodeComponent (id); }
    static juce::Point<float> centreOf (ui::CanvasRect r) { return { r.x + r.width * 0.5f, r.y + r.height * 0.5f }; }
    juce::Point<float> pinPoint (Uuid id, bool output) const
    {
        const auto& pins = output ? node (id).getOutputPins() : node (id).getInputPins();
        return centreOf (ui::pinDotViewBounds (*pins.front(), transform()));
    }
    juce::Point<float> bodyPoint (Uuid id) const
    {
        const auto body = ui::nodeViewBounds (node (id), transform());
        return { body.x + body.width * 0.5f, body.bottom() - 6.0f };
    }

    // A press, drags through the points and the release at the last, sent at once: the canvas's
    // timer would take a pause without a held button for a lost release.
    void dragWithPointer (std::vector<juce::Point<float>> points, int mods)
    {
        const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | mods);
        canvas->mouseDown (makeMouseEvent (*canvas, points.front(), held));
        for (std::size_t i = 1; i < points.size(); ++i)
            canvas->mouseDrag (makeMouseEvent (*canvas, points[i], held, points.front()));
        canvas->mouseUp (makeMouseEvent (*canvas, points.back(), held, points.front()));
    }

    juce::Image capture (const juce::String& name)
    {
        // Frames from before the edit may be under way: take one that started after it.
        const auto drawn = canvas->getFramesRendered();
        EXPECT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 1; }, 20000));
        canvas->requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, 20000));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, name);
        return *frame;
    }

    bool connected (Uuid from, Uuid to)
    {
        const std::scoped_lock lock (graph.mutex);
        return std::any_of (graph.edges.begin(), graph.edges.end(),
                            [&] (const auto& entry) { return entry.second.fromNode == from && entry.second.toNode == to; });
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::shared_ptr<DuplicableTestModule> a, b;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
    ui::ImGuiGraphCanvasComponent* canvas = nullptr;
};

TEST_F (ImGuiCanvasPointerWindowTest, ACableDraggedBetweenTwoModulesConnectsThemAsOneStepThatUndoAndRedoReplay)
{
    const auto from = pinPoint (a->id, true), to = pinPoint (b->id, false);
    dragWithPointer ({ from, (from + to) * 0.5f, to }, 0);

    EXPECT_TRUE (connected (a->id, b->id));
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Add Edge" }));
    EXPECT_FALSE (canvas->getPointerController().isInteractionActive());

    // The new cable is drawn by the canvas: its colour, not the background, half way along.
    const auto frame = capture ("canvas-pointer-cable-connected");
    ASSERT_TRUE (frame.isValid());
    const auto background = frame.getPixelAt (static_cast<int> (from.x + 20.0f), static_cast<int> (from.y - 60.0f));
    auto* cable = view->getEdgeComponents().begin()->second.get();
    const auto t = transform();
    const auto curve = ui::cableControlPoints (view->isCatenaryCablesEnabled(), 0, ui::pinCentre (*cable->getSourcePin(), t),
                                               ui::pinCentre (*cable->getTargetPin(), t), 1.0f);
    const auto middle = ui::bezierPoint (curve, 0.5f);
    EXPECT_NE (frame.getPixelAt (juce::roundToInt (middle.x), juce::roundToInt (middle.y)), background);

    history.undo();
    EXPECT_FALSE (connected (a->id, b->id));
    history.redo();
    EXPECT_TRUE (connected (a->id, b->id));
}

TEST_F (ImGuiCanvasPointerWindowTest, ACtrlDragDuplicatesAModuleAndADoubleClickOnATitleOpensTheRenameField)
{
    const auto start = bodyPoint (a->id);
    dragWithPointer ({ start, start + juce::Point<float> (10.0f, 120.0f), start + juce::Point<float> (20.0f, 240.0f) },
                     juce::ModifierKeys::ctrlModifier);
    {
        const std::scoped_lock lock (graph.mutex);
        EXPECT_EQ (graph.nodes.size(), 3u);
    }
    EXPECT_EQ (submittedNames.size(), 1u);
    EXPECT_EQ (node (a->id).getGraphPosition(), juce::Point<float> (60.0f, 80.0f));

    const auto title = centreOf (ui::nodeTitleBounds (node (b->id), transform()));
    canvas->mouseDoubleClick (makeMouseEvent (*canvas, title, juce::ModifierKeys::leftButtonModifier, title, 2));
    EXPECT_TRUE (canvas->getPointerController().isRenameActive());
    capture ("canvas-pointer-duplicate-and-rename-field");

    // A press elsewhere commits the unchanged name: nothing is recorded.
    const juce::Point<float> empty (700.0f, 520.0f);
    dragWithPointer ({ empty }, 0);
    EXPECT_FALSE (canvas->getPointerController().isRenameActive());
    EXPECT_EQ (submittedNames.size(), 1u);

    history.undo();
    const std::scoped_lock lock (graph.mutex);
    EXPECT_EQ (graph.nodes.size(), 2u);
}

TEST_F (ImGuiCanvasPointerWindowTest, ANameTypedIntoTheRenameFieldIsOneStepAndEscapeLeavesTheNameAsItWas)
{
    const auto title = centreOf (ui::nodeTitleBounds (node (b->id), transform()));
    const auto openField = [&]
    {
        canvas->mouseDoubleClick (makeMouseEvent (*canvas, title, juce::ModifierKeys::leftButtonModifier, title, 2));
        ASSERT_TRUE (canvas->getPointerController().isRenameActive());
        // The field takes the focus and selects the name in its first frames.
        const auto drawn = canvas->getFramesRendered();
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 2; }, 20000));
    };
    const auto typeText = [&] (const juce::String& text)
    {
        for (const auto c : text)
            EXPECT_TRUE (canvas->keyPressed (juce::KeyPress (static_cast<int> (c), {}, c)));
    };

    openField();
    typeText ("Lead");
    // Delete belongs to the field while it is open, not to the selection under it.
    EXPECT_TRUE (canvas->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (canvas->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return b->name == "Lead"; }, 20000))
        << b->name << " active " << canvas->getPointerController().isRenameActive() << " steps " << submittedNames.size();
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Rename Module" }));
    EXPECT_FALSE (canvas->getPointerController().isRenameActive());
    EXPECT_EQ (graph.nodes.size(), 2u);
    capture ("canvas-pointer-renamed");

    openField();
    typeText ("Other");
    const auto drawn = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 1; }, 20000));
    EXPECT_TRUE (canvas->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (canvas->getPointerController().isRenameActive());
    EXPECT_EQ (b->name, "Lead");
    EXPECT_EQ (submittedNames.size(), 1u);
    // With the field closed, keys are the view's again, once a frame without the field has been
    // drawn: a frame already under way when Escape came still reports the field's wish for keys.
    const auto closedAt = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > closedAt + 2; }, 20000));
    EXPECT_FALSE (canvas->keyPressed (juce::KeyPress ('x', {}, 'x')));

    history.undo();
    EXPECT_EQ (b->name, "Target");
}

// The same with the X server's pointer and keyboard (xdotool): the canvas's own handlers, focus
// and timer see real presses, holds and releases.
TEST_F (ImGuiCanvasPointerWindowTest, WithTheRealPointerACableIsDrawnAModuleDuplicatedRenamedAndDeleted)
{
    const auto at = [] (juce::Point<float> p) { return p.roundToInt(); };
    // Each step waits until the canvas has seen it, not for a fixed time: a loaded machine may
    // deliver the X events late.
    auto& pointer = canvas->getPointerController();
    const auto reached = [&] (juce::Point<float> p)
    {
        return pumpUntil ([&] { return pointer.getPointerPosition().getDistanceFrom (at (p).toFloat()) < 0.5f; }, 5000);
    };
    const auto dragTo = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        ASSERT_TRUE (xdo::moveTo (*canvas, at (from)));
        ASSERT_TRUE (reached (from));
        ASSERT_TRUE (xdo::press());
        ASSERT_TRUE (pumpUntil ([&] { return pointer.isInteractionActive(); }, 5000));
        for (const auto step : { 0.25f, 0.5f, 0.75f, 1.0f })
        {
            ASSERT_TRUE (xdo::moveTo (*canvas, at (from + (to - from) * step)));
            ASSERT_TRUE (reached (from + (to - from) * step));
        }
        ASSERT_TRUE (xdo::release());
        ASSERT_TRUE (pumpUntil ([&] { return ! pointer.isInteractionActive(); }, 5000));
    };
    const auto moduleCount = [&]
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.nodes.size();
    };

    dragTo (pinPoint (a->id, true), pinPoint (b->id, false));
    ASSERT_TRUE (pumpUntil ([&] { return connected (a->id, b->id); }, 5000));

    const auto sourceBody = bodyPoint (a->id);
    ASSERT_TRUE (xdo::run ({ "keydown", "ctrl" }));
    dragTo (sourceBody, sourceBody + juce::Point<float> (30.0f, 260.0f));
    ASSERT_TRUE (xdo::run ({ "keyup", "ctrl" }));
    ASSERT_TRUE (pumpUntil ([&] { return moduleCount() == 3u && submittedNames.size() == 2u; }, 5000));

    const auto title = centreOf (ui::nodeTitleBounds (node (b->id), transform()));
    ASSERT_TRUE (xdo::moveTo (*canvas, at (title)));
    // A loaded machine may deliver the motion late: click only once the canvas has seen it.
    ASSERT_TRUE (reached (title));
    ASSERT_TRUE (xdo::run ({ "click", "--repeat", "2", "--delay", "60", "1" }));
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getPointerController().isRenameActive(); }, 5000));
    // Typed at once, as a user does: the keys wait for the field the double click opened.
    ASSERT_TRUE (xdo::run ({ "type", "--delay", "40", "Lead" }));
    ASSERT_TRUE (xdo::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return b->name == "Lead"; }, 5000));
    capture ("canvas-pointer-real-input");

    // A click selects the renamed module alone; Delete, no longer the field's, deletes it.
    const auto body = bodyPoint (b->id);
    ASSERT_TRUE (xdo::moveTo (*canvas, at (body)));
    // A loaded machine may deliver the motion late: click only once the canvas has seen it.
    ASSERT_TRUE (reached (body));
    ASSERT_TRUE (xdo::click());
    pumpFor (200);
    ASSERT_TRUE (xdo::key ("Delete"));
    ASSERT_TRUE (pumpUntil ([&] { return moduleCount() == 2u; }, 5000));

    ASSERT_EQ (submittedNames.size(), 4u);
    EXPECT_EQ (submittedNames[0], "Add Edge");
    EXPECT_EQ (submittedNames[1], "Clone Node");
    EXPECT_EQ (submittedNames[2], "Rename Module");
    for (int step = 0; step < 4; ++step)
        EXPECT_TRUE (history.undo());
    EXPECT_EQ (moduleCount(), 2u);
    EXPECT_EQ (b->name, "Target");
    EXPECT_FALSE (connected (a->id, b->id));
}

} // namespace
} // namespace nimbrel::test

// Arranging a factory patch's front panel in Layout on a real window with its OpenGL context
// (Xvfb, Mesa's software renderer), with the X server's pointer and keyboard (xdotool): two
// controls selected with a click and a Ctrl click are moved and then resized together, each
// gesture one step of the undo history that undo takes back. Meters, text blocks, dividers, the
// page tabs and the selection handles are saved as PNG snapshots to look at.

#include "../graph_view/GraphEditFixture.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "SyntheticMouse.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "documents/FrontPanelEditing.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace fpns = Quorvane::Nimbrel::Serialization;
namespace fppresets = Quorvane::Nimbrel::Presets;

// Builds a panel item that is placed by hand. The id serves as the target name too, and the text
// stays empty unless given, as for the plain divider line.
fpns::FrontPanelItem layoutWidget (const char* id, fpns::FrontPanelItemKind kind, float x, float y, float w, float h,
                                   const char* text = "")
{
    fpns::FrontPanelItem item;
    item.id = id;
    item.kind = kind;
    item.targetNodeName = id;
    item.labelOverride = {};
    item.text = text;
    item.manualPosition = true;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.order = 100;
    return item;
}

// The recording hook, the undo history and the list of submitted names come from the base classes.
// Through them the tests see how many edits a gesture made and can take them back.
class ImGuiCanvasFrontPanelLayoutWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // set-up would carry on without the means to run.
        if (IsSkipped())
            return;
        ui::registerImGuiGraphCanvas();

        auto contents = fpns::loadPatchDocumentText (fppresets::embeddedResourceText ("glorious-hall.d00iri").value());
        ASSERT_TRUE (contents.isUsable());
        document = std::move (contents.document);
        fpns::GraphRateSettings settings;
        ASSERT_TRUE (fpns::restoreGraphFromJson (contents.graphText, &graph, records, settings,
                                                 fpns::GraphLoadSource::sourceFactoryPreset, "Patch", "Patch").ok);

        using K = fpns::FrontPanelItemKind;
        auto& panel = document.frontPanel;
        // The added widgets need the height: the lowest, the line at 540 with a height of 28, ends
        // at 568.
        panel.canvas.height = 720.0f;
        panel.snap.layoutEnabled = false;   // steps of exactly the pointer's movement
        auto outMeter = layoutWidget ("fp-output-meter", K::outputMeter, 10.0f, 360.0f, 160.0f, 190.0f);
        outMeter.labelOverride = "Output";
        auto inMeter = layoutWidget ("fp-input-meter", K::inputMeter, 190.0f, 360.0f, 220.0f, 120.0f);
        inMeter.meterOrientation = fpns::FrontPanelMeterOrientation::horizontal;
        auto text = layoutWidget ("fp-text", K::text, 430.0f, 360.0f, 260.0f, 96.0f, "Hall controls: decay, size and air");
        text.fontSize = 18.0f;
        // The widgets go behind the patch's own items, so indices 0 and 1, which the tests use,
        // remain the patch's first two controls.
        panel.items.insert (panel.items.end(), { outMeter, inMeter, text,
                                                 layoutWidget ("fp-group", K::group, 430.0f, 480.0f, 360.0f, 36.0f, "Tone"),
                                                 layoutWidget ("fp-line", K::group, 430.0f, 540.0f, 300.0f, 28.0f) });
        // A second page, so that the page tabs have something to switch between in the snapshots.
        fpns::FrontPanelPage extra;
        extra.id = "extra";
        extra.title = "Extra";
        extra.order = 1;
        panel.pages.push_back (extra);

        view = std::make_unique<ui::GraphViewComponent> (&graph);
        installRecordingHook (*view);
        view->setPatchDocument (&document, &document.frontPanel);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 30, 30, 1300, 940 });
        view->rebuildNodeComponents (records);
        view->setFrontPanelViewMode (ui::EditorViewMode::layout);
        // A plain pointer to the view's canvas, valid only as long as the view exists.
        canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
        ASSERT_NE (canvas, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));
    }

    void TearDown() override
    {
        // The history goes first, while the view its actions worked on still exists, then the
        // window, then the view shown in it. After a skipped SetUp both pointers are null and the
        // resets do nothing.
        history.clearUndoHistory();
        window.reset();
        view.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    juce::Image capture (const juce::String& name)
    {
        // Waits for two more frames before asking for one: with 10 drawn it goes on at 12. Frame
        // 11 may have been begun before the latest change, the one after it was not.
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

    ui::CanvasRect rectOf (const std::string& id)
    {
        // Gives the rectangle as laid out on the canvas, while storedOf gives the one in the
        // document; they differ by the panel's innerOrigin. An unknown id throws here, and there
        // returns a default rectangle.
        const juce::ScopedLock lock (view->getModelLock());
        return canvas->getFrontPanelView().itemRects.at (id);
    }

    fpns::FrontPanelRect storedOf (const juce::String& id)
    {
        const juce::ScopedLock lock (view->getModelLock());
        for (const auto& item : document.frontPanel.items)
            if (item.id == id)
                return { item.x, item.y, item.w, item.h };
        return {};
    }

    // Moves the real pointer there and waits until the canvas has seen it and drawn a frame with it.
    void pointAt (juce::Point<float> p)
    {
        // The server's pointer stands on whole pixels, so the position is compared with the
        // rounded target. Measured against the point itself, up to half a pixel in each direction
        // would be missing and the wait could fail.
        const auto target = p.roundToInt();
        ASSERT_TRUE (xdo::moveTo (*canvas, target));
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getPointerController().getPointerPosition().getDistanceFrom (target.toFloat()) < 0.5f; },
                                5000));
        const auto drawn = canvas->getFramesRendered();
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + 1; }, 20000));
    }

    bool dragging()
    {
        // The drag's item is set from the press on, before there is any movement, so this also
        // tells when a plain click has been noticed and when it is over.
        const juce::ScopedLock lock (view->getModelLock());
        return ! canvas->getFrontPanelSelection().dragItemId.empty();
    }

    // Moves in four steps, each seen and drawn before the next: for an offset of 40, 30 these are
    // 10, 7.5, then 20, 15, then 30, 22.5 and the end. A failed assertion in here leaves only this
    // helper, and the calling test goes on.
    void dragWithPointer (juce::Point<float> from, juce::Point<float> to)
    {
        pointAt (from);
        ASSERT_TRUE (xdo::press());
        // The pointer must not move before the press has begun the drag, or the first steps could
        // be lost.
        ASSERT_TRUE (pumpUntil ([&] { return dragging(); }, 20000));
        for (const auto step : { 0.25f, 0.5f, 0.75f, 1.0f })
            pointAt (from + (to - from) * step);
        ASSERT_TRUE (xdo::release());
        ASSERT_TRUE (pumpUntil ([&] { return ! dragging(); }, 20000));
    }

    // The press and the release go separately, each waited for: the press of a whole click can
    // start and end the item's drag between two looks at it under load, and a click before the
    // window has the Ctrl key is a plain click.
    void clickAt (juce::Point<float> p, bool ctrl)
    {
        pointAt (p);
        if (ctrl)
        {
            ASSERT_TRUE (xdo::run ({ "keydown", "ctrl" }));
            ASSERT_TRUE (pumpUntil ([] { return juce::ModifierKeys::currentModifiers.isCtrlDown(); }, 5000));
        }
        ASSERT_TRUE (xdo::press());
        ASSERT_TRUE (pumpUntil ([&] { return dragging(); }, 20000));
        ASSERT_TRUE (xdo::release());
        ASSERT_TRUE (pumpUntil ([&] { return ! dragging(); }, 20000));
        // Ctrl is let go only after the drag has ended, so both the press and the release happen
        // with it held.
        if (ctrl)
        {
            ASSERT_TRUE (xdo::run ({ "keyup", "ctrl" }));
        }
    }

    // Declared before the view and the window, which use them, and so destroyed after them.
    Graph graph;
    ns::NodeDescriptorMap records;
    ns::PatchDocument document;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
    ui::ImGuiGraphCanvasComponent* canvas = nullptr;
};

// Takes snapshots of the widgets first, then selects two controls, moves them, resizes them and
// undoes both edits. Each step starts from rectangles measured after the one before.
TEST_F (ImGuiCanvasFrontPanelLayoutWindowTest, TwoControlsAreMovedAndResizedTogetherOneUndoStepEach)
{
    capture ("canvas-front-panel-layout-widgets");
    view->setFrontPanelViewMode (ui::EditorViewMode::operate);
    capture ("canvas-front-panel-operate-widgets");
    view->setFrontPanelVisualStyle (Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty);
    capture ("canvas-front-panel-operate-widgets-meaty");
    view->setFrontPanelVisualStyle (Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::flat);
    view->setFrontPanelViewMode (ui::EditorViewMode::layout);
    capture ("canvas-front-panel-layout-widgets-again");

    std::string first, second;
    {
        const juce::ScopedLock lock (view->getModelLock());
        const auto& items = document.frontPanel.items;
        first = items.at (0).id.toStdString();
        second = items.at (1).id.toStdString();
    }
    // A full copy of the panel from before the first gesture, made under the lock. The state after
    // both undos is compared with it.
    const auto before = [&]
    {
        const juce::ScopedLock lock (view->getModelLock());
        return document.frontPanel;
    }();
    const auto a = rectOf (first), b = rectOf (second);
    // A point in the middle across and somewhat below the middle, away from the handles at the
    // corners: a rectangle at 100, 50 of size 80 x 100 gives 140, 110.
    const auto inside = [] (ui::CanvasRect r) { return juce::Point<float> (r.x + r.width * 0.5f, r.y + r.height * 0.6f); };

    clickAt (inside (a), false);
    clickAt (inside (b), true);
    {
        const juce::ScopedLock lock (view->getModelLock());
        EXPECT_EQ (canvas->getFrontPanelSelection().selectedIds, (std::unordered_set<std::string> { first, second }));
    }
    EXPECT_TRUE (submittedNames.empty()) << "clicks without movement record nothing";

    // The press is on the first control only, but it belongs to the selection, so the second one
    // moves along.
    dragWithPointer (inside (a), inside (a) + juce::Point<float> (40.0f, 30.0f));
    // The edit is waited for after the release. One name for the whole gesture shows that the four
    // pointer steps were not recorded one by one.
    ASSERT_TRUE (pumpUntil ([&] { return submittedNames.size() == 1u; }, 20000));
    EXPECT_EQ (submittedNames[0], "Move Front Panel Controls");
    const auto movedA = storedOf (first), movedB = storedOf (second);
    const auto origin = [&]
    {
        const juce::ScopedLock lock (view->getModelLock());
        return canvas->getFrontPanelView().innerOrigin;
    }();
    // The canvas position less the origin is the stored position before the move. With an origin
    // of 30 and a control drawn at 130 it was 100, and 140 is expected now.
    EXPECT_FLOAT_EQ (movedA.x, a.x - origin.x + 40.0f);
    EXPECT_FLOAT_EQ (movedA.y, a.y - origin.y + 30.0f);
    EXPECT_FLOAT_EQ (movedB.x - movedA.x, b.x - a.x) << "both moved by the same amount";
    EXPECT_FLOAT_EQ (movedB.y - movedA.y, b.y - a.y);
    capture ("canvas-front-panel-layout-moved");

    // By the top-left handle: the bottom-right corner lies under the next row's first control,
    // which, drawn later, would take the press.
    const auto moved = rectOf (first);
    dragWithPointer ({ moved.x, moved.y }, { moved.x - 20.0f, moved.y - 16.0f });
    ASSERT_TRUE (pumpUntil ([&] { return submittedNames.size() == 2u; }, 20000));
    EXPECT_EQ (submittedNames[1], "Resize Front Panel Controls");
    const auto resizedA = storedOf (first), resizedB = storedOf (second);
    // Pulling the top-left corner outwards leaves the opposite corner where it was: x falls by 20
    // while the width grows by 20, and likewise 16 for y and the height.
    EXPECT_EQ (resizedA, (fpns::FrontPanelRect { movedA.x - 20.0f, movedA.y - 16.0f, movedA.w + 20.0f, movedA.h + 16.0f }));
    EXPECT_EQ (resizedB, (fpns::FrontPanelRect { movedB.x - 20.0f, movedB.y - 16.0f, movedB.w + 20.0f, movedB.h + 16.0f }))
        << "the same edges moved alike";
    capture ("canvas-front-panel-layout-resized");

    // The edits come back in reverse order: the first undo takes away the resize and leaves the
    // moved place, the second takes away the move.
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (storedOf (first), movedA);
    EXPECT_TRUE (history.undo());
    // Taken only after the last undo and held to the end of the test, for the comparison of the
    // whole panel.
    const juce::ScopedLock lock (view->getModelLock());
    EXPECT_TRUE (fpns::frontPanelStatesEqual (document.frontPanel, before));
}

// Ctrl reaches the frames with the window's own events, not by asking the X server from the
// render thread: a press whose event carries Ctrl adds to the selection though the server's
// keyboard holds no Ctrl.
TEST_F (ImGuiCanvasFrontPanelLayoutWindowTest, APressCarryingCtrlAddsToTheSelection)
{
    std::string first, second;
    {
        const juce::ScopedLock lock (view->getModelLock());
        first = document.frontPanel.items.at (0).id.toStdString();
        second = document.frontPanel.items.at (1).id.toStdString();
    }
    const auto inside = [] (ui::CanvasRect r) { return juce::Point<float> (r.x + r.width * 0.5f, r.y + r.height * 0.6f); };
    // The first control is selected with the real pointer and no key. The check after it makes
    // sure that the server's keyboard holds no Ctrl, so only the events below can supply it.
    clickAt (inside (rectOf (first)), false);
    ASSERT_FALSE (juce::ModifierKeys::getCurrentModifiersRealtime().isCtrlDown());

    const auto at = inside (rectOf (second));
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    // JUCE's release events still carry the button being let go, so the same flags serve for the
    // press and the release.
    const juce::ModifierKeys ctrlAndLeft (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    // These events go straight to the canvas, past the X server, and the test does not wait
    // between the three.
    canvas->mouseMove (makeMouseEvent (*canvas, at, ctrl));
    canvas->mouseDown (makeMouseEvent (*canvas, at, ctrlAndLeft));
    canvas->mouseUp (makeMouseEvent (*canvas, at, ctrlAndLeft));
    const auto selection = [&]
    {
        // Returns a copy, so the size and the contents are compared after the lock has been
        // released.
        const juce::ScopedLock lock (view->getModelLock());
        return canvas->getFrontPanelSelection().selectedIds;
    };
    // The selection is polled because it need not have changed yet when the handlers return.
    EXPECT_TRUE (pumpUntil ([&] { return selection().size() == 2u; }, 20000));
    EXPECT_EQ (selection(), (std::unordered_set<std::string> { first, second }));
    // A last move without modifiers, so that Ctrl does not remain set in what the canvas last
    // heard.
    canvas->mouseMove (makeMouseEvent (*canvas, at, {}));
}

} // namespace
} // namespace nimbrel::test

// The canvas's keyboard on a real window and OpenGL context (Xvfb, Mesa's software renderer): the
// shortcuts the Actions menu shows, typed as real keys through the X server (Ctrl+Z, Ctrl+Y,
// Ctrl+Shift+Z, Tab, Shift+Tab); the Escape chain and its panic mute on a clock of the test's; an
// undo whose hook takes the view's model lock while a frame holds it and waits for the interface
// lock, which must not deadlock; and keys handled while a frame holds the interface lock.

#include "../graph_view/GraphEditFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "documents/PatchDocument.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nimbrel::test
{
namespace
{

class ImGuiCanvasKeyboardWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        installRecordingHook (*view);
        view->hooks.canUndoHook = [this] { return history.canUndo(); };
        view->hooks.canRedoHook = [this] { return history.canRedo(); };
        view->hooks.undoHook = [this] { history.undo(); };
        view->hooks.redoHook = [this] { history.redo(); };
        view->setPanicMuteHook ([this] (bool mute) { panicMutes.push_back (mute); });
    }

    void TearDown() override
    {
        history.clearUndoHistory();
        window.reset();
        view.reset();
        pumpPendingMessages();
        ui::registerGraphCanvasMaker (nullptr);
    }

    ui::ImGuiGraphCanvasComponent* canvas() const { return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas()); }

    void openWindow()
    {
        window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, 1000, 700 });
        ASSERT_NE (canvas(), nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas()->isContextAttached() && canvas()->getFramesRendered() > 2; }, 20000));
    }

    void settle (int frames = 4)
    {
        const auto target = canvas()->getFramesRendered() + frames;
        EXPECT_TRUE (pumpUntil ([&] { return canvas()->getFramesRendered() >= target; }, 20000));
    }

    std::size_t nodeCount()
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.nodeOrder.size();
    }

    juce::Image capture (const juce::String& name)
    {
        settle();
        canvas()->requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas()->takeCapturedFrame()).has_value(); }, 20000));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, name);
        return *frame;
    }

    bool inspectorVisible()
    {
        return canvas()->getOverlayWindowRects().inspector.hasArea();
    }

    Graph graph;
    Quorvane::Nimbrel::Serialization::PatchDocument document;   // outlives the view
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
    std::vector<bool> panicMutes;
};

TEST_F (ImGuiCanvasKeyboardWindowTest, TheActionsMenusShortcutsTypedAsRealKeys)
{
    openWindow();
    auto* imgui = canvas();
    imgui->getDeferredRequests().requestModuleCreateByType ("GainProcessor", { 200.0f, 150.0f });
    ASSERT_TRUE (pumpUntil ([&] { return nodeCount() == 1u; }, 20000)) << "a module to undo";

    // The keys go to the window that has the keyboard focus: the canvas, as after a click on it.
    imgui->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return imgui->hasKeyboardFocus (false); }, 5000));
    settle();

    ASSERT_TRUE (xdo::key ("ctrl+z"));
    EXPECT_TRUE (pumpUntil ([&] { return nodeCount() == 0u; }, 20000)) << "Ctrl+Z undoes the new module";
    ASSERT_TRUE (xdo::key ("ctrl+y"));
    EXPECT_TRUE (pumpUntil ([&] { return nodeCount() == 1u; }, 20000)) << "Ctrl+Y redoes it";
    ASSERT_TRUE (xdo::key ("ctrl+z"));
    ASSERT_TRUE (pumpUntil ([&] { return nodeCount() == 0u; }, 20000));
    ASSERT_TRUE (xdo::key ("ctrl+shift+z"));
    EXPECT_TRUE (pumpUntil ([&] { return nodeCount() == 1u; }, 20000)) << "Ctrl+Shift+Z redoes too";

    ASSERT_TRUE (xdo::key ("Tab"));
    EXPECT_TRUE (pumpUntil ([&] { return view->isModuleDockVisible(); }, 20000)) << "Tab shows the dock";
    settle();
    EXPECT_TRUE (imgui->getOverlayWindowRects().moduleDock.hasArea());
    capture ("canvas-keys-dock-after-tab");
    ASSERT_TRUE (xdo::key ("Tab"));
    EXPECT_TRUE (pumpUntil ([&] { return ! view->isModuleDockVisible(); }, 20000)) << "a second Tab hides it";
    // The dock's search field had the keys; a frame without the dock lets them go.
    settle();

    // Shift+Tab opens the module browser at the pointer when it is over the graph.
    ASSERT_TRUE (xdo::moveTo (*imgui, { 200, 100 }));
    ASSERT_TRUE (pumpUntil ([&] { return imgui->getPointerController().getPointerPosition().getDistanceFrom ({ 200.0f, 100.0f }) < 0.5f; },
                            5000));
    ASSERT_TRUE (xdo::key ("shift+Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return imgui->isModuleBrowserOpen(); }, 20000)) << "Shift+Tab opens the module browser";
    settle();
    const auto browser = imgui->getOverlayWindowRects().moduleBrowser;
    EXPECT_NEAR (browser.x, 200.0f, 1.0f) << "at the pointer";
    EXPECT_NEAR (browser.y, 100.0f, 1.0f);

    // Typed letters reach its search field; Escape closes it and reaches the view no further.
    for (const auto* letter : { "d", "e", "l" })
    {
        ASSERT_TRUE (xdo::key (letter));
        settle (2);
    }
    settle();
    capture ("canvas-keys-module-browser-search");
    // Return makes the first match ("Delay") where the browser was opened, and closes it.
    ASSERT_TRUE (xdo::key ("Return"));
    EXPECT_TRUE (pumpUntil ([&] { return nodeCount() == 2u && ! imgui->isModuleBrowserOpen(); }, 20000))
        << "Return creates the selected module";
    // The search field had the keys; a frame without the browser lets them go.
    settle();

    ASSERT_TRUE (xdo::key ("shift+Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return imgui->isModuleBrowserOpen(); }, 20000));
    settle();
    ASSERT_TRUE (xdo::key ("Escape"));
    EXPECT_TRUE (pumpUntil ([&] { return ! imgui->isModuleBrowserOpen(); }, 20000)) << "Escape closes the browser";
    EXPECT_EQ (nodeCount(), 2u);
    EXPECT_TRUE (panicMutes.empty());
}

TEST_F (ImGuiCanvasKeyboardWindowTest, TheFourthEscapeWithin900MillisecondsMutesOnceAndClosesWhatIsOpen)
{
    openWindow();
    auto* imgui = canvas();
    juce::uint32 now = 10000;
    imgui->setKeyClock ([&] { return now; });
    const auto escape = [&] (juce::uint32 at)
    {
        now = at;
        EXPECT_TRUE (imgui->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "the canvas takes Escape at " << at;
        pumpPendingMessages();
    };

    // Three within the window: no mute.
    escape (10000);
    escape (10500);
    escape (11400);
    settle();
    EXPECT_TRUE (panicMutes.empty());

    // A gap of 901 ms starts the count again: three more are still not four in a row.
    escape (12301);
    escape (12400);
    escape (12500);
    settle();
    EXPECT_TRUE (panicMutes.empty());

    // The fourth in a row mutes, closes the browser and hides the inspector at once.
    imgui->openModuleBrowser ({ 300.0f, 200.0f }, { 0.0f, 0.0f });
    settle();
    ASSERT_TRUE (imgui->isModuleBrowserOpen());
    escape (13300);
    ASSERT_TRUE (pumpUntil ([&] { return ! panicMutes.empty(); }, 20000));
    EXPECT_EQ (panicMutes, std::vector<bool> { true });
    EXPECT_FALSE (imgui->isModuleBrowserOpen());
    EXPECT_FALSE (inspectorVisible());

    // The next three Escapes are a new count.
    escape (13400);
    escape (13500);
    escape (13600);
    settle();
    EXPECT_EQ (panicMutes.size(), 1u);
}

// A frame holds the view's model lock and then takes the interface lock. A key handler that held
// the interface lock while calling the view's undo, whose edit takes the model lock, would wait on
// the frame while the frame waits on it. Here a thread plays that frame at the worst moment: it
// takes the model lock while the undo runs and then wants the interface lock. Each side gives up
// after a few seconds instead of hanging the test.
TEST_F (ImGuiCanvasKeyboardWindowTest, AnUndoKeyNeverHoldsTheInterfaceLockWhileTheViewTakesTheModelLock)
{
    openWindow();
    auto* imgui = canvas();
    constexpr int giveUpMs = 4000;
    std::atomic<bool> frameHasModelLock { false }, frameGotInterfaceLock { false }, frameDone { false };
    std::atomic<bool> undoGotModelLock { false }, undoRan { false };
    std::thread frame;

    view->hooks.canUndoHook = [] { return true; };
    view->hooks.undoHook = [&]
    {
        frame = std::thread ([&]
        {
            auto& modelLock = view->getModelLock();
            modelLock.enter();
            frameHasModelLock = true;
            auto& interfaceLock = ui::ImGuiGraphCanvasComponent::getInterfaceLock();
            for (int waited = 0; waited < giveUpMs && ! frameGotInterfaceLock; waited += 5)
            {
                if (interfaceLock.tryEnter())
                {
                    frameGotInterfaceLock = true;
                    interfaceLock.exit();
                }
                else
                {
                    juce::Thread::sleep (5);
                }
            }
            modelLock.exit();
            frameDone = true;
        });
        while (! frameHasModelLock)
            juce::Thread::yield();
        // What an undo's edit does: it takes the view's model lock.
        auto& modelLock = view->getModelLock();
        for (int waited = 0; waited < giveUpMs * 2 && ! undoGotModelLock; waited += 5)
        {
            if (modelLock.tryEnter())
            {
                undoGotModelLock = true;
                modelLock.exit();
            }
            else
            {
                juce::Thread::sleep (5);
            }
        }
        undoRan = true;
    };

    EXPECT_TRUE (imgui->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    const bool ran = pumpUntil ([&] { return undoRan.load(); }, 20000);
    if (frame.joinable())
        frame.join();
    ASSERT_TRUE (ran) << "the undo was carried out";
    EXPECT_TRUE (frameDone);
    EXPECT_TRUE (frameGotInterfaceLock) << "the frame got the interface lock while the undo waited for the model lock";
    EXPECT_TRUE (undoGotModelLock);
}

// A frame holds the interface lock while OpenGL draws it, however long the driver takes (a loaded
// machine, a software renderer). The key handler must not wait for it: the key, and every press
// queued behind it on the message thread, would wait for the whole frame (an Escape that closes a
// popup and the click right after it would act a frame or more late). Here a thread plays that
// frame, holding the interface lock until the key handler returned or a few seconds passed.
TEST_F (ImGuiCanvasKeyboardWindowTest, AKeyIsHandledWhileAFrameHoldsTheInterfaceLock)
{
    openWindow();
    auto* imgui = canvas();
    std::atomic<bool> frameHoldsLock { false }, keyHandled { false }, frameGaveUp { false };
    std::thread frame ([&]
    {
        const juce::ScopedLock lock (ui::ImGuiGraphCanvasComponent::getInterfaceLock());
        frameHoldsLock = true;
        for (int waited = 0; ! keyHandled && waited < 8000; waited += 5)
            juce::Thread::sleep (5);
        frameGaveUp = ! keyHandled;
    });
    while (! frameHoldsLock)
        juce::Thread::yield();
    for (const auto& key : { juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress ('a', {}, 'a') })
        imgui->keyPressed (key);
    keyHandled = true;
    frame.join();
    EXPECT_FALSE (frameGaveUp) << "the key handler waited for the frame's interface lock";
    settle();
}

// The actions menu opened with the real pointer, with its Edit and Graph Layout submenus (snapshots
// to look at), and graph snapping switched from it as one undo step.
TEST_F (ImGuiCanvasKeyboardWindowTest, TheActionsMenuAndItsSubmenus)
{
    view->setPatchDocument (&document, &document.frontPanel);
    openWindow();
    auto* imgui = canvas();
    const auto pointAt = [&] (juce::Point<int> at)
    {
        ASSERT_TRUE (xdo::moveTo (*imgui, at));
        ASSERT_TRUE (pumpUntil ([&] { return imgui->getPointerController().getPointerPosition().getDistanceFrom (at.toFloat()) < 0.5f; },
                                5000));
        settle (3);
    };
    const auto clickAt = [&] (juce::Point<int> at)
    {
        pointAt (at);
        ASSERT_TRUE (xdo::press());
        settle (3);
        ASSERT_TRUE (xdo::release());
        settle (3);
    };

    // The popup opens where the Menu button was clicked; its rows are 20 pixels apart.
    const juce::Point<int> menuAt { 40, 27 };
    clickAt (menuAt);
    const auto rowY = [&] (int row, int separators) { return menuAt.y + 11 + 7 + 20 * row + 8 * separators; };
    capture ("canvas-top-bar-actions-menu");
    pointAt ({ 80, rowY (6, 0) });
    capture ("canvas-top-bar-actions-edit");
    pointAt ({ 80, rowY (11, 1) });
    capture ("canvas-top-bar-actions-graph-layout");

    // "Snap nodes to grid", the submenu's first row beside its parent: one undoable step.
    clickAt ({ 330, rowY (11, 1) });
    ASSERT_TRUE (pumpUntil ([&] { return document.frontPanel.snap.graphEnabled; }, 20000)) << "snapping switched on";
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Toggle Graph Snapping" });

    // "Module Browser" shows the dock, as Tab does.
    clickAt (menuAt);
    clickAt ({ 80, rowY (7, 0) });
    EXPECT_TRUE (pumpUntil ([&] { return view->isModuleDockVisible(); }, 20000)) << "the dock is shown";

    // Edit's "Undo ..." takes the snapping step back, as Ctrl+Z does.
    clickAt (menuAt);
    pointAt ({ 80, rowY (6, 0) });
    clickAt ({ 330, rowY (6, 0) });
    EXPECT_TRUE (pumpUntil ([&] { return ! document.frontPanel.snap.graphEnabled; }, 20000)) << "undone from the menu";
}

} // namespace
} // namespace nimbrel::test

// Real X input (xdotool) on a canvas whose frames are held to 300 ms, as on a loaded machine: a
// press, a wheel notch or a key acts once, on what is under the pointer or has the keys, however
// much input arrives between two frames. A knob pressed straight after the pointer jumped onto it
// keeps its value; wheel notches are whole steps, none lost, one turn one undo step; Escape closes
// the innermost open popup and only that.

#include "../graph_view/GraphEditFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "documents/PatchDocument.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/components/KnobRules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nimbrel::test
{
namespace
{
namespace ns = Quorvane::Nimbrel::Serialization;

constexpr auto heldFrame = std::chrono::milliseconds (300);
// The Module Browser item of the top bar's Menu popup in Edit Graph, as the popup is drawn (canvas
// coordinates).
constexpr float moduleBrowserItemY = 185.0f;

class ImGuiCanvasSlowFrameInputWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
        ui::applyKnobInteractionSettings (0.1f, 0.1f, false);
    }

    void TearDown() override
    {
        history.clearUndoHistory();
        window.reset();
        view.reset();
        pumpPendingMessages();
        ui::registerGraphCanvasMaker (nullptr);
    }

    std::shared_ptr<Quorvane::Loomwork::NodeProcessor> addGain (std::string name, float gainDb)
    {
        auto module = Quorvane::Nimbrel::Processors::createProcessor ("GainProcessor", &graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        module->name = std::move (name);
        module->findParameter ("gain")->setFloatValue (gainDb);
        graph.addNode (module);
        return module;
    }

    void addKnob (juce::String id, juce::String module, float x, float y, juce::String parameterKey = "gain")
    {
        ns::FrontPanelItem item;
        item.id = id;
        item.targetNodeName = module;
        item.parameterKey = parameterKey;
        item.order = static_cast<int> (document.frontPanel.items.size());
        item.manualPosition = true;
        item.x = x;
        item.y = y;
        item.w = 140.0f;
        item.h = 140.0f;
        document.frontPanel.items.push_back (item);
    }

    // The view in `mode`, its frames each held to 300 ms before OpenGL draws them.
    void openWindow (ui::EditorViewMode mode)
    {
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setPatchDocument (&document, &document.frontPanel);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        installRecordingHook (*view);
        view->setPanicMuteHook ([this] (bool mute) { panicMutes.push_back (mute); });
        canvas().setSubmissionObserver ([this]
        {
            if (framesHeld.load())
                std::this_thread::sleep_for (heldFrame);
        });
        window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, 1000, 700 });
        view->setFrontPanelViewMode (mode);
        ASSERT_TRUE (pumpUntil ([&] { return canvas().isContextAttached() && canvas().getFramesRendered() > 2; }, 30000));
        canvas().grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return canvas().hasKeyboardFocus (false); }, 5000));
        settle();
    }

    ui::ImGuiGraphCanvasComponent& canvas() const
    {
        return *dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
    }

    void settle (int frames = 3)
    {
        const auto target = canvas().getFramesRendered() + frames;
        ASSERT_TRUE (pumpUntil ([&] { return canvas().getFramesRendered() >= target; }, 30000));
    }

    juce::Image capture (const juce::String& name)
    {
        settle();
        canvas().requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas().takeCapturedFrame()).has_value(); }, 30000));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, name);
        return *frame;
    }

    ui::CanvasRect itemRect (const std::string& id)
    {
        const juce::ScopedLock lock (view->getModelLock());
        const auto& rects = canvas().getFrontPanelView().itemRects;
        const auto found = rects.find (id);
        return found != rects.end() ? found->second : ui::CanvasRect {};
    }

    // Moves the real pointer to a point of the canvas and waits until the canvas has it (a move
    // to where the pointer already is sends no event, so xdotool's own wait is not used).
    void pointTo (float x, float y)
    {
        const auto screen = onScreen (x, y);
        ASSERT_TRUE (xdo::run ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }));
        ASSERT_TRUE (pumpUntil ([&] { return canvas().getPointerController().getPointerPosition().getDistanceFrom ({ x, y }) < 1.5f; },
                                30000));
    }

    // Clicks at a point of the canvas `pauseSeconds` after the pointer arrived there, all in one
    // run of xdotool: nothing waits for a frame in between.
    void clickAfterArriving (float x, float y, const char* pauseSeconds)
    {
        const auto screen = onScreen (x, y);
        ASSERT_TRUE (xdo::run ({ "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y), "sleep", pauseSeconds,
                                 "click", "1" }));
    }

    // A module made in the Edit Graph view as the module browser makes it, on the graph's left.
    ui::NodeComponent& addModuleThroughTheCanvas()
    {
        canvas().getDeferredRequests().requestModuleCreateByType ("GainProcessor", { 120.0f, 150.0f });
        EXPECT_TRUE (pumpUntil ([&] { return ! view->getNodeComponents().empty(); }, 30000)) << "the module is made";
        settle();
        return *view->getNodeComponents().begin()->second;
    }

    // A point of the canvas in the screen coordinates xdotool takes.
    juce::Point<int> onScreen (float x, float y) const
    {
        return canvas().localPointToGlobal (juce::Point<float> (x, y)).roundToInt();
    }

    static float gainOf (Quorvane::Loomwork::NodeProcessor& module) { return module.findParameter ("gain")->value.load(); }

    Graph graph;
    ns::PatchDocument document;   // outlives the view
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
    std::vector<bool> panicMutes;
    // Whether the frames are held to 300 ms (read by the render thread).
    std::atomic<bool> framesHeld { true };
};

// The pointer jumps from far away onto the dial's lower left (the minimum's angle) and presses in
// the same breath: the frame that sees the press also sees the whole travel.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, AKnobPressedAsThePointerLandsKeepsItsValue)
{
    const auto module = addGain ("Repeats", -4.5f);
    addKnob ("knob", "Repeats", 40.0f, 40.0f);
    openWindow (ui::EditorViewMode::operate);
    const auto rect = itemRect ("knob");
    ASSERT_TRUE (rect.hasArea());

    const auto far = onScreen (rect.x + rect.width + 400.0f, rect.y + 400.0f);
    const auto dial = onScreen (rect.x + rect.width / 2.0f - 22.0f, rect.y + 100.0f);
    capture ("canvas-slow-frames-knob");
    ASSERT_TRUE (xdo::moveTo (far));
    settle();
    ASSERT_TRUE (xdo::run ({ "mousemove", "--sync", juce::String (dial.x), juce::String (dial.y), "mousedown", "1" }));
    settle (4);
    EXPECT_FLOAT_EQ (gainOf (*module), -4.5f) << "a press changes no value";
    ASSERT_TRUE (xdo::release());
    settle (3);
    EXPECT_FLOAT_EQ (gainOf (*module), -4.5f);
    EXPECT_TRUE (submittedNames.empty()) << "and records no undo step";

    // Movement after a press still turns it: upwards and to the right raises the value.
    ASSERT_TRUE (xdo::press());
    settle();
    for (int step = 1; step <= 4; ++step)
    {
        ASSERT_TRUE (xdo::moveTo (juce::Point<int> (dial.x + 4 * step, dial.y - 12 * step)));
        settle (1);
    }
    ASSERT_TRUE (xdo::release());
    settle (3);
    EXPECT_GT (gainOf (*module), -4.5f) << "a drag after the press turns the knob";
}

// Two groups of three quick notches over a knob: six steps of the wheel's share of the range, each
// group one undo step, however the notches fall between the slow frames.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, EveryWheelNotchIsOneStepAndOneTurnIsOneUndoStep)
{
    const auto module = addGain ("Drive", 0.0f);
    addKnob ("knob", "Drive", 40.0f, 40.0f);
    addKnob ("far", "Drive", 40.0f, 1400.0f);   // makes the panel scroll
    auto* gain = module->findParameter ("gain");
    const auto range = gain->maximum.load() - gain->minimum.load();
    const auto start = gain->minimum.load() + 0.2f * range;
    gain->setFloatValue (start);
    openWindow (ui::EditorViewMode::operate);
    const auto rect = itemRect ("knob");
    ASSERT_TRUE (rect.hasArea());

    pointTo (rect.x + rect.width / 2.0f, rect.y + 80.0f);
    settle();
    for (int group = 1; group <= 2; ++group)
    {
        ASSERT_TRUE (xdo::run ({ "click", "--repeat", "3", "--delay", "60", "4" }));
        const auto expected = start + 0.3f * static_cast<float> (group) * range;
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (gainOf (*module) - expected) < 0.01f * range; }, 30000))
            << "group " << group << ": " << gainOf (*module) << " dB, expected " << expected;
        EXPECT_TRUE (pumpUntil ([&] { return submittedNames.size() == static_cast<std::size_t> (group); }, 30000))
            << "group " << group << " rests as one step";
        settle (3);
        EXPECT_EQ (submittedNames.size(), static_cast<std::size_t> (group)) << "one turn, one undo step";
    }

    // Away from the knob a notch scrolls the panel by its whole step.
    pointTo (rect.x + rect.width + 300.0f, 300.0f);
    settle();
    ASSERT_TRUE (xdo::click (5));
    EXPECT_TRUE (pumpUntil ([&]
    {
        const juce::ScopedLock lock (view->getModelLock());
        return canvas().getFrontPanelView().scrollY > 0.0f;
    }, 30000));
    settle();
    const juce::ScopedLock lock (view->getModelLock());
    EXPECT_NEAR (canvas().getFrontPanelView().scrollY, 58.0f, 0.5f) << "one notch, one step of the panel";
}

// The top bar's Menu popup closes on Escape, and Escapes that close it do not count toward the
// panic mute; with the inspector shown as well, one Escape closes the popup alone.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, EscapeClosesTheOpenMenuAndOnlyThat)
{
    openWindow (ui::EditorViewMode::editGraph);
    auto& node = addModuleThroughTheCanvas();
    const auto openMenu = [&]
    {
        pointTo (45.0f, 27.0f);
        ASSERT_TRUE (xdo::click());
        ASSERT_TRUE (pumpUntil ([&] { return canvas().isImGuiPopupOpen(); }, 30000)) << "the Menu popup opens";
    };

    openMenu();
    ASSERT_TRUE (xdo::key ("Escape"));
    EXPECT_TRUE (pumpUntil ([&] { return ! canvas().isImGuiPopupOpen(); }, 30000)) << "Escape closes the Menu";

    // Four quick Escapes: the first closes the menu, three more are no fourth in a row.
    openMenu();
    ASSERT_TRUE (xdo::run ({ "key", "--delay", "150", "Escape", "Escape", "Escape", "Escape" }));
    settle (4);
    EXPECT_FALSE (canvas().isImGuiPopupOpen());
    EXPECT_TRUE (panicMutes.empty()) << "closing the menu is no call for the panic mute";

    // The inspector and the menu: one Escape, one thing closed.
    canvas().showInspector (&node);
    settle();
    openMenu();
    ASSERT_TRUE (xdo::key ("Escape"));
    EXPECT_TRUE (pumpUntil ([&] { return ! canvas().isImGuiPopupOpen(); }, 30000));
    settle (3);
    EXPECT_TRUE (canvas().getOverlayWindowRects().inspector.hasArea()) << "the inspector stays for the next Escape";
    ASSERT_TRUE (xdo::key ("Escape"));
    EXPECT_TRUE (pumpUntil ([&] { return ! canvas().getOverlayWindowRects().inspector.hasArea(); }, 30000));
}

// A press on the graph right after an Escape closed a popup is the graph's, though no frame has
// drawn the popup gone yet.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, APressRightAfterEscapeClosedAPopupIsNotLost)
{
    openWindow (ui::EditorViewMode::editGraph);
    auto& node = addModuleThroughTheCanvas();
    node.setSelected (true);

    pointTo (45.0f, 27.0f);
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return canvas().isImGuiPopupOpen(); }, 30000)) << "the Menu popup opens";
    settle();
    // On the graph's empty background, away from the menu: a press there clears the selection.
    const auto background = onScreen (700.0f, 500.0f);
    ASSERT_TRUE (xdo::run ({ "key", "Escape", "mousemove", "--sync", juce::String (background.x), juce::String (background.y),
                             "click", "1" }));
    EXPECT_TRUE (pumpUntil ([&] { return ! node.isSelected(); }, 30000)) << "the press reached the graph";
    settle();
    EXPECT_FALSE (canvas().isImGuiPopupOpen());
    capture ("canvas-slow-frames-press-after-escape");
}

// The Patch Information's Category combo opens on the first click, however soon after the pointer
// arrived; one Escape closes its list alone, the next the Patch Information alone, and the
// inspector beside them stays for a third.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, TheCategoryComboOpensOnTheFirstClickAndEscapeClosesOneThing)
{
    openWindow (ui::EditorViewMode::editGraph);
    auto& node = addModuleThroughTheCanvas();
    canvas().showInspector (&node);
    settle();
    const auto inspectorShown = [&] { return canvas().getOverlayWindowRects().inspector.hasArea(); };
    ASSERT_TRUE (inspectorShown());

    for (const bool held : { true, false })
    {
        framesHeld = held;
        pointTo (146.0f, 27.0f);
        ASSERT_TRUE (xdo::click());
        ASSERT_TRUE (pumpUntil ([&] { return canvas().getImGuiOpenPopupCount() == 1; }, 30000)) << "the title opens the Patch Information";
        settle();
        if (held)
            capture ("canvas-slow-frames-patch-information-category");
        bool first = true;
        for (const auto* pauseSeconds : { "0", "0.15", "0.3", "0.05", "0", "0.1" })
        {
            // The first time straight from the title, then from the popup's lower part.
            if (! first)
                ASSERT_TRUE (xdo::moveTo (onScreen (400.0f, 420.0f)));
            first = false;
            settle (2);
            // The combo under the Category label, in the popup's middle.
            clickAfterArriving (500.0f, 262.0f, pauseSeconds);
            EXPECT_TRUE (pumpUntil ([&] { return canvas().getImGuiOpenPopupCount() == 2; }, 5000))
                << (held ? "held frames" : "frames as they come") << ", clicked " << pauseSeconds
                << " s after arriving: the first click opened the list";
            ASSERT_TRUE (xdo::key ("Escape"));
            EXPECT_TRUE (pumpUntil ([&] { return canvas().getImGuiOpenPopupCount() == 1; }, 30000));
            settle (3);
            EXPECT_EQ (canvas().getImGuiOpenPopupCount(), 1) << "one Escape closed the list and left the Patch Information";
            EXPECT_TRUE (inspectorShown());
        }
        ASSERT_TRUE (xdo::key ("Escape"));
        EXPECT_TRUE (pumpUntil ([&] { return canvas().getImGuiOpenPopupCount() == 0; }, 30000));
        settle (3);
        EXPECT_TRUE (inspectorShown()) << "the inspector stays for the next Escape";
    }
}

// The badge of a front-panel card that lies under the open Menu, clicked right after the Escape
// that closed the Menu: the click is the badge's, though the frame that closes the Menu still
// found the pointer over it. xdotool runs while the message thread waits for it, so the Escape and
// the click arrive while frames read the window connection: they must not wait in its queue, nor
// the Escape for a frame that OpenGL is still drawing, or the click acts frames late.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, AClickUnderTheMenuRightAfterEscapeClosedItActs)
{
    auto macro = Quorvane::Nimbrel::Processors::createProcessor ("MacroKnobProcessor", &graph);
    Quorvane::Loomwork::initialiseNewNode (*macro);
    macro->name = "Macro";
    macro->statusFlags |= Quorvane::Nimbrel::Processors::HostAutomationSourceProcessor::automationBadgeStatus;
    dynamic_cast<Quorvane::Nimbrel::Processors::HostAutomationSourceProcessor&> (*macro).setAutomationSlot (2);
    graph.addNode (macro);
    addKnob ("macro", "Macro", 20.0f, 20.0f, "value");
    openWindow (ui::EditorViewMode::operate);
    view->setBadgesShown (true);
    settle();
    const auto rect = itemRect ("macro");
    ASSERT_TRUE (rect.hasArea());
    const juce::Point<float> badge { rect.x + rect.width - 20.0f, rect.y + 47.0f };

    const auto target = onScreen (badge.x, badge.y);
    struct Case { bool heldFrames; bool pointerThereFirst; const char* pauseSeconds; };
    const Case cases[] = {
        { false, true, "0" }, { false, true, "0.03" }, { false, true, "0.06" }, { false, true, "0.1" }, { false, false, "0" },
        { true, true, "0" }, { true, true, "0.2" }, { true, true, "0.4" }, { true, true, "0.6" }, { true, false, "0" },
    };
    int lost = 0;
    for (const auto& c : cases)
    {
        framesHeld = c.heldFrames;
        pointTo (45.0f, 27.0f);
        ASSERT_TRUE (xdo::click());
        ASSERT_TRUE (pumpUntil ([&] { return canvas().isImGuiPopupOpen(); }, 30000)) << "the Menu popup opens";
        settle();
        if (c.pointerThereFirst)
        {
            // Over the Menu's Show Badges item, which has no submenu.
            ASSERT_TRUE (xdo::moveTo (target));
            settle();
            if (c.heldFrames && lost == 0)
                capture ("canvas-slow-frames-menu-over-the-panel");
            ASSERT_TRUE (xdo::run ({ "key", "Escape", "sleep", c.pauseSeconds, "click", "1" }));
        }
        else
        {
            ASSERT_TRUE (xdo::run ({ "key", "Escape", "sleep", c.pauseSeconds, "mousemove", "--sync", juce::String (target.x),
                                     juce::String (target.y), "click", "1" }));
        }
        settle (4);
        const bool acted = canvas().isImGuiPopupOpen();
        EXPECT_TRUE (acted) << (c.heldFrames ? "held frames" : "frames as they come") << ", pointer "
                            << (c.pointerThereFirst ? "there first" : "arriving") << ", clicked " << c.pauseSeconds
                            << " s after the Escape: the click opened the badge's slot popup";
        lost += acted ? 0 : 1;
        if (acted)
        {
            ASSERT_TRUE (xdo::key ("Escape"));
            ASSERT_TRUE (pumpUntil ([&] { return ! canvas().isImGuiPopupOpen(); }, 30000));
        }
        ASSERT_TRUE (xdo::moveTo (onScreen (600.0f, 600.0f)));
        settle();
    }
    EXPECT_EQ (lost, 0);
}

// Ctrl+A outside the Edit Graph view selects no module (a Delete back in the graph would remove
// them all); inside a text field it selects the field's text.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, ControlASelectsTextAndNeverTheUnseenGraph)
{
    openWindow (ui::EditorViewMode::editGraph);
    auto& node = addModuleThroughTheCanvas();
    node.setSelected (false);
    view->setFrontPanelViewMode (ui::EditorViewMode::operate);
    settle();
    pointTo (600.0f, 400.0f);
    ASSERT_TRUE (xdo::key ("ctrl+a"));
    settle (3);
    view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    settle (2);
    EXPECT_FALSE (node.isSelected()) << "Ctrl+A in Operate selected the module";

    // The Patch Information's tags field: Ctrl+A selects what was typed, the next letter replaces it.
    pointTo (146.0f, 27.0f);
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return canvas().isImGuiPopupOpen(); }, 30000)) << "the title opens the Patch Information";
    settle();
    capture ("canvas-slow-frames-patch-information");
    pointTo (500.0f, 316.0f);
    ASSERT_TRUE (xdo::click());
    settle();
    ASSERT_TRUE (xdo::run ({ "type", "--delay", "80", "ab cd" }));
    ASSERT_TRUE (xdo::key ("ctrl+a"));
    ASSERT_TRUE (xdo::run ({ "type", "x" }));
    EXPECT_TRUE (pumpUntil ([&]
    {
        const juce::ScopedLock lock (view->getModelLock());
        return std::string (canvas().getPatchInformationPopup().tagsBuffer.data()) == "x";
    }, 30000));
    const juce::ScopedLock lock (view->getModelLock());
    EXPECT_EQ (std::string (canvas().getPatchInformationPopup().tagsBuffer.data()), "x") << "Ctrl+A selected the field's text";
}

// The top bar's Menu, an item clicked up to 0.3 s after the pointer arrived on it (a frame may or
// may not have shown the pointer there by then): the item acts every time.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, AMenuItemClickedAMomentAfterThePointerArrivedActs)
{
    openWindow (ui::EditorViewMode::editGraph);
    for (const auto* pauseSeconds : { "0.3", "0", "0.3", "0.1", "0.3", "0.2" })
    {
        pointTo (45.0f, 27.0f);
        ASSERT_TRUE (xdo::click());
        ASSERT_TRUE (pumpUntil ([&] { return canvas().isImGuiPopupOpen(); }, 30000)) << "the Menu popup opens";
        settle();

        // The Module Browser item, under the file commands: it shows or hides the module dock.
        const bool expected = ! view->isModuleDockVisible();
        clickAfterArriving (70.0f, moduleBrowserItemY, pauseSeconds);
        EXPECT_TRUE (pumpUntil ([&] { return view->isModuleDockVisible() == expected; }, 30000))
            << "clicked " << pauseSeconds << " s after arriving: the item acted";
        EXPECT_TRUE (pumpUntil ([&] { return ! canvas().isImGuiPopupOpen(); }, 30000)) << "the menu closed";
        settle();
    }
}

// The pointer jumps onto a control's automation badge and clicks, at once or a moment later: the
// first click opens the badge's slot popup.
TEST_F (ImGuiCanvasSlowFrameInputWindowTest, TheFirstClickOnABadgeActs)
{
    auto macro = Quorvane::Nimbrel::Processors::createProcessor ("MacroKnobProcessor", &graph);
    Quorvane::Loomwork::initialiseNewNode (*macro);
    macro->name = "Macro";
    macro->statusFlags |= Quorvane::Nimbrel::Processors::HostAutomationSourceProcessor::automationBadgeStatus;
    dynamic_cast<Quorvane::Nimbrel::Processors::HostAutomationSourceProcessor&> (*macro).setAutomationSlot (2);
    graph.addNode (macro);
    addKnob ("macro", "Macro", 40.0f, 40.0f, "value");
    openWindow (ui::EditorViewMode::operate);
    view->setBadgesShown (true);
    settle();
    const auto rect = itemRect ("macro");
    ASSERT_TRUE (rect.hasArea());
    capture ("canvas-slow-frames-badge");

    // From far away and from the dial under the badge.
    const juce::Point<float> starts[] { { rect.x + rect.width + 400.0f, rect.y + 400.0f }, { rect.x + rect.width / 2.0f, rect.y + 100.0f } };
    for (const auto* pauseSeconds : { "0", "0.15", "0.3", "0.45" })
    for (const auto start : starts)
    {
        ASSERT_TRUE (xdo::moveTo (onScreen (start.x, start.y)));
        settle();
        ASSERT_FALSE (canvas().isImGuiPopupOpen());
        // The badge sits at the card's right, under its title band.
        clickAfterArriving (rect.x + rect.width - 20.0f, rect.y + 47.0f, pauseSeconds);
        EXPECT_TRUE (pumpUntil ([&] { return canvas().isImGuiPopupOpen(); }, 30000))
            << "clicked " << pauseSeconds << " s after arriving from " << start.toString() << ": the click opened the slot popup";
        ASSERT_TRUE (xdo::key ("Escape"));
        ASSERT_TRUE (pumpUntil ([&] { return ! canvas().isImGuiPopupOpen(); }, 30000));
        settle();
    }
}

} // namespace
} // namespace nimbrel::test

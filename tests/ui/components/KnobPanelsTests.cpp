// The knob panels in host nodes: the macro knob's slider (range, value text, one edit per drag
// framed by a host gesture, also when the panel is taken away mid-drag, restore on double click), the switch knob (one edit per toggle, at
// most one toggle per double click, its geometry), the control-math label and the knob that
// stands for a linked parameter.

#include "ModulePanelFixture.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/MacroKnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "ui/components/MacroSliderPanel.h"
#include "ui/components/OperationLabel.h"
#include "ui/components/ParameterSliderPanel.h"
#include "ui/components/SwitchKnobPanel.h"

#include "ComponentTestSupport.h"
#include "MessagePump.h"

#include <thread>

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

// Keeps one letter per host call, so a test can check the order and number of calls from a single
// string.
struct KnobPanelHostCalls : processors::IHostParameter
{
    void beginChangeGesture() override { kinds += 'b'; }
    // The value itself is dropped; these tests look only at where value calls fall between begin
    // and end.
    void setValueNotifyingHost (float) override { kinds += 'v'; }
    void endChangeGesture() override { kinds += 'e'; }
    std::string kinds;
};

using KnobPanelTest = ModulePanelTest;

TEST_F (KnobPanelTest, MacroSliderTakesItsRangeStepAndTextFromTheModule)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    // The panel is the host node's editor, so the node is shown and expanded first. panelOf gives
    // null for another panel type, hence the assertion before the panel is used.
    auto* panel = panelOf<ui::MacroSliderPanel> (showInHostNode (knob));
    ASSERT_NE (panel, nullptr);
    auto& slider = panel->getSlider();

    // shownMaximum stands apart from maximum because an empty or reversed range is widened: 5 .. 1
    // shows as 5 .. 6.
    struct Case { float minimum, maximum, step, value; double shownMaximum; double interval; const char* text; };
    const Case cases[] {
        { 0.0f, 1.0f, 0.25f, 0.25f, 1.0, 0.25, "0.25" },
        { 0.0f, 1.0f, 0.25f, 1.0f, 1.0, 0.25, "1" },
        { 0.0f, 4.0f, 0.1f, 0.3f, 4.0, 0.1, "0.3" },
        { 2.0f, 2.0f, 0.0f, 2.5f, 3.0, 0.0, "2.5" },             // min at or above max: [min, min + 1]
        { 5.0f, 1.0f, 0.0f, 5.0f, 6.0, 0.0, "5" },
        { 0.0f, 1.0f, 0.0f, 0.1234567f, 1.0, 0.0, "0.123" },     // no step: a thousandth of the range
    };
    for (const auto& c : cases)
    {
        knob->findParameter ("step")->setFloatValue (c.step);
        knob->findParameter ("min")->setFloatValue (c.minimum);
        knob->findParameter ("max")->setFloatValue (c.maximum);
        // Stored directly, so that 0.1234567 reaches the panel unrounded and the text check shows
        // the slider doing the shortening.
        knob->findParameter ("value")->value = c.value;
        panel->refresh();
        EXPECT_DOUBLE_EQ (slider.getMinimum(), c.minimum) << c.minimum << ".." << c.maximum;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), c.shownMaximum) << c.minimum << ".." << c.maximum;
        // A float step of 0.1 widens to about 0.1000000015 as a double, so an exact comparison
        // with 0.1 could not hold.
        EXPECT_NEAR (slider.getInterval(), c.interval, 1.0e-7) << c.step;
        // The step decides the decimals: the float 0.3 is slightly more than 0.3 as a double and
        // still reads "0.3", and a whole 1 loses its zeros. Without a step, 0 .. 1 gives
        // thousandths, so 0.1234567 reads "0.123".
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value << " step " << c.step;
    }
    EXPECT_TRUE (submittedNames.empty()) << "a refresh records nothing";

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::Rotary);
    // These settings are shared by the knobs rather than held by one panel. The fixture's TearDown
    // sets them back, so the linear drag does not carry over into later tests.
    ui::applyKnobInteractionSettings (0.1f, 0.1f, true);
    panel->refresh();
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << "linear drag at the next refresh";
}

// Plays the slider's part by calling the panel's drag callbacks by hand around the value changes,
// so no mouse input is needed.
TEST_F (KnobPanelTest, MacroSliderDragIsOneEditFramedByOneHostGesture)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    KnobPanelHostCalls host;
    knob->bindHostParameter (&host);
    // The value that undo has to bring back at the end.
    knob->findParameter ("value")->setFloatValue (0.2f);
    auto* panel = panelOf<ui::MacroSliderPanel> (showInHostNode (knob));
    ASSERT_NE (panel, nullptr);
    auto& slider = panel->getSlider();

    // What the slider reports for a drag: start, the values on the way, end.
    panel->sliderDragStarted (&slider);
    // The synchronous notification reaches the panel inside setValue, so the parameter can be
    // checked right after the loop without pumping messages.
    for (const auto value : { 0.4, 0.6, 0.8 })
        slider.setValue (value, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 0.8f) << "applied at once";
    EXPECT_TRUE (submittedNames.empty()) << "nothing is recorded during the drag";
    panel->sliderDragEnded (&slider);
    // Hands the module's host calls on, so it has to come before host.kinds is read.
    knob->drainHostCommands();

    ASSERT_EQ (parameterEdits(), 1u);
    // front() and back() are undefined on an empty string, so this has to stop the test first.
    ASSERT_FALSE (host.kinds.empty());
    EXPECT_EQ (host.kinds.front(), 'b');
    EXPECT_EQ (host.kinds.back(), 'e');
    EXPECT_NE (host.kinds.find ('v'), std::string::npos) << host.kinds;
    // With 'b' first and 'e' last, a single 'b' means the three moves share one gesture; a gesture
    // per move would give three.
    EXPECT_EQ (std::count (host.kinds.begin(), host.kinds.end(), 'b'), 1) << host.kinds;
    EXPECT_FALSE (panel->isDragActive());

    // Undo must go from 0.8 straight to 0.2, not to 0.6, which shows that the edit took its old
    // value at the start of the drag.
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 0.2f) << "the edit runs from 0.2 to 0.8";

    // A change outside a drag (a typed value) is an edit of its own.
    slider.setValue (0.5, juce::sendNotificationSync);
    // The count is of edits handed on, and undo does not lower it: one for the drag and one for
    // the typed value.
    EXPECT_EQ (parameterEdits(), 2u);
}

// Two ways to lose the panel during a drag. When only the view's contents go, the module is still
// in the graph and the move becomes an edit; when the node is removed too, only the host's gesture
// is left to close.
TEST_F (KnobPanelTest, MacroSliderTakenAwayMidDragClosesTheGestureAndKeepsTheMove)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    KnobPanelHostCalls host;
    knob->bindHostParameter (&host);
    knob->findParameter ("value")->setFloatValue (0.2f);

    // The view lets its contents go (a reload, another scope) in the middle of a drag: the move
    // is recorded before the panel goes, and the host's gesture is closed.
    {
        // The pointer is confined to this block because the panel must not be used once the view
        // has let its contents go.
        auto* panel = panelOf<ui::MacroSliderPanel> (showInHostNode (knob));
        ASSERT_NE (panel, nullptr);
        panel->sliderDragStarted (&panel->getSlider());
        panel->getSlider().setValue (0.7, juce::sendNotificationSync);
        // sliderDragEnded is never called here, so clearing the view has to finish the drag by
        // itself.
        view->clearViewContents();
    }
    knob->drainHostCommands();
    EXPECT_EQ (host.kinds.front(), 'b');
    EXPECT_EQ (host.kinds.back(), 'e') << host.kinds;
    ASSERT_EQ (parameterEdits(), 1u);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 0.2f) << "the move is one undoable step";

    // The node itself goes mid-drag (its module deleted): the gesture closes, and there is no
    // module left in the graph to record an edit for.
    host.kinds.clear();
    {
        // The same module gets a new host node and panel in the emptied view; the host binding
        // made above still holds.
        auto* panel = panelOf<ui::MacroSliderPanel> (showInHostNode (knob));
        ASSERT_NE (panel, nullptr);
        panel->sliderDragStarted (&panel->getSlider());
        panel->getSlider().setValue (0.9, juce::sendNotificationSync);
        // Held for the removal and released at the end of the block, before messages are pumped.
        const juce::ScopedLock lock (view->modelLock);
        // The test's own shared pointer keeps the module alive after it leaves the graph, so its
        // host calls can still be drained below.
        ASSERT_TRUE (view->removeNodeAndComponent (knob->id));
    }
    // Lets anything the removal posted run before the gesture is checked.
    pumpPendingMessages();
    knob->drainHostCommands();
    EXPECT_EQ (host.kinds.back(), 'e') << host.kinds;
    // Equal counts rule out a gesture left open or closed twice.
    EXPECT_EQ (std::count (host.kinds.begin(), host.kinds.end(), 'b'), std::count (host.kinds.begin(), host.kinds.end(), 'e'));
    // Still the one edit from the first half; the move to 0.9 added none.
    EXPECT_EQ (parameterEdits(), 1u);
}

TEST_F (KnobPanelTest, MacroSliderDoubleClickRestoresOnlyWhatIsStored)
{
    auto knob = addPanelModule<processors::MacroKnobProcessor> ("MacroKnobProcessor");
    auto* panel = panelOf<ui::MacroSliderPanel> (showInHostNode (knob));
    ASSERT_NE (panel, nullptr);
    auto& slider = panel->getSlider();
    // The last argument is the click count; 2 makes this the second press of a double click.
    const auto doubleClick = mouseEventAt (slider, slider.getLocalBounds().getCentre().toFloat(), 2);

    installRestoreHook (std::nullopt);
    EXPECT_FALSE (slider.onDoubleClick (doubleClick)) << "nothing stored: the click stays an ordinary press";
    // The hook notes the keys before it answers, so this shows that the slider asked even though
    // nothing was stored.
    EXPECT_EQ (restoredKeys, std::vector<std::string> { "value" });

    installRestoreHook (0.75f);
    EXPECT_TRUE (slider.onDoubleClick (doubleClick));
    // 0.75 is exact in both float and double, so the comparison needs no tolerance.
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.75);
    EXPECT_EQ (parameterEdits(), 1u) << "the restore is one undoable edit";
}

TEST_F (KnobPanelTest, SwitchToggleIsOneEditAndADoubleClickTogglesAtMostOnce)
{
    auto knob = addPanelModule<processors::SwitchKnobProcessor> ("SwitchKnobProcessor");
    KnobPanelHostCalls host;
    knob->bindHostParameter (&host);
    // Starts at On, so the first press has to lead to Off.
    knob->findParameter ("value")->setFloatValue (1.0f);
    auto* panel = panelOf<ui::SwitchKnobPanel> (showInHostNode (knob));
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isOpaque());
    ASSERT_TRUE (panel->showsOn());

    // The press alone toggles; no release is sent.
    panel->mouseDown (mouseEventAt (*panel, { 30.0f, 30.0f }));
    knob->drainHostCommands();
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 0.0f);
    EXPECT_FALSE (panel->showsOn());
    EXPECT_EQ (parameterEdits(), 1u) << "On to Off is one edit";
    EXPECT_EQ (host.kinds.front(), 'b');
    EXPECT_EQ (host.kinds.back(), 'e');
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (knob->findParameter ("value")->value, 1.0f);
    // Undo changes the module's value, and the refresh brings the panel in line before it is asked
    // again.
    panel->refresh();
    EXPECT_TRUE (panel->showsOn());

    // A double click with nothing stored: the first press toggles, the second does not undo it.
    installRestoreHook (std::nullopt);
    // Earlier edits stay counted even when undone, so the double click is measured against this
    // number.
    const auto before = parameterEdits();
    panel->mouseDown (mouseEventAt (*panel, { 30.0f, 30.0f }, 1));
    // The hook answers that nothing is stored, and the switch must stay Off; a second toggle here
    // would turn it back On.
    panel->mouseDown (mouseEventAt (*panel, { 30.0f, 30.0f }, 2));
    EXPECT_FALSE (panel->showsOn());
    EXPECT_EQ (parameterEdits(), before + 1) << "one toggle, one undo step";

    // With a stored value the second press restores it.
    installRestoreHook (1.0f);
    panel->mouseDown (mouseEventAt (*panel, { 30.0f, 30.0f }, 2));
    EXPECT_TRUE (panel->showsOn());
    EXPECT_EQ (restoredKeys, std::vector<std::string> { "value" });
}

TEST (SwitchGeometry, TrackAndThumbFollowThePanelSize)
{
    struct Case { float w, h; bool on; juce::Rectangle<float> track, thumb; };
    // The track is centred in the panel and the thumb sits 4 inside it: a track 42 high gives a
    // thumb of 34. Off puts it at 104 + 4 = 108, On at 104 + 92 - 4 - 34 = 158. At 100 x 60 a
    // margin of 18 leaves a track of 64 x 24; at 36 x 36 it leaves nothing, and the thumb stays 8
    // wide about the centre.
    const Case cases[] {
        { 36.0f, 36.0f, false, { 18.0f, 18.0f, 0.0f, 0.0f }, { 14.0f, 14.0f, 8.0f, 8.0f } },   // empty track, least thumb
        { 300.0f, 200.0f, false, { 104.0f, 79.0f, 92.0f, 42.0f }, { 108.0f, 83.0f, 34.0f, 34.0f } },
        { 300.0f, 200.0f, true, { 104.0f, 79.0f, 92.0f, 42.0f }, { 158.0f, 83.0f, 34.0f, 34.0f } },
        { 100.0f, 60.0f, true, { 18.0f, 18.0f, 64.0f, 24.0f }, { 62.0f, 22.0f, 16.0f, 16.0f } },
    };
    for (const auto& c : cases)
    {
        const auto geometry = ui::layoutSwitch ({ 0.0f, 0.0f, c.w, c.h }, c.on);
        EXPECT_EQ (geometry.track, c.track) << c.w << "x" << c.h;
        EXPECT_EQ (geometry.thumb, c.thumb) << c.w << "x" << c.h << (c.on ? " on" : " off");
    }
}

TEST_F (KnobPanelTest, ControlMathLabelFollowsTheOperation)
{
    auto math = addPanelModule<processors::BinaryControlMathProcessor> ("BinaryControlMathProcessor");
    auto* host = showInHostNode (math);
    auto* panel = panelOf<ui::OperationLabel> (host);
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isOpaque());
    EXPECT_EQ (math->shortName(), "<add>");
    // A fixed size keeps both pictures equally large, so they can be compared pixel by pixel.
    panel->setSize (120, 40);
    const auto added = panel->createComponentSnapshot (panel->getLocalBounds());

    auto* operation = math->findParameter ("operation");
    ASSERT_TRUE (operation->setIntValue (2));
    // Setting the value and announcing it are separate steps; the fixture's restore hook makes the
    // same pair of calls.
    math->dispatchParameterChange (operation, ChangeOrigin::userEdit);
    EXPECT_EQ (math->shortName(), "<mul>");
    panel->refresh();
    EXPECT_GT (countDifferentPixels (added, panel->createComponentSnapshot (panel->getLocalBounds()), 40), 0)
        << "the label is drawn anew from the module";
}

TEST_F (KnobPanelTest, KnobPanelShowsAndSetsTheLinkedParameter)
{
    auto target = addNode (graph, {}, "Amp", [] (TestNode& n) { n.addFloatParameter ("gain", "Gain", "dB", true, -96.0f, 48.0f, 0.0f); });
    auto knob = addPanelModule<processors::KnobProcessor> ("KnobProcessor");
    knob->findParameter ("step")->setFloatValue (0.5f);
    // This cable is what links the knob to the gain; the panel finds its parameter through it.
    ASSERT_TRUE (graph.connect (knob->outputPort().pinId(), target->findParameter ("gain")->pinId).has_value());
    auto* host = showInHostNode (knob);
    auto* panel = panelOf<ui::ParameterSliderPanel> (host);
    ASSERT_NE (panel, nullptr);
    // The bounds checked below are worked out from this size.
    panel->setSize (150, 150);
    panel->refresh();

    auto& slider = panel->getSlider();
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -96.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 48.0);
    // The range comes from the linked gain, but the interval is the knob's own step.
    EXPECT_DOUBLE_EQ (slider.getInterval(), 0.5);
    EXPECT_EQ (slider.getTextFromValue (-3.5), "-3.5");
    EXPECT_EQ (panel->getNameText(), "Gain");
    EXPECT_EQ (panel->getUnitText().value_or (""), "dB");
    // The 90 % area starts at 7.5; with a name the slider starts 17 + 2 below its top (halves round
    // to even).
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (10, 26, 129, 114));

    // Steps count from the minimum: -3.3 is 185.4 steps of 0.5 above -96, which rounds to 185 and
    // gives -3.5.
    slider.setValue (-3.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (target->findParameter ("gain")->value, -3.5f) << "set through the knob, on its step";
    // Unlike the macro slider, where a change outside a drag is recorded as an edit.
    EXPECT_TRUE (submittedNames.empty()) << "the panel records no edit itself";

    // Without its cable the knob stands for nothing: the texts go and edits are dropped.
    graph.disconnectPin (knob->outputPort().pinId());
    panel->refresh();
    EXPECT_TRUE (panel->getNameText().isEmpty());
    EXPECT_FALSE (panel->getUnitText().has_value());
    // 90 % of 150 is 135, starting at 7.5, which rounds to the even 8; with the name shown, 26.5
    // went to 26.
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (8, 8, 135, 135)) << "the slider fills the 90 % area";
    slider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (target->findParameter ("gain")->value, -3.5f);
}

TEST_F (KnobPanelTest, LostTargetNoticeFromAnotherThreadIsPostedToTheMessageThread)
{
    auto knob = addPanelModule<processors::KnobProcessor> ("KnobProcessor");
    std::vector<bool> onMessageThread;
    knob->statusChangedCallback = [&] { onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread()); };

    std::thread renderThread ([&] { ui::notifyKnobLostTarget (*knob); });
    // Joining first means that anything run on the calling thread is already in the vector, and
    // that reading it does not race with that thread.
    renderThread.join();
    EXPECT_TRUE (onMessageThread.empty()) << "nothing runs on the calling thread";
    // The test itself runs on the message thread, so the posted call can only arrive while
    // messages are pumped here.
    ASSERT_TRUE (pumpUntil ([&] { return ! onMessageThread.empty(); }));
    EXPECT_EQ (onMessageThread, std::vector<bool> { true });

    ui::notifyKnobLostTarget (*knob);
    // No messages are pumped in between, so the second entry can only come from a direct call.
    EXPECT_EQ (onMessageThread.size(), 2u) << "on the message thread it is told at once";
}

} // namespace
} // namespace nimbrel::test

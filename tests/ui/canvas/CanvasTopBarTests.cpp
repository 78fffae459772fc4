// The canvas's top bar: the toolbar's room and its overflow, variant stepping over both ends, and
// the mix knob's host gestures, which the frame only posts (begin, values, end, in that order)
// and which the canvas closes when it goes while one is open.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasTopBar.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

//==============================================================================
TEST (TopBarToolbarPlan, ShowsWhatFitsAndOverflowsTheRestOnlyWhenTheOverflowButtonFits)
{
    // The action numbers are compared in drawing order, so each row checks the order as well as
    // the split. The name is printed on failure, because the loop would not tell otherwise which
    // row broke.
    struct Case
    {
        const char* name;
        float width;
        int slots;
        std::vector<int> shownActions;
        std::vector<int> overflowActions;
        bool overflowButton;
    };
    // A button takes 30 pixels and the gap after it 4, so n slots need 34 n - 4 pixels: seven need
    // 234, and 230 holds only six. When not all seven fit, one slot goes to the overflow button,
    // so six slots show five actions and leave two for the popup. Below 30 pixels there is no
    // slot; the plan then still names the two pinned actions, with an empty overflow list and no
    // button.
    const Case cases[] = {
        { "a wide bar shows all seven", 436.0f, 12, { 23, 24, 20, 1, 0, 22, 21 }, {}, false },
        { "exactly seven slots", 234.0f, 7, { 23, 24, 20, 1, 0, 22, 21 }, {}, false },
        { "one short of seven", 230.0f, 6, { 23, 24, 20, 1, 0 }, { 22, 21 }, true },
        { "three slots: pinned and the overflow", 100.0f, 3, { 23, 24 }, { 20, 1, 0, 22, 21 }, true },
        { "two slots: undo and the overflow with the rest", 97.0f, 2, { 23 }, { 24, 20, 1, 0, 22, 21 }, true },
        { "one slot: the overflow reaches everything", 36.0f, 1, {}, { 23, 24, 20, 1, 0, 22, 21 }, true },
        { "too narrow for a button keeps the pinned", 20.0f, 0, { 23, 24 }, {}, false },
        { "right before left", -50.0f, 0, { 23, 24 }, {}, false },
    };

    for (const auto& c : cases)
    {
        // The arguments are the two edges, not a width. With a width of -50 the right edge lies at
        // 50, left of the start at 100.
        const auto plan = ui::planTopBarToolbar (100.0f, 100.0f + c.width);
        std::vector<int> shown, overflowed;
        // The plan holds positions in topBarToolbarEntries, so they are turned into action numbers
        // before the comparison.
        for (const auto index : plan.shown)
            shown.push_back (ui::topBarToolbarEntries[index].action);
        for (const auto index : plan.overflowed)
            overflowed.push_back (ui::topBarToolbarEntries[index].action);
        EXPECT_EQ (plan.slots, c.slots) << c.name;
        EXPECT_EQ (shown, c.shownActions) << c.name;
        EXPECT_EQ (overflowed, c.overflowActions) << c.name;
        EXPECT_EQ (plan.hasOverflowButton, c.overflowButton) << c.name;
    }
}

TEST (TopBarToolbarPlan, TheLayoutsToolbarRoomAtTypicalWidths)
{
    // The graph view's own numbers: a 1200-pixel bar in the Edit Graph view with variants.
    ui::TopBarLayoutInput input;
    // 1200 - 10 - 315 - 439 leaves 436 pixels, the width of the first row in the table above.
    // Twelve slots take 12 * 34 - 4 = 404 of them; a thirteenth would need 438.
    input.bar = { 0.0f, 0.0f, 1200.0f, 54.0f };
    input.rightLimit = 1190.0f;
    input.hasVariantSelector = true;
    input.isEditGraphView = true;
    const auto wide = ui::computeTopBarLayout (input);
    EXPECT_EQ (ui::planTopBarToolbar (wide.leftEnd, wide.toolbarRight).slots, 12);

    // The right limit is an input of its own and does not follow the bar's width, so both change
    // together, here and below, with the same 10 pixels between them.
    input.bar.width = 800.0f;
    input.rightLimit = 790.0f;
    const auto medium = ui::computeTopBarLayout (input);
    const auto mediumPlan = ui::planTopBarToolbar (medium.leftEnd, medium.toolbarRight);
    EXPECT_EQ (mediumPlan.slots, 1) << "800 - 10 - 315 - 439 leaves 36 pixels";
    EXPECT_TRUE (medium.showsToolbar()) << "the editor's narrowest still reaches undo, redo and the file commands";
    EXPECT_TRUE (mediumPlan.hasOverflowButton);
    // The single slot belongs to the overflow button, so the popup has to carry every entry, the
    // pinned ones included.
    EXPECT_EQ (mediumPlan.overflowed.size(), ui::topBarToolbarEntries.size());

    input.bar.width = 400.0f;
    input.rightLimit = 390.0f;
    const auto narrow = ui::computeTopBarLayout (input);
    EXPECT_FALSE (narrow.showsToolbar());
    EXPECT_FALSE (narrow.showsTitleGroup()) << "the title group gives way to the right-hand cluster";
}

//==============================================================================
TEST (TopBarVariantStep, WrapsThroughBaseAtBothEnds)
{
    // The Base and the two variants form a ring: Base, Bright, Dark. The Base is not in the vector
    // and comes back as "Default". Counted from 0, a step forward from Dark goes from 2 to 3,
    // which wraps to 0, the Base.
    ui::TopBarStatus status;
    status.hasDocument = true;
    status.hasVariantSelector = true;
    status.variants = { { "Bright", {} }, { "Dark", {} } };

    struct Case
    {
        const char* active;
        int direction;
        const char* expected;
    };
    const Case cases[] = {
        { "Dark", 1, "Default" },     // past the last variant comes the Base
        { "Default", -1, "Dark" },    // before the Base the last variant
        { "Default", 1, "Bright" },
        { "", 1, "Bright" },          // an unnamed active variant is the Base
        { "Bright", -1, "Default" },
        { "Bright", -7, "Default" },  // any negative step is one back
        { "Gone", 1, "Bright" },      // a name no variant has counts as the Base
    };

    for (const auto& c : cases)
    {
        status.activeVariantName = c.active;
        const auto stepped = ui::topBarVariantStep (status, c.direction);
        // The optional is dereferenced next, which is undefined when it is empty, so a missing
        // step stops the test here.
        ASSERT_TRUE (stepped.has_value()) << c.active << " " << c.direction;
        EXPECT_EQ (*stepped, juce::String (c.expected)) << c.active << " " << c.direction;
    }

    // From here one condition fails at a time while the other two hold, so each refusal has a
    // single possible cause. That is why the variants and the selector flag are put back before
    // the next one is taken away.
    status.variants.clear();
    EXPECT_FALSE (ui::topBarVariantStep (status, 1).has_value()) << "nothing to step through";
    status.variants = { { "Bright", {} } };
    status.hasVariantSelector = false;
    EXPECT_FALSE (ui::topBarVariantStep (status, 1).has_value()) << "no way to select";
    status.hasVariantSelector = true;
    status.hasDocument = false;
    EXPECT_FALSE (ui::topBarVariantStep (status, 1).has_value()) << "no document";
}

//==============================================================================
// The toolbar and its overflow popup queue graph commands with the graph position of the button
// they came from; nothing runs in the frame.
class TopBarToolbarDrawTest : public ::testing::Test
{
protected:
    TopBarToolbarDrawTest()
    {
        // toolbarActions runs parallel to topBarToolbarEntries: index 0 is action 23, index 1 is
        // action 24. All start enabled, and a test switches off what it needs.
        for (std::size_t i = 0; i < ui::topBarToolbarEntries.size(); ++i)
            status.toolbarActions[i] = { true, false, "Action " + juce::String (ui::topBarToolbarEntries[i].action) };
    }

    // The areas are laid out again after the bounds change, so that the next frame draws with this
    // width and not with the one before.
    void setBarWidth (float width)
    {
        host.layout.bounds = { 0.0f, 0.0f, width, 600.0f };
        host.layoutAreas();
    }

    // The TopBarFrame is built anew for each frame while the bar lives on, so whatever has to last
    // from a press to its release cannot sit in the frame description. The command callback only
    // records.
    void frame()
    {
        imgui.frame ([&] (ImDrawList&)
        {
            ui::TopBarFrame topBarFrame { host, status };
            topBarFrame.idSuffix = "2";
            topBarFrame.queueGraphCommand = [this] (int command, juce::Point<float> at) { queued.push_back ({ command, at }); };
            bar.draw (topBarFrame);
        });
    }

    // Movement, press and release get a frame each. An ImGui button reacts by default when it is
    // released over the item it was pressed on, so it has to see the pointer there first.
    void clickAt (ImVec2 point)
    {
        imgui.setPointer (point);
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
    }

    ImGuiHeadless imgui { { 1200.0f, 600.0f } };
    FakeGraphCanvasHost host;
    ui::TopBarStatus status;
    ui::CanvasTopBar bar;
    std::vector<std::pair<int, juce::Point<float>>> queued;
};

TEST_F (TopBarToolbarDrawTest, AButtonQueuesItsCommandAtItsCentre)
{
    setBarWidth (1200.0f);
    // getLastLayout describes the last frame drawn, so one frame has to run before positions can
    // be read from it.
    frame();
    const auto left = bar.getLastLayout().leftEnd;
    const auto cy = bar.getLastLayout().centreY;
    // Slots are 34 pixels apart and a button's centre is 15 pixels in, so the second centre lies
    // at leftEnd + 49.
    clickAt ({ left + 34.0f + 15.0f, cy });   // the second slot: Redo

    ASSERT_EQ (queued.size(), 1u);
    // The queued number is the entry's action plus 100: action 24 gives 124 here, and action 1
    // gives 101 in the overflow test.
    EXPECT_EQ (queued[0].first, 124);
    EXPECT_EQ (queued[0].second, host.viewToGraph ({ left + 34.0f + 15.0f, cy }));

    // A disabled action cannot be clicked.
    status.toolbarActions[0].enabled = false;
    // Index 0 is the first slot, centred 15 pixels in. The count of 1 below is what the click on
    // Redo left.
    clickAt ({ left + 15.0f, cy });
    EXPECT_EQ (queued.size(), 1u);
}

TEST_F (TopBarToolbarDrawTest, TheOverflowPopupOffersTheRestAtTheOverflowButtonsCentre)
{
    // Without variants the toolbar runs from 299 (after the dock toggle) to 724 - 10 - 315 = 399:
    // three slots, the two pinned and the overflow button.
    setBarWidth (724.0f);
    frame();
    const auto& layout = bar.getLastLayout();
    ASSERT_EQ (ui::planTopBarToolbar (layout.leftEnd, layout.toolbarRight).slots, 3);
    // The overflow button takes the last of the three slots, two pitches in. The 100 pixels of
    // room just cover the 98 that three slots need.
    const ImVec2 overflowCentre { layout.leftEnd + 2 * 34.0f + 15.0f, layout.centreY };
    clickAt (overflowCentre);
    EXPECT_TRUE (queued.empty()) << "opening the popup queues nothing";

    auto& g = *ImGui::GetCurrentContext();
    // The popup's place is not read from the bar's layout but from ImGui's internal popup stack,
    // so the stack entry and its window are checked before they are used.
    ASSERT_EQ (g.OpenPopupStack.Size, 1) << "More actions is open";
    const auto* popup = g.OpenPopupStack[0].Window;
    ASSERT_NE (popup, nullptr);
    // The popup's rows are spaced by the theme's popupSpacingY. One and a half pitches below the
    // padding is the middle of the second row; the overflow list starts with action 20, so that
    // row is action 1.
    const auto rowPitch = ImGui::GetTextLineHeight() + host.theme.popupSpacingY;
    clickAt ({ popup->Pos.x + 30.0f, popup->Pos.y + popup->WindowPadding.y + rowPitch * 1.5f });   // the second: Save

    ASSERT_EQ (queued.size(), 1u);
    EXPECT_EQ (queued[0].first, 101);
    // The pointer was on the popup's row, yet the position handed over is that of the overflow
    // button.
    EXPECT_EQ (queued[0].second, host.viewToGraph ({ overflowCentre.x, overflowCentre.y }));
}

//==============================================================================
// A processor that only owns the plug-in's mix parameter, so that its gestures are real ones.
class MixOnlyProcessor final : public juce::AudioProcessor
{
public:
    // Each raw pointer is taken before release() hands the parameter to addParameter, which owns
    // it from then on. The pointers stay valid as long as the processor lives.
    MixOnlyProcessor()
    {
        auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "plugin_mix", 1 }, "Mix",
                                                                      juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f);
        mix = parameter.get();
        addParameter (parameter.release());
        // 0.5 differs from the default of 1.0, so a reset to the default shows as a change. It is
        // set before any listener is attached, so no test hears it.
        mix->setValueNotifyingHost (0.5f);
        auto kill = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "plugin_kill_dsp", 1 }, "Kill DSP", false);
        killDsp = kill.get();
        addParameter (kill.release());
    }

    // These overrides give the base class the least it needs for the processor to be instantiated;
    // processBlock leaves its buffers as they are.
    const juce::String getName() const override { return "MixOnly"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterBool* killDsp = nullptr;
};

// What the host hears of the parameter, in order: "begin", "end" or the value set.
struct HostHearing : juce::AudioProcessorParameter::Listener
{
    // The value arrives normalised and is written with three decimals, so 1 is heard as "1.000"
    // and can be compared as text.
    void parameterValueChanged (int, float value) override { events.push_back (juce::String (value, 3)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    // Gestures and values share one list, because their order relative to each other is what the
    // tests check.
    std::vector<juce::String> events;
};

class TopBarMixKnobTest : public ::testing::Test
{
protected:
    TopBarMixKnobTest()
    {
        host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 600.0f };
        host.layoutAreas();
        host.mixParameter = processor.mix;
        processor.mix->addListener (&hearing);
        // The poster fills a vector and runs nothing, so a test decides when, or whether, the
        // bar's calls reach the parameter.
        bar.setPoster ([this] (std::function<void()> call) { posted.push_back (std::move (call)); });
    }

    // hearing is declared after processor and therefore destroyed before it, so it has to be off
    // the parameter's listener list by then.
    ~TopBarMixKnobTest() override { processor.mix->removeListener (&hearing); }

    void frame()
    {
        imgui.frame ([&] (ImDrawList&)
        {
            ui::TopBarFrame topBarFrame { host, status };
            topBarFrame.idSuffix = "1";
            // A request to freeze is only noted; status.mixFrozen stays as the test set it.
            topBarFrame.setMixFrozen = [this] (bool frozen) { frozenRequests.push_back (frozen); };
            bar.draw (topBarFrame);
        });
    }

    // Runs what was posted, as the message thread would; the calls of one frame in their order.
    void deliver()
    {
        // The calls are taken out first, so one that posts again adds to the emptied list, for the
        // next deliver(), and does not disturb the loop. clear() is there because the content of a
        // moved-from vector is unspecified.
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }

    // The knob's place comes from the last frame's layout, so frame() has to run before the first
    // call.
    ImVec2 knobCentre() const
    {
        const auto knob = bar.getLastLayout().mixKnob;
        return { knob.x + knob.width * 0.5f, knob.y + knob.height * 0.5f };
    }

    // Each of these helpers changes one input and draws one frame, so a test reads as a sequence
    // of frames.
    void press() { imgui.input().pressButton (0); frame(); }
    void release() { imgui.input().releaseButton (0); frame(); }
    void moveTo (ImVec2 point) { imgui.setPointer (point); frame(); }

    ImGuiHeadless imgui { { 1200.0f, 600.0f } };
    FakeGraphCanvasHost host;
    ui::TopBarStatus status;
    MixOnlyProcessor processor;
    HostHearing hearing;
    ui::CanvasTopBar bar;
    std::vector<std::function<void()>> posted;
    std::vector<bool> frozenRequests;
};

TEST_F (TopBarMixKnobTest, ADragIsPostedAsBeginValuesAndEndInOrder)
{
    frame();
    moveTo (knobCentre());
    press();
    moveTo ({ knobCentre().x + 40.0f, knobCentre().y - 30.0f });
    moveTo ({ knobCentre().x + 60.0f, knobCentre().y - 60.0f });
    release();

    EXPECT_TRUE (hearing.events.empty()) << "the frames only post: the host hears nothing on the render thread";
    EXPECT_FLOAT_EQ (processor.mix->get(), 0.5f);
    ASSERT_FALSE (posted.empty());

    deliver();
    ASSERT_GE (hearing.events.size(), 3u);
    EXPECT_EQ (hearing.events.front(), "begin");
    EXPECT_EQ (hearing.events.back(), "end");
    // The first and last events alone would also fit two gestures in a row, so both kinds are
    // counted.
    EXPECT_EQ (std::count (hearing.events.begin(), hearing.events.end(), "begin"), 1);
    EXPECT_EQ (std::count (hearing.events.begin(), hearing.events.end(), "end"), 1);
    EXPECT_NE (processor.mix->get(), 0.5f) << "the values between them reached the parameter";
    EXPECT_FALSE (bar.isMixGestureOpen());
}

// The pointer jumps onto the dial's lower left and presses in the same frame: the press keeps the
// value; the first movement after it turns the knob to the pointer's angle on the dial, which is
// no jump of more than half the range.
TEST_F (TopBarMixKnobTest, APressKeepsTheValueAndTheFirstMovementTurnsToThePointersAngle)
{
    frame();
    // The pointer goes far off the dial first, so that it arrives and presses together afterwards,
    // with no hovering in between.
    moveTo ({ knobCentre().x + 300.0f, knobCentre().y + 200.0f });
    // Screen y grows downwards, hence the minus: angle 0 is above the centre and 0.5 pi to its
    // right. At radius 12, 1.25 pi gives about (-8.5, +8.5), the lower left.
    const auto dialPoint = [&] (float dialAngle, float radius) {   // from straight up, clockwise
        return ImVec2 { knobCentre().x + radius * std::sin (dialAngle), knobCentre().y - radius * std::cos (dialAngle) };
    };
    constexpr float pi = 3.14159265f;
    imgui.setPointer (dialPoint (1.25f * pi, 12.0f));
    imgui.input().pressButton (0);
    frame();
    // The button is held for one more frame with the pointer still, which must not count as
    // movement either.
    frame();
    deliver();
    EXPECT_FLOAT_EQ (processor.mix->get(), 0.5f) << "a press changes no value";

    moveTo (dialPoint (0.4f * pi, 12.0f));
    deliver();
    // The new angle alone decides the value; where the press landed plays no part. A sweep of 1.6
    // pi centred on straight up gives 0.5 + 0.4 / 1.6 = 0.75.
    EXPECT_NEAR (processor.mix->get(), 0.75f, 0.02f) << "the first movement takes the pointer's angle";
    release();
    deliver();
    EXPECT_EQ (hearing.events.back(), "end");
}

TEST_F (TopBarMixKnobTest, ClosingWithAGestureOpenEndsItOnceAndDropsWhatCameTooLate)
{
    frame();
    moveTo (knobCentre());
    press();
    moveTo ({ knobCentre().x + 40.0f, knobCentre().y - 30.0f });
    // Delivering here is what separates this test from the next: the host has heard the beginning,
    // so it is owed an end.
    deliver();
    ASSERT_EQ (hearing.events.front(), "begin");
    ASSERT_TRUE (bar.isMixGestureOpen());

    // The editor closes now: the canvas ends the gesture the host was told of.
    bar.closeOpenGestures();
    // No deliver() comes before this check, because closing sends the end directly and does not
    // post it.
    EXPECT_EQ (hearing.events.back(), "end");
    const auto heard = hearing.events.size();

    bar.closeOpenGestures();
    EXPECT_EQ (hearing.events.size(), heard) << "ended once";

    // A release that the frames post afterwards ends nothing more.
    release();
    deliver();
    EXPECT_EQ (std::count (hearing.events.begin(), hearing.events.end(), "end"), 1);
}

TEST_F (TopBarMixKnobTest, ClosingBeforeTheBeginningArrivedSendsNoEnd)
{
    frame();
    moveTo (knobCentre());
    press();
    ASSERT_FALSE (posted.empty()) << "the beginning is on its way";

    // The beginning still waits in posted. Had deliver() run first, as in the test above, the same
    // call would send an end.
    bar.closeOpenGestures();
    posted.clear();   // the canvas is gone: its poster drops what was still queued
    EXPECT_TRUE (hearing.events.empty()) << "no end for a gesture the host never saw begin";
}

TEST_F (TopBarMixKnobTest, ADragLostWithTheContextIsEndedAndTheNextDragStartsAfresh)
{
    frame();
    moveTo (knobCentre());
    press();
    moveTo ({ knobCentre().x + 40.0f, knobCentre().y - 30.0f });
    // Nothing has been delivered yet, so the host hears of the lost drag only from deliver()
    // below, while the bar counts the gesture as closed straight away.
    bar.abandonFrameState();   // the OpenGL context closes under the drag
    EXPECT_FALSE (bar.isMixGestureOpen());
    release();
    deliver();
    ASSERT_FALSE (hearing.events.empty());
    EXPECT_EQ (hearing.events.back(), "end");

    // Emptied so that the first and last events checked below belong to the second drag alone.
    hearing.events.clear();
    moveTo (knobCentre());
    press();
    moveTo ({ knobCentre().x - 30.0f, knobCentre().y + 20.0f });
    release();
    deliver();
    ASSERT_GE (hearing.events.size(), 3u);
    EXPECT_EQ (hearing.events.front(), "begin");
    EXPECT_EQ (hearing.events.back(), "end");
}

TEST_F (TopBarMixKnobTest, TheDspSwitchTogglesInOneGestureAndIsDisabledWithoutItsParameter)
{
    // This listener is local and dies before the processor, so it is removed again at the end of
    // the test.
    HostHearing killHearing;
    processor.killDsp->addListener (&killHearing);
    host.killDspParameter = processor.killDsp;
    frame();
    const auto button = bar.getLastLayout().killDspButton;
    const ImVec2 centre { button.x + button.width * 0.5f, button.y + button.height * 0.5f };
    moveTo (centre);
    press();
    release();
    EXPECT_TRUE (killHearing.events.empty()) << "posted, not sent from the frame";
    deliver();
    // The whole list is compared: one click gives one gesture with one value in it and nothing
    // more.
    EXPECT_EQ (killHearing.events, (std::vector<juce::String> { "begin", "1.000", "end" }));
    EXPECT_TRUE (processor.killDsp->get());

    // The pointer still rests on the button, so a press and a release are enough for the next
    // click.
    press();
    release();
    deliver();
    EXPECT_FALSE (processor.killDsp->get()) << "a second click enables DSP again";

    // Only the parameter's pointer in the host is taken away. The listener stays attached, so a
    // toggle would still be heard.
    host.killDspParameter = nullptr;
    killHearing.events.clear();
    press();
    release();
    deliver();
    EXPECT_TRUE (killHearing.events.empty()) << "disabled without the parameter";
    processor.killDsp->removeListener (&killHearing);
}

TEST_F (TopBarMixKnobTest, ADoubleClickSendsTheDefaultInAGestureOfItsOwn)
{
    frame();
    moveTo (knobCentre());
    // Both clicks fall on one spot with no move between them, since ImGui counts a double click
    // only when the two are close in place and time.
    press();
    release();
    press();
    release();
    deliver();

    ASSERT_GE (hearing.events.size(), 3u);
    // The first click may leave events of its own, so only the last three are fixed. The size
    // check above keeps end() - 3 inside the vector.
    const std::vector<juce::String> lastThree (hearing.events.end() - 3, hearing.events.end());
    EXPECT_EQ (lastThree, (std::vector<juce::String> { "begin", "1.000", "end" }));
    EXPECT_FLOAT_EQ (processor.mix->get(), 1.0f);
    EXPECT_EQ (std::count (hearing.events.begin(), hearing.events.end(), "begin"),
               std::count (hearing.events.begin(), hearing.events.end(), "end"))
        << "every gesture is closed";
}

TEST_F (TopBarMixKnobTest, AFrozenOrMissingMixCannotBeDragged)
{
    // The parameter is present and the pointer goes to the knob, so the frozen flag alone keeps
    // the drag from starting.
    status.mixFrozen = true;
    frame();
    moveTo (knobCentre());
    press();
    moveTo ({ knobCentre().x + 50.0f, knobCentre().y - 50.0f });
    release();
    deliver();
    EXPECT_TRUE (hearing.events.empty()) << "frozen: the left button does nothing";

    status.mixFrozen = false;
    host.mixParameter = nullptr;
    frame();
    press();
    moveTo ({ knobCentre().x - 50.0f, knobCentre().y });
    release();
    deliver();
    EXPECT_TRUE (hearing.events.empty()) << "no parameter: nothing to drag";
}

TEST_F (TopBarMixKnobTest, FreezingDuringADragEndsTheGestureAtOnce)
{
    frame();
    moveTo (knobCentre());
    press();
    moveTo ({ knobCentre().x + 30.0f, knobCentre().y - 30.0f });
    ASSERT_TRUE (bar.isMixGestureOpen());

    // The knob's context menu, opened by a right click on it while the left button is still down.
    moveTo ({ knobCentre().x + 8.0f, knobCentre().y - 8.0f });
    ASSERT_TRUE (bar.isMixGestureOpen());
    imgui.input().pressButton (1);
    frame();
    imgui.input().releaseButton (1);
    frame();
    auto& g = *ImGui::GetCurrentContext();
    ASSERT_EQ (g.OpenPopupStack.Size, 1) << "the Freeze menu is open";
    const auto* popup = g.OpenPopupStack[0].Window;
    ASSERT_NE (popup, nullptr);
    // Four pixels below the top padding lies within the menu's first row.
    moveTo ({ popup->Pos.x + 20.0f, popup->Pos.y + popup->WindowPadding.y + 4.0f });
    // The drag still holds the left button, and ImGui needs it up before it can see a new press on
    // the row.
    imgui.input().releaseButton (0);
    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    frame();

    EXPECT_EQ (frozenRequests, (std::vector<bool> { true }));
    // Checked before deliver(): the bar's own state is closed by the frames, and the host hears
    // the end only when the posted calls run.
    EXPECT_FALSE (bar.isMixGestureOpen());
    deliver();
    EXPECT_EQ (hearing.events.back(), "end");
}

} // namespace
} // namespace nimbrel::test

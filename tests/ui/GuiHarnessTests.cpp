// The GUI test harness itself: a real window receives real pointer and key input.

#include "DisplaylessRun.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "ServerPointer.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nimbrel::test
{
namespace
{

// Paints itself in one colour and records the input it receives.
class HarnessInputRecorder : public juce::Component
{
public:
    HarnessInputRecorder() { setWantsKeyboardFocus (true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF2060A0u)); }
    void mouseDown (const juce::MouseEvent& event) override
    {
        lastDown = event.getPosition();
        ++downs;
        grabKeyboardFocus();
    }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseMove (const juce::MouseEvent& event) override { lastMove = event.getPosition(); }
    void mouseExit (const juce::MouseEvent& event) override { lastExit = event.getPosition(); }
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.push_back (key);
        return true;
    }

    juce::Point<int> lastDown, lastMove, lastExit;
    int downs = 0, ups = 0;
    std::vector<juce::KeyPress> keys;
};

TEST_F (RealWindowTest, PointerAndKeysReachARealWindow)
{
    HarnessInputRecorder recorder;
    TestWindow window (recorder, { 100, 100, 200, 150 });
    ASSERT_TRUE (window.isShowing());

    ASSERT_TRUE (xdo::moveTo (recorder, { 50, 40 }));
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return recorder.ups == 1; })) << "the click did not arrive";
    EXPECT_EQ (recorder.downs, 1);
    EXPECT_EQ (recorder.lastDown, juce::Point<int> (50, 40));

    ASSERT_TRUE (pumpUntil ([&] { return recorder.hasKeyboardFocus (false); }));
    ASSERT_TRUE (xdo::key ("ctrl+z"));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.keys.size() == 1; })) << "the key did not arrive";
    EXPECT_TRUE (recorder.keys[0].getModifiers().isCtrlDown());
    EXPECT_EQ (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (recorder.keys[0].getKeyCode())), 'z');
}

// Measured before: a move to where the pointer already rested (a test run again, or two tests
// pointing at the same spot) waited in xdotool for a move that never came, and failed after 10 s;
// a move returned once the X server had moved the pointer, before the window had the event.
TEST_F (RealWindowTest, AMoveReturnsOnceTheWindowHasSeenThePointerThereWhereverItRested)
{
    HarnessInputRecorder recorder;
    TestWindow window (recorder, { 100, 100, 200, 150 });
    ASSERT_TRUE (window.isShowing());

    const juce::Point<int> inside[] { { 50, 40 }, { 50, 40 }, { 120, 90 } };
    for (const auto point : inside)
    {
        ASSERT_TRUE (xdo::moveTo (recorder, point)) << point.toString();
        EXPECT_EQ (recorder.lastMove, point) << "seen without pumping any further";
    }

    const juce::Point<int> outside { 400, 400 };
    for (int again = 0; again < 2; ++again)
    {
        ASSERT_TRUE (xdo::moveTo (outside));
        ServerPointer pointer;
        ASSERT_TRUE (queryServerPointer (pointer));
        EXPECT_EQ (juce::Point<int> (pointer.x, pointer.y), outside);
    }
    EXPECT_EQ (recorder.localPointToGlobal (recorder.lastExit), outside) << "the window saw the pointer leave for there";
}

TEST_F (RealWindowTest, SnapshotsAreSavedAndComparedWithinATolerance)
{
    HarnessInputRecorder recorder;
    TestWindow window (recorder, { 100, 100, 64, 48 });
    const auto image = window.snapshot();
    ASSERT_EQ (image.getWidth(), 64);
    EXPECT_TRUE (coloursClose (probePixel (image, 10, 10), juce::Colour (0xFF2060A0u), 0));
    EXPECT_EQ (probePixel (image, -1, 0), juce::Colour());
    EXPECT_EQ (countPixelsNear (image, image.getBounds(), juce::Colour (0xFF2262A2u), 2), 64 * 48);

    auto shifted = image.createCopy();
    shifted.setPixelAt (3, 3, juce::Colour (0xFF2262A2u));
    EXPECT_EQ (countDifferentPixels (image, shifted, 2), 0);
    EXPECT_EQ (countDifferentPixels (image, shifted, 1), 1);

    const auto file = saveSnapshot (image, "harness-fill");
    EXPECT_TRUE (file.existsAsFile());
    const auto reloaded = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (countDifferentPixels (image, reloaded.convertedToFormat (image.getFormat()), 0), 0);
}

// Measured before: without a display the canvas's window suites skipped their first test and
// then spun for minutes in its TearDown (the message pump waited for a JUCE that never started),
// holding a by-hand ctest run at full CPU. Every window suite of this binary now skips whole,
// each test with the reason, and the run ends at once. With a stopped display server, every
// window suite and the framework's start for the off-screen tests waited in Xlib for an answer
// that never came (the run was still going at the time limit); now the first test waits a few
// seconds, the window suites skip and the off-screen tests run without the display.
TEST (WithoutADisplay, TheWindowSuitesSkipWholeWithTheReasonAndEndAtOnce)
{
    expectTestsEndOnEveryUnusableDisplay ("*Window*.*:GuiTestSession.*", "ImGuiCanvasSlowFrameInputWindowTest", 120000);
}

// Measured before: these suites build and paint components without asking the display check
// first (the first component's look opens the display), and with a stopped display server each
// waited in Xlib until ctest stopped it at 900 s. They now run and pass without a display.
TEST (WithoutADisplay, TheSuitesThatBuildComponentsRunOffScreen)
{
    expectSuitesRunOnEveryUnusableDisplay ({ "OperationLabelTest.*", "TextSelectorEditorTest.*", "CanvasContextMenuTest.*" }, 60000);
}

TEST (GuiTestSession, EmbeddedRobotoIsTheDefaultTypeface)
{
    initialiseGuiForTests();
    const auto typeface = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (14.0f));
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Roboto");
}

} // namespace
} // namespace nimbrel::test

// The plug-in's editor as a DAW shows it: the hosted instance's editor in a real window on the X
// display. The plug-in draws into a window of its own that the host's window embeds, with its own
// copy of the framework, so its components are out of the host's reach: what it shows is read
// back from the X server as pixels.

#include "DisplaylessRun.h"
#include "HostedPlugin.h"
#include "LoadedModule.h"
#include "TestDisplay.h"
#include "TestHome.h"

#include "ui/canvas/TopBarLayout.h"
#include "ui/components/GraphViewTheme.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using nimbrel::test::HostedPlugin;

// The window layout the plug-in promises: the graph view, a divider and the inspector at its
// right edge.
constexpr int firstEditorWidth = 800;
constexpr int firstEditorHeight = 400;
constexpr int hostedDividerWidth = 3;

// Without a window manager (Xvfb) some window-manager requests are refused; a host reports such
// errors and carries on rather than let Xlib's default handler end the process.
int hostedEditorIgnoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// The host's window: a desktop window that the hosted editor fills, following its size.
class HostFrame : public juce::Component
{
public:
    explicit HostFrame (juce::AudioProcessorEditor& editorToShow, juce::Point<int> topLeft = {}) : editor (editorToShow)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setBounds (topLeft.x, topLeft.y, editor.getWidth(), editor.getHeight());
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~HostFrame() override
    {
        // A click gives the embedded editor the keyboard focus; it must lose it while this
        // window still has its peer, which the focus change talks to.
        juce::Component::unfocusAllComponents();
        removeFromDesktop();
        removeChildComponent (&editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight()); }

private:
    juce::AudioProcessorEditor& editor;
};

// What the host hears of one parameter: gesture starts and ends and new values, in the order they
// arrive, each with whether it came on the host's message thread.
class HostedParameterRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind { begin, value, end };

    struct Event
    {
        Kind kind;
        float value;
        bool onMessageThread;
    };

    void parameterValueChanged (int, float newValue) override { add (Kind::value, newValue); }
    void parameterGestureChanged (int, bool starting) override { add (starting ? Kind::begin : Kind::end, 0.0f); }

    std::vector<Event> events() const
    {
        const std::scoped_lock lock (mutex);
        return recorded;
    }

    int count (Kind kind) const
    {
        int n = 0;
        for (const auto& event : events())
            n += event.kind == kind ? 1 : 0;
        return n;
    }

private:
    void add (Kind kind, float value)
    {
        const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        const std::scoped_lock lock (mutex);
        recorded.push_back ({ kind, value, onMessageThread });
    }

    mutable std::mutex mutex;
    std::vector<Event> recorded;
};

class HostedEditorWindowTest : public HostedPlugin
{
protected:
    // The display is asked before anything starts: a test that skips or fails here runs neither
    // SetUp nor TearDown, so the hosted editor never meets a display that is dead or stalled.
    HostedEditorWindowTest() { nimbrel::test::requireTestDisplay(); }

    void SetUp() override
    {
        XSetErrorHandler (hostedEditorIgnoreXError);
        HostedPlugin::SetUp();
    }

    // What the X server shows of the frame's window, the plug-in's embedded window included.
    static juce::Image grabFrame (HostFrame& frame)
    {
        auto* peer = frame.getPeer();
        if (peer == nullptr || frame.getWidth() <= 0 || frame.getHeight() <= 0)
            return {};

        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};

        XSync (display, False);
        const auto window = static_cast<Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
        juce::Image image;
        if (auto* pixels = XGetImage (display, window, 0, 0, static_cast<unsigned> (frame.getWidth()),
                                      static_cast<unsigned> (frame.getHeight()), AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), true);
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (0xff000000u | XGetPixel (pixels, x, y))));
            XDestroyImage (pixels);
        }
        XCloseDisplay (display);
        return image;
    }

    // Lets both message loops run (the plug-in's reaches it through the host's run loop) until
    // `shown` holds for what the window shows; the last grab.
    static juce::Image waitUntilShown (HostFrame& frame, const std::function<bool (const juce::Image&)>& shown,
                                       int timeoutMs = 20000)
    {
        juce::Image image;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            pumpHostMessages (100);
            image = grabFrame (frame);
            if (image.isValid() && shown (image))
                break;
        }
        return image;
    }

    // The init patch a new instance runs stores a graph size of its own (1400 x 900, wider than
    // the test display). Handing the instance its own state without any stored size gives the
    // window of a session that stores none.
    static void forgetStoredEditorSizes (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostBlock;
        instance.getStateInformation (hostBlock);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), static_cast<int> (hostBlock.getSize()));
        ASSERT_NE (xml, nullptr);
        const auto* component = xml->getChildByName ("IComponent");
        ASSERT_NE (component, nullptr);
        juce::MemoryBlock chunk;
        ASSERT_TRUE (chunk.fromBase64Encoding (component->getAllSubText()));
        auto state = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
        ASSERT_TRUE (state.isValid());

        auto ui = state.getChildWithName ("ui");
        for (const auto* view : { "operate", "layout", "graph", "presets" })
            for (const auto* side : { "width", "height" })
                ui.removeProperty (juce::String ("editor-") + view + "-" + side, nullptr);
        state.getChildWithName ("editorViewSizes").removeAllProperties (nullptr);

        setComponentState (instance, state);
        pumpHostMessages (200);
    }

    // For a test that looks at the component view: the stored renderer switch turned off, as the
    // settings dialog stores it (with no settings file the canvas opens where it can run).
    static void storeComponentRendererChoice()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane Audio")
                              .getChildFile ("Nimbrel")
                              .getChildFile ("settings.json");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (R"({ "useGpuGraphRenderer": false })"));
    }

    static juce::Colour themeColour (ThemeColour colour) { return juce::Colour (colour.argb); }

    static bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (int (a.getRed()) - int (b.getRed())) <= tolerance
            && std::abs (int (a.getGreen()) - int (b.getGreen())) <= tolerance
            && std::abs (int (a.getBlue()) - int (b.getBlue())) <= tolerance;
    }

    // Whether column x is the accent colour from top to bottom.
    static bool isAccentColumn (const juce::Image& image, int x)
    {
        const auto accent = themeColour (GraphViewTheme {}.cPanelAccent);
        for (int y = 0; y < image.getHeight(); ++y)
            if (! nearColour (image.getPixelAt (x, y), accent, 2))
                return false;
        return true;
    }

    // The divider sits where an inspector of its first width leaves it.
    static bool showsDividerBeforeInspector (const juce::Image& image)
    {
        const auto dividerX = image.getWidth() - GraphViewTheme {}.inspectorWidth - hostedDividerWidth;
        for (int x = dividerX; x < dividerX + hostedDividerWidth; ++x)
            if (! isAccentColumn (image, x))
                return false;
        return ! isAccentColumn (image, dividerX - 1) && ! isAccentColumn (image, dividerX + hostedDividerWidth);
    }

    static int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getPerceivedBrightness() > 0.45f ? 1 : 0;
        return count;
    }

    static juce::File saveHostedSnapshot (const juce::Image& image, const juce::String& name)
    {
        const juce::File folder (NIMBREL_TEST_SCREENSHOT_DIR);
        (void) folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        (void) file.deleteFile();
        if (juce::FileOutputStream stream (file); stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, stream);
        return file;
    }

    // Writes the settings file that the hosted plug-in reads, in the test's own home, with the
    // "OpenGL graph canvas" switch on; every other field keeps its default.
    static void storeCanvasRendererChoice()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane Audio").getChildFile ("Nimbrel").getChildFile ("settings.json");
        ASSERT_TRUE (file.isAChildOf (nimbrel::test::home())) << "never the user's own settings";
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("{\r\n  \"version\": 10,\r\n  \"useGpuGraphRenderer\": true\r\n}\r\n"));
    }

    // Real pointer input through xdotool, as a user gives it: the X server delivers the events to
    // the plug-in's own window.
    static bool xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command, 0))
            return false;
        process.waitForProcessToFinish (10000);
        return process.getExitCode() == 0;
    }

    static bool movePointerTo (juce::Point<int> screenPoint)
    {
        return xdotool ({ "mousemove", "--sync", juce::String (screenPoint.x), juce::String (screenPoint.y) });
    }

    // The canvas's top bar as it lies in `editor`: the canvas fills the editor, and its top bar
    // spans the window's width at the top.
    static Quorvane::Nimbrel::UI::TopBarLayout canvasTopBarOf (const juce::AudioProcessorEditor& editor)
    {
        using namespace Quorvane::Nimbrel::UI;
        TopBarLayoutInput input;
        input.bar = { 0.0f, 0.0f, static_cast<float> (editor.getWidth()), std::min (54.0f, static_cast<float> (editor.getHeight())) };
        input.rightLimit = std::max (input.bar.right() - 10.0f, input.bar.x);
        return computeTopBarLayout (input);
    }

    // Lets the window show its first frame: the canvas's (true), which writes the mix percentage
    // beside its knob, or the component view's (false), which keeps its inspector behind the
    // divider where the canvas has none. Nothing when it shows neither in time.
    static std::optional<bool> waitUntilShowsCanvas (HostFrame& frame, const juce::AudioProcessorEditor& editor)
    {
        const auto mixLabel = canvasTopBarOf (editor).mixLabel;
        const auto percentage = juce::Rectangle<float> (mixLabel.x, mixLabel.y, mixLabel.width, mixLabel.height).toNearestInt();
        const auto image = waitUntilShown (frame, [&] (const juce::Image& shown)
        {
            return showsDividerBeforeInspector (shown) || countBrightPixels (shown, percentage) > 0;
        });
        if (! image.isValid())
            return std::nullopt;
        if (showsDividerBeforeInspector (image))
            return false;
        return countBrightPixels (image, percentage) > 0 ? std::optional<bool> (true) : std::nullopt;
    }

    // The centre of the canvas's mix knob on the screen.
    static juce::Point<int> canvasMixKnobOnScreen (const HostFrame& frame, const juce::AudioProcessorEditor& editor)
    {
        const auto knob = canvasTopBarOf (editor).mixKnob;
        return frame.getScreenPosition() + editor.getPosition()
             + juce::Point<int> (juce::roundToInt (knob.x + knob.width / 2.0f), juce::roundToInt (knob.y + knob.height / 2.0f));
    }

    // Presses the mix knob at `knobCentre` with the real pointer until the host hears a gesture
    // start (the window may still be attaching its canvas: a press that starts none is let go and
    // tried again), at most until `giveUpMs` have passed. The button stays held when it returns
    // true; the caller lets it go.
    static bool pressUntilGestureBegins (juce::Point<int> knobCentre, const HostedParameterRecorder& recorder, juce::uint32 giveUpMs)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + giveUpMs;
        while (juce::Time::getMillisecondCounter() < giveUp)
        {
            if (! movePointerTo (knobCentre + juce::Point<int> (1, 0)))
                return false;
            pumpHostMessages (150);
            if (! movePointerTo (knobCentre))
                return false;
            pumpHostMessages (250);
            if (! xdotool ({ "mousedown", "1" }))
                return false;
            const auto waitEnd = juce::Time::getMillisecondCounter() + 2000u;
            while (juce::Time::getMillisecondCounter() < waitEnd && recorder.count (HostedParameterRecorder::Kind::begin) == 0)
                pumpHostMessages (50);
            if (recorder.count (HostedParameterRecorder::Kind::begin) > 0)
                return true;
            xdotool ({ "mouseup", "1" });
            pumpHostMessages (200);
        }
        return false;
    }

    // A check that stops a test half-way must not leave the X server's button held for the tests
    // after it.
    struct ButtonReleaser
    {
        ~ButtonReleaser() { xdotool ({ "mouseup", "1" }); }
    };
};

//==============================================================================
TEST_F (HostedEditorWindowTest, ANewInstanceOpensTheGraphAtTheInitPatchsSize)
{
    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_EQ (editor->getHeight(), 900);
    editor.reset();
    pumpHostMessages (50);
}

TEST_F (HostedEditorWindowTest, OpensAtItsFirstSizeWithTheViewTheDividerAndTheInspector)
{
    storeComponentRendererChoice();
    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    forgetStoredEditorSizes (*instance);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), firstEditorWidth);
    EXPECT_EQ (editor->getHeight(), firstEditorHeight);

    {
        HostFrame frame (*editor);
        const auto image = waitUntilShown (frame, showsDividerBeforeInspector);
        ASSERT_TRUE (image.isValid());
        std::cout << "screenshot: " << saveHostedSnapshot (image, "hosted-editor").getFullPathName() << std::endl;

        EXPECT_EQ (image.getWidth(), firstEditorWidth);
        EXPECT_EQ (image.getHeight(), firstEditorHeight);
        // Inspector 260 wide at the right, the divider 3 wide before it.
        EXPECT_TRUE (showsDividerBeforeInspector (image));

        const GraphViewTheme theme;
        const auto viewArea = juce::Rectangle<int> (0, 0, image.getWidth() - theme.inspectorWidth - hostedDividerWidth,
                                                    image.getHeight());

        // The init preset's four modules are drawn as nodes, with their titles, between the
        // view's menu strip and its scroll bar.
        const auto nodeArea = viewArea.withTrimmedTop (48).withTrimmedBottom (30);
        const auto nodePixels = countBrightPixels (image, nodeArea);
        std::cout << "bright pixels of the nodes: " << nodePixels << std::endl;
        EXPECT_GT (nodePixels, 100);

        // At the root no scope list sits beside the view's own menu button (the "Up" button
        // would cover that button itself, so its absence does not show in pixels).
        EXPECT_EQ (countBrightPixels (image, { 96, 8, 292 - 96, 24 }), 0);
    }

    editor.reset();
    pumpHostMessages (50);
}

// A DAW closes and reopens the window whenever the user asks, while its audio thread keeps
// calling the instance: no crash, no wait on the audio thread, and the window comes back each time.
TEST_F (HostedEditorWindowTest, ClosesAndReopensWhileBlocksRun)
{
    constexpr int blockSize = 256;
    storeComponentRendererChoice();
    auto instance = createInstance (48000.0, blockSize);
    ASSERT_NE (instance, nullptr);
    forgetStoredEditorSizes (*instance);
    instance->prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<bool> allFinite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, blockSize);
            instance->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        allFinite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            HostFrame frame (*editor);
            const auto blocksBefore = blocks.load();
            const auto image = waitUntilShown (frame, showsDividerBeforeInspector);
            EXPECT_TRUE (image.isValid() && showsDividerBeforeInspector (image));
            EXPECT_EQ (editor->getWidth(), firstEditorWidth);
            EXPECT_GT (blocks.load(), blocksBefore) << "the audio thread waited on the window";
            // Closed at once on some rounds, after a while on others.
            pumpHostMessages (round % 2 == 0 ? 0 : 150);
        }
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    const auto blocksAfterClose = blocks.load();
    for (int attempt = 0; attempt < 2000 && blocks.load() <= blocksAfterClose; ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    audio.join();

    EXPECT_TRUE (allFinite.load());
    EXPECT_GT (blocks.load(), blocksAfterClose);
    instance->releaseResources();
}


// A host that closes the editor, destroys the instance and unloads the module, again and again:
// the editor's window, its canvas and render thread leave nothing that keeps the library loaded,
// and no connection to the X server (each one holds the OpenGL driver's state for it) stays open.
TEST_F (HostedEditorWindowTest, EachUnloadAfterTheEditorClosedTakesTheLibraryOut)
{
    const auto library = nimbrel::test::sharedObjectPath();
    ASSERT_TRUE (nimbrel::test::isMapped (library));
    storeCanvasRendererChoice();
    const auto openFiles = []
    {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
            ++count;
        return count;
    };
    int filesAfterFirstCycle = 0;

    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        {
            auto instance = createInstance (48000.0, 256);
            ASSERT_NE (instance, nullptr);
            forgetStoredEditorSizes (*instance);
            instance->prepareToPlay (48000.0, 256);
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            {
                HostFrame frame (*editor);
                EXPECT_TRUE (waitUntilShowsCanvas (frame, *editor).has_value()) << "the window showed neither view";
            }
            editor.reset();
            instance->releaseResources();
        }
        pumpHostMessages (50);
        nimbrel::test::unloadModule();
        ASSERT_FALSE (nimbrel::test::isMapped (library)) << "unload " << cycle << " left the library mapped";
        if (cycle == 1)
            filesAfterFirstCycle = openFiles();
    }
    EXPECT_EQ (openFiles(), filesAfterFirstCycle) << "files or connections a cycle left open";
}

// With the OpenGL canvas chosen in the settings, dragging the top bar's mix knob with the real
// pointer reaches the host as a DAW records automation: the start of a gesture, the new values,
// its end, in that order and on the message thread (the plug-in's VST3 side drops gesture calls
// made on any other thread), and the host's parameter ends where the knob was left.
TEST_F (HostedEditorWindowTest, DraggingTheCanvasMixKnobIsOneHostGestureOnTheMessageThread)
{
    storeCanvasRendererChoice();

    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    forgetStoredEditorSizes (*instance);
    auto* mix = findParameter (*instance, "plugin_mix");
    ASSERT_NE (mix, nullptr);
    const auto valueBefore = mix->getValue();

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    HostedParameterRecorder recorder;
    {
        HostFrame frame (*editor);
        const auto showsCanvas = waitUntilShowsCanvas (frame, *editor);
        ASSERT_TRUE (showsCanvas.has_value());
        if (! *showsCanvas)
        {
            frame.setVisible (false);
            GTEST_SKIP() << "the hosted editor opened with the component view: the stored \"OpenGL graph canvas\" "
                            "switch does not choose the window's renderer in this build";
        }
        const auto knobCentre = canvasMixKnobOnScreen (frame, *editor);

        mix->addListener (&recorder);
        ButtonReleaser releaseButton;
        ASSERT_TRUE (pressUntilGestureBegins (knobCentre, recorder, 40000u))
            << "no press on the top bar's mix knob started a host gesture; values the host heard: "
            << recorder.count (HostedParameterRecorder::Kind::value);

        // Left and down turn the knob down, a step at a time, each step seen before the next.
        auto pointer = knobCentre;
        for (int step = 0; step < 8; ++step)
        {
            pointer += juce::Point<int> (-8, 3);
            ASSERT_TRUE (movePointerTo (pointer));
            pumpHostMessages (120);
        }
        const auto waitValues = juce::Time::getMillisecondCounter() + 10000u;
        while (juce::Time::getMillisecondCounter() < waitValues && recorder.count (HostedParameterRecorder::Kind::value) < 2)
            pumpHostMessages (50);

        ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
        const auto waitEnd = juce::Time::getMillisecondCounter() + 10000u;
        while (juce::Time::getMillisecondCounter() < waitEnd && recorder.count (HostedParameterRecorder::Kind::end) == 0)
            pumpHostMessages (50);
        pumpHostMessages (300);

        mix->removeListener (&recorder);
        std::cout << "screenshot: " << saveHostedSnapshot (grabFrame (frame), "hosted-canvas-mix-knob").getFullPathName() << std::endl;
    }
    editor.reset();
    pumpHostMessages (100);

    using Kind = HostedParameterRecorder::Kind;
    const auto events = recorder.events();
    ASSERT_GE (events.size(), 4u);
    EXPECT_EQ (events.front().kind, Kind::begin);
    EXPECT_EQ (events.back().kind, Kind::end);
    EXPECT_EQ (recorder.count (Kind::begin), 1);
    EXPECT_EQ (recorder.count (Kind::end), 1);
    EXPECT_GE (recorder.count (Kind::value), 2) << "the drag's values, one per step that moved the knob";

    float lastValue = valueBefore;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (events[i].onMessageThread);
        if (events[i].kind == Kind::value)
        {
            EXPECT_LT (events[i].value, lastValue + 1.0e-6f) << "turning down, the value never rises";
            lastValue = events[i].value;
        }
    }

    EXPECT_LT (lastValue, valueBefore - 0.05f);
    EXPECT_FLOAT_EQ (mix->getValue(), lastValue) << "the host's parameter is where the knob was left";
}

// Hosts that give every plug-in view the same run loop (JUCE's own hosting does) register each
// open editor of the plug-in with it: closing one editor must leave the others hearing the pointer
// and the keys, whichever of them closes.
TEST_F (HostedEditorWindowTest, ClosingOneInstancesEditorLeavesTheOtherHearingThePointer)
{
    storeCanvasRendererChoice();
    for (const std::size_t closing : { std::size_t { 0 }, std::size_t { 1 } })
    {
        SCOPED_TRACE (closing == 0 ? "the editor opened first closes" : "the editor opened last closes");
        std::array<std::unique_ptr<juce::AudioPluginInstance>, 2> instances;
        std::array<std::unique_ptr<juce::AudioProcessorEditor>, 2> editors;
        std::array<std::unique_ptr<HostFrame>, 2> frames;
        for (std::size_t i = 0; i < instances.size(); ++i)
        {
            instances[i] = createInstance (48000.0, 256);
            ASSERT_NE (instances[i], nullptr);
            forgetStoredEditorSizes (*instances[i]);
            editors[i].reset (instances[i]->createEditorIfNeeded());
            ASSERT_NE (editors[i], nullptr);
            // One above the other, so that the pointer reaches each.
            frames[i] = std::make_unique<HostFrame> (*editors[i], juce::Point<int> (0, static_cast<int> (i) * (firstEditorHeight + 40)));
            const auto showsCanvas = waitUntilShowsCanvas (*frames[i], *editors[i]);
            ASSERT_TRUE (showsCanvas.has_value());
            if (! *showsCanvas)
                GTEST_SKIP() << "the hosted editor opened with the component view: the stored \"OpenGL graph canvas\" "
                                "switch does not choose the window's renderer in this build";
        }

        frames[closing].reset();
        editors[closing].reset();
        pumpHostMessages (200);

        const auto staying = 1 - closing;
        auto* mix = findParameter (*instances[staying], "plugin_mix");
        ASSERT_NE (mix, nullptr);
        HostedParameterRecorder recorder;
        mix->addListener (&recorder);
        {
            ButtonReleaser releaseButton;
            EXPECT_TRUE (pressUntilGestureBegins (canvasMixKnobOnScreen (*frames[staying], *editors[staying]), recorder, 15000u))
                << "the editor left open no longer hears the pointer";
        }
        const auto waitEnd = juce::Time::getMillisecondCounter() + 10000u;
        while (juce::Time::getMillisecondCounter() < waitEnd && recorder.count (HostedParameterRecorder::Kind::end) == 0)
            pumpHostMessages (50);
        mix->removeListener (&recorder);
        frames[staying].reset();
        editors[staying].reset();
        pumpHostMessages (50);
    }
}

//==============================================================================
// A host that ends its process with exit() while an editor is open: run in a child process of
// HostedEditorWindowTest.AHostThatExitsWithTheEditorOpenEndsAtOnce, which reads what it prints.
class HostedEditorExitWindowTest : public HostedEditorWindowTest
{
protected:
    void SetUp() override
    {
        // Registered before the plug-in is loaded, this runs once exit has destroyed every static
        // object of the plug-in, and lets the host's message loop run on: the open editor's timers
        // fire and its canvas draws with them gone, as they do in a host whose other threads go on
        // while one of them exits.
        std::atexit (+[]
        {
            std::printf ("statics destroyed at %.1f ms\n", juce::Time::getMillisecondCounterHiRes());
            std::printf ("windows below the host's window: %d at exit, %d once the plug-in's destructors ran\n",
                         windowsBelowFrameAtExit, countWindowsBelow (frameWindow));
            std::fflush (stdout);
            if (! exitsFromAnotherThread)
            {
                pumpHostMessages (exitPumpMs);
                return;
            }
            // The message thread went on through the plug-in's destructors; it stops before
            // exit destroys the host's own objects, registered before these.
            pluginStaticsDestroyed = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            while (! messageThreadStopped.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        });
        HostedEditorWindowTest::SetUp();
    }

    // About twenty ticks of the canvas's timer.
    static constexpr int exitPumpMs = 350;

    // The X windows below `window`, counted on a connection of the caller's own; -1 when the
    // display or the window cannot be read.
    static int countWindowsBelow (Window window)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return -1;
        const std::function<int (Window)> count = [&] (Window parent)
        {
            Window root = 0, parentOfParent = 0, *children = nullptr;
            unsigned int childCount = 0;
            if (XQueryTree (display, parent, &root, &parentOfParent, &children, &childCount) == 0)
                return -1;
            int total = static_cast<int> (childCount);
            for (unsigned int i = 0; i < childCount && total >= 0; ++i)
                if (const auto below = count (children[i]); below >= 0)
                    total += below;
                else
                    total = -1;
            if (children != nullptr)
                XFree (children);
            return total;
        };
        const auto total = count (window);
        XCloseDisplay (display);
        return total;
    }

    // Opens the editor in the host's window, waits for the canvas to draw and calls `exitProcess`.
    void exitWithTheEditorOpen (const std::function<void()>& exitProcess)
    {
        storeCanvasRendererChoice();
        auto instance = createInstance (48000.0, 256);
        ASSERT_NE (instance, nullptr);
        forgetStoredEditorSizes (*instance);
        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        auto* frame = new HostFrame (*editor);
        ASSERT_EQ (waitUntilShowsCanvas (*frame, *editor), std::optional<bool> (true));

        // The host's own framework stays as it is, as an exit() called anywhere in a host leaves it
        // (shut down from the fixture's static, it would free its list of objects to delete after
        // exit destroyed that list).
        (void) initialiser.release();
        frameWindow = static_cast<Window> (reinterpret_cast<juce::pointer_sized_uint> (frame->getPeer()->getNativeHandle()));
        windowsBelowFrameAtExit = countWindowsBelow (frameWindow);
        std::printf ("exit called at %.1f ms\n", juce::Time::getMillisecondCounterHiRes());
        std::fflush (stdout);
        exitProcess();
    }

    // The host's window of the editor left open, and how many windows it held as exit was called.
    static inline Window frameWindow = 0;
    static inline int windowsBelowFrameAtExit = -1;
    // A host whose message thread goes on while another thread exits.
    static inline std::atomic<bool> exitsFromAnotherThread { false }, pluginStaticsDestroyed { false }, messageThreadStopped { false };
};

TEST_F (HostedEditorExitWindowTest, DISABLED_ExitsWithTheEditorOpen)
{
    exitWithTheEditorOpen ([] { std::exit (0); });
}

// A host that quits from a thread of its own (a signal's, a script's) while its message thread goes
// on: the canvas's timer ticks and its render thread draws as exit runs.
TEST_F (HostedEditorExitWindowTest, DISABLED_ExitsFromAnotherThreadWithTheEditorOpen)
{
    exitWithTheEditorOpen ([]
    {
        exitsFromAnotherThread = true;
        std::thread ([] { std::exit (0); }).detach();
        while (! pluginStaticsDestroyed.load())
            pumpHostMessages (10);
        messageThreadStopped = true;
        for (;;)
            std::this_thread::sleep_for (std::chrono::hours (1));
    });
}

// When the child above printed an event ("<event> at <ms> ms"); -1 when it did not.
double hostedChildStampOf (const juce::String& output, const juce::String& event)
{
    const auto line = output.fromFirstOccurrenceOf (event + " at ", false, false).upToFirstOccurrenceOf (" ms", false, false);
    return line.isEmpty() ? -1.0 : line.getDoubleValue();
}

// The editor's frames, timers and decode thread read nothing that exit destroys, and exit waits
// for none of them, whichever thread of the host calls it. From a thread other than the message
// thread the process hung before: the exiting thread waited in the OpenGL library's destructor for
// the display's lock, which a frame held while it waited for that library's own.
TEST_F (HostedEditorWindowTest, AHostThatExitsWithTheEditorOpenEndsAtOnce)
{
    juce::String asanOptions = "ASAN_OPTIONS=detect_leaks=0";
    if (const auto* inherited = std::getenv ("ASAN_OPTIONS"))
        asanOptions << ":" << inherited;
    for (const auto* child : { "DISABLED_ExitsWithTheEditorOpen", "DISABLED_ExitsFromAnotherThreadWithTheEditorOpen" })
    {
        SCOPED_TRACE (child);
        const auto onMessageThread = juce::String (child) == "DISABLED_ExitsWithTheEditorOpen";
        const auto run = nimbrel::test::runThisTestBinary ({ { "--gtest_also_run_disabled_tests",
                                                               juce::String ("--gtest_filter=HostedEditorExitWindowTest.") + child },
                                                             {},
                                                             { asanOptions.toStdString() },
                                                             300000 });
        ASSERT_TRUE (run.ended) << run.output;
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto exitCalled = hostedChildStampOf (run.output, "exit called");
        const auto staticsDestroyed = hostedChildStampOf (run.output, "statics destroyed");
        ASSERT_GE (exitCalled, 0.0) << run.output;
        ASSERT_GE (staticsDestroyed, exitCalled) << run.output;
        std::cout << "exit ran the plug-in's destructors in " << staticsDestroyed - exitCalled << " ms" << std::endl;
        EXPECT_LT (staticsDestroyed - exitCalled, 1000.0) << "exit waited on the open editor";
        if (! onMessageThread)
            continue;

        // The canvas let its drawing context go, its window with it, before exit reached the window
        // system's own destructors: a frame still drawing then could hold the display's lock while it
        // waits for the OpenGL library's, and the process would never end (under load, a third of
        // runs). Off the message thread the frames stop without it (the components are that thread's).
        const auto windows = run.output.fromFirstOccurrenceOf ("windows below the host's window: ", false, false);
        const auto windowsAtExit = windows.upToFirstOccurrenceOf (" at exit", false, false).getIntValue();
        const auto windowsAfterDestructors = windows.fromFirstOccurrenceOf ("at exit, ", false, false).getIntValue();
        ASSERT_GT (windowsAtExit, 0) << run.output;
        EXPECT_LT (windowsAfterDestructors, windowsAtExit) << "the open canvas still drew once the plug-in's destructors ran";
    }
}

//==============================================================================
// How long a host's message thread waits while it closes editors of the canvas one at a time, the
// others open: run by hand on a loaded machine (it measures, it checks nothing), e.g. beside 32
// busy loops. From the environment: the editors (NIMBREL_CLOSE_EDITORS, 20) at the init patch's
// size (NIMBREL_CLOSE_SMALL=1: the first size), the rounds (NIMBREL_CLOSE_ROUNDS, 1), the order of
// the closes (NIMBREL_CLOSE_ORDER: first, last, shuffled by NIMBREL_CLOSE_SEED), every instance
// played on an audio thread meanwhile (NIMBREL_CLOSE_AUDIO=1), and each closed editor opened again
// at once, the next close 0.2-2 s later while its first frames may still compile the driver's
// shaders (NIMBREL_CLOSE_REOPEN=1). A close that runs longer than NIMBREL_CLOSE_STACK_MS (300; 0
// for none) has every thread's stack written beside the screenshots by gdb, once per close; gdb
// takes a while to attach and stops the process meanwhile, so time the closes without it.
class HostedEditorCloseTimes : public HostedEditorWindowTest
{
protected:
    static int environmentInt (const char* name, int fallback)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String (value).getIntValue() : fallback;
    }

    // Writes every thread's stack once a close has run longer than the threshold.
    class CloseWatchdog
    {
    public:
        explicit CloseWatchdog (int thresholdMs) : threshold (thresholdMs)
        {
            if (thresholdMs > 0)
                thread = std::thread ([this] { run(); });
        }

        ~CloseWatchdog()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }

        void closeBegins (int index)
        {
            closeIndex = index;
            closeStart = juce::Time::getMillisecondCounterHiRes();
        }

        // How long a dump of the stacks ran since the close began (0 when none did); waits for
        // one under way.
        double closeEnds()
        {
            closeStart = -1.0;
            while (inDump.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            return dumpMs.exchange (0.0);
        }

        juce::String lastDump() const
        {
            const std::scoped_lock lock (mutex);
            return dumped;
        }

    private:
        void run()
        {
            int dumpedFor = -1;
            while (! stop)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                const auto start = closeStart.load();
                const auto index = closeIndex.load();
                if (start < 0.0 || index == dumpedFor || juce::Time::getMillisecondCounterHiRes() - start < threshold)
                    continue;
                dumpedFor = index;
                inDump = true;
                const auto file = juce::File (NIMBREL_TEST_SCREENSHOT_DIR).getChildFile ("close-stacks-" + juce::String (getpid())
                                                                                        + "-" + juce::String (index) + ".txt");
                (void) file.getParentDirectory().createDirectory();
                const auto command = "gdb -p " + juce::String (getpid()) + " -batch -ex 'thread apply all bt' > '"
                                     + file.getFullPathName() + "' 2>&1";
                const auto dumpStart = juce::Time::getMillisecondCounterHiRes();
                (void) std::system (command.toRawUTF8());
                dumpMs = juce::Time::getMillisecondCounterHiRes() - dumpStart;
                const std::scoped_lock lock (mutex);
                dumped = file.getFullPathName();
                inDump = false;
            }
        }

        const double threshold;
        std::atomic<bool> inDump { false };
        std::atomic<double> dumpMs { 0.0 };
        std::atomic<bool> stop { false };
        std::atomic<double> closeStart { -1.0 };
        std::atomic<int> closeIndex { -1 };
        mutable std::mutex mutex;
        juce::String dumped;
        std::thread thread;
    };
};

TEST_F (HostedEditorCloseTimes, DISABLED_ClosesEditorsOneAtATime)
{
    const auto editorCount = static_cast<std::size_t> (std::max (1, environmentInt ("NIMBREL_CLOSE_EDITORS", 20)));
    const auto rounds = environmentInt ("NIMBREL_CLOSE_ROUNDS", 1);
    const juce::String order (std::getenv ("NIMBREL_CLOSE_ORDER") != nullptr ? std::getenv ("NIMBREL_CLOSE_ORDER") : "shuffled");
    storeCanvasRendererChoice();

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (std::size_t i = 0; i < editorCount; ++i)
    {
        instances.push_back (createInstance (48000.0, 256));
        ASSERT_NE (instances.back(), nullptr);
        // The init patch's own size (1400 x 900) unless asked for the smaller first size.
        if (environmentInt ("NIMBREL_CLOSE_SMALL", 0) != 0)
            forgetStoredEditorSizes (*instances.back());
        instances.back()->prepareToPlay (48000.0, 256);
    }

    // A host plays every instance on its audio thread meanwhile, when asked to.
    std::atomic<bool> stopAudio { false };
    std::thread audio;
    if (environmentInt ("NIMBREL_CLOSE_AUDIO", 0) != 0)
        audio = std::thread ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stopAudio)
            {
                for (auto& instance : instances)
                {
                    buffer.clear();
                    instance->processBlock (buffer, midi);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    const juce::ScopeGuard audioStops { [&]
    {
        stopAudio = true;
        if (audio.joinable())
            audio.join();
    } };

    CloseWatchdog watchdog (environmentInt ("NIMBREL_CLOSE_STACK_MS", 300));
    juce::Random random (environmentInt ("NIMBREL_CLOSE_SEED", 1));
    std::vector<double> durations;
    const auto reopen = environmentInt ("NIMBREL_CLOSE_REOPEN", 0) != 0;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors (editorCount);
    std::vector<std::unique_ptr<HostFrame>> frames (editorCount);
    const auto open = [&] (std::size_t i)
    {
        editors[i].reset (instances[i]->createEditorIfNeeded());
        const auto step = static_cast<int> (i % 10);
        frames[i] = std::make_unique<HostFrame> (*editors[i], juce::Point<int> (step * 40, step * 50));
    };
    const auto close = [&] (std::size_t index)
    {
        const auto closeNumber = static_cast<int> (durations.size());
        rusage before {}, after {};
        getrusage (RUSAGE_SELF, &before);
        watchdog.closeBegins (closeNumber);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        frames[index].reset();
        const auto frameGone = juce::Time::getMillisecondCounterHiRes();
        editors[index].reset();
        const auto end = juce::Time::getMillisecondCounterHiRes();
        const auto dumpMs = watchdog.closeEnds();
        getrusage (RUSAGE_SELF, &after);
        const auto cpu = [] (const rusage& r)
        {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
        };
        durations.push_back (end - start);
        std::printf ("close %d: editor %zu, %.1f ms (window %.1f, editor %.1f; stacks' dump ran %.1f), process cpu %.1f ms\n",
                     closeNumber, index, end - start, frameGone - start, end - frameGone, dumpMs, cpu (after) - cpu (before));
        std::fflush (stdout);
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (std::size_t i = 0; i < editorCount; ++i)
        {
            if (editors[i] != nullptr)
                continue;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            open (i);
            ASSERT_EQ (waitUntilShowsCanvas (*frames[i], *editors[i]), std::optional<bool> (true)) << i;
            std::printf ("editor %zu drew its first frame within %.0f ms\n", i, juce::Time::getMillisecondCounterHiRes() - start);
        }
        pumpHostMessages (2000);

        std::vector<std::size_t> closes (editorCount);
        for (std::size_t i = 0; i < editorCount; ++i)
            closes[i] = order == "last" ? editorCount - 1 - i : i;
        if (order == "shuffled")
            for (std::size_t i = editorCount; i > 1; --i)
                std::swap (closes[i - 1], closes[static_cast<std::size_t> (random.nextInt (static_cast<int> (i)))]);

        for (const auto index : closes)
        {
            close (index);
            if (reopen)
            {
                open (index);
                pumpHostMessages (200 + random.nextInt (1800));
            }
            else
            {
                pumpHostMessages (500);
            }
        }
    }
    for (std::size_t i = 0; i < editorCount; ++i)
        if (editors[i] != nullptr)
            close (i);

    std::sort (durations.begin(), durations.end());
    const auto over = [&] (double ms) { return std::count_if (durations.begin(), durations.end(), [ms] (double d) { return d > ms; }); };
    std::printf ("closes %zu: median %.1f ms, worst %.1f ms, over 100 ms %td, over 300 ms %td, over 1 s %td\n", durations.size(),
                 durations[durations.size() / 2], durations.back(), over (100.0), over (300.0), over (1000.0));
    std::printf ("last stacks: %s\n", watchdog.lastDump().toRawUTF8());
}

//==============================================================================
// Measured before: with DISPLAY naming no server the suite's first test passed and its second
// died with SIGSEGV in the framework's hosting code (only DISPLAY being set was checked), and
// with a stopped server it waited in Xlib until ctest's timeout. Now it skips with the reason.
TEST (HostedEditorWithoutADisplay, TheWindowSuiteSkipsWithTheReasonAndEndsAtOnce)
{
    nimbrel::test::expectTestsEndOnEveryUnusableDisplay ("HostedEditorWindowTest.*", "HostedEditorWindowTest", 180000);
}

} // namespace

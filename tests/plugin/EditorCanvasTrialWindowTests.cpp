// The editor window with the canvas as its view, used as a new user would, with the X server's
// pointer and keyboard (xdotool): from an empty patch, modules are added through the module
// browser, cabled with the pointer, two knobs are put on the front panel from the layout
// inspector, the patch is saved to a file and loaded again through the editor's own paths (the
// file choosers' answers given directly), and the loaded patch has the modules, cables and
// controls and lets the signal through.
// A snapshot of the canvas is saved after each step to look at.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"

#include "engine/NodeNames.h"
#include "engine/ParameterSets.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/KnobRules.h"
#include "ui/components/NumberTexts.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

class CanvasTrialWindowTest : public EditorTest
{
protected:
    CanvasTrialWindowTest() { requireTestDisplay(); }

    static constexpr int blockSize = 256;

    void SetUp() override
    {
        EditorTest::SetUp();
        ui::registerImGuiGraphCanvas();
        processor->prepareToPlay (48000.0, blockSize);
    }

    void TearDown() override
    {
        shown.reset();
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    void showCanvas()
    {
        auto& editorWindow = openEditor();
        editorWindow.setSize (1200, 760);
        shown = std::make_unique<TestWindow> (editorWindow, juce::Rectangle<int> { 20, 20, 1200, 760 });
        view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view().setUseGpuRenderer (true);
        view().setModuleDockVisible (false);
        canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view().getCanvas());
        ASSERT_NE (canvas, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));
        ASSERT_TRUE (waitUntilTheCanvasHearsKeys()) << "the window never had the keyboard focus and a frame drawn with it";
    }

    template <typename Read>
    auto underModelLock (Read read)
    {
        const juce::ScopedLock lock (view().getModelLock());
        return read();
    }

    void waitFrames (int frames)
    {
        const auto drawn = canvas->getFramesRendered();
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > drawn + frames; }, 20000));
    }

    void capture (const juce::String& name)
    {
        waitFrames (2);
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

    // Waits until the canvas has seen the pointer at `p` (X events arrive late under load).
    void pointTo (juce::Point<float> p)
    {
        const auto target = p.roundToInt();
        const auto seen = [&] (int timeoutMs)
        {
            return pumpUntil ([&] { return canvas->getPointerController().getPointerPosition().getDistanceFrom (target.toFloat()) < 0.5f; },
                              timeoutMs);
        };
        ASSERT_TRUE (xdo::moveTo (*canvas, target));
        for (int attempt = 0; attempt < 3 && ! seen (2000); ++attempt)
        {
            ASSERT_TRUE (xdo::moveTo (*canvas, target + juce::Point<int> (1, 1)));
            ASSERT_TRUE (xdo::moveTo (*canvas, target));
        }
        ASSERT_TRUE (seen (5000)) << "the canvas did not see the pointer at " << target.toString();
        waitFrames (1);
    }

    void pressButton()
    {
        ASSERT_TRUE (xdo::press());
        ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, 5000))
            << "the press did not arrive";
        waitFrames (2);
    }

    void releaseButton()
    {
        ASSERT_TRUE (xdo::release());
        ASSERT_TRUE (pumpUntil ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, 5000))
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

    // A view-mode button of the top bar clicked: 2 is Layout, 3 is Edit Graph.
    void switchViewWithTopBar (int button, ui::EditorViewMode mode)
    {
        clickAt (middleOf (underModelLock ([&] { return canvas->getTopBarLayout().viewModeButtons[static_cast<std::size_t> (button)]; })));
        ASSERT_TRUE (pumpUntil ([&] { return view().getViewMode() == mode; }, 10000)) << "view-mode button " << button;
        waitFrames (3);
    }

    static juce::Point<float> middleOf (const ui::CanvasRect& r) { return { r.x + r.width * 0.5f, r.y + r.height * 0.5f }; }

    // A point of the empty graph area beside the module dock (where the dock is not).
    juce::Point<float> emptyGraphPoint()
    {
        const auto area = view().computeLayoutRegions().graphArea.toFloat();
        const auto dock = underModelLock ([&] { return canvas->getOverlayWindowRects().moduleDock; });
        const bool dockOnTheLeft = dock.hasArea() && dock.x + dock.width * 0.5f < area.getCentreX();
        return { area.getX() + area.getWidth() * (dockOnTheLeft ? 0.75f : 0.25f), area.getCentreY() };
    }

    // A press and its release as one quick click of the X server's pointer, at `p`.
    void quickClickAt (juce::Point<float> p, int button = 1)
    {
        pointTo (p);
        ASSERT_TRUE (xdo::click (button));
    }

    juce::Point<float> layoutButton()
    {
        return middleOf (underModelLock ([&] { return canvas->getTopBarLayout().viewModeButtons[2]; }));
    }

    std::vector<std::shared_ptr<lw::NodeProcessor>> modules() { return lw::snapshotProcessors (processor->getGraph()); }

    // Keys typed through the X server reach the canvas once the window has the server's keyboard
    // focus, the canvas has the window's, and the canvas has drawn a frame since (it takes its
    // input in frames): waits for all three, asking for the focus again if it went elsewhere.
    bool waitUntilTheCanvasHearsKeys()
    {
        if (! shown->waitForDisplayFocus())
            return false;
        if (! canvas->hasKeyboardFocus (false))
            canvas->grabKeyboardFocus();
        if (! pumpUntil ([&] { return canvas->hasKeyboardFocus (false); }, 5000))
            return false;
        const auto drawn = canvas->getFramesRendered();
        return pumpUntil ([&] { return canvas->getFramesRendered() > drawn; }, 20000);
    }

    // Shift+Tab at the pointer opens the module browser there; the name typed and Return add the
    // first module listed for it where the browser opened.
    std::shared_ptr<lw::NodeProcessor> addThroughBrowser (const juce::String& typed, juce::Point<float> at)
    {
        const auto before = modules();
        pointTo (at);
        if (! waitUntilTheCanvasHearsKeys())
        {
            ADD_FAILURE() << "the window never had the keyboard focus and a frame drawn with it";
            return nullptr;
        }
        EXPECT_TRUE (xdo::key ("shift+Tab"));
        if (! pumpUntil ([&] { return underModelLock ([&] { return canvas->isModuleBrowserOpen(); }); }, 10000))
        {
            ADD_FAILURE() << "Shift+Tab did not open the module browser";
            return nullptr;
        }
        waitFrames (3);
        EXPECT_TRUE (xdo::run ({ "type", "--delay", "60", typed }));
        waitFrames (4);
        capture ("canvas-trial-1-browser-" + typed.removeCharacters (" "));
        EXPECT_TRUE (xdo::key ("Return"));
        if (! pumpUntil ([&] { return modules().size() == before.size() + 1; }, 20000))
        {
            ADD_FAILURE() << "Return after typing \"" << typed << "\" added no module";
            return nullptr;
        }
        for (const auto& module : modules())
            if (std::none_of (before.begin(), before.end(), [&] (const auto& old) { return old->id == module->id; }))
                return module;
        return nullptr;
    }

    // Noise through the running plan: how far host output 1 is from host input 1, and how loud
    // input 1 was (sums of absolute samples).
    std::pair<double, double> channelOneDistanceAndLevel()
    {
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            auto settling = constantBlock (blockSize, 0.0f);
            processor->processBlock (settling, midi);
        }
        juce::Random noise (99);
        double distance = 0.0, level = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample (c, n, 0.4f * (noise.nextFloat() * 2.0f - 1.0f));
            juce::AudioBuffer<float> input;
            input.makeCopyOf (buffer);
            processor->processBlock (buffer, midi);
            for (int n = 0; n < blockSize; ++n)
            {
                distance += std::abs (static_cast<double> (buffer.getSample (0, n)) - input.getSample (0, n));
                level += std::abs (static_cast<double> (input.getSample (0, n)));
            }
        }
        return { distance, level };
    }

    std::size_t frontPanelControlCount()
    {
        const std::scoped_lock lock (processor->getStateMutex());
        const auto& items = processor->getPatchDocument().frontPanel.items;
        return static_cast<std::size_t> (std::count_if (items.begin(), items.end(), [] (const auto& item) {
            return item.kind == Quorvane::Nimbrel::Serialization::FrontPanelItemKind::control;
        }));
    }

    std::vector<juce::String> frontPanelTargets()
    {
        const std::scoped_lock lock (processor->getStateMutex());
        std::vector<juce::String> targets;
        for (const auto& item : processor->getPatchDocument().frontPanel.items)
            if (item.kind == Quorvane::Nimbrel::Serialization::FrontPanelItemKind::control)
                targets.push_back (item.targetNodeName);
        std::sort (targets.begin(), targets.end());
        return targets;
    }

    std::size_t cableCount()
    {
        auto& graph = processor->getGraph();
        const std::scoped_lock lock (graph.mutex);
        return graph.edges.size();
    }

    bool cabled (const lw::NodeProcessor& from, const lw::NodeProcessor& to)
    {
        auto& graph = processor->getGraph();
        const std::scoped_lock lock (graph.mutex);
        return std::any_of (graph.edges.begin(), graph.edges.end(),
                            [&] (const auto& entry) { return entry.second.fromNode == from.id && entry.second.toNode == to.id; });
    }

    std::shared_ptr<lw::NodeProcessor> moduleOfType (std::string_view typeName) { return findModule (processor->getGraph(), typeName); }

    ui::ImGuiGraphCanvasComponent* canvas = nullptr;
    std::unique_ptr<TestWindow> shown;
};

//==============================================================================
TEST_F (CanvasTrialWindowTest, ANewUserBuildsAPatchOnTheCanvasSavesItAndGetsItAllBackOnLoading)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();

    // 1. The host input, a gain and the host output in a row, and two knobs below them.
    const auto in = addThroughBrowser ("Audio In", { 160.0f, 220.0f });
    ASSERT_NE (in, nullptr);
    const auto gain = addThroughBrowser ("Gain", { 480.0f, 220.0f });
    ASSERT_NE (gain, nullptr);
    const auto out = addThroughBrowser ("Audio Out", { 820.0f, 220.0f });
    ASSERT_NE (out, nullptr);
    const auto knobA = addThroughBrowser ("MacroKnob", { 300.0f, 480.0f });
    ASSERT_NE (knobA, nullptr);
    const auto knobB = addThroughBrowser ("MacroKnob", { 560.0f, 480.0f });
    ASSERT_NE (knobB, nullptr);
    EXPECT_EQ (in->typeName(), "AudioInNodeProcessor");
    EXPECT_EQ (gain->typeName(), "GainProcessor");
    EXPECT_EQ (out->typeName(), "AudioOutNodeProcessor");
    EXPECT_EQ (knobA->typeName(), "MacroKnobProcessor");
    EXPECT_EQ (knobB->typeName(), "MacroKnobProcessor");
    capture ("canvas-trial-1-modules-added");

    // 2. Cables drawn with the pointer: input -> gain -> output.
    dragThrough ({ pinPoint (*in, firstPin (in->outputs)), pinPoint (*gain, firstPin (gain->inputs)) });
    ASSERT_TRUE (pumpUntil ([&] { return cabled (*in, *gain); }, 10000)) << "the input reaches the gain";
    dragThrough ({ pinPoint (*gain, firstPin (gain->outputs)), pinPoint (*out, firstPin (out->inputs)) });
    ASSERT_TRUE (pumpUntil ([&] { return cabled (*gain, *out); }, 10000)) << "the gain reaches the output";
    EXPECT_EQ (cableCount(), 2u);
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    {
        const auto [distance, level] = channelOneDistanceAndLevel();
        EXPECT_LT (distance, 1.0e-3 * level) << "cabled, input 1 reaches output 1";
    }
    capture ("canvas-trial-2-cabled");

    // 3. Both knobs selected with a rubber band from the empty canvas, then added to the front
    // panel with the layout inspector's button.
    const auto boundsA = ui::nodeViewBounds (nodeOf (*knobA), transform());
    const auto boundsB = ui::nodeViewBounds (nodeOf (*knobB), transform());
    const juce::Point<float> bandFrom { std::min (boundsA.x, boundsB.x) - 30.0f, std::min (boundsA.y, boundsB.y) - 30.0f };
    const juce::Point<float> bandTo { std::max (boundsA.x + boundsA.width, boundsB.x + boundsB.width) + 30.0f,
                                      std::max (boundsA.y + boundsA.height, boundsB.y + boundsB.height) + 30.0f };
    dragThrough ({ bandFrom, (bandFrom + bandTo) * 0.5f, bandTo });
    ASSERT_TRUE (pumpUntil ([&] { return view().collectFrontPanelMenuEntries().enabled; }, 10000)) << "the knobs are selected";
    switchViewWithTopBar (2, ui::EditorViewMode::layout);
    const auto exposeButton = [&]
    {
        return underModelLock ([&] {
            const auto& rects = canvas->getFrontPanelInspector().widgetRects;
            const auto found = rects.find ("front-panel-expose-selected");
            return found == rects.end() ? ui::CanvasRect {} : found->second;
        });
    };
    ASSERT_TRUE (pumpUntil ([&] { return exposeButton().hasArea(); }, 20000)) << "the layout inspector shows its button";
    waitFrames (3);
    clickAt (middleOf (exposeButton()));
    ASSERT_TRUE (pumpUntil ([&] { return frontPanelControlCount() == 2; }, 10000)) << frontPanelControlCount() << " controls";
    const auto targets = frontPanelTargets();
    capture ("canvas-trial-3-front-panel");

    // 4. Saved through the editor's save path; the file chooser's answer is given directly.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Trial Patch.d00iri");
    ASSERT_FALSE (file.exists());
    window->onPatchFileChosen (file);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor->getCurrentPatchFile(), file);
    switchViewWithTopBar (3, ui::EditorViewMode::editGraph);
    capture ("canvas-trial-4-saved");

    // 5. Loaded again, through the editor's open path, into a graph emptied first: the modules, cables and controls are back and
    // the signal passes.
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (pumpUntil ([&] { return modules().empty(); }, 5000));
    const auto buildsBefore = processor->getGraphCompiler().planBuilds();
    // The load chooser's answer, given directly.
    window->loadPreset (file);
    ASSERT_TRUE (pumpUntil ([&] { return modules().size() == 5; }, 20000)) << processor->getLastLoadError();
    ASSERT_TRUE (waitForPlan (*processor, buildsBefore, blockSize));
    std::vector<std::string> types;
    for (const auto& module : modules())
        types.push_back (module->typeName());
    std::sort (types.begin(), types.end());
    EXPECT_EQ (types, (std::vector<std::string> { "AudioInNodeProcessor", "AudioOutNodeProcessor", "GainProcessor", "MacroKnobProcessor",
                                                  "MacroKnobProcessor" }));
    const auto loadedIn = moduleOfType ("AudioInNodeProcessor");
    const auto loadedGain = moduleOfType ("GainProcessor");
    const auto loadedOut = moduleOfType ("AudioOutNodeProcessor");
    ASSERT_TRUE (loadedIn != nullptr && loadedGain != nullptr && loadedOut != nullptr);
    EXPECT_TRUE (cabled (*loadedIn, *loadedGain));
    EXPECT_TRUE (cabled (*loadedGain, *loadedOut));
    EXPECT_EQ (cableCount(), 2u);
    EXPECT_EQ (frontPanelControlCount(), 2u);
    EXPECT_EQ (frontPanelTargets(), targets);
    {
        const auto [distance, level] = channelOneDistanceAndLevel();
        EXPECT_LT (distance, 1.0e-3 * level) << "loaded, input 1 reaches output 1";
    }
    // Loaded cables grow in over a moment: the picture waits for them.
    pumpFor (1500);
    waitFrames (20);
    capture ("canvas-trial-5-reloaded");
    switchViewWithTopBar (2, ui::EditorViewMode::layout);
    capture ("canvas-trial-5-reloaded-front-panel");
}

// Four quick Escapes mute the output. The canvas says so in every view, over whatever it shows,
// and the banner's Unmute button, pressed with the real pointer in the graph, turns the mute off.
TEST_F (CanvasTrialWindowTest, APanicMuteShowsInEveryViewAndItsButtonUnmutes)
{
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());
    pointTo ({ 600.0f, 420.0f });
    ASSERT_TRUE (xdo::run ({ "key", "--delay", "40", "Escape", "Escape", "Escape", "Escape" }));
    ASSERT_TRUE (pumpUntil ([&] { return processor->isPanicMuted(); }, 10000)) << "four Escapes mute the output";

    const auto bannerShown = [&] { return underModelLock ([&] { return canvas->getOverlayWindowRects().panicMuteBanner; }); };
    struct Place { ui::EditorViewMode mode; const char* name; };
    for (const auto& place : { Place { ui::EditorViewMode::operate, "operate" }, Place { ui::EditorViewMode::layout, "layout" },
                               Place { ui::EditorViewMode::presetBrowser, "preset-browser" },
                               Place { ui::EditorViewMode::editGraph, "edit-graph" } })
    {
        const auto mode = place.mode;
        const auto* name = place.name;
        if (mode == ui::EditorViewMode::presetBrowser)
            view().showPresetBrowser();
        else
            view().setFrontPanelViewMode (mode);
        EXPECT_TRUE (pumpUntil ([&] { return view().getViewMode() == mode && bannerShown().hasArea(); }, 10000))
            << "no banner in the " << name << " view";
        capture (juce::String ("canvas-panic-mute-") + name);
    }

    const auto card = bannerShown();
    ASSERT_TRUE (card.hasArea());
    const auto modulesBefore = modules().size();
    // The button sits at the card's right end.
    clickAt ({ card.right() - 12.0f - 36.0f, card.y + card.height * 0.5f });
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isPanicMuted(); }, 10000)) << "Unmute turns the mute off";
    EXPECT_TRUE (pumpUntil ([&] { return ! bannerShown().hasArea(); }, 10000)) << "and the banner goes";
    EXPECT_EQ (modules().size(), modulesBefore);
}

// One click on the top bar's red "!" turns DSP off, which leaves the output dry. The canvas says
// so in every view, with the panic mute's card (below it while both are on), and the card's
// button, pressed with the real pointer, turns DSP back on. The host turning the parameter on
// shows the same card.
TEST_F (CanvasTrialWindowTest, DspOffShowsInEveryViewAndItsButtonTurnsItBackOn)
{
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());
    auto* killDsp = view().getPluginParameter (ui::GraphCanvasHost::PluginParameter::killDsp);
    ASSERT_NE (killDsp, nullptr);
    const auto dspOff = [killDsp] { return killDsp->getValue() >= 0.5f; };
    const auto cardShown = [&] { return underModelLock ([&] { return canvas->getOverlayWindowRects().dspOffBanner; }); };
    ASSERT_FALSE (dspOff());
    waitFrames (2);
    EXPECT_FALSE (cardShown().hasArea());

    clickAt (middleOf (underModelLock ([&] { return canvas->getTopBarLayout().killDspButton; })));
    ASSERT_TRUE (pumpUntil (dspOff, 10000)) << "the red button turns DSP off";

    struct Place { ui::EditorViewMode mode; const char* name; };
    for (const auto& place : { Place { ui::EditorViewMode::operate, "operate" }, Place { ui::EditorViewMode::layout, "layout" },
                               Place { ui::EditorViewMode::presetBrowser, "preset-browser" },
                               Place { ui::EditorViewMode::editGraph, "edit-graph" } })
    {
        const auto mode = place.mode;
        if (mode == ui::EditorViewMode::presetBrowser)
            view().showPresetBrowser();
        else
            view().setFrontPanelViewMode (mode);
        EXPECT_TRUE (pumpUntil ([&] { return view().getViewMode() == mode && cardShown().hasArea(); }, 10000))
            << "no DSP card in the " << place.name << " view";
        capture (juce::String ("canvas-dsp-off-") + place.name);
    }

    // With the panic mute as well, both cards show, the DSP card below the other.
    processor->setPanicMuteOutput (true);
    const auto panicCard = [&] { return underModelLock ([&] { return canvas->getOverlayWindowRects().panicMuteBanner; }); };
    ASSERT_TRUE (pumpUntil ([&] { return panicCard().hasArea() && cardShown().hasArea(); }, 10000));
    EXPECT_GE (cardShown().y, panicCard().bottom());
    capture ("canvas-dsp-off-and-panic-mute");
    processor->setPanicMuteOutput (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! panicCard().hasArea(); }, 10000));
    waitFrames (2);

    const auto card = cardShown();
    ASSERT_TRUE (card.hasArea());
    const auto modulesBefore = modules().size();
    // The button sits at the card's right end.
    clickAt ({ card.right() - 12.0f - 36.0f, card.y + card.height * 0.5f });
    ASSERT_TRUE (pumpUntil ([&] { return ! dspOff(); }, 10000)) << "the card's button turns DSP back on";
    EXPECT_TRUE (pumpUntil ([&] { return ! cardShown().hasArea(); }, 10000)) << "and the card goes";
    EXPECT_EQ (modules().size(), modulesBefore);

    killDsp->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return cardShown().hasArea(); }, 10000)) << "DSP turned off by the host";
    killDsp->setValueNotifyingHost (0.0f);
}

//==============================================================================
// Keys and clicks that reach what they are meant for. Ctrl+P opens the preset browser from the
// graph after a click on it, with the module dock hidden and with the dock shown by Tab (whose
// search field takes the keys when it opens).
TEST_F (CanvasTrialWindowTest, CtrlPOpensThePresetBrowserAfterAClickOnTheGraphWithTheDockHiddenOrShown)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());

    for (const bool dockShown : { false, true })
    {
        const auto* row = dockShown ? "dock shown" : "dock hidden";
        view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        ASSERT_TRUE (pumpUntil ([&] { return view().getViewMode() == ui::EditorViewMode::editGraph; }, 10000));
        waitFrames (3);
        // Each row's pointer goes somewhere new: xdotool waits for a move to the place it is at.
        const auto offset = juce::Point<float> (dockShown ? 40.0f : 0.0f, dockShown ? 30.0f : 0.0f);
        clickAt (emptyGraphPoint() + offset);
        if (dockShown)
        {
            ASSERT_TRUE (xdo::key ("Tab"));
            ASSERT_TRUE (pumpUntil ([&] { return underModelLock ([&] { return canvas->getOverlayWindowRects().moduleDock.hasArea(); }); },
                                    10000)) << "Tab shows the dock";
            waitFrames (3);
            clickAt (emptyGraphPoint() + offset + juce::Point<float> (25.0f, 25.0f));
        }
        ASSERT_TRUE (xdo::key ("ctrl+p"));
        EXPECT_TRUE (pumpUntil ([&] { return view().getViewMode() == ui::EditorViewMode::presetBrowser; }, 10000))
            << "Ctrl+P with the " << row;
        capture (juce::String ("canvas-keys-ctrl-p-") + (dockShown ? "dock" : "no-dock"));
    }
}

// Every editing key reaches the module browser's search field, opened with Shift+Tab and typed
// into without a click in it, however fast or slowly the keys come.
TEST_F (CanvasTrialWindowTest, EditingKeysReachTheModuleBrowserSearchAtAnyPace)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());
    pointTo ({ 400.0f, 300.0f });
    ASSERT_TRUE (xdo::key ("shift+Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isModuleBrowserOpen(); }, 10000)) << "Shift+Tab opens the module browser";
    waitFrames (3);
    ASSERT_TRUE (xdo::run ({ "type", "--delay", "60", "abcdefghijk" }));
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getModuleBrowserSearch() == "abcdefghijk"; }, 10000))
        << canvas->getModuleBrowserSearch();

    struct Step
    {
        const char* keys;   // xdotool key names, one press each
        int delayMs;        // between the presses
        const char* expected;
    };
    const Step steps[] = {
        { "BackSpace BackSpace BackSpace", 20, "abcdefgh" },
        { "BackSpace BackSpace BackSpace", 150, "abcde" },
        { "BackSpace BackSpace", 1000, "abc" },
        { "Home Delete", 150, "bc" },
        { "End Left BackSpace", 150, "c" },
        { "Right BackSpace", 150, "" },
    };
    for (const auto& step : steps)
    {
        auto arguments = juce::StringArray { "key", "--delay", juce::String (step.delayMs) };
        arguments.addTokens (step.keys, " ", {});
        ASSERT_TRUE (xdo::run (arguments));
        EXPECT_TRUE (pumpUntil ([&] { return canvas->getModuleBrowserSearch() == step.expected; }, 5000))
            << step.keys << " " << step.delayMs << " ms apart left \"" << canvas->getModuleBrowserSearch() << "\"";
    }
}

// The first click after Escape closed something, or while a text field has the keys, acts on the
// control it lands on: here the top bar's Layout button.
TEST_F (CanvasTrialWindowTest, TheFirstClickOnAControlActsOnItWhileAFieldHasTheKeysOrAfterEscape)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());

    struct Case
    {
        const char* name;
        std::function<void()> before;   // leaves the canvas in the state the click meets
    };
    const Case cases[] = {
        { "while the dock's search field has the keys", [&]
          {
              pointTo (emptyGraphPoint());
              ASSERT_TRUE (xdo::key ("Tab"));
              ASSERT_TRUE (pumpUntil ([&] { return underModelLock ([&] { return canvas->getOverlayWindowRects().moduleDock.hasArea(); }); },
                                      10000)) << "Tab shows the dock";
          } },
        { "after Escape closed the module browser", [&]
          {
              pointTo (emptyGraphPoint());
              ASSERT_TRUE (xdo::key ("shift+Tab"));
              ASSERT_TRUE (pumpUntil ([&] { return canvas->isModuleBrowserOpen(); }, 10000));
              waitFrames (2);
              ASSERT_TRUE (xdo::key ("Escape"));
              ASSERT_TRUE (pumpUntil ([&] { return ! canvas->isModuleBrowserOpen(); }, 10000));
          } },
    };
    for (const auto& test : cases)
    {
        view().setModuleDockVisible (false);
        view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        ASSERT_TRUE (pumpUntil ([&] { return view().getViewMode() == ui::EditorViewMode::editGraph; }, 10000));
        waitFrames (3);
        test.before();
        ASSERT_FALSE (HasFatalFailure()) << test.name;
        waitFrames (3);
        quickClickAt (layoutButton());
        EXPECT_TRUE (pumpUntil ([&] { return view().getViewMode() == ui::EditorViewMode::layout; }, 5000))
            << "one click on Layout " << test.name;
    }
}

// A right click on the graph while a menu is open closes it and opens the graph's menu there.
TEST_F (CanvasTrialWindowTest, ARightClickOnTheGraphWhileAMenuIsOpenOpensTheGraphMenuThere)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());

    const auto first = emptyGraphPoint();
    const auto second = first + juce::Point<float> (60.0f, 90.0f);
    const auto menuAt = [&] (juce::Point<float> p)
    {
        return underModelLock ([&] { return canvas->getContextMenu().viewPosition.getDistanceFrom (p) < 1.0f; })
            && canvas->isImGuiPopupOpen();
    };
    quickClickAt (first, 3);
    ASSERT_TRUE (pumpUntil ([&] { return menuAt (first); }, 10000)) << "a right click opens the graph's menu";
    waitFrames (3);
    quickClickAt (second, 3);
    EXPECT_TRUE (pumpUntil ([&] { return menuAt (second); }, 5000)) << "the next right click opens it where it lands";
    capture ("canvas-keys-right-click-over-menu");
}

// A click the X server sent while the message thread was busy, read off the connection by another
// call's round trip before the message loop looked (here a query of the realtime modifiers, as the
// canvas's timer and the OpenGL driver make all the time), still reaches the canvas, without
// waiting for the pointer to move again.
TEST_F (CanvasTrialWindowTest, AClickReadOffTheWindowConnectionByAnotherCallStillReachesTheCanvas)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();
    ASSERT_FALSE (HasFatalFailure());

    const auto at = emptyGraphPoint();
    pointTo (at);
    // xdotool has finished when this returns: the press and release are on the connection before
    // the reply to the query below, which takes them into its queue.
    ASSERT_TRUE (xdo::click (3));
    EXPECT_FALSE (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown());
    EXPECT_TRUE (pumpUntil ([&]
    {
        return underModelLock ([&] { return canvas->getContextMenu().viewPosition.getDistanceFrom (at) < 1.0f; })
            && canvas->isImGuiPopupOpen();
    }, 5000)) << "the right click opens the graph's menu with the pointer still";
}

//==============================================================================
// Node titles: a name wider than its title band is fitted or cut with "..." inside the band, never
// run on under the expand button or the pins. Snapshots at 100 % and zoomed out, to look at.
TEST_F (CanvasTrialWindowTest, ANodeTitleTooLongForItsBandIsDrawnCutInsideItsBand)
{
    removeAllModules (processor->getGraph());
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();

    const auto out = addThroughBrowser ("Audio Out", { 820.0f, 220.0f });
    ASSERT_NE (out, nullptr);
    const auto gain = addThroughBrowser ("Gain", { 420.0f, 220.0f });
    ASSERT_NE (gain, nullptr);
    const std::string longName = "WowAndFlutterDepthLeft";
    ASSERT_TRUE (lw::setUniqueName (*gain, longName));
    waitFrames (4);
    capture ("canvas-node-titles-100");

    // Zoomed out, the bands shrink and the names are cut sooner; the picture shows them.
    pointTo ({ 600.0f, 600.0f });
    view().setZoom (0.6f);
    waitFrames (4);
    capture ("canvas-node-titles-60");
}

//==============================================================================
// Values shown: a knob turned on the front panel shows its value as the parameter formats it (the
// step's decimals, or those of a thousandth of the range for a continuous one), not the float the
// drag reached.
TEST_F (CanvasTrialWindowTest, AKnobTurnedOnTheFrontPanelShowsItsValueAsTheParameterFormatsIt)
{
    const auto patch = Quorvane::Nimbrel::Presets::embeddedResourceText ("bit-crusher.d00iri");
    ASSERT_TRUE (patch.has_value());
    ASSERT_TRUE (processor->loadPatchFile (*patch, {}));
    ASSERT_TRUE (waitForPlan (*processor, 0, blockSize));
    showCanvas();
    view().setFrontPanelViewMode (ui::EditorViewMode::operate);
    const std::string itemId = "fp-mixl-amp2";
    ui::CanvasRect knob;
    ASSERT_TRUE (pumpUntil ([&] {
        return underModelLock ([&] {
            const auto& rects = canvas->getFrontPanelView().itemRects;
            const auto found = rects.find (itemId);
            if (found == rects.end())
                return false;
            knob = found->second;
            return view().getViewMode() == ui::EditorViewMode::operate;
        });
    }, 10000));
    auto* module = lw::findProcessorByName (processor->getGraph(), "MixL").get();
    ASSERT_NE (module, nullptr);
    auto* amount = module->findParameter ("amp2");
    ASSERT_NE (amount, nullptr);

    // Pressed on the dial's left edge and dragged down and round: the value goes down by an amount
    // no step rounds.
    const juce::Point<float> centre { knob.x + knob.width * 0.5f, knob.y + 77.0f };
    pointTo (centre + juce::Point<float> (-26.0f, 0.0f));
    pressButton();
    for (const auto step : { juce::Point<float> (-24.0f, 13.0f), juce::Point<float> (-21.0f, 31.0f), juce::Point<float> (-19.0f, 57.0f) })
        pointTo (centre + step);
    releaseButton();
    const auto shownText = [&] { return underModelLock ([&] { return std::string (canvas->getFrontPanelView().controlStates[itemId].knob.text); }); };
    const auto formatted = [&] (float value)
    {
        return ui::formatParameterValue (value, 0.0f, amount->minimum.load(), amount->maximum.load()).toStdString();
    };
    // A loaded machine may merge the drag's moves: wherever it stopped, the text is the parameter's own.
    EXPECT_TRUE (pumpUntil ([&] { return shownText() == formatted (amount->value.load()); }, 5000))
        << shownText() << " for " << amount->value.load();
    const auto shown = shownText();
    const auto point = shown.find ('.');
    EXPECT_LE (point == std::string::npos ? 0 : shown.size() - point - 1, 3u) << shown << ": a thousandth of the range -1 .. 1";
    capture ("canvas-front-panel-knob-value");

    // A value a hair from a round one, as a drag leaves it, reads round.
    amount->value = -0.4999992f;
    EXPECT_TRUE (pumpUntil ([&] { return shownText() == "-0.5"; }, 5000)) << shownText();
}

} // namespace
} // namespace nimbrel::test

// The canvas in the editor window, on a real display with the X server's pointer: a MIDI learn
// started in the automation manager reaches the processor, which the test feeds a controller as a
// host would, and the binding appears; Stop and opening the preset browser end a learn. The top
// bar's previous and next patch buttons load the factory library's patches one after the other.
// A submodule saved in the user's library is listed for the module browser and the dock, and
// added as one undo step.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "presets/PresetLibraryScan.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace np = Quorvane::Nimbrel::Processors;

class ImGuiCanvasJoinsWindowTest : public EditorTest
{
protected:
    ImGuiCanvasJoinsWindowTest() { requireTestDisplay(); }

    void SetUp() override
    {
        EditorTest::SetUp();
        ui::registerImGuiGraphCanvas();
        processor->prepareToPlay (48000.0, 256);
    }

    void TearDown() override
    {
        shown.reset();
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    ui::ImGuiGraphCanvasComponent& openCanvas()
    {
        auto& editorWindow = openEditor();
        editorWindow.setSize (1000, 640);
        shown = std::make_unique<TestWindow> (editorWindow, juce::Rectangle<int> { 40, 40, 1000, 640 });
        view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view().setUseGpuRenderer (true);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view().getCanvas());
        EXPECT_NE (canvas, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));
        return *canvas;
    }

    // Reads something the frames write, under the model lock.
    template <typename Read>
    auto underModelLock (Read read)
    {
        const juce::ScopedLock lock (view().getModelLock());
        return read();
    }

    // Clicks at the middle of `r` once the canvas has seen the pointer there and drawn it: under
    // load the X events arrive late.
    void clickAt (ui::ImGuiGraphCanvasComponent& canvas, const ui::CanvasRect& r)
    {
        const juce::Point<int> point { juce::roundToInt (r.x + r.width * 0.5f), juce::roundToInt (r.y + r.height * 0.5f) };
        SCOPED_TRACE (testing::Message() << "click at " << point.x << ", " << point.y);
        const auto screen = canvas.localPointToGlobal (point);
        ASSERT_TRUE (xdo::run ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }));
        const auto seen = pumpUntil ([&] { return canvas.getPointerController().getPointerPosition().getDistanceFrom (point.toFloat()) < 0.5f; },
                                10000);
        if (! seen)
        {
            juce::ChildProcess where;
            where.start ("xdotool getmouselocation");
            ADD_FAILURE() << "pointer " << where.readAllProcessOutput() << " canvas saw " << canvas.getPointerController().getPointerPosition().toString()
                          << " screen target " << screen.toString();
            return;
        }
        waitForFrames (canvas, 3);
        // Each half of the click is seen by frames of its own.
        ASSERT_TRUE (xdo::press());
        waitForFrames (canvas, 3);
        ASSERT_TRUE (xdo::release());
        waitForFrames (canvas, 2);
    }

    void waitForFrames (ui::ImGuiGraphCanvasComponent& canvas, int frames)
    {
        const auto drawn = canvas.getFramesRendered();
        ASSERT_TRUE (pumpUntil ([&] { return canvas.getFramesRendered() >= drawn + frames; }, 20000));
    }

    juce::Image capture (ui::ImGuiGraphCanvasComponent& canvas)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    }

    // One block with a controller change on MIDI channel 1, as the host hands it over.
    void feedController (int controller)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 100), 0);
        processor->processBlock (buffer, midi);
    }

    juce::String loadedTitle() const
    {
        const std::scoped_lock lock (processor->getStateMutex());
        return processor->getPatchDocument().metadata.title;
    }

    std::unique_ptr<TestWindow> shown;
};

TEST_F (ImGuiCanvasJoinsWindowTest, ALearnInTheAutomationManagerBindsTheControllerTheProcessorReceives)
{
    auto knob = addNamed (processor->getGraph(), "MacroKnobProcessor", "Cutoff");
    auto& source = dynamic_cast<np::HostAutomationSourceProcessor&> (*knob);
    auto& canvas = openCanvas();
    auto& learn = processor->getMidiLearn();

    canvas.showAutomationManager();
    ASSERT_TRUE (pumpUntil ([&] { return underModelLock ([&] { return canvas.getAutomationManager().getMidiTabRect().hasArea(); }); },
                            20000));
    clickAt (canvas, underModelLock ([&] { return canvas.getAutomationManager().getMidiTabRect(); }));
    const auto learnButtonRect = [&]
    {
        return underModelLock ([&] {
            const auto& rows = canvas.getAutomationManager().getMidiTableReport().rows;
            return rows.empty() ? ui::CanvasRect {} : rows.front().learnButton;
        });
    };
    ASSERT_TRUE (pumpUntil ([&] { return learnButtonRect().hasArea(); }, 20000));
    // A table settles its column widths over its first frames.
    waitForFrames (canvas, 4);
    const auto learnButton = learnButtonRect();

    // Learn: the processor's capture is armed; a controller fed to it becomes the binding.
    clickAt (canvas, learnButton);
    saveSnapshot (capture (canvas), "canvas-joins-midi-learning");
    ASSERT_TRUE (pumpUntil ([&] { return learn.isArmed(); }, 20000))
        << "learning in the table: " << underModelLock ([&] { return canvas.getAutomationManager().isMidiLearning(); })
        << " learn button " << learnButton.x << ", " << learnButton.y << " " << learnButton.width << " x " << learnButton.height;
    feedController (74);
    ASSERT_TRUE (pumpUntil ([&] { return source.getMidiBindingType() == 1; }, 20000));
    EXPECT_EQ (source.getMidiController(), 74);
    EXPECT_EQ (source.getMidiChannel(), 0) << "the row's channel is kept";
    EXPECT_FALSE (underModelLock ([&] { return canvas.getAutomationManager().isMidiLearning(); }));
    saveSnapshot (capture (canvas), "canvas-joins-midi-learned");

    // Learn, then Stop: disarmed, and a controller afterwards changes nothing.
    clickAt (canvas, learnButton);
    ASSERT_TRUE (pumpUntil ([&] { return learn.isArmed(); }, 20000));
    clickAt (canvas, learnButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! learn.isArmed(); }, 20000));
    feedController (20);
    pumpFor (300);
    EXPECT_EQ (source.getMidiController(), 74);

    // Learn, then the preset browser opens: the learn ends with the manager.
    clickAt (canvas, learnButton);
    ASSERT_TRUE (pumpUntil ([&] { return learn.isArmed(); }, 20000));
    view().showPresetBrowser();
    ASSERT_TRUE (pumpUntil ([&] { return ! learn.isArmed() && view().getViewMode() == ui::EditorViewMode::presetBrowser; }, 20000));
    EXPECT_FALSE (canvas.isAutomationManagerVisible());
    feedController (21);
    pumpFor (300);
    EXPECT_EQ (source.getMidiController(), 74);
}

TEST_F (ImGuiCanvasJoinsWindowTest, TheNextAndPreviousPatchButtonsLoadTheFactoryPatchesInTurn)
{
    auto& canvas = openCanvas();
    ASSERT_TRUE (pumpUntil ([&] { return canvas.isPatchSteppingEnabled(); }, 30000)) << "the factory library is indexed";
    const bool withVariants = view().hasVariantSelector();
    const auto button = [&] (int direction)
    {
        return underModelLock ([&] { return ui::topBarPatchStepButton (canvas.getTopBarLayout(), withVariants, direction); });
    };

    std::vector<juce::String> titles { loadedTitle() };
    for (const int direction : { 1, 1, -1 })
    {
        const auto before = loadedTitle();
        clickAt (canvas, button (direction));
        ASSERT_TRUE (pumpUntil ([&] { return loadedTitle() != before; }, 20000)) << "direction " << direction;
        titles.push_back (loadedTitle());
    }
    saveSnapshot (capture (canvas), "canvas-joins-next-patch");

    EXPECT_NE (titles[1], titles[2]);
    EXPECT_EQ (titles[3], titles[1]) << "back one from the second patch is the first";
}

TEST_F (ImGuiCanvasJoinsWindowTest, ASavedSubmoduleOfTheUsersLibraryIsListedAndAddedAsOneUndoStep)
{
    {
        plugin::AudioPluginAudioProcessor author;
        removeAllModules (author.getGraph());
        addNamed (author.getGraph(), "GainProcessor", "Inside");
        author.getPatchDocument().metadata.title = "Joins Saved Room";
        const auto folder = Quorvane::Nimbrel::Presets::userPresetFolder();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (author.savePreset (folder.getChildFile ("joins-saved-room.subd00iri"))) << author.getLastSaveError();
    }
    auto& canvas = openCanvas();
    ASSERT_TRUE (pumpUntil ([&] {
        return underModelLock ([&] {
            const auto* model = canvas.getPresetBrowserModel();
            if (model == nullptr || model->indexBusy())
                return false;
            const auto& records = model->presets();
            return std::any_of (records.begin(), records.end(), [] (const auto& r) { return r.title == "Joins Saved Room"; });
        });
    }, 30000)) << "the user's library is indexed";

    waitForFrames (canvas, 3);
    saveSnapshot (capture (canvas), "canvas-joins-saved-submodules-in-dock");

    // The entry the browser and the dock list for a search, chosen as a click or Return chooses it.
    const auto before = moduleNames (processor->getGraph());
    underModelLock ([&] {
        const auto sources = ui::moduleListSourcesWithSavedSubmodules (view(), canvas.getPresetBrowserModel());
        const auto list = ui::buildModuleList (sources, "saved room", {});
        ASSERT_FALSE (list.empty());
        ASSERT_EQ (list.front().kind, ui::ModuleListItemKind::savedSubmodule);
        ui::requestModuleListCreation (canvas.getDeferredRequests(), list.front(), { 120.0f, 80.0f });
    });
    ASSERT_TRUE (pumpUntil ([&] { return moduleNames (processor->getGraph()).size() == before.size() + 1; }, 20000));
    const auto after = moduleNames (processor->getGraph());
    EXPECT_NE (std::find (after.begin(), after.end(), "JoinsSavedRoom"), after.end()) << juce::StringArray ([&] {
        juce::StringArray names;
        for (const auto& n : after)
            names.add (n);
        return names;
    }()).joinIntoString (", ");

    ASSERT_TRUE (view().hooks.undoHook);
    view().hooks.undoHook();
    ASSERT_TRUE (pumpUntil ([&] { return moduleNames (processor->getGraph()) == before; }, 5000)) << "one undo takes it away";
}

} // namespace
} // namespace nimbrel::test

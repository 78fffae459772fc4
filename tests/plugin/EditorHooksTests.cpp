// The editor window's hooks as the view and the inspector use them: MIDI learn, the patch title,
// the command ticks, texts and enabled states, the document and dock notices, the variant hooks
// and the one undo step a variant restore makes.

#include "EditorTestSupport.h"
#include "Snapshots.h"
#include "TestWindow.h"

#include "plugin/MidiLearn.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/components/InspectorPanel.h"
#include "ui/components/KnobRules.h"
#include "ui/components/NodeComponent.h"

#include <atomic>
#include <functional>
#include <thread>

namespace nimbrel::test
{
namespace
{

using HooksAction = Quorvane::Nimbrel::UI::GraphViewComponent::GraphAction;

// The view's hooks take plain integer command ids, so the tick, name and enabled queries below
// turn the enum value into its id here.
int hooksCommandId (HooksAction action)
{
    return Quorvane::Nimbrel::UI::GraphViewComponent::graphActionId (action);
}

// One raw three-byte message, as the audio thread hands it to MIDI learn; the bytes are not checked.
juce::MidiBuffer hooksMidiMessage (juce::uint8 status, juce::uint8 data1)
{
    // The third byte is a fixed 64 that no test looks at. addEvent is given at most three bytes
    // and works out the real length from the status, so a two-byte message such as 0xD0 keeps only
    // its status and data1.
    const juce::uint8 bytes[] { status, data1, 64 };
    juce::MidiBuffer midi;
    midi.addEvent (bytes, 3, 0);
    return midi;
}

// Both helpers go through view(), so a test has to call openEditor() before using them.
class EditorHooks : public EditorTest
{
protected:
    // The audio thread offering one message to MIDI learn, then the view polling it.
    Quorvane::Nimbrel::UI::MidiLearnPoll offerAndPoll (juce::uint8 status, juce::uint8 data1)
    {
        // The capture runs on the calling thread and has finished before the poll starts, so no
        // waiting or pumping is needed between the two.
        processor->getMidiLearn().captureFrom (hooksMidiMessage (status, data1));
        // The pair (0, 0) is only the default handed back when nothing was captured; callers check
        // the captured flag before they trust the message.
        return view().hooks.pollMidiLearn (0, 0);
    }

    // Modules are matched to their components by id, so each one must already have a component in
    // the view. A failed ASSERT leaves this helper only, and the calling test goes on.
    void selectOnly (const std::vector<const lw::NodeProcessor*>& modules)
    {
        // Everything is deselected first, so nothing carries over from the previous case, and an
        // empty list leaves nothing selected.
        for (const auto& [id, component] : view().getNodeComponents())
            component->setSelected (false);
        for (const auto* module : modules)
        {
            auto* component = view().findNodeComponent (module->id);
            ASSERT_NE (component, nullptr);
            component->setSelected (true);
        }
    }
};

//==============================================================================
TEST_F (EditorHooks, MidiLearnHoldsTheChannelToItsRangeAndReportsControllersWithinSevenBits)
{
    openEditor();
    auto& hooks = view().hooks;

    // The message of a row that expects no capture is left empty, because it is compared only when
    // captured is true.
    struct Case
    {
        int armedChannel;
        juce::uint8 status;   // the channel is the low nibble + 1
        juce::uint8 number;
        bool captured;
        std::pair<int, int> message;
    };
    // Worked through: 0xBF has low nibble 15, so it is channel 16, and it is taken only if the
    // armed 20 became 16. 0xB4 is channel 5, and it is taken only if -3 became 0. Pitch bend and
    // channel pressure have no controller number and report 0.
    const Case cases[] {
        { 20, 0xBF, 7, true, { plugin::MidiLearn::controller, 7 } },        // 20 is held to 16
        { 20, 0xB0, 7, false, {} },                                          // so channel 1 is ignored
        { -3, 0xB4, 9, true, { plugin::MidiLearn::controller, 9 } },        // -3 is held to 0: any channel
        { 0, 0xB0, 200, true, { plugin::MidiLearn::controller, 127 } },     // a controller above 127 reads 127
        { 0, 0xE2, 0, true, { plugin::MidiLearn::pitchBend, 0 } },
        { 0, 0xD0, 0, true, { plugin::MidiLearn::channelPressure, 0 } },
        { 0, 0x90, 60, false, {} },                                          // notes are not learnable
    };
    for (const auto& c : cases)
    {
        // The status is printed through int because a uint8 would come out as a character.
        SCOPED_TRACE (testing::Message() << "channel " << c.armedChannel << " status " << int (c.status));
        hooks.beginMidiLearn (c.armedChannel);
        const auto poll = offerAndPoll (c.status, c.number);
        EXPECT_EQ (poll.captured, c.captured);
        if (c.captured)
        {
            EXPECT_EQ (poll.message, c.message);
        }
        // A row that captures nothing leaves learning armed. Cancelling here makes each row start
        // from its own beginMidiLearn and not from the channel or capture of the row before.
        hooks.cancelMidiLearn();
    }
}

// The order matters: the message is captured before the cancel but not yet polled, so the cancel
// has to discard a result that is already waiting, not just stop listening.
TEST_F (EditorHooks, APollAfterCancelGivesNothingEvenWhenAMessageWasCapturedBefore)
{
    openEditor();
    auto& hooks = view().hooks;

    hooks.beginMidiLearn (0);
    processor->getMidiLearn().captureFrom (hooksMidiMessage (0xB0, 11));
    hooks.cancelMidiLearn();
    // The defaults (1, 5) differ from the captured controller 11, so a capture that survived the
    // cancel would show in the message as well as in the flag.
    const auto poll = hooks.pollMidiLearn (1, 5);
    EXPECT_FALSE (poll.captured);
    EXPECT_EQ (poll.message, (std::pair { 1, 5 }));   // the caller's defaults come back

    // Once taken, a capture is not reported twice.
    hooks.beginMidiLearn (0);
    // The first poll consumes controller 12; the second has no new message to report although
    // learning was not cancelled in between.
    EXPECT_TRUE (offerAndPoll (0xB0, 12).captured);
    EXPECT_FALSE (hooks.pollMidiLearn (0, 0).captured);
}

//==============================================================================
TEST_F (EditorHooks, ThePatchTitleIsTheMetadataTitleElseTheFileNameElseUntitled)
{
    // A metadata title outranks the file name, so it has to go before the untitled and file-name
    // cases can be seen at all.
    processor->getPatchDocument().metadata.title = {};   // the init patch is titled
    openEditor();
    // The hook is asked afresh on each call, so every check below sees the state as the lines just
    // before it left it.
    const auto title = [this] { return view().hooks.getPatchTitleText(); };

    EXPECT_EQ (title(), "Untitled Patch");

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("editor-hooks-title");
    ASSERT_TRUE (folder.createDirectory());
    const auto patch = folder.getChildFile ("Night Drive.d00iri");
    // The path is set straight into the session state without a load, so the empty metadata title
    // stays as it is.
    processor->getSessionState().currentPatchFile = patch;
    EXPECT_EQ (title(), "Untitled Patch");   // named, but not written yet

    // The file is never loaded here; it only has to exist for its name to count, so a bare object
    // is enough content.
    ASSERT_TRUE (patch.replaceWithText ("{}"));
    EXPECT_EQ (title(), "Night Drive");

    // The file still exists at this point, so this shows that the metadata title wins over the
    // file name.
    processor->getPatchDocument().metadata.title = "Dawn";
    EXPECT_EQ (title(), "Dawn");
    // The folder has a fixed name in the system's temporary directory. A patch file left there
    // would make the "not written yet" check fail on the next run.
    folder.deleteRecursively();
}

//==============================================================================
TEST_F (EditorHooks, TheSwitchesAreTickedAndNamedAsTheProcessorHasThem)
{
    openEditor();
    // The disable-DSP switch is a host parameter, not a processor setting, so its row below reads
    // and writes the parameter's normalised value.
    auto& killDsp = *processor->getHostParameterRefs()[plugin::FixedParameterType::killDsp].parameter;

    // isOn and set go to the processor directly, never through the view, so the view's answers are
    // compared with a source independent of it.
    struct Switch
    {
        HooksAction action;
        const char* name;   // null: the command keeps the view's own name
        std::function<bool()> isOn;
        std::function<void (bool)> set;
    };
    // The disable-DSP row uses 0.5 for on and 0.49 for off, one value on each side of the
    // threshold: 0.5 already counts as on.
    const Switch switches[] {
        { HooksAction::safetyOutputClamp, "Safety Output Clamp", [this] { return processor->isSafetyClampEnabled(); },
          [this] (bool on)
          {
              if (processor->isSafetyClampEnabled() != on)
              {
                  ASSERT_TRUE (processor->saveGlobalSettings());
              }
          } },
        { HooksAction::panicMuteOutput, "Panic Mute Output", [this] { return processor->isPanicMuted(); },
          [this] (bool on) { processor->setPanicMuteOutput (on); } },
        { HooksAction::disableDsp, "Disable DSP", [&killDsp] { return killDsp.getValue() >= 0.5f; },
          [&killDsp] (bool on) { killDsp.setValueNotifyingHost (on ? 0.5f : 0.49f); } },
        { HooksAction::killDspOnTransportStop, "Kill DSP on Transport Stop", [this] { return processor->isKillDspOnTransportStop(); },
          [this] (bool on) { processor->setKillDspOnTransportStop (on); } },
        { HooksAction::showBadges, nullptr, [this] { return processor->isShowingBadges(); },
          [this] (bool on) { processor->setShowBadges (on); } },
    };

    for (const auto& s : switches)
    {
        // The first value may match the state the switch starts in, but the off and the second on
        // are real changes. A tick that sticks or lags therefore fails in one of the two
        // directions.
        for (const bool on : { true, false, true })
        {
            SCOPED_TRACE (testing::Message() << static_cast<int> (s.action) << (on ? " on" : " off"));
            s.set (on);
            // The processor's own state is settled first; without this a switch that never moved
            // would be reported as a fault of the tick.
            ASSERT_EQ (s.isOn(), on);
            EXPECT_EQ (view().isGraphActionTicked (hooksCommandId (s.action)), on);
            if (s.name != nullptr)
            {
                // The state is part of the command's text, for example "Disable DSP: Off" after
                // the second round.
                EXPECT_EQ (view().getGraphActionName (hooksCommandId (s.action)), juce::String (s.name) + (on ? ": On" : ": Off"));
            }
        }
    }
    // The loop leaves the badges on, yet the text carries no ": On": this command shows its state
    // by the tick alone.
    EXPECT_EQ (view().getGraphActionName (hooksCommandId (HooksAction::showBadges)), "Show Badges");
}

TEST_F (EditorHooks, NoOtherCommandIsTickedNotEvenTheViewModeShown)
{
    openEditor();
    // Edit Graph is made the current mode so that its command is the one with the best reason to
    // be ticked; the loop then shows that even this one is not.
    view().setFrontPanelViewMode (Quorvane::Nimbrel::UI::EditorViewMode::editGraph);
    for (const auto action : { HooksAction::operateView, HooksAction::layoutView, HooksAction::editGraphView,
                               HooksAction::presetBrowser, HooksAction::autoArrange, HooksAction::undo })
        EXPECT_FALSE (view().isGraphActionTicked (hooksCommandId (action))) << static_cast<int> (action);
}

//==============================================================================
TEST_F (EditorHooks, SaveSubmoduleAsNeedsTheOneSelectedSubmoduleOrANestedScope)
{
    auto& graph = processor->getGraph();
    // The graph is emptied so that the three modules below are all there is to select.
    removeAllModules (graph);
    const auto sub = addNamed (graph, "SubmoduleProcessor", "Sub");
    const auto otherSub = addNamed (graph, "SubmoduleProcessor", "Other");
    const auto gain = addNamed (graph, "GainProcessor", "Gain");
    // The window is opened after the modules are added, so that the view has a component for each
    // of them; selectOnly needs those.
    openEditor();
    const auto enabled = [this] { return view().isGraphActionEnabled (hooksCommandId (HooksAction::saveSubmoduleAs)); };

    // The raw pointers stay valid because the shared pointers sub, otherSub and gain live until
    // the test ends.
    struct Case
    {
        const char* what;
        std::vector<const lw::NodeProcessor*> selected;
        bool enabled;
    };
    const Case cases[] {
        { "nothing selected", {}, false },
        { "one submodule", { sub.get() }, true },
        { "two submodules", { sub.get(), otherSub.get() }, false },
        { "a submodule and a gain", { sub.get(), gain.get() }, false },
        { "one gain", { gain.get() }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        selectOnly (c.selected);
        EXPECT_EQ (enabled(), c.enabled);
    }

    // Inside a submodule it is always offered, whatever is selected there.
    auto& inner = std::dynamic_pointer_cast<Quorvane::Nimbrel::Processors::SubmoduleProcessor> (sub)->innerGraph();
    // The scope changes without touching the selection by hand, so the command becomes available
    // through the nested scope alone.
    view().setGraph (&inner);
    EXPECT_TRUE (enabled());
    // Back at the root the selection decides again. The last row had selected only the gain, so no
    // single submodule is selected and the command is off.
    view().setGraph (&graph);
    EXPECT_FALSE (enabled());
}

// The hook that decides on Save Submodule As must pass other commands through untouched: two that
// lack what they need stay off, and two that need nothing stay on.
TEST_F (EditorHooks, OtherCommandsKeepTheViewsOwnEnabledState)
{
    openEditor();
    EXPECT_FALSE (view().isGraphActionEnabled (hooksCommandId (HooksAction::undo)));   // nothing to undo
    EXPECT_FALSE (view().isGraphActionEnabled (hooksCommandId (HooksAction::clone)));  // nothing selected
    EXPECT_TRUE (view().isGraphActionEnabled (hooksCommandId (HooksAction::about)));
    EXPECT_TRUE (view().isGraphActionEnabled (hooksCommandId (HooksAction::load)));
}

//==============================================================================
TEST_F (EditorHooks, ADocumentChangeMarksThePatchAndTheHostState)
{
    openEditor();
    auto& hooks = view().hooks;

    struct Case
    {
        bool structural;
        bool structureModifiedAfter;
    };
    // The structural case has to come last. Nothing resets the modified flag between the rows, so
    // in the other order the ASSERT at the top of the second round would fail.
    for (const auto& c : { Case { false, false }, Case { true, true } })
    {
        SCOPED_TRACE (c.structural);
        ASSERT_FALSE (processor->isPatchStructureModified());
        // Both counters are read before the hook runs, since the checks below are about the
        // difference this one call makes.
        const auto revision = processor->getVariantRevision();
        const auto notifications = processor->getHostNotificationCount();

        hooks.onDocumentChanged (c.structural);
        EXPECT_EQ (processor->isPatchStructureModified(), c.structureModifiedAfter);
        EXPECT_EQ (hooks.isPatchStructurallyModified(), c.structureModifiedAfter);
        EXPECT_EQ (hooks.isPatchModified(), c.structureModifiedAfter);
        // Exactly one step is expected for either kind of change, so a second rewrite caused by
        // the same call would fail here.
        EXPECT_EQ (processor->getVariantRevision(), revision + 1);   // the front panel is written again
        // The host is told by way of the message loop, so the count is read only after it has run
        // for a while.
        pumpMessages (50);
        EXPECT_GT (processor->getHostNotificationCount(), notifications);
    }
}

TEST_F (EditorHooks, HidingTheModuleDockIsStoredAndTellsTheHostOnlyWhenItChanged)
{
    openEditor();
    auto& hooks = view().hooks;
    // The flag is part of the session state, so it is read under the state mutex; the lock is
    // released before the lambda's caller goes on to pump messages.
    const auto dockFlag = [this]
    {
        const std::scoped_lock lock (processor->getStateMutex());
        return processor->getSessionState().layout.moduleBrowserDockVisible;
    };
    ASSERT_TRUE (dockFlag());
    // Lets notices left over from opening the window arrive now; otherwise the first row, which
    // expects none, could count them as its own.
    pumpMessages (50);

    // The rows build on one another, starting from a visible dock: visible again is no change,
    // hidden is one, hidden again is none, and visible is one once more.
    for (const auto& [visible, told] : { std::pair { true, false }, std::pair { false, true }, std::pair { false, false },
                                         std::pair { true, true } })
    {
        SCOPED_TRACE (testing::Message() << visible << told);
        const auto notifications = processor->getHostNotificationCount();
        hooks.onModuleDockVisibilityChanged (visible);
        EXPECT_EQ (dockFlag(), visible);
        pumpMessages (50);
        // Comparing the outcome with told checks both directions: a missing notice and an unneeded
        // one each fail.
        EXPECT_EQ (processor->getHostNotificationCount() > notifications, told);
    }
}

// A host saving its project on a thread of its own reads the front panel, the metadata and the
// variants under the processor's state lock: every change the window makes to them waits while
// a save holds it, and goes ahead once the save is done.
TEST_F (EditorHooks, DocumentEditsWaitForAHostSaveUnderWay)
{
    auto& graph = processor->getGraph();
    removeAllModules (graph);
    addNamed (graph, "SwitchKnobProcessor", "Switch");
    openEditor();
    // The addresses are compared because the view has to lock the very mutex a host save holds; a
    // lock of its own would keep nobody waiting.
    ASSERT_EQ (view().getDocumentLock(), &processor->getStateMutex());
    // Gives the first case its selection; with nothing selected there would be no control to add.
    view().selectAll();

    // Written by the test's thread in the hook and read by the host thread during its save, hence
    // atomic.
    std::atomic<bool> edited { false };
    auto& hooks = view().hooks;
    // The earlier hook is kept in the capture and still called, so the window behaves as usual.
    // The flag is set before that call, so the host thread sees the change as soon as it is
    // announced.
    hooks.onDocumentChanged = [&edited, previous = hooks.onDocumentChanged] (bool structural)
    {
        edited = true;
        if (previous)
            previous (structural);
    };

    struct Case { const char* what; std::function<bool()> edit; };
    // The order matters: the second row undoes the control that the first row added, and each edit
    // returns whether it took effect.
    const Case cases[] = {
        { "adding a front-panel control", [this] { return view().showSelectionInFrontPanel(); } },
        { "undoing it", [this] { return processor->undo(); } },
        { "normalising the document", [this] { view().notifyDocumentChanged (false); return true; } },
    };
    for (const auto& c : cases)
    {
        edited = false;
        // The flags make a handshake: saveHeld says the lock is taken, editStarting says the edit
        // is about to be asked for, and editedDuringSave carries the host thread's finding back.
        std::atomic<bool> saveHeld { false }, editStarting { false }, editedDuringSave { false };
        // The thread captures the loop's locals by reference, so it must be joined before the
        // round ends.
        std::thread host ([&]
        {
            // The lock is held until the lambda returns. The wait inside has to be bounded: the
            // edit is blocked on this mutex, so waiting for the edit to finish would never end.
            const std::scoped_lock save (processor->getStateMutex());
            saveHeld = true;
            while (! editStarting)
                std::this_thread::yield();
            // The edit has been asked for; it must not land while this save reads.
            for (int i = 0; i < 20000 && ! editedDuringSave; ++i)
            {
                // Looks up to 20000 times, yielding in between, and stops at the first sight of an
                // edit, which is already enough to fail the round.
                editedDuringSave = edited.load();
                std::this_thread::yield();
            }
        });
        // The edit may not start before the host really owns the mutex, or it could go through
        // ahead of the save and prove nothing.
        while (! saveHeld)
            std::this_thread::yield();
        editStarting = true;
        // This call is expected to block until the host thread has finished looking and let go of
        // the mutex.
        const bool done = c.edit();
        host.join();
        EXPECT_TRUE (done) << c.what;
        EXPECT_FALSE (editedDuringSave) << c.what;
        EXPECT_TRUE (edited) << c.what << " went ahead after the save";
    }
}

//==============================================================================
TEST_F (EditorHooks, RestoringStoredValuesThroughTheViewIsOneUndoStep)
{
    auto& graph = processor->getGraph();
    removeAllModules (graph);
    const auto gain = addNamed (graph, "GainProcessor", "Gain");
    setModuleFloat (*gain, "gain", -3.0f);
    ASSERT_TRUE (processor->updateActiveVariant());   // the base stores -3 dB
    ASSERT_TRUE (processor->revertToStoredVariant());
    openEditor();
    // The history has to be empty here, so that the step found after the restore can only be the
    // restore itself.
    ASSERT_FALSE (processor->canUndo());

    // Set on the module directly, which records no undo step; the later check that one undo
    // empties the history relies on that.
    setModuleFloat (*gain, "gain", -30.0f);
    // Brings the gain from -30 back to the stored -3 and records the change as a step.
    ASSERT_TRUE (view().runParameterHookUndoable (gain.get(), { "gain" }));
    EXPECT_EQ (gain->findParameter ("gain")->value, -3.0f);
    ASSERT_TRUE (processor->canUndo());
    EXPECT_NE (processor->undoDescription(), "Restore Stored Values");

    ASSERT_TRUE (processor->undo());
    // Undo returns to -30, the value just before the restore.
    EXPECT_EQ (gain->findParameter ("gain")->value, -30.0f);
    EXPECT_FALSE (processor->canUndo());
    ASSERT_TRUE (processor->redo());
    EXPECT_EQ (gain->findParameter ("gain")->value, -3.0f);

    // Already at its stored value: nothing changes and no step is recorded.
    EXPECT_FALSE (view().runParameterHookUndoable (gain.get(), { "gain" }));
    // The redo left one step in the history and the call without effect added none, so a single
    // undo has to empty it.
    ASSERT_TRUE (processor->undo());
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (EditorHooks, TheInspectorShowsTheModuleTheViewSelectsOrReveals)
{
    auto& graph = processor->getGraph();
    removeAllModules (graph);
    const auto gain = addNamed (graph, "GainProcessor", "Gain");
    const auto other = addNamed (graph, "GainProcessor", "Other");
    openEditor();
    // A local of the test body, so this window is gone before the fixture's TearDown runs.
    TestWindow shown (*window, { 40, 40, 1000, 500 });
    auto& inspector = *window->getInspector();

    // Revealing a parameter is enough by itself to bring its module into the inspector; no
    // selection notice is sent here.
    view().revealNodeParameter (gain->id, "gain");
    EXPECT_EQ (inspector.getNodeComponent(), view().findNodeComponent (gain->id));

    view().selectNodeComponentAlone (view().findNodeComponent (other->id));
    // Selecting the component and announcing the selection are separate calls; the inspector is
    // checked only after both.
    view().notifySelectionChanged();
    EXPECT_EQ (inspector.getNodeComponent(), view().findNodeComponent (other->id));
    pumpMessages (100);
    saveSnapshot (shown.snapshot(), "editor-hooks-inspector-shows-selection");

    // A null component clears the selection, and the inspector has to let go of its module too.
    view().selectNodeComponentAlone (nullptr);
    view().notifySelectionChanged();
    EXPECT_EQ (inspector.getNodeComponent(), nullptr);
}

TEST_F (EditorHooks, AnInspectorEditIsRecordedAsOneUndoableStep)
{
    auto& graph = processor->getGraph();
    removeAllModules (graph);
    const auto gain = addNamed (graph, "GainProcessor", "Gain");
    setModuleFloat (*gain, "gain", -3.0f);
    openEditor();
    auto* node = view().findNodeComponent (gain->id);
    ASSERT_NE (node, nullptr);

    // The panel has set the value already; the window records it.
    setModuleFloat (*gain, "gain", -12.0f);
    // By now the parameter already reads -12, so the hook is given the old value as well; undo has
    // to return to that -3.
    window->getInspector()->parameterEditHook (node, "gain", -3.0, -12.0);
    ASSERT_TRUE (processor->canUndo());
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (gain->findParameter ("gain")->value, -3.0f);
    EXPECT_FALSE (processor->canUndo());
}

TEST_F (EditorHooks, VariantsAreChosenByTheirPlaceAsTheHostsProgramsCountThem)
{
    auto& graph = processor->getGraph();
    removeAllModules (graph);
    const auto gain = addNamed (graph, "GainProcessor", "Gain");
    ASSERT_TRUE (processor->saveCurrentAsVariant ("Warm", {}, Quorvane::Nimbrel::Serialization::VariantCaptureMode::AllModules));
    ASSERT_TRUE (processor->saveCurrentAsVariant ("Bright", {}, Quorvane::Nimbrel::Serialization::VariantCaptureMode::AllModules));
    openEditor();
    auto& hooks = view().hooks;

    // Place 0 is Default, followed by the saved variants in the order they were saved. 3 and -1
    // lie outside 0 to 2 and must change nothing: with -1 held to the range, Default would appear
    // instead of Bright.
    for (const auto& [index, expected] : { std::pair { 1, "Warm" }, std::pair { 0, "Default" }, std::pair { 2, "Bright" },
                                           std::pair { 3, "Bright" }, std::pair { -1, "Bright" } })
    {
        SCOPED_TRACE (index);
        hooks.selectVariant (index);
        EXPECT_EQ (hooks.getActiveVariantName(), expected);
    }
}

//==============================================================================
TEST_F (EditorHooks, TheWindowOpensWithTheKnobsAndTheViewAsTheSettingsSay)
{
    // Starts from a copy of the current settings, so that fields not set below keep their values
    // when the file is written.
    auto settings = processor->getGlobalSettings();
    settings.useLinearKnobDrag = false;
    settings.fineTuningFactor = 0.5f;
    settings.knobWheelSensitivity = 0.3f;
    settings.useAnimationSequence = false;
    settings.showCableActivity = false;
    settings.cableActivityDecay = 0.9f;
    settings.hasCableActivityColour = true;
    settings.cableActivityColour = 0xff2040c0;
    settings.relativityGridMode = 2;
    settings.velurinMode = 1;
    settings.useCatenaryCables = true;
    settings.frontPanelVisualStyle = Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty;
    // Written before the window opens, because the opening is what should apply these values.
    ASSERT_TRUE (processor->saveSettingsFile (settings));
    // The knob settings are shared by the whole process. Setting them to other values first means
    // that the checks on false, 0.5 and 0.3 can pass only if opening the window applied the file.
    Quorvane::Nimbrel::UI::applyKnobInteractionSettings (0.1f, 0.1f, true);

    openEditor();
    const auto& knobs = Quorvane::Nimbrel::UI::knobInteractionSettings();
    EXPECT_FALSE (knobs.linearKnobDrag.load());
    EXPECT_EQ (knobs.fineTuningFactor.load(), 0.5f);
    EXPECT_EQ (knobs.knobWheelSensitivity.load(), 0.3f);
    EXPECT_FALSE (view().isAnimationSequenceEnabled());
    EXPECT_FALSE (view().isCableActivityShown());
    EXPECT_EQ (view().getCableActivityDecay(), 0.9f);
    EXPECT_EQ (view().getCableActivityColour().argb, 0xff2040c0u);
    EXPECT_EQ (view().getRelativityGridMode(), 2);
    EXPECT_EQ (view().getVelurinMode(), 1);
    EXPECT_TRUE (view().isCatenaryCablesEnabled());
    EXPECT_EQ (view().getFrontPanelVisualStyle(), Quorvane::Nimbrel::Settings::FrontPanelVisualStyle::meaty);

    // Without this, later tests in the same process would turn knobs with the values from this
    // settings file.
    Quorvane::Nimbrel::UI::applyKnobInteractionSettings (0.1f, 0.1f, false);   // the process-wide defaults
}

TEST_F (EditorHooks, AFitAskedForJustBeforeTheWindowClosesIsDropped)
{
    openEditor();
    view().hooks.fitEditorToFrontPanel();
    // The message loop must not run between the request and this call, or the fit would still find
    // its window open.
    closeEditor();
    pumpMessages (50);   // the posted fit finds no window and does nothing
}

//==============================================================================
TEST_F (EditorHooks, TheCableMeterSnapshotFollowsTheRunningPlan)
{
    openEditor();
    // The hook has to cope with a processor that was never prepared, and answers null then.
    EXPECT_EQ (view().hooks.getCableMeterSnapshot(), nullptr);   // nothing compiled yet

    processor->prepareToPlay (48000.0, 64);
    // The plan is made in the background after prepareToPlay, so the snapshot is asked for only
    // once a plan is there.
    ASSERT_TRUE (waitForPlan (*processor));
    EXPECT_NE (view().hooks.getCableMeterSnapshot(), nullptr);
    processor->releaseResources();
}

} // namespace
} // namespace nimbrel::test

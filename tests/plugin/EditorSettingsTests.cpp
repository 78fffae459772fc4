// The Settings dialog of the editor window: display preferences previewed while it is open and
// put back by Cancel; Save stores everything in the settings file under the test's own HOME,
// hands the rate settings to the patch and applies what changed to the view and the knobs; a
// file that cannot be written is reported as a failure.

#include "EditorTestSupport.h"
#include "FakeGraphCanvas.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestHome.h"
#include "TestWindow.h"

#include "plugin/BuildInfo.h"
#include "plugin/GlobalSettings.h"
#include "ui/components/GraphDialogOverlay.h"
#include "ui/components/KnobRules.h"

#include <functional>

namespace
{

using nimbrel::test::EditorTest;
namespace settings = Quorvane::Nimbrel::Settings;
namespace nui = Quorvane::Nimbrel::UI;
namespace editor = Quorvane::Nimbrel::Plugin;
using SettingsFieldKind = nui::GraphDialogFieldKind;

// The knobs' interaction settings are shared by the whole process: a test that saves new ones
// puts the previous ones back.
class KnobSettingsRestorer
{
public:
    // Reads the live values when it is constructed, so a test has to declare it before the first
    // step that can change them, including opening an editor. As a local it is destroyed when the
    // test body ends, also when an ASSERT returns early.
    KnobSettingsRestorer()
        : fine (nui::knobInteractionSettings().fineTuningFactor.load()),
          wheel (nui::knobInteractionSettings().knobWheelSensitivity.load()),
          linear (nui::knobInteractionSettings().linearKnobDrag.load())
    {
    }

    // The order of the arguments matters: fine tuning first, then the wheel, then the linear
    // switch. The two floats could be swapped without a complaint from the compiler.
    ~KnobSettingsRestorer() { nui::applyKnobInteractionSettings (fine, wheel, linear); }

    // A copy would put the values back a second time when it is destroyed, possibly over newer
    // ones, so copying is ruled out.
    KnobSettingsRestorer (const KnobSettingsRestorer&) = delete;
    KnobSettingsRestorer& operator= (const KnobSettingsRestorer&) = delete;

private:
    float fine, wheel;
    bool linear;
};

// Works on the processor and window that the base fixture holds. Tests that need saved preferences
// call storeSettings before openEditor; openSettings and the view checks dereference the window,
// so an editor has to be open by then.
class EditorSettings : public EditorTest
{
protected:
    // Settings a user saved before: stored, written and adopted by the processor.
    void storeSettings (const std::function<void (settings::GlobalSettings&)>& change)
    {
        // Starts from what the processor holds now, so the callback sets only the fields a test
        // cares about and the others stay as they were.
        auto stored = processor->getGlobalSettings();
        change (stored);
        // A failed ASSERT returns from this helper only: the calling test is marked as failed but
        // carries on with its next line.
        ASSERT_TRUE (processor->saveSettingsFile (stored)) << processor->getLastSettingsError();
    }

    // Opens the dialog as command "Settings..." does; without the canvas it is the view's overlay.
    nui::GraphDialogOverlay* openSettings()
    {
        // Needs an open editor. The result is null when there is no overlay or it has another
        // type, so callers assert on it before they use it.
        window->showSettingsDialog();
        return dynamic_cast<nui::GraphDialogOverlay*> (view().getDialogOverlay());
    }

    // Closes the dialog as its buttons do and waits until the answer has been handled. The
    // overlay is watched through a safe pointer: a dialog the answer opens may reuse its address.
    void closeSettings (nui::GraphDialogOverlay& overlay, bool accepted)
    {
        // The safe pointer turns null when the overlay is deleted, which is the event the wait
        // below looks for. The overlay reference must not be used after this call, and a test that
        // wants the dialog again opens a new one.
        const juce::Component::SafePointer<nui::GraphDialogOverlay> closing (&overlay);
        overlay.closeWithDialogResult (accepted);
        ASSERT_TRUE (nimbrel::test::pumpUntil ([&] { return closing == nullptr; }, 20000));
        // The overlay's end need not be the last step of the answer: messages still queued at that
        // point run here, so the checks after this call see their effect.
        nimbrel::test::pumpPendingMessages();
    }

    // Finds the control by its key and kind, then changes it with a synchronous notification: the
    // slider's listeners have run when this returns, so a preview can be checked on the very next
    // line.
    static void setSlider (nui::GraphDialogOverlay& overlay, std::string_view key, double value)
    {
        auto* slider = dynamic_cast<juce::Slider*> (overlay.findControl (key, SettingsFieldKind::slider));
        ASSERT_NE (slider, nullptr) << key;
        slider->setValue (value, juce::sendNotificationSync);
    }

    // Takes the item's id, not its position or the stored value. For the two mode lists the id is
    // one above the mode, so id 3 gives mode 2; for channels and dividers the id is the number
    // itself, so 4 gives 4 channels.
    static void choose (nui::GraphDialogOverlay& overlay, std::string_view key, int id)
    {
        auto* combo = dynamic_cast<juce::ComboBox*> (overlay.findControl (key, SettingsFieldKind::comboBox));
        ASSERT_NE (combo, nullptr) << key;
        combo->setSelectedId (id, juce::sendNotificationSync);
    }

    static void setToggle (nui::GraphDialogOverlay& overlay, std::string_view key, bool on)
    {
        auto* toggle = dynamic_cast<juce::ToggleButton*> (overlay.findControl (key, SettingsFieldKind::toggle));
        ASSERT_NE (toggle, nullptr) << key;
        toggle->setToggleState (on, juce::sendNotificationSync);
    }

    static void setText (nui::GraphDialogOverlay& overlay, std::string_view key, const juce::String& text)
    {
        // The local variable hides the namespace alias of the same name inside this function.
        auto* editor = dynamic_cast<juce::TextEditor*> (overlay.findControl (key, SettingsFieldKind::text));
        ASSERT_NE (editor, nullptr) << key;
        editor->setText (text, true);
    }

    // Reads the file afresh instead of asking the processor, so a comparison with the processor's
    // settings shows that the two agree.
    static settings::GlobalSettings settingsOnDisk()
    {
        const auto file = settings::settingsFileLocation();
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE (file.isAChildOf (nimbrel::test::home())) << "never the user's own settings";
        return settings::readSettingsFile (file).settings;
    }
};

TEST_F (EditorSettings, PreviewedDisplayPreferencesReachTheViewAndCancelPutsThemBack)
{
    // Each stored value differs from the one its preview sets below, for example strength 0.3
    // against 0.85 and grid mode 1 against 2. Otherwise neither the preview nor the return to the
    // stored value could be told from no change at all.
    storeSettings ([] (auto& s)
    {
        s.relativityGridMode = 1;
        s.relativityGridStrength = 0.3f;
        s.relativityGridVisibility = 0.2f;
        s.velurinMode = 1;
        s.trackpadPanSpeed = 20.0f;
        s.cableActivityDecay = 0.9f;
        s.showCableActivity = true;
    });
    // A copy, so it keeps the state from before the dialog for the comparisons after the edits and
    // after Cancel.
    const auto stored = processor->getGlobalSettings();
    openEditor();
    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);

    // One row of the table: edit works a control in the dialog, shown asks the view whether the
    // new value has arrived, and what names the row in a failure message.
    struct Preview
    {
        const char* what;
        std::function<void (nui::GraphDialogOverlay&)> edit;
        std::function<bool (const nui::GraphViewComponent&)> shown;
    };
    // The float checks use ==, so a value has to come through slider and view as exactly the float
    // nearest to it: 0.85 must end as 0.85f, with no rounding step in between that moves it.
    const Preview previews[] = {
        { "warp strength", [] (auto& o) { setSlider (o, "relativityGridStrength", 0.85); },
          [] (auto& v) { return v.getRelativityGridStrength() == 0.85f; } },
        { "grid mode", [] (auto& o) { choose (o, "relativityGridMode", 3); }, [] (auto& v) { return v.getRelativityGridMode() == 2; } },
        { "grid visibility", [] (auto& o) { setSlider (o, "relativityGridVisibility", 0.7); },
          [] (auto& v) { return v.getRelativityGridVisibility() == 0.7f; } },
        { "lighting mode", [] (auto& o) { choose (o, "velurinMode", 3); }, [] (auto& v) { return v.getVelurinMode() == 2; } },
        { "pan speed", [] (auto& o) { setSlider (o, "trackpadPanSpeed", 250.0); }, [] (auto& v) { return v.getTrackpadPanSpeed() == 250.0f; } },
        { "decay", [] (auto& o) { setSlider (o, "cableActivityDecay", 0.82); }, [] (auto& v) { return v.getCableActivityDecay() == 0.82f; } },
        { "cable activity", [] (auto& o) { setToggle (o, "showCableActivity", false); }, [] (auto& v) { return ! v.isCableActivityShown(); } },
    };

    // The rows are not undone between passes, so after the loop all seven preferences differ from
    // the stored ones and a single Cancel has to put every one back.
    for (const auto& preview : previews)
    {
        preview.edit (*overlay);
        EXPECT_TRUE (preview.shown (view())) << preview.what << " is shown while the dialog is open";
    }

    // Edits outside the display preferences wait for Save.
    setSlider (*overlay, "undoNotificationScale", 1.9);
    choose (*overlay, "inputChannels", 8);
    // Compares the whole settings object: neither the seven previews nor the two edits just made
    // may have reached the processor's settings yet.
    EXPECT_EQ (processor->getGlobalSettings(), stored);

    closeSettings (*overlay, false);

    // The expected values are those given to storeSettings at the top; a preference added to the
    // preview table needs a matching check here.
    EXPECT_EQ (view().getRelativityGridMode(), 1);
    EXPECT_EQ (view().getRelativityGridStrength(), 0.3f);
    EXPECT_EQ (view().getRelativityGridVisibility(), 0.2f);
    EXPECT_EQ (view().getVelurinMode(), 1);
    EXPECT_EQ (view().getTrackpadPanSpeed(), 20.0f);
    EXPECT_EQ (view().getCableActivityDecay(), 0.9f);
    EXPECT_TRUE (view().isCableActivityShown());
    EXPECT_EQ (processor->getGlobalSettings(), stored) << "Cancel saves nothing";
    // The processor's copy and the file are checked separately, since either could change without
    // the other.
    EXPECT_EQ (settingsOnDisk(), stored);
    EXPECT_EQ (view().getDialogOverlay(), nullptr);
}

TEST_F (EditorSettings, SaveStoresTheChoicesInTheSettingsFileButKeepsTheRunningBuses)
{
    // Comes before storeSettings and openEditor, because by the end of this test the process-wide
    // values are 0.25, 0.3 and linear drag on, which would leak into later tests.
    const KnobSettingsRestorer restoreKnobs;
    storeSettings ([] (auto& s)
    {
        s.useLinearKnobDrag = false;
        s.fineTuningFactor = 0.1f;
        s.knobWheelSensitivity = 0.2f;
        s.useGpuGraphRenderer = true;
    });
    openEditor();   // opening applies the stored knob settings
    // The live wheel value is now 0.3 while the stored one is 0.2, and the dialog's wheel setting
    // is not touched below. If Save applied all knob settings instead of the changed ones, the
    // wheel would fall back to 0.2 and the last knob check would fail.
    nui::applyKnobInteractionSettings (0.1f, 0.3f, false);   // another window set the wheel since
    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);

    // Two different numbers, so that swapped input and output fields would show, and neither is 2,
    // the channel count of the running buses.
    choose (*overlay, "inputChannels", 4);
    choose (*overlay, "outputChannels", 6);
    setSlider (*overlay, "trackpadPanSpeed", 40.0);
    setSlider (*overlay, "undoNotificationDurationSeconds", 7.5);
    setSlider (*overlay, "fineTuningFactor", 0.25);
    setToggle (*overlay, "linearKnobDrag", true);
    setToggle (*overlay, "safetyOutputClamp", false);
    setText (*overlay, "customFolderLocation", "/srv/patches");
    closeSettings (*overlay, true);

    const auto saved = settingsOnDisk();
    // Whole-object equality first, so file and processor agree on every field the comparison
    // covers; the checks that follow then pin the single values.
    EXPECT_EQ (saved, processor->getGlobalSettings());
    EXPECT_EQ (saved.inputChannels, 4);
    EXPECT_EQ (saved.outputChannels, 6);
    EXPECT_EQ (saved.trackpadPanSpeed, 40.0f);
    EXPECT_FLOAT_EQ (saved.undoNotificationDurationSeconds, 7.5f);
    EXPECT_FLOAT_EQ (saved.fineTuningFactor, 0.25f);
    EXPECT_TRUE (saved.useLinearKnobDrag);
    EXPECT_FALSE (saved.safetyOutputClampEnabled);
    EXPECT_EQ (saved.customFolderLocation, "/srv/patches");
    EXPECT_TRUE (saved.useGpuGraphRenderer) << "not offered where the canvas cannot run, so kept as stored";
    EXPECT_FALSE (processor->isSafetyClampEnabled()) << "the clamp switch follows at once";

    EXPECT_EQ (processor->getTotalNumInputChannels(), 2) << "a running instance keeps its buses";
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    // Follows from the values above: the buses run with 2 inputs and 2 outputs while the settings
    // now ask for 4 and 6.
    EXPECT_FALSE (processor->busesMatchGlobalSettings());

    EXPECT_EQ (view().getTrackpadPanSpeed(), 40.0f);
    const auto& knobs = nui::knobInteractionSettings();
    EXPECT_TRUE (knobs.linearKnobDrag.load());
    EXPECT_FLOAT_EQ (knobs.fineTuningFactor.load(), 0.25f);
    EXPECT_FLOAT_EQ (knobs.knobWheelSensitivity.load(), 0.3f) << "an unchanged knob setting is left as it is";

    EXPECT_EQ (view().getDialogOverlay(), nullptr) << "a successful Save shows nothing";
}

TEST_F (EditorSettings, ADividerAloneChangesThePatchAndCompilesButNoDisplayPreference)
{
    // Sets up a compiled, unmodified patch: the processor is prepared, then the preset is loaded,
    // with a wait for a plan after each. Without the unmodified state asserted below, the later
    // modified flag would prove nothing.
    processor->prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (*processor));
    processor->loadFactoryInitPreset();
    ASSERT_TRUE (waitForPlan (*processor));
    ASSERT_FALSE (processor->isPatchStructureModified());
    openEditor();

    // Saving what the dialog opened with changes nothing in the patch.
    auto* unchanged = openSettings();
    // This first round accepts the dialog without an edit. It has to come before the divider is
    // changed, since the modified flag could not show the difference afterwards.
    ASSERT_NE (unchanged, nullptr);
    closeSettings (*unchanged, true);
    EXPECT_FALSE (processor->isPatchStructureModified());

    // Copies six view values into a tuple, to be compared as one with the same six after the save.
    // Both lists must keep the same order.
    const auto grid = std::tuple (view().getRelativityGridMode(), view().getRelativityGridStrength(), view().getTrackpadPanSpeed(),
                                  view().getCableActivityDecay(), view().isCableActivityShown(), view().getFrontPanelVisualStyle());
    // Taken after the save that changed nothing and just before the one that changes the rate, so
    // that the wait below can tell a new plan from those built during setup.
    const auto builds = processor->getGraphCompiler().planBuilds();

    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);
    choose (*overlay, "modulationResolutionDivider", 16);
    closeSettings (*overlay, true);

    EXPECT_TRUE (processor->isPatchStructureModified()) << "the rates are saved with the patch";
    // The rate is checked in two places: in the processor's rate settings and in the graph's own
    // atomic value. Save has to reach both.
    EXPECT_EQ (processor->getGraphRateSettings().modulationResolutionDivider, 16);
    EXPECT_EQ (processor->getGraph().modulationResolutionDivider.load(), 16);
    EXPECT_TRUE (waitForPlan (*processor, builds)) << "the graph compiles with the new rate";
    EXPECT_EQ (std::tuple (view().getRelativityGridMode(), view().getRelativityGridStrength(), view().getTrackpadPanSpeed(),
                           view().getCableActivityDecay(), view().isCableActivityShown(), view().getFrontPanelVisualStyle()),
               grid);
}

TEST_F (EditorSettings, TheComponentOverlayLeavesCanvasOnlyPreferencesAsStored)
{
    // Values for fields the overlay does not offer. They can only survive Save if it starts from
    // the stored settings and overwrites just the fields the dialog has.
    storeSettings ([] (auto& s)
    {
        s.frontPanelVisualStyle = settings::FrontPanelVisualStyle::flatter;
        s.cableActivityIntensity = 40.0f;
        s.hasCableActivityColour = true;
        s.cableActivityColour = 0xFF20C040u;
    });
    openEditor();
    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);
    // The first element spells out its type because the compiler could not deduce one for the
    // braced pairs after it; the field kinds convert to int there.
    for (const auto& [key, kind] : { std::pair<std::string_view, int> { "frontPanelVisualStyle", SettingsFieldKind::comboBox },
                                     { "cableActivityIntensity", SettingsFieldKind::slider },
                                     { "cableActivityColour", SettingsFieldKind::colour } })
        EXPECT_EQ (overlay->findControl (key, kind), nullptr) << key << " is drawn only by the canvas";

    // One real change, so that the file has something new to store and the 0.95 read back shows
    // that it was written after the dialog closed.
    setSlider (*overlay, "cableActivityDecay", 0.95);
    closeSettings (*overlay, true);

    const auto saved = settingsOnDisk();
    EXPECT_EQ (saved.frontPanelVisualStyle, settings::FrontPanelVisualStyle::flatter);
    EXPECT_EQ (saved.cableActivityIntensity, 40.0f);
    EXPECT_TRUE (saved.hasCableActivityColour);
    EXPECT_EQ (saved.cableActivityColour, 0xFF20C040u);
    EXPECT_FLOAT_EQ (saved.cableActivityDecay, 0.95f);
}

// CI runs as root, which may write anywhere: a regular file where the settings folder belongs is
// what stops the write there too.
TEST_F (EditorSettings, ASettingsFileThatCannotBeWrittenIsReportedAsAFailure)
{
    const auto folder = settings::settingsFileLocation().getParentDirectory();
    // An ASSERT, since the next steps create a directory and a file at this place: outside the
    // test's own HOME the test must stop before it touches the disk.
    ASSERT_TRUE (folder.isAChildOf (nimbrel::test::home()));
    // Only the level above is created. The settings folder's own name has to stay free for the
    // regular file written next.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    // Opens without storeSettings, which asserts that its write succeeds and would fail here.
    openEditor();
    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);
    setSlider (*overlay, "trackpadPanSpeed", 60.0);
    closeSettings (*overlay, true);

    // Has to be checked before the message: contains is true for an empty string, so without this
    // the message check could pass with no error text at all.
    ASSERT_FALSE (processor->getLastSettingsError().isEmpty());
    // The notice is an overlay of the same type as the Settings dialog, so the cast alone does not
    // tell them apart; the title check does.
    auto* notice = dynamic_cast<nui::GraphDialogOverlay*> (view().getDialogOverlay());
    ASSERT_NE (notice, nullptr) << "a failed write is never passed over in silence";
    EXPECT_EQ (notice->getModel().title, "Cannot Save Settings");
    EXPECT_TRUE (notice->getModel().message.contains (processor->getLastSettingsError())) << notice->getModel().message;
    EXPECT_TRUE (folder.existsAsFile()) << "the file in the way is left alone";
    EXPECT_EQ (processor->getGlobalSettings().trackpadPanSpeed, 60.0f) << "the choice holds for this session";
}

// The stored switch chooses the renderer a window opens with, where the canvas can run; the
// settings dialog turns it off and on again for this window and the next.
TEST_F (EditorSettings, TheStoredSwitchChoosesTheRendererWhereTheCanvasCanRun)
{
    {
        // No canvas on this machine: the component renderer, whatever the file says.
        storeSettings ([] (auto& s) { s.useGpuGraphRenderer = true; });
        openEditor();
        EXPECT_FALSE (view().isGpuRendererActive());
        closeEditor();
    }

    // Stays in force until the test body ends, so it is declared only after the part that needs a
    // machine without a canvas. The last editor is still open then and is closed in TearDown.
    const nimbrel::test::ScopedFakeCanvasMaker canvasMaker;
    storeSettings ([] (auto& s) { s.useGpuGraphRenderer = false; });
    openEditor();
    EXPECT_FALSE (view().isGpuRendererActive()) << "switched off: the component renderer";

    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);
    EXPECT_FALSE (overlay->getModel().findField ("useGpuGraphRenderer")->toggle) << "the switch shows this window";
    setToggle (*overlay, "useGpuGraphRenderer", true);
    closeSettings (*overlay, true);
    EXPECT_TRUE (settingsOnDisk().useGpuGraphRenderer);
    EXPECT_TRUE (view().isGpuRendererActive()) << "the canvas takes over as the dialog is saved";

    closeEditor();
    openEditor();
    EXPECT_TRUE (view().isGpuRendererActive()) << "and the next window opens with it";

    // Belongs to the window just opened, so it is fetched again after each reopening and not kept
    // across one.
    auto* canvas = dynamic_cast<nimbrel::test::FakeGraphCanvas*> (view().getCanvas());
    ASSERT_NE (canvas, nullptr);
    // Does not use openSettings, which looks for the overlay: with the canvas renderer active the
    // dialog goes to the canvas, which the fake records as a pending dialog.
    window->showSettingsDialog();
    // A copy of the model, edited here and handed back with the answer, in the way a drawn dialog
    // would return the user's choices.
    auto model = canvas->pendingDialog;
    ASSERT_NE (model.findField ("useGpuGraphRenderer"), nullptr);
    EXPECT_TRUE (model.findField ("useGpuGraphRenderer")->toggle);
    model.findField ("useGpuGraphRenderer")->toggle = false;
    // The answer is handled inside this call, so the checks follow without pumping messages. The
    // canvas pointer is not used again, since this answer turns the canvas renderer off.
    canvas->pendingDialogResult (true, model);
    EXPECT_FALSE (view().isGpuRendererActive()) << "and is switched off the same way";
    EXPECT_FALSE (settingsOnDisk().useGpuGraphRenderer);

    closeEditor();
    openEditor();
    EXPECT_FALSE (view().isGpuRendererActive());
}

// With the canvas renderer the dialog is drawn by the canvas, which offers every field.
TEST_F (EditorSettings, TheCanvasOffersEveryFieldAndStoresTheBuiltInRedAsNoColour)
{
    const nimbrel::test::ScopedFakeCanvasMaker canvasMaker;
    // Starts with a colour override and with catenary cables off, so that both results at the end,
    // no override and cables on, are real changes.
    storeSettings ([] (auto& s)
    {
        s.hasCableActivityColour = true;
        s.cableActivityColour = 0xFF3080FFu;
        s.useCatenaryCables = false;
        s.useGpuGraphRenderer = true;   // chosen earlier in this dialog
    });
    openEditor();
    view().setUseGpuRenderer (true);
    auto* canvas = dynamic_cast<nimbrel::test::FakeGraphCanvas*> (view().getCanvas());
    ASSERT_NE (canvas, nullptr);
    ASSERT_TRUE (view().isGpuRendererActive());

    window->showSettingsDialog();
    // Exactly one dialog has gone to the canvas, and the next check makes sure the overlay was not
    // opened as well.
    ASSERT_EQ (canvas->pendingDialogs, 1);
    EXPECT_EQ (view().getDialogOverlay(), nullptr);
    auto model = canvas->pendingDialog;
    EXPECT_EQ (model.title, "Settings    (Nimbrel version " + editor::versionWithBuildText() + ")");

    ASSERT_NE (model.findField ("useGpuGraphRenderer"), nullptr) << "the renderer switch, where the canvas can run";
    EXPECT_TRUE (model.findField ("useGpuGraphRenderer")->toggle);
    // Points into the local model, so setting the toggle changes the copy that is passed to the
    // canvas callbacks below.
    auto* catenary = model.findField ("catenaryEdges");
    ASSERT_NE (catenary, nullptr) << "offered where the renderer draws catenary cables";
    catenary->toggle = true;
    // Reports the edit with the whole model and the key of the changed field. The view follows at
    // once, before the dialog is answered.
    canvas->pendingDialogFieldChanged (model, "catenaryEdges");
    EXPECT_TRUE (view().isCatenaryCablesEnabled());

    auto* colour = model.findField ("cableActivityColour");
    ASSERT_NE (colour, nullptr);
    colour->storePickedColour (juce::Colour (settings::GlobalSettings::builtInCableActivityColour));
    // The preview shows the built-in colour like any other pick; it is turned into "no override"
    // in what Save stores.
    canvas->pendingDialogFieldChanged (model, "cableActivityColour");
    EXPECT_EQ (view().getCableActivityColour().argb, settings::GlobalSettings::builtInCableActivityColour);

    canvas->pendingDialogResult (true, model);

    const auto saved = settingsOnDisk();
    EXPECT_FALSE (saved.hasCableActivityColour) << "the built-in red is stored as no override";
    EXPECT_TRUE (saved.useCatenaryCables);
    EXPECT_TRUE (saved.useGpuGraphRenderer);
    EXPECT_TRUE (view().isGpuRendererActive());
}

TEST_F (EditorSettings, SavingWithAutoFitOnRefitsTheWindowEvenWhenItWasAlreadyOn)
{
    storeSettings ([] (auto& s) { s.autoFitFrontPanelEditor = true; });
    // A reference into the processor's own document: the front panel gets its size and one item
    // before the window opens.
    auto& panel = processor->getPatchDocument().frontPanel;
    panel.canvas = { 1000.0f, 700.0f };
    panel.items.push_back ({});
    panel.items.back().id = "knob";

    auto& editorWindow = openEditor();
    view().setFrontPanelViewMode (nui::EditorViewMode::operate);
    // Starts at 0, 0 so that it can be compared directly with getLocalBounds, whose origin is
    // always there.
    const juce::Rectangle<int> unfitted (0, 0, 900, 600);
    editorWindow.setSize (unfitted.getWidth(), unfitted.getHeight());
    // Fits once by direct call to learn the target size, which saves writing it down as a number
    // that would depend on the window's layout.
    editorWindow.fitEditorToFrontPanelCanvas();
    const auto fitted = editorWindow.getLocalBounds();
    // If fitting changes nothing, a refit after Save could not be told from no refit, so the rest
    // of the test would have no meaning.
    if (fitted == unfitted)
        GTEST_SKIP() << "this build cannot fit the window to the front panel yet";
    editorWindow.setSize (unfitted.getWidth(), unfitted.getHeight());

    // Cancel leaves the size alone; Save refits although the switch did not change.
    auto* cancelled = openSettings();
    ASSERT_NE (cancelled, nullptr);
    closeSettings (*cancelled, false);
    // Checks that something does not happen, so it leaves a short time in which a late refit would
    // still show up.
    nimbrel::test::pumpFor (50);
    EXPECT_EQ (editorWindow.getLocalBounds(), unfitted);

    auto* overlay = openSettings();
    ASSERT_NE (overlay, nullptr);
    closeSettings (*overlay, true);
    // The refit may arrive through the message loop after the dialog has gone, so the size is
    // waited for and not read once.
    EXPECT_TRUE (nimbrel::test::pumpUntil ([&] { return editorWindow.getLocalBounds() == fitted; }, 20000))
        << editorWindow.getLocalBounds().toString();
}

//==============================================================================
class EditorSettingsWindow : public nimbrel::test::RealWindowTest {};

TEST_F (EditorSettingsWindow, TheDialogShowsFourSectionsWithChannelAndDividerChoices)
{
    // This fixture does not derive from EditorTest, so the test makes its own processor. Order of
    // declaration matters: locals are destroyed in reverse, so the test window goes first, then
    // the editor, and the processor they rely on last.
    editor::AudioPluginAudioProcessor processor;
    std::unique_ptr<editor::AudioPluginAudioProcessorEditor> window (
        dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (window, nullptr);
    // Must leave room for the whole card: the 920 high card checked below fits into a height of
    // 1000. The test window is given the same size.
    window->setSize (1160, 1000);
    const nimbrel::test::TestWindow shown (*window, { 20, 10, 1160, 1000 });
    ASSERT_TRUE (shown.isShowing());

    window->showSettingsDialog();
    auto* overlay = dynamic_cast<nui::GraphDialogOverlay*> (window->getGraphEditor()->getDialogOverlay());
    ASSERT_NE (overlay, nullptr);
    // Lets the window handle its messages before the bounds are read and the snapshot is taken.
    nimbrel::test::pumpFor (100);

    const auto& model = overlay->getModel();
    EXPECT_EQ (model.title, "Settings    (Nimbrel version " + editor::versionWithBuildText() + ")");
    // Tied to the version number, so it has to be changed together with it; the text after the
    // plus sign is left open.
    EXPECT_TRUE (editor::versionWithBuildText().startsWith ("0.9.0+"));
    EXPECT_EQ (overlay->getCardBounds().getWidth(), 640);
    EXPECT_EQ (overlay->getCardBounds().getHeight(), 920);
    ASSERT_EQ (model.sections.size(), 4u);
    EXPECT_EQ (model.sections[0].title, "Audio / DSP");
    EXPECT_EQ (model.sections[3].title, "UI");

    // The numbers are the expected count of items in each list, so adding or removing a choice
    // means changing them here too.
    for (const auto& [key, items] : { std::pair<std::string_view, int> { "inputChannels", 7 }, { "outputChannels", 7 },
                                      { "automationResolutionDivider", 5 }, { "modulationResolutionDivider", 5 } })
    {
        auto* combo = dynamic_cast<juce::ComboBox*> (overlay->findControl (key, SettingsFieldKind::comboBox));
        ASSERT_NE (combo, nullptr) << key;
        EXPECT_TRUE (combo->isShowing()) << key;
        EXPECT_EQ (combo->getNumItems(), items) << key;
    }
    // Used without a null check because the loop above has already asserted that this control
    // exists.
    auto* outputs = dynamic_cast<juce::ComboBox*> (overlay->findControl ("outputChannels", SettingsFieldKind::comboBox));
    EXPECT_EQ (outputs->getText(), "2 channels (stereo)");

    const auto image = shown.snapshot();
    nimbrel::test::saveSnapshot (image, "editor-settings-dialog");
    // The card's bounds are relative to the overlay. Adding the overlay's position and then the
    // graph editor's turns them into the window coordinates that the snapshot uses.
    const auto card = overlay->getCardBounds() + overlay->getPosition() + window->getGraphEditor()->getPosition();
    // Probes a point 12 pixels in from the right edge and 20 below the top, with a tolerance of 2
    // for small differences in drawing.
    EXPECT_TRUE (nimbrel::test::coloursClose (nimbrel::test::probePixel (image, card.getRight() - 12, card.getY() + 20),
                                              juce::Colour (34, 41, 48), 2)) << "the card's header band";
}

} // namespace

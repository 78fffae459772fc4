// The editor window's commands as the user sees them on a real display: the Clear confirmation
// and the About box as painted cards, Copy Info on the clipboard, and the message boxes of the
// diagnostics bundle and the safety clamp, including failed writes reported as failures.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "SyntheticMouse.h"
#include "TestHome.h"
#include "TestWindow.h"

#include "plugin/BuildInfo.h"
#include "plugin/DiagnosticsBundle.h"
#include "presets/PresetLibraryScan.h"
#include "ui/components/GraphDialogOverlay.h"

namespace nimbrel::test
{
namespace
{

using WindowAction = Quorvane::Nimbrel::UI::GraphViewComponent::GraphAction;

// The open message box, if any: the window commands show theirs without an owner component.
juce::AlertWindow* commandsOpenAlert()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modals->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modals->getModalComponent (i)))
            return alert;
    return nullptr;
}

// The user's application-data folder of the test home, made unusable: a regular file stands
// where the plug-in's folder should be, so nothing can be written below it.
void commandsBlockPluginDataFolder()
{
    const auto pluginData = Quorvane::Nimbrel::Settings::settingsFileLocation().getParentDirectory().getParentDirectory();
    ASSERT_TRUE (pluginData.getFullPathName().startsWith (home().getFullPathName())) << "never outside the test's home";
    pluginData.deleteRecursively();
    ASSERT_TRUE (pluginData.getParentDirectory().createDirectory());
    ASSERT_TRUE (pluginData.replaceWithText ("in the way"));
}

// The file chooser that is open, if any: without a desktop's own dialog program, the window's
// choosers show the framework's dialog box, modal.
juce::FileBrowserComponent* commandsOpenFileBrowser()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modals->getNumModalComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modals->getModalComponent (i)))
            for (auto* child : box->getChildren())
                for (auto* inner : child->getChildren())
                    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (inner))
                        return browser;
    return nullptr;
}

void commandsCloseFileChoosers()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    for (int i = modals->getNumModalComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modals->getModalComponent (i)))
            box->exitModalState (0);
    pumpPendingMessages();
}

class EditorCommandsWindow : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        editorWindow.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editorWindow, nullptr);
        editorWindow->setSize (1100, 640);
        shown = std::make_unique<TestWindow> (*editorWindow, juce::Rectangle<int> { 40, 40, 1100, 640 });
        ASSERT_TRUE (shown->isShowing());
        view().actionHook = [this] (WindowAction action) { editorWindow->handleEditorCommand (static_cast<int> (action)); };
    }

    void TearDown() override
    {
        commandsCloseFileChoosers();
        while (auto* alert = commandsOpenAlert())
        {
            alert->exitModalState (0);
            pumpPendingMessages();
        }
        shown.reset();
        editorWindow.reset();
        processor.reset();
    }

    [[nodiscard]] Quorvane::Nimbrel::UI::GraphEditor& view() const { return *editorWindow->getGraphEditor(); }

    [[nodiscard]] Quorvane::Nimbrel::UI::GraphDialogOverlay* shownDialog() const
    {
        return dynamic_cast<Quorvane::Nimbrel::UI::GraphDialogOverlay*> (view().getDialogOverlay());
    }

    juce::AlertWindow* runAndWaitForAlert (WindowAction action)
    {
        editorWindow->handleEditorCommand (static_cast<int> (action));
        EXPECT_TRUE (pumpUntil ([] { return commandsOpenAlert() != nullptr; }, 10000));
        return commandsOpenAlert();
    }

    void saveAlertSnapshot (juce::AlertWindow& alert, const juce::String& name)
    {
        saveSnapshot (alert.createComponentSnapshot (alert.getLocalBounds()), name);
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
    std::unique_ptr<editor::AudioPluginAudioProcessorEditor> editorWindow;
    std::unique_ptr<TestWindow> shown;
};

TEST_F (EditorCommandsWindow, TheClearConfirmationIsASmallYesNoCard)
{
    ASSERT_TRUE (view().performGraphAction (Quorvane::Nimbrel::UI::GraphViewComponent::graphActionId (WindowAction::clear)));
    auto* dialog = shownDialog();
    ASSERT_NE (dialog, nullptr);
    pumpFor (200);

    const auto card = dialog->getCardBounds();
    EXPECT_EQ (card.getWidth(), 390);
    EXPECT_EQ (card.getHeight(), 192) << "the 150 asked for, raised to show the question";
    EXPECT_EQ (dialog->getAcceptButton().getButtonText(), "Yes");
    EXPECT_EQ (dialog->getCancelButton().getButtonText(), "No");
    EXPECT_TRUE (dialog->getAcceptButton().isShowing() && dialog->getCancelButton().isShowing());
    saveSnapshot (shown->snapshot(), "editor-clear-graph");
}

TEST_F (EditorCommandsWindow, TheAboutCardCopiesFourLinesOfBuildInformation)
{
    editorWindow->handleEditorCommand (static_cast<int> (WindowAction::about));
    auto* dialog = shownDialog();
    ASSERT_NE (dialog, nullptr);
    pumpFor (400);
    EXPECT_EQ (dialog->getCardBounds().getWidth(), 620);
    EXPECT_EQ (dialog->getCardBounds().getHeight(), 430);
    saveSnapshot (shown->snapshot(), "editor-about");

    ASSERT_TRUE (dialog->getCopyButton().isShowing());
    EXPECT_EQ (dialog->getCopyButton().getButtonText(), "Copy Info");
    juce::SystemClipboard::copyTextToClipboard ("something else");
    dialog->getCopyButton().onClick();

    const auto lines = juce::StringArray::fromLines (juce::SystemClipboard::getTextFromClipboard());
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], "Nimbrel by Quorvane Audio");
    EXPECT_TRUE (lines[1].isNotEmpty());
    EXPECT_EQ (lines[2], "Version: " + editor::versionWithBuildText());
    EXPECT_EQ (lines[3], "Build: " + editor::buildIdentifier());
    EXPECT_FALSE (juce::SystemClipboard::getTextFromClipboard().endsWithChar ('\n'));
}

TEST_F (EditorCommandsWindow, TheAddModuleMenuOpensAtThePressWithItsSectionsAndChoosesByClick)
{
    const juce::Point<float> press { 300.0f, 120.0f };
    view().popupMenu (makeMouseEvent (view(), press, juce::ModifierKeys::rightButtonModifier));
    auto* menu = view().getPopupMenuOverlay();
    ASSERT_NE (menu, nullptr);
    pumpFor (200);
    const auto box = menu->getMenuBox();
    EXPECT_GE (box.getWidth(), 285);
    EXPECT_EQ (box.getX(), 300) << "opens to the right of the press";
    saveSnapshot (shown->snapshot(), "editor-add-module-menu");

    // The first row is the first section's header; the one below it its first module.
    const auto& rows = menu->getItems();
    ASSERT_GE (rows.size(), 2u);
    ASSERT_TRUE (rows[0].header);
    const auto firstItemCentre = juce::Point<int> (box.getCentreX(), menu->getRowTop (1) + 12);
    ASSERT_EQ (menu->hitTestRow (firstItemCentre), 1);

    const auto before = view().getNodeComponents().size();
    menu->mouseDown (makeMouseEvent (*menu, firstItemCentre.toFloat()));
    pumpPendingMessages();
    EXPECT_EQ (view().getPopupMenuOverlay(), nullptr);
    EXPECT_EQ (view().getNodeComponents().size(), before + 1);
}

TEST_F (EditorCommandsWindow, AnExportedDiagnosticBundleIsReportedWithItsFolder)
{
    auto* alert = runAndWaitForAlert (WindowAction::exportDiagnosticBundle);
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Diagnostic Bundle Exported");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    saveAlertSnapshot (*alert, "editor-diagnostics-exported");

    const auto bundles = editor::diagnosticsFolder().findChildFiles (juce::File::findDirectories, true);
    EXPECT_FALSE (bundles.isEmpty()) << "the bundle folder is under the test's home";
}

// Both commands write below the plug-in's data folder; when that cannot be written the user
// sees a warning, never the success message.
TEST_F (EditorCommandsWindow, FailedWritesAreReportedAsFailures)
{
    commandsBlockPluginDataFolder();

    auto* exportAlert = runAndWaitForAlert (WindowAction::exportDiagnosticBundle);
    ASSERT_NE (exportAlert, nullptr);
    EXPECT_EQ (exportAlert->getName(), "Diagnostic Bundle Export Failed");
    EXPECT_EQ (exportAlert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    saveAlertSnapshot (*exportAlert, "editor-diagnostics-failed");
    exportAlert->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return commandsOpenAlert() == nullptr; }, 5000));

    const bool clampBefore = processor->isSafetyClampEnabled();
    auto* settingsAlert = runAndWaitForAlert (WindowAction::safetyOutputClamp);
    ASSERT_NE (settingsAlert, nullptr);
    EXPECT_EQ (settingsAlert->getName(), "Cannot Save Settings");
    EXPECT_EQ (settingsAlert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_NE (processor->isSafetyClampEnabled(), clampBefore) << "the live clamp still follows the choice";
    saveAlertSnapshot (*settingsAlert, "editor-settings-failed");
}

TEST_F (EditorCommandsWindow, ASavedSafetyClampShowsNoMessage)
{
    editorWindow->handleEditorCommand (static_cast<int> (WindowAction::safetyOutputClamp));
    pumpFor (300);
    EXPECT_EQ (commandsOpenAlert(), nullptr);
}

// Replacing a patch whose structure has unsaved changes asks first, whether the file comes from
// the "Load..." chooser or a drop, as the preset browser does, and only OK replaces the patch.
TEST_F (EditorCommandsWindow, LoadingAPatchFileOverUnsavedChangesAsksFirst)
{
    const auto file = home().getChildFile ("other.d00iri");
    {
        plugin::AudioPluginAudioProcessor other;
        other.getPatchDocument().metadata.title = "Other Patch";
        ASSERT_TRUE (other.savePreset (file));
    }
    const auto loadedTitle = [this]
    {
        const std::scoped_lock lock (processor->getStateMutex());
        return processor->getPatchDocument().metadata.title;
    };
    const auto answerWith = [this] (bool accept)
    {
        ASSERT_TRUE (pumpUntil ([&] { return shownDialog() != nullptr && shownDialog()->isShowing(); }, 10000));
        const auto& asked = shownDialog()->getModel();
        EXPECT_EQ (asked.title, "Load d00iri");
        EXPECT_EQ (asked.message, "d00iri is structurally modified. Do you want to discard the changes and load?");
        auto& button = accept ? shownDialog()->getAcceptButton() : shownDialog()->getCancelButton();
        ASSERT_TRUE (button.isShowing());
        button.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return shownDialog() == nullptr || ! shownDialog()->isShowing(); }, 10000));
    };

    processor->markPatchStructureModified();
    const auto titleBefore = loadedTitle();

    editorWindow->filesDropped ({ file.getFullPathName() }, 100, 100);
    answerWith (false);
    pumpFor (300);
    EXPECT_EQ (loadedTitle(), titleBefore) << "Cancel keeps the patch";
    EXPECT_TRUE (processor->isPatchStructureModified());

    editorWindow->loadPatchFileAsking (file);   // what the "Load..." chooser's answer runs
    answerWith (true);
    ASSERT_TRUE (pumpUntil ([&] { return loadedTitle() == "Other Patch"; }, 10000));
    EXPECT_FALSE (processor->isPatchStructureModified());

    // An unchanged patch is replaced without a question.
    editorWindow->loadPatchFileAsking (file);
    pumpFor (300);
    EXPECT_TRUE (shownDialog() == nullptr || ! shownDialog()->isShowing());
}

// The choosers open in the user preset folder (made for a save), where the preset browser finds
// what is saved, and a save proposes the patch's title as the file name; once a file was chosen,
// the next chooser opens where it was.
TEST_F (EditorCommandsWindow, FileChoosersOpenInThePresetFolderWithThePatchTitle)
{
    const auto presets = Quorvane::Nimbrel::Presets::userPresetFolder();
    ASSERT_TRUE (presets.getFullPathName().startsWith (home().getFullPathName())) << "never outside the test's home";
    processor->getPatchDocument().metadata.title = "Night: Drive";

    editorWindow->handleEditorCommand (static_cast<int> (WindowAction::saveAs));
    ASSERT_TRUE (pumpUntil ([] { return commandsOpenFileBrowser() != nullptr; }, 10000));
    EXPECT_TRUE (presets.isDirectory());
    EXPECT_EQ (commandsOpenFileBrowser()->getRoot(), presets);
    EXPECT_EQ (commandsOpenFileBrowser()->getSelectedFile (0), presets.getChildFile ("Night Drive.d00iri"));
    saveSnapshot (shown->snapshot(), "editor-save-as-chooser");
    commandsCloseFileChoosers();

    const auto elsewhere = home().getChildFile ("songs");
    ASSERT_TRUE (elsewhere.createDirectory());
    editorWindow->onPatchFileChosen (elsewhere.getChildFile ("mine.d00iri"));
    editorWindow->handleEditorCommand (static_cast<int> (WindowAction::load));
    ASSERT_TRUE (pumpUntil ([] { return commandsOpenFileBrowser() != nullptr; }, 10000));
    EXPECT_EQ (commandsOpenFileBrowser()->getRoot(), elsewhere) << "the folder last chosen";
}

} // namespace
} // namespace nimbrel::test

/*
 * Drives the editor window's file handling from end to end: patches and submodules come in as
 * drops, paths or preset records and go out through Save, Save As and the submodule save. The
 * tests then compare the graph, the metadata, the bytes on disk and the dialog shown. Much of this
 * passes through the message loop, so a test pumps messages before it looks, and it answers a
 * dialog before it waits for the next. Patch files to load are written by a second processor,
 * which leaves the one under test untouched.
 */
#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "NestedPatchFixtures.h"

#include "presets/PresetBrowserModel.h"
#include "presets/PresetLibraryIndex.h"
#include "presets/PresetLibraryScan.h"
#include "presets/PresetRecord.h"
#include "processors/files/GuardedJson.h"
#include "ui/components/GraphDialogOverlay.h"
#include "ui/components/NodeComponent.h"
#include "ui/editor/SubmoduleFileText.h"
#include "ui/graph_view/GraphEditAction.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test
{
namespace
{

using PatchFilesDialogModel = Quorvane::Nimbrel::UI::GraphDialogModel;

// Adds to the editor fixture a folder for files and the means to read and answer the dialog on
// show. The dialog helpers look in the view, so a window must be open.
class EditorPatchFiles : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE (folder.createDirectory());
    }

    // The window with its dialogs shown as overlays, which the test can read and answer.
    editor::AudioPluginAudioProcessorEditor& openWindow()
    {
        auto& window = openEditor();
        // A fixed size gives the view a real area, which the test of an insertion at its centre
        // reckons with.
        window.setSize (1000, 700);
        view().setUseGpuRenderer (false);
        return window;
    }

    // Gives null when there is no overlay, when the overlay is of another kind, and when the
    // dialog is closed but not yet removed. The model belongs to the overlay, so the pointer must
    // not be kept past answerDialog.
    [[nodiscard]] const PatchFilesDialogModel* shownDialog() const
    {
        const auto* overlay = dynamic_cast<Quorvane::Nimbrel::UI::GraphDialogOverlay*> (view().getDialogOverlay());
        return overlay != nullptr && ! overlay->isClosed() ? &overlay->getModel() : nullptr;
    }

    // Closes the dialog as if the user had accepted or declined it, then waits until the view has
    // dropped the overlay, so that the next look at shownDialog cannot meet the old one.
    void answerDialog (bool accepted)
    {
        auto* overlay = dynamic_cast<Quorvane::Nimbrel::UI::GraphDialogOverlay*> (view().getDialogOverlay());
        ASSERT_NE (overlay, nullptr);
        overlay->closeWithDialogResult (accepted);
        ASSERT_TRUE (pumpUntil ([this] { return view().getDialogOverlay() == nullptr; }));
    }

    // For dialogs that are posted and not shown at once. A dialog still open from before would
    // satisfy this immediately, so answer that one first.
    void waitForDialog()
    {
        ASSERT_TRUE (pumpUntil ([this] { return shownDialog() != nullptr; })) << "no dialog was shown";
    }

    // A patch file of one gain module with this name, written by a processor of its own.
    juce::File writePatchFile (const juce::String& fileName, const std::string& gainName, const juce::String& category = "misc")
    {
        // A separate processor, so that writing the file changes neither the graph nor the current
        // file nor the undo history of the one under test.
        plugin::AudioPluginAudioProcessor author;
        removeAllModules (author.getGraph());
        addNamed (author.getGraph(), "GainProcessor", gainName);
        author.getPatchDocument().metadata.category = category;
        const auto file = folder.getChildFile (fileName);
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_TRUE (author.savePreset (file)) << author.getLastSaveError();
        return file;
    }

    // The path is worked out while the fixture is being constructed; the directory itself is made
    // in SetUp.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("patch-files");
};

//==============================================================================
TEST_F (EditorPatchFiles, ADropLoadsItsFirstFileOnlyWhenThatIsAPatchInAnyLetterCase)
{
    const auto upper = writePatchFile ("Upper.D00IRI", "FromUpper");
    const auto other = writePatchFile ("other.d00iri", "FromOther");
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a patch"));
    auto& window = openWindow();
    // The module names stand for the graph as a whole: every file written here holds a differently
    // named gain, so any load would show.
    const auto before = moduleNames (processor->getGraph());

    // The second file is a good patch on purpose: a drop that skipped the text file and took the
    // next one would load FromOther.
    window.filesDropped ({ text.getFullPathName(), other.getFullPathName() }, 10, 10);
    window.filesDropped ({}, 10, 10);
    // There is no condition to wait for when nothing should happen, so the loop simply runs long
    // enough for a wrongly posted load to arrive.
    pumpFor (200);
    EXPECT_EQ (moduleNames (processor->getGraph()), before) << "a drop led by another file is ignored whole";

    window.filesDropped ({ upper.getFullPathName(), other.getFullPathName() }, 10, 10);
    ASSERT_TRUE (pumpUntil ([this] { return moduleNames (processor->getGraph()) == std::vector<std::string> { "FromUpper" }; }));
    // Runs the loop on after the first load, since a load of the second file would come later and
    // replace FromUpper.
    pumpFor (200);
    EXPECT_EQ (moduleNames (processor->getGraph()), std::vector<std::string> { "FromUpper" });
    EXPECT_EQ (processor->getCurrentPatchFile(), upper);
    EXPECT_EQ (shownDialog(), nullptr) << "a clean load shows nothing";
}

TEST_F (EditorPatchFiles, FilesThatCannotBeReadAreRefusedWithTheReasonAndTheGraphStays)
{
    const auto missing = folder.getChildFile ("missing.d00iri");

    const auto fifo = folder.getChildFile ("pipe.d00iri");
    // Opening a pipe for reading blocks until somebody writes to it. A load that opened the file
    // before checking its kind would hang here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto fifoSubmodule = folder.getChildFile ("pipe.subd00iri");
    ASSERT_EQ (::mkfifo (fifoSubmodule.getFullPathName().toRawUTF8(), 0600), 0);

    // Larger than any document is read: a sparse file costs nothing to make.
    const auto oversized = folder.getChildFile ("huge.subd00iri");
    const auto oversizedPatch = folder.getChildFile ("huge.d00iri");
    for (const auto& file : { oversized, oversizedPatch })
    {
        ASSERT_TRUE (file.create());
        // One byte over the limit, the smallest size that has to be refused.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(),
                               static_cast<off_t> (Quorvane::Nimbrel::Serialization::maximumDocumentTextBytes + 1)), 0);
    }

    const auto junk = folder.getChildFile ("junk.d00iri");
    // 17 * 1024 * 1024 = 17825792 letters, none of which can begin a JSON document.
    ASSERT_TRUE (junk.replaceWithText (juce::String::repeatedString ("x", 17 * 1024 * 1024)));

    const auto deep = folder.getChildFile ("deep.d00iri");
    // A million arrays opened inside one another and never closed: a parser that recursed once per
    // level without a bound would run out of stack.
    ASSERT_TRUE (deep.replaceWithText (juce::String::repeatedString ("[", 1000000)));
    const auto deepSubmodule = folder.getChildFile ("deep.subd00iri");
    // The same text under the submodule extension, because the extension sends a file down a
    // different path of the loader.
    ASSERT_TRUE (deep.copyFileTo (deepSubmodule));

    struct Case { juce::File file; juce::String subject; juce::String reason; };
    // A file that is not there is spoken of as "Selected preset"; the ones that exist are called
    // by their file name.
    const Case cases[] {
        { missing, "Selected preset", "does not exist" },
        { fifo, "pipe.d00iri", "not a regular file" },
        { fifoSubmodule, "pipe.subd00iri", "not a regular file" },
        { oversizedPatch, "huge.d00iri", "too large" },
        { oversized, "huge.subd00iri", "too large" },
        { junk, "junk.d00iri", "" },
        { deep, "deep.d00iri", "" },
        { deepSubmodule, "deep.subd00iri", "" },
    };

    auto& window = openWindow();
    const auto before = moduleNames (processor->getGraph());

    for (const auto& [file, subject, reason] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        // Patches and submodules go through the same call, and the refusals share one title and
        // one form of message.
        window.loadPreset (file);
        waitForDialog();
        const auto* dialog = shownDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->title, "Cannot Load Patch");
        EXPECT_TRUE (dialog->message.startsWith (subject + " was not loaded.\n\n")) << dialog->message;
        EXPECT_TRUE (dialog->message.contains (reason)) << dialog->message;
        EXPECT_EQ (moduleNames (processor->getGraph()), before);
        // Takes this dialog away before the next file is loaded, otherwise waitForDialog would
        // return at once with the old one.
        answerDialog (true);
    }
}

TEST_F (EditorPatchFiles, TheResultDialogsNameTheSubjectAndSayNothingForACleanResult)
{
    auto& window = openWindow();

    // Text of nothing but blanks and line breaks counts as no problem at all.
    window.showPatchLoadProblems (" \n ");
    EXPECT_EQ (shownDialog(), nullptr);

    // Neither a file nor a usable reason is given, so both parts of the message fall back to
    // general wording.
    window.showPatchLoadFailure ({}, "  ");
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->message, "Selected preset was not loaded.\n\nThe patch could not be restored completely.");

    // The failure dialog is still open here, and the new dialog takes its place.
    window.showPatchLoadProblems ("\n1. [Patch] Unknown module type.\n");
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->title, "Patch Loaded with Problems");
    // The line breaks around the text are trimmed off.
    EXPECT_EQ (shownDialog()->message, "1. [Patch] Unknown module type.");
}

//==============================================================================
TEST_F (EditorPatchFiles, ASubmoduleFileIsInsertedAtTheViewCentreAsOneUndoableModule)
{
    // Written from the root with the submodule selected, then read back as a dropped file.
    buildNestedPatch (processor->getGraph());
    auto& window = openWindow();
    // Makes sure the view has components for the nested patch's modules, so that Sub can be found
    // and selected.
    view().rebuildNodeComponents (processor->getNodeDescriptors());
    const auto sub = lw::findProcessorByName (processor->getGraph(), "Sub");
    ASSERT_NE (sub, nullptr);
    view().findNodeComponent (sub->id)->setSelected (true);

    const auto file = folder.getChildFile ("my_bus.subd00iri");
    // The chosen name ends in .json, and the file is expected under the submodule extension
    // instead.
    window.onSubmoduleFileChosen (folder.getChildFile ("my_bus.json"));
    ASSERT_TRUE (file.existsAsFile());
    const auto saved = file.loadFileAsString();
    // The whole document is written on a single line.
    EXPECT_FALSE (saved.contains ("\n"));
    EXPECT_FALSE (saved.contains ("\"metadata\"")) << "a submodule saved from outside carries no title";

    const auto before = moduleNames (processor->getGraph());
    // Dropped at the corner (0, 0), yet the module is expected at the centre of the view: the drop
    // point plays no part.
    window.filesDropped ({ file.getFullPathName() }, 0, 0);
    // Exactly one module more at the root; what the submodule holds stays inside it.
    ASSERT_TRUE (pumpUntil ([&] { return moduleNames (processor->getGraph()).size() == before.size() + 1; }));
    EXPECT_EQ (shownDialog(), nullptr);

    // The new module is picked out by kind and by not being the original, since both are
    // submodules in the same scope.
    std::shared_ptr<np::SubmoduleProcessor> inserted;
    for (const auto& module : lw::snapshotProcessors (processor->getGraph()))
        if (auto submodule = std::dynamic_pointer_cast<np::SubmoduleProcessor> (module); submodule != nullptr && submodule != sub)
            inserted = submodule;
    ASSERT_NE (inserted, nullptr);
    // The name comes from the file, "my_bus", with the underscore turned into a space.
    EXPECT_EQ (inserted->submoduleName, "my bus");
    // DeepGain sits two levels down, inside InnerSub, so finding it shows that the nesting
    // survived both the save and the load.
    EXPECT_EQ (modulesByPath (inserted->innerGraph()).count ("InnerSub/DeepGain"), 1u);

    const auto* component = view().findNodeComponent (inserted->id);
    ASSERT_NE (component, nullptr);
    // The middle of the view is turned into graph coordinates, the ones in which components keep
    // their positions.
    const auto centre = view().viewToGraph ({ view().getWidth() * 0.5f, view().getHeight() * 0.5f });
    EXPECT_NEAR (component->getGraphPosition().x, centre.x, 1.0f);
    EXPECT_NEAR (component->getGraphPosition().y, centre.y, 1.0f);

    EXPECT_EQ (processor->undoDescription(), "Add Module - Patch") << "named with the scope it was made in";
    // A single undo has to remove the module with everything in it.
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (moduleNames (processor->getGraph()), before);
}

TEST_F (EditorPatchFiles, PresetsFromTheBrowserLoadUnderTheBrowsersNamesOrInsertTheirSubmodule)
{
    const auto patchFile = writePatchFile ("warm_room.d00iri", "Room");
    Quorvane::Nimbrel::Presets::PresetRecord record;
    record.file = patchFile;
    record.title = "Warm Room";
    record.author = "Test Author";
    // Expected to come out as "warm" and "small": blanks are trimmed, and "Warm" is dropped as a
    // repeat in another letter case.
    record.tags = { "warm", "Warm", " small " };
    record.category = Quorvane::Nimbrel::Presets::PresetCategory::reverb;
    record.patchId = "user.warm-room";

    auto& window = openWindow();
    // This call loads at once, so the graph is checked without pumping messages.
    window.loadPresetRecord (record);
    EXPECT_EQ (moduleNames (processor->getGraph()), std::vector<std::string> { "Room" });
    // The file itself was written without these names, so they can only have come from the record.
    const auto& metadata = processor->getPatchDocument().metadata;
    EXPECT_EQ (metadata.title, "Warm Room");
    EXPECT_EQ (metadata.author, "Test Author");
    EXPECT_EQ (metadata.patchId, "user.warm-room");
    EXPECT_EQ (metadata.category, "reverb");
    EXPECT_EQ (metadata.tags, juce::StringArray ({ "warm", "small" }));
    // Taking over the browser's names must not make a freshly loaded patch look edited.
    EXPECT_FALSE (processor->isPatchStructureModified());
    EXPECT_EQ (shownDialog(), nullptr);

    // A welcome-page entry says nothing of the patch's own category.
    record.file = writePatchFile ("welcome.d00iri", "Hello", "delay");
    // The file says "delay", and that has to survive: the welcome category is a place in the
    // browser, not a property of the patch.
    record.category = Quorvane::Nimbrel::Presets::PresetCategory::welcome;
    window.loadPresetRecord (record);
    EXPECT_EQ (moduleNames (processor->getGraph()), std::vector<std::string> { "Hello" });
    EXPECT_EQ (processor->getPatchDocument().metadata.category, "delay");

    // A preset whose file became unreadable, and a submodule preset.
    Quorvane::Nimbrel::Presets::PresetRecord unreadable = record;
    // No such file was ever written, as if it had been deleted after the browser listed it.
    unreadable.file = folder.getChildFile ("gone.d00iri");
    window.loadPresetRecord (unreadable);
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_TRUE (shownDialog()->message.startsWith ("Selected preset was not loaded.\n\nThe preset file could not be read."))
        << shownDialog()->message;
    answerDialog (true);

    // Still points at welcome.d00iri, an ordinary patch file: it is the record's kind that makes
    // this an insertion.
    Quorvane::Nimbrel::Presets::PresetRecord submodule = record;
    submodule.kind = Quorvane::Nimbrel::Presets::PresetKind::Submodule;
    submodule.title = "Room Copy";
    const auto id = window.insertPresetAtPosition (submodule, { 40.0f, 60.0f });
    ASSERT_TRUE (id.has_value());
    const auto* component = view().findNodeComponent (*id);
    ASSERT_NE (component, nullptr);
    // Compared exactly, because here the caller gives the position and the view's centre is not
    // involved.
    EXPECT_EQ (component->getGraphPosition(), juce::Point<float> (40.0f, 60.0f));
    // A file that cannot be read gives no id, so the caller can tell that no module was made.
    EXPECT_FALSE (window.insertPresetAtPosition (unreadable, {}).has_value());
}

TEST_F (EditorPatchFiles, ClosingTheWindowDropsTheLoadsItHadPosted)
{
    const auto file = writePatchFile ("later.d00iri", "Later");
    Quorvane::Nimbrel::Presets::PresetRecord record;
    record.file = file;
    record.title = "Later";

    auto& window = openWindow();
    const auto before = moduleNames (processor->getGraph());
    // A direct load, a drop and a choice in the browser are three separate ways to post a load,
    // and each must cope with the window going away.
    window.loadPreset (file);
    window.filesDropped ({ file.getFullPathName() }, 0, 0);
    view().hooks.loadPresetRecord (record);
    // The message loop has not run since the requests were made, so all of them are still waiting
    // when the window closes.
    closeEditor();

    pumpFor (300);
    EXPECT_EQ (moduleNames (processor->getGraph()), before);
}

//==============================================================================
TEST_F (EditorPatchFiles, SaveWritesTheCurrentFileOrAsksForANameWhenThereIsNone)
{
    const auto file = writePatchFile ("current.d00iri", "Current");
    // Loaded by path through the processor, which makes this file the current one that Save writes
    // to.
    ASSERT_TRUE (processor->loadPatchFromPath (file));
    auto& window = openWindow();
    std::vector<Quorvane::Nimbrel::UI::GraphViewComponent::GraphAction> requested;
    // Takes over the view's action hook, so that a request for Save As is noted here.
    view().actionHook = [&] (auto action) { requested.push_back (action); };

    // Changes the graph after the load, so that the name in the file shows that Save really wrote
    // it again.
    addNamed (processor->getGraph(), "GainProcessor", "Added");
    window.savePatch();
    EXPECT_TRUE (file.loadFileAsString().contains ("Added"));
    EXPECT_TRUE (requested.empty());

    ASSERT_TRUE (file.deleteFile());
    window.savePatch();
    EXPECT_FALSE (file.exists()) << "a vanished file is not written again unasked";
    // Just one request in the list: the first Save, with its file in place, asked for nothing.
    EXPECT_EQ (requested, std::vector { Quorvane::Nimbrel::UI::GraphViewComponent::GraphAction::saveAs });
}

TEST_F (EditorPatchFiles, SaveAsGivesTheFileItsExtensionAndAsksBeforeReplacingAnotherFile)
{
    auto& window = openWindow();

    // An empty file is what comes back when the chooser is cancelled; nothing is saved and nothing
    // is said.
    window.onPatchFileChosen ({});
    EXPECT_EQ (shownDialog(), nullptr);

    // The extension is replaced, not added to: first.txt becomes first.d00iri, and nothing is left
    // under the chosen name.
    window.onPatchFileChosen (folder.getChildFile ("first.txt"));
    const auto first = folder.getChildFile ("first.d00iri");
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("first.txt").exists());
    EXPECT_EQ (processor->getCurrentPatchFile(), first);

    // "first.json" becomes "first.d00iri", which the chooser never warned about.
    ASSERT_TRUE (first.replaceWithText ("keep me"));
    // The chooser was asked about first.json, which does not exist, so the window has to notice by
    // itself that first.d00iri does.
    window.onPatchFileChosen (folder.getChildFile ("first.json"));
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->title, "Replace File?");
    EXPECT_TRUE (shownDialog()->message.contains (first.getFullPathName()));
    answerDialog (false);
    // Declining leaves the other file's bytes exactly as they were.
    EXPECT_EQ (first.loadFileAsString(), "keep me");

    window.onPatchFileChosen (folder.getChildFile ("first.json"));
    // answerDialog fails when no dialog is open, so this also shows that the question is asked
    // again after an earlier refusal.
    answerDialog (true);
    EXPECT_TRUE (first.loadFileAsString().startsWith ("{"));

    // The name the chooser itself warned about is written without a second question.
    ASSERT_TRUE (first.replaceWithText ("keep me"));
    // The chosen name is already the final one, so the chooser has put the question to the user
    // itself.
    window.onPatchFileChosen (first);
    EXPECT_EQ (shownDialog(), nullptr);
    EXPECT_TRUE (first.loadFileAsString().startsWith ("{"));
}

// Measured before: Save As into a folder named ".../d\xff\xfe" was refused, naming a folder
// that does not exist: the extension and the remembered folder were taken from the path by
// characters that do not match its bytes.
TEST_F (EditorPatchFiles, SaveAsWritesIntoAFolderWhoseNameIsNotUtf8)
{
    auto& window = openWindow();
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The path is kept as a byte string so
    // that the folder can be made and checked without going through juce::String.
    const auto rawFolder = folder.getFullPathName().toStdString() + "/d\xff\xfe";
    ASSERT_EQ (::mkdir (rawFolder.c_str(), 0755), 0);

    window.onPatchFileChosen (juce::File (juce::String::fromUTF8 ((rawFolder + "/named.txt").c_str())));
    // The text after << is evaluated only if the check fails, and then there is a dialog to read
    // it from.
    EXPECT_EQ (shownDialog(), nullptr) << shownDialog()->message;
    struct stat info {};
    // Looks for the file with the raw bytes, so a save into a folder with a converted,
    // similar-looking name would not pass.
    EXPECT_EQ (::stat ((rawFolder + "/named.d00iri").c_str(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    // The remembered folder has to match byte for byte as well, since the next chooser starts from
    // it.
    EXPECT_EQ (processor->getLastPatchFolder().getFullPathName().toStdString(), rawFolder);

    // An untitled patch is named after the file, not after a fragment of the path.
    processor->getPatchDocument().metadata.title = {};
    window.onPatchFileChosen (juce::File (juce::String::fromUTF8 ((rawFolder + "/Second Try.d00iri").c_str())));
    EXPECT_EQ (view().getPatchTitle(), "Second Try");

    // A failure names the path the user can find, its stray bytes written out.
    window.onPatchFileChosen (juce::File (juce::String::fromUTF8 ((rawFolder + "/missing/x.d00iri").c_str())));
    ASSERT_NE (shownDialog(), nullptr);
    // Each stray byte is shown as four plain characters: 0xff becomes a backslash, an x and ff.
    const auto shownFolder = folder.getFullPathName() + "/d\\xff\\xfe";
    EXPECT_TRUE (shownDialog()->message.startsWith (shownFolder + "/missing/x.d00iri was not saved.")) << shownDialog()->message;
    // The reason names the folder that is absent, /missing, and not its parent, which exists.
    EXPECT_TRUE (shownDialog()->message.contains ("The folder " + shownFolder + "/missing does not exist.")) << shownDialog()->message;
    answerDialog (true);
}

// The title the window shows after a Save As: a patch with a title the user gave it keeps it; a
// patch without one, still with the title of the factory patch it came from, or with the name of
// the file it was saved as, takes the new file's name. The new file holds a patch of its own, with
// a patch id of its own, and the file says so.
TEST_F (EditorPatchFiles, AfterSaveAsTheTitleIsThePatchsOwnElseTheNewFilesName)
{
    constexpr auto initId = "qa.nimbrel.factory.init";
    constexpr auto phaserId = "qa.nimbrel.factory.infected-phaser";
    // The title is taken from the factory record and not spelled out, so the case below keeps
    // matching if the preset is renamed.
    const auto phaser = Quorvane::Nimbrel::Presets::factoryPresetRecord (phaserId);
    ASSERT_TRUE (phaser.has_value());
    const auto phaserTitle = juce::String::fromUTF8 (phaser->title.c_str());
    ASSERT_TRUE (phaserTitle.isNotEmpty());

    struct Case
    {
        const char* patchId;
        juce::String title;
        const char* fileName;
        juce::String expectedTitle;
        bool expectNewId;
    };
    // Every row saves under a file name not used before, so each Save As makes a new patch and
    // expects a new id.
    const Case cases[] {
        { initId, "Init", "Trial Patch", "Trial Patch", true },        // a new instance
        { phaserId, phaserTitle, "My Phaser", "My Phaser", true },     // a factory preset from the browser
        { initId, "Named By Me", "Other Name", "Named By Me", true },  // the user named the factory patch
        { initId, {}, "No Title", "No Title", true },
        { "d9b1c6e2-5b1e-4c55-9a53-2f4a4f1b1c01", "Mine", "Copy Of Mine", "Mine", true },
        { "d9b1c6e2-5b1e-4c55-9a53-2f4a4f1b1c01", {}, "Untitled Mine", "Untitled Mine", true },
        // Named by the file just saved ("Untitled Mine"): the title follows the file.
        { "d9b1c6e2-5b1e-4c55-9a53-2f4a4f1b1c01", "Untitled Mine", "Next Of Mine", "Next Of Mine", true },
    };

    auto& window = openWindow();
    // The first row relies on this starting point: a new instance carries the factory id and its
    // title.
    ASSERT_EQ (processor->getPatchDocument().metadata.patchId, initId);
    ASSERT_EQ (view().getPatchTitle(), "Init") << "a new instance starts from the factory Init";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // The metadata is overwritten in place to set the scene, while the current file stays the
        // one saved by the row before.
        auto& metadata = processor->getPatchDocument().metadata;
        metadata.patchId = c.patchId;
        metadata.title = c.title;
        // A copy taken before the save, which changes this same metadata.
        const auto uuidBefore = metadata.patchUuid;

        const auto file = folder.getChildFile (juce::String (c.fileName) + ".d00iri");
        window.onPatchFileChosen (file);
        ASSERT_EQ (processor->getCurrentPatchFile(), file);
        EXPECT_EQ (view().getPatchTitle(), c.expectedTitle);

        const auto& saved = processor->getPatchDocument().metadata;
        if (c.expectNewId)
        {
            EXPECT_NE (saved.patchId, c.patchId);
            // Reading the text as a UUID and writing it out again gives the same text only if it
            // was in the dashed form to begin with.
            EXPECT_EQ (juce::Uuid (saved.patchId).toDashedString(), saved.patchId) << "a UUID text: " << saved.patchId;
            // The uuid is a field apart from the patch id, and both have to change with the new
            // patch.
            EXPECT_NE (saved.patchUuid, uuidBefore);
            EXPECT_FALSE (saved.patchUuid.isEmpty());
        }
        else
        {
            EXPECT_EQ (saved.patchId, c.patchId);
        }

        // Read back from disk, because memory could be right while the file still carried the old
        // title or id.
        const auto written = juce::JSON::parse (file.loadFileAsString())["metadata"];
        EXPECT_EQ (written["title"].toString(), c.expectedTitle);
        EXPECT_EQ (written["patchId"].toString(), saved.patchId);
    }
}

// Measured before: from a new instance, Save As "Trial Patch" then Save As "Second Take" wrote a
// second file titled "Trial Patch" with the first one's patch id, the title bar kept "Trial Patch",
// and the preset browser listed two "Trial Patch" rows and nothing for "second". Each Save As
// names and identifies its own file; a title typed in Patch Information stays through both, and a
// Save As onto the patch's own file keeps its id.
TEST_F (EditorPatchFiles, ASecondSaveAsNamesAndIdentifiesItsOwnFile)
{
    namespace presets = Quorvane::Nimbrel::Presets;
    // This is the folder the preset library scans, so a patch saved here should turn up among the
    // browser's user rows.
    const auto presetFolder = presets::userPresetFolder();
    ASSERT_TRUE (presetFolder.createDirectory());
    auto index = presets::getSharedPresetLibraryIndex();
    presets::PresetBrowserModel model (index);
    index->requestRescan();   // an index an earlier test left alive read another home
    // Both conditions are needed: ready can be left from an earlier scan, while busy tells that
    // the requested one is still running.
    ASSERT_TRUE (pumpUntil ([&] { const auto s = index->getSnapshot(); return s.ready && ! s.busy; }, 20000));

    auto& window = openWindow();
    // Returns a copy of the metadata as it is at the call, so values kept from the first save do
    // not change with the second.
    const auto metadata = [this] { return processor->getPatchDocument().metadata; };
    const auto trial = presetFolder.getChildFile ("Trial Patch.d00iri");
    const auto second = presetFolder.getChildFile ("Second Take.d00iri");
    window.onPatchFileChosen (trial);
    // Id and uuid of the first file are kept here, because the second Save As replaces them in the
    // document.
    const auto trialId = metadata().patchId;
    const auto trialUuid = metadata().patchUuid;
    window.onPatchFileChosen (second);

    ASSERT_EQ (processor->getCurrentPatchFile(), second);
    EXPECT_EQ (view().getPatchTitle(), "Second Take");
    EXPECT_NE (metadata().patchId, trialId);
    EXPECT_NE (metadata().patchUuid, trialUuid);
    const auto written = juce::JSON::parse (second.loadFileAsString())["metadata"];
    EXPECT_EQ (written["title"].toString(), "Second Take");
    EXPECT_EQ (written["patchId"].toString(), metadata().patchId);
    // The first file is read again after the second save, which must not have reached back into
    // it.
    EXPECT_EQ (juce::JSON::parse (trial.loadFileAsString())["metadata"]["patchId"].toString(), trialId)
        << "the first file keeps its own";

    // Factory presets may mention the words too: only the user's rows are looked at.
    model.refreshSnapshot();
    // Sets the search text and collects the files of the visible user rows. The search stays set
    // afterwards, so it has to be cleared before the whole list is wanted.
    const auto userRowsFound = [&model] (const char* search)
    {
        model.setSearchText (search);
        std::vector<juce::File> files;
        for (const auto index : model.visibleIndices())
            if (model.presets()[index].source == presets::PresetSource::User)
                files.push_back (model.presets()[index].file);
        return files;
    };
    EXPECT_EQ (userRowsFound ("second"), std::vector<juce::File> { second });
    // One row only: the second file must no longer carry the first one's title, or it would be
    // found here too.
    EXPECT_EQ (userRowsFound ("trial"), std::vector<juce::File> { trial });
    model.setSearchText ({});
    for (const auto& record : model.presets())
        if (record.source == presets::PresetSource::User)
            EXPECT_EQ (juce::String::fromUTF8 (record.title.c_str()), record.file.getFileNameWithoutExtension())
                << "listed under its file's name";

    // A title the user typed is the patch's own, whatever file it is saved in.
    processor->getPatchDocument().metadata.title = "Typed By Me";
    window.onPatchFileChosen (presetFolder.getChildFile ("Third.d00iri"));
    EXPECT_EQ (view().getPatchTitle(), "Typed By Me");
    // Saved a second time, because the typed title must also outlast a change from one file name
    // to another; it matches neither "Third" nor "Fourth".
    window.onPatchFileChosen (presetFolder.getChildFile ("Fourth.d00iri"));
    EXPECT_EQ (view().getPatchTitle(), "Typed By Me");

    // Saved as the file it already is: the same patch, its id unchanged.
    const auto fourthId = metadata().patchId;
    // The target is the current file itself, so this is the same patch written again and not a new
    // one.
    window.onPatchFileChosen (presetFolder.getChildFile ("Fourth.d00iri"));
    EXPECT_EQ (metadata().patchId, fourthId);
}

// A failed Save As leaves the patch with the name and id it had.
TEST_F (EditorPatchFiles, AFailedSaveAsKeepsThePatchsNameAndId)
{
    auto& window = openWindow();
    // A copy, so that it still holds the old values when it is compared after the attempt.
    const auto before = processor->getPatchDocument().metadata;
    const auto notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));

    // The parent of this path is a regular file, so the write cannot succeed whatever rights the
    // user has.
    window.onPatchFileChosen (notAFolder.getChildFile ("Trial Patch.d00iri"));
    ASSERT_NE (shownDialog(), nullptr);
    const auto& after = processor->getPatchDocument().metadata;
    // A Save As from the Init normally gives a new title, id and uuid; the failure has to leave
    // all three as they were.
    EXPECT_EQ (after.title, before.title);
    EXPECT_EQ (after.patchId, before.patchId);
    EXPECT_EQ (after.patchUuid, before.patchUuid);
    EXPECT_EQ (view().getPatchTitle(), "Init");
}

// Saved into the preset folder, a patch is in the browser at once (no Rescan), under the name it
// was saved as, found by a search for it, and Next/Previous step from it, not from the factory
// Init it started as.
TEST_F (EditorPatchFiles, APatchSavedIntoThePresetFolderIsListedAtOnceUnderItsName)
{
    namespace presets = Quorvane::Nimbrel::Presets;
    const auto presetFolder = presets::userPresetFolder();
    ASSERT_TRUE (presetFolder.createDirectory());
    // Two user patches of their own, in the category the Init leaves the saved patch in, so that
    // the three sit side by side.
    for (const auto* name : { "A First", "Z Last" })
    {
        plugin::AudioPluginAudioProcessor author;
        auto& metadata = author.getPatchDocument().metadata;
        metadata.title = name;
        // Each patch needs an id of its own; a new instance starts with the factory Init's id, and
        // these would otherwise share it.
        metadata.patchId = juce::Uuid().toDashedString();
        metadata.category = "utility";
        ASSERT_TRUE (author.savePreset (presetFolder.getChildFile (juce::String (name) + ".d00iri")));
    }

    auto index = presets::getSharedPresetLibraryIndex();
    presets::PresetBrowserModel model (index);
    index->requestRescan();   // an index an earlier test left alive read another home
    ASSERT_TRUE (pumpUntil ([&] { const auto s = index->getSnapshot(); return s.ready && ! s.busy; }, 20000));

    auto& window = openWindow();
    const auto file = presetFolder.getChildFile ("Trial Patch.d00iri");
    window.onPatchFileChosen (file);
    ASSERT_EQ (processor->getCurrentPatchFile(), file);
    // Taken after the save, since Save As gives the patch a new id and the browser is expected to
    // list that one.
    const auto patchId = processor->getPatchDocument().metadata.patchId.toStdString();

    // Only the model's view of the index is brought up to date. No rescan is asked for, so the
    // saved patch must already be in the index.
    model.refreshSnapshot();
    const auto& list = model.presets();
    const auto listed = std::find_if (list.begin(), list.end(), [&] (const auto& r) { return r.file == file; });
    ASSERT_NE (listed, list.end()) << "listed without a rescan";
    EXPECT_EQ (listed->title, "Trial Patch");
    EXPECT_EQ (listed->patchId, std::optional<std::string> (patchId));

    model.setSearchText ("trial");
    // Just one match, and the visible index leads back into the full list.
    ASSERT_EQ (model.visibleIndices().size(), 1u);
    EXPECT_EQ (list[model.visibleIndices().front()].file, file);
    // The search is cleared so that stepping is not asked of a list narrowed to a single row.
    model.setSearchText ({});

    // By title the three are A First, Trial Patch, Z Last, so the saved patch has one known
    // neighbour on each side.
    const auto next = model.nextPreset (patchId, "Trial Patch");
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (next->title, "Z Last");
    const auto previous = model.previousPreset (patchId, "Trial Patch");
    ASSERT_TRUE (previous.has_value());
    EXPECT_EQ (previous->title, "A First");
}

TEST_F (EditorPatchFiles, ARefusedGraphIsReportedAndNothingIsWritten)
{
    auto& window = openWindow();
    addNamed (processor->getGraph(), "GainProcessor", "Twin");
    // The trailing dot does not make a different name: "Twin" and "Twin." count as the same
    // module, which is what makes the graph refused.
    addNamed (processor->getGraph(), "GainProcessor", "Twin.");

    const auto file = folder.getChildFile ("refused.d00iri");
    window.onPatchFileChosen (file);
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->title, "Cannot Save Corrupt Patch");
    EXPECT_TRUE (shownDialog()->message.contains ("graph scope \"Patch\" contains more than one module named \"Twin\""))
        << shownDialog()->message;
    // The refusal comes before any writing, so not even an empty file is left behind.
    EXPECT_FALSE (file.exists());
}

TEST_F (EditorPatchFiles, FailedWritesAreReportedWithTheFile)
{
    buildNestedPatch (processor->getGraph());
    auto& window = openWindow();
    view().rebuildNodeComponents (processor->getNodeDescriptors());
    const auto sub = lw::findProcessorByName (processor->getGraph(), "Sub");
    // The submodule save takes its module from the selection while the view is at the root.
    view().findNodeComponent (sub->id)->setSelected (true);

    // A regular file where a folder should be stops the write even for root.
    const auto notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));

    // Patch and submodule are saved by different functions, and both have to report the failure in
    // the same words.
    for (const auto& target : { notAFolder.getChildFile ("patch.d00iri"), notAFolder.getChildFile ("bus.subd00iri") })
    {
        SCOPED_TRACE (target.getFileName());
        if (target.hasFileExtension (".d00iri"))
            window.onPatchFileChosen (target);
        else
            window.onSubmoduleFileChosen (target);
        ASSERT_NE (shownDialog(), nullptr);
        EXPECT_EQ (shownDialog()->title, "Cannot Save Patch");
        EXPECT_TRUE (shownDialog()->message.startsWith (target.getFullPathName() + " was not saved.\n\n")) << shownDialog()->message;
        answerDialog (true);
    }
    // The file standing in the way is neither replaced nor emptied by the attempts.
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file");
}

TEST_F (EditorPatchFiles, AnOpenSubmoduleIsSavedAsATitledOneLineFile)
{
    buildNestedPatch (processor->getGraph());
    auto& window = openWindow();
    const auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (lw::findProcessorByName (processor->getGraph(), "Sub"));
    ASSERT_NE (sub, nullptr);
    // Set on the submodule only, so that finding 16 in the written file shows whose settings were
    // saved.
    sub->rateSettings.modulationResolutionDivider = 16;

    // From here on the view shows the inside of Sub, and the save is about the open scope and no
    // longer about a selection.
    window.enterSubmodule (*sub);
    ASSERT_EQ (view().getGraph(), &sub->innerGraph());

    const auto file = folder.getChildFile ("deep_space_bus.subd00iri");
    // A name without any extension gets the submodule one.
    window.onSubmoduleFileChosen (folder.getChildFile ("deep_space_bus"));
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    // The raw bytes are read because loadFileAsString would drop a byte-order mark and hide it
    // from the check.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_EQ (text[0], '{') << "no byte-order mark";
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";

    const auto document = juce::JSON::parse (text);
    // With the submodule open the file does carry a title, made from its name with the underscores
    // turned into spaces.
    EXPECT_EQ (document["metadata"]["title"].toString(), "deep space bus");
    EXPECT_EQ (document["metadata"]["kind"].toString(), "submodule");
    EXPECT_EQ (document["metadata"]["category"].toString(), "submodules");
    EXPECT_EQ (static_cast<int> (document["settings"]["modulationResolutionDivider"]), 16) << "the open scope's own settings";

    // The written text has to load again, down to the gain inside the inner submodule.
    const auto loaded = processor->loadSubmodulePatch (processor->getGraph(), text, file, {});
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (modulesByPath (loaded->innerGraph()).count ("InnerSub/DeepGain"), 1u);

    // A duplicate inside the open scope refuses the save and names the scope.
    addNamed (sub->innerGraph(), "GainProcessor", "InnerGain");
    const auto refused = folder.getChildFile ("refused.subd00iri");
    // Called directly for its return value: false tells the caller that nothing was saved, while
    // the dialog tells the user.
    EXPECT_FALSE (window.saveSubmoduleScopeDocument (refused));
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->title, "Cannot Save Corrupt Patch");
    EXPECT_FALSE (refused.exists());

    view().setGraph (&processor->getGraph());
}

TEST_F (EditorPatchFiles, TheCanvasMakesASavedSubmoduleThroughTheViewsFactoryAsOneUndoStep)
{
    auto& window = openWindow();
    juce::ignoreUnused (window);
    Quorvane::Nimbrel::Presets::PresetRecord submodule;
    // An ordinary one-gain patch written under the submodule extension; the kind set below is what
    // has it inserted as a module.
    submodule.file = writePatchFile ("echo.subd00iri", "Echo");
    submodule.kind = Quorvane::Nimbrel::Presets::PresetKind::Submodule;
    submodule.title = "Echo";
    const auto before = moduleNames (processor->getGraph());

    // Goes through the view and not the window, so this checks that the window has given the view
    // a way to make the module.
    const auto id = view().createModuleFromSavedRecord (submodule, { 80.0f, 20.0f });
    ASSERT_TRUE (id.has_value());
    const auto* component = view().findNodeComponent (*id);
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (component->getGraphPosition(), juce::Point<float> (80.0f, 20.0f));
    EXPECT_TRUE (processor->undoDescription().startsWith ("Add Module")) << processor->undoDescription();
    // One undo has to take away the module made by the view's call, so its creation and its
    // position are not separate steps.
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (moduleNames (processor->getGraph()), before);

    Quorvane::Nimbrel::Presets::PresetRecord unreadable = submodule;
    unreadable.file = juce::File ("/nonexistent/gone.subd00iri");
    // An unreadable file gives no id here either.
    EXPECT_FALSE (view().createModuleFromSavedRecord (unreadable, {}).has_value());
}

// A plain TEST with no fixture or window: the text is made from a graph alone.
TEST (SubmoduleFileText, CarriesMetadataOnlyWhenTitledAndNothingWithoutAGraph)
{
    // No fixture sets JUCE up here. Declared first, so it is destroyed last, after the graph.
    const juce::ScopedJuceInitialiser_GUI gui;
    lw::Graph graph;
    addNamed (graph, "GainProcessor", "Level");
    const Quorvane::Nimbrel::Serialization::NodeDescriptorMap noUiState;

    const auto titled = juce::JSON::parse (editor::submoduleFileText (&graph, noUiState, {}, juce::String ("a b")));
    auto* metadata = titled["metadata"].getDynamicObject();
    ASSERT_NE (metadata, nullptr);
    const auto& properties = metadata->getProperties();
    // The count and the order are both checked: the parsed object keeps its properties in the
    // order in which they stand in the file.
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "title");
    EXPECT_EQ (properties.getName (1).toString(), "kind");
    EXPECT_EQ (properties.getName (2).toString(), "category");
    EXPECT_EQ (properties.getValueAt (0).toString(), "a b");
    EXPECT_EQ (titled["nodes"].size(), 1);

    // Without a title the whole metadata object is left out, not written with an empty title.
    EXPECT_FALSE (editor::submoduleFileText (&graph, noUiState, {}, std::nullopt).contains ("metadata"));
    // Without a graph there is no document, so even a given title yields empty text and not an
    // empty object.
    EXPECT_TRUE (editor::submoduleFileText (nullptr, noUiState, {}, juce::String ("x")).isEmpty());
}

// A setting of the wrong kind keeps its default, and the window says so once per instance.
TEST_F (EditorPatchFiles, ASettingOfTheWrongKindIsShownOnceWhenTheWindowOpens)
{
    const auto settingsFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Quorvane Audio/Nimbrel/settings.json");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    // The value is a text where a true or false belongs, while the file as a whole is still valid
    // JSON.
    ASSERT_TRUE (settingsFile.replaceWithText (R"({"safetyOutputClampEnabled": "off"})"));
    // The window goes before the processor it belongs to is replaced. The new processor is made
    // after the settings file is written, so that it meets the bad value.
    closeEditor();
    processor = std::make_unique<plugin::AudioPluginAudioProcessor>();

    openWindow();
    waitForDialog();
    EXPECT_EQ (shownDialog()->title, "Settings Not Read");
    EXPECT_TRUE (shownDialog()->message.contains ("safetyOutputClampEnabled")) << shownDialog()->message;
    answerDialog (true);

    openWindow();
    // Time enough for a repeated notice to appear, if one had been posted.
    pumpFor (200);
    EXPECT_EQ (shownDialog(), nullptr) << "shown once, not at every opening";
}

// Measured before: a project whose state the plug-in refused opened on the default patch without a
// word. The window says why once, and opening it is no change: the host still saves its own bytes.
TEST_F (EditorPatchFiles, ARefusedHostStateIsShownOnceWhenTheWindowOpensAndStaysKept)
{
    closeEditor();
    processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    // The length is given as 19, the characters without the closing zero, and the message below is
    // expected to quote that size.
    const juce::MemoryBlock damaged ("not a saved session", 19);
    // There is no window yet, so the refusal has to be kept until one opens to show it.
    restoreState (*processor, damaged);

    openWindow();
    waitForDialog();
    EXPECT_EQ (shownDialog()->title, "Session Not Restored");
    EXPECT_TRUE (shownDialog()->message.contains ("(19 bytes) is damaged or cut short")) << shownDialog()->message;
    answerDialog (true);
    pumpFor (200);
    // The bytes must come back unchanged even after the dialog was shown and answered, since
    // neither is an edit of the session.
    EXPECT_TRUE (saveState (*processor) == damaged) << "the host's copy is kept while nothing changed";

    closeEditor();
    openWindow();
    pumpFor (200);
    EXPECT_EQ (shownDialog(), nullptr) << "shown once, not at every opening";
    // Opening the window a second time must not count as a change either.
    EXPECT_TRUE (saveState (*processor) == damaged);
}

// Measured before: a host state refused while the window was open was not shown (no notice in
// 8 s) until the window was opened again, whether the host restored on the message thread or on
// a thread of its own. It is said at once, as at the window's opening, each refusal, with the
// session kept and the host's bytes kept for its next save.
TEST_F (EditorPatchFiles, AHostStateRefusedWhileTheWindowIsOpenIsShownAtOnce)
{
    const juce::MemoryBlock damaged ("not a saved session", 19);
    // The same refusal by two routes. On a thread of the host's own the window cannot be touched
    // directly, so the notice has to find its way to the message thread.
    const std::pair<const char*, std::function<void()>> restores[] {
        { "from the message thread", [&] { restoreState (*processor, damaged); } },
        { "from a host thread", [&] { callFromHostThread ([&] { restoreState (*processor, damaged); }); } },
    };

    openWindow();
    // Settles everything the opening may have posted, so that a dialog seen later can only come
    // from a restore.
    pumpFor (200);
    ASSERT_EQ (shownDialog(), nullptr);
    const auto modules = moduleNames (processor->getGraph());

    // Both rounds restore the very same bytes in the same window, so the second also shows that a
    // repeated refusal is told again.
    for (const auto& [how, restore] : restores)
    {
        SCOPED_TRACE (how);
        restore();
        waitForDialog();
        ASSERT_NE (shownDialog(), nullptr);
        EXPECT_EQ (shownDialog()->title, "Session Not Restored");
        EXPECT_TRUE (shownDialog()->message.contains ("(19 bytes) is damaged or cut short")) << shownDialog()->message;
        answerDialog (true);
        // After the answer the loop runs on, to catch a second notice for the same refusal.
        pumpFor (200);
        EXPECT_EQ (shownDialog(), nullptr) << "said once";
        EXPECT_EQ (moduleNames (processor->getGraph()), modules) << "the session stays";
        EXPECT_TRUE (saveState (*processor) == damaged) << "the host's copy is kept while nothing changed";
    }
}

} // namespace
} // namespace nimbrel::test

// What the editor window accepts and says about patch files: dropped paths, submodule names,
// the folder file choosers open in, and the load and save dialogs.

#include "ui/editor/PatchFileDialogs.h"

#include "presets/PresetLibraryScan.h"

#include <gtest/gtest.h>

namespace
{

namespace editor = Quorvane::Nimbrel::Plugin;

// Every test has a home folder of its own.
juce::File patchTestFolder()
{
    // The folder name is fixed, so repeated calls in one test return the same folder;
    // createDirectory also succeeds when it is already there.
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("patch-file-dialogs");
    folder.createDirectory();
    return folder;
}

TEST (PatchFileDialogs, OnlyPatchAndSubmoduleFilesAreAcceptedInAnyLetterCase)
{
    // No test here creates these paths, so the answer has to come from the text alone. The last
    // one is a bare file name.
    for (const auto* path : { "/a/b.d00iri", "/a/B.D00IRI", "/a/bus.SubD00iri", "c.subd00iri" })
        EXPECT_TRUE (editor::isPatchFilePath (path)) << path;
    // The last extension decides: b.d00iri.txt counts as .txt, and /a/d00iri has no dot and so no
    // extension.
    for (const auto* path : { "/a/b.txt", "/a/b.d00iri.txt", "", "/a/d00iri" })
        EXPECT_FALSE (editor::isPatchFilePath (path)) << path;

    EXPECT_EQ (editor::submoduleNameFromFile (juce::File ("/x/my_bus_2.subd00iri")), "my bus 2");
}

TEST (PatchFileDialogs, ChoosersOpenInTheFirstExistingFolderOfCustomLastUsedPresetsAndHome)
{
    const auto homeFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto presets = Quorvane::Nimbrel::Presets::userPresetFolder();
    const auto folder = patchTestFolder();
    const auto lastUsed = folder.getChildFile ("last");
    ASSERT_TRUE (lastUsed.createDirectory());
    const auto file = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // The fallback to the home folder shows only while the preset folder is missing, so the test
    // stops here if it already exists.
    ASSERT_FALSE (presets.exists());

    EXPECT_EQ (editor::chooserStartFolder ("  " + folder.getFullPathName() + " ", lastUsed, false), folder)
        << "the custom folder first";
    // Four unusable locations: empty, relative, absolute but missing, and a regular file where a
    // folder is needed.
    for (const auto& location : { juce::String(), juce::String ("relative/folder"), folder.getChildFile ("missing").getFullPathName(),
                                  file.getFullPathName() })
    {
        EXPECT_EQ (editor::chooserStartFolder (location, lastUsed, false), lastUsed) << location;
        EXPECT_EQ (editor::chooserStartFolder (location, juce::File(), false), homeFolder)
            << location << ": no preset folder yet, and a load makes none";
    }
    // A last used folder that is gone is skipped just like a missing custom one.
    EXPECT_EQ (editor::chooserStartFolder ({}, folder.getChildFile ("gone"), false), homeFolder);
    EXPECT_FALSE (presets.exists());

    // This has to follow the checks above, because it creates the folder whose absence they rely
    // on. The last call below repeats one that gave the home folder earlier and now gives the
    // preset folder.
    EXPECT_EQ (editor::chooserStartFolder ({}, juce::File(), true), presets) << "a save makes the preset folder";
    EXPECT_TRUE (presets.isDirectory());
    EXPECT_EQ (editor::chooserStartFolder ({}, juce::File(), false), presets);
}

TEST (PatchFileDialogs, SaveChoosersProposeThePatchTitleAsTheFileName)
{
    const auto folder = patchTestFolder();
    // An empty expected name means nothing usable is left of the title, so the result is the
    // folder itself.
    struct Case { const char* title; juce::String expected; };
    // "  a/b: c?  " loses its outer spaces and the characters / : ? but keeps the inner space,
    // which gives "ab c". The title ".." yields no name, so the proposal cannot become the parent
    // folder.
    for (const auto& [title, expected] : { Case { "Night Drive", "Night Drive.d00iri" },
                                           Case { "  a/b: c?  ", "ab c.d00iri" },
                                           Case { "", {} },
                                           Case { " ", {} },
                                           Case { "..", {} },
                                           Case { "/:?", {} } })
    {
        const auto start = editor::chooserStartFile (folder, title, ".d00iri");
        EXPECT_EQ (start, expected.isEmpty() ? folder : folder.getChildFile (expected)) << title;
    }
}

TEST (PatchFileDialogs, LoadDialogsNameTheFileAndTheReason)
{
    const auto file = patchTestFolder().getChildFile ("song.d00iri");
    // The file has to exist for the message to name it: the missing path further down becomes
    // "Selected preset".
    ASSERT_TRUE (file.replaceWithText ("{}"));

    const auto failed = editor::patchLoadFailureDialog (file, "  Unknown module.\n");
    EXPECT_EQ (failed.title, "Cannot Load Patch");
    EXPECT_EQ (failed.message, "song.d00iri was not loaded.\n\nUnknown module.");
    EXPECT_EQ (failed.acceptText, "OK");
    EXPECT_FALSE (failed.showCancel);
    EXPECT_EQ (failed.width, 560);
    EXPECT_EQ (failed.height, 230);

    EXPECT_EQ (editor::patchLoadFailureDialog (juce::File ("/nowhere/gone.d00iri"), " ").message,
               "Selected preset was not loaded.\n\nThe patch could not be restored completely.");

    // A report of nothing but white space gives no dialog, so the optional must be tested before
    // it is read.
    EXPECT_FALSE (editor::patchLoadProblemsDialog (" \n ").has_value());
    const auto problems = editor::patchLoadProblemsDialog ("\nOne cable was dropped.\n");
    ASSERT_TRUE (problems.has_value());
    EXPECT_EQ (problems->title, "Patch Loaded with Problems");
    EXPECT_EQ (problems->message, "One cable was dropped.");
    EXPECT_EQ (problems->width, 680);
    EXPECT_EQ (problems->height, 460);
}

TEST (PatchFileDialogs, SaveDialogsSayWhatWasNotWritten)
{
    const auto corrupt = editor::corruptPatchDialog ("Two modules are named Bus.");
    EXPECT_EQ (corrupt.title, "Cannot Save Corrupt Patch");
    EXPECT_EQ (corrupt.message, "Two modules are named Bus.");
    EXPECT_EQ (corrupt.width, 520);
    EXPECT_EQ (corrupt.height, 220);

    // Unlike the load dialog, this one shows the full path. The empty reason is replaced by a
    // general sentence.
    const auto failed = editor::patchSaveFailureDialog (juce::File ("/read-only/song.d00iri"), "");
    EXPECT_EQ (failed.title, "Cannot Save Patch");
    EXPECT_EQ (failed.message, "/read-only/song.d00iri was not saved.\n\nThe file could not be written.");
}

} // namespace

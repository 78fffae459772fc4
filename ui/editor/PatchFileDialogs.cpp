/*
 * Decides which paths count as patches, where file choosers start and what the load and save
 * dialogs say. Everything is worked out from the arguments and the file system, with no state kept
 * between calls. The dialogs are only built as models here; showing them and acting on the answer
 * is left to the caller.
 */
#include "ui/editor/PatchFileDialogs.h"

#include "presets/PresetLibraryScan.h"
#include "processors/files/FilePathBytes.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
// Shared base of the dialogs below: a single OK button, with the size given by the caller to suit
// the length of its text.
UI::GraphDialogModel noticeDialog (const juce::String& title, const juce::String& message, int width, int height)
{
    UI::GraphDialogModel model;
    model.title = title;
    model.message = message;
    model.acceptText = "OK";
    model.showCancel = false;
    model.width = width;
    model.height = height;
    return model;
}
} // namespace

bool isPatchFilePath (const juce::String& path)
{
    return path.endsWithIgnoreCase (".d00iri") || path.endsWithIgnoreCase (".subd00iri");
}

juce::String submoduleNameFromFile (const juce::File& file)
{
    return Serialization::displayedFileStem (file).replaceCharacter ('_', ' ');
}

juce::File chooserStartFolder (const juce::String& customFolderLocation, const juce::File& lastUsedFolder, bool forSaving)
{
    const auto existingFolder = [] (const juce::String& path) -> std::optional<juce::File>
    {
        // The test comes before the File is built, as JUCE expects an absolute path there. An
        // empty text fails it, so an unset folder simply passes to the next candidate.
        if (juce::File::isAbsolutePath (path))
            if (const juce::File folder (path); folder.isDirectory())
                return folder;
        return std::nullopt;
    };

    for (const auto& path : { customFolderLocation.trim(), lastUsedFolder.getFullPathName() })
        if (auto folder = existingFolder (path))
            return *folder;

    // When opening, a missing preset folder is passed over and not created. When saving, a failed
    // creation falls through to the home folder.
    if (const auto presets = Presets::userPresetFolder(); presets.isDirectory() || (forSaving && presets.createDirectory()))
        return presets;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File chooserStartFile (const juce::File& folder, const juce::String& title, const juce::String& extension)
{
    // Trimmed a second time because removing illegal characters can expose a space: "/ Pad"
    // becomes " Pad" and then "Pad".
    const auto name = juce::File::createLegalFileName (title.trim()).trim();
    // A name of dots alone, such as "..", would point at a folder and not at a file in it.
    if (name.isEmpty() || name.containsOnly ("."))
        return folder;
    // The extension is appended, not swapped in, so a title like "Bass 1.5" keeps its ".5".
    return folder.getChildFile (name + extension);
}

UI::GraphDialogModel patchLoadFailureDialog (const juce::File& file, const juce::String& details)
{
    const auto subject = file.existsAsFile() ? file.getFileName() : juce::String ("Selected preset");
    auto reason = details.trim();
    if (reason.isEmpty())
        reason = "The patch could not be restored completely.";

    return noticeDialog ("Cannot Load Patch", subject + " was not loaded.\n\n" + reason, 560, 230);
}

std::optional<UI::GraphDialogModel> patchLoadProblemsDialog (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    return noticeDialog ("Patch Loaded with Problems", trimmed, 680, 460);
}

UI::GraphDialogModel corruptPatchDialog (const juce::String& message)
{
    return noticeDialog ("Cannot Save Corrupt Patch", message, 520, 220);
}

UI::GraphDialogModel patchSaveFailureDialog (const juce::File& file, const juce::String& reason)
{
    auto why = reason.trim();
    if (why.isEmpty())
        why = "The file could not be written.";
    return noticeDialog ("Cannot Save Patch", Serialization::displayedPath (file) + " was not saved.\n\n" + why, 560, 230);
}

UI::GraphDialogModel settingsReadProblemDialog (const juce::String& problem)
{
    return noticeDialog ("Settings Not Read", problem.trim(), 560, 260);
}

UI::GraphDialogModel refusedHostStateDialog (const juce::String& notice)
{
    return noticeDialog ("Session Not Restored", notice.trim(), 680, 460);
}

UI::GraphDialogModel replaceFileDialog (const juce::File& file)
{
    // The notice comes with Cancel switched off, so it has to be turned on again afterwards for
    // the user to have a choice.
    auto model = noticeDialog ("Replace File?", Serialization::displayedPath (file) + " already exists.\n\nDo you want to replace it?", 560, 230);
    model.acceptText = "Replace";
    model.cancelText = "Cancel";
    model.showCancel = true;
    return model;
}

} // namespace Quorvane::Nimbrel::Plugin

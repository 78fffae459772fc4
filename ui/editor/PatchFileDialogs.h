#pragma once

#include "ui/components/GraphDialogModel.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace Quorvane::Nimbrel::Plugin
{

// What the editor window accepts and says about patch files, apart from the window: which
// dropped paths are patches, the name a submodule file is inserted under, where file choosers
// open, and the dialogs that report a load or a save.

// True for a path ending in ".d00iri" or ".subd00iri", in any letter case.
[[nodiscard]] bool isPatchFilePath (const juce::String& path);

// A submodule file's module name: the file name without extension, '_' read as a space.
[[nodiscard]] juce::String submoduleNameFromFile (const juce::File& file);

// The folder choosers open in, the first of these that is an existing folder named by an absolute
// path: the custom folder of the settings (white space trimmed), the folder the user last chose a
// file in, the user preset folder (made when `forSaving`, where the preset browser finds what is
// saved), the home folder. A relative or missing path could only be resolved against whatever the
// host's working folder happens to be.
[[nodiscard]] juce::File chooserStartFolder (const juce::String& customFolderLocation, const juce::File& lastUsedFolder,
                                             bool forSaving);

// What a save chooser starts with: the file named after the patch's title in `folder`, or the
// folder alone when the title gives no usable file name.
[[nodiscard]] juce::File chooserStartFile (const juce::File& folder, const juce::String& title, const juce::String& extension);

// "Cannot Load Patch": the file's name, or "Selected preset" when there is no such file, and
// the reason (trimmed; a generic sentence when empty).
[[nodiscard]] UI::GraphDialogModel patchLoadFailureDialog (const juce::File& file, const juce::String& details);

// "Patch Loaded with Problems" with the trimmed text; nothing to show for an empty text.
[[nodiscard]] std::optional<UI::GraphDialogModel> patchLoadProblemsDialog (const juce::String& text);

// "Cannot Save Corrupt Patch" with the reason the patch was refused.
[[nodiscard]] UI::GraphDialogModel corruptPatchDialog (const juce::String& message);

// "Settings Not Read": why the settings file, or some of its settings, could not be used.
[[nodiscard]] UI::GraphDialogModel settingsReadProblemDialog (const juce::String& problem);

// "Session Not Restored": the host handed over a state that could not be restored, and why.
[[nodiscard]] UI::GraphDialogModel refusedHostStateDialog (const juce::String& notice);

// "Cannot Save Patch": a write that failed, with the file and the reason.
[[nodiscard]] UI::GraphDialogModel patchSaveFailureDialog (const juce::File& file, const juce::String& reason);

// "Replace File?": asked before a save overwrites a file the chooser did not warn about (the
// chooser warns about the name typed, and the save then gives it the proper extension).
// Accepting replaces; Cancel keeps the file.
[[nodiscard]] UI::GraphDialogModel replaceFileDialog (const juce::File& file);

} // namespace Quorvane::Nimbrel::Plugin

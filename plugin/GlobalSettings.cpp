/*
 * Locates, reads and writes the user's settings file. Reading yields usable settings whatever the
 * file holds, with a sentence for the user in `problem` when something was wrong, while writing
 * reports success and puts its reason in `error`. Turning text into settings and back is left to
 * other functions; the work here is on paths, size limits and messages.
 */
#include "plugin/GlobalSettings.h"

#include "processors/files/DurableFileWrite.h"
#include "processors/files/FilePathBytes.h"
#include "processors/files/GuardedJson.h"

namespace Quorvane::Nimbrel::Settings
{

juce::File settingsFileLocation()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvane Audio")
        .getChildFile ("Nimbrel")
        .getChildFile ("settings.json");
}

GlobalSettingsReadResult readSettingsFile (const juce::File& file)
{
    if (! file.exists())
        return {};

    // One byte more than the cap, so that an oversized file reads as too large, not as cut off.
    const auto bytes = Serialization::readRegularFileCapped (file, maximumSettingsFileBytes + 1);

    // The empty braces are default settings, so a caller can use the result without looking at
    // `problem` first.
    if (! bytes.has_value())
        return { {}, "The settings file " + Serialization::displayedPath (file) + " could not be read; the default settings are used." };

    auto result = readGlobalSettingsText (*bytes);

    // A problem with the whole text comes before mistyped keys, since then no setting was taken
    // from the file. Otherwise only the listed keys fall back to their defaults, and the sentence
    // turns plural from two keys on.
    if (result.problem.isNotEmpty())
        result.problem = "The settings file " + Serialization::displayedPath (file)
                       + " could not be used, so the default settings apply until settings are saved. " + result.problem;
    else if (! result.mistypedKeys.isEmpty())
        result.problem = "In the settings file " + Serialization::displayedPath (file) + ", "
                       + (result.mistypedKeys.size() == 1 ? juce::String ("this setting holds a value of the wrong kind and keeps its default")
                                                          : juce::String ("these settings hold values of the wrong kind and keep their defaults"))
                       + " until settings are saved: " + result.mistypedKeys.joinIntoString (", ") + ".";

    return result;
}

GlobalSettingsReadResult loadSettingsFile()
{
    return readSettingsFile (settingsFileLocation());
}

bool writeSettingsFile (const juce::File& file, const GlobalSettings& settings, juce::String& error)
{
    // Taken from the path's bytes: a folder above whose name is not UTF-8 is written into too.
    if (const auto created = Serialization::createFolderFor (file); created.failed())
    {
        const auto folder = Serialization::parentPathBytesOf (Serialization::pathBytesOf (file));
        error = "Could not create the settings folder " + Serialization::displayedPath (folder) + ": " + created.getErrorMessage();
        return false;
    }

    // Reached only once the folder exists.
    if (const auto written = Serialization::replaceTextFileDurably (file, settingsToJsonText (settings), nullptr); written.failed())
    {
        error = "Could not write the settings file " + Serialization::displayedPath (file) + ". " + written.getErrorMessage()
              + " The previous settings file was left unchanged.";
        return false;
    }

    // Clears a message left in the caller's string by an earlier failed attempt.
    error = {};
    return true;
}

} // namespace Quorvane::Nimbrel::Settings

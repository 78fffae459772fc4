#include "plugin/GlobalSettings.h"

#include "processors/files/DurableFileWrite.h"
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

    if (! bytes.has_value())
        return { {}, "The settings file " + file.getFullPathName() + " could not be read; the default settings are used." };

    auto result = readGlobalSettingsText (*bytes);

    if (result.problem.isNotEmpty())
        result.problem = "The settings file " + file.getFullPathName()
                       + " could not be used, so the default settings apply until settings are saved. " + result.problem;
    else if (! result.mistypedKeys.isEmpty())
        result.problem = "In the settings file " + file.getFullPathName() + ", "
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
    const auto folder = file.getParentDirectory();

    if (const auto created = folder.createDirectory(); created.failed())
    {
        error = "Could not create the settings folder " + folder.getFullPathName() + ": " + created.getErrorMessage();
        return false;
    }

    if (const auto written = Serialization::replaceTextFileDurably (file, settingsToJsonText (settings), nullptr); written.failed())
    {
        error = "Could not write the settings file " + file.getFullPathName() + ". " + written.getErrorMessage()
              + " The previous settings file was left unchanged.";
        return false;
    }

    error = {};
    return true;
}

} // namespace Quorvane::Nimbrel::Settings

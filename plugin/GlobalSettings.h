#pragma once

#include "documents/GlobalSettingsRecord.h"

#include <juce_core/juce_core.h>

namespace Quorvane::Nimbrel::Settings
{

// <user application data>/Quorvane Audio/Nimbrel/settings.json
[[nodiscard]] juce::File settingsFileLocation();

// The settings read from `file`: the defaults without a problem when the file is missing; the
// defaults and a sentence for the user when it is there but cannot be read (damaged, too large,
// not a settings object, a special file). The file is left as it is either way: it is replaced
// only when the user saves settings.
[[nodiscard]] GlobalSettingsReadResult readSettingsFile (const juce::File& file);
[[nodiscard]] GlobalSettingsReadResult loadSettingsFile();

// Writes a sanitised copy, creating the folder when needed. Returns false, with the reason in
// `error`, when the folder cannot be made or the file cannot be written.
bool writeSettingsFile (const juce::File& file, const GlobalSettings& settings, juce::String& error);

} // namespace Quorvane::Nimbrel::Settings

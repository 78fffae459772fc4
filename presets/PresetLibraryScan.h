#pragma once

#include "presets/PresetRecord.h"
#include "presets/UserPresetFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::Presets
{

// One indexing pass over the factory list and the user preset folder, as pure functions: the index
// thread runs them without holding any lock. Metadata comes from each document's "metadata" object
// (or its root object), read with trimmed texts; nothing is reported, problems only reduce a record
// to its defaults.

inline constexpr const char* indexingStatusText = "Indexing presets...";

// What the thread needs to steer a pass: where the user presets are and when to give up.
struct PresetPassSettings
{
    juce::File userFolder;                                   // searched when it is a folder
    bool includeFactoryPresets = true;
    StopRequest shouldStop;                                  // true ends the pass early
    std::function<void (const juce::File&)> beforeUserFile;  // called before each user file is read
};

struct PresetPassResult
{
    std::vector<PresetRecord> presets;    // sorted
    std::string status;                   // "<count> presets indexed"
};

// The user's documents folder / "Quorvane Audio" / "Nimbrel" / "Presets"; only ever read.
[[nodiscard]] juce::File userPresetFolder();

[[nodiscard]] PresetPassResult runIndexingPass (const PresetPassSettings& settings);

// Appends a record per usable "factory_presets.json" row (not hidden ones) and a Welcome copy per
// featured patch row (hidden ones included), in list order; nothing when stopped before the end.
// The list is read once per process: later calls copy the first complete reading.
void loadFactoryPresetList (std::vector<PresetRecord>& presets, const StopRequest& shouldStop = {});

// Reads those records from the embedded list, or nothing when `shouldStop` cut the reading short.
[[nodiscard]] std::optional<std::vector<PresetRecord>> readFactoryPresetList (const StopRequest& shouldStop = {});

// The record the list makes of the "factory_presets.json" row with this patch id (hidden rows
// included), or nothing when no row has it: what tells a factory patch, and its title, apart.
[[nodiscard]] std::optional<PresetRecord> factoryPresetRecord (std::string_view patchId);

// Appends a record per preset file below `root` (patches first, then submodules).
void scanUserPresetFolder (std::vector<PresetRecord>& presets, const PresetPassSettings& settings);

// The record of one user file: defaults from its name and place, then its metadata when it is
// readable, not oversized and well-formed JSON. Nothing when it is not a regular file.
[[nodiscard]] std::optional<PresetRecord> readUserPresetFile (const juce::File& file, const juce::File& root);

// Applies the metadata rules to `record`; `readPatchId` is set for user files only.
void applyPresetMetadata (PresetRecord& record, const juce::var& document, bool readPatchId);

// Welcome first, then by source, then by category label (bytes), then by title ignoring case.
[[nodiscard]] bool comparePresetRecords (const PresetRecord& a, const PresetRecord& b);

} // namespace Quorvane::Nimbrel::Presets

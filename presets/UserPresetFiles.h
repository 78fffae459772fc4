#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Presets
{

// Safe file-system access for the preset index. The user preset folder and everything below it are
// outside input: a folder may hold links back to itself, special files (FIFOs, devices) or huge files,
// and none of that may hang or exhaust the index thread. Called on the index thread only.

// Files larger than this are listed but not read (their metadata falls back to the defaults).
inline constexpr std::int64_t maxPresetFileBytes = 16 * 1024 * 1024;

// Folders deeper than this below the preset folder are not searched.
inline constexpr int maxPresetFolderDepth = 32;

// Asked between files and folders; true ends the search early with what was found so far.
using StopRequest = std::function<bool()>;

// Every regular file below `root` (links followed, hidden files included) whose name ends with
// ".d00iri", then every one ending with ".subd00iri"; names compared as the platform does (case-
// sensitively). A folder reached twice (a link loop, or two links to one folder) is searched once.
// Entries of one folder come in name order. Nothing when `root` is not a folder. Temporary files
// that a save left when its process was killed are never listed, and removed once stale.
[[nodiscard]] std::vector<juce::File> findUserPresetFiles (const juce::File& root, const StopRequest& shouldStop);

struct PresetFileInfo
{
    std::int64_t sizeBytes = 0;
    std::int64_t modificationTimeMs = 0;   // since 1970-01-01 UTC
};

// Size and time of `file` when it is a regular file (links followed); nothing otherwise.
[[nodiscard]] std::optional<PresetFileInfo> regularFileInfo (const juce::File& file);

// The whole content of a regular file of at most `maxPresetFileBytes`; nothing for anything else
// (missing, special, unreadable or oversized). Never blocks on a FIFO or device.
[[nodiscard]] std::optional<std::string> readPresetFileCapped (const juce::File& file);

} // namespace Quorvane::Nimbrel::Presets

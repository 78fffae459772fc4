#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::Presets
{

enum class PresetKind : std::int32_t
{
    Patch = 0,       // a ".d00iri" patch
    Submodule = 1    // a ".subd00iri" submodule
};

enum class PresetSource : std::int32_t
{
    Factory = 0,
    User = 1,
    Imported = 2
};

enum class PresetCategory : std::int32_t
{
    reverb = 0,
    delay = 1,
    modulation = 2,
    pitch = 3,
    filterEq = 4,
    dynamics = 5,
    distortion = 6,
    spatial = 7,
    multiFx = 8,
    atmospheres = 9,
    experimental = 10,
    utility = 11,
    templates = 12,
    submodules = 13,
    misc = 14,
    welcome = 15
};

struct PresetCategoryRow
{
    PresetCategory id;
    std::string_view key;
    std::string_view label;
};

// Every category in listing order, Welcome first.
[[nodiscard]] const std::array<PresetCategoryRow, 16>& presetCategoryTable();

// One factory or user preset as the index describes it. A plain value.
struct PresetRecord
{
    std::string id;                       // "file:<path>", a factory patch id, or "welcome:<patch id>"
    std::optional<std::string> patchId;
    std::string title;
    std::string author;
    std::string description;
    PresetKind kind = PresetKind::Patch;
    PresetCategory category = PresetCategory::misc;
    std::vector<std::string> tags;
    PresetSource source = PresetSource::User;
    std::string sourceLabel;
    std::string sourceGroup;
    juce::File file;                      // user presets only
    std::string resourceName;             // factory presets only
    std::int64_t fileSize = 0;
    std::int64_t modificationTime = 0;    // milliseconds since 1970-01-01 UTC
    bool hidden = false;
    bool resourceMissing = false;
};

// The id of the Welcome category's copy of a featured factory preset is this prefix and the
// original's id.
inline constexpr std::string_view welcomeCopyIdPrefix = "welcome:";

// Whether the record is such a copy: the preset itself is listed elsewhere under its own category.
[[nodiscard]] inline bool isWelcomeCopy (const PresetRecord& record)
{
    return record.category == PresetCategory::welcome && record.id.starts_with (welcomeCopyIdPrefix);
}

// The category key of a free-form metadata word ("Filter / EQ" -> "filter_eq", "" -> "misc").
[[nodiscard]] std::string normalisePresetCategory (std::string_view text);

// The category whose key equals `key` byte for byte; misc when none does.
[[nodiscard]] PresetCategory categoryForKey (std::string_view key);

// The category's table key; "misc" for a value outside the table.
[[nodiscard]] std::string_view categoryKey (PresetCategory category);

// The category's label; "Misc" for a value outside the table.
[[nodiscard]] std::string_view categoryLabel (PresetCategory category);

// "Factory", "User", "Imported", or "Unknown" for any other value.
[[nodiscard]] std::string_view presetSourceLabel (PresetSource source);

} // namespace Quorvane::Nimbrel::Presets

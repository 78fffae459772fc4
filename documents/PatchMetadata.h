#pragma once

#include "documents/GraphLoadReport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// Tags a patch keeps: more than anyone sorts presets by, few enough that the preset browser's
// search and the patch information popup stay quick on a patch file built to hold thousands.
inline constexpr int maximumPatchTags = 64;

// Who and what a patch is. Ids are carried as written; nothing here generates them.
struct PatchMetadata
{
    juce::String patchId;
    juce::String patchUuid;
    juce::String title;
    juce::String author;
    juce::String description;
    juce::String category = "misc";
    juce::StringArray tags;

    // Distinct tags read past `maximumPatchTags` and left out, for the load report; never stored.
    std::int32_t tagsLeftOut = 0;
};

// Trims every text, cuts the title and the author to the names' cap, lower-cases the category
// ("misc" when empty) and keeps each tag once (trimmed, cut to the names' cap, ignoring case, empty
// ones dropped), the first `maximumPatchTags` of them; the distinct ones past those are added to
// `tagsLeftOut`. Linear in the number of tags.
void normalisePatchMetadata (PatchMetadata& metadata);

// Says in `report` when the loaded metadata lost tags to the cap (scope `rootScope`).
void reportPatchMetadataCaps (const PatchMetadata& metadata, GraphLoadReport& report, const std::string& rootScope);

// An array gives one tag per element; any other non-void value is split at ",", ";", CR and LF,
// with " and ' quoting a separator.
[[nodiscard]] juce::StringArray readMetadataTags (const juce::var& value);
[[nodiscard]] juce::var writeMetadataTags (const juce::StringArray& tags);

[[nodiscard]] PatchMetadata readPatchMetadataJson (const juce::var& value);
[[nodiscard]] PatchMetadata readPatchMetadataTree (const juce::ValueTree& tree);

// JSON: "title", "author" and "category" always, the others only when they hold something.
[[nodiscard]] juce::var writePatchMetadataJson (const PatchMetadata& metadata);
// Tree: all seven properties, always.
[[nodiscard]] juce::ValueTree writePatchMetadataTree (const PatchMetadata& metadata);

} // namespace Quorvane::Nimbrel::Serialization

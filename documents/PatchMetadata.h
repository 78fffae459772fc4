#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Serialization
{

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
};

// Trims every text, cuts the title and the author to the names' cap, lower-cases the category
// ("misc" when empty) and keeps each tag once (trimmed, ignoring case, empty ones dropped).
void normalisePatchMetadata (PatchMetadata& metadata);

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

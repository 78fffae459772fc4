#pragma once

#include "documents/PatchMetadata.h"
#include "engine/GraphTypes.h"
#include "ui/components/GraphDialogModel.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

//==============================================================================
// Variants as the top bar and the variant dialogs see them. The variant store calls the state
// without a variant "Default"; the user sees it as "Base".

inline constexpr std::string_view baseVariantStoreName = "Default";

// True for the Base: an empty name or "Default".
[[nodiscard]] bool isBaseVariantName (std::string_view name) noexcept;

// The variant selector's text: "Base" for the Base, else the name; "*" follows when modified.
[[nodiscard]] std::string variantSelectorLabel (std::string_view activeName, bool modified);

// The name to select when stepping from `activeName` by `direction` (negative: previous, else
// next) through Base and the variants in document order, wrapping at both ends. The Base is
// answered as "Default". An active name that no variant has counts as the Base. Nothing when
// there is no variant.
[[nodiscard]] std::optional<std::string> steppedVariantName (const std::vector<std::string>& variantNames,
                                                             std::string_view activeName,
                                                             int direction);

//==============================================================================
// The variant dialogs' answers, read from the accepted dialog model.

inline constexpr std::string_view variantModuleKeyPrefix = "variant.module.";

// The failure messages, shown through the status toast for 2200 ms at scale 0.92.
inline constexpr std::string_view createVariantFailedText = "Could not create Variant (check name and capture scope)";
inline constexpr std::string_view editVariantFailedText = "Could not edit Variant (name may already exist)";
inline constexpr std::string_view variantManagerFailedText = "Could not update Variants";
inline constexpr int variantToastMilliseconds = 2200;
inline constexpr float variantToastScale = 0.92f;

// Capture modes the create dialog's "scope" combo selects (its ids are these plus one).
struct VariantCaptureChoice
{
    enum : int { allModules = 0, selectedModules = 1, frontPanelModules = 2 };
};

struct CreateVariantAnswer
{
    juce::String name;          // trimmed
    juce::String description;   // trimmed
    int captureMode = VariantCaptureChoice::frontPanelModules;
};

struct EditVariantAnswer
{
    juce::String name;
    juce::String description;
    std::vector<Loomwork::Uuid> members;   // the checked modules, in field order
};

struct VariantManagerAnswer
{
    juce::StringArray order;     // the names in their final order
    juce::StringArray deleted;   // names listed when the dialog opened that are gone from `order`
};

// "scope" ids outside the combo's three (none, or a stale model) read as front-panel capture,
// the dialog's own default, so that a broken answer never captures everything.
[[nodiscard]] CreateVariantAnswer readCreateVariantAnswer (const GraphDialogModel& model);

// Members are the toggled-on fields whose key is the prefix followed by a node identity; keys
// that do not parse are skipped.
[[nodiscard]] EditVariantAnswer readEditVariantAnswer (const GraphDialogModel& model);

// Nothing when the model has no "variantManagerList" field.
[[nodiscard]] std::optional<VariantManagerAnswer> readVariantManagerAnswer (const GraphDialogModel& model,
                                                                           const juce::StringArray& namesWhenOpened);

// A node identity written as 32 hexadecimal digits, hyphens anywhere, optionally in braces.
[[nodiscard]] std::optional<Loomwork::Uuid> parseVariantModuleIdentity (std::string_view text) noexcept;
// The field key of a module: the prefix and the identity as lower-case 8-4-4-4-12 text.
[[nodiscard]] std::string variantModuleFieldKey (const Loomwork::Uuid& identity);

//==============================================================================
// The patch information popup's edit buffers and what Save writes back.

inline constexpr std::size_t patchTitleBufferBytes = 256;
inline constexpr std::size_t patchAuthorBufferBytes = 256;
inline constexpr std::size_t patchTagsBufferBytes = 1024;
inline constexpr std::size_t patchDescriptionBufferBytes = 2048;

// The texts the popup edits. Each is cut to its buffer size minus one byte at a code-point
// boundary. `stored` keeps the document's values as prepared, so that a field left as it was
// shown keeps the whole stored value even when the buffer could hold only its start.
struct PatchInformationFields
{
    std::string title;
    std::string author;
    std::string categoryKey = "misc";
    std::string tags;
    std::string description;
    Serialization::PatchMetadata stored;
    bool hasStored = false;
};

// Fills the fields from the document's metadata (tags joined with ", "), or empties them.
[[nodiscard]] PatchInformationFields preparePatchInformation (const Serialization::PatchMetadata* metadata);

// Tags typed into the popup: split at ",", ";", CR and LF (" and ' quote a separator), each
// trimmed, blank ones dropped. Duplicates stay; normalising the metadata removes them.
[[nodiscard]] juce::StringArray splitPatchTags (std::string_view text);

// The category table entries the popup offers: every one but "welcome", in table order.
[[nodiscard]] std::vector<std::string_view> patchInformationCategoryKeys();

// The table key a category text stands for ("Filter/EQ" -> "filter_eq"); nothing when it names
// no table entry.
[[nodiscard]] std::optional<std::string> knownPatchCategoryKey (std::string_view text);

// Writes the fields into `metadata` and normalises it. A known category is saved as its key;
// an unknown one keeps its text.
void applyPatchInformation (const PatchInformationFields& fields, Serialization::PatchMetadata& metadata);

} // namespace Quorvane::Nimbrel::UI

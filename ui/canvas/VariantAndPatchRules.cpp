/*
 * Holds the rules behind the variant selector, the variant dialogs and the patch information form,
 * apart from any drawing. Variant names are labelled and stepped through in a ring that includes
 * the Base, and dialog models are read back into plain answers. Patch metadata makes a round trip:
 * preparePatchInformation cuts it to the sizes of the edit buffers and keeps the original, and
 * applyPatchInformation compares against that original so that untouched fields are written back
 * uncut.
 */
#include "ui/canvas/VariantAndPatchRules.h"

#include "presets/PresetRecord.h"
#include "ui/canvas/CanvasDialogLayout.h"

#include <array>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    juce::String variantTextFromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    std::string variantTextToUtf8 (const juce::String& text)
    {
        return text.toStdString();
    }

    // Returns -1 for anything but a hex digit, which the identity parser takes as a reason to
    // reject the text.
    int variantHexDigitValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
} // namespace

//==============================================================================
bool isBaseVariantName (std::string_view name) noexcept
{
    // The Base has two spellings, the empty name and its store name, and both are accepted here.
    return name.empty() || name == baseVariantStoreName;
}

std::string variantSelectorLabel (std::string_view activeName, bool modified)
{
    std::string label = isBaseVariantName (activeName) ? std::string ("Base") : std::string (activeName);

    if (modified)
        label += '*';

    return label;
}

std::optional<std::string> steppedVariantName (const std::vector<std::string>& variantNames,
                                               std::string_view activeName,
                                               int direction)
{
    if (variantNames.empty())
        return std::nullopt;

    // Positions: 0 is the Base, 1..n the variants in document order.
    const auto count = static_cast<long long> (variantNames.size());
    // A name not found in the list stays at 0, so stepping then starts from the Base.
    long long current = 0;

    if (! isBaseVariantName (activeName))
        for (long long i = 0; i < count; ++i)
            if (variantNames[static_cast<std::size_t> (i)] == activeName)
            {
                current = i + 1;
                break;
            }

    // A direction of 0 counts as a step forward.
    const long long step = direction < 0 ? -1 : 1;
    // Adding count + 1 keeps the left side of % from going negative. With three variants, back
    // from the Base gives (0 - 1 + 4) % 4 = 3, the last variant, and forward from the third gives
    // 8 % 4 = 0, the Base.
    const long long next = (current + step + count + 1) % (count + 1);

    if (next == 0)
        return std::string (baseVariantStoreName);

    return variantNames[static_cast<std::size_t> (next - 1)];
}

//==============================================================================
std::optional<Loomwork::Uuid> parseVariantModuleIdentity (std::string_view text) noexcept
{
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr (1, text.size() - 2);

    std::array<std::uint8_t, 16> bytes {};
    std::size_t digits = 0;

    // Hyphens are skipped wherever they stand, so only the digits and their number decide whether
    // the text is accepted.
    for (const char c : text)
    {
        if (c == '-')
            continue;

        const int value = variantHexDigitValue (c);

        // The check for a 33rd digit comes before the write, since it would index past the 16
        // bytes.
        if (value < 0 || digits >= 32)
            return std::nullopt;

        auto& byte = bytes[digits / 2];
        // An even position sets the high half and the next one fills the low half: "3f" gives
        // 0x30, then 0x3f.
        byte = static_cast<std::uint8_t> (digits % 2 == 0 ? value << 4 : byte | value);
        ++digits;
    }

    if (digits != 32)
        return std::nullopt;

    return Loomwork::Uuid (bytes);
}

std::string variantModuleFieldKey (const Loomwork::Uuid& identity)
{
    // readEditVariantAnswer strips the same prefix and parses the rest, so both sides must keep
    // this form.
    return std::string (variantModuleKeyPrefix) + uuids::to_string (identity);
}

CreateVariantAnswer readCreateVariantAnswer (const GraphDialogModel& model)
{
    CreateVariantAnswer answer;
    answer.name = model.getTextOr ("name", {}).trim();
    answer.description = model.getTextOr ("description", {}).trim();

    // The dialog's choices are one higher than the capture modes. A missing choice reads as the
    // front-panel modules; one out of range leaves the answer's initial mode.
    const int scope = model.getChoiceOr ("scope", VariantCaptureChoice::frontPanelModules + 1);

    if (scope >= VariantCaptureChoice::allModules + 1 && scope <= VariantCaptureChoice::frontPanelModules + 1)
        answer.captureMode = scope - 1;

    return answer;
}

EditVariantAnswer readEditVariantAnswer (const GraphDialogModel& model)
{
    EditVariantAnswer answer;
    answer.name = model.getTextOr ("name", {}).trim();
    answer.description = model.getTextOr ("description", {}).trim();

    for (const auto& section : model.sections)
        for (const auto& field : section.fields)
        {
            if (! field.toggle || ! std::string_view (field.key).starts_with (variantModuleKeyPrefix))
                continue;

            // A key whose remainder is not a valid identity is passed over without failing the
            // whole answer.
            if (auto identity = parseVariantModuleIdentity (std::string_view (field.key).substr (variantModuleKeyPrefix.size())))
                answer.members.push_back (*identity);
        }

    return answer;
}

std::optional<VariantManagerAnswer> readVariantManagerAnswer (const GraphDialogModel& model,
                                                             const juce::StringArray& namesWhenOpened)
{
    const auto* list = model.findField ("variantManagerList");

    // No list field means no answer. A list that is present but empty is an answer, with every
    // name from the opening deleted.
    if (list == nullptr)
        return std::nullopt;

    VariantManagerAnswer answer;

    for (const auto& choice : list->choices)
        answer.order.add (choice.text);

    // Deletions are found by comparison: opened with A, B, C and now listing C, A, the order is C,
    // A and B is deleted.
    for (const auto& name : namesWhenOpened)
        if (! answer.order.contains (name))
            answer.deleted.add (name);

    return answer;
}

//==============================================================================
PatchInformationFields preparePatchInformation (const Serialization::PatchMetadata* metadata)
{
    PatchInformationFields fields;

    if (metadata == nullptr)
        return fields;

    // The uncut copy is what applyPatchInformation compares with and restores from.
    fields.stored = *metadata;
    fields.hasStored = true;
    // One byte less than the buffer leaves room for the terminating zero.
    fields.title = cutUtf8ToBytes (variantTextToUtf8 (metadata->title), patchTitleBufferBytes - 1);
    fields.author = cutUtf8ToBytes (variantTextToUtf8 (metadata->author), patchAuthorBufferBytes - 1);
    fields.tags = cutUtf8ToBytes (variantTextToUtf8 (metadata->tags.joinIntoString (", ")), patchTagsBufferBytes - 1);
    fields.description = cutUtf8ToBytes (variantTextToUtf8 (metadata->description), patchDescriptionBufferBytes - 1);

    // The category is edited as a table key; a text that names no entry is kept as it is, so that
    // saving without touching it does not lose it.
    const auto category = variantTextToUtf8 (metadata->category.trim());
    fields.categoryKey = category.empty() ? std::string ("misc") : knownPatchCategoryKey (category).value_or (category);
    return fields;
}

juce::StringArray splitPatchTags (std::string_view text)
{
    return Serialization::readMetadataTags (juce::var (variantTextFromUtf8 (std::string (text))));
}

std::vector<std::string_view> patchInformationCategoryKeys()
{
    std::vector<std::string_view> keys;

    for (const auto& row : Presets::presetCategoryTable())
        if (row.id != Presets::PresetCategory::welcome)
            keys.push_back (row.key);

    return keys;
}

std::optional<std::string> knownPatchCategoryKey (std::string_view text)
{
    // The normalised text counts only if a table row carries it as its key.
    auto key = Presets::normalisePresetCategory (text);

    for (const auto& row : Presets::presetCategoryTable())
        if (row.key == key)
            return key;

    return std::nullopt;
}

void applyPatchInformation (const PatchInformationFields& fields, Serialization::PatchMetadata& metadata)
{
    // A field still showing what was prepared keeps the stored value whole: the buffer may have
    // held only its start.
    const auto unchanged = [&fields] (const std::string& text, const juce::String& stored, std::size_t bytes)
    {
        // The cut must be the same as in preparePatchInformation, or an untouched long text would
        // look edited and lose its end. Without stored metadata nothing counts as unchanged.
        return fields.hasStored && text == cutUtf8ToBytes (variantTextToUtf8 (stored), bytes - 1);
    };

    metadata.title = unchanged (fields.title, fields.stored.title, patchTitleBufferBytes) ? fields.stored.title
                                                                                          : variantTextFromUtf8 (fields.title);
    metadata.author = unchanged (fields.author, fields.stored.author, patchAuthorBufferBytes) ? fields.stored.author
                                                                                              : variantTextFromUtf8 (fields.author);
    metadata.description = unchanged (fields.description, fields.stored.description, patchDescriptionBufferBytes)
                               ? fields.stored.description
                               : variantTextFromUtf8 (fields.description);

    // Compares the joined text, so the separator must match the one used when preparing. An
    // untouched list is kept as stored and not split again.
    const bool tagsUnchanged = fields.hasStored
                               && fields.tags == cutUtf8ToBytes (variantTextToUtf8 (fields.stored.tags.joinIntoString (", ")),
                                                                 patchTagsBufferBytes - 1);
    metadata.tags = tagsUnchanged ? fields.stored.tags : splitPatchTags (fields.tags);

    // A category naming a table entry, however it is written, is saved as the entry's key.
    const auto key = knownPatchCategoryKey (fields.categoryKey);
    metadata.category = variantTextFromUtf8 (key.value_or (fields.categoryKey));

    // Runs last so that it covers kept and newly entered values alike.
    Serialization::normalisePatchMetadata (metadata);
}

} // namespace Quorvane::Nimbrel::UI

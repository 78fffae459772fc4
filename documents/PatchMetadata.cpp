/*
 * Converts a patch's descriptive fields between JSON, a ValueTree and one plain struct. Both
 * readers pass a property getter to the same field routine, whose last step is the normaliser, so
 * equal values give equal metadata from either form. The writers take the struct as it stands and
 * replace only an empty category. Tags past the cap are counted while normalising, and a separate
 * call turns that count into a load issue, so it has to run after reading.
 */
#include "documents/PatchMetadata.h"

#include "documents/Utf8Text.h"

#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // `get` returns a void var for a missing property. That reads as empty text, or as no tags, so
    // an absent field needs no branch of its own.
    template <typename Lookup>
    PatchMetadata readMetadataFields (Lookup&& get)
    {
        PatchMetadata metadata;
        metadata.patchId = get ("patchId").toString();
        metadata.patchUuid = get ("patchUuid").toString();
        metadata.title = get ("title").toString();
        metadata.author = get ("author").toString();
        metadata.description = get ("description").toString();
        metadata.category = get ("category").toString();
        metadata.tags = readMetadataTags (get ("tags"));
        normalisePatchMetadata (metadata);
        return metadata;
    }

    // Covers metadata whose category was emptied without a normalising pass afterwards, so neither
    // written form holds an empty one.
    juce::String categoryText (const PatchMetadata& metadata)
    {
        return metadata.category.isEmpty() ? juce::String ("misc") : metadata.category;
    }
} // namespace

void normalisePatchMetadata (PatchMetadata& metadata)
{
    metadata.patchId = metadata.patchId.trim();
    metadata.patchUuid = metadata.patchUuid.trim();
    // Capped here, where every road into a document passes (a patch file, a host state, a preset
    // chosen in the browser, the top bar's fields), so that no road skips the cap.
    metadata.title = capNameText (metadata.title.trim()).trim();
    // Trimmed again after the cut, since a cut between two words can leave a blank at the end.
    metadata.author = capNameText (metadata.author.trim()).trim();
    metadata.description = metadata.description.trim();
    metadata.category = metadata.category.trim().toLowerCase();

    if (metadata.category.isEmpty())
        metadata.category = "misc";

    // A tag is kept once, ignoring case as juce::String::equalsIgnoreCase does (character by
    // character upper case): one look-up per tag, where a search of the kept list made a patch
    // file of 100,000 tags take minutes.
    juce::StringArray tags;
    // Holds the upper-case form of the tags past the cap too, so that one repeated there is
    // counted once.
    std::unordered_set<juce::String> seen;

    for (const auto& tag : metadata.tags)
    {
        const auto trimmed = capNameText (tag.trim()).trim();

        // The first spelling wins: " Bass", "bass" and "" leave the single tag "Bass". The
        // comparison uses the cut text, so long tags that differ only after the cut become one.
        if (trimmed.isEmpty() || ! seen.insert (trimmed.toUpperCase()).second)
            continue;

        // With 70 distinct tags, 64 are kept and tagsLeftOut grows by 6.
        if (tags.size() < maximumPatchTags)
            tags.add (trimmed);
        else
            ++metadata.tagsLeftOut;
    }

    metadata.tags = std::move (tags);
}

void reportPatchMetadataCaps (const PatchMetadata& metadata, GraphLoadReport& report, const std::string& rootScope)
{
    if (metadata.tagsLeftOut <= 0)
        return;

    // Widened before adding, so the sum can't overflow 32 bits. 64 kept and 6 left out are
    // reported as 70 tags.
    const auto held = static_cast<juce::int64> (metadata.tags.size()) + metadata.tagsLeftOut;
    report.issues.push_back ({ GraphLoadIssueKind::patchInformationCut, rootScope, {}, {}, {},
                               ("The patch has " + juce::String (held) + " tags; only the first "
                                + juce::String (maximumPatchTags) + " were kept.").toStdString() });
}

juce::StringArray readMetadataTags (const juce::var& value)
{
    juce::StringArray tags;

    // Elements are not split, so a comma inside one stays part of the tag. Empty ones remain here
    // until normalisePatchMetadata drops them.
    if (const auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
            tags.add (element.toString());

        return tags;
    }

    if (value.isVoid())
        return tags;

    juce::StringArray tokens;
    // Neighbouring separators give empty tokens, which the loop below drops: "pad; warm,,dark"
    // becomes "pad", "warm" and "dark".
    tokens.addTokens (value.toString(), ",;\r\n", "\"'");

    // Kept in one pass: removing the empty tokens one by one moves the rest each time.
    tags.ensureStorageAllocated (tokens.size());
    for (const auto& token : tokens)
        if (auto trimmed = token.trim(); trimmed.isNotEmpty())
            tags.add (std::move (trimmed));

    return tags;
}

// Written as an array so that readMetadataTags takes its array branch on the way back and a tag
// holding a separator stays whole.
juce::var writeMetadataTags (const juce::StringArray& tags)
{
    juce::Array<juce::var> array;

    for (const auto& tag : tags)
        array.add (tag);

    return array;
}

PatchMetadata readPatchMetadataJson (const juce::var& value)
{
    // Text, numbers, arrays and void all end here and give empty fields with the category "misc".
    if (value.getDynamicObject() == nullptr)
    {
        PatchMetadata metadata;
        normalisePatchMetadata (metadata);
        return metadata;
    }

    return readMetadataFields ([&value] (const char* key) { return value.getProperty (key, {}); });
}

PatchMetadata readPatchMetadataTree (const juce::ValueTree& tree)
{
    // The struct's own defaults already match what normalising an empty one would give.
    if (! tree.isValid())
        return {};

    return readMetadataFields ([&tree] (const char* key) { return tree.getProperty (key); });
}

juce::var writePatchMetadataJson (const PatchMetadata& metadata)
{
    auto object = std::make_unique<juce::DynamicObject>();

    if (metadata.patchId.isNotEmpty())
        object->setProperty ("patchId", metadata.patchId);

    if (metadata.patchUuid.isNotEmpty())
        object->setProperty ("patchUuid", metadata.patchUuid);

    object->setProperty ("title", metadata.title);
    object->setProperty ("author", metadata.author);

    if (metadata.description.isNotEmpty())
        object->setProperty ("description", metadata.description);

    object->setProperty ("category", categoryText (metadata));

    if (! metadata.tags.isEmpty())
        object->setProperty ("tags", writeMetadataTags (metadata.tags));

    // The var shares ownership by reference count, so the unique_ptr must let go of the object
    // here, or it would be deleted twice.
    return juce::var (object.release());
}

// The null undo manager keeps these writes out of any undo history.
juce::ValueTree writePatchMetadataTree (const PatchMetadata& metadata)
{
    juce::ValueTree tree ("metadata");
    tree.setProperty ("patchId", metadata.patchId, nullptr);
    tree.setProperty ("patchUuid", metadata.patchUuid, nullptr);
    tree.setProperty ("title", metadata.title, nullptr);
    tree.setProperty ("author", metadata.author, nullptr);
    tree.setProperty ("description", metadata.description, nullptr);
    tree.setProperty ("category", categoryText (metadata), nullptr);
    tree.setProperty ("tags", writeMetadataTags (metadata.tags), nullptr);
    return tree;
}

} // namespace Quorvane::Nimbrel::Serialization

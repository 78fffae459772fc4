#include "documents/PatchMetadata.h"

#include "documents/Utf8Text.h"

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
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
    metadata.author = capNameText (metadata.author.trim()).trim();
    metadata.description = metadata.description.trim();
    metadata.category = metadata.category.trim().toLowerCase();

    if (metadata.category.isEmpty())
        metadata.category = "misc";

    juce::StringArray tags;

    for (const auto& tag : metadata.tags)
    {
        const auto trimmed = tag.trim();

        if (trimmed.isNotEmpty() && ! tags.contains (trimmed, true))
            tags.add (trimmed);
    }

    metadata.tags = tags;
}

juce::StringArray readMetadataTags (const juce::var& value)
{
    juce::StringArray tags;

    if (const auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
            tags.add (element.toString());

        return tags;
    }

    if (value.isVoid())
        return tags;

    tags.addTokens (value.toString(), ",;\r\n", "\"'");
    tags.trim();
    tags.removeEmptyStrings();
    return tags;
}

juce::var writeMetadataTags (const juce::StringArray& tags)
{
    juce::Array<juce::var> array;

    for (const auto& tag : tags)
        array.add (tag);

    return array;
}

PatchMetadata readPatchMetadataJson (const juce::var& value)
{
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

    return juce::var (object.release());
}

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

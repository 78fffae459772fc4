/*
 * Builds preset records from the embedded factory list and the user's preset folder, and defines
 * the order they are listed in. A pass appends factory records, then user records, and sorts the
 * whole. Both kinds are first filled with defaults and then pass through `applyPresetMetadata`,
 * which lays the document's own texts over them. The stop request is polled between rows and
 * files, and a stopped pass still returns what it has gathered, so the caller must check for the
 * stop and drop it. The state kept between passes is the factory list, under its own lock.
 */
#include "presets/PresetLibraryScan.h"

#include "presets/EmbeddedResources.h"
#include "processors/files/GuardedJson.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace Quorvane::Nimbrel::Presets
{

namespace
{
    bool endsWithIgnoringCase (const juce::String& text, const char* suffix)
    {
        return text.endsWithIgnoreCase (suffix);
    }

    // The parsed document, or void when it cannot be read safely.
    juce::var parseDocument (std::string_view bytes)
    {
        return Serialization::parseGuardedJson (bytes).value;
    }

    bool stopRequested (const StopRequest& shouldStop)
    {
        return shouldStop && shouldStop();
    }

    // Returns nothing for a row that is no object or has no patch id. `featured` is written only
    // once those checks have passed, so callers set it to false beforehand.
    std::optional<PresetRecord> readFactoryRow (const juce::var& row, bool& featured)
    {
        if (! row.isObject())
            return std::nullopt;

        const auto patchId = trimmedProperty (row, "patchId");

        if (patchId.empty())
            return std::nullopt;

        PresetRecord record;
        record.id = patchId;
        record.patchId = patchId;
        record.resourceName = trimmedProperty (row, "resourceName");
        record.hidden = static_cast<bool> (row.getProperty ("hidden", false));
        featured = static_cast<bool> (row.getProperty ("featured", false));
        record.source = PresetSource::Factory;
        record.sourceLabel = std::string (presetSourceLabel (PresetSource::Factory));
        // Taken from the name as the row lists it, before that name is replaced by the resolved
        // one.
        record.kind = endsWithIgnoringCase (juce::String (record.resourceName), ".subd00iri") ? PresetKind::Submodule
                                                                                            : PresetKind::Patch;
        record.category = record.kind == PresetKind::Submodule ? PresetCategory::submodules : PresetCategory::misc;

        if (const auto resolved = resolveEmbeddedResourceName (record.resourceName))
        {
            record.resourceName = *resolved;
            const auto bytes = findEmbeddedResource (resolved->c_str());
            // Patch ids are not read from the document here: the id in the list stands even when
            // the document carries another one.
            applyPresetMetadata (record, parseDocument ({ bytes.data, static_cast<std::size_t> (bytes.sizeBytes) }), false);
        }
        else
        {
            // The record is kept and marked rather than dropped, so a row whose resource cannot be
            // found still appears in the list.
            record.resourceMissing = true;
        }

        // Factory records have no file name to fall back on, so this covers both a missing
        // resource and a document without a title.
        if (record.title.empty())
            record.title = "Untitled";

        // Comes after the metadata, which may have changed the category that names the group.
        record.sourceGroup = std::string (categoryLabel (record.category));
        return record;
    }

    // The factory list is built into the plug-in and never changes, while reading it parses every
    // factory document: the first complete reading is kept for the process and copied into later
    // passes. Never destroyed, as an index thread may still read it while the process exits.
    struct KeptFactoryPresetList
    {
        std::mutex lock;
        std::shared_ptr<const std::vector<PresetRecord>> records;
    };

    KeptFactoryPresetList& keptFactoryPresetList()
    {
        // Initialisation of a local static is thread-safe, so two index threads can make the first
        // call at once.
        static auto* kept = new KeptFactoryPresetList();
        return *kept;
    }

    std::string folderRelativeTo (const juce::File& folder, const juce::File& root)
    {
        // A file in root/Bass/Deep gets "Bass/Deep" with forward slashes on every platform; one
        // directly in the root yields ".", which becomes an empty group.
        const auto relative = folder.getRelativePathFrom (root).replaceCharacter ('\\', '/').toStdString();
        return relative == "." ? std::string() : relative;
    }
} // namespace

//==============================================================================
juce::File userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Quorvane Audio")
        .getChildFile ("Nimbrel")
        .getChildFile ("Presets");
}

PresetPassResult runIndexingPass (const PresetPassSettings& settings)
{
    PresetPassResult result;

    if (settings.includeFactoryPresets)
        loadFactoryPresetList (result.presets, settings.shouldStop);

    scanUserPresetFolder (result.presets, settings);
    // Must be stable: Welcome copies, and records of equal source, category and title, compare as
    // equal and keep the order they were appended in.
    std::stable_sort (result.presets.begin(), result.presets.end(), comparePresetRecords);
    // Counts records, not files or rows: two visible factory patches, one of them featured, and
    // three user files give 2 + 1 + 3, so "6 presets indexed".
    result.status = std::to_string (result.presets.size()) + " presets indexed";
    return result;
}

void loadFactoryPresetList (std::vector<PresetRecord>& presets, const StopRequest& shouldStop)
{
    auto& kept = keptFactoryPresetList();
    std::shared_ptr<const std::vector<PresetRecord>> list;
    {
        const std::lock_guard<std::mutex> guard (kept.lock);
        // The lock covers only the pointer copy; parsing below runs without it. Two threads that
        // both find nothing kept each parse the list, and the first to finish has its result kept.
        list = kept.records;
    }

    if (list == nullptr)
    {
        auto read = readFactoryPresetList (shouldStop);
        // A reading cut short is not kept, so the next pass starts it afresh.
        if (! read.has_value())
            return;

        list = std::make_shared<const std::vector<PresetRecord>> (std::move (*read));
        const std::lock_guard<std::mutex> guard (kept.lock);
        if (kept.records == nullptr)
            kept.records = list;
    }

    presets.insert (presets.end(), list->begin(), list->end());
}

// An empty vector and nothing mean different things: a missing or malformed list is a complete
// reading with no presets, which the caller may keep, while nothing means the reading was stopped.
std::optional<std::vector<PresetRecord>> readFactoryPresetList (const StopRequest& shouldStop)
{
    std::vector<PresetRecord> presets;
    const auto list = findEmbeddedResource ("factory_presets_json");

    if (list.data == nullptr || list.sizeBytes <= 0)
        return presets;

    const auto parsed = parseDocument ({ list.data, static_cast<std::size_t> (list.sizeBytes) });
    const auto* rows = parsed.getArray();

    if (rows == nullptr)
        return presets;

    for (const auto& row : *rows)
    {
        if (stopRequested (shouldStop))
            return std::nullopt;

        bool featured = false;
        auto record = readFactoryRow (row, featured);

        if (! record.has_value())
            continue;

        // Runs before the hidden check and before the record is moved away. A visible featured
        // patch therefore yields two records, the Welcome copy first; a hidden one yields only the
        // copy; a featured submodule gets no copy.
        if (featured && record->kind != PresetKind::Submodule)
        {
            auto welcome = *record;
            // The prefix keeps the two ids distinct, while both records carry the same `patchId`.
            welcome.id = std::string (welcomeCopyIdPrefix) + record->id;
            welcome.sourceGroup = std::string (categoryLabel (PresetCategory::welcome));
            welcome.category = PresetCategory::welcome;
            presets.push_back (std::move (welcome));
        }

        if (! record->hidden)
            presets.push_back (std::move (*record));
    }

    return presets;
}

std::optional<PresetRecord> factoryPresetRecord (std::string_view patchId)
{
    // Without this, an empty id would match the first row that lacks a patch id.
    if (patchId.empty())
        return std::nullopt;

    // Parses the list on each call instead of using the kept records, because those leave out
    // hidden rows. When several rows share the id, the first one decides.
    const auto list = findEmbeddedResource ("factory_presets_json");
    if (list.data == nullptr || list.sizeBytes <= 0)
        return std::nullopt;

    const auto parsed = parseDocument ({ list.data, static_cast<std::size_t> (list.sizeBytes) });
    if (const auto* rows = parsed.getArray())
        for (const auto& row : *rows)
            if (row.isObject() && trimmedProperty (row, "patchId") == patchId)
            {
                bool featured = false;
                return readFactoryRow (row, featured);
            }

    return std::nullopt;
}

void scanUserPresetFolder (std::vector<PresetRecord>& presets, const PresetPassSettings& settings)
{
    for (const auto& file : findUserPresetFiles (settings.userFolder, settings.shouldStop))
    {
        // Polled before each file is opened, so a stop request waits for at most the file being
        // read.
        if (stopRequested (settings.shouldStop))
            return;

        if (settings.beforeUserFile)
            settings.beforeUserFile (file);

        // A path that is no longer a regular file by now gives no record and is passed over.
        if (auto record = readUserPresetFile (file, settings.userFolder))
            presets.push_back (std::move (*record));
    }
}

std::optional<PresetRecord> readUserPresetFile (const juce::File& file, const juce::File& root)
{
    const auto info = regularFileInfo (file);

    if (! info.has_value())
        return std::nullopt;

    PresetRecord record;
    // The id follows the path, so it survives a change of title or content but not a move or
    // rename. `noteUserFileWritten` finds the old entry by the same text.
    record.id = "file:" + file.getFullPathName().toStdString();
    // Default title: "Warm_Pad.d00iri" becomes "Warm Pad" unless the metadata has a title.
    record.title = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ').toStdString();
    record.kind = endsWithIgnoringCase (file.getFileName(), ".subd00iri") ? PresetKind::Submodule : PresetKind::Patch;
    record.category = record.kind == PresetKind::Submodule ? PresetCategory::submodules : PresetCategory::misc;
    record.source = PresetSource::User;
    record.sourceLabel = std::string (presetSourceLabel (PresetSource::User));
    // User presets are grouped by folder; unlike factory records, a category in the metadata does
    // not change the group.
    record.sourceGroup = folderRelativeTo (file.getParentDirectory(), root);
    record.file = file;
    record.fileSize = info->sizeBytes;
    record.modificationTime = info->modificationTimeMs;

    // Oversized, special or unreadable files keep the defaults; so does text that does not parse.
    if (const auto bytes = readPresetFileCapped (file))
        applyPresetMetadata (record, parseDocument (*bytes), true);

    return record;
}

// Expects the defaults to be in `record` already: a document that is no object leaves them all as
// they are. The kind is not touched, so a submodule file whose metadata names another category is
// listed there but remains a submodule.
void applyPresetMetadata (PresetRecord& record, const juce::var& document, bool readPatchId)
{
    if (! document.isObject())
        return;

    // Without a "metadata" object the same keys are looked up at the root of the document.
    const auto& metadata = document["metadata"].isObject() ? document["metadata"] : document;

    if (readPatchId)
        if (auto patchId = trimmedProperty (metadata, "patchId"); ! patchId.empty())
            record.patchId = std::move (patchId);

    // Title, patch id and category replace the default only when they hold text. Author,
    // description and tags are replaced in any case, so a missing key leaves them empty.
    if (auto title = trimmedProperty (metadata, "title"); ! title.empty())
        record.title = std::move (title);

    record.author = trimmedProperty (metadata, "author");
    record.description = trimmedProperty (metadata, "description");
    record.tags.clear();

    // Anything other than an array leaves the tags empty, and tags that are blank after trimming
    // are skipped.
    if (const auto* tags = metadata["tags"].getArray())
        for (const auto& tag : *tags)
            if (auto text = tag.toString().trim().toStdString(); ! text.empty())
                record.tags.push_back (std::move (text));

    if (const auto category = trimmedProperty (metadata, "category"); ! category.empty())
        record.category = categoryForKey (normalisePresetCategory (category));
}

// Both the full sort and the single insertion in `noteUserFileWritten` rely on this order, so a
// change here moves entries in both.
bool comparePresetRecords (const PresetRecord& a, const PresetRecord& b)
{
    const bool aWelcome = a.category == PresetCategory::welcome;
    const bool bWelcome = b.category == PresetCategory::welcome;

    if (aWelcome != bWelcome)
        return aWelcome;

    if (a.source != b.source)
        return static_cast<int> (a.source) < static_cast<int> (b.source);

    if (a.category == b.category)
    {
        // False in both directions makes the two equal, which the stable sort turns into list
        // order.
        if (aWelcome)
            return false;   // Welcome entries keep the order they were listed in

        // Titles are decoded as UTF-8 before comparing. "bass" and "Bass" come out equal, so
        // neither is placed before the other here.
        return juce::String::fromUTF8 (a.title.data(), static_cast<int> (a.title.size()))
                   .compareIgnoreCase (juce::String::fromUTF8 (b.title.data(), static_cast<int> (b.title.size()))) < 0;
    }

    return categoryLabel (a.category) < categoryLabel (b.category);
}

} // namespace Quorvane::Nimbrel::Presets

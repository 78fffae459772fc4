/*
 * Filters the shared preset index into the rows a browser shows and finds the next or previous
 * preset to load. Rows are positions in the snapshot list held here, so a new snapshot or a
 * changed filter goes through rebuildView(), which also renews the category counts and the
 * selection. Indexing is only requested from the source; new records arrive when refreshSnapshot()
 * picks up another generation. Stepping builds its own list, since it follows other rules than the
 * visible rows.
 */
#include "presets/PresetBrowserModel.h"

#include "presets/PresetLibraryIndex.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace Quorvane::Nimbrel::Presets
{

namespace
{
    // Changes only the bytes A to Z, so multi-byte UTF-8 characters stay intact, but accented
    // capitals do not match their small letters.
    std::string asciiLowerCopy (std::string_view text)
    {
        std::string copy (text);

        for (auto& c : copy)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');

        return copy;
    }

    // Asks the file system on every call, so the answer for one record can change between calls.
    bool fileIsThere (const PresetRecord& record)
    {
        return record.file != juce::File() && record.file.existsAsFile();
    }

    std::string trimmed (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).trim().toStdString();
    }
} // namespace

//==============================================================================
PresetBrowserModel::PresetBrowserModel()
    : PresetBrowserModel (getSharedPresetLibraryIndex())
{
}

PresetBrowserModel::PresetBrowserModel (std::shared_ptr<PresetIndexSource> indexToUse)
    : index (std::move (indexToUse))
{
    index->requestIndexing();
}

void PresetBrowserModel::ensureIndexing()
{
    index->requestIndexing();
}

void PresetBrowserModel::refreshSnapshot()
{
    auto snapshot = index->getSnapshot();

    // snapshotTaken lets the first snapshot through even if its generation equals the initial
    // seenGeneration. For an unchanged generation busy and status keep their old values too.
    if (snapshotTaken && snapshot.generation == seenGeneration)
        return;

    seenGeneration = snapshot.generation;
    snapshotTaken = true;
    // A null list is replaced by an empty one because the methods below dereference presetList
    // without a check.
    presetList = snapshot.presets != nullptr ? std::move (snapshot.presets) : std::make_shared<const PresetList>();
    busy = snapshot.busy;
    status = std::move (snapshot.status);
    rebuildView();
}

void PresetBrowserModel::rescan()
{
    index->requestRescan();
    // Takes the state as it stands right after the request; records found later need another
    // refreshSnapshot().
    refreshSnapshot();
}

void PresetBrowserModel::setSearchText (std::string text)
{
    // Without a change there is no rebuild, so a caller may pass the current text repeatedly at
    // little cost. The other filter setters work the same way.
    if (text == search)
        return;

    search = std::move (text);
    rebuildView();
}

void PresetBrowserModel::setCategoryFilter (std::optional<PresetCategory> newCategory)
{
    if (newCategory == category)
        return;

    category = newCategory;
    rebuildView();
}

void PresetBrowserModel::setShowFactory (bool show)
{
    if (show == showFactoryFlag)
        return;

    showFactoryFlag = show;
    rebuildView();
}

void PresetBrowserModel::setShowUser (bool show)
{
    if (show == showUserFlag)
        return;

    showUserFlag = show;
    rebuildView();
}

//==============================================================================
bool PresetBrowserModel::containsIgnoringAsciiCase (std::string_view text, std::string_view needle)
{
    if (needle.empty())
        return true;

    return asciiLowerCopy (text).find (asciiLowerCopy (needle)) != std::string::npos;
}

bool PresetBrowserModel::matchesText (const PresetRecord& record) const
{
    if (search.empty())
        return true;

    // The search text is looked for as one piece within a single field: "warm pad" does not match
    // a record with "warm" in its title and "pad" in a tag.
    for (const std::string_view text : { std::string_view (record.title), std::string_view (record.author),
                                         std::string_view (record.description), categoryLabel (record.category),
                                         std::string_view (record.sourceLabel) })
    {
        if (containsIgnoringAsciiCase (text, search))
            return true;
    }

    for (const auto& tag : record.tags)
        if (containsIgnoringAsciiCase (tag, search))
            return true;

    return false;
}

bool PresetBrowserModel::matchesSource (const PresetRecord& record) const
{
    switch (record.source)
    {
        case PresetSource::Factory: return showFactoryFlag;
        case PresetSource::User:    return showUserFlag;
        // Records from other sources are not governed by either switch and stay shown.
        default:                    return true;
    }
}

// A factory row whose patch file is not built in is not shown: it could not be loaded.
bool PresetBrowserModel::matchesFilters (const PresetRecord& record) const
{
    return ! record.hidden && ! record.resourceMissing && matchesSource (record) && matchesText (record);
}

// Leaves out the hidden and resourceMissing tests of matchesFilters() because navigationIndices()
// makes them itself, with an exception for hidden Welcome records. The category is tested here,
// whereas rebuildView() tests it separately for the sake of the counts.
bool PresetBrowserModel::matchesNavigationFilters (const PresetRecord& record) const
{
    return matchesSource (record) && (! category.has_value() || record.category == *category) && matchesText (record);
}

void PresetBrowserModel::rebuildView()
{
    visible.clear();
    counts.clear();
    anyFilterActive = ! search.empty() || category.has_value() || ! showFactoryFlag || ! showUserFlag;

    const auto& list = *presetList;

    for (std::size_t position = 0; position < list.size(); ++position)
    {
        const auto& record = list[position];

        if (! matchesFilters (record))
            continue;

        // Counted before the category filter is applied, so the other categories keep their
        // numbers while one is chosen. Search text and source switches do affect the counts.
        ++counts[std::string (categoryKey (record.category))];

        // "All" lists every preset once: a featured preset's Welcome copy shows only under Welcome.
        const bool listed = category.has_value() ? record.category == *category : ! isWelcomeCopy (record);
        if (listed)
            visible.push_back (position);
    }

    // The selection is kept by id, not by position, so it survives a new snapshot in which the
    // record has moved.
    const bool selectionVisible = selection.has_value()
        && std::any_of (visible.begin(), visible.end(), [&] (auto position) { return list[position].id == *selection; });

    if (! selectionVisible)
    {
        selection.reset();

        // The selection falls back to the first visible row and stays empty only when no row is
        // visible.
        if (! visible.empty())
            selection = list[visible.front()].id;
    }
}

//==============================================================================
bool PresetBrowserModel::isLoadable (std::size_t position) const
{
    // A position kept from an earlier, longer list is refused here instead of reading past the
    // end.
    if (position >= presetList->size())
        return false;

    const auto& record = (*presetList)[position];

    if (record.kind == PresetKind::Submodule || record.hidden || record.resourceMissing)
        return false;

    return ! record.resourceName.empty() || fileIsThere (record);
}

std::vector<std::size_t> PresetBrowserModel::loadableVisibleIndices() const
{
    std::vector<std::size_t> loadable;

    for (const auto position : visible)
        if (isLoadable (position))
            loadable.push_back (position);

    return loadable;
}

std::vector<std::size_t> PresetBrowserModel::navigationIndices() const
{
    std::vector<std::size_t> list;
    const auto& records = *presetList;
    // With browseOnlyFiltered off, stepping ignores search, category and source switches, and
    // Welcome copies are left out even if that category is chosen.
    const bool steppingThroughWelcome = browseOnlyFilteredFlag && category == PresetCategory::welcome;

    for (std::size_t position = 0; position < records.size(); ++position)
    {
        const auto& record = records[position];

        // Stepping meets each preset once, in the order the browser lists them: a featured preset's
        // Welcome copy only while the Welcome category is the filter, the one place it is listed.
        // A hidden Welcome record (the init preset) may be where stepping starts, never where it ends.
        const bool usable = record.kind != PresetKind::Submodule && ! record.resourceMissing
                            && (! record.resourceName.empty() || fileIsThere (record))
                            && (! record.hidden || record.category == PresetCategory::welcome)
                            && (! browseOnlyFilteredFlag || matchesNavigationFilters (record))
                            && (! isWelcomeCopy (record) || steppingThroughWelcome);

        if (usable)
            list.push_back (position);
    }

    return list;
}

// Returns an index into `list`, not a position in presetList. Only the caller's id and title are
// trimmed; the records' texts are compared as they stand.
std::optional<std::size_t> PresetBrowserModel::locateCurrentPreset (const std::vector<std::size_t>& list,
                                                                    const std::string& currentPatchId,
                                                                    const std::string& currentTitle) const
{
    const auto patchId = trimmed (currentPatchId);
    const auto title = trimmed (currentTitle);
    const auto& records = *presetList;

    const auto findFirst = [&] (auto&& matches) -> std::optional<std::size_t>
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (matches (records[list[i]]))
                return i;

        return std::nullopt;
    };

    // The selection comes first because it can tell apart records that share a patch id or title.
    // The title must agree as well; otherwise the selection is on a preset other than the current
    // one and is passed over.
    if (selection.has_value())
        if (auto found = findFirst ([&] (const PresetRecord& r) { return r.id == *selection && r.title == title; }))
            return found;

    // The patch id is tried before the title, so a preset whose title has changed is still found.
    if (! patchId.empty())
        if (auto found = findFirst ([&] (const PresetRecord& r) { return r.patchId.has_value() && *r.patchId == patchId; }))
            return found;

    if (! title.empty())
        return findFirst ([&] (const PresetRecord& r) { return r.title == title; });

    return std::nullopt;
}

std::optional<PresetRecord> PresetBrowserModel::findAdjacentPreset (int direction, const std::string& patchId,
                                                                    const std::string& title)
{
    index->requestIndexing();
    // Must come before the list is built: a new snapshot replaces presetList, and positions
    // collected earlier would refer to the old one.
    refreshSnapshot();

    const auto list = navigationIndices();

    if (list.empty())
        return std::nullopt;

    const auto current = locateCurrentPreset (list, patchId, title);
    const auto n = static_cast<std::ptrdiff_t> (list.size());
    const std::ptrdiff_t step = direction < 0 ? -1 : 1;

    // Tries every entry at most once. When the current preset is known, d = n comes back to it, so
    // a list with one loadable preset returns that preset.
    for (std::ptrdiff_t d = 1; d <= n; ++d)
    {
        std::ptrdiff_t candidate = 0;

        // The added 2 * n keeps the left side of % positive when stepping back. With n = 5, going
        // back from 0 gives (0 - 1 + 10) % 5 = 4, and going forward from 4 gives (4 + 1 + 10) % 5
        // = 0. With no current preset, forward starts at 0 and backward at n - 1.
        if (current.has_value())
            candidate = (static_cast<std::ptrdiff_t> (*current) + d * step + 2 * n) % n;
        else
            candidate = step > 0 ? d - 1 : n - d;

        const auto position = list[static_cast<std::size_t> (candidate)];

        // Passes over the hidden Welcome records that the list admits as starting points, and
        // files that have gone since it was built.
        if (isLoadable (position))
        {
            const auto& record = (*presetList)[position];
            // Remembering the id lets the next step start from this very record. It may lie
            // outside the visible rows, in which case the next rebuildView() moves the selection
            // to the first visible one.
            selection = record.id;
            return record;
        }
    }

    return std::nullopt;
}

std::optional<PresetRecord> PresetBrowserModel::nextPreset (const std::string& currentPatchId, const std::string& currentTitle)
{
    return findAdjacentPreset (+1, currentPatchId, currentTitle);
}

std::optional<PresetRecord> PresetBrowserModel::previousPreset (const std::string& currentPatchId, const std::string& currentTitle)
{
    return findAdjacentPreset (-1, currentPatchId, currentTitle);
}

} // namespace Quorvane::Nimbrel::Presets

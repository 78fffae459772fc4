#pragma once

#include "presets/PresetIndexSource.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Presets
{

// The state behind the preset browser and the previous/next patch buttons: the list last published
// by the preset index, the user's filters, the filtered view with per-category counts, the selection,
// and stepping to the previous or next loadable preset. It draws and loads nothing.
//
// Threading: no lock of its own; callers serialise access (the canvas holds its interface lock).
// Records are addressed by position in presets(); positions stay valid until a refresh replaces the
// list, and every such refresh rebuilds the view in the same call.
class PresetBrowserModel
{
public:
    // Shares the process-wide index and requests its first pass.
    PresetBrowserModel();
    explicit PresetBrowserModel (std::shared_ptr<PresetIndexSource> index);

    void ensureIndexing();
    void refreshSnapshot();
    void rescan();

    void setSearchText (std::string text);
    void setCategoryFilter (std::optional<PresetCategory> category);
    void setShowFactory (bool show);
    void setShowUser (bool show);
    void setBrowseOnlyFiltered (bool onlyFiltered) { browseOnlyFilteredFlag = onlyFiltered; }
    void setSelectedPresetId (std::string id) { selection = std::move (id); }

    [[nodiscard]] std::vector<std::size_t> loadableVisibleIndices() const;

    // Steps from the loaded patch (found by the selection, its patch id or its title) to the next or
    // previous loadable preset, in the order the browser lists them and wrapping at the ends; the
    // result becomes the selection.
    std::optional<PresetRecord> nextPreset (const std::string& currentPatchId, const std::string& currentTitle);
    std::optional<PresetRecord> previousPreset (const std::string& currentPatchId, const std::string& currentTitle);

    [[nodiscard]] const PresetList& presets() const noexcept { return *presetList; }
    [[nodiscard]] const std::vector<std::size_t>& visibleIndices() const noexcept { return visible; }
    [[nodiscard]] const std::map<std::string, int>& categoryCounts() const noexcept { return counts; }
    [[nodiscard]] const std::string& searchText() const noexcept { return search; }
    [[nodiscard]] std::optional<PresetCategory> categoryFilter() const noexcept { return category; }
    [[nodiscard]] const std::optional<std::string>& selectedPresetId() const noexcept { return selection; }
    [[nodiscard]] bool showFactory() const noexcept { return showFactoryFlag; }
    [[nodiscard]] bool showUser() const noexcept { return showUserFlag; }
    [[nodiscard]] bool browseOnlyFiltered() const noexcept { return browseOnlyFilteredFlag; }
    [[nodiscard]] bool indexBusy() const noexcept { return busy; }
    [[nodiscard]] bool filtersActive() const noexcept { return anyFilterActive; }
    [[nodiscard]] const std::string& statusText() const noexcept { return status; }
    [[nodiscard]] std::uint64_t generation() const noexcept { return seenGeneration; }
    [[nodiscard]] bool hasSnapshot() const noexcept { return snapshotTaken; }

    // ASCII letters compared without case; every other byte (UTF-8 included) exactly.
    [[nodiscard]] static bool containsIgnoringAsciiCase (std::string_view text, std::string_view needle);

private:
    void rebuildView();
    bool matchesText (const PresetRecord& record) const;
    bool matchesSource (const PresetRecord& record) const;
    bool matchesFilters (const PresetRecord& record) const;
    bool matchesNavigationFilters (const PresetRecord& record) const;
    bool isLoadable (std::size_t position) const;
    std::vector<std::size_t> navigationIndices() const;
    std::optional<std::size_t> locateCurrentPreset (const std::vector<std::size_t>& list, const std::string& patchId,
                                                    const std::string& title) const;
    std::optional<PresetRecord> findAdjacentPreset (int direction, const std::string& patchId, const std::string& title);

    std::shared_ptr<PresetIndexSource> index;
    std::shared_ptr<const PresetList> presetList = std::make_shared<const PresetList>();
    std::vector<std::size_t> visible;
    std::map<std::string, int> counts;
    std::string search;
    std::optional<PresetCategory> category;
    std::optional<std::string> selection;
    bool showFactoryFlag = true;
    bool showUserFlag = true;
    bool busy = false;
    bool browseOnlyFilteredFlag = true;
    bool anyFilterActive = false;
    std::string status;
    std::uint64_t seenGeneration = 0;
    bool snapshotTaken = false;
};

} // namespace Quorvane::Nimbrel::Presets

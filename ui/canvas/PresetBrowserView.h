#pragma once

#include "presets/PresetBrowserModel.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/graph_view/EditorViewMode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ImFont;

namespace Quorvane::Nimbrel::Serialization { struct FrontPanelState; }

namespace Quorvane::Nimbrel::UI
{

// The canvas's preset browser: a search field with "Rescan", the source filters, the categories
// with their counts, the list of presets and, on wide layouts, the details of the hovered or
// selected preset. A click loads a patch at once, the arrow keys (over the list, with the list
// focused or while the search field has the keys) step through the loadable presets and load as
// they go (no wrapping), a double click loads and leaves the browser; on a preset that cannot be
// loaded (its file is gone) it says why and the browser stays.
//
// Render thread, inside a frame under the view's model lock; the message-thread steps that open
// and close it take the same lock. Loading goes through the two callbacks, which post.
class PresetBrowserView
{
public:
    using LoadCallback = std::function<void (const Presets::PresetRecord&)>;
    using CloseCallback = std::function<void()>;

    Presets::PresetBrowserModel* model = nullptr;
    ImFont* italicFont = nullptr;
    bool open = false;
    bool focusSearchRequested = false;
    bool searchFieldHasKeys = false;   // the search field was being typed into in this frame
    bool laidOut = false;
    std::optional<std::string> hoveredPresetId;   // the row under the pointer in the last frame
    CanvasRect contentRect;
    // The screen rectangle of each row the last frame laid out (the rows in view, and one stepped
    // to), in the visible list's order, and each one's position in the visible list.
    std::vector<CanvasRect> rowRects;
    std::vector<std::size_t> rowListPositions;
    // The patch a double click left the browser with: the release of its second click, which
    // would load it again, is let go.
    std::optional<std::string> loadedByDoubleClick;
    char searchText[256] {};
    // "Rescan": when set, the request goes through it (the canvas posts it); else to the model.
    std::function<void()> requestRescan;
    // Told why a double click loaded nothing (a preset whose file is gone); the browser stays open.
    std::function<void (const std::string& text)> reportCannotLoad;

    // The whole browser into the current window, at the cursor.
    void draw (const LoadCallback& onLoad, const CloseCallback& onClose);

    // Opening: the search field takes the keyboard, nothing is hovered.
    void markOpened();
    // Closing: nothing hovered, the frame lays the browser out again next time.
    void markClosed();

    // The pieces of `draw`, each into the current window.
    void drawPresetList (const LoadCallback& onLoad, const CloseCallback& onClose);
    void drawPresetCategoryList();
    void drawPresetDetails();

    [[nodiscard]] const Presets::PresetRecord* findSelectedPreset() const;

    // Up (direction < 0) or Down (> 0): selects the neighbouring loadable preset and loads it.
    // False at either end of the list, or when nothing can be loaded.
    bool step (int direction, const LoadCallback& onLoad);

private:
    [[nodiscard]] const Presets::PresetRecord* findRecord (const std::string& id) const;
    // The visible list's row showing the preset of that id.
    [[nodiscard]] std::optional<std::size_t> findVisibleRow (const std::optional<std::string>& id) const;
    void drawPresetRow (std::size_t row, bool scrollToSelection, const LoadCallback& onLoad, const CloseCallback& onClose);
    // Works out the rows' suffixes and shared-title marks again when the list or the filter changed.
    void refreshRowTexts (const Presets::PresetList& records, const std::vector<std::size_t>& visible);

    // What the rows show besides their titles, per visible row, for the list and filter below.
    std::vector<std::string> rowSuffixes;
    std::vector<bool> rowTitleShared;
    const Presets::PresetList* rowTextsList = nullptr;
    std::uint64_t rowTextsGeneration = 0;
    std::vector<std::size_t> rowTextsVisible;
};

// A search field with a hint and, while it holds text, a clear button at its right end; true when
// the text changed (the clear button too, which also sets `focusRequest` when given).
bool drawSearchField (const char* id, const char* hint, char* buffer, std::size_t bufferSize, bool* focusRequest);

// The view mode the browser returns to when it closes: the Edit Graph view it came from, a
// front-panel view only while the front panel has a visible item, else Edit Graph.
[[nodiscard]] EditorViewMode presetBrowserReturnViewMode (EditorViewMode openedFrom,
                                                          const Serialization::FrontPanelState* frontPanel) noexcept;

} // namespace Quorvane::Nimbrel::UI

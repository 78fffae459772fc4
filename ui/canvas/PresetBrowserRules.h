#pragma once

#include "presets/PresetBrowserModel.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The preset browser's rules that need no drawing: how its panes share the width, what each
// category row and preset row says, and where the arrow keys move the selection.

// Widths of the four panes for an available region of `width` x `height`. The details pane is shown
// only from 860 pixels on; the presets list never narrows below 180.
struct PresetBrowserPanes
{
    float sources = 0.0f;
    float filters = 0.0f;
    float details = 0.0f;   // 0 when there is no details pane
    float presets = 0.0f;
    float height = 0.0f;
    int gaps = 0;
    bool showsDetails = false;
};

[[nodiscard]] PresetBrowserPanes computePresetBrowserPanes (float width, float height, float itemSpacing) noexcept;

// "Label (count)" of one category row; the count is 0 when the category's key is absent.
[[nodiscard]] std::string presetCategoryRowText (const Presets::PresetCategoryRow& row,
                                                 const std::map<std::string, int>& counts);

// Where a preset comes from, as the browser shows it: the record's own source name, else the name
// of its source; a user preset's sub-folder follows after " / ". A factory record's group is its
// category, not a folder, and is left out.
[[nodiscard]] std::string presetBrowserSourceLabel (const Presets::PresetRecord& record);

// A preset can be loaded when it is not hidden, not marked missing, and has a resource or a file
// that is there. The kind does not matter here: a submodule preset is loaded by a double click.
[[nodiscard]] bool presetBrowserCanLoad (const Presets::PresetRecord& record);

// Why a double click on a preset that cannot be loaded loaded nothing, for the status toast: its
// file is gone (named), or its patch was not found.
[[nodiscard]] std::string presetBrowserCannotLoadText (const Presets::PresetRecord& record);
inline constexpr int presetBrowserNoticeMilliseconds = 3000;

// The grey text at the right of each visible row, in the visible list's order. Titles that are the
// same once trimmed and lower-cased (as Unicode text) name their source; those that also share the
// source add their file name (without extension) or their resource name. A missing preset says so.
[[nodiscard]] std::vector<std::string> presetRowSuffixes (const Presets::PresetBrowserModel& model);
// The same for the records at `visible` (positions past the list's end are skipped).
[[nodiscard]] std::vector<std::string> presetRowSuffixes (const Presets::PresetList& records,
                                                          const std::vector<std::size_t>& visible);

// Where Up (direction < 0) or Down (direction > 0) moves from the model's selection among the
// browsable presets: the position in the model's presets, or nothing at either end (the list does
// not wrap). With no browsable selection, Down goes to the first and Up to the last.
[[nodiscard]] std::optional<std::size_t> presetBrowserStepTarget (const Presets::PresetBrowserModel& model,
                                                                  int direction);

} // namespace Quorvane::Nimbrel::UI

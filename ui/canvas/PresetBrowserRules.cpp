/*
 * Works out the preset browser's layout, row texts and arrow-key targets from plain values and the
 * preset model, without drawing or keeping state between calls. The row suffixes are built in two
 * passes: one counts how often each title and each title-and-source pair occurs, the other writes
 * only as much as those counts call for. Source labels feed both the suffixes and the pair counts,
 * so a change to the label wording can also change which rows count as alike.
 */
#include "ui/canvas/PresetBrowserRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    std::string normalisedPresetTitle (const std::string& title)
    {
        return juce::String::fromUTF8 (title.c_str()).trim().toLowerCase().toStdString();
    }

    // Tells apart presets that share both title and source: the file's stem when there is a file,
    // else the resource name, which may be empty.
    std::string fileStemOrResource (const Presets::PresetRecord& record)
    {
        if (record.file != juce::File())
            return record.file.getFileNameWithoutExtension().toStdString();
        return record.resourceName;
    }
} // namespace

PresetBrowserPanes computePresetBrowserPanes (float width, float height, float itemSpacing) noexcept
{
    PresetBrowserPanes panes;
    const float paneHeight = height - 38.0f;
    // Height keeps 38 pixels free under the panes. std::max would hand back a NaN first argument,
    // hence the separate test for it.
    panes.height = std::isnan (paneHeight) ? 120.0f : std::max (paneHeight, 120.0f);

    const float sourcesShare = 0.14f * width;
    const float filtersShare = 0.18f * width;
    const float detailsShare = 0.25f * width;

    // Negated so that a NaN width also takes this narrow layout, which otherwise holds below about
    // 786 pixels (110 / 0.14).
    if (! (sourcesShare >= 110.0f))
    {
        panes.sources = 110.0f;
        panes.filters = 145.0f;
        panes.gaps = 2;
    }
    else if (sourcesShare <= 140.0f)
    {
        panes.sources = sourcesShare;
        if (filtersShare < 145.0f)
        {
            panes.filters = 145.0f;
            panes.gaps = 2;
        }
        else
        {
            panes.filters = filtersShare;
            // At exactly 860 a quarter would be 215, so the details pane is raised to 220; sources
            // get 120.4 and filters 154.8.
            if (width >= 860.0f)
            {
                panes.details = std::max (detailsShare, 220.0f);
                panes.gaps = 3;
            }
            else
            {
                panes.gaps = 2;
            }
        }
    }
    else
    {
        // Beyond about 1000 pixels the sources stop growing at 140. At a width of 1100, filters
        // are cut from 198 to 190 and details get 275; with a spacing of 8 the presets are left
        // 1100 - 140 - 190 - 275 - 24 = 471.
        panes.sources = 140.0f;
        if (filtersShare > 190.0f)
        {
            panes.filters = 190.0f;
            panes.details = std::min (detailsShare, 300.0f);
        }
        else
        {
            panes.filters = filtersShare;
            panes.details = detailsShare;
        }
        panes.gaps = 3;
    }

    panes.showsDetails = width >= 860.0f;
    if (! panes.showsDetails)
        panes.details = 0.0f;

    const float presetsWidth = width - panes.sources - panes.filters - panes.details
                               - static_cast<float> (panes.gaps) * itemSpacing;
    panes.presets = presetsWidth >= 180.0f ? presetsWidth : 180.0f;   // also when the width is not a number
    return panes;
}

std::string presetCategoryRowText (const Presets::PresetCategoryRow& row, const std::map<std::string, int>& counts)
{
    const auto found = counts.find (std::string (row.key));
    const int count = found != counts.end() ? found->second : 0;
    const std::string label (row.label);

    char text[128] {};
    std::snprintf (text, sizeof (text), "%s (%d)", label.c_str(), count);
    return text;
}

std::string presetBrowserSourceLabel (const Presets::PresetRecord& record)
{
    std::string label = ! record.sourceLabel.empty() ? record.sourceLabel
                                                     : std::string (Presets::presetSourceLabel (record.source));

    if (record.source != Presets::PresetSource::Factory && ! record.sourceGroup.empty())
        label += " / " + record.sourceGroup;

    return label;
}

bool presetBrowserCanLoad (const Presets::PresetRecord& record)
{
    if (record.hidden || record.resourceMissing)
        return false;

    // The resource name is tested first, so a record that has one is accepted without the file
    // system being asked.
    return ! record.resourceName.empty() || (record.file != juce::File() && record.file.existsAsFile());
}

std::string presetBrowserCannotLoadText (const Presets::PresetRecord& record)
{
    const auto title = "\"" + record.title + "\" was not loaded: ";
    if (! record.resourceMissing && record.resourceName.empty() && record.file != juce::File() && ! record.file.existsAsFile())
        return title + "its file " + record.file.getFileName().toStdString() + " is no longer there.";
    return title + "its patch was not found.";
}

std::vector<std::string> presetRowSuffixes (const Presets::PresetBrowserModel& model)
{
    return presetRowSuffixes (model.presets(), model.visibleIndices());
}

std::vector<std::string> presetRowSuffixes (const Presets::PresetList& records, const std::vector<std::size_t>& visible)
{

    std::vector<std::string> titles;
    std::vector<std::string> sources;
    titles.reserve (visible.size());
    sources.reserve (visible.size());

    // Positions that passed the range check, in step with `titles` and `sources`, so that the
    // second pass finds the record of each row.
    std::vector<std::size_t> kept;
    kept.reserve (visible.size());

    std::unordered_map<std::string, int> titleCount;
    std::unordered_map<std::string, int> sameSourceCount;
    titleCount.reserve (visible.size());
    sameSourceCount.reserve (visible.size());

    for (const auto position : visible)
    {
        if (position >= records.size())
            continue;
        const auto& record = records[position];
        kept.push_back (position);
        titles.push_back (normalisedPresetTitle (record.title));
        sources.push_back (presetBrowserSourceLabel (record));
        ++titleCount[titles.back()];
        // The line break keeps title and source apart in the joined key.
        ++sameSourceCount[titles.back() + "\n" + sources.back()];
    }

    std::vector<std::string> suffixes;
    suffixes.reserve (visible.size());

    for (std::size_t row = 0; row < titles.size(); ++row)
    {
        const auto& record = records[kept[row]];
        std::string suffix;

        // Two rows titled "Pad" and "pad " from the sources "A" and "B" get just those labels;
        // were both from "A", each would add its own file stem, as in "A / pad2".
        if (titleCount[titles[row]] > 1)
        {
            suffix = sources[row];
            if (sameSourceCount[titles[row] + "\n" + sources[row]] > 1)
            {
                const auto distinguishing = fileStemOrResource (record);
                if (! distinguishing.empty())
                    suffix += " / " + distinguishing;
            }
        }

        if (record.resourceMissing)
            suffix += suffix.empty() ? "missing" : "  missing";

        suffixes.push_back (std::move (suffix));
    }

    return suffixes;
}

std::optional<std::size_t> presetBrowserStepTarget (const Presets::PresetBrowserModel& model, int direction)
{
    if (direction == 0)
        return std::nullopt;

    const auto browsable = model.loadableVisibleIndices();
    if (browsable.empty())
        return std::nullopt;

    const auto& records = model.presets();
    const auto& selected = model.selectedPresetId();
    // The selection is held as an id, so its place is looked up afresh on each call. An id that is
    // set but not among the browsable positions ends the search just as no selection does.
    const auto current = selected.has_value()
                             ? std::find_if (browsable.begin(), browsable.end(),
                                             [&] (std::size_t position) { return records[position].id == *selected; })
                             : browsable.end();

    if (current == browsable.end())
        return direction > 0 ? browsable.front() : browsable.back();

    if (direction > 0)
    {
        const auto next = std::next (current);
        return next != browsable.end() ? std::optional<std::size_t> (*next) : std::nullopt;
    }

    return current != browsable.begin() ? std::optional<std::size_t> (*std::prev (current)) : std::nullopt;
}

} // namespace Quorvane::Nimbrel::UI

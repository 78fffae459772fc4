/*
 * Turns free-form category words into the fixed set of preset categories and gives the texts for
 * categories and sources. A word goes through normalisePresetCategory first, which tidies it and
 * maps it to a key, and then through categoryForKey, which compares byte for byte and so gives
 * misc for untidied text. One constant table serves the lookups from key to category and back.
 */
#include "presets/PresetRecord.h"

#include "presets/AsciiText.h"

namespace Quorvane::Nimbrel::Presets
{

namespace
{
    // A run of other characters between words becomes one underscore, and none is put at the
    // front: " Pitch / Width" gives "pitch_width".
    std::string asciiLowerWord (std::string_view text)
    {
        std::string word;
        bool lastWasSeparator = false;

        for (const char c : text)
        {
            if (isAsciiAlphanumeric (c))
            {
                word += asciiLower (c);
                lastWasSeparator = false;
            }
            else if (! word.empty() && ! lastWasSeparator)
            {
                word += '_';
                lastWasSeparator = true;
            }
        }

        // A run at the end has already added its underscore: "Reverb!" stands as "reverb_" here.
        while (! word.empty() && word.back() == '_')
            word.pop_back();

        return word;
    }

    struct Synonym
    {
        std::string_view word;
        std::string_view key;
    };

    // Words are compared after tidying, so they must be written in lower case with single
    // underscores; a row for "Multi-FX" spelled that way would never match.
    constexpr Synonym synonyms[] {
        { "filter", "filter_eq" },      { "eq", "filter_eq" },          { "filtereq", "filter_eq" },
        { "filter_eq", "filter_eq" },   { "pitch_width", "pitch" },     { "pitchwidth", "pitch" },
        { "width", "pitch" },           { "multi", "multi_fx" },        { "multifx", "multi_fx" },
        { "multi_fx", "multi_fx" },     { "template", "templates" },    { "submodule", "submodules" },
        { "sub_modules", "submodules" }, { "submodule_preset", "submodules" }, { "other", "misc" },
        { "uncategorized", "misc" },    { "", "misc" },
    };
} // namespace

const std::array<PresetCategoryRow, 16>& presetCategoryTable()
{
    // Rows are not in enum order: reverb has the value 0 but sits in row 1, so search by id and
    // never index by value.
    static constexpr std::array<PresetCategoryRow, 16> table { {
        { PresetCategory::welcome, "welcome", "Welcome" },
        { PresetCategory::reverb, "reverb", "Reverb" },
        { PresetCategory::delay, "delay", "Delay" },
        { PresetCategory::modulation, "modulation", "Modulation" },
        { PresetCategory::pitch, "pitch", "Pitch / Width" },
        { PresetCategory::filterEq, "filter_eq", "Filter / EQ" },
        { PresetCategory::dynamics, "dynamics", "Dynamics" },
        { PresetCategory::distortion, "distortion", "Distortion / Saturation" },
        { PresetCategory::spatial, "spatial", "Spatial" },
        { PresetCategory::multiFx, "multi_fx", "Multi-FX" },
        { PresetCategory::atmospheres, "atmospheres", "Atmospheres" },
        { PresetCategory::experimental, "experimental", "Experimental" },
        { PresetCategory::utility, "utility", "Utility" },
        { PresetCategory::templates, "templates", "Templates" },
        { PresetCategory::submodules, "submodules", "Submodules" },
        { PresetCategory::misc, "misc", "Misc" },
    } };
    return table;
}

std::string normalisePresetCategory (std::string_view text)
{
    auto word = asciiLowerWord (text);

    for (const auto& synonym : synonyms)
        if (word == synonym.word)
            return std::string (synonym.key);

    // An unlisted word passes through as it is: "shimmer" stays "shimmer", and categoryForKey then
    // makes it misc.
    return word;
}

PresetCategory categoryForKey (std::string_view key)
{
    for (const auto& row : presetCategoryTable())
        if (row.key == key)
            return row.id;

    return PresetCategory::misc;
}

std::string_view categoryKey (PresetCategory category)
{
    // The returned view points at a literal in the static table, so it outlives the call.
    for (const auto& row : presetCategoryTable())
        if (row.id == category)
            return row.key;

    return "misc";
}

std::string_view categoryLabel (PresetCategory category)
{
    for (const auto& row : presetCategoryTable())
        if (row.id == category)
            return row.label;

    return "Misc";
}

std::string_view presetSourceLabel (PresetSource source)
{
    switch (source)
    {
        case PresetSource::Factory:  return "Factory";
        case PresetSource::User:     return "User";
        case PresetSource::Imported: return "Imported";
    }

    return "Unknown";
}

} // namespace Quorvane::Nimbrel::Presets

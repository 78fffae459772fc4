/*
 * Checks how free category text is reduced to a key and then to a category, what the lookups
 * return for values outside their tables, and what a new record contains. Text passes through two
 * steps, normalising and then key lookup, and the second expects the output of the first.
 */
#include <gtest/gtest.h>

#include "presets/PresetRecord.h"

using namespace Quorvane::Nimbrel::Presets;

TEST (PresetCategories, WordsNormaliseToKeys)
{
    // One input text, the key it must normalise to, and the category that key must select.
    struct Case { std::string_view text; std::string_view key; PresetCategory category; };
    for (const auto& [text, key, category] : {
             // Runs of other characters become one underscore, so "Filter / EQ" gives "filter_eq",
             // and outer ones are dropped. Some words are aliases, such as "TEMPLATE" for
             // "templates". An unknown word keeps its own key but falls under misc, while text
             // with no ASCII letters or digits gives the key "misc" itself.
             Case { "reverb", "reverb", PresetCategory::reverb },
             Case { "  REVERB! ", "reverb", PresetCategory::reverb },
             Case { "Filter / EQ", "filter_eq", PresetCategory::filterEq },
             Case { "filter-eq", "filter_eq", PresetCategory::filterEq },
             Case { "Pitch / Width", "pitch", PresetCategory::pitch },
             Case { "Multi-FX", "multi_fx", PresetCategory::multiFx },
             Case { "sub modules", "submodules", PresetCategory::submodules },
             Case { "TEMPLATE", "templates", PresetCategory::templates },
             Case { "Distortion / Saturation", "distortion_saturation", PresetCategory::misc },
             Case { "distortion", "distortion", PresetCategory::distortion },
             Case { "Welcome", "welcome", PresetCategory::welcome },
             Case { "Other", "misc", PresetCategory::misc },
             Case { "UNCATEGORIZED", "misc", PresetCategory::misc },
             Case { "", "misc", PresetCategory::misc },
             Case { "---", "misc", PresetCategory::misc },
             Case { "\xc3\xa9\xc3\xa8", "misc", PresetCategory::misc } })
    {
        const auto normalised = normalisePresetCategory (text);
        EXPECT_EQ (normalised, key) << text;
        EXPECT_EQ (categoryForKey (normalised), category) << text;
    }
}

TEST (PresetCategories, TableLabelsAndFallbacks)
{
    // Welcome has to be first in the table and misc, the fallback, last.
    const auto& table = presetCategoryTable();
    EXPECT_EQ (table.front().id, PresetCategory::welcome);
    EXPECT_EQ (table.back().id, PresetCategory::misc);
    EXPECT_EQ (categoryLabel (PresetCategory::pitch), "Pitch / Width");
    EXPECT_EQ (categoryLabel (static_cast<PresetCategory> (99)), "Misc");
    // Keys are matched exactly, so text that was not normalised first lands in misc even when the
    // word is known.
    EXPECT_EQ (categoryForKey ("REVERB"), PresetCategory::misc);
    EXPECT_EQ (presetSourceLabel (PresetSource::Imported), "Imported");
    EXPECT_EQ (presetSourceLabel (static_cast<PresetSource> (7)), "Unknown");
}

TEST (PresetRecord, DefaultsAndCopies)
{
    PresetRecord record;
    EXPECT_EQ (record.kind, PresetKind::Patch);
    EXPECT_EQ (record.category, PresetCategory::misc);
    EXPECT_EQ (record.source, PresetSource::User);
    EXPECT_FALSE (record.patchId.has_value());

    record.id = "file:/x.d00iri";
    record.tags = { "a" };
    // The copy must be taken before the next line moves from the record, which is not read again
    // afterwards.
    auto copy = record;
    auto moved = std::move (record);
    EXPECT_EQ (copy.id, moved.id);
    EXPECT_EQ (copy.tags, moved.tags);
    EXPECT_FALSE (moved.patchId.has_value());
}

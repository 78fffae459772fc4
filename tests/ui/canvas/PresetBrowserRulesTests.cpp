// The preset browser's pane widths, row texts and arrow-key stepping, on a model fed by a fake index.

#include "ui/canvas/PresetBrowserRules.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;

// Stands in for the real indexer: both requests do nothing, and the snapshot is a public field
// that the rig fills by hand, so no disk scan or waiting is involved.
struct BrowserRulesIndex final : presets::PresetIndexSource
{
    void requestIndexing() override {}
    void requestRescan() override {}
    presets::PresetIndexSnapshot getSnapshot() const override { return snapshot; }
    presets::PresetIndexSnapshot snapshot;
};

// Builds a record that can be loaded and has a resource name but no file. Tests copy it and change
// one field at a time. The id is used twice, so it is copied, not moved.
presets::PresetRecord factoryRecord (std::string id, std::string title, std::string resource = "res_d00iri")
{
    presets::PresetRecord r;
    r.id = id;
    r.patchId = id;
    r.title = std::move (title);
    r.source = presets::PresetSource::Factory;
    r.sourceLabel = "Factory";
    r.sourceGroup = "Reverb";
    r.resourceName = std::move (resource);
    return r;
}

// Differs from a factory record in its kind alone, so a different result in a test comes from the
// kind.
presets::PresetRecord submoduleRecord (std::string id, std::string title)
{
    auto r = factoryRecord (std::move (id), std::move (title));
    r.kind = presets::PresetKind::Submodule;
    return r;
}

struct BrowserModelRig
{
    explicit BrowserModelRig (presets::PresetList list)
        : index (std::make_shared<BrowserRulesIndex>())
    {
        // The index is filled and marked ready before refreshSnapshot() below, which is when the
        // model is told to take the list.
        index->snapshot.presets = std::make_shared<const presets::PresetList> (std::move (list));
        index->snapshot.generation = 1;
        index->snapshot.ready = true;
        model = std::make_unique<presets::PresetBrowserModel> (index);
        model->refreshSnapshot();
    }

    // Turns the target, an index into the model's list, into an id, so tests don't depend on
    // positions. It doesn't move the selection, so a test can ask for both directions from the
    // same preset.
    std::string stepId (int direction) const
    {
        const auto target = ui::presetBrowserStepTarget (*model, direction);
        return target ? model->presets()[*target].id : std::string ("(none)");
    }

    std::shared_ptr<BrowserRulesIndex> index;
    std::unique_ptr<presets::PresetBrowserModel> model;
};

TEST (PresetBrowserPanes, WidthsAtSeveralWindowWidths)
{
    struct Case
    {
        float width, sources, filters, details;
        int gaps;
        bool details_shown;
    };
    // The shares are 14% for sources (kept within 110 to 140), 18% for filters (145 to 190) and
    // 25% for details (220 to 300). At 800 that gives 112 and 144, the latter raised to 145.
    // Details appear from 860 on, where 25% would be 215 and becomes 220; at 859 the pane is
    // absent, its width is 0 and there is one gap less.
    const Case cases[] = {
        { 500.0f, 110.0f, 145.0f, 0.0f, 2, false },           // narrower than the minimum shares
        { 700.0f, 110.0f, 145.0f, 0.0f, 2, false },
        { 800.0f, 112.0f, 145.0f, 0.0f, 2, false },           // filters share still under 145
        { 859.0f, 120.26f, 154.62f, 0.0f, 2, false },
        { 860.0f, 120.4f, 154.8f, 220.0f, 3, true },          // details at its 220 minimum
        { 1000.0f, 140.0f, 180.0f, 250.0f, 3, true },
        { 1050.0f, 140.0f, 189.0f, 262.5f, 3, true },         // past 140 for sources, filters not capped
        { 2000.0f, 140.0f, 190.0f, 300.0f, 3, true },         // every cap reached
    };
    for (const auto& c : cases)
    {
        // Only the width varies. The height of 500 comes out as 462 in every row, 38 less than the
        // region.
        const auto panes = ui::computePresetBrowserPanes (c.width, 500.0f, 8.0f);
        SCOPED_TRACE (c.width);
        EXPECT_NEAR (panes.sources, c.sources, 0.01f);
        EXPECT_NEAR (panes.filters, c.filters, 0.01f);
        EXPECT_NEAR (panes.details, c.details, 0.01f);
        EXPECT_EQ (panes.gaps, c.gaps);
        EXPECT_EQ (panes.showsDetails, c.details_shown);
        // The list gets what remains, but at least 180. At 500 that is 500 - 110 - 145 - 16 = 229,
        // so no row here reaches the minimum; the tiny region below does.
        EXPECT_NEAR (panes.presets,
                     std::max (c.width - c.sources - c.filters - c.details - 8.0f * static_cast<float> (c.gaps), 180.0f),
                     0.01f);
        EXPECT_FLOAT_EQ (panes.height, 462.0f);
    }
}

TEST (PresetBrowserPanes, ListAndPanesKeepTheirMinimaInATinyOrBrokenRegion)
{
    // The width left for the list would be 50 - 110 - 145 - 16, which is negative, and the height
    // 20 - 38 as well. Both fall back to their minima, so the panes may add up to more than the
    // region.
    const auto tiny = ui::computePresetBrowserPanes (50.0f, 20.0f, 8.0f);
    EXPECT_FLOAT_EQ (tiny.presets, 180.0f);
    EXPECT_FLOAT_EQ (tiny.height, 120.0f);

    // Every ordered comparison with NaN is false, so a careless clamp could pass it on to the
    // layout. The result must be the same minima as for a region that is too small.
    const auto broken = ui::computePresetBrowserPanes (std::nanf (""), std::nanf (""), 8.0f);
    EXPECT_FLOAT_EQ (broken.height, 120.0f);
    EXPECT_FLOAT_EQ (broken.sources, 110.0f);
    EXPECT_FALSE (broken.showsDetails);
    EXPECT_FLOAT_EQ (broken.presets, 180.0f);
}

TEST (PresetBrowserCategoryRows, EveryCategoryShowsItsCountAndZeroWhenAbsent)
{
    const std::map<std::string, int> counts { { "reverb", 12 }, { "filter_eq", 3 } };
    std::vector<std::string> texts;
    // Rows come from the category table and not from the counts, which is why a category missing
    // from the map still gets a row with 0.
    for (const auto& row : presets::presetCategoryTable())
        texts.push_back (ui::presetCategoryRowText (row, counts));

    ASSERT_EQ (texts.size(), 16u);
    EXPECT_EQ (texts.front(), "Welcome (0)");
    EXPECT_NE (std::find (texts.begin(), texts.end(), "Reverb (12)"), texts.end());
    // The count is found by the key filter_eq, while the text shown is the table's own label.
    EXPECT_NE (std::find (texts.begin(), texts.end(), "Filter / EQ (3)"), texts.end());
    EXPECT_EQ (texts.back(), "Misc (0)");
}

TEST (PresetBrowserSourceLabel, NameThenUserFolder)
{
    auto factory = factoryRecord ("f", "Hall");
    EXPECT_EQ (ui::presetBrowserSourceLabel (factory), "Factory") << "a factory record's group is its category";

    presets::PresetRecord user;
    user.source = presets::PresetSource::User;
    // The slash belongs to the folder path and is kept; the label only puts the source name in
    // front.
    user.sourceGroup = "Live/Drums";
    EXPECT_EQ (ui::presetBrowserSourceLabel (user), "User / Live/Drums");

    presets::PresetRecord odd;
    // A source value without a name gives Unknown only as long as the record has no label of its
    // own, as the last check shows.
    odd.source = static_cast<presets::PresetSource> (7);
    EXPECT_EQ (ui::presetBrowserSourceLabel (odd), "Unknown");

    odd.sourceLabel = "Bank A";
    EXPECT_EQ (ui::presetBrowserSourceLabel (odd), "Bank A");
}

TEST (PresetBrowserRowSuffixes, DuplicateTitlesNameSourceThenResourceAndMissingIsMarked)
{
    auto userA = factoryRecord ("u1", "Hall");
    userA.source = presets::PresetSource::User;
    userA.sourceLabel = "User";
    userA.sourceGroup = "";
    userA.resourceName.clear();
    userA.file = juce::File ("/nowhere/presets/My Hall.d00iri");

    auto missing = factoryRecord ("m", "Plate");
    missing.resourceMissing = true;

    // Titles are compared trimmed and in lower case, so the first three records all count as
    // "hall". Two of them share the label Factory and need the resource name to tell them apart;
    // the label User is already unique among them. Spring and Plate have no duplicate, so Plate
    // gets only the missing mark.
    const presets::PresetList records {
        factoryRecord ("f1", "  Hall ", "hall_a_d00iri"),
        factoryRecord ("f2", "hall", "hall_b_d00iri"),
        userA,
        factoryRecord ("f3", "Spring"),
        missing,
        factoryRecord ("f4", "Ébène Dorée", "e1"),
        factoryRecord ("f5", "ÉBèNE DoRéE ", "e2"),
    };
    // Index 99 is past the seven records. It is skipped without leaving an empty row, so eight
    // indices give seven suffixes.
    const auto suffixes = ui::presetRowSuffixes (records, { 0, 1, 2, 3, 4, 5, 6, 99 });
    const std::vector<std::string> expected {
        "Factory / hall_a_d00iri", "Factory / hall_b_d00iri", "User", "", "missing",
        "Factory / e1", "Factory / e2",   // UTF-8 titles lower-case too
    };
    EXPECT_EQ (suffixes, expected);
}

TEST (PresetBrowserRowSuffixes, MissingDuplicateKeepsBothParts)
{
    auto a = factoryRecord ("a", "Echo");
    auto b = factoryRecord ("b", "Echo");
    b.sourceLabel = "Imported";
    b.resourceMissing = true;
    // The labels Factory and Imported already differ, so no resource name is added although both
    // records have one. Two spaces separate the label from the missing mark.
    EXPECT_EQ (ui::presetRowSuffixes ({ a, b }, { 0, 1 }),
               (std::vector<std::string> { "Factory", "Imported  missing" }));
}

TEST (PresetBrowserRowSuffixes, FollowTheModelsVisibleList)
{
    // The model leaves hidden presets out of its list; the one title left is then unique.
    auto hidden = factoryRecord ("h", "Room");
    hidden.hidden = true;
    BrowserModelRig rig ({ factoryRecord ("a", "Room"), hidden, factoryRecord ("b", "Hall"), factoryRecord ("c", "HALL") });
    // Hall and HALL share both label and resource name, so their suffixes are equal: a suffix
    // helps to tell duplicates apart but is not guaranteed to be unique.
    EXPECT_EQ (ui::presetRowSuffixes (*rig.model),
               (std::vector<std::string> { "", "Factory / res_d00iri", "Factory / res_d00iri" }));
}

TEST (PresetBrowserCanLoad, HiddenMissingAndVanishedFilesCannotLoad)
{
    auto record = factoryRecord ("f", "Hall");
    EXPECT_TRUE (ui::presetBrowserCanLoad (record));
    // A submodule preset can be loaded even though arrow-key stepping passes over it; the two
    // rules are separate.
    EXPECT_TRUE (ui::presetBrowserCanLoad (submoduleRecord ("s", "Sub")));

    auto hidden = record;
    hidden.hidden = true;
    EXPECT_FALSE (ui::presetBrowserCanLoad (hidden));

    auto missing = record;
    missing.resourceMissing = true;
    EXPECT_FALSE (ui::presetBrowserCanLoad (missing));

    auto vanished = record;
    // With the resource name gone, the record has only its file to load from, and that path is
    // expected not to exist.
    vanished.resourceName.clear();
    vanished.file = juce::File ("/nowhere/at/all.d00iri");
    EXPECT_FALSE (ui::presetBrowserCanLoad (vanished));
}

TEST (PresetBrowserStepping, UpAndDownStopAtBothEndsAndSkipWhatCannotLoad)
{
    auto hidden = factoryRecord ("h", "Hidden");
    hidden.hidden = true;
    auto missing = factoryRecord ("m", "Missing");
    missing.resourceMissing = true;
    // Only a, b and c can be stepped to. Each of the others sits at a place that matters: the
    // submodule before the first target, the hidden and the missing preset between two targets.
    BrowserModelRig rig ({ submoduleRecord ("s", "Sub"), factoryRecord ("a", "A"), hidden, factoryRecord ("b", "B"),
                           missing, factoryRecord ("c", "C") });

    // Nothing selected: Down goes to the first browsable, Up to the last.
    EXPECT_EQ (rig.stepId (+1), "a");
    EXPECT_EQ (rig.stepId (-1), "c");

    // A selected submodule preset is not browsable: the same as no selection.
    rig.model->setSelectedPresetId ("s");
    EXPECT_EQ (rig.stepId (+1), "a");
    EXPECT_EQ (rig.stepId (-1), "c");

    rig.model->setSelectedPresetId ("a");
    EXPECT_EQ (rig.stepId (+1), "b") << "the hidden preset between is skipped";
    // The submodule preset still lies above "a" in the list, but it is no target, so "a" counts as
    // the top.
    EXPECT_EQ (rig.stepId (-1), "(none)") << "no wrap at the top";

    rig.model->setSelectedPresetId ("b");
    EXPECT_EQ (rig.stepId (+1), "c") << "the missing preset between is skipped";

    rig.model->setSelectedPresetId ("c");
    EXPECT_EQ (rig.stepId (+1), "(none)") << "no wrap at the bottom";
    // The missing preset is skipped going up as well as going down.
    EXPECT_EQ (rig.stepId (-1), "b");
}

TEST (PresetBrowserStepping, NothingBrowsableGivesNoTarget)
{
    // A list that has entries but no target must end the search in both directions, just as the
    // empty list below does.
    BrowserModelRig rig ({ submoduleRecord ("s", "Sub") });
    EXPECT_EQ (rig.stepId (+1), "(none)");
    EXPECT_EQ (rig.stepId (-1), "(none)");

    BrowserModelRig empty ({});
    EXPECT_EQ (empty.stepId (+1), "(none)");
}

} // namespace

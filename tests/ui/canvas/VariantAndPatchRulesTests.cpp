// Stepping through variants, the variant dialogs' answers and the patch information popup's
// round trip of the patch metadata.

#include "ui/canvas/VariantAndPatchRules.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Serialization::PatchMetadata;

//==============================================================================
TEST (CanvasVariantStep, WrapsThroughBaseAndTheVariantsBothWays)
{
    // Together with the Base, which goes by the name "Default", these form a ring of three:
    // Default, Bright, Dark and back to Default.
    const std::vector<std::string> two { "Bright", "Dark" };

    struct Case
    {
        std::string active;
        int direction;
        std::string expected;
    };

    const Case cases[] {
        { "Dark", +1, "Default" },    // past the last variant back to the Base
        { "Default", -1, "Dark" },    // before the Base to the last variant
        { "Default", +1, "Bright" },
        { "", +1, "Bright" },         // an empty name is the Base
        { "Bright", -1, "Default" },
        { "Bright", +1, "Dark" },
        { "Dark", -7, "Bright" },     // any negative step is one back
        { "Gone", +1, "Bright" },     // a name no variant has counts as the Base
        { "Gone", -1, "Dark" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ui::steppedVariantName (two, c.active, c.direction), c.expected)
            << c.active << " stepped by " << c.direction;
}

TEST (CanvasVariantStep, OneVariantTogglesWithBaseAndNoneDoesNothing)
{
    // A ring of two, so from the variant both directions lead to the Base. With no variants there
    // is nowhere to step, and the result is empty whatever name is active.
    const std::vector<std::string> one { "Only" };
    EXPECT_EQ (ui::steppedVariantName (one, "Only", +1), "Default");
    EXPECT_EQ (ui::steppedVariantName (one, "Only", -1), "Default");
    EXPECT_EQ (ui::steppedVariantName (one, "Default", -1), "Only");
    EXPECT_FALSE (ui::steppedVariantName ({}, "Default", +1).has_value());
    EXPECT_FALSE (ui::steppedVariantName ({}, "Only", -1).has_value());
}

TEST (CanvasVariantStep, SameNameTwiceStepsFromTheFirst)
{
    // "A" is at positions 0 and 2. Stepping from the first gives "B" forwards and the Base
    // backwards; stepping from the last would give those two the other way round.
    const std::vector<std::string> names { "A", "B", "A" };
    EXPECT_EQ (ui::steppedVariantName (names, "A", +1), "B");
    EXPECT_EQ (ui::steppedVariantName (names, "A", -1), "Default");
}

TEST (CanvasVariantSelector, LabelShowsBaseForTheStoreDefaultAndMarksChanges)
{
    EXPECT_EQ (ui::variantSelectorLabel ("Default", false), "Base");
    // An empty name counts as the Base here as it does in stepping, and the star for unsaved
    // changes goes after the label, even after a "##" that belongs to the name.
    EXPECT_EQ (ui::variantSelectorLabel ("", true), "Base*");
    EXPECT_EQ (ui::variantSelectorLabel ("Lush##x", true), "Lush##x*");
    EXPECT_EQ (ui::variantSelectorLabel ("default", false), "default") << "only the exact store name is the Base";
}

//==============================================================================
ui::GraphDialogField textField (std::string key, juce::String text)
{
    ui::GraphDialogField field;
    field.kind = ui::GraphDialogFieldKind::text;
    // The key is what ties a field to its answer: the dialog readers are tested with fields that
    // differ in key, and the section titles play no part in it.
    field.key = std::move (key);
    field.text = std::move (text);
    return field;
}

// Used for the module check boxes, where the key also carries the module's identity and `on` is
// whether the user left it checked.
ui::GraphDialogField toggleField (std::string key, bool on)
{
    ui::GraphDialogField field;
    field.kind = ui::GraphDialogFieldKind::toggle;
    field.key = std::move (key);
    field.toggle = on;
    return field;
}

TEST (CanvasVariantDialogs, CreateAnswerTrimsTextsAndMapsTheScope)
{
    struct Case
    {
        std::optional<int> scopeId;   // nothing: no "scope" field at all
        int expectedMode;
    };

    // Ids 1 to 3 stand for the three capture choices. A missing field, 0 or an unknown id such as
    // 9 all fall to the front panel modules, so a dialog without a usable scope still gives a
    // defined mode.
    const Case cases[] {
        { 1, ui::VariantCaptureChoice::allModules },
        { 2, ui::VariantCaptureChoice::selectedModules },
        { 3, ui::VariantCaptureChoice::frontPanelModules },
        { std::nullopt, ui::VariantCaptureChoice::frontPanelModules },
        { 0, ui::VariantCaptureChoice::frontPanelModules },   // none chosen
        { 9, ui::VariantCaptureChoice::frontPanelModules },   // not one of the combo's ids
    };

    for (const auto& c : cases)
    {
        ui::GraphDialogModel model;
        // Both texts carry outer white space, one of them a tab and a line break, to show that
        // trimming is not limited to spaces.
        model.sections.push_back ({ "Variant", {}, { textField ("name", "  Lush  "), textField ("description", "\twide\n") } });

        // The field is left out altogether for the empty case, which is a different input from a
        // field whose selected id is 0.
        if (c.scopeId)
        {
            ui::GraphDialogField scope;
            scope.key = "scope";
            scope.selectedId = *c.scopeId;
            model.sections.front().fields.push_back (scope);
        }

        const auto answer = ui::readCreateVariantAnswer (model);
        EXPECT_EQ (answer.name, "Lush");
        EXPECT_EQ (answer.description, "wide");
        // The -1 is just a label for the missing field in a failure message; it is not passed to
        // the reader.
        EXPECT_EQ (answer.captureMode, c.expectedMode) << "scope id " << c.scopeId.value_or (-1);
    }

    // A model without sections must be read without touching a first section that is not there,
    // giving empty texts.
    const auto empty = ui::readCreateVariantAnswer ({});
    EXPECT_TRUE (empty.name.isEmpty());
    EXPECT_TRUE (empty.description.isEmpty());
}

TEST (CanvasVariantDialogs, EditAnswerCollectsCheckedModulesWhoseKeysParse)
{
    // The results are dereferenced unchecked, which holds because both literals are well formed:
    // 32 hex digits, with or without hyphens.
    const auto first = *ui::parseVariantModuleIdentity ("0123456789abcdef0123456789abcdef");
    const auto nested = *ui::parseVariantModuleIdentity ("fedcba98-7654-3210-fedc-ba9876543210");

    ui::GraphDialogModel model;
    model.sections.push_back ({ "Variant", {}, { textField ("name", " Dark "), textField ("description", "") } });
    // Of these four toggles only the first counts. The second has the right prefix but no identity
    // after it, the third is unchecked, and the fourth has the prefix in the middle of its key
    // instead of at its start.
    model.sections.push_back ({ "Included modules", "",
                                { toggleField (ui::variantModuleFieldKey (first), true),
                                  toggleField ("variant.module.not-an-id", true),
                                  toggleField (ui::variantModuleFieldKey (*ui::parseVariantModuleIdentity (
                                                   "11111111111111111111111111111111")),
                                               false),
                                  toggleField ("other." + ui::variantModuleFieldKey (first), true) } });
    // A section of its own, without a title, shows that members are collected from the whole
    // dialog and not from one named section.
    model.sections.push_back ({ "", "", { toggleField ("variant.module.{FEDCBA98-7654-3210-FEDC-BA9876543210}", true) } });

    const auto answer = ui::readEditVariantAnswer (model);
    EXPECT_EQ (answer.name, "Dark");
    // Had the "other." key been accepted, `first` would be here twice. The order of the members is
    // that of the toggles in the dialog.
    ASSERT_EQ (answer.members.size(), 2u);
    EXPECT_EQ (answer.members[0], first);
    EXPECT_EQ (answer.members[1], nested) << "braces and upper case read as the same identity";
}

TEST (CanvasVariantDialogs, ModuleIdentityParsing)
{
    const auto id = ui::parseVariantModuleIdentity ("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE (id.has_value());
    // The key is written in one form, lower case with hyphens in groups of 8-4-4-4-12, however the
    // identity was typed. That keeps keys comparable as text.
    EXPECT_EQ (ui::variantModuleFieldKey (*id), "variant.module.01234567-89ab-cdef-0123-456789abcdef");
    // Hyphens are skipped wherever they stand, and upper case digits read the same; what counts is
    // that 32 hex digits remain.
    EXPECT_EQ (ui::parseVariantModuleIdentity ("0-1-2-3456789ABCDEF0123456789abcdef"), id) << "hyphens anywhere";
    EXPECT_EQ (ui::parseVariantModuleIdentity ("{01234567-89ab-cdef-0123-456789abcdef}"), id);

    // After the two without digits come 31 digits, 33 digits, a "g" among 32, a brace left open, a
    // leading space and doubled braces. One matching pair of braces is accepted, but nothing is
    // trimmed.
    for (const std::string_view bad : { "", "{}", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                                        "0123456789abcdef0123456789abcdeg", "{0123456789abcdef0123456789abcdef",
                                        " 0123456789abcdef0123456789abcdef", "{{0123456789abcdef0123456789abcdef}}" })
        EXPECT_FALSE (ui::parseVariantModuleIdentity (bad).has_value()) << bad;
}

TEST (CanvasVariantDialogs, ManagerAnswerGivesTheNewOrderAndWhatWasDeleted)
{
    // The choice ids in the dialog are positions in this list counted from 1, so 3 is "Three" and
    // 1 is "One".
    const juce::StringArray opened { "One", "Two##2", "Three", "Four" };

    ui::GraphDialogField list;
    list.kind = ui::GraphDialogFieldKind::reorderList;
    list.key = "variantManagerList";
    // Ids 2 and 4 are absent, which is how a deletion shows. The remaining order is the new order,
    // while the deleted names come back in the order they had when the dialog opened.
    list.choices = { { 3, "Three" }, { 1, "One" } };

    ui::GraphDialogModel model;
    model.sections.push_back ({ "Variants", {}, { list } });

    const auto answer = ui::readVariantManagerAnswer (model, opened);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->order, (juce::StringArray { "Three", "One" }));
    EXPECT_EQ (answer->deleted, (juce::StringArray { "Two##2", "Four" }));

    // An empty list is an answer that deletes everything. It must be told apart from a dialog
    // without the list field, which gives no answer at all and so deletes nothing.
    model.sections.front().fields.front().choices.clear();
    EXPECT_EQ (ui::readVariantManagerAnswer (model, opened)->deleted, opened) << "deleting every variant";

    EXPECT_FALSE (ui::readVariantManagerAnswer ({}, opened).has_value());
}

TEST (CanvasVariantDialogs, FailureToastTexts)
{
    EXPECT_EQ (ui::createVariantFailedText, "Could not create Variant (check name and capture scope)");
    EXPECT_EQ (ui::editVariantFailedText, "Could not edit Variant (name may already exist)");
    EXPECT_EQ (ui::variantManagerFailedText, "Could not update Variants");
}

//==============================================================================
PatchMetadata storedMetadata()
{
    PatchMetadata metadata;
    metadata.patchId = "p-1";
    metadata.title = "Glass Hall";
    metadata.author = "Ana";
    metadata.description = "Long tail";
    // Stored here as a display name and not as a key, so a save through the popup changes it to
    // "filter_eq" even if the user edits nothing.
    metadata.category = "Filter/EQ";
    metadata.tags = { "Ambient", "Wide" };
    return metadata;
}

TEST (CanvasPatchInformation, TagsSplitAtEverySeparatorWithoutDuplicates)
{
    struct Case
    {
        std::string typed;
        juce::StringArray expected;
    };

    // Pieces are trimmed and empty ones dropped, so ", , ," adds nothing and a "\r\n" does not
    // leave an empty tag. Duplicates are found without regard to case, and the first spelling
    // stays. The quotes around "a, b" remain part of the tag.
    const Case cases[] {
        { "alpha; beta\ngamma, , ,", { "alpha", "beta", "gamma" } },
        { "Ambient, ambient;AMBIENT", { "Ambient" } },
        { "one\r\ntwo\rthree", { "one", "two", "three" } },
        { "  ", {} },
        { "\"a, b\", c", { "\"a, b\"", "c" } },   // a quoted separator does not split
    };

    for (const auto& c : cases)
    {
        // Preparing from no metadata gives blank fields, so the tags typed on the next line are
        // the only input that matters.
        auto fields = ui::preparePatchInformation (nullptr);
        fields.tags = c.typed;

        PatchMetadata metadata;
        ui::applyPatchInformation (fields, metadata);
        EXPECT_EQ (metadata.tags, c.expected) << c.typed;
    }
}

TEST (CanvasPatchInformation, KnownCategoryIsSavedAsItsKey)
{
    struct Case
    {
        juce::String stored;
        std::string shownKey;   // what the popup opens on
        std::string saved;      // category after an unchanged save
    };

    // Display names and keys both lead to the key, and outer spaces do not prevent a match. An
    // unknown name is shown as stored but saved in lower case, so "Shoegaze" becomes "shoegaze";
    // an empty one becomes "misc".
    const Case cases[] {
        { "Filter/EQ", "filter_eq", "filter_eq" },
        { " Pitch / Width ", "pitch", "pitch" },
        { "reverb", "reverb", "reverb" },
        { "", "misc", "misc" },
        { "Shoegaze", "Shoegaze", "shoegaze" },   // no table entry: the text is kept
    };

    for (const auto& c : cases)
    {
        auto stored = storedMetadata();
        stored.category = c.stored;

        const auto fields = ui::preparePatchInformation (&stored);
        EXPECT_EQ (fields.categoryKey, c.shownKey) << c.stored;

        // The save goes into a copy of what was stored, as saving changes the metadata in place
        // and leaves what the popup does not edit.
        auto saved = stored;
        ui::applyPatchInformation (fields, saved);
        EXPECT_EQ (saved.category, juce::String (c.saved)) << c.stored;
    }

    auto stored = storedMetadata();
    auto fields = ui::preparePatchInformation (&stored);
    // The popup hands over a key, so choosing another category stores that key as it is.
    fields.categoryKey = "multi_fx";
    ui::applyPatchInformation (fields, stored);
    EXPECT_EQ (stored.category, "multi_fx");
}

TEST (CanvasPatchInformation, OffersEveryCategoryButWelcome)
{
    const auto keys = ui::patchInformationCategoryKeys();
    // Adding or removing a category changes this count. The first and the last key are checked as
    // well, because the order is part of the result.
    ASSERT_EQ (keys.size(), 15u);
    EXPECT_EQ (keys.front(), "reverb");
    EXPECT_EQ (keys.back(), "misc");
    EXPECT_EQ (std::find (keys.begin(), keys.end(), "welcome"), keys.end());
}

TEST (CanvasPatchInformation, PreparedFieldsAndAnEditedSave)
{
    auto stored = storedMetadata();
    auto fields = ui::preparePatchInformation (&stored);
    EXPECT_EQ (fields.title, "Glass Hall");
    // Tags are joined with a comma and a space, one of the forms that the save splits again, so an
    // untouched text gives the same tags back.
    EXPECT_EQ (fields.tags, "Ambient, Wide");

    // The outer spaces go on saving, while the line break inside the description below is kept. An
    // emptied author is saved as empty and does not bring back "Ana".
    fields.title = "  Stone Hall ";
    fields.author = "";
    fields.description = "Short\ntail";
    // The typed text replaces the whole list: "Ambient" is gone because it is not in it, and
    // "dark" is added after "Wide".
    fields.tags = "Wide; dark";
    ui::applyPatchInformation (fields, stored);

    EXPECT_EQ (stored.title, "Stone Hall");
    EXPECT_TRUE (stored.author.isEmpty());
    EXPECT_EQ (stored.description, "Short\ntail");
    EXPECT_EQ (stored.tags, (juce::StringArray { "Wide", "dark" }));
    EXPECT_EQ (stored.patchId, "p-1") << "fields the popup does not edit stay";

    // Without stored metadata the popup opens blank, except for the category, which starts on
    // "misc" so that the selection has a valid key.
    const auto empty = ui::preparePatchInformation (nullptr);
    EXPECT_TRUE (empty.title.empty() && empty.author.empty() && empty.tags.empty() && empty.description.empty());
    EXPECT_EQ (empty.categoryKey, "misc");
}

TEST (CanvasPatchInformation, LongTextsFitTheBuffersAndAnUntouchedSaveLosesNothing)
{
    auto stored = storedMetadata();
    stored.title = juce::String::repeatedString ("é", 128);   // 256 bytes, two per character: a title at its cap, longer than the field
    juce::StringArray manyTags;
    for (int i = 0; i < Quorvane::Nimbrel::Serialization::maximumPatchTags; ++i)
        manyTags.add ("a-rather-long-tag-" + juce::String (i));
    stored.tags = manyTags;   // as many as a patch keeps: about 1,400 bytes joined, more than the field holds

    const auto fields = ui::preparePatchInformation (&stored);
    // One byte is kept for the terminator, and at two bytes a character 254 is the largest even
    // size that fits below it: 127 of the 128 characters.
    EXPECT_EQ (fields.title.size(), 254u) << "cut before the buffer's last byte, never inside a character";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (fields.title.c_str(), static_cast<int> (fields.title.size())));
    EXPECT_LE (fields.tags.size(), ui::patchTagsBufferBytes - 1);

    // `saved` starts with the full texts and `fields` holds the shortened ones. Saving must notice
    // that these were not edited and leave the stored title and tags alone, or opening and closing
    // the popup would cut them.
    auto saved = stored;
    ui::applyPatchInformation (fields, saved);
    EXPECT_EQ (saved.title, stored.title);
    EXPECT_EQ (saved.tags, manyTags);

    // Editing the shortened text saves what the buffer holds.
    auto edited = fields;
    // One more byte makes 255, which still fits the field. The text now differs from what was
    // prepared, so it counts as edited and replaces the longer title.
    edited.title += "x";
    edited.tags += ", new";
    ui::applyPatchInformation (edited, saved);
    EXPECT_EQ (saved.title.toStdString(), fields.title + "x");
    EXPECT_EQ (saved.tags[saved.tags.size() - 1], "new");
    // The tags beyond the cut are lost once the text is edited, even with one tag added, because
    // the shortened text is then taken as the whole list.
    EXPECT_LT (saved.tags.size(), manyTags.size());
}

} // namespace

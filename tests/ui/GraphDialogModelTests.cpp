// The dialog model: its defaults, look-ups by key, deep copies and the colour rule.

#include "ui/components/GraphDialogModel.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quorvane::Nimbrel::UI;

// Pins down the plain data behind a form dialog: its defaults, how sections of fields are searched
// by key, and how a field keeps an optional colour beside a default one. No component or message
// loop is involved; each test builds a model in place and reads it back. The helper here sets only
// kind and key, so whatever else a test does not set in such a field is the type's default.
GraphDialogField dialogModelField (int kind, std::string key)
{
    GraphDialogField field;
    field.kind = kind;
    field.key = std::move (key);
    return field;
}

TEST (GraphDialogModel, DefaultModelIsAnAcceptOnlyDimmedFormOf390By150)
{
    const GraphDialogModel model;
    EXPECT_EQ (model.acceptText, "OK");
    EXPECT_EQ (model.cancelText, "Cancel");
    EXPECT_FALSE (model.showCancel);
    EXPECT_FALSE (model.showCopy);
    EXPECT_TRUE (model.dimBackground);
    EXPECT_FALSE (model.resizable);
    EXPECT_EQ (model.width, 390);
    EXPECT_EQ (model.preferredHeight(), 150);
    EXPECT_EQ (model.style, GraphDialogStyle::form);
    EXPECT_TRUE (model.sections.empty());

    const GraphDialogField field;
    EXPECT_EQ (field.kind, GraphDialogFieldKind::comboBox);
    EXPECT_EQ (field.maximum, 1.0);
    EXPECT_EQ (field.interval, 0.01);
    EXPECT_FALSE (field.colour.has_value());
    EXPECT_EQ (field.defaultColour, juce::Colour (0xFF000000u));
}

TEST (GraphDialogModel, HeightOverrideCountsOnlyAboveZero)
{
    GraphDialogModel model;
    // One model takes the three values in turn. Zero and negative overrides both mean none, so the
    // height falls back to 150.
    for (const auto& [asked, expected] : std::initializer_list<std::pair<int, int>> { { 0, 150 }, { -20, 150 }, { 420, 420 } })
    {
        model.heightOverride = asked;
        EXPECT_EQ (model.preferredHeight(), expected) << asked;
    }
}

TEST (GraphDialogModel, LookUpsAnswerWithTheFirstFieldOfAKeyWhateverItsKind)
{
    GraphDialogModel model;
    auto first = dialogModelField (GraphDialogFieldKind::toggle, "shared");
    first.toggle = true;
    first.selectedId = 3;
    first.text = "earlier";
    first.colour = juce::Colour (0xFF112233u);
    // What this field holds differs from the first one throughout, so an answer taken from the
    // later section would show up at once.
    auto second = dialogModelField (GraphDialogFieldKind::slider, "shared");
    second.value = 0.75;
    second.text = "later";
    second.selectedId = 9;
    model.sections.push_back ({ "A", {}, { dialogModelField (GraphDialogFieldKind::text, "other"), first } });
    model.sections.push_back ({ "B", {}, { second } });

    // Compares addresses, so the look-up must hand out the model's own field and not a copy; such
    // a pointer is good only until the vectors holding the field change.
    EXPECT_EQ (model.findField ("shared"), &model.sections[0].fields[1]);
    EXPECT_EQ (model.getChoiceOr ("shared", -1), 3);
    EXPECT_TRUE (model.getToggleOr ("shared", false));
    EXPECT_EQ (model.getNumberOr ("shared", 5.0), 0.0) << "a toggle's value, not the fallback";
    EXPECT_EQ (model.getTextOr ("shared", "x"), "earlier");
    EXPECT_EQ (model.getColourOr ("shared", std::nullopt), juce::Colour (0xFF112233u));

    // Keys compare byte for byte: case, prefixes and embedded zeros all miss.
    for (const std::string_view missing : { std::string_view ("Shared"), std::string_view ("share"),
                                            std::string_view ("shared\0", 7), std::string_view() })
    {
        // In the third key above, the length 7 keeps the trailing zero byte: six letters plus one.
        // Without it the view would end at the zero, equal "shared" and be found.
        EXPECT_EQ (model.findField (missing), nullptr);
        EXPECT_EQ (model.getChoiceOr (missing, -1), -1);
        EXPECT_FALSE (model.getToggleOr (missing, false));
        EXPECT_EQ (model.getNumberOr (missing, 5.0), 5.0);
        EXPECT_EQ (model.getTextOr (missing, "x"), "x");
        EXPECT_EQ (model.getColourOr (missing, juce::Colour (0xFF010203u)), juce::Colour (0xFF010203u));
    }

    const auto& constModel = model;
    EXPECT_EQ (constModel.findField ("other"), &model.sections[0].fields[0]);
}

TEST (GraphDialogModel, CopiesAreDeepAndMovesEmptyTheSource)
{
    GraphDialogModel source;
    auto list = dialogModelField (GraphDialogFieldKind::reorderList, "order");
    list.choices = { { 1, "one" }, { 2, "two" } };
    source.sections.push_back ({ "S", "help", { list } });

    auto copy = source;
    // The non-const look-up gives write access, and these two edits leave the copy with one entry,
    // "changed", while the source must still hold both.
    copy.findField ("order")->choices[0].text = "changed";
    copy.findField ("order")->choices.pop_back();
    EXPECT_EQ (source.findField ("order")->choices.size(), 2u);
    EXPECT_EQ (source.findField ("order")->choices[0].text, "one");

    const auto moved = std::move (copy);
    EXPECT_EQ (moved.sections.size(), 1u);
    EXPECT_TRUE (copy.sections.empty());   // NOLINT: the moved-from state is part of the contract
}

TEST (GraphDialogModel, APickedColourEqualToTheDefaultLeavesTheColourEmpty)
{
    auto field = dialogModelField (GraphDialogFieldKind::colour, "tint");
    field.defaultColour = juce::Colour (0xFF336699u);
    EXPECT_EQ (field.shownColour(), juce::Colour (0xFF336699u));

    field.storePickedColour (juce::Colour (0xFF102030u));
    ASSERT_TRUE (field.colour.has_value());
    EXPECT_EQ (*field.colour, juce::Colour (0xFF102030u));

    // Picking the default clears the stored colour instead of storing an equal one, so an empty
    // colour means the field follows its default.
    field.storePickedColour (juce::Colour (0xFF336699u));
    EXPECT_FALSE (field.colour.has_value());

    // Set directly, past storePickedColour, so the alpha of 0x40 is really stored; shownColour
    // replaces it with 0xFF and keeps the 102030.
    field.colour = juce::Colour (0x40102030u);
    EXPECT_EQ (field.shownColour(), juce::Colour (0xFF102030u)) << "always shown opaque";
}

} // namespace

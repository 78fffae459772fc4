// The text selector: the selection it publishes and with which origin, the entry list that holds
// it, following the driven parameter, the display line and clones.

#include "ControlTestNodes.h"
#include "PublishRecorder.h"

#include "processors/control/TextSelectorProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;

// Every test starts with a fresh graph and a selector of two entries. The recorder sees nothing
// until bind() is called, so a test that makes its preparations first counts only the publications
// that follow.
struct TextSelectorTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<TextSelectorProcessor> selector = addRegisteredModule<TextSelectorProcessor> (graph);
    PublishRecorder recorder;

    void bind() { selector->bindControlOutput (selector->outputPort().pinId(), recorder.binding()); }

    // The group is resized first so that each index has a parameter to write to. Shrinking it can
    // also move the selection, and a bound recorder would then see a push.
    void setTexts (const std::vector<std::string>& texts)
    {
        selector->resizePinGroup ("values", static_cast<std::int32_t> (texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            selector->findGroupParameter ("values", static_cast<std::int32_t> (i), "name")->textValue = texts[i];
    }

    // An absent output reads as -1, which no selection can be, so it cannot pass for index 0.
    float output() const { return selector->readControlOutput (selector->outputPort().pinId()).value_or (-1.0f); }
};

TEST_F (TextSelectorTest, ANewSelectorListsTwoItemsAndOutputsZero)
{
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->displayName(), "TextSelector");
    EXPECT_EQ (selector->shortName(), "TextSelector");
    EXPECT_EQ (selector->findParameter ("shortName")->textValue, "selector");
    EXPECT_EQ (selector->findParameter ("statement")->textValue, "%s");
    // Parameter paths count entries from one while the index functions count from zero:
    // "values[2].name" is the text at index 1.
    EXPECT_EQ (selector->findParameter ("values[2].name")->displayName, "value2");
    EXPECT_EQ (selector->textSelectorValueText (0), "Item");
    EXPECT_EQ (selector->textSelectorValueText (1), "Item");
    EXPECT_EQ (selector->textSelectorValueText (2), "");
    EXPECT_EQ (selector->textSelectorValueText (-1), "");
    // The maximum is the last index, one less than the number of entries.
    EXPECT_EQ (selector->findParameter ("value")->intMaximum, 1);
    EXPECT_FLOAT_EQ (output(), 0.0f);
    EXPECT_EQ (selector->readControlOutput (graph.generateUuid()), std::nullopt);
    EXPECT_EQ (selector->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 180, 150 }));
}

TEST_F (TextSelectorTest, PublishesTheSelectionHeldToTheList)
{
    setTexts ({ "a", "b", "c" });
    bind();
    // With three entries the last index is 2, so 5 is cut back to 2 in the parameter itself. The
    // correction causes no second push.
    editParameter (*selector, "value", 5.0f);
    EXPECT_EQ (selector->findParameter ("value")->intValue, 2);
    ASSERT_EQ (recorder.pushes.size(), 1u);
    EXPECT_FLOAT_EQ (recorder.pushes[0].value, 2.0f);
    EXPECT_EQ (recorder.pushes[0].origin, ChangeOrigin::controlSource) << "a user edit goes on as a control delivery";

    // Unlike a user edit, a change from host automation keeps its origin when it is passed on.
    editParameter (*selector, "value", 1.0f, ChangeOrigin::hostAutomation);
    ASSERT_EQ (recorder.pushes.size(), 2u);
    EXPECT_EQ (recorder.pushes[1].origin, ChangeOrigin::hostAutomation);
}

TEST_F (TextSelectorTest, RemovingTheChosenEntryMovesAndPublishesTheSelection)
{
    setTexts ({ "a", "b", "c" });
    // Done before bind(), so the only push recorded below is the one caused by the resize.
    editParameter (*selector, "value", 2.0f);
    bind();
    // Index 2 disappears with the third entry, and the selection drops to the new last index, 1.
    selector->resizePinGroup ("values", 2);
    EXPECT_EQ (selector->selectedValueIndex(), 1);
    ASSERT_EQ (recorder.pushes.size(), 1u);
    EXPECT_FLOAT_EQ (recorder.pushes[0].value, 1.0f);
    EXPECT_EQ (recorder.pushes[0].origin, ChangeOrigin::controlSource);

    // The entry count stops at 128, so a request for 500 gives a highest index of 127.
    selector->resizePinGroup ("values", 500);
    EXPECT_EQ (selector->entryCount(), 128);
    EXPECT_EQ (selector->findParameter ("value")->intMaximum, 127);
}

TEST_F (TextSelectorTest, ABatchPublishesOnceWithTheHostOriginWhenAnyChangeHasIt)
{
    setTexts ({ "a", "b", "c" });
    bind();
    auto* value = selector->findParameter ("value");
    value->setIntValue (2);
    // Both changes name the same parameter, yet the batch gives one push. The host origin wins
    // although it is listed second, so the outcome does not hang on the first change alone.
    const NodeProcessor::ParameterChange changes[] { { value, ChangeOrigin::controlSource }, { value, ChangeOrigin::hostAutomation } };
    selector->onParametersChanged (changes, 2);
    ASSERT_EQ (recorder.pushes.size(), 1u);
    EXPECT_EQ (recorder.pushes[0].origin, ChangeOrigin::hostAutomation);

    auto* statement = selector->findParameter ("statement");
    const NodeProcessor::ParameterChange other[] { { statement, ChangeOrigin::controlSource } };
    selector->onParametersChanged (other, 1);
    EXPECT_EQ (recorder.pushes.size(), 1u) << "no selection change, nothing published";
}

TEST_F (TextSelectorTest, ConnectingACablePublishesTheCurrentSelection)
{
    editParameter (*selector, "value", 1.0f);
    // Bound after the edit, so the single push below comes from making the connection, though the
    // selection itself did not change.
    bind();
    auto target = addGainTarget (graph);
    ASSERT_TRUE (graph.connect (selector->outputPort().pinId(), target->findParameter ("gain")->pinId));
    ASSERT_EQ (recorder.pushes.size(), 1u);
    EXPECT_FLOAT_EQ (recorder.pushes[0].value, 1.0f);
}

TEST_F (TextSelectorTest, FollowsTheDrivenParameterRoundingHalvesAway)
{
    setTexts ({ "a", "b", "c" });
    bind();
    const auto pin = selector->outputPort().pinId();

    struct Case { float edited; std::int32_t expected; };
    // Values are rounded and then held to the list: 1.5 gives 2, -0.4 gives 0, and 7.6 rounds to 8
    // and is cut to 2. The last row leaves index 1 selected, which the checks after the loop rely
    // on.
    for (const auto& [edited, expected] : { Case { 1.5f, 2 }, { -0.4f, 0 }, { 7.6f, 2 }, { 0.6f, 1 } })
    {
        selector->onLinkedParameterChanged (pin, edited);
        EXPECT_EQ (selector->selectedValueIndex(), expected) << edited;
    }

    const auto published = recorder.pushes.size();
    selector->onLinkedParameterChanged (pin, 1.2f);
    EXPECT_EQ (recorder.pushes.size(), published) << "rounds to the current selection: nothing";
    // Had this pin been accepted, 0.0 would have moved the selection to index 0.
    selector->onLinkedParameterChanged (graph.generateUuid(), 0.0f);
    EXPECT_EQ (selector->selectedValueIndex(), 1) << "another pin is ignored";
}

TEST_F (TextSelectorTest, SetSelectedValueIndexClampsAndSkipsRepeats)
{
    setTexts ({ "a", "b", "c", "d" });
    bind();
    selector->setSelectedValueIndex (-3);
    EXPECT_EQ (selector->selectedValueIndex(), 0);
    selector->setSelectedValueIndex (99);
    EXPECT_EQ (selector->selectedValueIndex(), 3);
    // Index 3 is already selected here, so the count must not grow when it is set again.
    const auto published = recorder.pushes.size();
    selector->setSelectedValueIndex (3);
    EXPECT_EQ (recorder.pushes.size(), published);
}

TEST (TextSelectorStatement, FormatsTheDisplayLine)
{
    // Each row pairs a statement with the line expected for the entry "Fast". Flags and width are
    // read but not applied, so "%8s|" shows "Fast|" without padding. "%%" gives one percent sign
    // and uses up both characters, so "%%%s" shows "%Fast" while "%%8s" holds no placeholder. A
    // statement without a placeholder is dropped in favour of the bare entry text, as "50%" shows.
    struct Case { const char* statement; const char* shown; };
    const Case cases[] {
        { "Mode: %s", "Mode: Fast" }, { "%s%%", "Fast%" }, { "100%% %s", "100% Fast" }, { "%%%s", "%Fast" },
        { "No placeholder", "Fast" }, { "50%", "Fast" }, { "", "Fast" }, { "%x then s", "Fast" }, { "%s/%s", "Fast/Fast" },
        // A placeholder is "%", printf-style flags and a width, then "s"; a lone "%" before a later
        // "s" keeps the text between them.
        { "50% gain: %s", "50% gain: Fast" }, { "%-10s!", "Fast!" }, { "%8s|", "Fast|" }, { "[%08s]", "[Fast]" },
        { "%+#-3s", "Fast" }, { "ends in %", "Fast" }, { "% s", "Fast" }, { "%.3s", "Fast" }, { "%-x s", "Fast" },
        { "%12", "Fast" }, { "%-10s of %s", "Fast of Fast" }, { "%%8s", "Fast" }, { "%%-s %3s", "%-s Fast" },
        { "%-99999999999999999999s.", "Fast." },   // a width no printf could take is only skipped
    };

    Graph graph;
    auto selector = addRegisteredModule<TextSelectorProcessor> (graph);
    // This is the entry at index 1, the one selected on the next line.
    selector->findParameter ("values[2].name")->textValue = "Fast";
    selector->setSelectedValueIndex (1);

    for (const auto& [statement, shown] : cases)
    {
        selector->findParameter ("statement")->textValue = statement;
        EXPECT_EQ (selector->textSelectorDisplayText(), shown) << statement;
    }

    // An escaped percent sign alone does not count as a substitution, so the result is nullopt and
    // not "100%".
    EXPECT_EQ (TextSelectorProcessor::formatStatement ("100%%", "x"), std::nullopt) << "no substitution";
}

TEST_F (TextSelectorTest, ACloneKeepsTextsStatementLabelAndSelection)
{
    setTexts ({ "Low", "Mid", "High" });
    selector->findParameter ("statement")->textValue = "Band %s";
    selector->findParameter ("shortName")->textValue = "band";
    selector->setSelectedValueIndex (2);
    // The original is bound before it is cloned, so the last check shows that a copy starts
    // without the binding.
    bind();

    const auto copy = std::dynamic_pointer_cast<TextSelectorProcessor> (selector->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->entryCount(), 3);
    EXPECT_EQ (copy->textSelectorValueText (1), "Mid");
    // This one line depends on three copied things: the statement, the selection at index 2 and
    // the text stored there.
    EXPECT_EQ (copy->textSelectorDisplayText(), "Band High");
    EXPECT_EQ (copy->findParameter ("shortName")->textValue, "band");
    EXPECT_FALSE (copy->outputPort().binding().isBound());
}

} // namespace

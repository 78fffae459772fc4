// The reorder list of a form dialog: its selection held as an id, its buttons and their states,
// and the edits it makes to its field.

#include "GuiTestSession.h"
#include "ui/components/ReorderListControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::UI;

// Drives the control through its public methods and its list box and reads the outcome from the
// dialog field. The field is the shared state: makeList() fills it, the control keeps its
// selection and its order of choices there, and ids() reads the order back. The change counter
// goes up once per callback, which separates reported edits from silent changes of selection. A
// second makeList() rewrites the same field, so an earlier control should not be used after it.
struct ReorderListControlTest : nimbrel::test::ComponentTest
{
    GraphDialogField field = []
    {
        GraphDialogField f;
        f.kind = GraphDialogFieldKind::reorderList;
        f.key = "order";
        return f;
    }();
    int changes = 0;

    std::unique_ptr<ReorderListControl> makeList (std::vector<GraphDialogChoice> choices, int selectedId)
    {
        // The field is filled before the control is made, because the constructor already matches
        // the selected id against the choices. The callback captures the fixture, so the control
        // must not outlive it.
        field.choices = std::move (choices);
        field.selectedId = selectedId;
        auto list = std::make_unique<ReorderListControl> (field, [this] { ++changes; });
        list->setSize (300, 260);
        return list;
    }

    std::vector<int> ids() const
    {
        std::vector<int> result;
        for (const auto& choice : field.choices)
            result.push_back (choice.id);
        return result;
    }

    // The states come in the order up, down, delete.
    static std::vector<bool> buttonStates (ReorderListControl& list)
    {
        return { list.getUpButton().isEnabled(), list.getDownButton().isEnabled(), list.getDeleteButton().isEnabled() };
    }
};

TEST_F (ReorderListControlTest, AnUnmatchedSelectionStartsOnTheFirstChoice)
{
    // Id 0 matches neither 7 nor 9, so the control takes the first choice and writes 7 back into
    // the field, without reporting a change.
    auto list = makeList ({ { 7, "seven" }, { 9, "nine" } }, 0);
    EXPECT_EQ (field.selectedId, 7);
    EXPECT_EQ (list->getList().getSelectedRow(), 0);
    EXPECT_EQ (buttonStates (*list), (std::vector<bool> { false, true, true }));
    EXPECT_EQ (changes, 0);

    auto matched = makeList ({ { 7, "seven" }, { 9, "nine" } }, 9);
    EXPECT_EQ (field.selectedId, 9);
    EXPECT_EQ (matched->getList().getSelectedRow(), 1);
    EXPECT_EQ (buttonStates (*matched), (std::vector<bool> { true, false, true }));
}

TEST_F (ReorderListControlTest, AnEmptyListDisablesEveryButtonAndKeepsItsSelectedId)
{
    // With no first choice to fall back on, the unmatched id 42 stays as it is.
    auto list = makeList ({}, 42);
    EXPECT_EQ (field.selectedId, 42);
    EXPECT_EQ (buttonStates (*list), (std::vector<bool> { false, false, false }));
    // These calls bypass the disabled buttons, so the methods themselves must cope with an empty
    // list.
    list->moveSelectedUp();
    list->moveSelectedDown();
    list->deleteSelected();
    EXPECT_EQ (changes, 0);
}

TEST_F (ReorderListControlTest, MovesSwapNeighboursAndStopAtTheEnds)
{
    auto list = makeList ({ { 1, "a" }, { 2, "b" }, { 3, "c" } }, 1);
    list->moveSelectedUp();
    EXPECT_EQ (changes, 0) << "nothing above the first row";

    // Id 1 travels from row 0 to row 2: 1 2 3 becomes 2 1 3, then 2 3 1. The selection follows the
    // id, not the row.
    list->moveSelectedDown();
    EXPECT_EQ (ids(), (std::vector<int> { 2, 1, 3 }));
    list->moveSelectedDown();
    EXPECT_EQ (ids(), (std::vector<int> { 2, 3, 1 }));
    EXPECT_EQ (field.selectedId, 1);
    EXPECT_EQ (list->getList().getSelectedRow(), 2);
    EXPECT_EQ (buttonStates (*list), (std::vector<bool> { true, false, true }));
    list->moveSelectedDown();
    EXPECT_EQ (changes, 2) << "nothing below the last row";

    list->moveSelectedUp();
    EXPECT_EQ (ids(), (std::vector<int> { 2, 1, 3 }));
    EXPECT_EQ (field.choices[1].text, "a") << "ids and texts move together";
    EXPECT_EQ (changes, 3);
}

TEST_F (ReorderListControlTest, DeletingSelectsTheNextRowAndTheLastDeleteLeavesNothingSelected)
{
    auto list = makeList ({ { 1, "a" }, { 2, "b" }, { 3, "c" } }, 3);
    // Row 2 was the last, so no next row exists and the selection falls back to the new last row,
    // id 2 in row 1.
    list->deleteSelected();
    EXPECT_EQ (ids(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (field.selectedId, 2) << "the new last row";
    EXPECT_EQ (list->getList().getSelectedRow(), 1);

    // Selecting a row writes its id to the field but is not an edit: the final count of 3 comes
    // from the three deletes alone.
    list->getList().selectRow (0);
    EXPECT_EQ (field.selectedId, 1);
    // Id 2 moves up into row 0, the row just deleted, and becomes the selection.
    list->deleteSelected();
    EXPECT_EQ (field.selectedId, 2);
    list->deleteSelected();
    EXPECT_TRUE (field.choices.empty());
    // Deleting the last choice resets the id to 0, unlike a list that starts empty, which keeps
    // the id it was given.
    EXPECT_EQ (field.selectedId, 0);
    EXPECT_EQ (list->getList().getSelectedRow(), -1);
    EXPECT_EQ (buttonStates (*list), (std::vector<bool> { false, false, false }));
    EXPECT_EQ (changes, 3) << "the last delete still reports";
}

TEST_F (ReorderListControlTest, RowZeroAlwaysCarriesTheStartMark)
{
    // Rows count from zero and the printed number from one, so row 11 reads 12.
    EXPECT_EQ (ReorderListControl::rowText (0, "Intro"), "1  [start]   Intro");
    EXPECT_EQ (ReorderListControl::rowText (1, "Verse"), "2              Verse");
    EXPECT_EQ (ReorderListControl::rowText (11, "X"), "12              X");

    auto list = makeList ({ { 1, "a" }, { 2, "b" } }, 2);
    // The mark belongs to the row, not to the choice: "b" gains it by moving to the top.
    list->moveSelectedUp();
    EXPECT_EQ (ReorderListControl::rowText (0, field.choices[0].text), "1  [start]   b");
}

TEST_F (ReorderListControlTest, ButtonsLineUpUnderTheList)
{
    auto list = makeList ({ { 1, "a" } }, 1);
    // Of the 260 pixels of height, the buttons take 34 and the gap above them 6, which leaves 220
    // for the list. The buttons stand 8 apart: 0 to 78, 86 to 164 and 172 to 260.
    EXPECT_EQ (list->getList().getBounds(), juce::Rectangle<int> (0, 0, 300, 220));
    EXPECT_EQ (list->getUpButton().getBounds(), juce::Rectangle<int> (0, 226, 78, 34));
    EXPECT_EQ (list->getDownButton().getBounds(), juce::Rectangle<int> (86, 226, 78, 34));
    EXPECT_EQ (list->getDeleteButton().getBounds(), juce::Rectangle<int> (172, 226, 88, 34));
    EXPECT_EQ (list->getList().getRowHeight(), 28);

    list->setSize (100, 20);   // too small: everything shrinks, nothing goes negative
    // The buttons shrink to the 20 pixels of height there are. The second starts at 86 and keeps
    // 100 - 86 = 14 of its width; the third would start at 172, past the edge, and gets none.
    EXPECT_EQ (list->getUpButton().getBounds(), juce::Rectangle<int> (0, 0, 78, 20));
    EXPECT_EQ (list->getDownButton().getWidth(), 14);
    EXPECT_EQ (list->getDeleteButton().getWidth(), 0);
    EXPECT_EQ (list->getList().getHeight(), 0);
}

} // namespace

/*
 * Shows a field's choices as a list and lets the user reorder or delete them, working on the field
 * itself instead of a copy. The list box asks this object for its rows and reports a new selection
 * back, which is stored as the choice's id; the row is looked up again from that id when needed. A
 * button press changes the field first, then brings the list and selection in line, and calls the
 * change function last, so the listener sees the finished state.
 */
#include "ui/components/ReorderListControl.h"

#include "ui/components/UiFont.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float reorderRowFontPx = 14.0f;
    constexpr int reorderButtonRowPx = 34, reorderButtonGapPx = 8, reorderListGapPx = 6;
    constexpr int moveButtonWidthPx = 78, deleteButtonWidthPx = 88;
    constexpr int reorderRowTextInsetPx = 9;

    const juce::Colour reorderListBackground { 27, 36, 44 };
    const juce::Colour reorderListOutline { 63, 82, 96 };
    const juce::Colour reorderSelectedRowFill { 63, 91, 112 };
    const juce::Colour reorderSelectedText { 238, 245, 250 };
    const juce::Colour reorderRowText { 205, 218, 228 };
} // namespace

ReorderListControl::ReorderListControl (GraphDialogField& editedField, std::function<void()> changeFunction)
    : field (editedField), onChange (std::move (changeFunction))
{
    // From here on the list calls back into this object, so the field reference must already be
    // bound, as the initialiser list ensures.
    list.setModel (this);
    list.setRowHeight (rowHeightPx);
    list.setOutlineThickness (1);
    list.setColour (juce::ListBox::backgroundColourId, reorderListBackground);
    list.setColour (juce::ListBox::outlineColourId, reorderListOutline);
    addAndMakeVisible (list);

    upButton.setButtonText ("Up");
    downButton.setButtonText ("Down");
    deleteButton.setButtonText ("Delete");
    for (auto* button : { &upButton, &downButton, &deleteButton })
        addAndMakeVisible (*button);
    upButton.onClick = [this] { moveSelectedUp(); };
    downButton.onClick = [this] { moveSelectedDown(); };
    deleteButton.onClick = [this] { deleteSelected(); };

    // An id that names no choice falls back to the first choice, without a call to the change
    // function. With no choices the id stays as it was.
    if (! field.choices.empty() && selectedRow() < 0)
        field.selectedId = field.choices.front().id;
    if (const auto row = selectedRow(); row >= 0)
        selectRow (row);
    // Needed for an empty list, where no row gets selected and so no selection callback sets the
    // buttons.
    updateButtonStates();
}

// Cuts the callbacks that lead back here before the members are destroyed, so neither a button nor
// the list can call into a half-destroyed control.
ReorderListControl::~ReorderListControl()
{
    for (auto* button : { &upButton, &downButton, &deleteButton })
        button->onClick = nullptr;
    list.setModel (nullptr);
}

juce::String ReorderListControl::rowText (int row, const juce::String& choiceText)
{
    // Row 0 with "Intro" reads "1  [start]   Intro"; row 2 reads "3", 14 spaces, then its text.
    if (row == 0)
        return "1  [start]   " + choiceText;
    return juce::String (row + 1) + juce::String::repeatedString (" ", 14) + choiceText;
}

int ReorderListControl::getNumRows()
{
    return static_cast<int> (field.choices.size());
}

void ReorderListControl::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask to paint rows beyond the last one, which would index past the end of the
    // choices.
    if (row < 0 || row >= getNumRows())
        return;

    if (selected)
        g.fillAll (reorderSelectedRowFill);

    g.setColour (selected ? reorderSelectedText : reorderRowText);
    g.setFont (makeUiFont (reorderRowFontPx));
    g.drawText (rowText (row, field.choices[static_cast<std::size_t> (row)].text),
                juce::Rectangle<int> (reorderRowTextInsetPx, 0, width - 2 * reorderRowTextInsetPx, height),
                juce::Justification::centredLeft, true);
}

// A deselection arrives as -1 and leaves the stored id alone. The change function is not called
// from here.
void ReorderListControl::selectedRowsChanged (int lastRowSelected)
{
    if (lastRowSelected >= 0 && lastRowSelected < getNumRows())
        field.selectedId = field.choices[static_cast<std::size_t> (lastRowSelected)].id;
    updateButtonStates();
}

int ReorderListControl::selectedRow() const noexcept
{
    return reorderSelectedRow (field);
}

void ReorderListControl::selectRow (int row)
{
    // The list must learn the current row count before a row is selected, or a new index could be
    // outside what it knows.
    list.updateContent();
    list.selectRow (row, false, true);
}

// With three rows, row 0 allows Down but not Up, and row 2 the reverse; -1 turns all three buttons
// off.
void ReorderListControl::updateButtonStates()
{
    const auto row = selectedRow();
    const auto count = getNumRows();
    upButton.setEnabled (row > 0);
    downButton.setEnabled (row >= 0 && row + 1 < count);
    deleteButton.setEnabled (row >= 0);
}

void ReorderListControl::notifyChanged()
{
    if (onChange)
        onChange();
}

void ReorderListControl::moveSelectedUp()
{
    if (! moveReorderSelection (field, -1))
        return;
    // The selection is held as an id, so looking the row up again finds the moved entry at its new
    // place.
    selectRow (selectedRow());
    // The row count is unchanged after a move, so the swapped texts need an explicit repaint.
    list.repaint();
    notifyChanged();
}

void ReorderListControl::moveSelectedDown()
{
    if (! moveReorderSelection (field, 1))
        return;
    selectRow (selectedRow());
    list.repaint();
    notifyChanged();
}

void ReorderListControl::deleteSelected()
{
    if (! deleteReorderSelection (field))
        return;

    list.updateContent();
    if (const auto row = selectedRow(); row >= 0)
        selectRow (row);
    else
        list.deselectAllRows();

    list.updateContent();
    list.repaint();
    // The next entry may slide into the deleted one's row; the list then sees the same index
    // selected and sends no callback, so the buttons are refreshed here.
    updateButtonStates();
    notifyChanged();
}

void ReorderListControl::resized()
{
    auto area = getLocalBounds();
    // The buttons take their height first and the list gets the rest: 200 px gives 34 for buttons,
    // 6 for the gap and 160 for the list, while 36 px leaves the list 0.
    const auto buttonRowHeight = std::min (area.getHeight(), reorderButtonRowPx);
    auto buttonRow = area.removeFromBottom (buttonRowHeight);
    area.removeFromBottom (std::min (area.getHeight(), reorderListGapPx));
    list.setBounds (area);

    upButton.setBounds (buttonRow.removeFromLeft (std::min (buttonRow.getWidth(), moveButtonWidthPx)));
    buttonRow.removeFromLeft (std::min (buttonRow.getWidth(), reorderButtonGapPx));
    downButton.setBounds (buttonRow.removeFromLeft (std::min (buttonRow.getWidth(), moveButtonWidthPx)));
    buttonRow.removeFromLeft (std::min (buttonRow.getWidth(), reorderButtonGapPx));
    // The full row needs 78 + 8 + 78 + 8 + 88 = 260 px. In a narrower one the last button shrinks
    // first: at 200 px Delete gets 28.
    deleteButton.setBounds (buttonRow.removeFromLeft (std::min (buttonRow.getWidth(), deleteButtonWidthPx)));
}

} // namespace Quorvane::Nimbrel::UI

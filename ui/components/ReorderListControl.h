#pragma once

#include "ui/components/GraphDialogModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvane::Nimbrel::UI
{

// The control of a reorder-list field in a form dialog: one row per choice with "Up", "Down" and
// "Delete" under the list. It edits the field's choices and selectedId in place (the selection is
// held as the chosen id, not as a row) and calls `onChange` after every change. The first row is
// marked as the start entry. The field must outlive the control. Message thread only.
class ReorderListControl final : public juce::Component,
                                 private juce::ListBoxModel
{
public:
    ReorderListControl (GraphDialogField& field, std::function<void()> onChange);
    ~ReorderListControl() override;

    void moveSelectedUp();
    void moveSelectedDown();
    void deleteSelected();

    // Drops the change function, so that a closing dialog hears nothing more.
    void clearChangeFunction() noexcept { onChange = nullptr; }

    void resized() override;

    // The text a row shows; row 0 carries the start mark.
    [[nodiscard]] static juce::String rowText (int row, const juce::String& choiceText);

    [[nodiscard]] juce::ListBox& getList() noexcept { return list; }
    [[nodiscard]] juce::TextButton& getUpButton() noexcept { return upButton; }
    [[nodiscard]] juce::TextButton& getDownButton() noexcept { return downButton; }
    [[nodiscard]] juce::TextButton& getDeleteButton() noexcept { return deleteButton; }

    static constexpr int rowHeightPx = 28;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // The row holding the field's selectedId, or -1.
    [[nodiscard]] int selectedRow() const noexcept;
    void selectRow (int row);
    void updateButtonStates();
    void notifyChanged();

    GraphDialogField& field;
    std::function<void()> onChange;
    juce::ListBox list;
    juce::TextButton upButton, downButton, deleteButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReorderListControl)
};

} // namespace Quorvane::Nimbrel::UI

/*
 * Answers questions about a dialog's data and edits its reorder lists, without touching a control
 * or window. The typed getters share one linear key search and read a single member of the field
 * found, whatever its kind. Reorder edits find the selected row by id instead of index, so the
 * selection follows its choice when rows move. Confirmation dialogs are ordinary models, paired
 * with a callback that passes on acceptance alone.
 */
#include "ui/components/GraphDialogModel.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

juce::Colour GraphDialogField::shownColour() const noexcept
{
    // The cast picks the 8-bit overload of withAlpha; the other one takes a float from 0 to 1.
    return colour.value_or (defaultColour).withAlpha (static_cast<juce::uint8> (0xFF));
}

void GraphDialogField::storePickedColour (juce::Colour picked) noexcept
{
    // The comparison includes alpha, so a pick that differs from the default in alpha alone is
    // stored.
    if (picked == defaultColour)
        colour.reset();
    else
        colour = picked;
}

const GraphDialogField* GraphDialogModel::findField (std::string_view key) const noexcept
{
    for (const auto& section : sections)
        for (const auto& field : section.fields)
            if (field.key.size() == key.size() && std::string_view (field.key) == key)
                return &field;
    return nullptr;
}

GraphDialogField* GraphDialogModel::findField (std::string_view key) noexcept
{
    // The const overload does the search; this one runs on a non-const model, so its field may be
    // written to.
    return const_cast<GraphDialogField*> (std::as_const (*this).findField (key));
}

int GraphDialogModel::getChoiceOr (std::string_view key, int fallback) const noexcept
{
    const auto* field = findField (key);
    return field != nullptr ? field->selectedId : fallback;
}

bool GraphDialogModel::getToggleOr (std::string_view key, bool fallback) const noexcept
{
    const auto* field = findField (key);
    return field != nullptr ? field->toggle : fallback;
}

double GraphDialogModel::getNumberOr (std::string_view key, double fallback) const noexcept
{
    const auto* field = findField (key);
    return field != nullptr ? field->value : fallback;
}

juce::String GraphDialogModel::getTextOr (std::string_view key, juce::String fallback) const
{
    const auto* field = findField (key);
    return field != nullptr ? field->text : fallback;
}

std::optional<juce::Colour> GraphDialogModel::getColourOr (std::string_view key,
                                                           std::optional<juce::Colour> fallback) const noexcept
{
    const auto* field = findField (key);
    // A field that exists but holds no colour gives an empty optional, not the fallback.
    return field != nullptr ? field->colour : fallback;
}

//==============================================================================
int reorderSelectedRow (const GraphDialogField& field) noexcept
{
    const auto found = std::find_if (field.choices.begin(), field.choices.end(),
                                     [&field] (const auto& choice) { return choice.id == field.selectedId; });
    return found == field.choices.end() ? -1 : static_cast<int> (found - field.choices.begin());
}

bool moveReorderSelection (GraphDialogField& field, int step)
{
    const auto row = reorderSelectedRow (field);
    const auto other = row + step;

    // The missing selection needs its own test: row -1 with step +1 gives other = 0, which can be
    // a valid index.
    if (row < 0 || other < 0 || other >= static_cast<int> (field.choices.size()))
        return false;

    std::swap (field.choices[static_cast<std::size_t> (row)], field.choices[static_cast<std::size_t> (other)]);
    return true;
}

bool deleteReorderSelection (GraphDialogField& field)
{
    const auto row = reorderSelectedRow (field);

    if (row < 0)
        return false;

    field.choices.erase (field.choices.begin() + row);
    const auto count = static_cast<int> (field.choices.size());
    // Of rows 0, 1 and 2, deleting row 1 selects the former row 2; deleting row 2 selects min (2,
    // 1), the new last row.
    field.selectedId = count == 0 ? 0 : field.choices[static_cast<std::size_t> (std::min (row, count - 1))].id;
    return true;
}

//==============================================================================
GraphDialogModel makeConfirmationDialog (const juce::String& title, const juce::String& message,
                                         const juce::String& confirmText, const juce::String& cancelText)
{
    GraphDialogModel model;
    model.title = title;
    model.message = message;
    model.acceptText = confirmText.isNotEmpty() ? confirmText : juce::String ("Yes");
    model.cancelText = cancelText.isNotEmpty() ? cancelText : juce::String ("Cancel");
    model.showCancel = true;
    return model;
}

GraphDialogModel discardChangesBeforeLoadDialog()
{
    return makeConfirmationDialog ("Load d00iri", "d00iri is structurally modified. Do you want to discard the changes and load?",
                                   "OK", "Cancel");
}

GraphDialogResultCallback runOnAccept (std::function<void()> onConfirm)
{
    return [onConfirm = std::move (onConfirm)] (bool accepted, const GraphDialogModel&)
    {
        // An empty onConfirm is skipped, since calling an empty std::function throws.
        if (accepted && onConfirm)
            onConfirm();
    };
}

} // namespace Quorvane::Nimbrel::UI

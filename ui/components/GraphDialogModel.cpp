#include "ui/components/GraphDialogModel.h"

namespace Quorvane::Nimbrel::UI
{

juce::Colour GraphDialogField::shownColour() const noexcept
{
    return colour.value_or (defaultColour).withAlpha (static_cast<juce::uint8> (0xFF));
}

void GraphDialogField::storePickedColour (juce::Colour picked) noexcept
{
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
    return field != nullptr ? field->colour : fallback;
}

} // namespace Quorvane::Nimbrel::UI

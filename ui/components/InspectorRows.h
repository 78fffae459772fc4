#pragma once

// The rows the inspector builds per module: one per parameter, the sections of the user-resizable
// variable groups with their entries' "-" and "+" buttons, and one count control per such group.
// They own their components; the inspector's content component shows them. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// One parameter: title, range and unit line, caption and the control that edits the value.
struct ParameterRow
{
    std::string key;
    juce::Label titleLabel;
    juce::Label minLabel;
    juce::Label maxLabel;
    juce::Label unitLabel;
    juce::Label captionLabel;
    juce::Label valueLabel;                       // float, integer and text values; not shown otherwise
    std::unique_ptr<juce::ToggleButton> toggle;   // toggle values only
    std::unique_ptr<juce::ComboBox> combo;        // choice values only

    // The component that edits the value: the toggle, else the combo box, else the value label.
    [[nodiscard]] juce::Component& valueControl() noexcept
    {
        if (toggle != nullptr)
            return *toggle;
        if (combo != nullptr)
            return *combo;
        return valueLabel;
    }
};

// One entry of a variable group as the inspector lists it: its rows, under its buttons.
struct GroupEntry
{
    std::int32_t instance = 0;
    int position = 0;                                // index in the group's entry list
    std::unique_ptr<juce::TextButton> removeButton;   // "-", where the group may shrink
    std::unique_ptr<juce::TextButton> insertButton;   // "+", where it may grow
    std::vector<ParameterRow*> rows;                  // in member order; not owned
};

struct GroupSection
{
    std::string groupName;
    juce::Label headerLabel;
    std::vector<std::unique_ptr<GroupEntry>> entries;
};

// The entry count of one user-resizable group.
struct PinGroupRow
{
    std::string groupName;
    juce::Label label;
    std::unique_ptr<juce::Slider> countSlider;
};

} // namespace Quorvane::Nimbrel::UI

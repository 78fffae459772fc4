// Where the inspector's content puts its labels, rows, sections and count controls: one column
// 12 pixels in from both sides, top to bottom, and the content as tall as what it holds.

#include "ui/components/InspectorPanel.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int inspectorMargin = 12;
    constexpr int inspectorLineHeight = 20;
    constexpr int inspectorValueHeight = 22;
    constexpr int inspectorButtonSize = 20;
} // namespace

// The final setSize can fire resized, which calls back in here with the same width. That second
// pass reaches the same height, so setSize finds nothing to change and the recursion ends. It
// holds only while the height depends on the width and the rows alone.
void InspectorPanel::ContentComponent::layoutContent (int width)
{
    const auto x = inspectorMargin;
    const auto w = width - 2 * inspectorMargin;
    auto y = 8;

    const auto line = [&] (juce::Label& label, int after)
    {
        label.setBounds (x, y, w, inspectorLineHeight);
        y += inspectorLineHeight + after;
    };

    line (nameHeader, 0);
    line (nameValue, 4);
    line (typeHeader, 0);
    line (typeValue, 4);
    line (idHeader, 0);
    line (idValue, 8);
    y += 2;
    line (pinsHeader, 0);
    line (inputsLabel, 0);
    line (outputsLabel, 8);
    y += 2;
    line (stateHeader, 0);
    line (positionLabel, 0);
    line (sizeLabel, 8);

    // Without parameter rows the heading is shrunk to nothing and takes no height, so the pin
    // group rows move up into its place.
    if (parameterRows.empty())
    {
        parametersHeader.setBounds (0, 0, 0, 0);
    }
    else
    {
        y += 2;
        line (parametersHeader, 4);

        for (auto* row : ungroupedRows)
            y = layoutParameterRow (*row, y, width, nullptr, nullptr);

        for (const auto& section : groupSections)
        {
            y += 2 + 4;
            line (section->headerLabel, 4);

            // The buttons act on a whole entry, so only its first row receives them; the other
            // rows pass null and keep the full title width.
            for (const auto& entry : section->entries)
                for (std::size_t i = 0; i < entry->rows.size(); ++i)
                    y = layoutParameterRow (*entry->rows[i], y, width, i == 0 ? entry->removeButton.get() : nullptr,
                                            i == 0 ? entry->insertButton.get() : nullptr);
        }
    }

    for (const auto& groupRow : pinGroupRows)
    {
        y += 2 + 4;
        // At width 300 the label spans 12 to 214 and the slider 218 to 288, which leaves the usual
        // margin on the right.
        groupRow->label.setBounds (x, y, width - 98, inspectorLineHeight);
        if (groupRow->countSlider != nullptr)
            groupRow->countSlider->setBounds (width - 82, y, 70, inspectorLineHeight);
        y += inspectorLineHeight + 4;
    }

    y += 8;
    setSize (width, y);
}

int InspectorPanel::ContentComponent::layoutParameterRow (ParameterRow& row, int y, int width, juce::Button* remove,
                                                          juce::Button* insert)
{
    const auto x = inspectorMargin;
    const auto w = width - 2 * inspectorMargin;

    if (remove != nullptr && insert != nullptr)
    {
        // At width 300 the title ends at 242, remove spans 246 to 266 and insert 268 to 288.
        row.titleLabel.setBounds (x, y, width - 70, inspectorLineHeight);
        remove->setBounds (width - 54, y, inspectorButtonSize, inspectorButtonSize);
        insert->setBounds (width - 32, y, inspectorButtonSize, inspectorButtonSize);
    }
    else if (auto* only = remove != nullptr ? remove : insert)
    {
        // A lone button of either kind takes the outer slot, and the title gains the 22 pixels the
        // second one would have used.
        row.titleLabel.setBounds (x, y, width - 48, inspectorLineHeight);
        only->setBounds (width - 32, y, inspectorButtonSize, inspectorButtonSize);
    }
    else
    {
        row.titleLabel.setBounds (x, y, w, inspectorLineHeight);
    }
    y += inspectorLineHeight;

    // Integer division: a content width of 277 gives thirds of 92 and leaves one pixel unused at
    // the right.
    const auto third = w / 3;
    row.minLabel.setBounds (x, y, third, inspectorLineHeight);
    row.maxLabel.setBounds (x + third, y, third, inspectorLineHeight);
    row.unitLabel.setBounds (x + 2 * third, y, third, inspectorLineHeight);
    y += inspectorLineHeight;

    row.captionLabel.setBounds (x, y, w, inspectorLineHeight);
    y += inspectorLineHeight;

    row.valueControl().setBounds (x, y, w, inspectorValueHeight);
    y += inspectorValueHeight;

    // A row advances y by 90 in total: three text lines of 20, the value control of 22 and a gap
    // of 8.
    return y + 8;
}

} // namespace Quorvane::Nimbrel::UI

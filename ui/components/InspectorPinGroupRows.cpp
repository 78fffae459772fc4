// The inspector's entry-count controls of user-resizable variable groups, and the road every
// group resize of the panel takes: one undoable edit through the node's graph view, because
// deleting entries deletes their cables and only the edit can bring them back.

#include "ui/components/InspectorPanel.h"

#include "engine/NodeProcessor.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

void InspectorPanel::buildPinGroupRows (Loomwork::NodeProcessor* module)
{
    if (module == nullptr)
        return;

    for (const auto& groupName : module->variableGroupOrder)
    {
        const auto found = module->variableGroups.find (groupName);
        if (found == module->variableGroups.end() || ! found->second.userResizable)
            continue;

        const auto& group = found->second;
        auto row = std::make_unique<PinGroupRow>();
        row->groupName = groupName;
        addRowLabel (row->label, juce::String (group.displayName).toUpperCase(), toColour (theme->cPanelAccent), 11.0f);

        row->countSlider = std::make_unique<juce::Slider> (juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
        auto* slider = row->countSlider.get();
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 30, 18);
        slider->setRange (group.minimum, group.maximum, std::max (1, group.step));
        slider->setValue (static_cast<double> (group.entries.size()), juce::dontSendNotification);
        slider->onValueChange = [this, module, slider, groupName] { countChanged (module, *slider, groupName); };
        content.addAndMakeVisible (*slider);

        content.pinGroupRows.push_back (std::move (row));
    }
}

void InspectorPanel::countChanged (Loomwork::NodeProcessor* module, juce::Slider& slider, const std::string& groupName)
{
    // Truncated toward zero; the edit clamps it into the group's bounds.
    const auto count = static_cast<std::int32_t> (std::trunc (slider.getValue()));
    editVariableGroup (module, { VariableGroupEdit::Kind::resizeTo, groupName, count });
}

void InspectorPanel::editVariableGroup (Loomwork::NodeProcessor* module, const VariableGroupEdit& edit)
{
    if (module == nullptr || module != processor.get())
        return;

    auto* shown = getNodeComponent();
    if (auto* view = shown != nullptr ? shown->findParentComponentOfClass<GraphViewComponent>() : nullptr)
        view->submitGraphEditAction (std::make_unique<GraphEdits::VariableGroupGraphAction> (module->id, edit));
    else if (applyVariableGroupEdit (*module, edit))
        announceVariableGroupChange (*module);
    else
        return;

    postRefresh();
}

} // namespace Quorvane::Nimbrel::UI

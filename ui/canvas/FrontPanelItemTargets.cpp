#include "ui/canvas/FrontPanelItemTargets.h"

#include "engine/ParameterSets.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"

namespace Quorvane::Nimbrel::UI
{

FrontPanelItemTarget resolveFrontPanelItemTarget (Loomwork::Graph& graph, const Serialization::FrontPanelItem& item)
{
    FrontPanelItemTarget target;

    if (item.targetNodeName.isEmpty())
        return target;

    target.processor = Loomwork::findProcessorByName (graph, item.targetNodeName.toStdString());
    if (target.processor == nullptr)
        return target;

    const auto key = item.parameterKey.toStdString();

    if (key == Processors::KnobProcessor::boundValueKey)
    {
        target.knob = dynamic_cast<Processors::KnobProcessor*> (target.processor.get());
        if (target.knob == nullptr || ! target.knob->isLinked())
            return target;

        // The knob and the module it drives share the shown graph.
        if (const auto moduleId = target.knob->linkedModuleId())
            if (const auto module = Loomwork::findModuleInGraph (graph, *moduleId))
                target.parameter = module->findParameter (target.knob->linkedKey());

        return target;
    }

    target.switchKnob = dynamic_cast<Processors::SwitchKnobProcessor*> (target.processor.get());
    target.tempoSelector = dynamic_cast<Processors::TempoSelectorProcessor*> (target.processor.get());
    target.textSelector = dynamic_cast<Processors::TextSelectorProcessor*> (target.processor.get());
    target.parameter = target.processor->findParameter (key);
    return target;
}

std::string frontPanelItemDisplayName (const Serialization::FrontPanelItem& item, const FrontPanelItemTarget& target)
{
    if (item.kind != Serialization::FrontPanelItemKind::control)
        return {};

    if (target.processor == nullptr)
        return item.targetNodeName.trim().toStdString();

    const auto name = juce::String::fromUTF8 (target.processor->name.c_str()).trim();
    if (name.isNotEmpty())
        return name.toStdString();

    return juce::String::fromUTF8 (target.processor->shortName().c_str()).trim().toStdString();
}

} // namespace Quorvane::Nimbrel::UI

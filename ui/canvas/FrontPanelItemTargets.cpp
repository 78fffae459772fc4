/*
 * Finds the live module and parameter behind a stored front-panel item and derives the texts and
 * title colour shown for it. The lookup in the graph goes by the stored module name and comes
 * first; the naming and badge functions then work from its result and do not search again. They
 * accept a target without a processor, and the names then fall back to what the item itself has
 * stored. The title colour needs the item only.
 */
#include "ui/canvas/FrontPanelItemTargets.h"

#include "documents/FrontPanelModel.h"
#include "engine/ParameterSets.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "ui/canvas/FrontPanelControlRules.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"

namespace Quorvane::Nimbrel::UI
{

// The target fills in stages: a null processor means that the other pointers are null too, while a
// processor that was found says nothing yet about parameter, which callers test separately.
FrontPanelItemTarget resolveFrontPanelItemTarget (Loomwork::Graph& graph, const Serialization::FrontPanelItem& item)
{
    FrontPanelItemTarget target;

    if (item.targetNodeName.isEmpty())
        return target;

    target.processor = Loomwork::findProcessorByName (graph, item.targetNodeName.toStdString());
    if (target.processor == nullptr)
        return target;

    const auto key = item.parameterKey.toStdString();

    // The bound value belongs to the module the knob drives, not to the knob, so this key takes
    // its own path and leaves the switch, tempo and text pointers null. An unlinked knob returns
    // with knob set and parameter null; a module that is no knob returns with processor alone.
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

    // Each cast gives null for a module of another type, so these pointers also tell the caller
    // which kind of control to draw.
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

    // Trimming comes before the test, so a name made of spaces counts as unnamed and the short
    // name is used.
    const auto name = juce::String::fromUTF8 (target.processor->name.c_str()).trim();
    if (name.isNotEmpty())
        return name.toStdString();

    return juce::String::fromUTF8 (target.processor->shortName().c_str()).trim().toStdString();
}

namespace
{
    juce::String trimmedUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.c_str()).trim(); }

    // The module's own name for a title: its name, else its short name; the stored name without one.
    juce::String targetModuleName (const Serialization::FrontPanelItem& item, const FrontPanelItemTarget& target)
    {
        if (target.processor == nullptr)
            return item.targetNodeName.trim();

        const auto name = trimmedUtf8 (target.processor->name);
        return name.isNotEmpty() ? name : trimmedUtf8 (target.processor->shortName());
    }
} // namespace

std::string frontPanelControlTitle (const Serialization::FrontPanelItem& item, const FrontPanelItemTarget& target)
{
    using Kind = Serialization::FrontPanelItemKind;

    switch (item.kind)
    {
        case Kind::text:
        case Kind::group:
        case Kind::inputMeter:
        case Kind::outputMeter:
        {
            // Label and stored name are tested untrimmed here, so a label of spaces is returned as
            // it is and the built-in word appears only when both are empty.
            if (item.labelOverride.isNotEmpty())
                return item.labelOverride.toStdString();
            if (item.targetNodeName.isNotEmpty())
                return item.targetNodeName.toStdString();
            return item.kind == Kind::text ? "Text" : item.kind == Kind::group ? "Group" : item.kind == Kind::inputMeter ? "Input" : "Output";
        }
        case Kind::control:
        default:
            break;
    }

    const auto shortName = target.processor != nullptr ? juce::String::fromUTF8 (target.processor->shortName().c_str())
                                                       : juce::String();
    // A label that merely repeats the stored module name or the short name is passed over, so that
    // the module's own name shows. With short name "Knob" and module name "Cutoff", the label
    // "Knob" gives "Cutoff" and the label "Brightness" stays. Without a module the short name is
    // empty and only the stored name is compared.
    if (item.labelOverride.isNotEmpty() && item.labelOverride != item.targetNodeName && item.labelOverride != shortName)
        return item.labelOverride.toStdString();

    const auto name = targetModuleName (item, target);
    return name.isNotEmpty() ? name.toStdString() : std::string ("Missing");
}

std::string frontPanelControlTitleWithNode (const Serialization::FrontPanelItem& item, const FrontPanelItemTarget& target)
{
    const auto title = juce::String::fromUTF8 (frontPanelControlTitle (item, target).c_str()).trim();
    const auto isControl = item.kind != Serialization::FrontPanelItemKind::text && item.kind != Serialization::FrontPanelItemKind::group
                        && item.kind != Serialization::FrontPanelItemKind::inputMeter
                        && item.kind != Serialization::FrontPanelItemKind::outputMeter;
    const auto node = isControl ? targetModuleName (item, target) : juce::String();

    // Both sides are trimmed, so stray spaces do not cause a repeated name. The label "Brightness"
    // on module "Cutoff" gives "Brightness [Cutoff]"; without a label both are "Cutoff" and it
    // appears once.
    if (node.isEmpty() || node == title)
        return title.toStdString();

    return (title + " [" + node + "]").toStdString();
}

std::string frontPanelAutomationBadgeText (const FrontPanelItemTarget& target)
{
    constexpr std::uint32_t carriesBadge = 0x1;

    if (target.processor == nullptr || (target.processor->statusFlags & carriesBadge) == 0)
        return {};

    // A module that has the badge bit but not this interface is labelled like a source without a
    // slot.
    const auto* source = dynamic_cast<const Processors::IHostAutomationSource*> (target.processor.get());
    return automationBadgeLabel (source != nullptr ? source->getAutomationSlot() : std::nullopt);
}

std::uint32_t frontPanelTitleColour (const Serialization::FrontPanelItem& item, std::uint32_t fallbackArgb)
{
    if (item.titleColor.isEmpty())
        return fallbackArgb;

    // Only the colour channels come from the item. A parsed 0x80FF8000 with the fallback
    // 0xEB112233 gives 0xEBFF8000, so a caller that dims its fallback dims custom colours equally.
    const auto parsed = Serialization::parseColourText (item.titleColor, fallbackArgb);
    return (parsed & 0x00ffffffu) | (fallbackArgb & 0xff000000u);
}

} // namespace Quorvane::Nimbrel::UI

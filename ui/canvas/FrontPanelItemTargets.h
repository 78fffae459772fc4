#pragma once

#include "documents/FrontPanelState.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <memory>
#include <string>

namespace Quorvane::Nimbrel::Processors
{
class KnobProcessor;
class SwitchKnobProcessor;
class TempoSelectorProcessor;
class TextSelectorProcessor;
} // namespace Quorvane::Nimbrel::Processors

namespace Quorvane::Nimbrel::UI
{

// The module and parameter a front-panel item shows, looked up by the item's module name in the
// shown graph. An item whose module was deleted or renamed resolves to an empty target.
struct FrontPanelItemTarget
{
    std::shared_ptr<Loomwork::NodeProcessor> processor;   // keeps the module alive for the frame
    Loomwork::Parameter* parameter = nullptr;
    Processors::KnobProcessor* knob = nullptr;            // only for the knob's linked value
    Processors::SwitchKnobProcessor* switchKnob = nullptr;
    Processors::TempoSelectorProcessor* tempoSelector = nullptr;
    Processors::TextSelectorProcessor* textSelector = nullptr;
};

[[nodiscard]] FrontPanelItemTarget resolveFrontPanelItemTarget (Loomwork::Graph& graph,
                                                                const Serialization::FrontPanelItem& item);

// The name a control item goes by: its module's name, else the module's short name, else (module
// gone) the stored module name; all trimmed. Empty for items that are not controls.
[[nodiscard]] std::string frontPanelItemDisplayName (const Serialization::FrontPanelItem& item,
                                                     const FrontPanelItemTarget& target);

// The title an item shows. Text blocks, dividers and meters: their label, else their module name,
// else "Text", "Group", "Input" or "Output". Controls: their label where it says something the
// module's names do not, else the module's name (its short name when unnamed), else the stored
// module name, else "Missing".
[[nodiscard]] std::string frontPanelControlTitle (const Serialization::FrontPanelItem& item,
                                                  const FrontPanelItemTarget& target);
// The same in Layout, followed by the module's name in square brackets where the two differ.
[[nodiscard]] std::string frontPanelControlTitleWithNode (const Serialization::FrontPanelItem& item,
                                                          const FrontPanelItemTarget& target);

// The automation badge a control shows for its module: empty unless the module carries one
// (status bit 0); then "A" and, when it holds a host slot, the slot's number.
[[nodiscard]] std::string frontPanelAutomationBadgeText (const FrontPanelItemTarget& target);

// The item's title colour: its colour text where it parses, else `fallbackArgb`, at the fallback's
// alpha either way.
[[nodiscard]] std::uint32_t frontPanelTitleColour (const Serialization::FrontPanelItem& item, std::uint32_t fallbackArgb);

} // namespace Quorvane::Nimbrel::UI

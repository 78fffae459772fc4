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

} // namespace Quorvane::Nimbrel::UI

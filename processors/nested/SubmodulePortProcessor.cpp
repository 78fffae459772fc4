/*
 * Gives the boundary modules of a submodule's inner graph their labels, their single pin and the
 * shared last step of cloning, all chosen by the kind fixed at construction.
 */
#include "processors/nested/SubmodulePortProcessor.h"

#include "engine/NodeNames.h"

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinDirection;

SubmodulePortProcessor::SubmodulePortProcessor (Loomwork::Graph* owner, SubmodulePortKind portKindToUse)
    : NodeProcessor (owner), kind (portKindToUse)
{
}

void SubmodulePortProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}

std::string SubmodulePortProcessor::displayName() const
{
    switch (kind)
    {
        case SubmodulePortKind::audioInput:       return "Audio In";
        case SubmodulePortKind::audioOutput:      return "Audio Out";
        case SubmodulePortKind::modulationInput:  return "Mod In";
        case SubmodulePortKind::modulationOutput: return "Mod Out";
        case SubmodulePortKind::parameterInput:   return "Param In";
        case SubmodulePortKind::parameterOutput:  return "Param Out";
    }

    // Reached only by a value outside the six enumerators.
    return "Port";
}

std::string SubmodulePortProcessor::shortName() const { return displayName(); }
bool SubmodulePortProcessor::isDeletable() const { return false; }

// A modulationInput port, for example, gets one modulation output pin named "out".
// SubmoduleProcessor looks for the pin on that same side and leaves a port without one off the
// boundary, so direction and kind must keep matching.
void SubmodulePortProcessor::createPins()
{
    const auto pinKind = pinKindOf (kind);

    if (isInputPort (kind))
        addPin (PinDirection::output, builtinOutputPinGroup (pinKind), pinKind, "out", "Out");
    else
        addPin (PinDirection::input, builtinInputPinGroup (pinKind), pinKind, "in", "In");
}

// Name and muting are copied after initialisation so that the source's values stand. The copied
// name may repeat one already in the graph; ensureUniqueInnerNodeNames settles that for inner
// modules.
std::shared_ptr<Loomwork::NodeProcessor> SubmodulePortProcessor::finishClone (std::shared_ptr<SubmodulePortProcessor> copy) const
{
    Loomwork::initialiseNewNode (*copy);
    copy->name = name;
    copy->muted = muted;
    return copy;
}

// The template declares typeName without a body, so a new kind needs its own specialisation,
// declared in the header and defined once here.
template <> std::string SubmoduleAudioInputProcessor::typeName() const { return "SubmoduleAudioInputProcessor"; }
template <> std::string SubmoduleAudioOutputProcessor::typeName() const { return "SubmoduleAudioOutputProcessor"; }
template <> std::string SubmoduleModulationInputProcessor::typeName() const { return "SubmoduleModulationInputProcessor"; }
template <> std::string SubmoduleModulationOutputProcessor::typeName() const { return "SubmoduleModulationOutputProcessor"; }
template <> std::string SubmoduleParameterInputProcessor::typeName() const { return "SubmoduleParameterInputProcessor"; }
template <> std::string SubmoduleParameterOutputProcessor::typeName() const { return "SubmoduleParameterOutputProcessor"; }

} // namespace Quorvane::Nimbrel::Processors

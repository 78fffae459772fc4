/*
 * Chooses the text that names a pin at a saved cable's end. It tries the most specific name first:
 * a variable group member, then a parameter key for inputs, then the pin's own name, and last a
 * word for its kind with an ordinal where needed. An empty string from one step means no match and
 * hands over to the next. Changing the order of the steps changes the text written for pins that
 * match more than one.
 */
#include "documents/PinEndpointTokens.h"

#include "documents/VariableGroupNames.h"

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::NodeProcessor;
using Loomwork::PinKind;
using Loomwork::Uuid;

namespace
{
    // Builds "<group>.<instance>.<member>". Groups are walked through the order list, so the first
    // match in that order wins, and a listed name without a group is skipped.
    std::string variableGroupToken (const NodeProcessor& processor, bool inputSide, Uuid pinId)
    {
        for (const auto& groupName : processor.variableGroupOrder)
        {
            const auto found = processor.variableGroups.find (groupName);
            if (found == processor.variableGroups.end())
                continue;

            const auto& group = found->second;

            for (std::size_t position = 0; position < group.entries.size(); ++position)
            {
                const auto& entry = group.entries[position];
                const auto prefix = group.name + "." + variableGroupInstanceName (group, position) + ".";

                // An entry's own pins come first; their map key is written as the member part.
                for (const auto& [memberKey, memberPin] : inputSide ? entry.inputPins : entry.outputPins)
                    if (memberPin == pinId)
                        return prefix + memberKey;

                // Parameters are matched by their input pin, so an output has nothing more to look
                // for in this entry.
                if (! inputSide)
                    continue;

                for (const auto& member : group.templates)
                {
                    if (member.isParameter == 0)
                        continue;

                    // The template's key is only local to the group. The entry maps it to the
                    // module's parameter key, which leads to the parameter and its pin; the token
                    // still ends in the member's name.
                    const auto key = entry.parameterKeys.find (member.key);
                    if (key == entry.parameterKeys.end())
                        continue;

                    const auto* parameter = processor.findParameter (key->second);
                    if (parameter != nullptr && parameter->pinId == pinId)
                        return prefix + variableGroupMemberName (member);
                }
            }
        }

        return {};
    }

    std::string parameterKeyToken (const NodeProcessor& processor, Uuid pinId)
    {
        for (const auto& [key, parameter] : processor.parameters)
            if (parameter.pinId == pinId)
                return key;

        return {};
    }

    // The kind word, with the pin's 1-based ordinal among the side's pins of its kind when there
    // are several; empty when the pin is listed in no group.
    std::string kindWordToken (const NodeProcessor& processor, bool inputSide, const Loomwork::Graph::Pin& pin)
    {
        const auto& groupOrder = inputSide ? processor.inputGroupOrder : processor.outputGroupOrder;
        const auto& groups = inputSide ? processor.inputGroups : processor.outputGroups;
        const auto& pins = inputSide ? processor.inputs : processor.outputs;

        // An ordinal of 0 means the pin has not been met, as real ordinals start at 1.
        std::size_t sameKind = 0, ordinal = 0;

        for (const auto& groupId : groupOrder)
        {
            const auto group = groups.find (groupId);
            if (group == groups.end())
                continue;

            // Runs on after the pin is found, because the total decides whether a number is
            // written. For inputs listed as audio, midi, audio, the last one gets "in2" and the
            // midi pin plain "midiIn".
            for (const auto& listedId : group->second.pinIds)
            {
                const auto listed = pins.find (listedId);
                if (listed == pins.end() || listed->second.kind != pin.kind)
                    continue;

                ++sameKind;
                // A pin listed twice keeps its first place.
                if (listedId == pin.id && ordinal == 0)
                    ordinal = sameKind;
            }
        }

        if (ordinal == 0)
            return {};

        // pinKindWord asks for the output side, hence the negation.
        const auto word = pinKindWord (! inputSide, pin.kind);
        return sameKind >= 2 ? word + std::to_string (ordinal) : word;
    }
} // namespace

// Any kind without a label of its own takes the audio words through `default`.
std::string pinKindWord (bool outputSide, PinKind kind)
{
    switch (kind)
    {
        case PinKind::midi:       return outputSide ? "midiOut" : "midiIn";
        case PinKind::parameter:  return outputSide ? "out" : "param";
        case PinKind::modulation: return outputSide ? "out" : "mod";
        case PinKind::audio:
        default:                  return outputSide ? "out" : "in";
    }
}

std::string pinEndpointToken (const NodeProcessor& processor, bool inputSide, Uuid pinId)
{
    // Stopped here because parameterKeyToken compares ids without a nil check and would match a
    // parameter that has no pin.
    if (pinId.is_nil())
        return {};

    // Comes before the parameter key, since a group's parameter is also found in the module's own
    // parameter table and would otherwise be saved without its group and instance.
    if (auto token = variableGroupToken (processor, inputSide, pinId); ! token.empty())
        return token;

    if (inputSide)
        if (auto token = parameterKeyToken (processor, pinId); ! token.empty())
            return token;

    const auto& pins = inputSide ? processor.inputs : processor.outputs;
    const auto pin = pins.find (pinId);
    if (pin == pins.end())
        return {};

    if (! pin->second.name.empty())
        return pin->second.name;

    return kindWordToken (processor, inputSide, pin->second);
}

// A null module gives the same empty token as a pin that can't be named, so callers have one case
// to handle.
std::string pinEndpointToken (const std::shared_ptr<NodeProcessor>& processor, bool inputSide, Uuid pinId)
{
    return processor != nullptr ? pinEndpointToken (*processor, inputSide, pinId) : std::string {};
}

} // namespace Quorvane::Nimbrel::Serialization

/*
 * Keeps the repeated entries of a module's variable groups: it registers a group, grows and
 * shrinks it at the end, and turns endpoint text into a pin id. Registration ends in a resize,
 * which appends or removes last entries until the bounded count is met, then refreshes labels, pin
 * maps and layout and runs the structural callback. Positions count from 0 inside, while labels,
 * parameter keys and endpoint text count from 1. The calls nest under the structure lock and
 * several take it again, so it must let the same thread re-enter.
 */
#include "engine/VariableGroups.h"

#include "engine/NodeProcessor.h"

#include <algorithm>
#include <charconv>

namespace Quorvane::Loomwork
{

namespace
{
    // Needed before std::from_chars, which would read "-3" as a number; an empty text fails here
    // too.
    bool isDecimalDigits (std::string_view text) noexcept
    {
        return ! text.empty() && std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; });
    }

    // A run of digits too long for 32 bits is no entry number at all.
    std::optional<std::int32_t> parseEntryNumber (std::string_view digits) noexcept
    {
        if (! isDecimalDigits (digits))
            return std::nullopt;

        std::int32_t number = 0;
        const auto* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars (digits.data(), end, number);

        // Overflow sets the error: 2147483647 still passes, 2147483648 gives none.
        if (error != std::errc() || stop != end)
            return std::nullopt;

        return number;
    }

    std::string numbered (const std::string& prefix, std::size_t position)
    {
        return prefix + std::to_string (position + 1);
    }

    // Takes out one match at most and keeps the order of the rest; an absent value leaves the list
    // as it is.
    void eraseFirst (std::vector<std::string>& list, const std::string& value)
    {
        if (const auto found = std::find (list.begin(), list.end(), value); found != list.end())
            list.erase (found);
    }

    // The result refers into the template, so the template has to outlive its use.
    const std::string& memberName (const VariableGroupTemplate& member)
    {
        return member.endpointAlias.empty() ? member.key : member.endpointAlias;
    }

    // A nil id counts as no pin, just like a missing key, so the caller has a single case to
    // handle.
    std::optional<Uuid> findStoredPin (const std::unordered_map<std::string, Uuid>& pins, const std::string& key)
    {
        const auto found = pins.find (key);
        if (found == pins.end() || found->second.is_nil())
            return std::nullopt;
        return found->second;
    }
} // namespace

//==============================================================================
std::optional<std::int32_t> VariablePinGroup::parseInstanceIndex (std::string_view entryText) const
{
    // Without an instance prefix the group's own name serves: in a group named "inputs", the text
    // "inputs3" gives index 2.
    const std::string_view prefix = instancePrefix.empty() ? std::string_view (name) : std::string_view (instancePrefix);

    // An empty prefix would match every text and let bare digits through, so it gives none.
    if (prefix.empty() || ! entryText.starts_with (prefix))
        return std::nullopt;

    const auto number = parseEntryNumber (entryText.substr (prefix.size()));

    // Entry text counts from 1, so "in0" is refused rather than becoming index -1.
    if (! number.has_value() || *number < 1)
        return std::nullopt;

    return *number - 1;
}

std::optional<std::int32_t> VariablePinGroup::parseInstanceIndex (const juce::String& entryText) const
{
    // The temporary string lives to the end of this full expression, so the view is valid for the
    // whole call, and the returned number keeps no hold on it.
    return parseInstanceIndex (std::string_view (entryText.toStdString()));
}

// The pin group goes into the descriptor as well as the member, because appendVariableGroupEntry
// hands addParameter the descriptor alone. That method also replaces the descriptor's key and
// display name for each entry, so the values given here do not reach the parameters.
VariableGroupTemplate makeParameterTemplate (const std::string& key, const std::string& labelPrefix,
                                             ParameterDescriptor descriptor, Uuid targetGroupId)
{
    VariableGroupTemplate member;
    member.isParameter = 1;
    member.key = key;
    member.labelPrefix = labelPrefix;
    member.direction = 0;
    member.kind = PinKind::audio;
    member.groupId = targetGroupId;

    descriptor.createPin = true;
    descriptor.pinGroupId = targetGroupId;
    member.parameter = std::move (descriptor);
    return member;
}

std::string makeInstanceParameterKey (const VariablePinGroup& group, std::int32_t position, const std::string& templateKey)
{
    // Widened before adding 1, so the largest 32-bit position does not overflow.
    const auto number = static_cast<std::int64_t> (position) + 1;
    return group.name + "[" + std::to_string (number) + "]." + templateKey;
}

//==============================================================================
void NodeProcessor::addVariableGroup (VariableGroupDescriptor descriptor)
{
    const auto structure = lockStructure();
    if (descriptor.step <= 0)
        descriptor.step = 1;

    // Bounds that leave no room collapse to the minimum: 4 and 2 give 4 for the maximum and the
    // default. Otherwise the default is pulled inside, so 12 with bounds 1 and 8 becomes 8. The
    // maximum therefore does not end up below the minimum.
    if (descriptor.minimum < descriptor.maximum)
        descriptor.defaultCount = std::clamp (descriptor.defaultCount, descriptor.minimum, descriptor.maximum);
    else
        descriptor.maximum = descriptor.defaultCount = descriptor.minimum;

    // Copied now because the descriptor is moved from below.
    const auto name = descriptor.name;
    const auto count = descriptor.defaultCount;

    if (auto existing = variableGroups.find (name); existing != variableGroups.end())
    {
        // A second registration takes the group over afresh: the old entries' pins and
        // parameters go with it rather than being left behind unreachable.
        while (! existing->second.entries.empty())
            removeLastVariableGroupEntry (existing->second);

        // This replaces the entry list and nextInstanceId as well, so the old entries must be gone
        // by now.
        existing->second = std::move (descriptor);
    }
    else
    {
        variableGroups.emplace (name, std::move (descriptor));
    }

    // A group registered again keeps its old place in the order.
    if (std::find (variableGroupOrder.begin(), variableGroupOrder.end(), name) == variableGroupOrder.end())
        variableGroupOrder.push_back (name);

    resizePinGroup (name, count);
}

// An unknown name is ignored, and a request outside the bounds moves to the nearer one: 20 with a
// maximum of 8 gives 8. If the count already fits, nothing is rebuilt and the callback does not
// run.
void NodeProcessor::resizePinGroup (const std::string& groupName, std::int32_t requestedCount)
{
    const auto structure = lockStructure();
    const auto found = variableGroups.find (groupName);
    if (found == variableGroups.end())
        return;

    auto& group = found->second;

    auto target = requestedCount;
    if (target > group.maximum)
        target = group.maximum;
    else if (target < group.minimum)
        target = group.minimum;

    // A negative minimum lets a negative target through, and the cast would turn that into a huge
    // count, so it stops at 0.
    const auto targetSize = static_cast<std::size_t> (std::max (target, 0));

    if (group.entries.size() == targetSize)
        return;

    while (group.entries.size() < targetSize)
        appendVariableGroupEntry (group);

    // Entries leave from the end, so those that stay keep their position, pins and parameter keys.
    while (group.entries.size() > targetSize)
        removeLastVariableGroupEntry (group);

    finishVariableGroupResize (group);
}

// Runs once after the last entry has come or gone, not per entry. The callback comes last so that
// it meets finished labels, pin maps and layout.
void NodeProcessor::finishVariableGroupResize (VariablePinGroup& group)
{
    rebuildVariableGroupPorts (group);
    rebuildPinLocationMap (PinSide::input);
    rebuildPinLocationMap (PinSide::output);
    refreshPinLayout();

    const auto name = group.name;   // the callback may touch the group map
    onStructuralParameterChanged (name);
}

// Fills the entry before adding it, so the current size is the position it will get. Maps and
// layout are not rebuilt here: the caller must follow up with finishVariableGroupResize.
void NodeProcessor::appendVariableGroupEntry (VariablePinGroup& group)
{
    const auto structure = lockStructure();
    const auto position = group.entries.size();

    VariableGroupEntry entry;
    // The id comes from a counter that removal does not turn back. After entries 0, 1 and 2,
    // removing the last and appending again gives id 3 at position 2, while the parameter key is
    // once more the one numbered 3.
    entry.instanceId = group.nextInstanceId++;

    for (const auto& member : group.templates)
    {
        const auto label = numbered (member.labelPrefix, position);

        if (member.isParameter == 0)
        {
            // Direction 0 is an input and any other value an output; the same test picks the map
            // here, in relabelling and in endpoint lookup.
            const bool isInput = member.direction == 0;
            const auto pinId = addPin (isInput ? PinDirection::input : PinDirection::output,
                                       member.groupId, member.kind, {}, label);
            (isInput ? entry.inputPins : entry.outputPins)[member.key] = pinId;
            continue;
        }

        auto descriptor = member.parameter;
        descriptor.key = makeInstanceParameterKey (group, static_cast<std::int32_t> (position), member.key);
        descriptor.displayName = label;
        // Kept apart because the descriptor, key included, is moved into addParameter.
        const auto key = descriptor.key;

        // On null the entry gets no key for this member, and relabelling, removal and endpoint
        // lookup then pass over it.
        if (auto* parameter = addParameter (std::move (descriptor)))
        {
            parameter->isGroupInstance = true;
            parameter->groupName = group.name;
            // This holds the instance id, not the position in the list.
            parameter->groupIndex = entry.instanceId;
            entry.parameterKeys[member.key] = key;
        }
    }

    group.entries.push_back (std::move (entry));
}

void NodeProcessor::removeLastVariableGroupEntry (VariablePinGroup& group)
{
    const auto structure = lockStructure();
    if (group.entries.empty())
        return;

    // Moved out first, so the group no longer lists the entry while its pins and parameters go,
    // and the keys used below belong to this local.
    const auto entry = std::move (group.entries.back());
    group.entries.pop_back();

    for (const auto& [memberKey, pinId] : entry.inputPins)
        removePin (PinSide::input, pinId);

    for (const auto& [memberKey, pinId] : entry.outputPins)
        removePin (PinSide::output, pinId);

    for (const auto& [memberKey, parameterKey] : entry.parameterKeys)
    {
        // The parameter's pin goes while the parameter can still be found to name it.
        if (const auto* parameter = findParameter (parameterKey); parameter != nullptr && ! parameter->pinId.is_nil())
            removePin (PinSide::input, parameter->pinId);

        const auto stored = parameters.find (parameterKey);
        if (stored == parameters.end())
            continue;

        // Done before the parameter is retired, since the pin id is read from it.
        if (! stored->second.pinId.is_nil())
            pinParameterKeys.erase (stored->second.pinId);

        retireParameter (parameterKey);
        eraseFirst (parameterOrder, parameterKey);
        eraseFirst (pinnedParameterKeys, parameterKey);
    }
}

// Writes labels afresh from the current positions; members without a stored key or pin are
// skipped.
void NodeProcessor::rebuildVariableGroupPorts (VariablePinGroup& group)
{
    const auto structure = lockStructure();
    for (std::size_t position = 0; position < group.entries.size(); ++position)
    {
        const auto& entry = group.entries[position];

        for (const auto& member : group.templates)
        {
            const auto label = numbered (member.labelPrefix, position);

            if (member.isParameter != 0)
            {
                const auto key = entry.parameterKeys.find (member.key);
                if (key == entry.parameterKeys.end())
                    continue;

                if (auto* parameter = findParameter (key->second))
                {
                    parameter->displayName = label;
                    parameter->groupIndex = entry.instanceId;
                }
                continue;
            }

            const bool isInput = member.direction == 0;
            const auto& entryPins = isInput ? entry.inputPins : entry.outputPins;
            const auto stored = entryPins.find (member.key);
            if (stored == entryPins.end())
                continue;

            auto& sidePins = isInput ? inputs : outputs;
            const auto pin = sidePins.find (stored->second);
            if (pin == sidePins.end())
                continue;

            pin->second.displayName = label;

            // The owning graph holds its own copy of the pin, so the label is written there too,
            // under the graph's mutex.
            if (ownerGraph != nullptr)
            {
                const std::scoped_lock lock (ownerGraph->mutex);
                if (const auto copy = ownerGraph->pins.find (stored->second); copy != ownerGraph->pins.end())
                    copy->second.displayName = label;
            }
        }
    }
}

// Takes "group.entry.member": "inputs.in3.gain" means the member "gain" of entry index 2 in the
// group "inputs", if its instance prefix is "in". Each part that cannot be matched gives none.
std::optional<Uuid> NodeProcessor::resolveVariableGroupEndpoint (std::string_view endpoint) const
{
    const auto firstDot = endpoint.find ('.');
    if (firstDot == std::string_view::npos)
        return std::nullopt;

    const auto secondDot = endpoint.find ('.', firstDot + 1);
    // Exactly two dots are allowed, so names that contain a dot cannot be addressed this way.
    if (secondDot == std::string_view::npos || endpoint.find ('.', secondDot + 1) != std::string_view::npos)
        return std::nullopt;

    const auto groupPart = std::string (endpoint.substr (0, firstDot));
    const auto entryPart = endpoint.substr (firstDot + 1, secondDot - firstDot - 1);
    const auto memberPart = endpoint.substr (secondDot + 1);

    const auto group = variableGroups.find (groupPart);
    if (group == variableGroups.end())
        return std::nullopt;

    const auto index = group->second.parseInstanceIndex (entryPart);
    // The index is not negative here, so the cast keeps its value; with two entries, "in3" gives
    // index 2 and fails.
    if (! index.has_value() || static_cast<std::size_t> (*index) >= group->second.entries.size())
        return std::nullopt;

    const auto& templates = group->second.templates;
    const auto member = std::find_if (templates.begin(), templates.end(), [memberPart] (const auto& t)
    {
        // Either the key or the alias will do, and the first template that matches wins.
        return t.key == memberPart || memberName (t) == memberPart;
    });

    if (member == templates.end())
        return std::nullopt;

    const auto& entry = group->second.entries[static_cast<std::size_t> (*index)];

    if (member->isParameter != 0)
    {
        const auto key = entry.parameterKeys.find (member->key);
        if (key == entry.parameterKeys.end())
            return std::nullopt;

        const auto* parameter = findParameter (key->second);
        // A parameter that has no pin cannot be an endpoint.
        if (parameter == nullptr || parameter->pinId.is_nil())
            return std::nullopt;

        return parameter->pinId;
    }

    return findStoredPin (member->direction == 0 ? entry.inputPins : entry.outputPins, member->key);
}

} // namespace Quorvane::Loomwork

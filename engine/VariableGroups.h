#pragma once

#include "engine/Parameter.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Loomwork
{

// One member of every entry of a variable group: a pin or a parameter.
struct VariableGroupTemplate
{
    std::int32_t isParameter = 0;
    std::string key;
    std::string labelPrefix;
    std::string endpointAlias;
    std::int32_t direction = 0;
    PinKind kind = PinKind::audio;
    Uuid groupId;
    ParameterDescriptor parameter;
};

struct VariableGroupEntry
{
    std::int32_t instanceId = 0;
    std::unordered_map<std::string, Uuid> inputPins;
    std::unordered_map<std::string, Uuid> outputPins;
    std::unordered_map<std::string, std::string> parameterKeys;
};

// A user-sized set of identical entries of a module (mixer channels, switch inputs, ...).
struct VariablePinGroup
{
    std::string name;
    std::string displayName;
    std::string instancePrefix;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t defaultCount = 0;
    std::int32_t step = 1;
    bool userResizable = false;
    std::vector<VariableGroupTemplate> templates;
    std::int32_t nextInstanceId = 0;
    std::vector<VariableGroupEntry> entries;

    // "in3" (with instancePrefix "in") gives entry index 2; anything else gives none.
    [[nodiscard]] std::optional<std::int32_t> parseInstanceIndex (std::string_view entryText) const;
    [[nodiscard]] std::optional<std::int32_t> parseInstanceIndex (const juce::String& entryText) const;
};

using VariableGroupDescriptor = VariablePinGroup;

[[nodiscard]] VariableGroupTemplate makeParameterTemplate (const std::string& key, const std::string& labelPrefix,
                                                          ParameterDescriptor descriptor, Uuid targetGroupId);

// "inputs[3].gain": the key of the parameter of entry `position` (from 0) for a template key.
[[nodiscard]] std::string makeInstanceParameterKey (const VariablePinGroup& group, std::int32_t position,
                                                    const std::string& templateKey);

} // namespace Quorvane::Loomwork

/*
 * Compares a freshly made module with a table row that describes its layout. A test fills an
 * ExpectedLayout, whose make function can come from maker, and hands it to expectModuleLayout.
 * That builds the module in a graph of its own, checks names, flags and pins, and then passes the
 * parameter rows to expectDeclaredParameters. Row order matters, because modulation inputs and
 * parameters are compared by position as well as by content.
 */
#pragma once

// The fixed face of a module, checked against a table: type and display names, node flags, pins
// and the declared parameters with their ranges and defaults.

#include "ProcessorHarness.h"

#include "engine/NodeNames.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::test
{

using namespace Quorvane::Loomwork;

struct ExpectedParameter
{
    std::string key, displayName, unit;
    ParameterType type;
    float minimum, maximum, defaultValue;
    bool hasPin;
};

struct ExpectedLayout
{
    // Takes the graph as an argument because expectModuleLayout creates a new one for each check.
    std::function<std::shared_ptr<NodeProcessor> (Graph&)> make;
    std::string typeName, displayName;
    std::uint32_t flags;
    std::size_t audioInputs, audioOutputs;
    std::vector<std::pair<std::string, std::string>> modulationInputs;   // name, display name
    std::vector<ExpectedParameter> parameters;
};

template <typename Module>
std::function<std::shared_ptr<NodeProcessor> (Graph&)> maker()
{
    return [] (Graph& graph) { return makeModule<Module> (graph); };
}

namespace parameterTypes
{
constexpr auto F = ParameterType::floatValue;
constexpr auto C = ParameterType::choiceValue;
constexpr auto I = ParameterType::integerValue;
} // namespace parameterTypes

inline std::size_t countPins (const std::unordered_map<Uuid, Graph::Pin>& side, PinKind kind)
{
    return nimbrel::test::pinIdsOfKind (side, kind).size();
}

// The declared parameters, in declaration order, with their ranges, defaults and pins.
inline void expectDeclaredParameters (const NodeProcessor& module, const std::vector<ExpectedParameter>& expected)
{
    std::vector<std::string> expectedOrder;
    for (const auto& parameter : expected)
    {
        SCOPED_TRACE (parameter.key);
        expectedOrder.push_back (parameter.key);
        const auto* declared = module.findParameter (parameter.key);
        // A missing key ends only this function, so the remaining rows and the order check are
        // skipped while the caller carries on.
        ASSERT_NE (declared, nullptr);
        EXPECT_EQ (declared->displayName, parameter.displayName);
        EXPECT_EQ (declared->unit, parameter.unit);
        EXPECT_EQ (declared->type, parameter.type);
        EXPECT_FLOAT_EQ (declared->minimum, parameter.minimum);
        EXPECT_FLOAT_EQ (declared->maximum, parameter.maximum);
        // The module has just been made, so its current value must still be the default.
        EXPECT_FLOAT_EQ (declared->value, parameter.defaultValue);
        EXPECT_EQ (declared->hasPin, parameter.hasPin);
        // The pin id must be nil exactly when the parameter has no pin.
        EXPECT_EQ (declared->pinId.is_nil(), ! parameter.hasPin);
    }
    // Comparing the whole list also catches a parameter that the module declares but the table
    // lacks, which the loop over the table cannot see.
    EXPECT_EQ (module.parameterOrder, expectedOrder);
}

inline void expectModuleLayout (const ExpectedLayout& expected)
{
    SCOPED_TRACE (expected.typeName);
    Graph graph;
    const auto module = expected.make (graph);

    EXPECT_EQ (module->typeName(), expected.typeName);
    EXPECT_EQ (module->displayName(), expected.displayName);
    EXPECT_EQ (module->name, sanitizeNodeName (expected.displayName));
    EXPECT_EQ (module->nodeFlags(), expected.flags);

    EXPECT_EQ (countPins (module->inputs, PinKind::audio), expected.audioInputs);
    EXPECT_EQ (countPins (module->outputs, PinKind::audio), expected.audioOutputs);
    EXPECT_EQ (countPins (module->outputs, PinKind::modulation), 0u);
    const auto pinnedParameters = std::count_if (expected.parameters.begin(), expected.parameters.end(),
                                                 [] (const auto& p) { return p.hasPin; });
    // The cast is needed because std::count_if returns a signed count while countPins returns
    // std::size_t.
    EXPECT_EQ (countPins (module->inputs, PinKind::parameter), static_cast<std::size_t> (pinnedParameters));

    // Audio inputs come first and carry no names; the named modulation inputs follow.
    const auto modulationIds = nimbrel::test::pinIdsOfKind (module->inputs, PinKind::modulation);
    // This has to stop the function on a mismatch, since the loop below indexes the expected list
    // by the actual count.
    ASSERT_EQ (modulationIds.size(), expected.modulationInputs.size());
    for (std::size_t i = 0; i < modulationIds.size(); ++i)
    {
        const auto& pin = module->inputs.at (modulationIds[i]);
        EXPECT_EQ (pin.name, expected.modulationInputs[i].first);
        EXPECT_EQ (pin.displayName, expected.modulationInputs[i].second);
        // Indexes run on from the audio inputs: with two of them, the first modulation input must
        // have index 2.
        EXPECT_EQ (pin.index, expected.audioInputs + i);
    }

    // The condition reads as "if the pin is audio, then it is nameless and indexed below
    // audioInputs"; pins of other kinds pass at once.
    for (const auto& [pinId, pin] : module->inputs)
        EXPECT_TRUE (pin.kind != PinKind::audio
                     || (pin.name.empty() && pin.displayName.empty() && pin.index < expected.audioInputs));

    expectDeclaredParameters (*module, expected.parameters);
}

} // namespace nimbrel::test

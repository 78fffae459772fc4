// The fixed face of every utility module: type and display names, node flags, pins and the
// declared parameters with their ranges and defaults.

#include "ProcessorHarness.h"

#include "processors/utility/ArithmeticProcessors.h"
#include "processors/utility/ClipProcessor.h"
#include "processors/utility/CrossfadeProcessor.h"
#include "processors/utility/DuckProcessor.h"
#include "processors/utility/EnvelopeFollowerProcessor.h"
#include "processors/utility/GainProcessors.h"
#include "processors/utility/ReducerProcessors.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;

struct ExpectedParameter
{
    std::string key, displayName, unit;
    ParameterType type;
    float minimum, maximum, defaultValue;
    bool hasPin;
};

struct ExpectedLayout
{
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

constexpr auto F = ParameterType::floatValue;
constexpr auto C = ParameterType::choiceValue;
constexpr auto I = ParameterType::integerValue;

std::vector<ExpectedLayout> expectedLayouts()
{
    return {
        { maker<GainProcessor>(), "GainProcessor", "Gain", 0, 1, 1, {}, { { "gain", "Gain", "dB", F, -96, 48, 0, true } } },
        { maker<AmpModProcessor>(), "AmpModProcessor", "AmpMod", 0, 1, 1, { { "mod", "Mod" } },
          { { "modamt", "Modulation Amount", "", F, -1, 1, 0, true }, { "offset", "Offset", "", F, -1, 1, 0, true } } },
        { maker<EnvelopeFollowerProcessor>(), "EnvelopeFollowerProcessor", "EnvFollow", 0, 1, 1, {},
          { { "attack", "Attack", "ms", F, 0.05f, 2000, 5, true }, { "release", "Release", "ms", F, 0.05f, 10000, 100, true } } },
        { maker<DuckProcessor>(), "DuckProcessor", "Duck", 0, 2, 1, {},
          { { "threshold", "Threshold", "dB", F, -96, 0, -24, true }, { "amount", "Amount", "dB", F, 0, 60, 12, true },
            { "attack", "Attack", "ms", F, 0.05f, 2000, 3, true }, { "release", "Release", "ms", F, 1, 10000, 180, true },
            { "shape", "Shape", "", F, 0, 1, 0.5f, true } } },
        { maker<ClipProcessor>(), "ClipProcessor", "Clip", 0, 1, 1, {},
          { { "mode", "Mode", "", C, 0, 4, 0, true }, { "shape", "Shape", "", C, 0, 1, 0, true },
            { "cliplev", "Clip Lev", "dB", F, -96, 0, 0, true }, { "drive", "Drive", "dB", F, 0, 48, 0, true },
            { "trim", "Trim", "dB", F, -48, 0, 0, true } } },
        { maker<BitReducerProcessor>(), "BitReducerProcessor", "BitReducer", 0, 1, 1, {},
          { { "mode", "Mode", "", C, 0, 1, 0, true }, { "bits", "Bits", "", I, 1, 24, 8, true } } },
        { maker<SampleRateReducerProcessor>(), "SampleRateReducerProcessor", "SampleRateReducer", 0, 1, 1, {},
          { { "rate", "Rate", "Hz", F, 1, 192000, 192000, true } } },
        { maker<MixProcessor>(), "MixProcessor", "Mix", 0, 2, 1, {},
          { { "amp1", "Amp 1", "amp", F, -1, 1, 0.5f, true }, { "amp2", "Amp 2", "amp", F, -1, 1, 0.5f, true } } },
        { maker<AddProcessor>(), "AddProcessor", "Add", 0x08, 2, 1, {}, {} },
        { maker<MultiplyProcessor>(), "MultiplyProcessor", "Multiply", 0x08, 2, 1, {}, {} },
        { maker<SubtractProcessor>(), "SubtractProcessor", "Subtract", 0x08, 2, 1, {}, {} },
        { maker<DivideProcessor>(), "DivideProcessor", "Divide", 0x08, 2, 1, {}, {} },
        { maker<Lin2DbProcessor>(), "Lin2DbProcessor", "Lin2Db", 0x08, 1, 1, {}, {} },
        { maker<ClampProcessor>(), "ClampProcessor", "Clamp", 0, 1, 1, {},
          { { "minimum", "Minimum", "", F, -16777216.0f, 16777216.0f, -1, true },
            { "maximum", "Maximum", "", F, -16777216.0f, 16777216.0f, 1, true } } },
        { maker<ScaleProcessor>(), "ScaleProcessor", "Scale", 0, 1, 1, {}, { { "amp", "Amp", "", F, -1, 1, 1, true } } },
        { maker<InvertProcessor>(), "InvertProcessor", "Invert", 0, 1, 1, {}, { { "mode", "Mode", "", C, 0, 1, 0, true } } },
        { maker<ConstantProcessor>(), "ConstantProcessor", "Constant", 0x01, 0, 1, {}, { { "value", "Value", "", F, -1, 1, 0, false } } },
        { maker<CrossfadeProcessor>(), "CrossfadeProcessor", "Crossfade", 0x08, 2, 1, { { "cross", "Crossfade" } }, {} },
    };
}

std::size_t countPins (const std::unordered_map<Uuid, Graph::Pin>& side, PinKind kind)
{
    return nimbrel::test::pinIdsOfKind (side, kind).size();
}

TEST (UtilityModuleLayout, NamesFlagsPinsAndParametersMatchTheirDeclaration)
{
    for (const auto& expected : expectedLayouts())
    {
        SCOPED_TRACE (expected.typeName);
        Graph graph;
        const auto module = expected.make (graph);

        EXPECT_EQ (module->typeName(), expected.typeName);
        EXPECT_EQ (module->displayName(), expected.displayName);
        EXPECT_EQ (module->name, expected.displayName);
        EXPECT_EQ (module->nodeFlags(), expected.flags);

        EXPECT_EQ (countPins (module->inputs, PinKind::audio), expected.audioInputs);
        EXPECT_EQ (countPins (module->outputs, PinKind::audio), expected.audioOutputs);
        EXPECT_EQ (countPins (module->outputs, PinKind::modulation), 0u);
        const auto pinnedParameters = std::count_if (expected.parameters.begin(), expected.parameters.end(),
                                                     [] (const auto& p) { return p.hasPin; });
        EXPECT_EQ (countPins (module->inputs, PinKind::parameter), static_cast<std::size_t> (pinnedParameters));

        // Audio inputs come first and carry no names; the named modulation inputs follow.
        const auto modulationIds = nimbrel::test::pinIdsOfKind (module->inputs, PinKind::modulation);
        ASSERT_EQ (modulationIds.size(), expected.modulationInputs.size());
        for (std::size_t i = 0; i < modulationIds.size(); ++i)
        {
            const auto& pin = module->inputs.at (modulationIds[i]);
            EXPECT_EQ (pin.name, expected.modulationInputs[i].first);
            EXPECT_EQ (pin.displayName, expected.modulationInputs[i].second);
            EXPECT_EQ (pin.index, expected.audioInputs + i);
        }

        for (const auto& [pinId, pin] : module->inputs)
            EXPECT_TRUE (pin.kind != PinKind::audio
                         || (pin.name.empty() && pin.displayName.empty() && pin.index < expected.audioInputs));

        std::vector<std::string> expectedOrder;
        for (const auto& parameter : expected.parameters)
        {
            SCOPED_TRACE (parameter.key);
            expectedOrder.push_back (parameter.key);
            const auto* declared = module->findParameter (parameter.key);
            ASSERT_NE (declared, nullptr);
            EXPECT_EQ (declared->displayName, parameter.displayName);
            EXPECT_EQ (declared->unit, parameter.unit);
            EXPECT_EQ (declared->type, parameter.type);
            EXPECT_FLOAT_EQ (declared->minimum, parameter.minimum);
            EXPECT_FLOAT_EQ (declared->maximum, parameter.maximum);
            EXPECT_FLOAT_EQ (declared->value, parameter.defaultValue);
            EXPECT_EQ (declared->hasPin, parameter.hasPin);
            EXPECT_EQ (declared->pinId.is_nil(), ! parameter.hasPin);
        }
        EXPECT_EQ (module->parameterOrder, expectedOrder);
    }
}

TEST (UtilityModuleLayout, ChoiceOptionsCarryTheirLabelsAndOptionSetNames)
{
    Graph graph;
    const auto clip = makeModule<ClipProcessor> (graph);
    const auto bitReducer = makeModule<BitReducerProcessor> (graph);
    const auto invert = makeModule<InvertProcessor> (graph);

    const std::vector<ChoiceOption> clipModes { { 0, "Hard" }, { 1, "Tanh" }, { 2, "Atan" }, { 3, "Soft Knee" }, { 4, "Germanium" } };
    EXPECT_EQ (clip->findParameter ("mode")->options, clipModes);
    EXPECT_EQ (clip->findParameter ("mode")->choiceTypeName, "ClipMode");
    EXPECT_EQ (clip->findParameter ("shape")->options, (std::vector<ChoiceOption> { { 0, "Sym" }, { 1, "Asym" } }));
    EXPECT_EQ (clip->findParameter ("shape")->choiceTypeName, "ClipShape");
    EXPECT_EQ (bitReducer->findParameter ("mode")->options,
               (std::vector<ChoiceOption> { { 0, "Zero Centered" }, { 1, "Full Scale" } }));
    EXPECT_EQ (bitReducer->findParameter ("mode")->choiceTypeName, "BitReducerMode");
    EXPECT_EQ (invert->findParameter ("mode")->options, (std::vector<ChoiceOption> { { 0, "Negate" }, { 1, "Mirror 0-1" } }));
    EXPECT_EQ (invert->findParameter ("mode")->choiceTypeName, "InvertProcessorMode");
}

TEST (UtilityModuleLayout, SlotsReadZeroAndWriteNowhereBeforeTheFirstPlanBuild)
{
    Graph graph;
    auto gain = std::make_shared<GainProcessor> (&graph);
    initialiseNewNode (*gain);

    gain->processSample();   // no slots yet: must not touch memory it does not have
    EXPECT_EQ (gain->readAudioOutput (0), 0.0f);
}

} // namespace

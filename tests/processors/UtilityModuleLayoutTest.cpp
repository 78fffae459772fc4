// The fixed face of every utility module: type and display names, node flags, pins and the
// declared parameters with their ranges and defaults.

#include "ModuleLayoutCheck.h"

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
using nimbrel::test::ExpectedLayout;
using nimbrel::test::maker;
using namespace nimbrel::test::parameterTypes;

// Pins the declared face of the utility modules against hand-written expectations, so that a
// changed name, range or default fails here. The table feeds the first test, which passes its rows
// one at a time to the shared layout check. The second test covers what a row has no column for,
// the labels behind the choice parameters. The third needs no table: it runs a module that has
// been initialised but not prepared for a plan. The tests share no state, as each builds the
// objects it needs.
std::vector<ExpectedLayout> expectedUtilityLayouts()
{
    // A row reads: maker, type name, display name, flags, audio inputs, audio outputs, modulation
    // pins, parameters. Constant's 0, 1 thus means no input and one output. A parameter reads key,
    // name, unit, type, minimum, maximum, default and a last flag, which is false for Constant's
    // value alone. In this table 0x08 stands on exactly the rows without parameters, so giving
    // such a module a parameter means looking at its flags as well.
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

TEST (UtilityModuleLayout, NamesFlagsPinsAndParametersMatchTheirDeclaration)
{
    for (const auto& expected : expectedUtilityLayouts())
        nimbrel::test::expectModuleLayout (expected);
}

// The table gives a choice parameter only as a numeric range, so Clip's mode is 0 to 4 there and
// its five labels are checked here. A new option needs both places changed.
TEST (UtilityModuleLayout, ChoiceOptionsCarryTheirLabelsAndOptionSetNames)
{
    // Declared before the modules so that it is destroyed after these handles to them.
    Graph graph;
    const auto clip = makeModule<ClipProcessor> (graph);
    const auto bitReducer = makeModule<BitReducerProcessor> (graph);
    const auto invert = makeModule<InvertProcessor> (graph);

    // Vectors compare element by element, so the order of the options counts as well as their
    // values and labels.
    const std::vector<ChoiceOption> clipModes { { 0, "Hard" }, { 1, "Tanh" }, { 2, "Atan" }, { 3, "Soft Knee" }, { 4, "Germanium" } };
    EXPECT_EQ (clip->findParameter ("mode")->options, clipModes);
    // Three modules use the key "mode" with different options; the option set's name tells them
    // apart.
    EXPECT_EQ (clip->findParameter ("mode")->choiceTypeName, "ClipMode");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ (clip->findParameter ("shape")->options, (std::vector<ChoiceOption> { { 0, "Sym" }, { 1, "Asym" } }));
    EXPECT_EQ (clip->findParameter ("shape")->choiceTypeName, "ClipShape");
    EXPECT_EQ (bitReducer->findParameter ("mode")->options,
               (std::vector<ChoiceOption> { { 0, "Zero Centered" }, { 1, "Full Scale" } }));
    EXPECT_EQ (bitReducer->findParameter ("mode")->choiceTypeName, "BitReducerMode");
    EXPECT_EQ (invert->findParameter ("mode")->options, (std::vector<ChoiceOption> { { 0, "Negate" }, { 1, "Mirror 0-1" } }));
    // This set name includes "Processor", unlike ClipMode and BitReducerMode; the comparison is
    // exact, so shortening it to match them would fail.
    EXPECT_EQ (invert->findParameter ("mode")->choiceTypeName, "InvertProcessorMode");
}

TEST (UtilityModuleLayout, SlotsReadZeroAndWriteNowhereBeforeTheFirstPlanBuild)
{
    Graph graph;
    // Made directly rather than through makeModule, and with no preparePins call, the step that
    // serves as the plan build in the delay tests.
    auto gain = std::make_shared<GainProcessor> (&graph);
    initialiseNewNode (*gain);

    gain->processSample();   // no slots yet: must not touch memory it does not have
    // Gain has a single output, so 0 is its only valid index. The read comes after processSample,
    // so it also shows that processing left no value behind.
    EXPECT_EQ (gain->readAudioOutput (0), 0.0f);
}

} // namespace

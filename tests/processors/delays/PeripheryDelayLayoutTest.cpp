// The fixed face of the reverse delay, the multi-tap delay, the delay network and the loop
// sampler: names, pins, parameters with their ranges, defaults and option texts.

#include "../ModuleLayoutCheck.h"

#include "processors/delays/DelayNetProcessor.h"
#include "processors/delays/LoopSamplerProcessor.h"
#include "processors/delays/MultiTapsProcessor.h"
#include "processors/delays/ReverseDelayProcessor.h"

#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::ExpectedParameter;
using nimbrel::test::makeModule;
using nimbrel::test::maker;
using namespace nimbrel::test::parameterTypes;

// Builds each delay module and holds it against literal tables, so that a changed name, range,
// default or option order fails a test. The first test hands complete tables to expectModuleLayout
// and then reads choice labels from a live module. The other two build one module in a graph and
// check its pins and parameters piece by piece. The network's pins depend on a path count, so its
// test resizes the group and prepares the pins before each count.
TEST (PeripheryDelayLayout, ReverseDelayAndMultiTaps)
{
    // The reverse amount's upper end of 600 is half the maxdelay default of 1200, since the
    // maximum bounds it; ReverseDelayTest shows 100 giving 50. A new maxdelay default needs the
    // 600 changed with it.
    nimbrel::test::expectModuleLayout ({ maker<ReverseDelayProcessor>(), "ReverseDelayProcessor", "ReverseDelay", 0, 1, 1, {},
                                         { { "maxdelay", "maxdelay", "ms", F, 10, 60000, 1200, false },
                                           { "reverseamount", "Reverse Amount", "ms", F, 5, 600, 500, true },
                                           { "crossfadetime", "XFade", "ms", F, 1, 100, 20, true },
                                           { "reset", "Reset", "", F, 0, 1, 0, true } } });

    // In the choice rows the upper end is the index of the last option: panshape's 7 goes with the
    // eight options counted below, and its default is the last of them.
    nimbrel::test::expectModuleLayout ({ maker<MultiTapsProcessor>(), "MultiTapsProcessor", "MultiTaps", 0, 1, 2, {},
                                         { { "numbertaps", "Number Taps", "", F, 0, 64, 8, true },
                                           { "length", "Length", "ms", F, 0, 650, 250, true },
                                           { "randomizing", "Randomizing", "", F, 0, 1, 0, true },
                                           { "delayalpha", "Delay Alpha", "", F, 0, 1, 0.5f, true },
                                           { "width", "Width", "", F, -1, 1, 1, true },
                                           { "ampalpha", "Amp Alpha", "", F, 0, 1, 0.5f, true },
                                           { "ampshape", "Amp Shape", "", C, 0, 4, 2, true },
                                           { "delayshape", "Delay Shape", "", C, 0, 4, 0, true },
                                           { "panshape", "Pan Shape", "", C, 0, 7, 7, true } } });

    Graph graph;
    const auto taps = makeModule<MultiTapsProcessor> (graph);
    const auto* pan = taps->findParameter ("panshape");
    // The lines below dereference pan, so a missing parameter has to end the test here.
    ASSERT_NE (pan, nullptr);
    EXPECT_EQ (pan->choiceTypeName, "MultiTapsPanShape");
    EXPECT_EQ (pan->options.size(), 8u);
    // A choice's value is an index into its options, so labels are checked at fixed positions:
    // reordering them would make a stored number select something else.
    EXPECT_EQ (pan->options[5].label, "Spread From Center");
    EXPECT_EQ (taps->findParameter ("delayshape")->options[3].label, "Exponential Increasing Spacing");
    EXPECT_EQ (taps->findParameter ("ampshape")->choiceTypeName, "MultiTapsAmpShape");
}

TEST (PeripheryDelayLayout, DelayNetGroupsItsPathsAndFollowsTheirCount)
{
    Graph graph;
    auto net = std::make_shared<DelayNetProcessor> (&graph);
    initialiseNewNode (*net);

    EXPECT_EQ (net->displayName(), "DelayNet");
    // Two paths is the count before any resize, so the first pass of the loop below asks for the
    // size the group already has.
    EXPECT_EQ (net->variableGroupCount ("paths"), 2);
    nimbrel::test::expectDeclaredParameters (*net, { { "feedback", "feedback", "", F, -1, 1, 0.5f, true }, { "mode", "mode", "", C, 0, 1, 0, false } });
    EXPECT_EQ (net->findParameter ("mode")->choiceTypeName, "DelayNetMode");

    // There is one audio input more than there are paths, while the outputs match them: 5 paths
    // give 6 inputs and 5 outputs.
    for (const auto paths : { 2, 5, 24 })
    {
        net->resizePinGroup ("paths", paths);
        // Pins are prepared after each resize and before counting, so the counts and activePaths()
        // are read for the new size.
        nimbrel::test::preparePins (*net);
        EXPECT_EQ (nimbrel::test::countPins (net->inputs, PinKind::audio), static_cast<std::size_t> (paths + 1));
        EXPECT_EQ (nimbrel::test::countPins (net->outputs, PinKind::audio), static_cast<std::size_t> (paths));
        EXPECT_EQ (net->activePaths(), static_cast<std::uint32_t> (paths));
    }

    // The last pass left the group at 24, the most it takes, so a request for 40 must leave it
    // there.
    net->resizePinGroup ("paths", 40);
    EXPECT_EQ (net->variableGroupCount ("paths"), 24);
}

TEST (PeripheryDelayLayout, LoopSampler)
{
    Graph graph;
    const auto sampler = makeModule<LoopSamplerProcessor> (graph);
    EXPECT_EQ (sampler->displayName(), "LoopSampler");
    EXPECT_EQ (sampler->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 170, 145 }));
    EXPECT_EQ (sampler->portDeclarations.size(), 3u);

    const auto in = resolvePinByName (sampler, true, "in");
    // The pin index is an optional that is dereferenced on the next line, so a failed lookup has
    // to stop the test.
    ASSERT_TRUE (in.has_value());
    EXPECT_EQ (sampler->inputs.at (*in).displayName, "In");
    EXPECT_EQ (nimbrel::test::countPins (sampler->outputs, PinKind::audio), 1u);

    // Units matter when editing these rows: mix runs from 0 to 100 percent, not 0 to 1, and
    // repeatdiv is a factor starting at 1.
    nimbrel::test::expectDeclaredParameters (*sampler, { { "maxcapture", "Max Capture", "ms", F, 1, 60000, 8000, false },
                                           { "active", "Active", "", F, 0, 1, 0, true },
                                           { "trigger", "Trigger", "", F, 0, 1, 0, true },
                                           { "capturelength", "Capture Length", "ms", F, 1, 8000, 1000, true },
                                           { "repeatdiv", "Repeat Div", "x", F, 1, 128, 1, true },
                                           { "xfade", "Xfade", "ms", F, 0, 100, 5, true },
                                           { "mix", "Mix", "%", F, 0, 100, 100, true },
                                           { "mode", "Loop Mode", "", C, 0, 1, 0, true },
                                           { "direction", "Direction", "", C, 0, 2, 0, true } });
    EXPECT_EQ (sampler->findParameter ("direction")->options[2].label, "PingPong");
    EXPECT_EQ (sampler->findParameter ("mode")->options[1].label, "Whole Buffer Rate");
}

} // namespace

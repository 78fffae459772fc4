// The fixed face of every filter and delay module: type and display names, pins and the declared
// parameters with their ranges, defaults and option texts.

#include "ModuleLayoutCheck.h"

#include "processors/delays/DelayProcessor.h"
#include "processors/delays/MicroDelayProcessor.h"
#include "processors/delays/ModDelayProcessor.h"
#include "processors/filters/AllpassProcessor.h"
#include "processors/filters/EqualizerProcessor.h"
#include "processors/filters/FIRProcessor.h"
#include "processors/filters/FilterProcessor.h"
#include "processors/filters/HighCutProcessor.h"
#include "processors/filters/IIRProcessor.h"
#include "processors/filters/LadderFilterProcessor.h"
#include "processors/filters/PhaseShiftProcessor.h"
#include "processors/filters/ToneProcessor.h"

#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::ExpectedLayout;
using nimbrel::test::makeModule;
using nimbrel::test::maker;
using namespace nimbrel::test::parameterTypes;

// Shared by the six rows whose module takes a modulation input; the other six rows pass an empty
// list instead. It is initialised before any test runs, so the function below can read it.
const std::vector<std::pair<std::string, std::string>> unnamedModulationInput { { "", "" } };

// Builds the table of expected faces, one row per module: maker, type name, display name, pin
// figures, modulation inputs, then the parameters. A parameter row gives the key, the display
// name, the unit, the kind, the minimum, the maximum and the default, in that order. Key and
// display name can differ: the ladder filter's "resonance" is shown as "res", and it is the key
// that other code looks up.
std::vector<ExpectedLayout> expectedSignalLayouts()
{
    // Some numbers hang together and have to be changed together. In the four rows with both
    // "maxdelay" and "delayamt", the largest delay equals the default of "maxdelay": 1200 ms, or
    // 660 ms for the allpass. For a choice the range runs over the option numbers, so a filter
    // type with four options spans 0 to 3, and a new option changes this table as well as the
    // option table further down.
    return {
        { maker<ToneProcessor>(), "ToneProcessor", "Tone", 0, 1, 1, {},
          { { "low_freq", "low_freq", "Hz", F, 0, 20000, 250, true }, { "low_level", "low_level", "dB", F, -20, 20, 0, true },
            { "high_freq", "high_freq", "Hz", F, 20, 20000, 20000, true },
            { "high_level", "high_level", "dB", F, -20, 20, 0, true } } },
        { maker<FilterProcessor>(), "FilterProcessor", "Filter", 0, 1, 1, unnamedModulationInput,
          { { "type", "type", "", C, 0, 3, 0, true }, { "freq", "freq", "Hz", F, 0, 20000, 1000, true },
            { "modamt", "modamt", "Hz", F, 0, 20000, 0, true }, { "qfactor", "qfactor", "", F, 0.5f, 1000, 0.5f, true } } },
        { maker<EqualizerProcessor>(), "EqualizerProcessor", "Equalizer", 0, 1, 1, {},
          { { "freq", "freq", "Hz", F, 20, 20000, 1000, true }, { "qfactor", "qfactor", "", F, 0.5f, 1000, 1, true },
            { "boost", "boost", "dB", F, -18, 18, 0, true }, { "type", "type", "", C, 0, 2, 0, true },
            { "mode", "mode", "", C, 0, 1, 1, true } } },
        { maker<HighCutProcessor>(), "HighCutProcessor", "HighCut", 0, 1, 1, {}, { { "freq", "freq", "Hz", F, 0, 20000, 20000, true } } },
        { maker<LadderFilterProcessor>(), "LadderFilterProcessor", "Ladder Filter", 0, 1, 1, unnamedModulationInput,
          { { "type", "type", "", C, 0, 3, 0, true }, { "freq", "freq", "Hz", F, 13.75f, 21100, 1000, true },
            { "modamt", "modamt", "Hz", F, 0, 21100, 0, true }, { "resonance", "res", "", F, 0.5f, 50, 0.5f, true } } },
        { maker<IIRProcessor>(), "IIRProcessor", "IIR", 0, 1, 1, unnamedModulationInput,
          { { "i_sections", "i_sections", "", I, 1, 32, 1, true }, { "freq", "freq", "Hz", F, 20, 20000, 1000, true },
            { "modamt", "modamt", "Hz", F, 0, 20000, 0, true }, { "qfactor", "qfactor", "", F, 0.9f, 1000, 1, true },
            { "type", "type", "", C, 0, 3, 0, true } } },
        { maker<DelayProcessor>(), "DelayProcessor", "Delay", 0, 1, 1, {},
          { { "maxdelay", "maxdelay", "ms", F, 1, 60000, 1200, false }, { "delayamt", "Delay", "ms", F, 1, 1200, 250, true } } },
        { maker<ModDelayProcessor>(), "ModDelayProcessor", "ModDelay", 0, 1, 1, unnamedModulationInput,
          { { "maxdelay", "maxdelay", "ms", F, 0.1f, 60000, 1200, false }, { "delayamt", "Delay", "ms", F, 0.1f, 1200, 10, true },
            { "modamt", "Mod Amt", "ms", F, 0, 1200, 2, true }, { "glidespeed", "Glide Speed", "ms/s", F, 0, 1000, 500, true } } },
        { maker<MicroDelayProcessor>(), "MicroDelayProcessor", "MicroDelay", 0, 1, 1, unnamedModulationInput,
          { { "maxdelay", "maxdelay", "ms", F, 0, 60000, 1200, false }, { "delayamt", "Delay", "ms", F, 0, 1200, 10, true },
            { "modamt", "Mod Amt", "ms", F, 0, 60000, 2, true }, { "quality", "Quality", "", C, 0, 2, 0, false } } },
        { maker<FIRProcessor>(), "FIRProcessor", "FIR", 0, 1, 2, {},
          { { "maxtaps", "maxtaps", "", I, 63, 63, 63, false }, { "lowcut", "lowcut", "Hz", F, 0, 20000, 0, true },
            { "highcut", "highcut", "Hz", F, 0, 20000, 20000, true }, { "numtaps", "numtaps", "", I, 3, 63, 63, true },
            { "windowtype", "windowtype", "", C, 0, 6, 3, true }, { "beta", "beta", "", F, 0.01f, 20, 8, true } } },
        { maker<AllpassProcessor>(), "AllpassProcessor", "Allpass", 0, 1, 1, {},
          { { "maxdelay", "maxdelay", "ms", F, 1, 660, 660, false }, { "delayamt", "delayamt", "ms", F, 0, 660, 50, true },
            { "g", "g", "", F, -1, 1, 0.5f, true } } },
        { maker<PhaseShiftProcessor>(), "PhaseShiftProcessor", "PhaseShift", 0, 1, 1, unnamedModulationInput,
          { { "poles", "Poles", "", I, 1, 50, 2, true }, { "depth", "Depth", "", F, 0, 1, 1, true } } },
    };
}

TEST (SignalModuleLayout, NamesPinsAndParametersMatchTheirDeclaration)
{
    // The table is a temporary, but the range-based loop keeps it alive until its last pass, so
    // the reference stays valid.
    for (const auto& expected : expectedSignalLayouts())
        nimbrel::test::expectModuleLayout (expected);
}

// Complements the layout table, which holds only the number range of a choice, by checking what
// each number means. The two read together: the FIR window's default 3 is "Hamming", and the
// equalizer mode's default 1 is "Musical".
TEST (SignalModuleLayout, ChoiceOptionsCarryTheirTextsAndOptionTypeNames)
{
    // Declared before the modules made from it, so it is destroyed after them.
    Graph graph;
    const auto filter = makeModule<FilterProcessor> (graph);
    const auto equalizer = makeModule<EqualizerProcessor> (graph);
    const auto microDelay = makeModule<MicroDelayProcessor> (graph);
    const auto ladder = makeModule<LadderFilterProcessor> (graph);
    const auto iir = makeModule<IIRProcessor> (graph);
    const auto fir = makeModule<FIRProcessor> (graph);

    struct Case
    {
        // Points into a module owned by one of the locals above, so those must stay alive for as
        // long as the cases are used.
        const Parameter* parameter;
        // Compared as a whole: the count, the order, the numbers and the texts must all agree.
        std::vector<ChoiceOption> options;
        std::string typeName;
    };

    // The same number can mean different things from module to module: 1 is "Bandpass" for the
    // filter but "Highpass" for the IIR. The option type name doesn't settle it either, as the
    // filter and the ladder both use "FilterType" with different texts. That is why the options
    // are listed per parameter.
    const Case cases[] = {
        { filter->findParameter ("type"), { { 0, "Lowpass" }, { 1, "Bandpass" }, { 2, "Highpass" }, { 3, "Notch" } }, "FilterType" },
        { equalizer->findParameter ("type"), { { 0, "Low Shelf" }, { 1, "Peak" }, { 2, "High Shelf" } }, "EqualizerType" },
        { equalizer->findParameter ("mode"), { { 0, "Normal" }, { 1, "Musical" } }, "EqualizerCurveMode" },
        { ladder->findParameter ("type"),
          { { 0, "Lowpass 24dB/Oct" }, { 1, "Lowpass 12dB/Oct" }, { 2, "Bandpass" }, { 3, "Highpass" } }, "FilterType" },
        { iir->findParameter ("type"), { { 0, "Lowpass" }, { 1, "Highpass" }, { 2, "Bandpass" }, { 3, "Notch" } }, "IIRFilterType" },
        { microDelay->findParameter ("quality"), { { 0, "Nice" }, { 1, "Even Better" }, { 2, "Insane" } }, "MicroDelayQuality" },
        { fir->findParameter ("windowtype"),
          { { 0, "Rectangular" }, { 1, "Triangular" }, { 2, "Von Hann" }, { 3, "Hamming" }, { 4, "Blackman" }, { 5, "Kaiser" },
            { 6, "Dolph-Chebyshev" } },
          "FIRWindowType" },
    };

    for (const auto& c : cases)
    {
        // findParameter's result is dereferenced just below, so a missing parameter must end the
        // test here. This leaves the whole test, and the cases after it are not run.
        ASSERT_NE (c.parameter, nullptr) << c.typeName;
        EXPECT_EQ (c.parameter->options, c.options) << c.typeName;
        // Needs no extra label, because the expected name in the failure text already tells which
        // case it was, apart from the two that share "FilterType".
        EXPECT_EQ (c.parameter->choiceTypeName, c.typeName);
    }
}

} // namespace

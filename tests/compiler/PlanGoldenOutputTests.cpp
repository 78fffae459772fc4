// Recorded outputs of a set of real graphs stepped through the compiled plan: every module type
// the registry can make, chains, feedback loops, control-rate modulation, a parameter change
// and a reset in mid-run, and nested submodules. The plan's step may be made faster in any way,
// but it must keep producing these samples bit for bit (the few rows of `recordedTolerances`
// within the rounding of a reordered sum).
//
// The table in PlanGoldenOutputs.inc was recorded once, from the plain per-sample step, by
// running this binary with NIMBREL_RECORD_PLAN_GOLDEN=1 (it then prints the table instead of
// checking it). Never record it again to make a changed step pass: a mismatch means the step
// changed what the graphs compute. A newly registered module adds a graph; copy only its new row
// from a recording run.

#include "RegistryTestGraph.h"

#include "processors/nested/SubmoduleProcessor.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdPatchProcessor.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace
{

using namespace nimbrel::test;

struct GoldenOutput
{
    const char* name;
    std::uint64_t hash;          // FNV-1a over the bit patterns of both outputs, every sample
    std::uint32_t samples[4];    // output 1 at samples 1, 700, 2500 and 4095, as bit patterns
};

#include "PlanGoldenOutputs.inc"

constexpr int samplesPerGraph = 4096;
constexpr int parameterChangeAt = 1500;
constexpr int resetAt = 3000;
constexpr int recordedSamples[4] = { 1, 700, 2500, 4095 };

// Host blocks of the sizes a host may give, odd ones among them, for the runs in spans.
const std::vector<int> hostBlockSizes { 1, 7, 333, 512 };

// Rows whose module sums in another order than the recording did (a dot product summed in vector
// lanes), so that its samples may differ by rounding: checked at the recorded samples within the
// tolerance given instead of by the hash of every sample. Each entry says which sum and why the
// tolerance holds.
const std::vector<std::pair<std::string, float>> recordedTolerances {
    // The Clean quadrature filter's 128 products summed four lanes at a time: within 4e-7 of the
    // plain sum's output over a second of this input. The oscillators' sines and cosines are also
    // taken four voices at a time, within 1.5 units in the last place of float of the exact values
    // (the library's within 0.5): the recorded samples stay as they were.
    { "module FrequencyShiftChorusProcessor", 1.0e-6f },
    { "module StereoFrequencyShiftChorusProcessor", 1.0e-6f },
    // SK20's solver evaluates tanh within an ulp of the exact value, in two vector lanes, where
    // the recording used the C library's (within two): its last sample moves by one ulp.
    { "module SK20FilterProcessor", 1.0e-6f },
    // The reverb's three output sums over its lines taken four lines apart: they leave the loop,
    // so no line's state changes; within 4.5e-8 of the in-order sums over this whole run.
    { "module ReverbProcessor", 1.0e-6f },
    // The deep phase shifter's stage frequencies and tangents are worked out in double precision
    // and rounded once, and its feedback saturated by SK20's tanh (within an ulp), where the
    // recording used the C library's float power, tangent and tanh (within one, one and two): a
    // coefficient or a feedback value now and then differs by a unit or two.
    { "module DeepPhaseShiftProcessor", 1.0e-6f },
};

GoldenOutput summarise (const HostRun& run)
{
    GoldenOutput result { nullptr, 14695981039346656037ull, {} };
    std::size_t recorded = 0;

    for (std::size_t n = 0; n < run.out1.size(); ++n)
    {
        for (const auto value : { run.out1[n], run.out2[n] })
        {
            result.hash ^= std::bit_cast<std::uint32_t> (value);
            result.hash *= 1099511628211ull;
        }

        if (recorded < 4 && static_cast<int> (n) == recordedSamples[recorded])
            result.samples[recorded++] = std::bit_cast<std::uint32_t> (run.out1[n]);
    }

    return result;
}

// Steps the graph as the plug-in does (per sample, or in spans over host blocks of odd sizes) and
// summarises both outputs.
GoldenOutput runRecipe (const NamedRecipe& recipe, bool inSpans = false, bool* ranBlockWise = nullptr)
{
    lw::Graph graph;
    GoldenGraph g (graph);
    recipe.build (g);

    g.flat = cc::flattenSubmodules (&graph);
    auto plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, g.flat.get()), 2, 2, g.divider, false);

    if (plan == nullptr)
        return { nullptr, 14695981039346656037ull, {} };

    if (ranBlockWise != nullptr)
        *ranBlockWise = plan->spanProgram.usable;
    plan->spanProgram.shortestSpan = 1;   // the segments over every stretch, however short

    RunEvents events;
    events.cuts = { parameterChangeAt, resetAt };
    events.before = [&] (int n)
    {
        if (n == parameterChangeAt && g.parameterChange)
            g.parameterChange();
        if (n == resetAt)
            cc::resetCompiledPlan (plan.get());
    };

    return summarise (inSpans ? stepInSpans (*plan, g, samplesPerGraph, hostBlockSizes, events)
                              : stepPerSample (*plan, g, samplesPerGraph, events));
}

//==============================================================================
// Settings that make a module audible, given at the start and halved in mid-run.
const std::vector<std::pair<std::string, std::vector<std::pair<std::string, float>>>> audibleSettings {
    { "AmpModProcessor", { { "modamt", 0.6f }, { "offset", 0.2f } } },
    { "ConstantProcessor", { { "value", 0.4f } } },
    { "DelayProcessor", { { "delayamt", 5.0f } } },
    { "GainProcessor", { { "gain", -7.0f } } },
    { "HighCutProcessor", { { "freq", 900.0f } } },
    { "FilterProcessor", { { "freq", 1200.0f } } },
    { "FIRProcessor", { { "lowcut", 300.0f }, { "highcut", 6000.0f } } },
    { "AllpassProcessor", { { "delayamt", 3.0f }, { "g", 0.6f } } },
    { "PhaseShiftProcessor", { { "poles", 6.0f } } },
    { "DeepPhaseShiftProcessor", { { "feedback", 30.0f }, { "depth", 60.0f } } },
    { "SK20FilterProcessor", { { "cutoff", 0.6f }, { "resonance", 0.7f } } },
    { "ReverseShiftProcessor", { { "length_ctl", 20.0f } } },
    { "PitchShiftProcessor", { { "shift", 700.0f }, { "modamt", 200.0f } } },
    { "MultiPitchProcessor", { { "voices[1].shift", -500.0f }, { "voices[1].modamt", 300.0f } } },
    // Its random walk is seeded from a count of instances made in the process: frozen here, so
    // the row does not depend on which tests ran before.
    { "ModDiffuserProcessor", { { "moddepth", 0.0f } } },
    { "PdPatchProcessor", { { "gain", 1.5f } } },
    // Halved in mid-run: a new stage count, which crossfades to a second engine.
    { "ModDisperserProcessor", { { "stages", 40.0f }, { "modamt", 0.6f }, { "glide", 10.0f } } },
    { "ReverseDelayProcessor", { { "reverseamount", 20.0f } } },
    { "MultiTapsProcessor", { { "length", 40.0f }, { "randomizing", 0.5f } } },
    // The gate stays open (halved, 0.5 still opens it); half the input mixed with the loop.
    { "LoopSamplerProcessor", { { "active", 1.0f }, { "capturelength", 10.0f }, { "mix", 50.0f }, { "repeatdiv", 3.0f } } },
};

// A Pd module runs its patch in the real Pure Data program: its engine is compiled before the
// plan runs and waited for at every block, so that its output does not depend on timing.
void startGoldenPdEngine (lw::NodeProcessor& module)
{
    auto* pd = dynamic_cast<np::PdPatchProcessor*> (&module);
    if (pd == nullptr)
        return;
    np::PdChildEngine::setOfflineRendering (true);
    pd->beginAsyncRuntimeCompile();
    EXPECT_TRUE (pd->waitUntilCompileSettled (20000));
    EXPECT_EQ (pd->statusText(), "Compiled @ 44100 Hz, block 64");
}

void applyAudibleSettings (lw::NodeProcessor& module, const std::string& type, float scale)
{
    for (const auto& [settingsType, settings] : audibleSettings)
        if (settingsType == type)
            for (const auto& [key, value] : settings)
                GoldenGraph::set (module, key, value * scale);
}

// Every module the registry makes (except the host and submodule ports, which the other graphs
// use): audio inputs fed alternately from host inputs 1 and 2, modulation inputs from host input
// 2 through a control-rate Add, first audio output to host output 1, the others summed into host
// output 2.
void addEveryModuleType (std::vector<NamedRecipe>& recipes)
{
    for (const auto& entry : np::processorRegistry)
    {
        const std::string type (entry.typeName);
        if (entry.factory == nullptr || type.starts_with ("AudioIn") || type.starts_with ("AudioOut")
            || type.starts_with ("Submodule"))
            continue;

        recipes.push_back ({ "module " + type, [type] (GoldenGraph& g)
        {
            auto module = g.add (type);
            applyAudibleSettings (*module, type, 1.0f);
            startGoldenPdEngine (*module);
            g.parameterChange = [module, type] { applyAudibleSettings (*module, type, 0.5f); };
            const auto audioIns = pinsOfKind (*module, true, lw::PinKind::audio);
            const auto modulationIns = pinsOfKind (*module, true, lw::PinKind::modulation);
            const auto audioOuts = pinsOfKind (*module, false, lw::PinKind::audio);

            for (std::uint32_t i = 0; i < audioIns.size(); ++i)
                g.connect (i % 2 == 0 ? *g.in1 : *g.in2, 0, *module, i);

            if (! modulationIns.empty())
            {
                auto control = g.add ("AddProcessor");
                g.connect (*g.in2, 0, *control, 0);
                for (std::uint32_t i = 0; i < modulationIns.size(); ++i)
                    g.connect (*control, 0, *module, i, lw::PinKind::modulation);
            }

            for (std::uint32_t i = 0; i < audioOuts.size(); ++i)
                g.connect (*module, i, i == 0 ? *g.out1 : *g.out2, 0);
        } });
    }
}

// In -> n x (type) -> Out, with one setting changed in mid-run.
NamedRecipe chainOf (const std::string& type, int count, const char* key, float first, float later)
{
    return { "chain " + std::to_string (count) + " x " + type, [=] (GoldenGraph& g)
    {
        std::vector<std::shared_ptr<lw::NodeProcessor>> chain;
        for (int i = 0; i < count; ++i)
        {
            chain.push_back (g.add (type));
            GoldenGraph::set (*chain.back(), key, first);
            g.connect (i == 0 ? *g.in1 : *chain[static_cast<std::size_t> (i - 1)], 0, *chain.back(), 0);
        }
        g.connect (*chain.back(), 0, *g.out1, 0);
        g.connect (*chain.front(), 0, *g.out2, 0);
        g.parameterChange = [chain, key, later] { GoldenGraph::set (*chain[chain.size() / 2], key, later); };
    } };
}

void addFeedbackLoops (std::vector<NamedRecipe>& recipes)
{
    // In -> Add -> HighCut -> Out, HighCut -> Gain -> Add: a damped recursive loop.
    recipes.push_back ({ "feedback add-highcut-gain", [] (GoldenGraph& g)
    {
        auto add = g.add ("AddProcessor");
        auto filter = g.add ("HighCutProcessor");
        auto gain = g.add ("GainProcessor");
        GoldenGraph::set (*filter, "freq", 2000.0f);
        GoldenGraph::set (*gain, "gain", -3.0f);
        g.connect (*g.in1, 0, *add, 0);
        g.connect (*add, 0, *filter, 0);
        g.connect (*filter, 0, *gain, 0);
        g.connect (*gain, 0, *add, 1);
        g.connect (*filter, 0, *g.out1, 0);
        g.connect (*add, 0, *g.out2, 0);
        g.parameterChange = [gain] { GoldenGraph::set (*gain, "gain", -1.0f); };
    } });

    // Two loops sharing a mixer input that also takes the dry signal: three cables summed into one input.
    recipes.push_back ({ "feedback two loops into one input", [] (GoldenGraph& g)
    {
        auto mixer = g.add ("MixerProcessor");
        auto delay = g.add ("MicroDelayProcessor");
        auto gain = g.add ("GainProcessor");
        GoldenGraph::set (*gain, "gain", -6.0f);
        g.connect (*g.in1, 0, *mixer, 0);
        g.connect (*mixer, 0, *delay, 0);
        g.connect (*delay, 0, *mixer, 0);
        g.connect (*mixer, 0, *gain, 0);
        g.connect (*gain, 0, *mixer, 0);
        g.connect (*mixer, 0, *g.out1, 0);
        g.connect (*delay, 0, *g.out2, 0);
    } });
}

void addControlRateGraphs (std::vector<NamedRecipe>& recipes)
{
    // Crossfade between the two inputs, "cross" driven at control rate, at several dividers.
    for (const int divider : { 1, 4, 16, 64 })
    {
        recipes.push_back ({ "crossfade modulated, divider " + std::to_string (divider), [divider] (GoldenGraph& g)
        {
            g.divider = divider;
            auto crossfade = g.add ("CrossfadeProcessor");
            auto control = g.add ("MultiplyProcessor");
            g.connect (*g.in1, 0, *crossfade, 0);
            g.connect (*g.in2, 0, *crossfade, 1);
            g.connect (*g.in2, 0, *control, 0);
            g.connect (*g.in2, 0, *control, 1);
            g.connect (*control, 0, *crossfade, 0, lw::PinKind::modulation);
            g.connect (*crossfade, 0, *g.out1, 0);
        } });
    }

    // Nothing on "cross": the module still mixes with its resting position.
    recipes.push_back ({ "crossfade without control", [] (GoldenGraph& g)
    {
        auto crossfade = g.add ("CrossfadeProcessor");
        g.connect (*g.in1, 0, *crossfade, 0);
        g.connect (*g.in2, 0, *crossfade, 1);
        g.connect (*crossfade, 0, *g.out1, 0);
    } });

    // An audio output straight into modulation inputs (read at each tick), and a control-rate
    // module into both a modulation input and, re-delivered every sample, an audio input.
    recipes.push_back ({ "audio to control and re-delivered control", [] (GoldenGraph& g)
    {
        g.divider = 8;
        auto ampMod = g.add ("AmpModProcessor");
        auto filter = g.add ("FilterProcessor");
        auto control = g.add ("AddProcessor");
        auto mix = g.add ("AddProcessor");
        GoldenGraph::set (*ampMod, "modamt", 0.7f);
        GoldenGraph::set (*ampMod, "offset", 0.2f);
        g.connect (*g.in1, 0, *ampMod, 0);
        g.connect (*g.in2, 0, *ampMod, 0, lw::PinKind::modulation);
        g.connect (*ampMod, 0, *filter, 0);
        g.connect (*g.in2, 0, *control, 0);
        for (std::uint32_t i = 0; i < pinsOfKind (*filter, true, lw::PinKind::modulation).size(); ++i)
            g.connect (*control, 0, *filter, i, lw::PinKind::modulation);
        g.connect (*filter, 0, *mix, 0);
        g.connect (*g.in1, 0, *mix, 1);
        g.connect (*mix, 0, *g.out1, 0);
        g.connect (*ampMod, 0, *g.out2, 0);
        g.parameterChange = [ampMod] { GoldenGraph::set (*ampMod, "modamt", -0.4f); };
    } });
}

// Host In -> Outer[ In -> HighCut -> Middle[ In -> Gain -> Out ] -> Out ] -> Host Out, plus a
// second copy of the middle level cabled beside the outer one.
void addNestedSubmodules (std::vector<NamedRecipe>& recipes)
{
    recipes.push_back ({ "nested submodules", [] (GoldenGraph& g)
    {
        struct Level
        {
            std::shared_ptr<np::SubmoduleProcessor> submodule;
            std::shared_ptr<lw::NodeProcessor> in, out;

            Level (lw::Graph& owner)
            {
                submodule = std::static_pointer_cast<np::SubmoduleProcessor> (GoldenGraph::addTo (owner, "SubmoduleProcessor"));
                in = GoldenGraph::addTo (submodule->innerGraph(), "SubmoduleAudioInputProcessor");
                out = GoldenGraph::addTo (submodule->innerGraph(), "SubmoduleAudioOutputProcessor");
            }

            lw::Uuid externalPin (const lw::NodeProcessor& port) const
            {
                for (const auto& binding : submodule->boundaryPorts())
                    if (binding.portNodeId == port.id)
                        return binding.externalPinId;
                throw std::logic_error ("no external pin");
            }

            // In -> modules... -> Out inside this level.
            void wire (const std::vector<lw::Uuid>& inputsAndOutputs)
            {
                auto& inner = submodule->innerGraph();
                lw::Uuid from = pinsOfKind (*in, false, lw::PinKind::audio).at (0);
                for (std::size_t i = 0; i < inputsAndOutputs.size(); i += 2)
                {
                    GoldenGraph::connect (inner, from, inputsAndOutputs[i]);
                    from = inputsAndOutputs[i + 1];
                }
                GoldenGraph::connect (inner, from, pinsOfKind (*out, true, lw::PinKind::audio).at (0));
                submodule->rebuildSubmodulePins (false);
            }
        };

        const auto audioPin = [] (const lw::NodeProcessor& module, bool input)
        {
            return pinsOfKind (module, input, lw::PinKind::audio).at (0);
        };

        Level outer (g.graph);
        auto& outerInner = outer.submodule->innerGraph();
        auto filter = GoldenGraph::addTo (outerInner, "HighCutProcessor");
        GoldenGraph::set (*filter, "freq", 3000.0f);

        Level middle (outerInner);
        auto gain = GoldenGraph::addTo (middle.submodule->innerGraph(), "GainProcessor");
        GoldenGraph::set (*gain, "gain", -4.5f);
        middle.wire ({ audioPin (*gain, true), audioPin (*gain, false) });

        outer.wire ({ audioPin (*filter, true), audioPin (*filter, false),
                      middle.externalPin (*middle.in), middle.externalPin (*middle.out) });

        Level beside (g.graph);
        auto delay = GoldenGraph::addTo (beside.submodule->innerGraph(), "MicroDelayProcessor");
        beside.wire ({ audioPin (*delay, true), audioPin (*delay, false) });

        GoldenGraph::connect (g.graph, audioPin (*g.in1, false), outer.externalPin (*outer.in));
        GoldenGraph::connect (g.graph, outer.externalPin (*outer.out), audioPin (*g.out1, true));
        GoldenGraph::connect (g.graph, audioPin (*g.in2, false), beside.externalPin (*beside.in));
        GoldenGraph::connect (g.graph, beside.externalPin (*beside.out), audioPin (*g.out2, true));
        GoldenGraph::connect (g.graph, outer.externalPin (*outer.out), audioPin (*g.out2, true));
        g.parameterChange = [gain] { GoldenGraph::set (*gain, "gain", 2.0f); };
    } });
}

std::vector<NamedRecipe> allRecipes()
{
    std::vector<NamedRecipe> recipes;
    addEveryModuleType (recipes);
    recipes.push_back (chainOf ("GainProcessor", 8, "gain", -0.5f, 3.0f));
    recipes.push_back (chainOf ("GainProcessor", 64, "gain", -0.1f, -20.0f));
    recipes.push_back (chainOf ("HighCutProcessor", 8, "freq", 1000.0f, 200.0f));
    recipes.push_back (chainOf ("HighCutProcessor", 64, "freq", 5000.0f, 12000.0f));
    addFeedbackLoops (recipes);
    addControlRateGraphs (recipes);
    addNestedSubmodules (recipes);
    return recipes;
}

std::string describe (const GoldenOutput& output)
{
    char text[160];
    std::snprintf (text, sizeof (text), "0x%016llxull, { 0x%08x, 0x%08x, 0x%08x, 0x%08x }",
                   static_cast<unsigned long long> (output.hash), output.samples[0], output.samples[1],
                   output.samples[2], output.samples[3]);
    return text;
}

void expectRecorded (const GoldenOutput& actual, const GoldenOutput& expected, const std::string& name)
{
    for (const auto& [row, tolerance] : recordedTolerances)
    {
        if (row != name)
            continue;

        for (std::size_t i = 0; i < std::size (recordedSamples); ++i)
            EXPECT_NEAR (std::bit_cast<float> (actual.samples[i]), std::bit_cast<float> (expected.samples[i]), tolerance)
                << name << " at sample " << recordedSamples[i];
        return;
    }

    EXPECT_EQ (describe (actual), describe (expected)) << name;
}

TEST (PlanGoldenOutput, EveryRecordedGraphStillProducesTheSameSamples)
{
    const auto recipes = allRecipes();
    const bool recording = std::getenv ("NIMBREL_RECORD_PLAN_GOLDEN") != nullptr;

    if (recording)
    {
        for (const auto& recipe : recipes)
            std::printf ("    { \"%s\", %s },\n", recipe.name.c_str(), describe (runRecipe (recipe)).c_str());
        GTEST_SKIP() << "recorded, not checked";
    }

    ASSERT_EQ (std::size (planGoldenOutputs), recipes.size()) << "the graph set changed: its outputs were recorded for another set";

    for (std::size_t i = 0; i < recipes.size(); ++i)
    {
        const auto& expected = planGoldenOutputs[i];
        ASSERT_EQ (recipes[i].name, expected.name);
        expectRecorded (runRecipe (recipes[i]), expected, recipes[i].name);
    }
}

// The plug-in steps the plan in spans, block-wise where it can: every graph must give the same
// samples that way, over host blocks of 1, 7, 333 and 512 samples.
TEST (PlanGoldenOutput, EveryRecordedGraphProducesTheSameSamplesInSpans)
{
    const auto recipes = allRecipes();
    ASSERT_EQ (std::size (planGoldenOutputs), recipes.size());

    int blockWise = 0;
    for (std::size_t i = 0; i < recipes.size(); ++i)
    {
        bool ranBlockWise = false;
        expectRecorded (runRecipe (recipes[i], true, &ranBlockWise), planGoldenOutputs[i], recipes[i].name);
        blockWise += ranBlockWise ? 1 : 0;
    }

    EXPECT_GE (blockWise, 4) << "the chains of gains and of high cuts, at least, run block-wise";
}

// The table is only worth something if the graphs make signal: a silent or constant output would
// match any step. Only a module without an audio output (a control source, whose values the
// control runtime carries) may record silence, and those stay a minority.
TEST (PlanGoldenOutput, RecordedGraphsAreNotSilent)
{
    int silent = 0;
    for (const auto& expected : planGoldenOutputs)
    {
        if (expected.samples[1] != 0 || expected.samples[2] != 0 || expected.samples[3] != 0)
            continue;

        ++silent;
        const std::string name = expected.name;
        // Silent here by design: the pass-through computes nothing on the audio path (it relays
        // dispatched values), and the control-to-audio converter takes its value from control
        // deliveries, which the plan alone does not make.
        if (name == "module PassthroughProcessor" || name == "module ControlToAudioProcessor")
            continue;
        ASSERT_TRUE (name.starts_with ("module ")) << name << " records silence";
        lw::Graph graph;
        const auto module = np::createProcessor (name.substr (std::string_view ("module ").size()), &graph);
        ASSERT_NE (module, nullptr) << name;
        lw::initialiseNewNode (*module);
        EXPECT_TRUE (pinsOfKind (*module, false, lw::PinKind::audio).empty())
            << name << " has an audio output but records silence";
    }

    EXPECT_LT (silent, static_cast<int> (std::size (planGoldenOutputs)) / 2);
}

} // namespace

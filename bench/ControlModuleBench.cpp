// Per-sample cost of the control runtime with the knob and arithmetic modules: smoothed macro
// knobs that keep ramping, and a value pushed through a chain of binary math modules by the
// runtime's read-back; random generators on their timers, and a scaler fanned out into curves. Each iteration is one sample (one runtime tick call; a control tick every
// fourth). Run a Release or RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=Control

#include "BenchGraph.h"

#include "compiler/HostAutomationRuntime.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/ParameterChangeBatch.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/ControlConstantProcessor.h"
#include "processors/control/CurveControlProcessor.h"
#include "processors/control/MacroKnobProcessor.h"
#include "processors/control/MultiOutputControlProcessors.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

struct ControlGraph
{
    lw::Graph graph;
    std::vector<std::shared_ptr<lw::NodeProcessor>> modules;

    ControlGraph() { graph.sampleRate = 48000.0f; }

    std::shared_ptr<lw::NodeProcessor> add (const std::string& typeName)
    {
        auto module = nimbrel::bench::addModule (graph, typeName);
        modules.push_back (module);
        return module;
    }

    // A gain between an audio input and output: live, so that cables into it are compiled.
    lw::Parameter* liveGain()
    {
        auto input = add ("AudioIn1NodeProcessor");
        auto gain = add ("GainProcessor");
        auto output = add ("AudioOutNodeProcessor");
        connectAudio (input, gain);
        connectAudio (gain, output);
        return gain->findParameter ("gain");
    }

    void connectAudio (const std::shared_ptr<lw::NodeProcessor>& from, const std::shared_ptr<lw::NodeProcessor>& to)
    {
        nimbrel::bench::connectPins (graph, from, "out", to, "in");
    }

    static void set (lw::NodeProcessor& module, const char* key, float value)
    {
        nimbrel::bench::applySettings (module, { { key, value } });
    }
};

// `count` macro knobs with 5 ms smoothing, each cabled to a live gain; every knob gets a new
// value every 1024 samples, so ramps run most of the time.
void ControlMacroKnobRamps (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    ControlGraph g;
    std::vector<std::shared_ptr<np::MacroKnobProcessor>> knobs;

    for (int i = 0; i < count; ++i)
    {
        auto knob = std::dynamic_pointer_cast<np::MacroKnobProcessor> (g.add ("MacroKnobProcessor"));
        ControlGraph::set (*knob, "min", -24.0f);
        ControlGraph::set (*knob, "max", 0.0f);
        ControlGraph::set (*knob, "smoothing", 5.0f);
        g.graph.connect (knob->outputPort().pinId(), g.liveGain()->pinId);
        knobs.push_back (knob);
    }

    const auto runtime = cc::compileHostAutomationRuntime ({ &g.graph, nullptr }, 1, 1, 4);
    const cc::ScopedCurrentHostAutomationRuntime current (runtime.get());
    lw::PreparedParameterChangeBatch prepared;
    const lw::ScopedThreadParameterChangeBatch lent (prepared);
    std::uint32_t sample = 0;

    for (auto _ : state)
    {
        if ((sample & 1023u) == 0)
            for (auto& knob : knobs)
            {
                auto* value = knob->getValueParameter();
                value->setFloatValue ((sample & 2048u) != 0 ? -18.0f : -3.0f);
                knob->onParameterChanged (value, lw::ChangeOrigin::hostAutomation);
            }

        cc::tickHostAutomationRuntime (runtime.get(), 48000.0f);
        ++sample;
    }
}

// A control constant changed every tick, through a chain of `length` binary math modules
// (Multiply by 1) into a live gain: every tick delivers and reads back along the whole chain.
void ControlArithmeticChain (benchmark::State& state)
{
    const auto length = static_cast<int> (state.range (0));
    ControlGraph g;
    auto constant = std::dynamic_pointer_cast<np::ControlConstantProcessor> (g.add ("ControlConstantProcessor"));
    lw::Uuid previous = constant->outputPort().pinId();

    for (int i = 0; i < length; ++i)
    {
        auto math = g.add ("BinaryControlMathProcessor");
        ControlGraph::set (*math, "operation", 2.0f);
        ControlGraph::set (*math, "in2", 1.0f);
        g.graph.connect (previous, math->findParameter ("in1")->pinId);
        for (const auto& [id, pin] : math->outputs)
            previous = id;
    }

    auto* gain = g.liveGain();
    g.graph.connect (previous, gain->pinId);
    const auto runtime = cc::compileHostAutomationRuntime ({ &g.graph, nullptr }, 1, 1, 4);
    const cc::ScopedCurrentHostAutomationRuntime current (runtime.get());
    lw::PreparedParameterChangeBatch prepared;
    const lw::ScopedThreadParameterChangeBatch lent (prepared);
    auto* value = constant->findParameter ("value");
    std::uint32_t sample = 0;

    for (auto _ : state)
    {
        if ((sample & 3u) == 0)
        {
            value->setFloatValue (-static_cast<float> ((sample >> 2) % 24));
            constant->onParameterChanged (value, lw::ChangeOrigin::controlSource);
        }

        cc::tickHostAutomationRuntime (runtime.get(), 48000.0f);
        ++sample;
    }

    // The gain at the end of the chain follows the constant; a broken chain shows as 0 here.
    state.counters["deliveredGainDb"] = static_cast<double> (gain->value.load());
}

// `count` random generators drawing every millisecond (48 samples), each cabled to a live gain:
// the timers count down at every control tick and each draw is published.
void ControlRandomTimers (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    ControlGraph g;

    for (int i = 0; i < count; ++i)
    {
        auto random = g.add ("RandomParameterGeneratorProcessor");
        ControlGraph::set (*random, "interval", 1.0f);
        ControlGraph::set (*random, "source", static_cast<float> (i % 3));
        random->prepare ({}, {});
        for (const auto& [id, pin] : random->outputs)
            g.graph.connect (id, g.liveGain()->pinId);
    }

    const auto runtime = cc::compileHostAutomationRuntime ({ &g.graph, nullptr }, 1, 1, 4);
    const cc::ScopedCurrentHostAutomationRuntime current (runtime.get());
    lw::PreparedParameterChangeBatch prepared;
    const lw::ScopedThreadParameterChangeBatch lent (prepared);

    for (auto _ : state)
        cc::tickHostAutomationRuntime (runtime.get(), 48000.0f);
}

// A constant changed every tick fanned out by a scaler with `count` outputs, each through a curve
// of Bezier segments into a live gain: read-back of every output, then a curve evaluation each.
void ControlScalerIntoCurves (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    ControlGraph g;
    auto constant = std::dynamic_pointer_cast<np::ControlConstantProcessor> (g.add ("ControlConstantProcessor"));
    auto scaler = std::dynamic_pointer_cast<np::MultiOutputScaler> (g.add ("MultiOutputScaler"));
    scaler->resizePinGroup ("outputs", count);
    g.graph.connect (constant->outputPort().pinId(), scaler->findParameter ("in")->pinId);

    np::CurveState curve;
    curve.count = 4;
    for (std::uint32_t i = 0; i < curve.count; ++i)
        curve.points[i] = { static_cast<float> (i) / 3.0f, static_cast<float> (i % 2), 6, 0.1f, 0.9f, 0.8f, 0.2f };

    const auto outputs = scaler->outputPinIds();
    for (const auto& pin : outputs)
    {
        auto shaper = std::dynamic_pointer_cast<np::CurveControlProcessor> (g.add ("CurveControlProcessor"));
        ControlGraph::set (*shaper, "inputmax", 100.0f);
        shaper->setCurve (curve);
        g.graph.connect (pin, shaper->findParameter ("in")->pinId);
        g.graph.connect (shaper->outputPort().pinId(), g.liveGain()->pinId);
    }

    const auto runtime = cc::compileHostAutomationRuntime ({ &g.graph, nullptr }, 1, 1, 4);
    const cc::ScopedCurrentHostAutomationRuntime current (runtime.get());
    lw::PreparedParameterChangeBatch prepared;
    const lw::ScopedThreadParameterChangeBatch lent (prepared);
    auto* value = constant->findParameter ("value");
    std::uint32_t sample = 0;

    for (auto _ : state)
    {
        if ((sample & 3u) == 0)
        {
            value->setFloatValue (static_cast<float> ((sample >> 2) % 100));
            constant->onParameterChanged (value, lw::ChangeOrigin::controlSource);
        }

        cc::tickHostAutomationRuntime (runtime.get(), 48000.0f);
        ++sample;
    }
}

// A control loop that never settles: a math module multiplying by -1 whose output is cabled
// back into its own first input, so its value flips on every delivery, beside `quiet` control
// constants cabled to live gains that never change (a patch's other control cables). Divider 1:
// each iteration is one control tick. The loop costs what the drain's pass limit lets it run.
void ControlUnsettledLoop (benchmark::State& state)
{
    const auto quiet = static_cast<int> (state.range (0));
    ControlGraph g;
    auto math = g.add ("BinaryControlMathProcessor");
    ControlGraph::set (*math, "operation", 2.0f);
    ControlGraph::set (*math, "in1", 1.0f);
    ControlGraph::set (*math, "in2", -1.0f);
    for (const auto& [id, pin] : math->outputs)
        g.graph.connect (id, math->findParameter ("in1")->pinId);
    for (const auto& [id, pin] : math->outputs)
        g.graph.connect (id, g.liveGain()->pinId);

    for (int i = 0; i < quiet; ++i)
    {
        auto constant = std::dynamic_pointer_cast<np::ControlConstantProcessor> (g.add ("ControlConstantProcessor"));
        g.graph.connect (constant->outputPort().pinId(), g.liveGain()->pinId);
    }

    const auto runtime = cc::compileHostAutomationRuntime ({ &g.graph, nullptr }, 1, 1, 1);
    const cc::ScopedCurrentHostAutomationRuntime current (runtime.get());
    lw::PreparedParameterChangeBatch prepared;
    const lw::ScopedThreadParameterChangeBatch lent (prepared);
    auto* in1 = math->findParameter ("in1");

    for (auto _ : state)
        cc::tickHostAutomationRuntime (runtime.get(), 48000.0f);

    // The loop still runs at the end (its input is +1 or -1, never 0): it was never cut off for good.
    state.counters["loopInput"] = static_cast<double> (in1->value.load());
    state.counters["slots"] = static_cast<double> (runtime->slots.size());
}

} // namespace

BENCHMARK (ControlUnsettledLoop)->Arg (0)->Arg (32);
BENCHMARK (ControlRandomTimers)->Arg (1)->Arg (16);
BENCHMARK (ControlScalerIntoCurves)->Arg (1)->Arg (8);
BENCHMARK (ControlMacroKnobRamps)->Arg (1)->Arg (16);
BENCHMARK (ControlArithmeticChain)->Arg (1)->Arg (8);

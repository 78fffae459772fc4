/*
 * Builds small signal graphs in memory and compiles them into plans that a test can inspect or
 * run. A single module class plays every role: its shape sets pins, flags and type name, while
 * gain and offset set what it computes. TestGraph creates the modules, cables them by pin kind and
 * ordinal, and passes the graph to the plan builder. Running a plan leaves sums and call counts in
 * the modules themselves, so tests read results there.
 */
#pragma once

// Small modules and a graph fixture for the compiler tests: sources, sinks, gains, control-rate
// modules and stand-ins for the host audio input/output modules, all built from one
// configurable test module.

#include "compiler/CompiledPlan.h"
#include "compiler/PlanBuilder.h"
#include "compiler/SubmoduleFlattening.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel::test
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;

// Tests fill this with designated initialisers, which must follow the declaration order, so moving
// a field breaks their calls. Fields left out keep their defaults.
struct ModuleShape
{
    int audioIn = 0;
    int audioOut = 0;
    int modulationIn = 0;
    int modulationOut = 0;
    int parameterIn = 0;      // each stands for a float parameter "p0", "p1", ...
    int parameterOut = 0;
    int midiIn = 0;
    std::uint32_t flags = 0;
    std::string type = "TestModule";
};

// Audio outputs = gain x (sum of audio inputs) + offset, every sample; modulation outputs the same
// over the modulation inputs at every control tick. Optionally logs its calls.
class TestModule : public lw::NodeProcessor
{
public:
    TestModule (lw::Graph* owner, ModuleShape moduleShape) : NodeProcessor (owner), shape (std::move (moduleShape)) {}

    std::string displayName() const override { return "Test"; }
    std::string typeName() const override { return shape.type; }
    std::uint32_t nodeFlags() const override { return shape.flags; }
    std::shared_ptr<lw::NodeProcessor> clone() const override { return nullptr; }

    void createPins() override
    {
        for (int i = 0; i < shape.audioIn; ++i)
            addBuiltinInputPin (lw::PinKind::audio);
        for (int i = 0; i < shape.modulationIn; ++i)
            addBuiltinInputPin (lw::PinKind::modulation);
        for (int i = 0; i < shape.midiIn; ++i)
            addBuiltinInputPin (lw::PinKind::midi);
        for (int i = 0; i < shape.audioOut; ++i)
            addBuiltinOutputPin (lw::PinKind::audio);
        for (int i = 0; i < shape.modulationOut; ++i)
            addBuiltinOutputPin (lw::PinKind::modulation);
        for (int i = 0; i < shape.parameterOut; ++i)
            addBuiltinOutputPin (lw::PinKind::parameter);
    }

    void createParameters() override
    {
        for (int i = 0; i < shape.parameterIn; ++i)
            addFloatParameter ("p" + std::to_string (i), "P", "", true, 0.0f, 1.0f, 0.0f);
    }

    void processSample() noexcept override
    {
        // Without inputs the sum stays 0, so a source emits just its offset. With gain 0.5, offset
        // 0 and one input at 1.0, each output becomes 0.5.
        float sum = 0.0f;
        for (const auto value : audio.inputs)
            sum += value;
        for (auto& output : audio.outputs)
            output = gain * sum + offset;
        // Kept on the module because a sink has no outputs to read the result from.
        lastAudioSum = sum;
        ++sampleCount;
        log ('s');
    }

    // Shares gain and offset with processSample but has its own sum and counter, so a module that
    // runs at both rates can be checked separately for each.
    void updateControlInputs() noexcept override
    {
        float sum = 0.0f;
        for (const auto value : modulation.inputs)
            sum += value;
        for (auto& output : modulation.outputs)
            output = gain * sum + offset;
        lastModulationSum = sum;
        ++tickCount;
        log ('t');
    }

    void prepareStepLength (std::uint32_t samples) override { samplesPerStep = samples; }

    // A module named "Src" logs "Src:s" for a sample and "Src:t" for a control tick.
    void log (char what) noexcept
    {
        if (callLog != nullptr)
            callLog->push_back (name + ":" + what);
    }

    ModuleShape shape;
    float gain = 1.0f;
    float offset = 0.0f;
    float lastAudioSum = 0.0f;
    float lastModulationSum = 0.0f;
    int sampleCount = 0;
    int tickCount = 0;
    std::uint32_t samplesPerStep = 0;   // as the last plan build told it; 0 = never told
    // Borrowed, so it must outlive the module's calls; modules sharing one list record their
    // relative order. Null turns logging off.
    std::vector<std::string>* callLog = nullptr;
};

// Holds a graph and builds modules, cables and plans on it.
class TestGraph
{
public:
    // Each module gets this address as its owner, so the fixture must stay in place once modules
    // exist.
    lw::Graph graph;

    std::shared_ptr<TestModule> add (const std::string& name, ModuleShape shape)
    {
        auto module = std::make_shared<TestModule> (&graph, std::move (shape));
        lw::initialiseNewNode (*module);
        module->name = name;
        graph.addNode (module);
        return module;
    }

    std::shared_ptr<TestModule> source (const std::string& name, float value = 0.0f)
    {
        auto module = add (name, { .audioOut = 1, .flags = lw::NodeFlags::signalSource });
        module->offset = value;
        return module;
    }

    std::shared_ptr<TestModule> sink (const std::string& name)
    {
        return add (name, { .audioIn = 1, .flags = lw::NodeFlags::signalSink });
    }

    std::shared_ptr<TestModule> gain (const std::string& name, float gainFactor = 1.0f)
    {
        // No flags: such a module becomes live only when it lies between a source and a sink.
        auto module = add (name, { .audioIn = 1, .audioOut = 1 });
        module->gain = gainFactor;
        return module;
    }

    // Stand-ins recognised as the host's audio input/output modules (type name and "channel").
    std::shared_ptr<TestModule> hostInput (const std::string& name, int channelNumber)
    {
        // Carries no source flag; whether it counts depends on its channel against the input count
        // given to the compile.
        auto module = add (name, { .audioOut = 1, .type = "AudioInNodeProcessor" });
        module->addIntParameter ("channel", "channel", 1, 32, channelNumber, false);
        return module;
    }

    std::shared_ptr<TestModule> hostOutput (const std::string& name, int channelNumber)
    {
        auto module = add (name, { .audioIn = 1, .type = "AudioOutNodeProcessor" });
        module->addIntParameter ("channel", "channel", 1, 32, channelNumber, false);
        return module;
    }

    static lw::Uuid pinOf (const lw::NodeProcessor& module, bool input, lw::PinKind kind, std::uint32_t ordinal = 0)
    {
        const auto& pins = input ? module.inputs : module.outputs;
        std::vector<const lw::Graph::Pin*> matching;
        for (const auto& [id, pin] : pins)
            if (pin.kind == kind)
                matching.push_back (&pin);

        // The ordinal counts within one kind and direction, in index order, whatever order the pin
        // container iterates in.
        std::sort (matching.begin(), matching.end(), [] (auto* a, auto* b) { return a->index < b->index; });
        if (ordinal >= matching.size())
            throw std::logic_error ("no such pin");
        return matching[ordinal]->id;
    }

    // Kinds may differ, as with an audio output into a modulation input. A refused cable throws,
    // so a test stops there instead of compiling a graph that lacks it.
    lw::Graph::Edge connect (const lw::NodeProcessor& from, const lw::NodeProcessor& to,
                             lw::PinKind fromKind = lw::PinKind::audio, lw::PinKind toKind = lw::PinKind::audio,
                             std::uint32_t fromOrdinal = 0, std::uint32_t toOrdinal = 0)
    {
        auto edge = graph.connect (pinOf (from, false, fromKind, fromOrdinal), pinOf (to, true, toKind, toOrdinal));
        if (! edge.has_value())
            throw std::logic_error ("connection refused");
        return *edge;
    }

    // Returns null when the build fails. Each call prepares the graph's own modules again, so with
    // a running audio thread it needs the gate.
    std::unique_ptr<cc::CompiledPlan> compile (int inputs = 2, int outputs = 2, int divider = 4, bool forceAudioRate = false,
                                               cc::PlanBuildGate* gate = nullptr)
    {
        return cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), inputs, outputs, divider, forceAudioRate, gate);
    }
};

// The names of the plan's nodes in an order list.
inline std::vector<std::string> namesOf (const cc::CompiledPlan& plan, const std::vector<std::uint32_t>& order)
{
    std::vector<std::string> names;
    for (const auto index : order)
        names.push_back (plan.nodes.at (index).processor->name);
    return names;
}

// Throws when the module is not in the plan, so ask only for live ones.
inline std::uint32_t planIndexOf (const cc::CompiledPlan& plan, const lw::NodeProcessor& module)
{
    return plan.nodeIndex.at (module.id);
}

} // namespace nimbrel::test

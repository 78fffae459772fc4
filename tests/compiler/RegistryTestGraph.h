#pragma once

// Graphs of registry modules between two host inputs and two host outputs, stepped as the
// plug-in steps them: what the plan tests that compare whole outputs build on.

#include "CompilerTestGraph.h"

#include "processors/ProcessorRegistry.h"
#include "processors/io/AudioIoNodeProcessor.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::test
{

namespace np = Quorvane::Nimbrel::Processors;

// Deterministic host input, made of plain arithmetic so that it does not depend on a maths library.
struct TestSignal
{
    std::uint32_t noise = 12345u;

    float next (int n, int channel)
    {
        noise = noise * 1664525u + 1013904223u;
        const auto white = static_cast<float> (noise >> 8) / 16777216.0f - 0.5f;
        const int period = channel == 0 ? 97 : 1531;
        const auto phase = static_cast<float> (n % period) / static_cast<float> (period);
        const auto triangle = 4.0f * (phase < 0.5f ? phase : 1.0f - phase) - 1.0f;
        return channel == 0 ? 0.6f * triangle + 0.2f * white : 0.9f * triangle;
    }
};

inline std::vector<lw::Uuid> pinsOfKind (const lw::NodeProcessor& module, bool input, lw::PinKind kind)
{
    std::vector<const lw::Graph::Pin*> matching;
    for (const auto& [id, pin] : input ? module.inputs : module.outputs)
        if (pin.kind == kind)
            matching.push_back (&pin);

    std::sort (matching.begin(), matching.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    std::vector<lw::Uuid> ids;
    for (const auto* pin : matching)
        ids.push_back (pin->id);
    return ids;
}

// A graph of registry modules with two host inputs and two host outputs.
class GoldenGraph
{
public:
    explicit GoldenGraph (lw::Graph& target) : graph (target)
    {
        in1 = add ("AudioIn1NodeProcessor");
        in2 = add ("AudioIn2NodeProcessor");
        out1 = add ("AudioOut1NodeProcessor");
        out2 = add ("AudioOut2NodeProcessor");
    }

    std::shared_ptr<lw::NodeProcessor> add (std::string_view typeName) { return addTo (graph, typeName); }

    static std::shared_ptr<lw::NodeProcessor> addTo (lw::Graph& owner, std::string_view typeName)
    {
        auto module = np::createProcessor (typeName, &owner);
        if (module == nullptr)
            throw std::logic_error ("no module " + std::string (typeName));
        lw::initialiseNewNode (*module);
        owner.addNode (module);
        return module;
    }

    static void connect (lw::Graph& owner, lw::Uuid from, lw::Uuid to)
    {
        if (! owner.connect (from, to).has_value())
            throw std::logic_error ("connection refused");
    }

    void connect (const lw::NodeProcessor& from, std::uint32_t output, const lw::NodeProcessor& to, std::uint32_t input,
                  lw::PinKind toKind = lw::PinKind::audio)
    {
        connect (graph, pinsOfKind (from, false, lw::PinKind::audio).at (output), pinsOfKind (to, true, toKind).at (input));
    }

    static void set (lw::NodeProcessor& module, std::string_view key, float value)
    {
        auto* parameter = module.findParameter (key);
        if (parameter == nullptr)
            throw std::logic_error ("no parameter " + std::string (key));
        parameter->setFloatValue (value);
        module.dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
    }

    lw::Graph& graph;
    std::shared_ptr<lw::NodeProcessor> in1, in2, out1, out2;
    std::function<void()> parameterChange;   // a setting change in mid-run; the test picks the sample
    int divider = 4;
    std::unique_ptr<cc::FlatGraph> flat;
};

using GraphRecipe = std::function<void (GoldenGraph&)>;

struct NamedRecipe
{
    std::string name;
    GraphRecipe build;
};

inline float hostSampleOf (const lw::NodeProcessor& module)
{
    return static_cast<const np::AudioIoNodeProcessor&> (module).hostSample;
}

inline void setHostSample (lw::NodeProcessor& module, float value)
{
    static_cast<np::AudioIoNodeProcessor&> (module).hostSample = value;
}

//==============================================================================
// Both host outputs of a run, sample by sample.
struct HostRun
{
    std::vector<float> out1, out2;
};

// What a run does before a sample: a setting change, a reset. A span run calls it at the first
// sample of each span, and cuts its spans at the samples listed with it.
struct RunEvents
{
    std::function<void (int)> before = [] (int) {};
    std::vector<int> cuts;
    bool meterEverySample = false;   // else the edge meters run on odd samples (odd span starts)
};

// Both host inputs of the test signal, sample by sample.
inline std::pair<std::vector<float>, std::vector<float>> testSignalInputs (int samples)
{
    TestSignal signal;
    std::pair<std::vector<float>, std::vector<float>> inputs;
    for (int n = 0; n < samples; ++n)
    {
        inputs.first.push_back (signal.next (n, 0));
        inputs.second.push_back (signal.next (n, 1));
    }
    return inputs;
}

// The plan stepped one sample at a time, as the plug-in stepped it before spans.
inline HostRun stepPerSample (cc::CompiledPlan& plan, GoldenGraph& g, int samples, const RunEvents& events = {})
{
    const auto [in1, in2] = testSignalInputs (samples);
    HostRun run;
    for (int n = 0; n < samples; ++n)
    {
        events.before (n);
        setHostSample (*g.in1, in1[static_cast<std::size_t> (n)]);
        setHostSample (*g.in2, in2[static_cast<std::size_t> (n)]);
        cc::runCompiledPlanStep (&plan, events.meterEverySample || (n & 1) != 0);
        run.out1.push_back (hostSampleOf (*g.out1));
        run.out2.push_back (hostSampleOf (*g.out2));
    }
    return run;
}

// The module's position among the plan's host bindings; the count of bindings when the plan
// leaves it out (nothing cabled to it).
inline std::size_t bindingOf (const std::vector<cc::HostChannelBinding>& bindings, const lw::NodeProcessor& module)
{
    for (std::size_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].processor == &module)
            return i;
    return bindings.size();
}

// What a host output module gave at sample `k` of the last span: the plan's span output when the
// plan binds it, else the sample it holds.
inline float spanOutputOf (const cc::CompiledPlan& plan, const lw::NodeProcessor& module, int k)
{
    const auto binding = bindingOf (plan.outputBindings, module);
    return binding < plan.outputBindings.size() ? cc::spanHostOutput (plan, binding)[k] : hostSampleOf (module);
}

// The plan stepped in spans, as the plug-in steps it: host blocks of `hostBlocks` samples in turn,
// each cut into spans of at most the span maximum and at every sample of `events.cuts`.
inline HostRun stepInSpans (cc::CompiledPlan& plan, GoldenGraph& g, int samples, const std::vector<int>& hostBlocks,
                            const RunEvents& events = {})
{
    const auto [in1, in2] = testSignalInputs (samples);
    std::vector<std::pair<std::size_t, const float*>> inputs;
    for (const auto& [module, signal] : { std::pair { g.in1.get(), in1.data() }, std::pair { g.in2.get(), in2.data() } })
        if (const auto binding = bindingOf (plan.inputBindings, *module); binding < plan.inputBindings.size())
            inputs.emplace_back (binding, signal);

    HostRun run;
    std::size_t block = 0;
    for (int n = 0; n < samples;)
    {
        const auto blockEnd = std::min (samples, n + hostBlocks[block++ % hostBlocks.size()]);
        while (n < blockEnd)
        {
            auto length = std::min (blockEnd - n, static_cast<int> (cc::SpanProgram::maximumSamples));
            for (const auto cut : events.cuts)
                if (cut > n && cut < n + length)
                    length = cut - n;

            events.before (n);
            for (const auto& [binding, signal] : inputs)
                plan.spanProgram.hostInputs.at (binding) = signal + n;
            cc::runCompiledPlanSpan (&plan, static_cast<std::uint32_t> (length), events.meterEverySample || (n & 1) != 0);

            for (int k = 0; k < length; ++k)
            {
                run.out1.push_back (spanOutputOf (plan, *g.out1, k));
                run.out2.push_back (spanOutputOf (plan, *g.out2, k));
            }
            n += length;
        }
    }
    return run;
}

} // namespace nimbrel::test

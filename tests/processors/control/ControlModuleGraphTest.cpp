// A control module driven through the compiled plan: an LFO's square wave cabled to the random
// generator's trigger draws one value per rising edge, as the plan's control ticks see them.

#include "../ModuleGraph.h"

#include "compiler/CompiledPlan.h"
#include "processors/control/RandomParameterGeneratorProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbrel::test;
using Quorvane::Nimbrel::Processors::RandomParameterGeneratorProcessor;

TEST (ControlModuleGraph, ASquareLfoTriggersOneRandomValuePerRisingEdge)
{
    ModuleGraph g;
    auto in = g.add ("AudioInNodeProcessor");
    auto gain = g.add ("GainProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    auto lfo = g.add ("LfoProcessor");
    auto random = std::static_pointer_cast<RandomParameterGeneratorProcessor> (g.add ("RandomParameterGeneratorProcessor"));
    ModuleGraph::set (*lfo, "freq", 5.0f);
    ModuleGraph::set (*lfo, "wave", 2.0f);
    g.connect (lfo, "out", random, "trig");
    // The generator drives a live module's parameter, which is what keeps it in the plan.
    g.connect (in, "out", gain, "in");
    g.connect (gain, "out", out, "in");
    g.connect (random, "value", gain, "gain");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    ASSERT_TRUE (random->isInTriggerMode());

    int risingEdges = 0, values = 0;
    bool high = false;
    float last = random->outputValue();

    for (int sample = 0; sample < 44100; ++sample)
    {
        Quorvane::Nimbrel::Compiler::runCompiledPlanStep (plan.get(), false);
        const bool nowHigh = random->modulation.inputs.at (0) > 0.5f;
        risingEdges += nowHigh && ! high ? 1 : 0;
        high = nowHigh;
        values += random->outputValue() != last ? 1 : 0;
        last = random->outputValue();
    }

    EXPECT_GE (risingEdges, 5);
    EXPECT_EQ (values, risingEdges);
}

} // namespace

// What the plan does with the facts a module states through PlanStepTraits: which modules it
// leaves out of the control tick, and on which it still starts the audio-input cycle every sample.

#include "CompilerTestGraph.h"

#include "engine/PlanStepTraits.h"
#include "processors/ProcessorRegistry.h"

#include <algorithm>

namespace
{

using namespace nimbrel::test;

// A test module that states its traits and counts the calls the traits are about.
class TraitModule final : public TestModule, public lw::PlanStepTraits
{
public:
    // Both answers are fixed at construction. In the initialisers the parameter hides the member
    // of the same name, so extendsCycle (extendsCycle) copies the argument into the member.
    TraitModule (lw::Graph* owner, ModuleShape shape, bool extendsCycle, bool idleTick)
        : TestModule (owner, std::move (shape)), extendsCycle (extendsCycle), idleTick (idleTick) {}

    bool extendsAudioInputCycle() const noexcept override { return extendsCycle; }
    bool idleAtControlTickWithoutInputs() const noexcept override { return idleTick; }

    // Calls the base version first, so the module still behaves as a plain test module and the
    // override adds nothing but the count.
    void beginAudioInputCycle() noexcept override
    {
        TestModule::beginAudioInputCycle();
        ++cycleStarts;
    }

    int cycleStarts = 0;

private:
    bool extendsCycle, idleTick;
};

// Takes a new module through what it needs before it can be cabled: construction with the graph as
// owner, initialisation as a new node, a name and a place in the graph. It returns the concrete
// type so that tests can read cycleStarts.
std::shared_ptr<TraitModule> addTraitModule (TestGraph& g, const std::string& name, ModuleShape shape,
                                             bool extendsCycle, bool idleTick)
{
    auto module = std::make_shared<TraitModule> (&g.graph, std::move (shape), extendsCycle, idleTick);
    lw::initialiseNewNode (*module);
    module->name = name;
    g.graph.addNode (module);
    return module;
}

// Searches activeControlOrder, the list that idle modules are left out of. The node's
// runsAtControlTick answers a different question: it stays true for a module with a control side
// even when the plan drops it from this list.
bool ticks (const cc::CompiledPlan& plan, const lw::NodeProcessor& module)
{
    const auto index = planIndexOf (plan, module);
    return std::find (plan.activeControlOrder.begin(), plan.activeControlOrder.end(), index) != plan.activeControlOrder.end();
}

TEST (PlanStepTraits, ModuleIdleWithoutInputsLeavesTheTickOnlyWhileNothingIsCabledToItsControlSide)
{
    struct Case
    {
        const char* what;
        bool idleTick;
        bool cableIntoModulation;
        bool cableFromModulation;
        bool expectTicks;
    };

    // Being idle without inputs is not enough to leave the tick. A cable into the modulation input
    // gives the module something to work on, and a cable from its modulation output gives it a
    // reader; either one keeps it in.
    for (const auto& c : { Case { "idle, nothing cabled", true, false, false, false },
                           Case { "not idle", false, false, false, true },
                           Case { "idle, modulation input cabled", true, true, false, true },
                           Case { "idle, modulation output read", true, false, true, true } })
    {
        TestGraph g;
        auto in = g.hostInput ("In", 1);
        auto module = addTraitModule (g, "M", { .audioIn = 1, .audioOut = 1, .modulationIn = 1, .modulationOut = 1 },
                                      false, c.idleTick);
        auto out = g.hostOutput ("Out", 1);
        g.connect (*in, *module);
        g.connect (*module, *out);

        auto control = g.add ("C", { .audioIn = 1, .audioOut = 1, .modulationIn = 1, .modulationOut = 1 });
        if (c.cableIntoModulation)
            g.connect (*in, *module, lw::PinKind::audio, lw::PinKind::modulation);
        if (c.cableFromModulation)
        {
            // C gets its own audio path from In to Out, so the module's modulation output is read
            // by something that itself reaches the host.
            g.connect (*in, *control);
            g.connect (*control, *out);
            g.connect (*module, *control, lw::PinKind::modulation, lw::PinKind::modulation);
        }

        // A divider of 1 makes each step a tick, so 8 steps give a tick count of either 8 or 0.
        // The sample count is 8 in both cases, because leaving the tick must not stop the audio
        // side.
        auto plan = g.compile (1, 1, 1);
        ASSERT_NE (plan, nullptr) << c.what;
        ASSERT_TRUE (plan->nodes[planIndexOf (*plan, *module)].runsAtControlTick) << c.what;
        EXPECT_EQ (ticks (*plan, *module), c.expectTicks) << c.what;

        for (int n = 0; n < 8; ++n)
            cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_EQ (module->tickCount, c.expectTicks ? 8 : 0) << c.what;
        EXPECT_EQ (module->sampleCount, 8) << c.what;
    }
}

// The modules that state the trait: with "cross" or "mod" uncabled they leave the tick, cabled
// they stay in it.
TEST (PlanStepTraits, RealModulesLeaveTheTickOnlyWithUncabledControlInputs)
{
    namespace np = Quorvane::Nimbrel::Processors;

    for (const char* type : { "CrossfadeProcessor", "AmpModProcessor", "ModDelayProcessor", "MicroDelayProcessor",
                              "PitchShiftProcessor", "MultiPitchProcessor" })
    {
        // Looks at the compiled plan alone and runs no steps. The two passes differ by one audio
        // cable into a modulation input, so that cable decides the result.
        for (const bool cabled : { false, true })
        {
            TestGraph g;
            auto in = g.hostInput ("In", 1);
            auto out = g.hostOutput ("Out", 1);
            auto module = np::createProcessor (type, &g.graph);
            lw::initialiseNewNode (*module);
            g.graph.addNode (module);
            g.connect (*in, *module);
            g.connect (*module, *out);
            if (cabled)
                g.connect (*in, *module, lw::PinKind::audio, lw::PinKind::modulation);

            auto plan = g.compile (1, 1);
            ASSERT_NE (plan, nullptr) << type;
            EXPECT_TRUE (plan->nodes[planIndexOf (*plan, *module)].runsAtControlTick) << type;
            EXPECT_EQ (ticks (*plan, *module), cabled) << type << (cabled ? ", cabled" : ", uncabled");
        }
    }
}

// Plain gets no cycle start from the step, although it sits in the same audio chain. Extending
// gets exactly one per sample: 5 over 5 steps, which also rules out a second call within a sample.
TEST (PlanStepTraits, AudioInputCycleStartsEverySampleOnlyWhereTheModuleExtendsIt)
{
    TestGraph g;
    auto in = g.hostInput ("In", 1);
    auto plain = addTraitModule (g, "Plain", { .audioIn = 1, .audioOut = 1 }, false, false);
    auto extending = addTraitModule (g, "Extending", { .audioIn = 1, .audioOut = 1 }, true, false);
    auto out = g.hostOutput ("Out", 1);
    g.connect (*in, *plain);
    g.connect (*plain, *extending);
    g.connect (*extending, *out);

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    for (int n = 0; n < 5; ++n)
        cc::runCompiledPlanStep (plan.get(), false);

    EXPECT_EQ (plain->cycleStarts, 0);
    EXPECT_EQ (extending->cycleStarts, 5);
    EXPECT_EQ (extending->sampleCount, 5);
}

// Deliveries that the step makes itself must keep the accumulation rule: within one sample the
// first cable into an input stores and the others add, whatever kind of cable each is.
TEST (PlanStepTraits, ForwardFeedbackAndRedeliveredCablesIntoOneInputSumEverySample)
{
    TestGraph g;
    auto in = g.hostInput ("In", 1);
    auto control = g.add ("Control", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    control->offset = 0.25f;
    auto sum = g.gain ("Sum");
    auto loop = g.gain ("Loop", 0.5f);
    auto out = g.hostOutput ("Out", 1);
    g.connect (*in, *sum);
    g.connect (*control, *sum, lw::PinKind::modulation, lw::PinKind::audio);
    g.connect (*sum, *loop);
    g.connect (*loop, *sum);
    g.connect (*sum, *out);

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->feedbackEdges.size(), 1u);
    ASSERT_EQ (plan->redeliveredEdges.size(), 1u);

    // The loop returns half of the previous sum, 0 at the start, and Control adds 0.25. Input 1
    // gives 1.25, then -2 gives 0.25 + 0.625 - 2 = -1.125, then 0.5 gives 0.25 - 0.5625 + 0.5 =
    // 0.1875. A delivery lost by overwriting would break the sum.
    float previous = 0.0f;
    for (const float x : { 1.0f, -2.0f, 0.5f, 0.0f, 3.0f })
    {
        in->offset = x;   // the stand-in host input outputs its offset
        cc::runCompiledPlanStep (plan.get(), false);
        const float expected = 0.25f + previous * 0.5f + x;
        EXPECT_FLOAT_EQ (sum->lastAudioSum, expected) << x;
        previous = expected;
    }
}

} // namespace

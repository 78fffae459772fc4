// The macro knob family: declaration per module, the smoothing ramp driven tick by tick, and a
// knob in the control runtime and the automation binding table.

#include "ControlTestNodes.h"
#include "../processors/ModuleGraph.h"

#include "compiler/AutomationBindings.h"
#include "compiler/HostAutomationRuntime.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/MacroKnobProcessor.h"
#include "processors/control/PercentKnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;
using namespace Quorvane::Nimbrel::Processors;

// Stands in for a runtime slot: records what the knob publishes.
struct PublishedValues
{
    // Parallel to `origins`: each push adds one entry to both vectors, so the same index describes
    // one publication and `size()` counts the publications.
    std::vector<float> values;
    std::vector<std::int32_t> origins;
    int activationRequests = 0;

    // Matches the plain function pointer of a control output binding, so the object comes back
    // through `context`, the `this` that `attach` hands over. The first integer is ignored, as one
    // recorder serves one knob here.
    static void push (void* context, std::int32_t, std::int32_t origin, float value) noexcept
    {
        auto& self = *static_cast<PublishedValues*> (context);
        self.values.push_back (value);
        self.origins.push_back (origin);
    }

    static void request (void* context, std::int32_t) noexcept { ++static_cast<PublishedValues*> (context)->activationRequests; }

    // Binds both ways a knob reaches its runtime: the value output and the request to be advanced.
    // The bindings hold the address of this object, so it must stay where it is, neither moved nor
    // copied, while the knob can still publish.
    void attach (MacroKnobProcessorBase& knob)
    {
        knob.bindControlOutput (knob.outputPort().pinId(), { this, &push, nullptr, 0, 1 });
        knob.bindActivation ({ this, &request, 0, 1 });
    }
};

// Advances until the knob stops asking for more; returns the number of ticks.
int advanceUntilDone (MacroKnobProcessorBase& knob, std::uint32_t divider, float rate, int limit = 100000)
{
    // The tick that returns false is counted too: a knob with nothing to do gives 1, and a ramp of
    // n steps gives n, because `advance` answers false on the very tick that lands on the target.
    for (int ticks = 1; ticks <= limit; ++ticks)
        if (! knob.advance (divider, rate))
            return ticks;

    // Still asking after `limit` ticks: -1 can't be mistaken for a tick count, so a ramp that
    // never ends fails the comparison instead of hanging the test.
    return -1;
}

//==============================================================================
TEST (MacroKnobs, DeclareTheirOwnRangesNamesAndUnits)
{
    Graph graph;
    auto percent = addRegisteredModule<PercentKnobProcessor> (graph);
    auto toggle = addRegisteredModule<SwitchKnobProcessor> (graph);
    auto macro = addRegisteredModule<MacroKnobProcessor> (graph);

    // Compares the whole list, so the order counts as well as the names; a parameter added to the
    // macro knob has to be added here at its place.
    EXPECT_EQ (macro->parameterOrder, (std::vector<std::string> { "automationname", "automationIndex", "midiChannel", "midiBindingType",
                                                                 "midiController", "min", "max", "value", "step", "smoothing" }));
    const auto* smoothing = macro->findParameter ("smoothing");
    EXPECT_EQ (smoothing->unit, "ms");
    EXPECT_FLOAT_EQ (smoothing->maximum, 10000.0f);
    EXPECT_FLOAT_EQ (smoothing->value, 0.0f);

    struct Expected { MacroKnobProcessorBase* knob; const char* display; const char* kind; float max; float step; const char* valueName; const char* unit; std::pair<int, int> size; };
    const Expected expectations[] {
        { percent.get(), "PercentKnob", "Percent", 100.0f, 0.0f, "Fallback", "%", { 150, 150 } },
        { toggle.get(), "SwitchKnob", "Switch", 1.0f, 1.0f, "State", "", { 150, 100 } },
        { macro.get(), "MacroKnob", "Macro", 1.0f, 0.0f, "Fallback", "", { 150, 150 } },
    };

    for (const auto& e : expectations)
    {
        EXPECT_EQ (e.knob->displayName(), e.display);
        EXPECT_EQ (e.knob->automationKindName(), e.kind);
        EXPECT_FLOAT_EQ (e.knob->getMaximum(), e.max) << e.display;
        EXPECT_FLOAT_EQ (e.knob->knobStep(), e.step) << e.display;
        EXPECT_EQ (e.knob->getValueParameter()->displayName, e.valueName);
        EXPECT_EQ (e.knob->getValueParameter()->unit, e.unit);
        EXPECT_EQ (e.knob->preferredEditorSize(), e.size);
        // The two answers differ on purpose: the knob type can be advanced on request, but with
        // smoothing at its default of 0 it has nothing to advance, so the node flags stay empty
        // until smoothing is switched on.
        EXPECT_TRUE (e.knob->advancesOnRequest());
        EXPECT_EQ (e.knob->nodeFlags(), 0u);
        EXPECT_NE (e.knob->statusFlags & HostAutomationSourceProcessor::automationBadgeStatus, 0u);
    }

    EXPECT_EQ (percent->shortName(), "PercentKnob");
    EXPECT_EQ (macro->shortName(), "Macro") << "a new knob is named after its kind";
    editParameter (*macro, "automationname", 0.0f);
    // Writing the text field directly notifies nobody, so the change is reported by hand on the
    // next line; that call is what lets `shortName` take up the new name.
    macro->findParameter ("automationname")->textValue = "Drive";
    macro->onParameterChanged (macro->findParameter ("automationname"), ChangeOrigin::userEdit);
    EXPECT_EQ (macro->shortName(), "Drive");
}

TEST (MacroKnobs, ValuesInOutputUnits)
{
    Graph graph;
    auto percent = addRegisteredModule<PercentKnobProcessor> (graph);
    auto toggle = addRegisteredModule<SwitchKnobProcessor> (graph);
    PublishedValues percentOut, switchOut;
    percentOut.attach (*percent);
    switchOut.attach (*toggle);

    // The percent knob stores 0 to 100 but publishes a fraction: 50 goes out as 50 / 100 = 0.5.
    // Both the knob's own record and the bound output are checked.
    editParameter (*percent, "value", 50.0f);
    EXPECT_FLOAT_EQ (percent->publishedOutput(), 0.5f);
    ASSERT_FALSE (percentOut.values.empty());
    EXPECT_FLOAT_EQ (percentOut.values.back(), 0.5f);
    EXPECT_EQ (percentOut.origins.back(), 3) << "the knobs publish as control deliveries";

    // Editing the parameter the knob is cabled to moves the knob.
    percent->onLinkedParameterChanged (percent->outputPort().pinId(), 0.25f);
    // The way back multiplies again: the linked parameter reports 0.25 in output units and the
    // knob stores 0.25 x 100 = 25. It also publishes the 0.25, so its other targets can follow.
    EXPECT_FLOAT_EQ (percent->getValueParameter()->value, 25.0f);
    EXPECT_FLOAT_EQ (percentOut.values.back(), 0.25f);

    // With a step of 1 on the range 0 to 1 the entered value snaps to the nearer end, and the
    // exact half goes up: 0.49 is stored as 0, 0.5 as 1. Parameter, fallback and published value
    // must agree after each edit.
    for (const auto& [entered, stored] : { std::pair { 0.4f, 0.0f }, { 0.5f, 1.0f }, { 0.49f, 0.0f }, { 0.9f, 1.0f } })
    {
        editParameter (*toggle, "value", entered);
        EXPECT_FLOAT_EQ (toggle->getValueParameter()->value, stored) << entered;
        EXPECT_FLOAT_EQ (toggle->getFallbackValue(), stored) << "the fallback takes the snapped state";
        EXPECT_FLOAT_EQ (switchOut.values.back(), stored) << entered;
    }

    // A value that is not finite is sent as 0.
    auto* value = percent->getValueParameter();
    // Written straight into the field so that no range check on the edit path can replace the NaN
    // first; the check for finite values on the way out is what is under test, for the push and
    // for the read.
    value->value = std::numeric_limits<float>::quiet_NaN();
    percent->onParameterChanged (value, ChangeOrigin::controlSource);
    EXPECT_FLOAT_EQ (percentOut.values.back(), 0.0f);
    EXPECT_FLOAT_EQ (*percent->readControlOutput (percent->outputPort().pinId()), 0.0f);
}

TEST (MacroKnobs, KnobValueTexts)
{
    // Trailing zeros are dropped (100, not 100.000000) and a third is cut to six decimals. The
    // tiny negative -1.0e-7 rounds to zero at that precision and must lose its sign as well,
    // giving "0" and not "-0". Infinity and NaN give "0" too.
    const std::pair<float, const char*> cases[] {
        { 0.5f, "0.5" }, { 100.0f, "100" }, { -2.25f, "-2.25" }, { 1.0f / 3.0f, "0.333333" }, { 1.0e-10f, "0" },
        { -1.0e-7f, "0" }, { std::numeric_limits<float>::infinity(), "0" }, { std::numeric_limits<float>::quiet_NaN(), "0" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (MacroKnobProcessorBase::formatKnobValue (value), text) << value;
}

//==============================================================================
// The ramp: a change of 0 -> 1 takes floor(tick rate x smoothing x 0.001) ticks, publishes one
// value per tick and lands exactly on the target on the last one, where `advance` says done.
TEST (MacroKnobRamp, LengthFollowsRateDividerAndSmoothing)
{
    // Ticks per second are rate / divider. For the third row 44100 / 8 = 5512.5, times 0.25 s =
    // 1378.125, cut to 1378. The 0.05 ms row gives 11025 x 0.00005 = 0.55, cut to 0, and still
    // needs the one tick that jumps. The last row counts with 44100: 11025 x 0.1 = 1102.5, cut to
    // 1102.
    struct Case { float rate; std::uint32_t divider; float smoothingMs; int ticks; };
    const Case cases[] {
        { 48000.0f, 4, 100.0f, 1200 }, { 48000.0f, 1, 10.0f, 480 }, { 44100.0f, 8, 250.0f, 1378 },
        { 96000.0f, 16, 2.0f, 12 }, { 44100.0f, 4, 0.05f, 1 },   // a ramp of length 0 jumps at once
        { 0.0f, 4, 100.0f, 1102 },                               // no usable rate: 44100
    };

    for (const auto& c : cases)
    {
        Graph graph;
        auto knob = addRegisteredModule<MacroKnobProcessor> (graph);
        PublishedValues out;
        out.attach (*knob);
        editParameter (*knob, "smoothing", c.smoothingMs);
        EXPECT_EQ (knob->nodeFlags(), NodeFlags::advancesControlOutputs);
        // This call also shows the knob its rate and divider while value and output are both 0. A
        // change of either restarts the ramp, so getting it over with here leaves the count below
        // to the value change alone.
        EXPECT_EQ (advanceUntilDone (*knob, c.divider, c.rate), 1) << "nothing to do before the change";

        // Drops whatever was published during the setup, so that the size, front and back checked
        // below belong to the ramp.
        out.values.clear();
        editParameter (*knob, "value", 1.0f);
        EXPECT_TRUE (out.values.empty()) << "a smoothed change waits for the ramp";
        EXPECT_EQ (advanceUntilDone (*knob, c.divider, c.rate), c.ticks) << c.rate << "/" << c.divider << " " << c.smoothingMs;
        ASSERT_EQ (out.values.size(), static_cast<std::size_t> (c.ticks));
        // The first tick already moves by a full step, 1 / 1200 in the first row; it does not
        // repeat the start value.
        EXPECT_NEAR (out.values.front(), 1.0f / static_cast<float> (c.ticks), 1.0e-6f);
        // Compared exactly, not with a tolerance: adding up 1200 rounded steps could end slightly
        // beside 1, so the last tick has to deliver the target itself.
        EXPECT_EQ (out.values.back(), 1.0f) << "exactly the target at the end";
        EXPECT_EQ (knob->publishedOutput(), 1.0f);
    }
}

TEST (MacroKnobRamp, ARateOrDividerChangeRestartsFromTheCurrentOutput)
{
    Graph graph;
    auto knob = addRegisteredModule<MacroKnobProcessor> (graph);
    PublishedValues out;
    out.attach (*knob);
    editParameter (*knob, "smoothing", 100.0f);
    (void) knob->advance (4, 48000.0f);
    editParameter (*knob, "value", 1.0f);

    // At divider 4 the ramp has 12000 x 0.1 = 1200 ticks, so 300 of them cover a quarter of the
    // way and every one must still ask for more.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (knob->advance (4, 48000.0f));

    const auto reached = knob->publishedOutput();
    EXPECT_NEAR (reached, 0.25f, 1.0e-4f);

    // Divider 8: 6000 ticks a second, 600 ticks for the whole smoothing time, from where it is.
    ASSERT_TRUE (knob->advance (8, 48000.0f));
    // The remaining distance is spread over a full new smoothing time, not over the time that was
    // left: 0.75 / 600 = 0.00125, so the output goes from 0.25 to 0.25125. Restarting from 0 or
    // from the target would be heard as a jump.
    EXPECT_NEAR (knob->publishedOutput(), reached + (1.0f - reached) / 600.0f, 1.0e-6f);
    // One of the 600 ticks was spent by the assertion above, which leaves 599.
    EXPECT_EQ (advanceUntilDone (*knob, 8, 48000.0f), 599);
    EXPECT_EQ (knob->publishedOutput(), 1.0f);
}

TEST (MacroKnobRamp, ANewTargetMidRampRampsThereFromTheRampValue)
{
    Graph graph;
    auto knob = addRegisteredModule<MacroKnobProcessor> (graph);
    PublishedValues out;
    out.attach (*knob);
    editParameter (*knob, "smoothing", 1.0f);   // 12 ticks at 48 kHz, divider 4
    (void) knob->advance (4, 48000.0f);
    editParameter (*knob, "value", 1.0f);

    // Six of the twelve ticks, each 1 / 12, bring the output to 0.5 with the ramp still running.
    for (int i = 0; i < 6; ++i)
        (void) knob->advance (4, 48000.0f);

    const auto midway = knob->publishedOutput();
    EXPECT_NEAR (midway, 0.5f, 1.0e-6f);
    editParameter (*knob, "value", 0.2f);
    EXPECT_EQ (knob->publishedOutput(), midway) << "the change itself publishes nothing";
    // The new target gets the full twelve ticks again, not the six left over from the first ramp.
    EXPECT_EQ (advanceUntilDone (*knob, 4, 48000.0f), 12);
    // Twelve entries from the end is the first value of the second ramp: 0.5 + (0.2 - 0.5) / 12 =
    // 0.475. It starts from the ramp value, not from the old target 1.
    EXPECT_NEAR (out.values[out.values.size() - 12], midway + (0.2f - midway) / 12.0f, 1.0e-6f);
    EXPECT_EQ (out.values.back(), 0.2f);
}

TEST (MacroKnobRamp, AResetJumpsToTheValueAndTheNextTickStartsOver)
{
    Graph graph;
    auto knob = addRegisteredModule<MacroKnobProcessor> (graph);
    PublishedValues out;
    out.attach (*knob);
    editParameter (*knob, "smoothing", 1.0f);
    (void) knob->advance (4, 48000.0f);
    editParameter (*knob, "value", 1.0f);
    (void) knob->advance (4, 48000.0f);
    // One tick of twelve puts the output near 0.083; were it already at 1, the jump below would
    // prove nothing.
    ASSERT_LT (knob->publishedOutput(), 1.0f);

    const auto requestsBefore = out.activationRequests;
    // Acts as the reset: the output leaves the ramp, takes the parameter's value and is published
    // at once, without a tick.
    knob->refreshDerivedValues();
    EXPECT_EQ (knob->publishedOutput(), 1.0f);
    EXPECT_EQ (out.values.back(), 1.0f);
    // The reset asks for a tick even though the output is already at the value, because it is the
    // next `advance` that starts over and reports the knob as done. The number of requests is left
    // open.
    EXPECT_GT (out.activationRequests, requestsBefore);
    EXPECT_EQ (advanceUntilDone (*knob, 4, 48000.0f), 1) << "restarted at the target: nothing left";
}

TEST (MacroKnobRamp, SmoothingZeroPublishesAtOnceAndOnlyItsSwitchRebuildsTheRuntime)
{
    Graph graph;
    auto knob = addRegisteredModule<MacroKnobProcessor> (graph);
    PublishedValues out;
    out.attach (*knob);
    ScopedListener listener (graph);
    // Counts the graph's pin change events so far, the signal that makes the runtime be built
    // again. The listener keeps collecting, so the expected numbers below are running totals.
    const auto pinEvents = [&listener] { return std::count (listener->events.begin(), listener->events.end(), GraphEventKind::pinsChanged); };

    editParameter (*knob, "value", 0.75f);
    EXPECT_EQ (out.values.back(), 0.75f) << "unsmoothed: published with the edit";
    EXPECT_EQ (knob->nodeFlags(), 0u);
    EXPECT_EQ (out.activationRequests, 0);

    // Going from 0 to above 0 changes the node flags, and with them how a runtime must treat the
    // knob; that is why this edit raises an event while 10 to 20 below does not.
    editParameter (*knob, "smoothing", 10.0f);
    EXPECT_EQ (pinEvents(), 1);
    EXPECT_EQ (knob->nodeFlags(), NodeFlags::advancesControlOutputs);
    EXPECT_EQ (out.activationRequests, 1);
    editParameter (*knob, "smoothing", 20.0f);
    EXPECT_EQ (pinEvents(), 1) << "still smoothing: no rebuild";
    // The restore does switch smoothing off, as the flags show, but with the `savedValues` origin
    // it raises no event. The next edit therefore starts from 0 again and is the second switch on.
    editParameter (*knob, "smoothing", 0.0f, ChangeOrigin::savedValues);
    EXPECT_EQ (pinEvents(), 1) << "a restored value raises nothing";
    EXPECT_EQ (knob->nodeFlags(), 0u);
    // Clamped to the maximum of 10000 ms. At 12000 ticks a second that makes a ramp of 120000
    // ticks, so the single tick taken after the value edit below leaves the output just under
    // 0.75, well inside the ramp.
    editParameter (*knob, "smoothing", 20000.0f);
    EXPECT_FLOAT_EQ (knob->smoothingMs(), 10000.0f);
    EXPECT_EQ (pinEvents(), 2);

    // Turning smoothing off mid-ramp jumps to the value.
    (void) knob->advance (4, 48000.0f);
    editParameter (*knob, "value", 0.0f);
    (void) knob->advance (4, 48000.0f);
    ASSERT_GT (knob->publishedOutput(), 0.0f);
    editParameter (*knob, "smoothing", 0.0f);
    EXPECT_EQ (knob->publishedOutput(), 0.0f);
    EXPECT_EQ (out.values.back(), 0.0f);
}

TEST (MacroKnobs, CloneCarriesSmoothingAndHostSettings)
{
    Graph graph;
    auto knob = addRegisteredModule<PercentKnobProcessor> (graph);
    editParameter (*knob, "smoothing", 35.0f);
    editParameter (*knob, "value", 40.0f);
    knob->setAutomationSlot (5);

    const auto copy = std::dynamic_pointer_cast<PercentKnobProcessor> (knob->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, knob->id);
    EXPECT_FLOAT_EQ (copy->findParameter ("smoothing")->value, 35.0f);
    EXPECT_FLOAT_EQ (copy->smoothingMs(), 35.0f);
    EXPECT_FLOAT_EQ (copy->getValueParameter()->value, 40.0f);
    // The clone starts at its value, 40 / 100, without a single tick, although 35 ms of smoothing
    // came along with it.
    EXPECT_FLOAT_EQ (copy->publishedOutput(), 0.4f);
    EXPECT_EQ (copy->getAutomationSlot(), 5);
    EXPECT_EQ (copy->getValueParameter()->unit, "%");
    EXPECT_FALSE (copy->outputPort().binding().isBound());
}

//==============================================================================
// In the control runtime: a smoothed knob joins the on-request list, asks to be advanced when
// its value changes and drops out when its ramp is done.
TEST (MacroKnobRuntime, ASmoothedKnobRampsItsTargetsTickByTick)
{
    Graph graph;
    auto knob = addRegisteredModule<MacroKnobProcessor> (graph);
    auto gain = addGainTarget (graph);
    auto* gainParameter = gain->findParameter ("gain");
    // Widens the range before the value 3 is entered, which the default maximum of 1 would not let
    // through.
    editParameter (*knob, "max", 4.0f);
    editParameter (*knob, "smoothing", 1.0f);   // 12 ticks at 48 kHz with divider 4
    ASSERT_TRUE (graph.connect (knob->outputPort().pinId(), gainParameter->pinId).has_value());

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 4);
    // The flag set by smoothing puts the knob on the on-request list; the edit has to come before
    // the build, since the lists are made there.
    ASSERT_EQ (runtime->demandAdvance.size(), 1u);
    EXPECT_TRUE (runtime->alwaysAdvance.empty());

    // The runtime is ticked once per sample and was built with divider 4, so four samples make one
    // control tick of the knob.
    const auto samples = [&runtime] (int count)
    {
        for (int i = 0; i < count; ++i)
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
    };

    samples (4);
    EXPECT_FLOAT_EQ (gainParameter->value, 0.0f) << "seeded with the knob's value";
    EXPECT_TRUE (runtime->active.empty()) << "nothing to ramp: out of the active list";

    editParameter (*knob, "value", 3.0f);
    std::vector<float> seen;

    // Twelve ticks for the ramp from 0 to 3 in steps of 0.25, so `seen[5]` is 6 x 0.25 = 1.5 and
    // `seen[11]` is the target. The two extra ticks show that the value then stays put.
    for (int tick = 0; tick < 14; ++tick)
    {
        samples (4);
        seen.push_back (gainParameter->value);
    }

    EXPECT_NEAR (seen[0], 0.25f, 1.0e-6f) << "the first step arrives at the tick after the request";
    EXPECT_NEAR (seen[5], 1.5f, 1.0e-5f);
    EXPECT_EQ (seen[11], 3.0f);
    EXPECT_EQ (seen[13], 3.0f);
    EXPECT_TRUE (runtime->active.empty());
}

// Two gain modules driven by one macro knob through the compiled plan and the control runtime,
// the knob itself moved by the host automation slot bound to it; an editor drag of the knob goes
// back to the host as one gesture.
struct HostParameterCalls : IHostParameter
{
    // Each host call adds one letter, so a single string comparison checks both the number and the
    // order of the calls.
    void beginChangeGesture() override { kinds += 'b'; }
    void setValueNotifyingHost (float value) override { kinds += 'v'; last = value; }
    void endChangeGesture() override { kinds += 'e'; }

    std::string kinds;
    // Outside the 0 to 1 range of host values, so it reads as "nothing received yet".
    float last = -1.0f;
};

TEST (MacroKnobRuntime, AHostSlotMovesTheKnobAndTheKnobMovesTwoGainsInThePlan)
{
    ModuleGraph g;
    auto input = g.add ("AudioIn1NodeProcessor");
    auto gainA = g.add ("GainProcessor");
    auto gainB = g.add ("GainProcessor");
    auto outA = g.add ("AudioOut1NodeProcessor");
    auto outB = g.add ("AudioOut2NodeProcessor");
    auto knob = std::dynamic_pointer_cast<MacroKnobProcessor> (g.add ("MacroKnobProcessor"));
    ASSERT_NE (knob, nullptr);

    g.connect (input, "out", gainA, "in");
    g.connect (input, "out", gainB, "in");
    g.connect (gainA, "out", outA, "in");
    g.connect (gainB, "out", outB, "in");
    for (const auto& gain : { gainA, gainB })
        ASSERT_TRUE (g.graph.connect (knob->outputPort().pinId(), gain->findParameter ("gain")->pinId).has_value());

    // The knob's range is the gain in decibels, so a normalised host value v becomes -24 + 24 x v.
    editParameter (*knob, "min", -24.0f);
    editParameter (*knob, "max", 0.0f);
    knob->restoreAutomationSlot (2);

    std::array<std::atomic<float>, hostAutomationSlotCount> hostValues {};
    std::array<HostParameterCalls, hostAutomationSlotCount> hostParameters;
    HostAutomationSlotTable hostSlots;
    // The table holds pointers into both arrays, which therefore have to outlive it and the
    // bindings compiled from it. Every slot is filled, though only slot 2 has a knob.
    for (std::size_t i = 0; i < hostAutomationSlotCount; ++i)
        hostSlots[i] = { &hostValues[i], &hostParameters[i] };
    hostValues[2] = 0.5f;

    const auto plan = g.compile (1, 2);
    ASSERT_NE (plan, nullptr);
    const auto runtime = compileHostAutomationRuntime ({ &g.graph, nullptr }, 1, 2, 4);
    const auto table = compileAutomationBindings ({ &g.graph, nullptr }, hostSlots, runtime);
    ASSERT_EQ (table->bindings.size(), 1u);
    ASSERT_EQ (runtime->slots.size(), 1u);
    // The knob's output takes one slot, and its two cables are the two bindings of that slot.
    EXPECT_EQ (runtime->slots[0].bindingCount, 2u);

    auto& in = static_cast<AudioInNodeProcessor&> (*input);
    auto& left = static_cast<AudioOutNodeProcessor&> (*outA);
    auto& right = static_cast<AudioOutNodeProcessor&> (*outB);
    // Kept outside the block function so that the rhythm of one host tick in four samples runs on
    // across block borders.
    int countdown = 0;

    // One block as the plug-in runs it: the host slots before the plan step every fourth sample,
    // the control runtime after every step.
    const auto block = [&] (int samples)
    {
        const ScopedCurrentHostAutomationRuntime current (runtime.get());

        for (int t = 0; t < samples; ++t)
        {
            if (countdown <= 0)
            {
                tickAutomationBindings (*table);
                countdown = 4;
            }
            --countdown;
            // A constant input of 1 makes each output sample equal to the gain applied, so it can
            // be compared with `decibels` directly.
            in.hostSample = 1.0f;
            runCompiledPlanStep (plan.get(), false);
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
        }
    };

    const auto decibels = [] (float gain) { return std::pow (10.0f, gain / 20.0f); };

    block (16);
    // The slot value 0.5 gives -24 + 24 x 0.5 = -12, which is passed on to the gains unscaled; the
    // sixteen samples hold four host ticks, enough for it to reach both outputs.
    EXPECT_FLOAT_EQ (knob->getValueParameter()->value, -12.0f) << "half of the host slot's range";
    EXPECT_FLOAT_EQ (gainA->findParameter ("gain")->value, -12.0f);
    EXPECT_NEAR (left.hostSample, decibels (-12.0f), 1.0e-5f);
    EXPECT_NEAR (right.hostSample, decibels (-12.0f), 1.0e-5f);

    hostValues[2] = 0.75f;
    block (16);
    EXPECT_FLOAT_EQ (gainB->findParameter ("gain")->value, -6.0f);
    EXPECT_NEAR (left.hostSample, decibels (-6.0f), 1.0e-5f);
    EXPECT_NEAR (right.hostSample, decibels (-6.0f), 1.0e-5f);
    EXPECT_TRUE (hostParameters[2].kinds.empty()) << "values from the host are not sent back";

    // An editor drag: the host sees begin, the values and end; meanwhile the slot's value does
    // not pull the knob back, and the gains follow the knob.
    knob->beginHostGesture();
    editParameter (*knob, "value", -3.0f);
    // The slot still holds 0.75, which would put the knob back at -6 on the first of the four host
    // ticks in this block. The open gesture keeps the value at -3.
    block (16);
    EXPECT_FLOAT_EQ (knob->getValueParameter()->value, -3.0f);
    EXPECT_NEAR (left.hostSample, decibels (-3.0f), 1.0e-5f);
    knob->endHostGestureWithValue();
    // The gesture's calls wait in the knob until they are drained, so the recorded string is
    // complete after this line. Its two values are the edit and the final value sent with the end.
    knob->drainHostCommands();
    EXPECT_EQ (hostParameters[2].kinds, "bvve");
    // -3 in the range -24 to 0 is 21 / 24 = 0.875. The slot's own value must match it, or the next
    // host tick after the gesture would pull the knob back to -6.
    EXPECT_FLOAT_EQ (hostParameters[2].last, 0.875f);
    EXPECT_FLOAT_EQ (hostValues[2].load(), 0.875f);
    EXPECT_FALSE (knob->isEditing());
}

} // namespace

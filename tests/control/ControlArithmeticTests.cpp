// The control constant, the decibel converter, the selector and the binary math module: their
// figures alone, and a value travelling through them over control cables.

#include "ControlTestNodes.h"
#include "NonFiniteValues.h"

#include "compiler/HostAutomationRuntime.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/ControlConstantProcessor.h"
#include "processors/control/ControlLin2DbProcessor.h"
#include "processors/control/ControlSelectProcessor.h"
#include "ui/components/GraphViewTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;
using namespace Quorvane::Nimbrel::Processors;

using nimbrel::test::nan;
constexpr float inf = std::numeric_limits<float>::infinity();

// Reads a module through its own output pin. If there is no answer, the check here fails and NaN
// is returned, which compares equal to nothing, so the caller's comparison fails too and an empty
// optional is never read.
template <typename Module>
float outputOf (const Module& module)
{
    const auto value = module.readControlOutput (module.outputPort().pinId());
    EXPECT_TRUE (value.has_value());
    return value.value_or (nan);
}

//==============================================================================
TEST (BinaryControlMath, EveryOperationWithItsGuards)
{
    // The codes follow from the order, add being 0 and le 14, so this list has to keep the order
    // of the module's operations. Inside the test the names hide the C library functions pow, log
    // and div.
    enum : std::int32_t { add, sub, mul, div, pow, log, band, bor, bxor, eq, ne, gt, lt, ge, le };
    struct Case { std::int32_t code; float a, b, expected; const char* what; };
    // Finite results are limited to plus or minus 16777216 (2 to the 24th), so 1.6e7 + 1.6e7 =
    // 3.2e7 comes out as the limit. 10 to the 30th still fits a float and is clamped, while a
    // result that is not finite becomes 0. A divisor of magnitude 1e-12 or less gives 0; at 2e-12
    // the quotient is 5e11 and clamps. The logic operations take an input as true from 1 upwards.
    // A NaN input gives 0 even for "not equal", where plain float comparison would say true.
    const Case cases[] {
        { add, 2.5f, 4.0f, 6.5f, "add" },
        { add, 1.6e7f, 1.6e7f, 16777216.0f, "add clamps" },
        { add, inf, 1.0f, 0.0f, "add of infinity" },
        { sub, 2.5f, 4.0f, -1.5f, "sub" },
        { sub, -1.6e7f, 1.6e7f, -16777216.0f, "sub clamps" },
        { mul, 3.0f, -4.0f, -12.0f, "mul" },
        { mul, 10000.0f, 10000.0f, 16777216.0f, "mul clamps" },
        { mul, nan, 2.0f, 0.0f, "mul of NaN" },
        { div, 1.0f, 4.0f, 0.25f, "div" },
        { div, 1.0f, 0.0f, 0.0f, "div by 0" },
        { div, 1.0f, 1.0e-13f, 0.0f, "div within the threshold" },
        { div, 1.0f, -1.0e-12f, 0.0f, "div at the threshold" },
        { div, 1.0f, 2.0e-12f, 16777216.0f, "div just above the threshold clamps" },
        { pow, 2.0f, 10.0f, 1024.0f, "pow" },
        { pow, -8.0f, 0.5f, 0.0f, "pow not finite" },
        { pow, 10.0f, 30.0f, 16777216.0f, "pow overflow" },
        { log, 8.0f, 2.0f, 3.0f, "log" },
        { log, 8.0f, 1.0f, 0.0f, "log base 1" },
        { log, 8.0f, 1.0000005f, 0.0f, "log base within 1e-6 of 1" },
        { log, -1.0f, 2.0f, 0.0f, "log of a negative" },
        { log, 0.0f, 2.0f, 0.0f, "log of 0" },
        { log, 8.0f, -2.0f, 0.0f, "log to a negative base" },
        { log, inf, 2.0f, 0.0f, "log of infinity" },
        { band, 1.0f, 1.0f, 1.0f, "and" },
        { band, 1.0f, 0.99f, 0.0f, "and below 1" },
        { band, nan, 1.0f, 0.0f, "and of NaN" },
        { bor, 0.0f, 1.0f, 1.0f, "or" },
        { bor, 0.5f, 0.99f, 0.0f, "or below 1" },
        { bxor, 1.0f, 0.0f, 1.0f, "xor one" },
        { bxor, 2.0f, 1.0f, 0.0f, "xor both" },
        { bxor, 0.0f, 0.0f, 0.0f, "xor neither" },
        { eq, 1.0f, 1.0000005f, 1.0f, "eq within 1e-6" },
        { eq, 1.0f, 1.00001f, 0.0f, "eq apart" },
        { eq, nan, nan, 0.0f, "eq of NaN" },
        { ne, 1.0f, 1.0000005f, 0.0f, "ne within 1e-6" },
        { ne, 1.0f, 2.0f, 1.0f, "ne" },
        { ne, nan, 1.0f, 0.0f, "ne of NaN" },
        { gt, 2.0f, 1.0f, 1.0f, "gt" },
        { gt, 1.0f, 1.0f, 0.0f, "gt equal" },
        { lt, 1.0f, 2.0f, 1.0f, "lt" },
        { lt, nan, 2.0f, 0.0f, "lt of NaN" },
        { ge, 1.0f, 1.0f, 1.0f, "ge equal" },
        { ge, 0.0f, 1.0f, 0.0f, "ge below" },
        { le, 1.0f, 1.0f, 1.0f, "le equal" },
        { le, 2.0f, 1.0f, 0.0f, "le above" },
        { 15, 2.0f, 3.0f, 5.0f, "a code past the table adds" },
        { -1, 2.0f, 3.0f, 5.0f, "a negative code adds" },
    };

    // The function is called with bare numbers, without a graph or a module. The text of the case
    // names the failing row.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (BinaryControlMathProcessor::applyMathOperation (c.code, c.a, c.b), c.expected) << c.what;
}

// Pins down what other code can depend on: the parameter keys and their order, the operation list,
// the ranges and the editor size.
TEST (BinaryControlMath, DeclaredAsTheCatalogueSaysAndNamedAfterItsOperation)
{
    Graph graph;
    auto math = addRegisteredModule<BinaryControlMathProcessor> (graph);
    ASSERT_NE (math, nullptr);
    EXPECT_EQ (math->parameterOrder, (std::vector<std::string> { "operation", "in1", "in2" }));
    const auto* operation = math->findParameter ("operation");
    // An assertion that ends the test, because the checks below index entries 3 and 14. Fifteen
    // options match the codes 0 to 14.
    ASSERT_EQ (operation->options.size(), 15u);
    EXPECT_EQ (operation->options[3].label, "Divide");
    EXPECT_EQ (operation->options[14].label, "Less Or Equal");
    EXPECT_EQ (operation->choiceTypeName, "MathOperation");
    EXPECT_FALSE (operation->hasPin);
    EXPECT_TRUE (math->findParameter ("in1")->hasPin);
    // The inputs share the lower limit that the results are clamped to.
    EXPECT_FLOAT_EQ (math->findParameter ("in2")->minimum, -16777216.0f);
    EXPECT_EQ (math->displayName(), "BinMath");
    EXPECT_EQ (math->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 96, 64 }));
    EXPECT_EQ (math->nodeFlags(), 0u);
    EXPECT_EQ (math->createEditor ({}), nullptr) << "the core library alone makes no interface";

    // The short name follows the operation and has to change as soon as the parameter is edited: 1
    // gives sub and 14 gives le.
    EXPECT_EQ (math->shortName(), "<add>");
    editParameter (*math, "operation", 1.0f);
    EXPECT_EQ (math->shortName(), "<sub>");
    editParameter (*math, "operation", 14.0f);
    EXPECT_EQ (math->shortName(), "<le>");

    editParameter (*math, "in1", 3.0f);
    editParameter (*math, "in2", 2.0f);
    EXPECT_FLOAT_EQ (outputOf (*math), 0.0f) << "3 <= 2 is false";
    // A pin id the module does not own gives no value at all, which a caller can tell apart from
    // an output of 0.
    EXPECT_EQ (math->readControlOutput (graph.generateUuid()), std::nullopt) << "not the output pin";
}

TEST (BinaryControlMath, CloneKeepsOperationAndInputsButNotTheBinding)
{
    Graph graph;
    auto math = addRegisteredModule<BinaryControlMathProcessor> (graph);
    editParameter (*math, "operation", 8.0f);
    editParameter (*math, "in1", 1.0f);
    // The binding's function does nothing; it is there so that the original is bound and the check
    // on the copy means something.
    math->bindControlOutput (math->outputPort().pinId(), { &graph, [] (void*, std::int32_t, std::int32_t, float) noexcept {}, nullptr, 0, 1 });

    const auto copy = std::dynamic_pointer_cast<BinaryControlMathProcessor> (math->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, math->id);
    EXPECT_EQ (copy->operationCode(), 8);
    EXPECT_EQ (copy->shortName(), "<xor>");
    EXPECT_FLOAT_EQ (copy->findParameter ("in1")->value, 1.0f);
    // Operation 8 is xor, and in1 is 1 while in2 was never edited, so exactly one input counts as
    // true. The copy answers without any edit having been made to it.
    EXPECT_FLOAT_EQ (outputOf (*copy), 1.0f);
    EXPECT_FALSE (copy->outputPort().binding().isBound());
}

//==============================================================================
TEST (ControlLin2Db, Figures)
{
    // Decibels are 20 times the base-10 logarithm: 10 gives 20 and 0.0001 gives -80. Zero,
    // negative numbers and NaN have no usable logarithm and land on the floor of -90, while
    // infinity lands on the ceiling of 90.
    const std::pair<float, float> cases[] {
        { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 10.0f, 20.0f }, { 0.0001f, -80.0f }, { 100000.0f, 90.0f },
        { 1.0e-7f, -140.0f }, { 9.9e-8f, -90.0f }, { 0.0f, -90.0f }, { -1.0f, -90.0f }, { nan, -90.0f }, { inf, 90.0f },
    };

    for (const auto& [linear, decibels] : cases)
    {
        // A row may hold the unlimited figure, as 1e-7 does with -140, and the clamp turns it into
        // the -90 that the function returns.
        const auto expected = std::clamp (decibels, -90.0f, 90.0f);
        EXPECT_NEAR (ControlLin2DbProcessor::linearToDecibels (linear), expected, 1.0e-4f) << linear;
    }

    Graph graph;
    auto module = addRegisteredModule<ControlLin2DbProcessor> (graph);
    EXPECT_FLOAT_EQ (outputOf (*module), 0.0f) << "a new module converts 1";
    // The parameter's own minimum acts before the conversion, so an edit to 0 yields 20 x
    // log10(0.0001) = -80 and not the -90 that the bare function gives for 0.
    editParameter (*module, "linvalue", 0.0f);
    EXPECT_FLOAT_EQ (module->findParameter ("linvalue")->value, 0.0001f) << "the input stops at 0.0001";
    EXPECT_NEAR (outputOf (*module), -80.0f, 1.0e-4f);
    EXPECT_EQ (module->findParameter ("linvalue")->displayName, "Linear Value");
}

TEST (ControlSelect, PicksBFromOneHalfAndSanitisesItsInputs)
{
    Graph graph;
    auto select = addRegisteredModule<ControlSelectProcessor> (graph);
    EXPECT_EQ (select->parameterOrder, (std::vector<std::string> { "select", "a", "b" }));
    EXPECT_EQ (select->findParameter ("a")->displayName, "A (False)");
    EXPECT_EQ (select->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 96, 72 }));

    // The two inputs get different values so that the output shows which one was picked.
    editParameter (*select, "a", -2.0f);
    editParameter (*select, "b", 7.0f);

    // The switch point belongs to b: 0.49 still gives a, and 0.5 already gives b.
    for (const auto& [choice, expected] : { std::pair { 0.0f, -2.0f }, { 0.49f, -2.0f }, { 0.5f, 7.0f }, { 1.0f, 7.0f } })
    {
        editParameter (*select, "select", choice);
        EXPECT_FLOAT_EQ (outputOf (*select), expected) << choice;
    }

    // A delivered value that is not finite reads as 0 (the parameter's own setter already turns
    // it into 0; the cache does the same for any value that reaches it directly).
    auto* b = select->findParameter ("b");
    // Written straight into the record to get past the setter, then announced by hand as a
    // delivery would be. The loop above ended with a choice of 1, so b is the input being read.
    b->value = inf;
    select->onParameterChanged (b, ChangeOrigin::controlSource);
    EXPECT_FLOAT_EQ (outputOf (*select), 0.0f);
}

TEST (ControlConstant, PublishesEachChangeWithItsOriginAndAnswersItsValue)
{
    struct Push { std::int32_t origin; float value; };
    // The binding takes a plain function, so the lambda cannot capture and has to reach its record
    // through a static variable.
    static std::vector<Push> pushes;
    // A static vector outlives the test body, so pushes from an earlier run in the same process
    // are dropped first.
    pushes.clear();

    Graph graph;
    auto constant = addRegisteredModule<ControlConstantProcessor> (graph);
    EXPECT_FALSE (constant->findParameter ("value")->hasPin);
    editParameter (*constant, "value", 1.0f);
    EXPECT_TRUE (pushes.empty()) << "unbound: nothing is sent";

    constant->bindControlOutput (constant->outputPort().pinId(),
                                 { &graph, [] (void*, std::int32_t, std::int32_t origin, float value) noexcept { pushes.push_back ({ origin, value }); },
                                   nullptr, 0, 1 });
    // One edit gives one push, and the origin travels with it: an edit without a stated origin
    // arrives as 0, and one from host automation as 1.
    editParameter (*constant, "value", 3.5f);
    editParameter (*constant, "value", 2.0f, ChangeOrigin::hostAutomation);
    ASSERT_EQ (pushes.size(), 2u);
    EXPECT_EQ (pushes[0].origin, 0);
    EXPECT_FLOAT_EQ (pushes[0].value, 3.5f);
    EXPECT_EQ (pushes[1].origin, 1);
    EXPECT_FLOAT_EQ (outputOf (*constant), 2.0f);

    const auto copy = std::dynamic_pointer_cast<ControlConstantProcessor> (constant->clone());
    EXPECT_FLOAT_EQ (outputOf (*copy), 2.0f);
    // The copy keeps the value but starts unbound, so it cannot push into whatever the original
    // drives.
    EXPECT_FALSE (copy->outputPort().binding().isBound());
}

//==============================================================================
// constant -> math.in1, math -> lin2db.linvalue, lin2db -> select.b, select -> gain: a value set
// on the constant travels through the pull sources by the runtime's read-back.
TEST (ControlArithmetic, AValueTravelsThroughPullSourcesToATarget)
{
    Graph graph;
    auto constant = addRegisteredModule<ControlConstantProcessor> (graph);
    auto math = addRegisteredModule<BinaryControlMathProcessor> (graph);
    auto decibels = addRegisteredModule<ControlLin2DbProcessor> (graph);
    auto select = addRegisteredModule<ControlSelectProcessor> (graph);
    auto target = addGainTarget (graph);
    // The chain delivers 20 and then 40 dB, both above the gain's usual range, so the maximum is
    // raised to keep them from being cut off.
    target->findParameter ("gain")->maximum = 100.0f;

    // A failed assertion leaves only this lambda and the test goes on, so the key is added to the
    // message to show which cable was refused.
    const auto cable = [&graph] (const ControlOutputPort& from, NodeProcessor& to, const char* key)
    { ASSERT_TRUE (graph.connect (from.pinId(), to.findParameter (key)->pinId).has_value()) << key; };

    cable (constant->outputPort(), *math, "in1");
    cable (math->outputPort(), *decibels, "linvalue");
    cable (decibels->outputPort(), *select, "b");
    cable (select->outputPort(), *target, "gain");

    // Operation 2 multiplies, in2 is the factor 10, and a choice of 1 makes the selector pass on
    // b, the input fed by the converter.
    editParameter (*math, "operation", 2.0f);
    editParameter (*math, "in2", 10.0f);
    editParameter (*select, "select", 1.0f);
    // Set before the runtime exists, so nothing is pushed for this edit. The first tick after
    // compiling still has to bring the value to the target.
    editParameter (*constant, "value", 1.0f);

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_NEAR (target->findParameter ("gain")->value, 20.0f, 1.0e-4f) << "1 x 10 = 10, 20 dB";

    // The constant is bound now, so this edit is pushed, and a single tick has to carry it through
    // all three modules to the gain.
    editParameter (*constant, "value", 10.0f);
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_NEAR (target->findParameter ("gain")->value, 40.0f, 1.0e-4f) << "10 x 10 = 100, 40 dB";

    // The product falls to 10 x 0.1 = 1, which would be 0 dB at the end of the chain. The module
    // answers with the new product when asked, but since nothing was pushed the tick leaves the
    // target at 40.
    editParameter (*math, "in2", 0.1f);
    EXPECT_NEAR (outputOf (*math), 1.0f, 1.0e-6f) << "an input edit answers at once";
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_NEAR (target->findParameter ("gain")->value, 40.0f, 1.0e-4f) << "an edit of a pull source publishes nothing";
}

} // namespace

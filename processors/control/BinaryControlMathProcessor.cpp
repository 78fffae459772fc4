/*
 * Computes a control value from two operands and an operation code. Parameter changes only store
 * the operands and the code; readControlOutput loads them and runs applyMathOperation on each
 * call, so a change pushes nothing out from here. Logic and comparison operations return directly,
 * while arithmetic passes a guard first and a sanitising step last.
 */
#include "processors/control/BinaryControlMathProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/utility/ModuleSupport.h"

#include <atomic>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float divisorThreshold = 1.0e-12f;
    // Serves both as the widest difference that still counts as equal and as the distance a
    // logarithm base must keep from 1.
    constexpr float equalityTolerance = 1.0e-6f;
    constexpr std::int32_t operationCount = static_cast<std::int32_t> (mathOperations.size());

    // The order must match mathOperations: the same number selects the case here and the menu text
    // and abbreviation there.
    enum Code : std::int32_t
    {
        add, subtract, multiply, divide, power, logarithm,
        logicAnd, logicOr, logicXor, equal, notEqual, greater, less, greaterOrEqual, lessOrEqual
    };

    // The threshold is 1, not nonzero: 0.99 and -5 are false, 1 and 7 are true.
    bool isTrue (float x) noexcept { return x >= 1.0f; }   // NaN counts as false
    float truth (bool x) noexcept { return x ? 1.0f : 0.0f; }

    float arithmetic (std::int32_t code, float a, float b) noexcept
    {
        switch (code)
        {
            case subtract: return a - b;
            case multiply: return a * b;
            case divide:   return a / b;
            case power:    return std::pow (a, b);
            case logarithm: return std::log (a) / std::log (b);
            default:       return a + b;
        }
    }

    // Tells whether the operands must not reach arithmetic. The tests are written as negated
    // comparisons so that a NaN, which fails every ordering test, ends up guarded. A base near 1
    // is refused because its logarithm, the divisor, would be near 0; a = 8 with b = 2 passes and
    // gives about 3.
    bool isGuarded (std::int32_t code, float a, float b) noexcept
    {
        if (code == divide)
            return ! (std::abs (b) > divisorThreshold);

        if (code == logarithm)
            return ! std::isfinite (a) || ! std::isfinite (b) || ! (a > 0.0f) || ! (b > 0.0f)
                   || ! (std::abs (b - 1.0f) > equalityTolerance);

        return false;
    }
} // namespace

float BinaryControlMathProcessor::applyMathOperation (std::int32_t code, float a, float b) noexcept
{
    if (code < 0 || code >= operationCount)
        code = add;

    switch (code)
    {
        case logicAnd:       return truth (isTrue (a) && isTrue (b));
        case logicOr:        return truth (isTrue (a) || isTrue (b));
        case logicXor:       return truth (isTrue (a) != isTrue (b));
        case equal:          return truth (std::abs (a - b) <= equalityTolerance);
        case notEqual:       return truth (std::abs (a - b) > equalityTolerance);
        case greater:        return truth (a > b);
        case less:           return truth (a < b);
        case greaterOrEqual: return truth (a >= b);
        case lessOrEqual:    return truth (a <= b);
        default:             break;
    }

    if (isGuarded (code, a, b))
        return 0.0f;

    // Power has no guard of its own, so pow (-8, 0.5), which is NaN, is caught only by the
    // sanitising step.
    return sanitiseControlValue (arithmetic (code, a, b));
}

BinaryControlMathProcessor::BinaryControlMathProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void BinaryControlMathProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool BinaryControlMathProcessor::allowsMultipleConnections() const { return true; }
std::string BinaryControlMathProcessor::displayName() const { return "BinMath"; }
std::string BinaryControlMathProcessor::typeName() const { return std::string (registeredTypeName); }

std::string BinaryControlMathProcessor::shortName() const
{
    auto code = operation.get();

    // The code indexes the table below, so an outside value is first turned into Add, as
    // applyMathOperation does.
    if (code < 0 || code >= operationCount)
        code = add;

    return "<" + std::string (mathOperations[static_cast<std::size_t> (code)].abbreviation) + ">";
}

std::optional<std::pair<std::int32_t, std::int32_t>> BinaryControlMathProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 96, 64 };
}

std::shared_ptr<Loomwork::NodeProcessor> BinaryControlMathProcessor::clone() const
{
    auto copy = std::make_shared<BinaryControlMathProcessor> (ownerGraph);
    // Goes straight into the stored values, which createParameters reads as the starting values of
    // its parameters.
    copy->operation.set (operation.get());
    copy->a.set (a.get());
    copy->b.set (b.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void BinaryControlMathProcessor::createPins() { output.declare (*this); }

void BinaryControlMathProcessor::createParameters()
{
    std::vector<Loomwork::ChoiceOption> options;

    // Each option's id is its table index, so the parameter's integer value can be used directly
    // as the operation code.
    for (std::int32_t i = 0; i < operationCount; ++i)
        options.push_back ({ i, std::string (mathOperations[static_cast<std::size_t> (i)].text) });

    operationParameter = addChoiceParameter ("operation", "operation", std::move (options), operation.get(), "MathOperation", false);
    in1Parameter = addFloatParameter ("in1", "in1", "", true, -controlValueLimit, controlValueLimit, a.get());
    in2Parameter = addFloatParameter ("in2", "in2", "", true, -controlValueLimit, controlValueLimit, b.get());
    // Comes last because applyOperationChange skips the input ranges while either input parameter
    // is still null.
    applyOperationChange();
}

void BinaryControlMathProcessor::applyOperationChange()
{
    if (operationParameter == nullptr)
        return;

    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is not
    // below 15, so the stored code falls back to 0, Add.
    const auto code = static_cast<std::uint32_t> (operationParameter->intValue.load());
    operation.set (code < static_cast<std::uint32_t> (operationCount) ? static_cast<std::int32_t> (code) : 0);

    if (in1Parameter == nullptr || in2Parameter == nullptr)
        return;

    // The input range is the same for every operation. The bounds are written first and the
    // current value is then set again under them.
    for (auto* input : { in1Parameter, in2Parameter })
    {
        input->minimum = -controlValueLimit;
        input->maximum = controlValueLimit;
        input->setFloatValue (input->value);
    }
}

void BinaryControlMathProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // Needed ahead of the comparisons: parameter pointers start out null, so a null argument could
    // match one and be dereferenced.
    if (parameter == nullptr)
        return;

    if (parameter == operationParameter)
        applyOperationChange();
    else if (parameter == in1Parameter)
        a.set (parameter->value);
    else if (parameter == in2Parameter)
        b.set (parameter->value);
}

void BinaryControlMathProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    applyEachChange (*this, changes, count);
}


std::optional<float> BinaryControlMathProcessor::readControlOutput (Uuid pinId) const
{
    // An empty result means the pin is not this module's output, which keeps it distinct from a
    // computed 0.
    if (! output.isPin (pinId))
        return std::nullopt;

    return applyMathOperation (operation.get(), a.get(), b.get());
}

} // namespace Quorvane::Nimbrel::Processors

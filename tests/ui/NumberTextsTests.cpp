// Number texts and the values that carry a parameter edit's before and after states.

#include "NonFiniteValues.h"
#include "ui/components/NumberTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace Quorvane::Nimbrel::UI;
using Quorvane::Loomwork::ChoiceOption;
using Quorvane::Loomwork::Parameter;
using Quorvane::Loomwork::ParameterDescriptor;
using Quorvane::Loomwork::ParameterType;

// Builds a parameter of the given type for the tests. The float range 0 to 1, the integer range -5
// to 5 and the text "start" are set for every type, so the expected clamped values below come from
// here.
Parameter numberTextsParameter (ParameterType type, std::vector<ChoiceOption> options = {})
{
    ParameterDescriptor descriptor;
    descriptor.key = "p";
    descriptor.type = type;
    descriptor.floatMinimum = 0.0f;
    descriptor.floatMaximum = 1.0f;
    descriptor.intMinimum = -5;
    descriptor.intMaximum = 5;
    descriptor.textDefault = "start";
    descriptor.options = std::move (options);
    // A choice has to start on a value from its own list, so the first option's value is used:
    // options 3 and 7 start at 3. The list is read from the descriptor because the argument has
    // already been moved from.
    if (! descriptor.options.empty())
        descriptor.intDefault = descriptor.options.front().value;
    return Parameter::fromDescriptor (std::move (descriptor));
}

TEST (NumberTexts, TrimmedNumbersDropTrailingZerosAndShowTinyOrBrokenValuesAsZero)
{
    using nimbrel::test::infinity;
    using nimbrel::test::nan;
    struct Row { int decimals; float value; const char* text; };
    // Exact ties go to the even digit: 0.125 with two places gives "0.12" and 7.5 with none gives
    // "8". A negative count of places acts as 0, and a very large one is accepted. When rounding
    // leaves nothing, the minus sign goes too, so -0.01 with one place reads "0".
    const Row rows[] {
        { 6, 2.5f, "2.5" }, { 6, 3.0f, "3" }, { 6, 0.1f, "0.1" }, { 6, 0.0000001f, "0" }, { 6, -0.0f, "0" },
        { 6, 1.0e-10f, "0" }, { 6, infinity, "0" }, { 6, -infinity, "0" }, { 6, nan, "0" },
        { 6, -2.25f, "-2.25" }, { 6, 1000.0f, "1000" }, { 2, 0.125f, "0.12" }, { 1, -0.01f, "0" },
        { 0, 12345678.0f, "12345678" },   // never scientific, even with no decimals
        { 0, 2.75f, "3" }, { -3, 7.5f, "8" }, { 1000, 0.5f, "0.5" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (formatNumberTrimmed (row.decimals, row.value), juce::String (row.text))
            << row.decimals << " places of " << row.value;
}

TEST (NumberTexts, ParameterValuesBecomeTypedVars)
{
    auto choice = numberTextsParameter (ParameterType::choiceValue, { { 3, "three" }, { 7, "seven" } });
    choice.selectChoiceValue (7);
    const auto choiceVar = parameterValueToVar (&choice);
    EXPECT_TRUE (choiceVar.isInt());
    EXPECT_EQ (static_cast<int> (choiceVar), 7);

    auto number = numberTextsParameter (ParameterType::floatValue);
    // 0.25 is exact in binary, so widening the float to a double cannot add an error to the
    // comparison.
    number.setFloatValue (0.25f);
    EXPECT_TRUE (parameterValueToVar (&number).isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (parameterValueToVar (&number)), 0.25);

    EXPECT_TRUE (parameterValueToVar (nullptr).isVoid());
    auto unknown = numberTextsParameter (ParameterType::floatValue);
    // The type is overwritten after construction to give a value outside the types used here; it
    // must yield a void value instead of being read as some other type.
    unknown.type = static_cast<ParameterType> (9);
    EXPECT_TRUE (parameterValueToVar (&unknown).isVoid());
}

TEST (NumberTexts, VarsAreAppliedThroughTheClampingSetters)
{
    auto number = numberTextsParameter (ParameterType::floatValue);
    applyVarToParameter (&number, 3.0);
    EXPECT_FLOAT_EQ (number.value, 1.0f);
    applyVarToParameter (&number, juce::var());
    EXPECT_FLOAT_EQ (number.value, 1.0f) << "a void value changes nothing";
    applyVarToParameter (&number, -1.0e300);   // beyond the float range: the nearest bound, not 0 via infinity
    EXPECT_FLOAT_EQ (number.value, 0.0f);
    applyVarToParameter (&number, 1.0e300);
    EXPECT_FLOAT_EQ (number.value, 1.0f);

    auto choice = numberTextsParameter (ParameterType::choiceValue, { { 1, "one" }, { 4, "four" } });
    // 3 is not an option, so the nearest is taken: 4 is 1 away and 1 is 2 away. The float value
    // follows the integer one.
    applyVarToParameter (&choice, 3);
    EXPECT_EQ (choice.intValue, 4);
    EXPECT_FLOAT_EQ (choice.value, 4.0f);
    // Dropping the fraction decides this case: 2.5 itself lies 1.5 from both options, while 2 is
    // nearer to 1.
    applyVarToParameter (&choice, 2.5);
    EXPECT_EQ (choice.intValue, 1) << "2.5 reads as 2, nearest to 1";
    EXPECT_FLOAT_EQ (choice.value, 1.0f);

    auto integer = numberTextsParameter (ParameterType::integerValue);
    applyVarToParameter (&integer, 1.0e12);   // saturates instead of an undefined conversion
    EXPECT_EQ (integer.intValue, 5);
    // Conversion cuts towards zero, so -3.9 becomes -3; rounding down or to nearest would give -4,
    // which the range also allows.
    applyVarToParameter (&integer, -3.9);
    EXPECT_EQ (integer.intValue, -3);
    // NaN is written as 0, replacing the -3 from before, whereas a void value leaves the parameter
    // alone.
    applyVarToParameter (&integer, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (integer.intValue, 0);

    auto toggle = numberTextsParameter (ParameterType::toggleValue);
    applyVarToParameter (&toggle, true);
    EXPECT_TRUE (toggle.boolValue);
    EXPECT_FLOAT_EQ (toggle.value, 1.0f);

    auto text = numberTextsParameter (ParameterType::textValue);
    // The text holds two characters of two UTF-8 bytes each; the same bytes must come back out of
    // the juce::String.
    applyVarToParameter (&text, juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")));
    EXPECT_EQ (text.textValue, "gr\xc3\xbc\xc3\x9f");

    applyVarToParameter (nullptr, 1.0);   // no crash
    auto unknown = numberTextsParameter (ParameterType::floatValue);
    unknown.type = static_cast<ParameterType> (9);
    applyVarToParameter (&unknown, 0.5);
    EXPECT_FLOAT_EQ (unknown.value, 0.0f);
}

TEST (NumberTexts, AValueSurvivesItsOwnRoundTrip)
{
    auto choice = numberTextsParameter (ParameterType::choiceValue, { { 2, "a" }, { 9, "b" } });
    choice.selectChoiceValue (9);
    // The copy starts at its first option, 2, so a 9 afterwards can come only from the var. It
    // also shows that the option's value travels and not its index, which would be 1.
    auto copy = numberTextsParameter (ParameterType::choiceValue, { { 2, "a" }, { 9, "b" } });
    applyVarToParameter (&copy, parameterValueToVar (&choice));
    EXPECT_EQ (copy.intValue, 9);

    auto text = numberTextsParameter (ParameterType::textValue);
    text.textValue = "hello";
    auto textCopy = numberTextsParameter (ParameterType::textValue);
    applyVarToParameter (&textCopy, parameterValueToVar (&text));
    EXPECT_EQ (textCopy.textValue, "hello");
}

} // namespace

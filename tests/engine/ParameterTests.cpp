/*
 * Checks how a Parameter is built from a descriptor and how each setter turns its input into a
 * stored value. The helpers at the top fill a ParameterDescriptor and pass it to
 * Parameter::fromDescriptor, and each table row pairs such a helper with one deferred setter call
 * and the result it must leave. A single parameterised test body runs the rows of all five tables,
 * so a new setter rule is covered by adding a row. The tests after the tables look at what
 * fromDescriptor derives on its own, and the last one calls roundToInt32 directly.
 */
#include "engine/Parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace Quorvane::Loomwork;

namespace
{
// Used only as an input: NaN compares unequal to everything, itself included, so a row expecting
// it could never pass. The rows that set it expect a finite result.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();
// As a float this rounds up to 2147483648, one more than the integer, because floats near it are
// 128 apart. Rows that saturate here therefore expect different numbers in the float and integer
// views.
constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();

// Passes the range on as given, so reversed ranges and outside defaults reach the engine. Rows
// built on it show the order of the float rules: a non-finite input becomes 0, a tiny one snaps to
// 0, and clamping comes last. With 0.5 to 1, infinity turns into 0 and is then raised to 0.5. A
// range of 2 to -2 acts as -2 to 2, so 5 gives 2 and -5 gives -2.
Parameter floatParam (float minimum, float maximum, float defaultValue)
{
    ParameterDescriptor d;
    d.type = ParameterType::floatValue;
    d.floatMinimum = minimum;
    d.floatMaximum = maximum;
    d.floatDefault = defaultValue;
    // The descriptor is built for this one call and must not be read after the move.
    return Parameter::fromDescriptor (std::move (d));
}

// The default is not clamped here. intParam (10, 1, 0) already holds 1 once built, which is why
// the reversed-range row sets 7 and expects no change.
Parameter intParam (std::int32_t minimum, std::int32_t maximum, std::int32_t defaultValue)
{
    ParameterDescriptor d;
    d.type = ParameterType::integerValue;
    d.intMinimum = minimum;
    d.intMaximum = maximum;
    d.intDefault = defaultValue;
    return Parameter::fromDescriptor (std::move (d));
}

// Sets no range, because fromDescriptor gives a toggle 0 to 1 by itself.
Parameter toggleParam (bool defaultValue)
{
    ParameterDescriptor d;
    d.type = ParameterType::toggleValue;
    d.boolDefault = defaultValue;
    return Parameter::fromDescriptor (std::move (d));
}

Parameter textParam (std::string text)
{
    ParameterDescriptor d;
    d.type = ParameterType::textValue;
    d.textDefault = std::move (text);
    return Parameter::fromDescriptor (std::move (d));
}

// Keeps the options in the order given, since that order settles ties: 15 goes to 10 with { 0, 10,
// 20 } but to 20 with { 20, 10, 0 }. An empty list is a valid input and leaves the choice open to
// any integer.
Parameter choiceParam (const std::vector<std::int32_t>& values, std::int32_t defaultValue)
{
    ParameterDescriptor d;
    d.type = ParameterType::choiceValue;
    for (auto v : values)
        d.options.push_back ({ v, "option " + std::to_string (v) });
    // Choices share the integer default field. A default that is not an option snaps to the
    // nearest one, as a later set would.
    d.intDefault = defaultValue;
    return Parameter::fromDescriptor (std::move (d));
}

using Setter = std::function<bool (Parameter&)>;
// Each of these factories captures its argument by value and returns a call to be made later,
// because the table rows are built before the parameter they act on exists.
Setter setFloat (float x) { return [x] (Parameter& p) { return p.setFloatValue (x); }; }
Setter setInt (std::int32_t n) { return [n] (Parameter& p) { return p.setIntValue (n); }; }
Setter setBool (bool b) { return [b] (Parameter& p) { return p.setBoolValue (b); }; }
Setter setChoice (std::int32_t n) { return [n] (Parameter& p) { return p.setChoiceValue (n); }; }
// Goes straight to selectChoiceValue, while setChoice goes through setChoiceValue, which also
// works on other types: on a float parameter, setChoice (4) stores 4.0. The choice table uses both
// routes and expects the same snapping.
Setter select (std::int32_t n) { return [n] (Parameter& p) { return p.selectChoiceValue (n); }; }

// One setter call on a freshly declared parameter and what it must leave behind.
struct SetterCase
{
    std::string name;
    // A factory rather than a finished Parameter, so each run starts from its own fresh object and
    // no row can see what another one stored.
    std::function<Parameter()> make;
    Setter set;
    // The expected return value of the setter. It tells whether the stored value moved, not
    // whether the input differed: 5.3 on an integer parameter holding 5 rounds to 5 and returns
    // false.
    bool changed;
    float value;                               // the float view
    // Empty means the integer view is not checked, whereas 0 is a real expectation. The first
    // float row stores 0.5 and expects 0 here, so a float parameter does not mirror its value into
    // the integer view.
    std::optional<std::int32_t> intValue {};   // the integer view, where the type keeps one
    // Rows are filled by position, so the toggle rows pass std::nullopt for the integer view to
    // reach this field.
    std::optional<bool> boolValue {};

    // GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it
    // a failing row would be shown as the raw bytes of the struct.
    friend void PrintTo (const SetterCase& c, std::ostream* os) { *os << c.name; }
};

// Holds no state of its own. It gives the five tables one common suite and supplies GetParam,
// while the parameter under test lives in the test body.
class ParameterSetter : public ::testing::TestWithParam<SetterCase>
{
};

// The returned text becomes part of the test name, so row names may hold only letters, digits and
// underscores and must be unique within a table. Two tables may share one, as
// ChoiceInputActsAsIntegerInput does, because the table prefix tells them apart.
std::string caseName (const ::testing::TestParamInfo<SetterCase>& info)
{
    return info.param.name;
}

TEST_P (ParameterSetter, StoresTheConstrainedValueAndReportsAChange)
{
    const auto& c = GetParam();
    auto parameter = c.make();
    // Taken before the setter runs, because no setter may change the type or the text. For the
    // text rows this is the check that "hello" survives a numeric call.
    const auto typeBefore = parameter.type;
    const auto textBefore = parameter.textValue;

    // The one setter call of the test. The checks below read the state it leaves, so it has to
    // stay ahead of them.
    EXPECT_EQ (c.set (parameter), c.changed);

    // An exact comparison is right here: results are either a limit, a whole number or the very
    // float that was passed in, such as 2e-9f.
    EXPECT_EQ (parameter.value, c.value);
    // -0.0f == 0.0f is true, so the comparison above cannot see the sign of a zero. The sign bit
    // is tested separately to catch inputs such as -5e-10f leaving a negative zero behind.
    if (c.value == 0.0f)
    {
        EXPECT_FALSE (std::signbit (parameter.value)) << "zero is stored as +0.0";
    }
    if (c.intValue.has_value())
    {
        EXPECT_EQ (parameter.intValue, *c.intValue);
    }
    if (c.boolValue.has_value())
    {
        EXPECT_EQ (parameter.boolValue, *c.boolValue);
    }

    EXPECT_EQ (parameter.type, typeBefore);
    EXPECT_EQ (parameter.textValue, textBefore);
}

//==============================================================================
INSTANTIATE_TEST_SUITE_P (Float, ParameterSetter, ::testing::Values (
    SetterCase { "InRangeIsStored", [] { return floatParam (0, 1, 0.25f); }, setFloat (0.5f), true, 0.5f, 0 },
    SetterCase { "SameValueIsNoChange", [] { return floatParam (0, 1, 0.25f); }, setFloat (0.25f), false, 0.25f },
    SetterCase { "AboveMaximumClamps", [] { return floatParam (0, 1, 0.25f); }, setFloat (3.0f), true, 1.0f },
    SetterCase { "BelowMinimumClamps", [] { return floatParam (0, 1, 0.25f); }, setFloat (-3.0f), true, 0.0f },
    SetterCase { "NaNBecomesZero", [] { return floatParam (0, 1, 0.25f); }, setFloat (notANumber), true, 0.0f },
    SetterCase { "NaNOnZeroIsNoChange", [] { return floatParam (0, 1, 0); }, setFloat (notANumber), false, 0.0f },
    SetterCase { "InfinityBecomesZeroNotTheMaximum", [] { return floatParam (0, 1, 0.25f); }, setFloat (infinity), true, 0.0f },
    SetterCase { "InfinityIsZeroedThenClampedUp", [] { return floatParam (0.5f, 1, 0.75f); }, setFloat (infinity), true, 0.5f },
    SetterCase { "NegativeInfinityBecomesZero", [] { return floatParam (-1, 1, 0.5f); }, setFloat (-infinity), true, 0.0f },
    SetterCase { "TinyValueSnapsToZeroInARangeAroundZero", [] { return floatParam (-1, 1, 0.5f); }, setFloat (5e-10f), true, 0.0f },
    SetterCase { "TinyNegativeValueSnapsToPositiveZero", [] { return floatParam (-1, 1, 0.5f); }, setFloat (-5e-10f), true, 0.0f },
    SetterCase { "TinyValueIsClampedWhenZeroIsOutOfRange", [] { return floatParam (0.5f, 1, 0.75f); }, setFloat (5e-10f), true, 0.5f },
    SetterCase { "SmallValueAboveTheSnapIsKept", [] { return floatParam (-1, 1, 0.5f); }, setFloat (2e-9f), true, 2e-9f },
    SetterCase { "NegativeZeroOnZeroIsNoChange", [] { return floatParam (-1, 1, 0); }, setFloat (-0.0f), false, 0.0f },
    SetterCase { "NegativeZeroIsStoredAsPositiveZero", [] { return floatParam (-1, 1, 0.5f); }, setFloat (-0.0f), true, 0.0f },
    SetterCase { "ReversedRangeClampsFromAbove", [] { return floatParam (2, -2, 0); }, setFloat (5.0f), true, 2.0f },
    SetterCase { "ReversedRangeClampsFromBelow", [] { return floatParam (2, -2, 0); }, setFloat (-5.0f), true, -2.0f },
    SetterCase { "ReversedRangeKeepsValuesInside", [] { return floatParam (2, -2, 0); }, setFloat (1.0f), true, 1.0f },
    SetterCase { "IntegerInputFollowsTheFloatRule", [] { return floatParam (0, 10, 0); }, setInt (20), true, 10.0f, 0 },
    SetterCase { "BoolInputStoresOne", [] { return floatParam (0, 10, 0); }, setBool (true), true, 1.0f },
    SetterCase { "BoolInputIsClampedLikeAnyValue", [] { return floatParam (2, 10, 5); }, setBool (false), true, 2.0f },
    SetterCase { "ChoiceInputFollowsTheFloatRule", [] { return floatParam (0, 10, 0); }, setChoice (4), true, 4.0f }
), caseName);

// Float input is rounded first, with halves going away from zero, and then clamped, and both views
// get the result: -2.5 becomes -3 and is raised to 1 in a range of 1 to 10. NaN lands on the
// minimum, unlike on a float parameter where it becomes 0. The value 2147483520 is the largest
// float below 2147483648, so it is the last one that must pass through unsaturated.
INSTANTIATE_TEST_SUITE_P (Integer, ParameterSetter, ::testing::Values (
    SetterCase { "PositiveHalfRoundsUp", [] { return intParam (1, 10, 5); }, setFloat (2.5f), true, 3.0f, 3 },
    SetterCase { "NegativeHalfRoundsAwayThenRaisesToMinimum", [] { return intParam (1, 10, 5); }, setFloat (-2.5f), true, 1.0f, 1 },
    SetterCase { "NegativeHalfRoundsAwayFromZero", [] { return intParam (-10, 10, 0); }, setFloat (-7.5f), true, -8.0f, -8 },
    SetterCase { "BelowHalfRoundsDown", [] { return intParam (1, 10, 5); }, setFloat (7.49f), true, 7.0f, 7 },
    SetterCase { "RoundingToTheSameValueIsNoChange", [] { return intParam (1, 10, 5); }, setFloat (5.3f), false, 5.0f, 5 },
    SetterCase { "InfinityGivesTheMaximum", [] { return intParam (1, 10, 5); }, setFloat (infinity), true, 10.0f, 10 },
    SetterCase { "NegativeInfinityGivesTheMinimum", [] { return intParam (1, 10, 5); }, setFloat (-infinity), true, 1.0f, 1 },
    SetterCase { "NaNGivesTheMinimum", [] { return intParam (1, 10, 5); }, setFloat (notANumber), true, 1.0f, 1 },
    SetterCase { "HugeValueGivesTheMaximum", [] { return intParam (1, 10, 5); }, setFloat (1e20f), true, 10.0f, 10 },
    SetterCase { "HugeNegativeValueGivesTheMinimum", [] { return intParam (1, 10, 5); }, setFloat (-1e20f), true, 1.0f, 1 },
    SetterCase { "InfinitySaturatesAtTheTopOfTheFullRange", [] { return intParam (intMin, intMax, 0); }, setFloat (infinity), true, static_cast<float> (intMax), intMax },
    SetterCase { "HugeValueSaturatesAtTheTopOfTheFullRange", [] { return intParam (intMin, intMax, 0); }, setFloat (3e9f), true, static_cast<float> (intMax), intMax },
    SetterCase { "NegativeInfinitySaturatesAtTheBottomOfTheFullRange", [] { return intParam (intMin, intMax, 0); }, setFloat (-infinity), true, static_cast<float> (intMin), intMin },
    SetterCase { "NaNGivesTheBottomOfTheFullRange", [] { return intParam (intMin, intMax, 0); }, setFloat (notANumber), true, static_cast<float> (intMin), intMin },
    SetterCase { "LargestExactFloatBelowTheTopIsKept", [] { return intParam (intMin, intMax, 0); }, setFloat (2147483520.0f), true, 2147483520.0f, 2147483520 },
    SetterCase { "IntegerAboveTheRangeClamps", [] { return intParam (1, 10, 5); }, setInt (42), true, 10.0f, 10 },
    SetterCase { "IntegerBelowTheRangeClamps", [] { return intParam (1, 10, 5); }, setInt (-42), true, 1.0f, 1 },
    SetterCase { "SameIntegerIsNoChange", [] { return intParam (1, 10, 5); }, setInt (5), false, 5.0f, 5 },
    SetterCase { "ReversedRangeAlwaysGivesTheMaximum", [] { return intParam (10, 1, 0); }, setInt (7), false, 1.0f, 1 },
    SetterCase { "TrueIsOne", [] { return intParam (-5, 10, 5); }, setBool (true), true, 1.0f, 1 },
    SetterCase { "FalseIsZeroRaisedToTheMinimum", [] { return intParam (1, 10, 5); }, setBool (false), true, 1.0f, 1 },
    SetterCase { "ChoiceInputActsAsIntegerInput", [] { return intParam (1, 10, 5); }, setChoice (12), true, 10.0f, 10 }
), caseName);

INSTANTIATE_TEST_SUITE_P (Toggle, ParameterSetter, ::testing::Values (
    SetterCase { "HalfIsTrue", [] { return toggleParam (false); }, setFloat (0.5f), true, 1.0f, std::nullopt, true },
    SetterCase { "JustBelowHalfIsFalse", [] { return toggleParam (false); }, setFloat (0.49f), false, 0.0f, std::nullopt, false },
    SetterCase { "JustBelowHalfTurnsTrueOff", [] { return toggleParam (true); }, setFloat (0.49f), true, 0.0f, std::nullopt, false },
    SetterCase { "NaNIsFalse", [] { return toggleParam (true); }, setFloat (notANumber), true, 0.0f, std::nullopt, false },
    SetterCase { "InfinityIsTrue", [] { return toggleParam (false); }, setFloat (infinity), true, 1.0f, std::nullopt, true },
    SetterCase { "NegativeIsFalse", [] { return toggleParam (true); }, setFloat (-1.0f), true, 0.0f, std::nullopt, false },
    SetterCase { "NonZeroIntegerIsTrue", [] { return toggleParam (false); }, setInt (-1), true, 1.0f, std::nullopt, true },
    SetterCase { "ZeroIntegerIsFalse", [] { return toggleParam (true); }, setInt (0), true, 0.0f, std::nullopt, false },
    SetterCase { "ChoiceInputActsAsIntegerInput", [] { return toggleParam (false); }, setChoice (3), true, 1.0f, std::nullopt, true },
    SetterCase { "SameBoolIsNoChange", [] { return toggleParam (true); }, setBool (true), false, 1.0f, std::nullopt, true }
), caseName);

// An integer goes to the nearest option, and a tie goes to the one declared first. Float input is
// rounded before it snaps: 15.4 becomes 15, a tie that 10 wins, while 15.5 becomes 16 and goes to
// 20. Distance is counted modulo 2^32, so from intMin the option intMax is 1 away and beats -100,
// which is 2147483548 away.
INSTANTIATE_TEST_SUITE_P (Choice, ParameterSetter, ::testing::Values (
    SetterCase { "ExactOptionIsTaken", [] { return choiceParam ({ 0, 10, 20 }, 0); }, select (10), true, 10.0f, 10 },
    SetterCase { "NearestOptionBelow", [] { return choiceParam ({ 0, 10, 20 }, 0); }, select (14), true, 10.0f, 10 },
    SetterCase { "TieGoesToTheEarlierOption", [] { return choiceParam ({ 0, 10, 20 }, 0); }, select (15), true, 10.0f, 10 },
    SetterCase { "NearestOptionAbove", [] { return choiceParam ({ 0, 10, 20 }, 0); }, select (16), true, 20.0f, 20 },
    SetterCase { "TieFollowsDeclarationOrderNotValueOrder", [] { return choiceParam ({ 20, 10, 0 }, 0); }, select (15), true, 20.0f, 20 },
    SetterCase { "UnsortedOptionsSnapBelow", [] { return choiceParam ({ 5, -3, 100 }, 5); }, select (-100), true, -3.0f, -3 },
    SetterCase { "UnsortedOptionsSnapAbove", [] { return choiceParam ({ 5, -3, 100 }, 5); }, select (60), true, 100.0f, 100 },
    SetterCase { "DistanceWrapsAroundTheIntegerRange", [] { return choiceParam ({ -100, intMax }, -100); }, select (intMin), true, static_cast<float> (intMax), intMax },
    SetterCase { "SameOptionIsNoChange", [] { return choiceParam ({ 0, 10, 20 }, 10); }, select (11), false, 10.0f, 10 },
    SetterCase { "FloatRoundsDownThenSnaps", [] { return choiceParam ({ 0, 10, 20 }, 0); }, setFloat (15.4f), true, 10.0f, 10 },
    SetterCase { "FloatRoundsUpThenSnaps", [] { return choiceParam ({ 0, 10, 20 }, 0); }, setFloat (15.5f), true, 20.0f, 20 },
    SetterCase { "IntegerInputSnaps", [] { return choiceParam ({ 0, 10, 20 }, 0); }, setInt (16), true, 20.0f, 20 },
    SetterCase { "ChoiceInputSnaps", [] { return choiceParam ({ 0, 10, 20 }, 0); }, setChoice (9), true, 10.0f, 10 },
    SetterCase { "TrueIsOneSnapped", [] { return choiceParam ({ 0, 10, 20 }, 20); }, setBool (true), true, 0.0f, 0 },
    SetterCase { "InfinityGivesTheHighestOption", [] { return choiceParam ({ 0, 10, 20 }, 0); }, setFloat (infinity), true, 20.0f, 20 },
    SetterCase { "HugeValueGivesTheHighestOption", [] { return choiceParam ({ 0, 10, 20 }, 0); }, setFloat (1e20f), true, 20.0f, 20 },
    // Saturating to the bottom of the integer range must not wrap round to the highest option.
    // Known engine fault (Parameter::setFloatValue, choice branch): the float is saturated to
    // INT32_MIN and then snapped with the wrapping distance, which makes the highest option
    // (20) the nearest one. These three cases fail until that is fixed.
    SetterCase { "NegativeInfinityGivesTheLowestOption", [] { return choiceParam ({ 0, 10, 20 }, 20); }, setFloat (-infinity), true, 0.0f, 0 },
    SetterCase { "HugeNegativeValueGivesTheLowestOption", [] { return choiceParam ({ 0, 10, 20 }, 20); }, setFloat (-1e20f), true, 0.0f, 0 },
    SetterCase { "NaNGivesTheLowestOption", [] { return choiceParam ({ 0, 10, 20 }, 20); }, setFloat (notANumber), true, 0.0f, 0 },
    SetterCase { "WithoutOptionsAnyIntegerIsKept", [] { return choiceParam ({}, 0); }, select (123456), true, 123456.0f, 123456 },
    SetterCase { "WithoutOptionsNegativeIntegersAreKept", [] { return choiceParam ({}, 0); }, setInt (-7), true, -7.0f, -7 }
), caseName);

// A text parameter refuses numeric input: the setter returns false and the numeric views stay at
// zero. That the text is kept is checked by the shared test body.
INSTANTIATE_TEST_SUITE_P (Text, ParameterSetter, ::testing::Values (
    SetterCase { "IgnoresFloat", [] { return textParam ("hello"); }, setFloat (1.0f), false, 0.0f, 0 },
    SetterCase { "IgnoresInteger", [] { return textParam ("hello"); }, setInt (3), false, 0.0f, 0 },
    SetterCase { "IgnoresBool", [] { return textParam ("hello"); }, setBool (true), false, 0.0f, 0, false },
    SetterCase { "IgnoresChoice", [] { return textParam ("hello"); }, setChoice (2), false, 0.0f, 0 }
), caseName);

} // namespace

//==============================================================================
TEST (ParameterDeclaration, AFloatParameterTakesItsRangeAndAConstrainedDefault)
{
    // The type is left unset on purpose: a descriptor that names no type declares a float
    // parameter.
    ParameterDescriptor d;
    d.displayName = "Drive";
    d.unit = "dB";
    d.floatMinimum = -0.5f;
    d.floatMaximum = 2.5f;
    // Lies above the maximum, so the stored 2.5 shows that the default is clamped and not copied.
    d.floatDefault = 5.0f;
    d.createPin = true;

    const auto p = Parameter::fromDescriptor (std::move (d));

    EXPECT_EQ (p.type, ParameterType::floatValue);
    EXPECT_EQ (p.displayName, "Drive");
    EXPECT_EQ (p.unit, "dB");
    EXPECT_EQ (p.minimum, -0.5f);
    EXPECT_EQ (p.maximum, 2.5f);
    EXPECT_EQ (p.value, 2.5f);
    // The integer range is rounded outward so that it encloses the float range. Truncating -0.5
    // and 2.5 towards zero would give 0 and 2 and cut off both ends.
    EXPECT_EQ (p.intMinimum, -1) << "floor of the minimum";
    EXPECT_EQ (p.intMaximum, 3) << "ceiling of the maximum";
    EXPECT_TRUE (p.hasPin);

    // Defaults pass through the same snap to zero and NaN rule as values set later.
    EXPECT_EQ (floatParam (-1, 1, 5e-10f).value, 0.0f);
    EXPECT_EQ (floatParam (0, 1, notANumber).value, 0.0f);
}

TEST (ParameterDeclaration, AnIntegerParameterMirrorsItsRangeAsFloatsAndDropsTheUnit)
{
    ParameterDescriptor d;
    d.type = ParameterType::integerValue;
    // Given only to show that it is discarded, as the empty unit below proves.
    d.unit = "steps";
    d.intMinimum = 1;
    d.intMaximum = 10;
    d.intDefault = 0;

    const auto p = Parameter::fromDescriptor (std::move (d));

    EXPECT_EQ (p.intValue, 1) << "the default is clamped like any value";
    EXPECT_EQ (p.value, 1.0f);
    EXPECT_EQ (p.minimum, 1.0f);
    EXPECT_EQ (p.maximum, 10.0f);
    EXPECT_TRUE (p.unit.empty());

    EXPECT_EQ (intParam (10, 1, 0).intValue, 1) << "a reversed range gives its maximum";
}

TEST (ParameterDeclaration, AToggleParameterSpansZeroToOne)
{
    const auto on = toggleParam (true);
    EXPECT_TRUE (on.boolValue);
    EXPECT_EQ (on.value, 1.0f);
    // The descriptor carries no range here. Both views get 0 to 1, so the two states sit exactly
    // at the ends.
    EXPECT_EQ (on.minimum, 0.0f);
    EXPECT_EQ (on.maximum, 1.0f);
    EXPECT_EQ (on.intMinimum, 0);
    EXPECT_EQ (on.intMaximum, 1);

    const auto off = toggleParam (false);
    EXPECT_FALSE (off.boolValue);
    EXPECT_EQ (off.value, 0.0f);
}

TEST (ParameterDeclaration, ATextParameterHasNoRangeAndNeverAPin)
{
    ParameterDescriptor d;
    d.type = ParameterType::textValue;
    d.textDefault = "hello";
    // The limits and the pin request are filled in so that the zeros and the missing pin below
    // prove they are ignored, not merely left at their defaults.
    d.floatMaximum = 9.0f;
    d.intMaximum = 9;
    d.createPin = true;

    const auto p = Parameter::fromDescriptor (std::move (d));

    EXPECT_EQ (p.textValue, "hello");
    EXPECT_EQ (p.minimum, 0.0f);
    EXPECT_EQ (p.maximum, 0.0f);
    EXPECT_EQ (p.intMinimum, 0);
    EXPECT_EQ (p.intMaximum, 0);
    EXPECT_FALSE (p.hasPin);
}

TEST (ParameterDeclaration, AChoiceParameterSpansItsOptionValues)
{
    ParameterDescriptor d;
    d.type = ParameterType::choiceValue;
    d.choiceTypeName = "Shape";
    // Listed out of order, with the lowest value in the middle, so the range has to come from
    // looking at all the options. Taking the first and last would give 5 to 100 instead of -3 to
    // 100.
    d.options = { { 5, "five" }, { -3, "minus three" }, { 100, "hundred" } };
    // Is 2 away from 5, 10 away from -3 and 93 away from 100, so it must become 5.
    d.intDefault = 7;

    const auto p = Parameter::fromDescriptor (std::move (d));

    EXPECT_EQ (p.choiceTypeName, "Shape");
    EXPECT_EQ (p.options, (std::vector<ChoiceOption> { { 5, "five" }, { -3, "minus three" }, { 100, "hundred" } }));
    EXPECT_EQ (p.intMinimum, -3);
    EXPECT_EQ (p.intMaximum, 100);
    EXPECT_EQ (p.minimum, -3.0f);
    EXPECT_EQ (p.maximum, 100.0f);
    EXPECT_EQ (p.intValue, 5) << "the default snaps to the nearest option";
    EXPECT_EQ (p.value, 5.0f);

    // With no options there is nothing to span or snap to, so the range is that of the whole
    // integer type and the default is kept.
    const auto open = choiceParam ({}, 12345);
    EXPECT_EQ (open.intMinimum, intMin);
    EXPECT_EQ (open.intMaximum, intMax);
    EXPECT_EQ (open.intValue, 12345);
}

TEST (ParameterDeclaration, EveryTypeStartsVisibleSaveableAndOutsideAnyGroup)
{
    // The braced list builds temporary parameters that live until the loop ends, so holding them
    // by reference is valid.
    for (const auto& p : { floatParam (0, 1, 0), intParam (0, 4, 2), toggleParam (true), textParam ("x"), choiceParam ({ 1, 2 }, 2) })
    {
        // The five types share the same checks, so the type number is added to a failure to show
        // which one broke.
        SCOPED_TRACE (static_cast<int> (p.type));
        EXPECT_TRUE (p.visible);
        EXPECT_TRUE (p.saveable);
        EXPECT_EQ (p.requiredSourceClass, 0);
        EXPECT_TRUE (p.pinId.is_nil());
        EXPECT_FALSE (p.isGroupInstance);
        EXPECT_TRUE (p.groupName.empty());
        EXPECT_EQ (p.groupIndex, -1);
    }
}

TEST (ParameterDeclaration, AnUnknownTypeCodeReadsAsAnEmptyFloatParameter)
{
    ParameterDescriptor d;
    // Matches no type the engine handles. The other fields get non-default contents to show that
    // none of them leaks into the fallback: the range of -5 to 5 comes back as 0 to 1, and the
    // name, default and pin request are dropped.
    d.type = static_cast<ParameterType> (42);
    d.displayName = "Mystery";
    d.floatMinimum = -5.0f;
    d.floatMaximum = 5.0f;
    d.floatDefault = 3.0f;
    d.intDefault = 3;
    d.createPin = true;

    const auto p = Parameter::fromDescriptor (std::move (d));

    EXPECT_EQ (p.type, ParameterType::floatValue);
    EXPECT_TRUE (p.displayName.empty());
    EXPECT_EQ (p.minimum, 0.0f);
    EXPECT_EQ (p.maximum, 1.0f);
    EXPECT_EQ (p.value, 0.0f);
    EXPECT_EQ (p.intMinimum, 0);
    EXPECT_EQ (p.intMaximum, 1);
    EXPECT_EQ (p.intValue, 0);
    EXPECT_FALSE (p.hasPin);
    EXPECT_EQ (p.groupIndex, -1);
}

TEST (ParameterRounding, RoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case
    {
        float input;
        std::int32_t expected;
    };

    // The limits are the delicate part. 2147483648 is one above intMax and has to saturate,
    // because converting an out-of-range float to an integer is undefined in C++. -2147483648 is
    // exactly intMin and fits. NaN has no nearest integer and is given intMin.
    const Case cases[] = {
        { 0.5f, 1 },  { -0.5f, -1 },  { 1.49f, 1 },   { -1.5f, -2 },
        { 2147483520.0f, 2147483520 }, { 2147483648.0f, intMax }, { -2147483648.0f, intMin },
        { 1e30f, intMax }, { -1e30f, intMin }, { infinity, intMax }, { -infinity, intMin }, { notANumber, intMin },
    };

    // The input is added to the message because the cases share one line and could not be told
    // apart otherwise.
    for (const auto& c : cases)
        EXPECT_EQ (roundToInt32 (c.input), c.expected) << c.input;
}

// The knob rules every knob face follows: colour packing for immediate-mode drawing, clamping,
// snapping and value texts, the wheel, linear and angle drags, typed values and the shared
// interaction settings.

#include "ui/components/KnobRules.h"
#include "ui/components/NumberTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

constexpr float knobRulesPi = 3.14159265f;

// Restores the process-wide settings a test changed.
struct KnobRulesTest : ::testing::Test
{
    // The settings outlive a test, so without this reset a changed sensitivity or linear mode
    // would reach whichever test runs next. A destructor also runs after a failed ASSERT. The
    // arguments are the fine-tuning factor, the wheel sensitivity and the linear-drag switch, in
    // that order.
    ~KnobRulesTest() override { ui::applyKnobInteractionSettings (0.1f, 0.1f, false); }
};

TEST (KnobColours, PackAbgrWithRoundedOrTruncatedAlpha)
{
    EXPECT_EQ (ui::colourToImU32 (juce::Colour (0xffff0000u), 0.5f), 0x800000ffu) << "alpha 127.5 rounds up";
    EXPECT_EQ (ui::argbToImU32 (0xffff0000u, 0.5f), 0x7f0000ffu) << "alpha 127.5 truncates";

    struct Case { std::uint32_t argb; float factor; ImU32 fromColour, fromWord; };
    // In the second row alpha 128 x 4 = 512 is held to 255 on the colour route, while the word
    // route returns its own 0x80. In the last two rows only alpha drops to 0; the colour bytes
    // stay in the result.
    const Case cases[] {
        { 0x80123456u, 1.0f, 0x80563412u, 0x80563412u },   // red and blue swap places
        { 0x80123456u, 4.0f, 0xff563412u, 0x80563412u },   // a colour's alpha saturates, a word's is kept
        { 0xff00ff00u, -1.0f, 0x0000ff00u, 0x0000ff00u },  // below 0: transparent
        { 0xff0000ffu, 0.0f, 0x00ff0000u, 0x00ff0000u },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::colourToImU32 (juce::Colour (c.argb), c.factor), c.fromColour) << std::hex << c.argb << " x " << c.factor;
        EXPECT_EQ (ui::argbToImU32 (c.argb, c.factor), c.fromWord) << std::hex << c.argb << " x " << c.factor;
    }
    // A NaN factor has to end as alpha 0, as converting NaN to an integer is undefined in C++. The
    // shift leaves just the alpha byte to compare.
    EXPECT_EQ (ui::colourToImU32 (juce::Colour (0xffffffffu), std::numeric_limits<float>::quiet_NaN()) >> 24, 0u);
}

TEST (KnobValues, ClampAndSnapIntoTheRange)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case { float value, minimum, maximum, step, snapped; };
    // Snapping rounds the number of steps from the lower bound: 0.6 / 0.25 = 2.4 gives 2 steps, so
    // 0.5, and 0.63 / 0.25 = 2.52 gives 3, so 0.75. The upper bound need not lie on the grid: 4.9
    // with step 2 is 2.45 steps and lands on 4, not 5. Infinity goes to 0 first and is then
    // clamped, which is why it ends at the lower bound 2 and not at 5.
    const Case cases[] {
        { 0.6f, 0.0f, 1.0f, 0.25f, 0.5f },
        { 0.63f, 0.0f, 1.0f, 0.25f, 0.75f },
        { 0.6f, 1.0f, 0.0f, 0.25f, 0.5f },      // the range in either order
        { 7.0f, -1.0f, 1.0f, 0.0f, 1.0f },
        { 2.2f, 1.0f, 5.0f, 0.5f, 2.0f },       // the grid counts from the lower bound
        { 4.9f, 0.0f, 5.0f, 2.0f, 4.0f },
        { 0.37f, 0.0f, 1.0f, 0.0f, 0.37f },     // no step, a negative or non-finite one: continuous
        { 0.37f, 0.0f, 1.0f, -0.25f, 0.37f },
        { 0.37f, 0.0f, 1.0f, nan, 0.37f },
        { nan, -1.0f, 1.0f, 0.0f, 0.0f },       // non-finite values read as 0 ...
        { inf, 2.0f, 5.0f, 0.0f, 2.0f },        // ... held to the range
        { 5.0e-10f, -1.0f, 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ui::snapKnobValue (c.value, c.minimum, c.maximum, c.step), c.snapped)
            << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.step;

    // The sign bit is tested directly because -0.0f and +0.0f compare equal, so a value comparison
    // would pass either way.
    EXPECT_FALSE (std::signbit (ui::clampKnobValue (-0.0f, -1.0f, 1.0f))) << "negative zero becomes +0";
    EXPECT_FLOAT_EQ (ui::snapKnobValue (0.6f, 0.0f, 1.0f, 0.25f, false), 0.6f) << "the has-step flag off";

    // Unlike clamping, this does not swap reversed bounds: (5, 2) keeps 5 as the minimum and
    // becomes 5 to 6. The result therefore always has a width above zero here.
    const auto range = ui::makeKnobRange (3.0f, 3.0f);
    EXPECT_EQ (range.minimum, 3.0f);
    EXPECT_EQ (range.maximum, 4.0f) << "min at or above max gives [min, min + 1]";
    EXPECT_EQ (ui::makeKnobRange (5.0f, 2.0f).maximum, 6.0f);
    EXPECT_EQ (ui::makeKnobRange (-96.0f, 48.0f).maximum, 48.0f);
}

TEST (KnobValues, TextShowsTheStepsDecimalsOrAThousandthOfTheRange)
{
    struct Case { float value, step, minimum, maximum; const char* text; };
    // Without a step, the decimals come from a thousandth of the range. A range of 60 gives 0.06,
    // so two places and "-12.35"; 19980 gives about 20, so none and "440"; 0.01 gives 0.00001, so
    // five places and "0.00123". Trailing zeros are dropped afterwards, which turns "-48.00" into
    // "-48".
    const Case cases[] {
        { 0.25f, 0.25f, 0.0f, 1.0f, "0.25" }, { 1.0f, 0.25f, 0.0f, 1.0f, "1" }, { 0.3f, 0.1f, 0.0f, 1.0f, "0.3" },
        { 0.125f, 0.001f, 0.0f, 1.0f, "0.125" }, { -3.0f, 1.0f, -10.0f, 10.0f, "-3" },
        { 0.1234567f, 0.0f, 0.0f, 1.0f, "0.123" },        // continuous: a thousandth of the range
        { -47.999992f, 0.0f, -48.0f, 12.0f, "-48" },      // a drag that stopped a hair from -48 dB
        { -12.3456f, 0.0f, -48.0f, 12.0f, "-12.35" },
        { 440.4f, 0.0f, 20.0f, 20000.0f, "440" },
        { 0.0012345f, 0.0f, 0.0f, 0.01f, "0.00123" },
        { 0.1234567f, 0.0f, 1.0f, 1.0f, "0.123457" },     // no usable range: 6 places
        { 2.5f, 0.0f, 0.0f, 1.0f, "2.5" },
        { -0.0000001f, 0.0f, 0.0f, 1.0f, "0" },           // would read "-0"
        { 1.0e-10f, 0.0f, 0.0f, 1.0f, "0" }, { std::numeric_limits<float>::infinity(), 1.0f, 0.0f, 1.0f, "0" },
    };
    ui::RotaryKnobState state;
    for (const auto& c : cases)
    {
        ui::formatKnobValue (state, c.value, c.step, c.minimum, c.maximum);
        EXPECT_STREQ (state.text, c.text) << c.value << " step " << c.step << " in " << c.minimum << ".." << c.maximum;
        EXPECT_EQ (ui::formatParameterValue (c.value, c.step, c.minimum, c.maximum).toStdString(), c.text)
            << "every value text of the editor is the knob's: " << c.value;
    }
    EXPECT_EQ (ui::knobStepDecimals (0.25), 2);
    EXPECT_EQ (ui::knobStepDecimals (0.1), 1);
    EXPECT_EQ (ui::knobStepDecimals (5.0), 0);
    // A third has no finite decimal form, so the count stops at 6. A negative step is no usable
    // step and gets the same 6.
    EXPECT_EQ (ui::knobStepDecimals (1.0 / 3.0), 6);
    EXPECT_EQ (ui::knobStepDecimals (-1.0), 6);
}

TEST_F (KnobRulesTest, WheelStepsAccumulateWithinASequenceEvenWhenSnappingHoldsTheValue)
{
    // With a step of 0.5, one wheel step of 0.1 is too small to leave the grid value. The state
    // therefore keeps its own unsnapped position in wheelNorm; starting again from the snapped
    // value would put each step back at 0 and the knob would never move.
    const ui::KnobValueOptions halves { 0.0f, 1.0f, 0.5f };
    ui::RotaryKnobState state;
    float shown = 0.0f;
    std::uint32_t now = 1000;

    // 0.1 and 0.2 round back to 0; the third step reaches 0.3, which rounds to 0.5.
    for (const auto expected : { 0.0f, 0.0f, 0.5f })
    {
        // The caller's value stays 0 throughout, so progress can come only from the state. The
        // shown value is read before the wheel step because a new sequence starts from it.
        shown = ui::knobShownValue (state, 0.0f, halves, now);
        const auto step = ui::applyKnobWheel (state, halves, shown, 1.0f, false, now);
        EXPECT_FLOAT_EQ (step.value, expected);
        EXPECT_EQ (step.changed, expected != 0.0f);
        now += 100;
    }
    EXPECT_FLOAT_EQ (state.wheelNorm, 0.3f) << "three steps from 0 at 0.1 reach 0.3";
    EXPECT_FLOAT_EQ (ui::knobShownValue (state, 0.0f, halves, now), 0.5f) << "the wheel's value shows for 300 ms";

    // The last wheel step was at 1200 and the clock now reads 1700, so the 300 ms have passed and
    // the old position of 0.3 must not be continued.
    now += 400;
    EXPECT_FLOAT_EQ (ui::knobShownValue (state, 1.0f, halves, now), 1.0f) << "after a pause the caller's value wins";
    // The position falls from 1.0 to 0.9, but 0.9 / 0.5 = 1.8 rounds to 2 steps, so the value
    // itself is still 1.0.
    const auto fresh = ui::applyKnobWheel (state, halves, 1.0f, -1.0f, false, now);
    EXPECT_FLOAT_EQ (state.wheelNorm, 0.9f) << "a new sequence starts from the shown value";
    EXPECT_FLOAT_EQ (fresh.value, 1.0f);

    ui::applyKnobInteractionSettings (0.5f, 0.2f, false);
    ui::RotaryKnobState fine;
    const ui::KnobValueOptions continuous { 0.0f, 10.0f, 0.0f };
    EXPECT_FLOAT_EQ (ui::applyKnobWheel (fine, continuous, 0.0f, 1.0f, true, 5000).value, 1.0f) << "Shift: 0.5 x 0.2 of 10";
}

TEST_F (KnobRulesTest, LinearAndFineDragsCoverTheRangeIn180Pixels)
{
    ui::applyKnobInteractionSettings (0.1f, 0.1f, true);
    ui::RotaryKnobState state;
    ui::beginKnobDrag (state, 0.25f, false);
    ASSERT_TRUE (ui::knobDragIsLinear (state));
    EXPECT_FLOAT_EQ (ui::applyKnobLinearDrag (state, 90.0f, 0.0f), 0.75f) << "90 px right from 0.25";

    // Beginning again puts the drag position back to 0.25. Screen y grows downwards, so a negative
    // y distance raises the value. The 500 px that follow continue from 0.75 without a new start.
    ui::beginKnobDrag (state, 0.25f, false);
    EXPECT_FLOAT_EQ (ui::applyKnobLinearDrag (state, 0.0f, -90.0f), 0.75f) << "90 px up";
    EXPECT_FLOAT_EQ (ui::applyKnobLinearDrag (state, 500.0f, 0.0f), 1.0f) << "held at the end";

    ui::applyKnobInteractionSettings (0.1f, 0.1f, false);
    ui::beginKnobDrag (state, 0.5f, true);
    ASSERT_TRUE (ui::knobDragIsLinear (state)) << "Shift at the start makes a fine drag even without linear drag";
    // The 18 moves of 10 px add up in dragNorm: 180 px would cover the whole range, and the fine
    // factor 0.1 makes that 0.1, from 0.5 to 0.6. The check allows a small error for the repeated
    // float additions.
    for (int frame = 0; frame < 18; ++frame)
        ui::applyKnobLinearDrag (state, 10.0f, 0.0f);
    EXPECT_NEAR (state.dragNorm, 0.6f, 1.0e-5f) << "180 px move a tenth of the range";

    const auto settled = ui::settleKnobDrag (state, { 0.0f, 1.0f, 0.25f }, 0.6f, 0.25f);
    EXPECT_FLOAT_EQ (settled.value, 0.5f) << "a drag to 0.6 with step 0.25 yields 0.5";
    EXPECT_TRUE (settled.changed);
    // The caller still passes 0 here, so 0.5 can come only from the drag held in the state. Once
    // dragging is cleared, the caller's value counts again.
    EXPECT_FLOAT_EQ (ui::knobShownValue (state, 0.0f, { 0.0f, 1.0f, 0.25f }, 1), 0.5f) << "shown while dragging";
    state.dragging = false;
    EXPECT_FLOAT_EQ (ui::knobShownValue (state, 0.0f, { 0.0f, 1.0f, 0.25f }, 1), 0.0f) << "dropped after the drag";
}

TEST (KnobAngles, PointerAnglesRunClockwiseAndDragsStopAtTheEnds)
{
    // Angles start at straight up and stay within one positive turn, so pointing left gives 1.5 pi
    // and not -0.5 pi.
    EXPECT_NEAR (ui::knobPointerAngle (0.0f, -10.0f), 0.0f, 1.0e-6f) << "straight up";
    EXPECT_NEAR (ui::knobPointerAngle (10.0f, 0.0f), 0.5f * knobRulesPi, 1.0e-6f) << "clockwise";
    EXPECT_NEAR (ui::knobPointerAngle (-10.0f, 0.0f), 1.5f * knobRulesPi, 1.0e-6f);

    ui::RotaryKnobState state;
    ui::beginKnobDrag (state, 0.9f, false);
    // The expected numbers fit a dial of 1.6 pi centred on straight up: 0.5 + 0.75 / 1.6 = 0.96875
    // and 0.5 + 0.5 / 1.6 = 0.8125. It ends at 0.8 pi and starts at 1.2 pi, with a gap between
    // them at the bottom. The angle 1.1 pi lies in that gap, nearer to the start, yet gives 1 here
    // and 0 in the drag from 0.05 below: the result depends on the end the drag came from.
    EXPECT_NEAR (ui::applyKnobAngleDrag (state, 0.75f * knobRulesPi), 0.96875f, 1.0e-5f);
    EXPECT_FLOAT_EQ (ui::applyKnobAngleDrag (state, 0.9f * knobRulesPi), 1.0f) << "past the end";
    EXPECT_FLOAT_EQ (ui::applyKnobAngleDrag (state, 1.1f * knobRulesPi), 1.0f) << "across the gap: no wrap to the start";
    EXPECT_NEAR (ui::applyKnobAngleDrag (state, 0.5f * knobRulesPi), 0.8125f, 1.0e-5f) << "back onto the dial";

    ui::beginKnobDrag (state, 0.05f, false);
    EXPECT_FLOAT_EQ (ui::applyKnobAngleDrag (state, 1.1f * knobRulesPi), 0.0f) << "below the start";
    // The difference takes the short way round: from 0.1 back across zero is -0.2, not almost a
    // full turn forwards.
    EXPECT_NEAR (ui::wrappedAngleDifference (0.1f, 2.0f * knobRulesPi - 0.1f), -0.2f, 1.0e-5f);
}

TEST (KnobText, TypedValuesAreSnappedAndMadePending)
{
    struct Case { const char* text; float minimum, maximum, step, value; };
    // Parsing reads a leading number and ignores what follows, as in "3.5 dB". Text without a
    // number reads as 0, which is then clamped, so "abc" gives 2 in the range 2 to 5. "1e40" is
    // too large for a float and also ends at 0, not at the maximum 10.
    const Case cases[] {
        { "0.6", 0.0f, 1.0f, 0.25f, 0.5f }, { "abc", 0.0f, 1.0f, 0.0f, 0.0f }, { "abc", 2.0f, 5.0f, 0.0f, 2.0f },
        { "3.5 dB", 0.0f, 10.0f, 0.0f, 3.5f }, { "1e40", 0.0f, 10.0f, 0.0f, 0.0f }, { "", -1.0f, 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        ui::RotaryKnobState state;
        // Set beforehand, so that the check for false at the end proves the commit cleared it.
        state.textValid = true;
        std::strncpy (state.text, c.text, sizeof (state.text) - 1);
        EXPECT_FLOAT_EQ (ui::commitKnobText (state, { c.minimum, c.maximum, c.step }), c.value) << c.text;
        EXPECT_TRUE (state.hasPending);
        EXPECT_FLOAT_EQ (state.pendingValue, c.value);
        EXPECT_FALSE (state.textValid) << "rebuilt at the next frame";
    }
}

TEST_F (KnobRulesTest, SettingsAreHeldToTheirPreferenceRanges)
{
    auto& settings = ui::knobInteractionSettings();
    EXPECT_TRUE (settings.fineTuningFactor.is_always_lock_free);
    // Both values lie outside their limits, on opposite sides: 5 is held to 1 and 0.001 to 0.01.
    ui::applyKnobInteractionSettings (5.0f, 0.001f, true);
    EXPECT_FLOAT_EQ (settings.fineTuningFactor.load(), 1.0f);
    EXPECT_FLOAT_EQ (settings.knobWheelSensitivity.load(), 0.01f);
    EXPECT_TRUE (settings.linearKnobDrag.load());
    // NaN has no nearest limit, so the factor falls back to 0.1, while the valid 0.3 beside it is
    // still taken.
    ui::applyKnobInteractionSettings (std::numeric_limits<float>::quiet_NaN(), 0.3f, false);
    EXPECT_FLOAT_EQ (settings.fineTuningFactor.load(), 0.1f);
    EXPECT_FLOAT_EQ (settings.knobWheelSensitivity.load(), 0.3f);
}

} // namespace

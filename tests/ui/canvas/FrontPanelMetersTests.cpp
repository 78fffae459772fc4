// Front-panel meters: how their levels fall over time, how the bars are laid out in the meter's
// area, and how meters that are no longer drawn are forgotten (so they neither leak nor keep the
// canvas repainting), in the model and in headless frames of the front-panel view.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/FrontPanelWidgetDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;
using Channels = std::vector<ui::MeterChannelInfo>;

// Checks the meters from the arithmetic up to the drawn view. smoothMeterChannels turns previous
// and fresh channel levels into the ones to show, FrontPanelMeterStates keeps those levels and the
// time of the last step for each meter id, and the view steps the states as it draws. A meter that
// is no longer stepped must lose its entry through forgetUndrawn, or anyLive would keep asking for
// frames. Times are in seconds and releases in milliseconds, both passed in, so the model tests
// need no clock; layoutMeterBars is checked separately by its geometry.
TEST (FrontPanelMeterSmoothing, LevelsRiseAtOnceAndFallWithTheReleaseHeatFaster)
{
    const Channels full { { 1, 1.0f, 1.0f } };
    const Channels silent { { 1, 0.0f, 0.0f } };
    // The share lost in one step is 1 - exp(-dt / release): 0.1 s against 0.7 s gives about 0.133.
    // The level falls from 1 to about 0.867, and the heat, losing 1.7 times that share, to about
    // 0.774.
    const auto a = 1.0 - std::exp (-0.1 / 0.7);

    const auto fallen = ui::smoothMeterChannels (full, silent, 0.1, 700.0f);
    ASSERT_EQ (fallen.size(), 1u);
    EXPECT_NEAR (fallen[0].level, 1.0 - a, 1e-5);
    EXPECT_NEAR (fallen[0].heat, 1.0 - 1.7 * a, 1e-5);

    // Only 1 ms passes, yet the new values are taken in full, so the release has no part in
    // rising.
    const auto risen = ui::smoothMeterChannels (silent, Channels { { 1, 0.7f, 0.4f } }, 0.001, 700.0f);
    EXPECT_FLOAT_EQ (risen[0].level, 0.7f);
    EXPECT_FLOAT_EQ (risen[0].heat, 0.4f);

    struct Case { const char* what; double dt; float releaseMs; double expectedLevel; };
    // The limits act before the exponential. A stall of 5 s is cut to 0.25 s and leaves about
    // 0.70, and a 1 ms release raised to 20 ms leaves exp(-10 / 20), about 0.61, after 10 ms.
    const Case cases[] = {
        { "a stall counts as 250 ms", 5.0, 700.0f, std::exp (-0.25 / 0.7) },
        { "a step back in time as none", -1.0, 700.0f, 1.0 },
        { "not a number as none", std::numeric_limits<double>::quiet_NaN(), 700.0f, 1.0 },
        { "a release under 20 ms as 20 ms", 0.01, 1.0f, std::exp (-0.5) },
        { "a release that is not a number as 20 ms", 0.01, std::numeric_limits<float>::quiet_NaN(), std::exp (-0.5) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ui::smoothMeterChannels (full, silent, c.dt, c.releaseMs)[0].level, c.expectedLevel, 1e-5) << c.what;
}

TEST (FrontPanelMeterSmoothing, ChannelsAreMatchedByNumberAndHeldToTheUnitRange)
{
    // Channel 2 is the first entry here but the second in fresh, so matching by position would
    // make channel 1 fall from 0.9.
    const Channels previous { { 2, 0.9f, 0.9f } };
    const Channels fresh { { 1, 0.2f, 0.1f }, { 2, 0.1f, 0.0f }, { 3, 7.0f, -2.0f },
                           { 4, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() } };
    const auto out = ui::smoothMeterChannels (previous, fresh, 0.05, 700.0f);
    ASSERT_EQ (out.size(), 4u);
    EXPECT_FLOAT_EQ (out[0].level, 0.2f) << "no previous value: the new one";
    // In 50 ms a release of 700 ms takes away only about 7 per cent, so a level of 0.9 stays above
    // 0.8.
    EXPECT_GT (out[1].level, 0.8f) << "channel 2 falls from its own previous value";
    EXPECT_EQ (out[2].level, 1.0f);
    EXPECT_EQ (out[2].heat, 0.0f);
    EXPECT_EQ (out[3].level, 0.0f);
    // Infinity becomes 0 like a value that is not a number, whereas the finite 7.0 above is cut to
    // 1.
    EXPECT_EQ (out[3].heat, 0.0f);
}

TEST (FrontPanelMeterSmoothing, AMeterDrawnEveryFrameFallsAsTheReleaseSaysOverASecond)
{
    ui::FrontPanelMeterStates states;
    states.step ("m", Channels { { 1, 1.0f, 1.0f } }, 10.0, 700.0f);
    Channels shown;
    for (int frame = 1; frame <= 60; ++frame)
        shown = states.step ("m", Channels { { 1, 0.0f, 0.0f } }, 10.0 + frame / 60.0, 700.0f);
    // Sixty small exponential steps multiply to the same fall as a full second, about 0.24, so the
    // frame rate does not change how fast a level drops. The heat loses 1.7 times the share in
    // each step, which does not add up that way, so its expected value is one step's factor to the
    // power of 60.
    EXPECT_NEAR (shown[0].level, std::exp (-1.0 / 0.7), 1e-4);
    EXPECT_NEAR (shown[0].heat, std::pow (1.0 - 1.7 * (1.0 - std::exp (-1.0 / 60.0 / 0.7)), 60.0), 1e-4);
    EXPECT_TRUE (states.anyLive());

    states.step ("m", {}, 11.1, 700.0f);
    EXPECT_EQ (states.levels.count ("m"), 0u) << "no connected channels: the levels go";
    EXPECT_FALSE (states.anyLive());
}

TEST (FrontPanelMeterSmoothing, MetersNotDrawnForASecondAreForgotten)
{
    ui::FrontPanelMeterStates states;
    states.step ("seen", Channels { { 1, 0.5f, 0.5f } }, 1.0, 700.0f);
    states.step ("gone", Channels { { 1, 0.5f, 0.5f } }, 1.0, 700.0f);
    // A meter without channels gets a step time but no levels, so the two maps can differ in size.
    states.step ("empty", {}, 1.0, 700.0f);
    // Only "seen" is stepped again. At 1.9 the others are 0.9 s old and stay; at 2.5 they are 1.5
    // s old and go, while "seen" is 0.7 s old.
    states.step ("seen", Channels { { 1, 0.5f, 0.5f } }, 1.8, 700.0f);

    states.forgetUndrawn (1.9);
    EXPECT_EQ (states.stepTimes.size(), 3u) << "nothing is older than a second yet";
    states.forgetUndrawn (2.5);
    EXPECT_EQ (states.levels.size(), 1u);
    EXPECT_EQ (states.stepTimes.size(), 1u);
    EXPECT_EQ (states.levels.count ("seen"), 1u);

    // 0.1 lies before the last step at 1.8. Such an age is negative and would not pass one second
    // until the clock caught up, so entries from the future are dropped as well.
    states.forgetUndrawn (0.1);
    EXPECT_TRUE (states.stepTimes.empty()) << "a clock that started again leaves nothing stale behind";
    EXPECT_FALSE (states.anyLive());
}

TEST (FrontPanelMeterLayout, BarsKeepTheirWidthAndSpillOutOfANarrowArea)
{
    const ui::CanvasRect narrow { 0.0f, 0.0f, 100.0f, 160.0f };
    const auto eight = ui::layoutMeterBars (narrow, 8, true);
    ASSERT_EQ (eight.bars.size(), 8u);
    // The scale labels take 28 of the 100, which leaves at most 72, while eight bars of 10 need 80
    // even without gaps.
    EXPECT_EQ (eight.bars[0].width, 10.0f);
    EXPECT_LT (eight.bars.front().x, 28.0f) << "centred on the region, so they run past it";
    EXPECT_GT (eight.bars.back().right(), narrow.right());
    EXPECT_EQ (eight.bars[0].height, 142.0f);
    EXPECT_EQ (eight.labelBand, (ui::CanvasRect { 0.0f, 0.0f, 28.0f, 142.0f }));

    const auto two = ui::layoutMeterBars ({ 10.0f, 20.0f, 148.0f, 148.0f }, 2, true);
    EXPECT_EQ (two.bars[0].width, 34.0f);
    // The region starts at 48, which is 10 + 38, and ends at 158, so it is 110 wide. The distances
    // of the two outer edges from its start add up to that width only when the bars are centred.
    EXPECT_FLOAT_EQ (two.bars[0].x + two.bars[1].right() - 2.0f * (10.0f + 38.0f), 110.0f) << "centred in the region";

    const auto low = ui::layoutMeterBars ({ 0.0f, 0.0f, 200.0f, 20.0f }, 1, false);
    EXPECT_EQ (low.labelBand.height, 0.0f) << "a 20-px area has no room for scale labels";
    // The 24 on the left is kept even here, so the bar is 200 - 24 = 176 wide and gets the full
    // height.
    EXPECT_EQ (low.bars[0], (ui::CanvasRect { 24.0f, 0.0f, 176.0f, 20.0f }));
    const auto three = ui::layoutMeterBars ({ 0.0f, 0.0f, 200.0f, 100.0f }, 3, false);
    EXPECT_EQ (three.labelBand, (ui::CanvasRect { 24.0f, 83.0f, 176.0f, 17.0f }));
    // The label band leaves 83 in height. Less two gaps of 7 that is 69, or 23 for each bar, so
    // the third starts at 2 * (23 + 7) = 60.
    EXPECT_FLOAT_EQ (three.bars[2].y, 2.0f * ((83.0f - 14.0f) / 3.0f + 7.0f));
    EXPECT_TRUE (ui::layoutMeterBars ({ 0.0f, 0.0f, 1e9f, 1e9f }, 0, true).bars.empty());
}

class FrontPanelMeterViewTest : public ::testing::Test
{
protected:
    FrontPanelMeterViewTest() : imgui ({ 1200.0f, 800.0f })
    {
        host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 800.0f };
        host.layoutAreas();
        host.frontPanel = &panel;
        host.viewMode = ui::EditorViewMode::operate;
        for (auto kind : { ser::FrontPanelItemKind::inputMeter, ser::FrontPanelItemKind::outputMeter })
        {
            ser::FrontPanelItem meter;
            meter.kind = kind;
            meter.id = kind == ser::FrontPanelItemKind::inputMeter ? "in" : "out";
            // Taken before the item is added, so the input meter is item 0 and the output meter
            // item 1, which the tests rely on when they use panel.items[1].
            meter.order = static_cast<int> (panel.items.size());
            panel.items.push_back (meter);
        }
        // Read afresh whenever the view asks. The output has two channels, the second without
        // heat; the input has none, so its meter is drawn but holds no levels.
        view.meterChannels = [this] (ui::MeterChannelKind kind)
        {
            return kind == ui::MeterChannelKind::output ? Channels { { 1, level, level }, { 2, level, 0.0f } } : Channels {};
        };
    }

    void frames (int count)
    {
        for (int i = 0; i < count; ++i)
            imgui.frame ([&] (ImDrawList&) { view.draw (host, selection, gesture); });
    }

    float level = 0.8f;
    ImGuiHeadless imgui;
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    ui::FrontPanelSelection selection;
    ui::FrontPanelEditGesture gesture;
    ui::FrontPanelView view;
};

TEST_F (FrontPanelMeterViewTest, AMeterThatLeavesThePageOrIsDeletedStopsKeepingTheCanvasBusy)
{
    frames (2);
    ASSERT_EQ (view.meterStates.levels.count ("out"), 1u);
    EXPECT_EQ (view.meterStates.levels.count ("in"), 0u) << "no connected inputs: no levels";
    EXPECT_TRUE (view.meterStates.anyLive());

    panel.items[1].pageId = "elsewhere";   // moved to a page not shown
    frames (90);                           // 1.5 s at 60 frames a second
    // The source still gives 0.8 and the meter is no longer stepped, so its level cannot fall to
    // zero; only forgetting the entry ends the repainting.
    EXPECT_FALSE (view.meterStates.anyLive());
    EXPECT_TRUE (view.meterStates.levels.empty());

    panel.items[1].pageId = "main";
    frames (2);
    EXPECT_TRUE (view.meterStates.anyLive());
    panel.items.erase (panel.items.begin() + 1);
    frames (90);
    EXPECT_TRUE (view.meterStates.levels.empty());
    // The input meter has no channels and so no levels, but it is stepped in each frame it is
    // drawn and keeps its time.
    EXPECT_EQ (view.meterStates.stepTimes.size(), 1u) << "only the input meter still drawn";
}

TEST_F (FrontPanelMeterViewTest, MetersTextAndDividersDrawInEveryStyleAndSizeWithoutInput)
{
    ser::FrontPanelItem text, divider, huge;
    text.kind = ser::FrontPanelItemKind::text;
    text.id = "t";
    text.fontSize = 200.0f;
    divider.kind = ser::FrontPanelItemKind::group;
    divider.id = "d";
    divider.text = "A caption far wider than its divider can ever hold";
    divider.manualPosition = true;
    divider.w = 64.0f;
    divider.h = 28.0f;
    // Copied from the output meter, so it has channels to lay out over an enormous area; tiny is
    // copied from it in turn and keeps its kind, with no area at all.
    huge = panel.items[1];
    huge.id = "huge";
    huge.manualPosition = true;
    huge.w = 1e9f;
    huge.h = 1e9f;
    huge.meterOrientation = ser::FrontPanelMeterOrientation::horizontal;
    auto tiny = huge;
    tiny.id = "tiny";
    tiny.w = tiny.h = 0.0f;
    panel.items.insert (panel.items.end(), { text, divider, huge, tiny });

    for (auto mode : { ui::EditorViewMode::operate, ui::EditorViewMode::layout })
    {
        host.viewMode = mode;
        selection.selectFrontPanelItem ("t", true);
        frames (3);
        EXPECT_TRUE (host.frontPanelCommits.empty());
        EXPECT_TRUE (host.documentNotices.empty()) << "drawing changes nothing";
    }
    // Levels are stepped whether or not a bar fits, so a meter enlarged later carries on from a
    // current value.
    EXPECT_EQ (view.meterStates.levels.count ("tiny"), 1u) << "a meter too small to show bars still steps";
}

} // namespace

// The channel meters handed to the canvas are copies: they outlive the plan they were read from
// (a plan is freed on the message thread while the canvas's render thread may still draw).

#include "compiler/CompiledPlan.h"
#include "ui/graph_view/ChannelMeterReadings.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace compiler = Quorvane::Nimbrel::Compiler;

TEST (ChannelMeterReadings, TheCopyHoldsThePublishedValuesAfterThePlanIsGone)
{
    auto plan = std::make_unique<compiler::CompiledPlan>();
    plan->inputMeters.resize (1);
    plan->outputMeters.resize (3);
    plan->inputMeters[0].update (0.25f);
    plan->outputMeters[1].update (-2.5f);
    plan->outputMeters[2].update (std::numeric_limits<float>::quiet_NaN());
    compiler::publishMeters (plan->inputMeters);
    compiler::publishMeters (plan->outputMeters);
    plan->outputMeters[0].update (0.9f);   // not published yet: not seen

    const auto readings = ui::copyChannelMeterReadings (*plan);
    plan.reset();

    ASSERT_EQ (readings.inputs.size(), 1u);
    ASSERT_EQ (readings.outputs.size(), 3u);
    EXPECT_EQ (readings.inputs[0].peak, 0.25f);
    EXPECT_EQ (readings.outputs[0].peak, 0.0f);
    EXPECT_EQ (readings.outputs[1].peak, 2.5f);
    EXPECT_EQ (readings.outputs[1].flags, compiler::MeterFlags::aboveUnity);
    EXPECT_EQ (readings.outputs[2].flags & compiler::MeterFlags::nonFinite, compiler::MeterFlags::nonFinite);
}

} // namespace

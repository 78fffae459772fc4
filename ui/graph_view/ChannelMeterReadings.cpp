/*
 * Copies the published reading of each input and output meter of a plan into two lists, in the
 * plan's order, so index n belongs to meter n.
 */
#include "ui/graph_view/ChannelMeterReadings.h"

#include "compiler/CompiledPlan.h"

namespace Quorvane::Nimbrel::UI
{

ChannelMeterReadings copyChannelMeterReadings (const Compiler::CompiledPlan& plan)
{
    ChannelMeterReadings readings;
    readings.inputs.reserve (plan.inputMeters.size());
    readings.outputs.reserve (plan.outputMeters.size());

    for (const auto& meter : plan.inputMeters)
        readings.inputs.push_back (meter.readPublished());
    for (const auto& meter : plan.outputMeters)
        readings.outputs.push_back (meter.readPublished());

    return readings;
}

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include "compiler/PlanMeter.h"

#include <vector>

namespace Quorvane::Nimbrel::Compiler { struct CompiledPlan; }

namespace Quorvane::Nimbrel::UI
{

// The published peaks of the host's input and output channels, copied out of the running plan.
// A plain value: the plan it was read from may be freed as soon as the copy is made, so the
// canvas's frames only ever see such copies, never the plan's own meters.
struct ChannelMeterReadings
{
    std::vector<Compiler::MeterReading> inputs;
    std::vector<Compiler::MeterReading> outputs;
};

// Reads every channel meter of `plan` once. Any thread that keeps the plan alive meanwhile (the
// message thread, which alone frees retired plans).
[[nodiscard]] ChannelMeterReadings copyChannelMeterReadings (const Compiler::CompiledPlan& plan);

} // namespace Quorvane::Nimbrel::UI

/*
 * Supplies the defaults for control sources that have no state of their own to advance, and the
 * step check shared by stepped modules.
 */
#include "processors/control/ControlSourceInterfaces.h"

#include "engine/ParameterChangeBatch.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

bool ICompiledControlSource::advance (std::uint32_t, float) noexcept { return false; }
bool ICompiledControlSource::advancesOnRequest() const { return false; }
void ICompiledControlSource::bindActivation (ControlActivationBinding) {}
void ICompiledControlSource::clearActivation() {}

void ICompiledControlSource::emitControlValue (const Uuid&, Loomwork::NodeProcessor* target, Loomwork::Parameter* parameter,
                                               std::int32_t origin, float value) noexcept
{
    // The batch's arena is sized so that the audio thread's steady-state posts never allocate.
    Loomwork::postFloatParameterChange (target, parameter, value, origin);
}

std::optional<float> ISteppable::stepValue() const
{
    // This method is const, so it calls the const overload of stepParameter; a module that
    // overrides just the other one gets no step here.
    const auto* step = stepParameter();

    // The finite test comes in addition to the sign test because positive infinity would pass the
    // latter.
    if (step == nullptr || ! std::isfinite (step->value) || step->value <= 0.0f)
        return std::nullopt;

    return step->value;
}

} // namespace Quorvane::Nimbrel::Processors

/*
 * Turns events from other threads into redesign requests, and movement of the modulation input
 * into coefficient updates, for the filters derived from it. Cable events, refreshes, prepare and
 * pin configuration post to `designRequests`, which `designIfRequested` takes and answers with a
 * forced update. The control tick skips the request and calls `updateCoefficients` itself,
 * unforced.
 */
#include "processors/filters/ModulatedCutoffFilter.h"

#include "processors/utility/ModuleSupport.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

void ModulatedCutoffFilter::declareModulationInput()
{
    modulationCable.setPin (addBuiltinInputPin (Loomwork::PinKind::modulation));
}

void ModulatedCutoffFilter::refreshDerivedValues()
{
    modulationCable.refresh (*this);
    designRequests.post();
}

void ModulatedCutoffFilter::onConnected (std::shared_ptr<Node>, Loomwork::Uuid)
{
    modulationCable.refresh (*this);
    designRequests.post();
}

void ModulatedCutoffFilter::onDisconnected (std::shared_ptr<Node>, Loomwork::Uuid)
{
    modulationCable.refresh (*this);
    designRequests.post();
}

void ModulatedCutoffFilter::prepare (const std::vector<Loomwork::Uuid>& audioInputIds,
                                     const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    designRequests.post();
}

// The cable flag is already current (cable events keep it); the compiler thread does not walk
// the graph's cables for it.
void ModulatedCutoffFilter::configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                                           const std::vector<Loomwork::Uuid>& modulationOutputIds)
{
    NodeProcessor::configurePins (modulationInputIds, modulationOutputIds);
    designRequests.post();
}

void ModulatedCutoffFilter::updateControlInputs() noexcept
{
    const auto value = usableModulation (readInputSlot (modulation, 0));

    // The comparison is with the last accepted value, not the last tick's, so slow drift adds up:
    // steps of 0.4e-7 are passed over twice, and the third, 1.2e-7 away, updates.
    if (std::abs (value - modulationValue) <= modulationStepThreshold)
        return;

    modulationValue = value;
    updateCoefficients (false);
}

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "engine/NodeProcessor.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/PendingRequest.h"

#include <memory>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// What the filters with a modulated cutoff share (the resonant filter, the ladder and the IIR
// cascade): the modulation input and the flag that says whether it is cabled, the design
// requests that other threads post, and the control tick that redesigns when the modulation
// moved by more than 1e-7.
//
// Thread contract: cable events and `refreshDerivedValues` run on the message thread, which
// alone may read the graph's cables without its lock; `prepare` and `configurePins` on the
// compiler thread, which only posts a request; `updateControlInputs` and `updateCoefficients` on
// the audio thread, which alone designs.
class ModulatedCutoffFilter : public Loomwork::NodeProcessor
{
public:
    using NodeProcessor::NodeProcessor;

    void refreshDerivedValues() override;
    void onConnected (std::shared_ptr<Node> peer, Loomwork::Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Loomwork::Uuid peerPin) override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                        const std::vector<Loomwork::Uuid>& modulationOutputIds) override;
    void updateControlInputs() noexcept override;

    [[nodiscard]] bool isModulationConnected() const noexcept { return modulationCable.isConnected(); }

protected:
    // Declares the unnamed modulation input in the built-in group (from `createPins`).
    void declareModulationInput();

    // Audio thread: the module's coefficient update; unless forced, it may skip a redesign when
    // its first-level cache matches.
    virtual void updateCoefficients (bool force) noexcept = 0;

    // The redesign that other threads ask for, taken before the sample.
    void designIfRequested() noexcept
    {
        if (designRequests.take())
            updateCoefficients (true);
    }

    ModulationCableWatch modulationCable;
    PendingRequest designRequests;
    float modulationValue = 0.0f;   // audio thread: the last modulation input that moved
};

} // namespace Quorvane::Nimbrel::Processors

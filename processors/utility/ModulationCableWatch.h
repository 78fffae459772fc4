#pragma once

#include "engine/NodeProcessor.h"

#include <algorithm>
#include <atomic>

namespace Quorvane::Nimbrel::Processors
{

// Whether a module's modulation input pin has a cable. The flag is refreshed on the message
// thread (cable events and restores), which alone changes the graph's cables and may read them
// without the graph's lock; the audio thread only reads the flag.
class ModulationCableWatch
{
public:
    void setPin (Loomwork::Uuid pinId) noexcept { modulationPin = pinId; }

    // Message thread.
    void refresh (const Loomwork::NodeProcessor& module) noexcept
    {
        connected.store (scan (module), std::memory_order_relaxed);
    }

    [[nodiscard]] bool isConnected() const noexcept { return connected.load (std::memory_order_relaxed); }

private:
    [[nodiscard]] bool scan (const Loomwork::NodeProcessor& module) const noexcept
    {
        if (module.ownerGraph == nullptr || modulationPin.is_nil())
            return false;

        return std::any_of (module.ownerGraph->edges.begin(), module.ownerGraph->edges.end(), [&] (const auto& entry)
        {
            return entry.second.toNode == module.id && entry.second.toPin == modulationPin;
        });
    }

    Loomwork::Uuid modulationPin;
    std::atomic<bool> connected { false };
};

} // namespace Quorvane::Nimbrel::Processors

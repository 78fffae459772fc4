/*
 * Lets the tempo tests record published control values and build the host transport they feed in.
 * A binding holds a raw pointer to its recorder, so the recorder must stay alive at the same
 * address until the binding is cleared.
 */
#pragma once

#include "../modulation/ModulationTestSupport.h"

#include "processors/control/ControlSourceInterfaces.h"

#include <vector>

namespace nimbrel::test
{

// Collects what a control source publishes through a binding made for it.
struct PublishedValues
{
    struct Entry { std::int32_t origin; float value; };

    std::vector<Entry> entries;

    [[nodiscard]] Quorvane::Nimbrel::Processors::ControlOutputBinding binding (std::int32_t slot = 0)
    {
        return { this, &push, nullptr, slot, 1 };
    }

    // Entries keep the order of arrival, so their count also shows how often the source published;
    // the unnamed second argument is dropped.
    static void push (void* context, std::int32_t, std::int32_t origin, float value) noexcept
    {
        static_cast<PublishedValues*> (context)->entries.push_back ({ origin, value });
    }
};

// What the host reports for one block.
inline Quorvane::Loomwork::HostTransportInfo hostAt (double bpm, double ppq, std::int64_t samples, bool playing,
                                                     std::pair<std::int32_t, std::int32_t> signature = { 4, 4 })
{
    Quorvane::Loomwork::HostTransportInfo info;
    info.bpm = bpm;
    info.ppqPosition = ppq;
    info.timeInSamples = samples;
    info.isPlaying = playing;
    info.timeSignature = signature;
    return info;
}

} // namespace nimbrel::test

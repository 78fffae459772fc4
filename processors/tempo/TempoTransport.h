#pragma once

#include "engine/ProcessContext.h"

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::TransportSnapshot;

// The block transport of a graph's process context, copied into a plain record; a default
// record (44100 Hz, position 0, 120 BPM, 4/4, stopped) without a context. Any thread, no lock;
// each field is read once, so a copy taken while the audio thread writes may mix two blocks.
[[nodiscard]] TransportSnapshot snapshotTransport (const Loomwork::ProcessContext* context) noexcept;

// A note length as a fraction of a whole note: 1/4 is a quarter note.
struct TempoDivision
{
    std::int32_t numerator = 1;
    std::int32_t denominator = 4;

    friend bool operator== (const TempoDivision&, const TempoDivision&) = default;
};

// The canonical form of a division, shared by the tempo modules and the editor's tempo controls:
// the numerator within 1..1024 and at most 16 whole notes (16 x denominator) when that fits, the
// denominator within 1..1024 (0 or less reads as 1, with the numerator capped at 16), and the
// fraction reduced. 6/8 -> 3/4, 0/0 -> 1/1, 40/2 -> 16/1, 2000/4096 -> 1/1.
[[nodiscard]] TempoDivision normaliseTempoDivision (std::int32_t numerator, std::int32_t denominator) noexcept;

// The length of a division at `bpm` in milliseconds, scaled by `noteScale` (1 plain, 1.5
// dotted, 2/3 triplet); 0 when the tempo is not finite or not above 0.
[[nodiscard]] float tempoDivisionMilliseconds (TempoDivision division, double noteScale, float bpm) noexcept;

} // namespace Quorvane::Nimbrel::Processors

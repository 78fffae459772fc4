#pragma once

#include <array>
#include <cstddef>

namespace Quorvane::Nimbrel::Processors
{

// The quadrature filter of the "Clean" frequency shifting: a linear-phase FIR approximation of
// the ideal discrete Hilbert transformer, 257 taps centred on tap 128. Tap k multiplies the input
// sample k samples old. Odd distances m from the centre carry 2 / (pi m) under a four-term
// Blackman-Harris window of period 256; the centre and every even distance are 0, so the table
// is antisymmetric about its centre.
inline constexpr std::size_t hilbertFirTaps = 257;
inline constexpr std::size_t hilbertFirCentre = 128;   // also the in-phase path's delay in samples

using HilbertFirTable = std::array<float, hilbertFirTaps>;

// Computes the table in single precision; every entry by its own formula (none mirrored from
// another), so the two halves agree only to within rounding.
[[nodiscard]] HilbertFirTable computeHilbertFirTable() noexcept;

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "compiler/PlanBuilder.h"

#include <cstdint>
#include <string_view>

namespace Quorvane::Nimbrel::Compiler
{

// Compiler thread. One number for everything that shapes a compiled plan: the compiled modules,
// their types and non-MIDI pins, the node order, the cables between compiled modules with their
// pin kinds, and the edge order. Names, muting, parameter values and MIDI are left out, so they
// never force a rebuild. Taken over the flat graph when the source has one; 0 without a graph.
// Holds the graph's mutex for the whole computation.
[[nodiscard]] std::uint64_t topologySignature (const CompileSource& source, std::int32_t inputs, std::int32_t outputs);

// The hash steps, exposed so that the byte stream can be checked.
inline constexpr std::uint64_t signatureHashPrime = 0x100000001b3ull;
inline constexpr std::uint64_t signatureHashStart = 0x14650fb0739d0383ull;

// Every byte folded in, then one more multiply (also for an empty text).
[[nodiscard]] std::uint64_t hashText (std::uint64_t state, std::string_view text) noexcept;

// The value widened with its sign to 64 bits, its 8 bytes folded in lowest first.
[[nodiscard]] std::uint64_t hashInteger (std::uint64_t state, std::int32_t value) noexcept;

} // namespace Quorvane::Nimbrel::Compiler

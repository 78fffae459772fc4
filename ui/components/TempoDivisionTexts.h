#pragma once

#include "processors/tempo/TempoTransport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// The divisions both faces of the tempo selector offer, in list order.
inline constexpr std::array<Processors::TempoDivision, 10> tempoDivisionPresets { {
    { 8, 1 }, { 4, 1 }, { 2, 1 }, { 1, 1 }, { 1, 2 }, { 1, 4 }, { 1, 8 }, { 1, 16 }, { 1, 32 }, { 1, 64 } } };
// The names of the "mode" values 0 .. 3.
inline constexpr std::array<const char*, 4> tempoModeNames { "Msec", "Note", "Dotted", "Triplet" };

// "1/4": a division in its canonical (normalised) form.
[[nodiscard]] std::string formatTempoDivision (std::int32_t numerator, std::int32_t denominator);
// The same with the pair packed in one word, numerator in the low half.
[[nodiscard]] std::string formatTempoDivision (std::uint64_t packedDivision);

// A division typed as "x/y": spaces and control characters around the text and around each number
// are ignored; both numbers must be whole, in decimal and above 0, with nothing else. The result is
// normalised ("3 / 12" is 1/4, "32/1" is 16/1); none for anything else ("0/4", "3/", "/4", "1/4x").
[[nodiscard]] std::optional<Processors::TempoDivision> parseTempoDivisionText (std::string_view text);

} // namespace Quorvane::Nimbrel::UI

/*
 * Turns a tempo division into "x/y" text and typed text back into a division. Both directions go
 * through normaliseTempoDivision, so a parsed division and a stored one are written in the same
 * canonical form, and callers can compare divisions as strings.
 */
#include "ui/components/TempoDivisionTexts.h"

#include <charconv>
#include <limits>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    std::string_view trimmedDivisionPart (std::string_view text) noexcept
    {
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative, and so
        // as blanks, where char is signed.
        while (! text.empty() && static_cast<unsigned char> (text.front()) < '!')
            text.remove_prefix (1);
        while (! text.empty() && static_cast<unsigned char> (text.back()) < '!')
            text.remove_suffix (1);
        return text;
    }

    // A whole positive decimal number and nothing else; one too large for 32 bits reads as the
    // largest, which the normalisation then limits like any other large number.
    std::optional<std::int32_t> positiveDivisionNumber (std::string_view text) noexcept
    {
        text = trimmedDivisionPart (text);

        // from_chars would accept a minus sign, so the first character has to be a digit; "-5"
        // stops here.
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;

        std::int32_t number = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), number);

        // Tested before the range error, because from_chars passes over all the digits even on
        // overflow: "99999999999" goes on to the limit below, while "4x" stops at the x and is
        // refused.
        if (end != text.data() + text.size())
            return std::nullopt;
        if (error == std::errc::result_out_of_range)
            return std::numeric_limits<std::int32_t>::max();
        if (error != std::errc() || number <= 0)
            return std::nullopt;

        return number;
    }
} // namespace

std::string formatTempoDivision (std::int32_t numerator, std::int32_t denominator)
{
    const auto division = Processors::normaliseTempoDivision (numerator, denominator);
    return std::to_string (division.numerator) + "/" + std::to_string (division.denominator);
}

std::string formatTempoDivision (std::uint64_t packedDivision)
{
    // 0x0000000400000001 has 1 in the low half and 4 in the high half, giving "1/4".
    return formatTempoDivision (static_cast<std::int32_t> (packedDivision & 0xffffffffu),
                                static_cast<std::int32_t> (packedDivision >> 32));
}

std::optional<Processors::TempoDivision> parseTempoDivisionText (std::string_view text)
{
    text = trimmedDivisionPart (text);
    const auto slash = text.find ('/');

    if (slash == std::string_view::npos)
        return std::nullopt;

    // A second slash stays in the right part, so "1/2/3" fails on "2/3".
    const auto numerator = positiveDivisionNumber (text.substr (0, slash));
    const auto denominator = positiveDivisionNumber (text.substr (slash + 1));

    if (! numerator || ! denominator)
        return std::nullopt;

    return Processors::normaliseTempoDivision (*numerator, *denominator);
}

} // namespace Quorvane::Nimbrel::UI

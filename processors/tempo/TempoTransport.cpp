/*
 * Copies the transport out of a process context and turns note divisions into milliseconds.
 * Lengths always pass through normaliseTempoDivision, which bounds and reduces the fraction, so
 * equivalent divisions give the same time. The functions keep no state of their own.
 */
#include "processors/tempo/TempoTransport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr std::int32_t largestPart = 1024;
    constexpr std::int32_t mostWholeNotes = 16;

    // Binary greatest common divisor of two positive numbers.
    std::int32_t steinGcd (std::uint32_t a, std::uint32_t b) noexcept
    {
        if (a == 0)
            return static_cast<std::int32_t> (b);
        if (b == 0)
            return static_cast<std::int32_t> (a);

        // Shared factors of two are counted here and restored on return: for 12 and 8 the shift is
        // 2, the odd parts reduce to 1, and the result is 4.
        int shift = 0;
        while (((a | b) & 1u) == 0)
        {
            a >>= 1;
            b >>= 1;
            ++shift;
        }

        while ((a & 1u) == 0)
            a >>= 1;

        do
        {
            while ((b & 1u) == 0)
                b >>= 1;
            if (a > b)
                std::swap (a, b);
            b -= a;
        } while (b != 0);

        return static_cast<std::int32_t> (a << shift);
    }
}

TransportSnapshot snapshotTransport (const Loomwork::ProcessContext* context) noexcept
{
    return context != nullptr ? context->readTransport() : TransportSnapshot {};
}

TempoDivision normaliseTempoDivision (std::int32_t numerator, std::int32_t denominator) noexcept
{
    auto n = std::clamp (numerator, 1, largestPart);
    std::int32_t d = 1;

    if (denominator <= 0)
    {
        n = std::min (n, mostWholeNotes);
    }
    else if (denominator <= largestPart)
    {
        d = denominator;
        // The cap applies up to a denominator of 64. From 65 on, the 1024 limit already keeps the
        // length below 16 whole notes.
        if (mostWholeNotes * d <= largestPart)
            n = std::min (n, mostWholeNotes * d);
    }
    else
    {
        d = largestPart;
    }

    auto g = steinGcd (static_cast<std::uint32_t> (n), static_cast<std::uint32_t> (d));
    if (g <= 0)
        g = 1;

    return { n / g, d / g };
}

float tempoDivisionMilliseconds (TempoDivision division, double noteScale, float bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm <= 0.0f)
        return 0.0f;

    const auto [n, d] = normaliseTempoDivision (division.numerator, division.denominator);
    // A dotted 3/8 is 2.25 quarter notes, or 1125 ms at 120 BPM.
    const double quarterNotes = 4.0 * n / d * noteScale;
    return static_cast<float> (quarterNotes * 60000.0 / bpm);
}

} // namespace Quorvane::Nimbrel::Processors

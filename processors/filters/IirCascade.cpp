/*
 * Turns a filter setting into the coefficients of a chain of second-order sections. The design
 * first makes the whole chain pass its input unchanged, then fetches the Q of one section after
 * another and writes coefficients divided by a0. Section memory, `activeSections` and the recorded
 * settings are left alone, so the caller has to keep those in step.
 */
#include "processors/filters/IirCascade.h"

#include <algorithm>
#include "processors/utility/DspMath.h"

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr double smallestQ = 0.001;
    constexpr double smallestNotchGap = 1.0e-12;
} // namespace

double iirSectionQ (std::int32_t type, std::int32_t index, std::int32_t count, double q) noexcept
{
    const auto n = static_cast<double> (std::max (count, 1));

    switch (static_cast<IirFilterType> (type))
    {
        case IirFilterType::bandpass:
            // Chaining bandpass sections narrows the band, so each one is made wider: with q = 1 a
            // single section keeps 1, while two get about 0.644 each.
            return q * std::sqrt (std::pow (2.0, 1.0 / n) - 1.0);

        case IirFilterType::notch:
        {
            const auto h = std::pow (2.0, -1.0 / n);
            return q * std::sqrt (h / std::max (1.0 - h, smallestNotchGap));
        }

        case IirFilterType::lowpass:
        case IirFilterType::highpass:
        default:
        {
            const auto theta = (2.0 * index + 1.0) * double (pi) / (4.0 * n);
            // Two sections have angles of 22.5 and 67.5 degrees, which give Q values of about
            // 0.541 and 1.307.
            return 1.0 / (2.0 * std::cos (theta));
        }
    }
}

void designButterworthCascade (IirCascade& cascade, std::int32_t count, float cutoffHz, float q, std::int32_t type,
                               float sampleRateHz) noexcept
{
    for (auto& section : cascade.sections)
        section.setIdentity();

    if (type < 0 || type > 3)
        return;

    const auto rate = static_cast<double> (sampleRateHz);
    const auto f = std::min (0.49 * rate, std::max (1.0, static_cast<double> (cutoffHz)));
    const auto w = double (twoPi) * f / rate;
    const auto s = std::sin (w), k = std::cos (w);
    const auto sections = std::clamp (count, 1, IirCascade::maximumSections);

    for (std::int32_t i = 0; i < sections; ++i)
    {
        const auto sectionQ = iirSectionQ (type, i, sections, static_cast<double> (q));
        // The floor on Q keeps the division finite when the set Q is zero or negative.
        const auto alpha = s / (sectionQ > smallestQ ? 2.0 * sectionQ : 2.0 * smallestQ);
        const auto a0 = 1.0 + alpha;
        auto& section = cascade.sections[static_cast<std::size_t> (i)];

        double b0 = 1.0, b1 = -2.0 * k, b2 = 1.0;
        switch (static_cast<IirFilterType> (type))
        {
            case IirFilterType::lowpass:  b0 = b2 = (1.0 - k) / 2.0; b1 = 1.0 - k; break;
            case IirFilterType::highpass: b0 = b2 = (1.0 + k) / 2.0; b1 = -(1.0 + k); break;
            case IirFilterType::bandpass: b0 = alpha; b1 = 0.0; b2 = -alpha; break;
            case IirFilterType::notch:    break;
        }

        section.b0 = b0 / a0;
        section.b1 = b1 / a0;
        section.b2 = b2 / a0;
        section.a1 = -2.0 * k / a0;
        section.a2 = (1.0 - alpha) / a0;
    }
}

} // namespace Quorvane::Nimbrel::Processors

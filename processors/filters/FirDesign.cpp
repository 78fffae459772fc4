/*
 * Computes the taps of a linear band filter by the windowed-sinc method. designFirTaps() limits
 * the band edges, subtracts the low-pass at the low edge from the one at the high edge and
 * multiplies each tap by a window weight. Most windows are closed formulas evaluated per tap in
 * firWindowValue(); the Dolph-Chebyshev window is built as a whole from its spectrum and then
 * normalised. Nothing is kept between calls: results go to the caller's record or span, and
 * scratch arrays have a fixed size on the stack.
 */
#include "processors/filters/FirDesign.h"

#include "processors/utility/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Pi and 2 pi as the single-precision values, widened: the Dolph-Chebyshev window is
    // computed in double precision from the same constants as the rest of the design.
    constexpr double firDolphPi = 3.1415927410125732;
    constexpr double firDolphTwoPi = 6.2831854820251465;

    constexpr float firLowestDolphDb = 45.0f;
    constexpr float firHighestDolphDb = 240.0f;

    // The ideal low-pass with its edge at `edgeHz`, tap n from the centre: a sinc of height
    // 2 edge / rate, or a unit impulse when the edge reaches the Nyquist frequency.
    float firIdealLowpass (std::int32_t n, float edgeHz, float sampleRate, float nyquist) noexcept
    {
        if (edgeHz <= 0.0f)
            return 0.0f;

        if (edgeHz >= nyquist)
            return n == 0 ? 1.0f : 0.0f;

        // An edge of 11025 Hz at 44100 Hz gives a = 0.5: tap 0 is 0.5, tap 1 is 0.5 sin(pi/2) /
        // (pi/2) = 0.318 and tap 2 is 0.
        const auto a = 2.0f * edgeHz / sampleRate;
        const auto na = static_cast<float> (n) * a;

        // At the centre tap sin(x) / x would be 0 / 0; its limit is 1, which leaves the height.
        if (std::abs (na) < 1.0e-8f)
            return a;

        const auto x = pi * na;
        return a * std::sin (x) / x;
    }

    // T_order(x), the Chebyshev polynomial, for any real x.
    double firChebyshevPolynomial (std::int32_t order, double x) noexcept
    {
        const auto n = static_cast<double> (order);

        // acos() covers only -1..1 and acosh() only 1 upwards, hence three branches. Below -1 the
        // polynomial's parity supplies the sign: T_2(2) = 7 and T_2(-2) = 7, but T_3(-2) = -26.
        if (x > 1.0)
            return std::cosh (n * std::acosh (x));

        if (x < -1.0)
            return ((order % 2 == 0) ? 1.0 : -1.0) * std::cosh (n * std::acosh (-x));

        return std::cos (n * std::acos (x));
    }
} // namespace

float kaiserBesselI0 (float x) noexcept
{
    const auto q = x / 2.0f;
    // The k-th series term is ((x/2)^k / k!) squared, and each follows from the last by a factor
    // of (q/k) squared, so no factorial is formed. For x = 2 the sum runs 1 + 1 + 0.25 + 0.0278
    // and so on.
    auto term = q * q;
    auto sum = 1.0f + term;

    if (term < sum * 1.0e-8f)
        return sum;

    for (std::int32_t k = 2; k <= 24; ++k)
    {
        const auto ratio = q / static_cast<float> (k);
        term = term * (ratio * ratio);
        sum += term;

        if (term < sum * 1.0e-8f)
            break;
    }

    return sum;
}

float dolphAttenuationForBeta (float beta) noexcept
{
    // A beta of 8 asks for 96 dB; the limits take hold below 3.75 and above 20.
    return std::clamp (12.0f * beta, firLowestDolphDb, firHighestDolphDb);
}

void dolphChebyshevWindow (std::int32_t count, float attenuationDb, std::span<float> window) noexcept
{
    // When the span or the maximum is smaller than `count`, a shorter window is computed, not a
    // cut-off longer one, and entries beyond it stay untouched.
    const auto n = std::min<std::int32_t> ({ count, FirDesign::maximumTaps, static_cast<std::int32_t> (window.size()) });

    if (n <= 0)
        return;

    // A single tap has order 0, which would divide by zero in x0.
    if (n == 1)
    {
        window[0] = 1.0f;
        return;
    }

    const auto attenuation = static_cast<double> (std::clamp (std::isfinite (attenuationDb) ? attenuationDb : firLowestDolphDb,
                                                              firLowestDolphDb, firHighestDolphDb));
    // The attenuation as an amplitude ratio: 60 dB gives 1000. The 45 dB floor keeps r well above
    // 1, so the square root below is real.
    const auto r = std::pow (10.0, attenuation / 20.0);
    const auto order = n - 1;
    // The logarithm is acosh(r), so T_order(x0) = r. The spectrum therefore peaks at r for k = 0
    // and ripples within -1..1 wherever |x0 cos(angle)| is at most 1, which sets the side lobes at
    // the requested level.
    const auto x0 = std::cosh (std::log (r + std::sqrt (r * r - 1.0)) / static_cast<double> (order));
    const auto size = static_cast<double> (n);

    // The window's spectrum: real for an odd count, with a half-sample phase for an even one.
    std::array<double, FirDesign::maximumTaps> spectrumRe {}, spectrumIm {};
    for (std::int32_t k = 0; k < n; ++k)
    {
        const auto angle = firDolphPi * static_cast<double> (k) / size;
        const auto t = firChebyshevPolynomial (order, x0 * std::cos (angle));
        const auto index = static_cast<std::size_t> (k);
        spectrumRe[index] = n % 2 == 1 ? t : t * std::cos (angle);
        spectrumIm[index] = n % 2 == 1 ? 0.0 : t * std::sin (angle);
    }

    // Its inverse transform, real part.
    std::array<double, FirDesign::maximumTaps> half {};
    // A direct sum of n x n terms, at most 63 x 63 = 3969. The usual 1/n factor is left out
    // because the normalisation below cancels it.
    for (std::int32_t m = 0; m < n; ++m)
    {
        double sum = 0.0;
        for (std::int32_t k = 0; k < n; ++k)
        {
            const auto theta = firDolphTwoPi * static_cast<double> (k) * static_cast<double> (m) / size;
            const auto index = static_cast<std::size_t> (k);
            sum += spectrumRe[index] * std::cos (theta) + spectrumIm[index] * std::sin (theta);
        }
        half[static_cast<std::size_t> (m)] = sum;
    }

    // Mirrored about the centre, then normalised to a largest magnitude of 1.
    std::array<double, FirDesign::maximumTaps> taps {};
    double largest = 0.0;
    for (std::int32_t j = 0; j < n; ++j)
    {
        // Distance from the centre: five taps read entries 2, 1, 0, 1, 2 and four taps read 2, 1,
        // 1, 2.
        std::int32_t source = 0;
        if (n % 2 == 1)
            source = std::abs (j - (n - 1) / 2);
        else
            source = j < n / 2 ? n / 2 - j : j - n / 2 + 1;

        // An even count mirrors onto w[1..n/2]; n/2 + ... never exceeds n - 1.
        const auto value = half[static_cast<std::size_t> (std::min (source, n - 1))];
        taps[static_cast<std::size_t> (j)] = value;
        largest = std::max (largest, std::abs (value));
    }

    for (std::int32_t j = 0; j < n; ++j)
        window[static_cast<std::size_t> (j)] = largest > 0.0 ? static_cast<float> (taps[static_cast<std::size_t> (j)] / largest) : 1.0f;
}

float dolphChebyshevWindowValue (std::int32_t index, std::int32_t count, float attenuationDb) noexcept
{
    if (count <= 1 || index < 0 || index >= std::min (count, FirDesign::maximumTaps))
        return 1.0f;

    std::array<float, FirDesign::maximumTaps> window {};
    dolphChebyshevWindow (count, attenuationDb, window);
    return window[static_cast<std::size_t> (index)];
}

float firWindowValue (std::int32_t windowType, std::int32_t index, std::int32_t count, float beta) noexcept
{
    if (count <= 1)
        return 1.0f;

    const auto i = static_cast<float> (index);
    const auto span = static_cast<float> (count - 1);
    const auto theta = twoPi * i / span;

    switch (static_cast<FIRWindowType> (windowType))
    {
        case FIRWindowType::rectangular:
            return 1.0f;

        case FIRWindowType::triangular:
        {
            // Five taps weigh 0, 0.5, 1, 0.5, 0, so the outermost taps contribute nothing.
            const auto centre = span / 2.0f;
            if (centre <= 0.0f)
                return 1.0f;
            const auto w = 1.0f - std::abs (i - centre) / centre;
            return w > 0.0f ? w : 0.0f;
        }

        case FIRWindowType::vonHann:
            return 0.5f - 0.5f * std::cos (theta);

        case FIRWindowType::hamming:
            return 0.54f - 0.46f * std::cos (theta);

        case FIRWindowType::blackman:
            return 0.42f - 0.5f * std::cos (theta) + 0.08f * std::cos (2.0f * theta);

        case FIRWindowType::kaiser:
        {
            // r runs from -1 at the first tap to 1 at the last. The centre weighs 1 and the ends 1
            // / I0(beta); holding `inside` at 0 keeps a negative value out of the square root.
            const auto r = 2.0f * i / span - 1.0f;
            const auto inside = 1.0f - r * r;
            const auto root = inside <= 0.0f ? 0.0f : std::sqrt (inside);
            return kaiserBesselI0 (beta * root) / kaiserBesselI0 (beta);
        }

        case FIRWindowType::dolphChebyshev:
            return dolphChebyshevWindowValue (index, count, dolphAttenuationForBeta (beta));
    }

    // A window type outside the enumeration weighs like the rectangular one.
    return 1.0f;
}

void designFirTaps (FirDesign& design) noexcept
{
    // Cleared first, so that the early returns leave all-zero taps and a shorter design leaves
    // zeros behind its last tap.
    design.taps.fill (0.0f);

    const auto sampleRate = design.sampleRate;
    const auto nyquist = sampleRate / 2.0f;
    const auto lo = std::max (design.lowCut, 0.0f);

    // Written as a negation so that a NaN sample rate, which fails every comparison, also returns
    // here.
    if (! (lo <= nyquist))
        return;

    // At 44100 Hz a high cut of 30000 Hz becomes exactly 22050 Hz, which firIdealLowpass() answers
    // with the unit impulse; subtracting the low edge then gives a high-pass.
    const auto hi = std::min (nyquist, std::max (design.highCut, 0.0f));
    const auto n = std::min (design.tapCount, FirDesign::maximumTaps);

    if (! (hi > lo) || n <= 0)
        return;

    // The Dolph-Chebyshev window is computed once for all taps: each weight alone costs the
    // whole window.
    std::array<float, FirDesign::maximumTaps> dolph {};
    const auto usesDolph = design.windowType == static_cast<std::int32_t> (FIRWindowType::dolphChebyshev);
    if (usesDolph)
        dolphChebyshevWindow (n, dolphAttenuationForBeta (design.beta), dolph);

    // For 63 taps k runs from -31 to 31. The sinc is even in k, so an odd count gives symmetric
    // taps.
    const auto centre = (n - 1) / 2;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const auto k = i - centre;
        auto h = firIdealLowpass (k, hi, sampleRate, nyquist);

        if (lo > 0.0f)
            h -= firIdealLowpass (k, lo, sampleRate, nyquist);

        const auto weight = usesDolph ? (n > 1 ? dolph[static_cast<std::size_t> (i)] : 1.0f)
                                      : firWindowValue (design.windowType, i, n, design.beta);
        design.taps[static_cast<std::size_t> (i)] = h * weight;
    }
}

} // namespace Quorvane::Nimbrel::Processors

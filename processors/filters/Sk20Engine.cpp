#include "processors/filters/Sk20Engine.h"

#include "processors/filters/Sk20Tanh.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float sk20LowestGainDb = -6.0f;
    constexpr float sk20HighestGainDb = 24.0f;
    constexpr float sk20DecibelsToOctaves = 0.1660964f;   // 2^(0.1660964 dB) = 10^(dB / 20)

    constexpr std::int32_t sk20NewtonIterations = 4;

    // Below this the Jacobian counts as singular: the step would be meaningless, and the
    // iteration keeps the iterate it has.
    constexpr float sk20SingularDeterminant = 1.0e-6f;

    // The glide: at rest it covers 30 % of the remaining distance per sample; the faster the
    // smoothed value already moves, the larger the share, up to a jump at 0.0733 per sample.
    constexpr float sk20RestingGlideShare = 0.3f;
    constexpr float sk20MovingGlideShare = 0.7f;
    constexpr float sk20GlideSpeedScale = 15.0f;
    constexpr float sk20GlideSpeedOffset = 0.1f;
    constexpr float sk20GlideRecomputeStep = 1.0e-7f;

    // Each saturation gives its value one at a time (`value`, the plain form) and for both
    // integrators at once (`values`, what the solver runs); the two agree to the bit.
    struct Sk20Tanh
    {
        static constexpr float bound = 1.0f;   // |tanh| <= 1
        [[nodiscard]] static float value (float u) noexcept { return sk20Tanh (u); }
        static void values (float u1, float u2, float& phi1, float& phi2) noexcept { sk20TanhPair (u1, u2, phi1, phi2); }
        [[nodiscard]] static float slope (float, float value) noexcept { return 1.0f - value * value; }
    };

    // The C library's tanh, for the plain form only: tests hold the solver to the library's curve
    // with it.
    struct Sk20LibraryTanh
    {
        static constexpr float bound = Sk20Tanh::bound;
        [[nodiscard]] static float value (float u) noexcept { return std::tanh (u); }
        [[nodiscard]] static float slope (float u, float value) noexcept { return Sk20Tanh::slope (u, value); }
    };

    struct Sk20Atan
    {
        static constexpr float bound = 1.5707964f;   // pi / 2, rounded up
        [[nodiscard]] static float value (float u) noexcept { return std::atan (u); }
        static void values (float u1, float u2, float& phi1, float& phi2) noexcept
        {
            phi1 = value (u1);
            phi2 = value (u2);
        }
        [[nodiscard]] static float slope (float u, float) noexcept { return 1.0f / (1.0f + u * u); }
    };

    // Bit for bit: -0 and +0 differ, and nothing equals the NaN that stands for "none yet".
    [[nodiscard]] bool sk20SameBits (float a, float b) noexcept
    {
        return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
    }

    // A Newton iterate kept within the solution's box: max before min, so that a NaN step lands on
    // the box's edge. Nearly every step lies strictly inside, and a predicted branch lets those
    // skip the two selects on the solver's critical path; the others (outside, on an edge, NaN)
    // take the selects, so the result is theirs to the bit.
    [[nodiscard]] float sk20WithinBox (float value, float lowest, float highest) noexcept
    {
        if (lowest < value && value < highest) [[likely]]
            return value;

        return std::min (std::max (lowest, value), highest);
    }

    // A setting clamped into its range; a non-finite one counts as 0 first.
    [[nodiscard]] float sk20ClampedSetting (float value, float lowest, float highest) noexcept
    {
        return std::clamp (finiteOrZero (value), lowest, highest);
    }

    [[nodiscard]] float sk20GlideShare (float now, float before) noexcept
    {
        const auto speed = std::clamp (sk20GlideSpeedScale * std::abs (now - before) - sk20GlideSpeedOffset, 0.0f, 1.0f);
        return sk20RestingGlideShare + sk20MovingGlideShare * speed;
    }
} // namespace

//==============================================================================
Sk20Engine::Sk20Engine() noexcept = default;

void Sk20Engine::configure (const Sk20Settings& newSettings) noexcept
{
    settings.type = coefficients.type = std::clamp (newSettings.type, Sk20Settings::lowpass, Sk20Settings::highpass);
    settings.inertia = newSettings.inertia;
    settings.saturation = coefficients.saturation =
        std::clamp (newSettings.saturation, Sk20Settings::tanhSaturation, Sk20Settings::atanSaturation);
    settings.clipper = coefficients.clipper = std::clamp (newSettings.clipper, Sk20Settings::hardClipper, Sk20Settings::softClipper);
    settings.driveDb = sk20ClampedSetting (newSettings.driveDb, sk20LowestGainDb, sk20HighestGainDb);
    settings.postBoostDb = sk20ClampedSetting (newSettings.postBoostDb, sk20LowestGainDb, sk20HighestGainDb);
    targetCutoff = sk20ClampedSetting (newSettings.cutoff, 0.0f, 1.0f);
    targetResonance = sk20ClampedSetting (newSettings.resonance, 0.0f, 1.0f);

    const auto m = std::clamp (newSettings.oversampling, std::int32_t { 1 }, Sk20ResamplerTaps::maximumFactor);
    settings.oversampling = m;
    if (m != factor)
    {
        factor = m;
        interpolator.use (sk20ResamplerTaps (m));
        decimator.use (sk20ResamplerTaps (m));
    }

    // The linear region's overall gain is the post boost alone: the drive only pushes the
    // signal into the saturation. A modulated cutoff configures every sample: the gains are
    // computed again only when their settings moved.
    if (! (sk20SameBits (settings.driveDb, gainsDriveDb) && sk20SameBits (settings.postBoostDb, gainsPostBoostDb)))
    {
        gainsDriveDb = settings.driveDb;
        gainsPostBoostDb = settings.postBoostDb;
        inputGain = std::exp2 (sk20DecibelsToOctaves * settings.driveDb);
        outputGain = std::exp2 (sk20DecibelsToOctaves * (settings.postBoostDb - settings.driveDb));
    }

    if (! (settings.inertia && configured))
    {
        cutoff = previousCutoff = targetCutoff;
        resonance = previousResonance = targetResonance;
        configured = true;
    }

    updateGains();
}

// The cutoff maps onto 0..2 pi / m per oversampled step, whatever the sample rate: a setting
// sounds the same relative to the rate at every rate.
void Sk20Engine::updateGains() noexcept
{
    // A function of these three alone: the same ones give the same gains.
    if (sk20SameBits (cutoff, gainsCutoff) && sk20SameBits (resonance, gainsResonance) && factor == gainsFactor)
        return;

    gainsCutoff = cutoff;
    gainsResonance = resonance;
    gainsFactor = factor;
    coefficients.k = 2.0f * resonance;
    g = (std::pow (10.0f, cutoff) - 1.0f) * 2.0f / 9.0f * pi / static_cast<float> (factor);
    coefficients.h = g / 2.0f;
}

void Sk20Engine::glide() noexcept
{
    const auto cutoffShare = sk20GlideShare (cutoff, previousCutoff);
    const auto resonanceShare = sk20GlideShare (resonance, previousResonance);
    previousCutoff = cutoff;
    previousResonance = resonance;
    cutoff += (targetCutoff - cutoff) * cutoffShare;
    resonance += (targetResonance - resonance) * resonanceShare;

    if (std::abs (cutoff - previousCutoff) > sk20GlideRecomputeStep || std::abs (resonance - previousResonance) > sk20GlideRecomputeStep)
        updateGains();
}

void Sk20Engine::clearState() noexcept
{
    model.clear();
    interpolator.clear();
    decimator.clear();
}

float Sk20Engine::process (float input) noexcept
{
    if (! configured)
        return 0.0f;

    if (settings.inertia)
        glide();

    const auto v = finiteOrZero (finiteOrZero (input) * inputGain);
    auto y = 0.0f;

    if (factor <= 1)
    {
        y = model.step (v, coefficients);
    }
    else
    {
        interpolator.push (v);
        for (std::int32_t i = 0; i < factor; ++i)
            decimator.push (model.step (interpolator.next(), coefficients));
        y = decimator.output();
    }

    return finiteOrZero (y * outputGain);
}

//==============================================================================
float Sk20Integrators::step (float v, const Sk20StepCoefficients& c) noexcept
{
    return c.saturation == Sk20Settings::atanSaturation ? solve<Sk20Atan> (v, c) : solve<Sk20Tanh> (v, c);
}

// The integrator inputs for a state (a1, a2), with c = clip (k (a2 + w)):
//   lowpass   u1 = v - a1 - c,   u2 = a1 - a2 + c,       output a2      (w = 0)
//   bandpass  u1 = -v - a1 - c,  u2 = v + a1 - a2 + c,   output a2      (w = 0)
//   highpass  u1 = -a1 - c,      u2 = a1 - v - a2 + c,   output v + a2  (w = v)
// written as u1 = e - a1 - c and u2 = f + a1 - a2 + c.
namespace
{
struct Sk20Inputs
{
    float e = 0.0f, f = 0.0f, w = 0.0f;

    Sk20Inputs (float v, std::int32_t type) noexcept
        : e (type == Sk20Settings::lowpass ? v : type == Sk20Settings::bandpass ? -v : 0.0f),
          f (type == Sk20Settings::bandpass ? v : type == Sk20Settings::highpass ? -v : 0.0f),
          w (type == Sk20Settings::highpass ? v : 0.0f)
    {
    }
};

// The integrators' saturated inputs at an iterate (s1, s2), and what the Newton step needs of the
// feedback there.
template <typename Saturation>
struct Sk20Evaluation
{
    float u1, u2, phi1, phi2, feedbackSlope;

    Sk20Evaluation (float s1, float s2, const Sk20Inputs& in, const Sk20StepCoefficients& c) noexcept
    {
        const auto q = c.k * (s2 + in.w);
        const auto clipped = Sk20Integrators::clipDiode (q, c.clipper);
        feedbackSlope = c.k * Sk20Integrators::clipDiodeSlope (q, c.clipper);
        u1 = in.e - s1 - clipped;
        u2 = in.f + s1 - s2 + clipped;
        Saturation::values (u1, u2, phi1, phi2);
    }
};
} // namespace

// The step as the reference form does it (`referenceSolve`), with the work that cannot change its
// result left out:
// - the first iteration starts from the previous solution, where the saturations are the
//   previous solution's half of the trapezoid already computed: they are taken over, not
//   evaluated again;
// - an iteration that leaves both iterates bit for bit where they were has reached the solver's
//   fixed point: every later one would compute the same values again, so the loop ends there.
// Each iteration therefore runs exactly the operations of the reference in the same order, and
// the result is the same to the bit (a test compares the two over every mode and setting).
template <typename Saturation>
float Sk20Integrators::solve (float v, const Sk20StepCoefficients& c) noexcept
{
    const auto h = c.h;
    const Sk20Inputs in (v, c.type);

    // The previous solution's half of the trapezoid, which is also the first iterate's.
    Sk20Evaluation<Saturation> at (p1, p2, in, c);
    const auto before1 = at.phi1, before2 = at.phi2;

    // Where the solution must lie.
    const auto lowest1 = p1 + h * (before1 - Saturation::bound), highest1 = p1 + h * (before1 + Saturation::bound);
    const auto lowest2 = p2 + h * (before2 - Saturation::bound), highest2 = p2 + h * (before2 + Saturation::bound);

    auto s1 = p1, s2 = p2;

    for (std::int32_t iteration = 0;;)
    {
        const auto a = h * Saturation::slope (at.u1, at.phi1);
        const auto b = h * Saturation::slope (at.u2, at.phi2);

        const auto r1 = s1 - p1 - h * (at.phi1 + before1);
        const auto r2 = s2 - p2 - h * (at.phi2 + before2);
        const auto j11 = 1.0f + a;
        const auto j12 = a * at.feedbackSlope;
        const auto j21 = -b;
        const auto j22 = 1.0f + b * (1.0f - at.feedbackSlope);
        const auto det = j11 * j22 - j12 * j21;

        if (! (std::abs (det) >= sk20SingularDeterminant))
            break;

        const auto next1 = sk20WithinBox (s1 - (j22 * r1 - j12 * r2) / det, lowest1, highest1);
        const auto next2 = sk20WithinBox (s2 - (j11 * r2 - j21 * r1) / det, lowest2, highest2);

        // Compared as bit patterns: -0 and +0 are different iterates for the next step.
        if (std::bit_cast<std::uint32_t> (next1) == std::bit_cast<std::uint32_t> (s1)
            && std::bit_cast<std::uint32_t> (next2) == std::bit_cast<std::uint32_t> (s2))
            break;

        s1 = next1;
        s2 = next2;

        if (++iteration >= sk20NewtonIterations)
            break;

        at = Sk20Evaluation<Saturation> (s1, s2, in, c);
    }

    p1 = finiteSampleOrZero (s1);
    p2 = finiteSampleOrZero (s2);
    return c.type == Sk20Settings::highpass ? v + p2 : p2;
}

//==============================================================================
float Sk20Integrators::referenceStep (float v, const Sk20StepCoefficients& c, Sk20ReferenceTanh tanh) noexcept
{
    if (c.saturation == Sk20Settings::atanSaturation)
        return referenceSolve<Sk20Atan> (v, c);

    return tanh == Sk20ReferenceTanh::library ? referenceSolve<Sk20LibraryTanh> (v, c) : referenceSolve<Sk20Tanh> (v, c);
}

// The plain form: every saturation evaluated where the iteration stands, four iterations always.
template <typename Saturation>
float Sk20Integrators::referenceSolve (float v, const Sk20StepCoefficients& coefficients) noexcept
{
    const auto h = coefficients.h, k = coefficients.k;
    const auto type = coefficients.type, clipper = coefficients.clipper;
    const auto e = type == Sk20Settings::lowpass ? v : type == Sk20Settings::bandpass ? -v : 0.0f;
    const auto f = type == Sk20Settings::bandpass ? v : type == Sk20Settings::highpass ? -v : 0.0f;
    const auto w = type == Sk20Settings::highpass ? v : 0.0f;

    // The previous solution's half of the trapezoid.
    const auto clippedBefore = clipDiode (k * (p2 + w), clipper);
    const auto before1 = Saturation::value (e - p1 - clippedBefore);
    const auto before2 = Saturation::value (f + p1 - p2 + clippedBefore);

    // Where the solution must lie.
    const auto lowest1 = p1 + h * (before1 - Saturation::bound), highest1 = p1 + h * (before1 + Saturation::bound);
    const auto lowest2 = p2 + h * (before2 - Saturation::bound), highest2 = p2 + h * (before2 + Saturation::bound);

    auto s1 = p1, s2 = p2;

    for (std::int32_t iteration = 0; iteration < sk20NewtonIterations; ++iteration)
    {
        const auto q = k * (s2 + w);
        const auto clipped = clipDiode (q, clipper);
        const auto feedbackSlope = k * clipDiodeSlope (q, clipper);
        const auto u1 = e - s1 - clipped;
        const auto u2 = f + s1 - s2 + clipped;
        const auto phi1 = Saturation::value (u1);
        const auto phi2 = Saturation::value (u2);
        const auto a = h * Saturation::slope (u1, phi1);
        const auto b = h * Saturation::slope (u2, phi2);

        const auto r1 = s1 - p1 - h * (phi1 + before1);
        const auto r2 = s2 - p2 - h * (phi2 + before2);
        const auto j11 = 1.0f + a;
        const auto j12 = a * feedbackSlope;
        const auto j21 = -b;
        const auto j22 = 1.0f + b * (1.0f - feedbackSlope);
        const auto det = j11 * j22 - j12 * j21;

        if (! (std::abs (det) >= sk20SingularDeterminant))
            break;

        // max before min: a NaN step lands on the box's edge.
        s1 = std::min (std::max (lowest1, s1 - (j22 * r1 - j12 * r2) / det), highest1);
        s2 = std::min (std::max (lowest2, s2 - (j11 * r2 - j21 * r1) / det), highest2);
    }

    p1 = finiteSampleOrZero (s1);
    p2 = finiteSampleOrZero (s2);
    return type == Sk20Settings::highpass ? v + p2 : p2;
}

} // namespace Quorvane::Nimbrel::Processors

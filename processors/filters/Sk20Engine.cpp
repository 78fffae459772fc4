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

        // std::max then std::min, taken by value: their references made the compiler keep every
        // iterate in memory for this rare path.
        const auto raised = lowest < value ? value : lowest;
        return highest < raised ? highest : raised;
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

void Sk20Engine::processPair (Sk20Engine& first, float input1, float& output1, Sk20Engine& second, float input2,
                              float& output2) noexcept
{
    if (! first.configured || ! second.configured || first.factor != second.factor || &first == &second)
    {
        output1 = first.process (input1);
        output2 = second.process (input2);
        return;
    }

    // What `process` does, for both engines, each step of the model for both at once.
    for (auto* engine : { &first, &second })
        if (engine->settings.inertia)
            engine->glide();

    const auto v1 = finiteOrZero (finiteOrZero (input1) * first.inputGain);
    const auto v2 = finiteOrZero (finiteOrZero (input2) * second.inputGain);
    auto y1 = 0.0f, y2 = 0.0f;

    if (first.factor <= 1)
    {
        Sk20Integrators::stepPair (first.model, v1, first.coefficients, y1, second.model, v2, second.coefficients, y2);
    }
    else
    {
        first.interpolator.push (v1);
        second.interpolator.push (v2);
        for (std::int32_t i = 0; i < first.factor; ++i)
        {
            const auto x1 = first.interpolator.next();
            const auto x2 = second.interpolator.next();
            Sk20Integrators::stepPair (first.model, x1, first.coefficients, y1, second.model, x2, second.coefficients, y2);
            first.decimator.push (y1);
            second.decimator.push (y2);
        }
        y1 = first.decimator.output();
        y2 = second.decimator.output();
    }

    output1 = finiteOrZero (y1 * first.outputGain);
    output2 = finiteOrZero (y2 * second.outputGain);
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
    bool hasF = false, hasW = false;   // false where f or w is the +0 of a mode without them

    Sk20Inputs (float v, std::int32_t type) noexcept
        : e (type == Sk20Settings::lowpass ? v : type == Sk20Settings::bandpass ? -v : 0.0f),
          f (type == Sk20Settings::bandpass ? v : type == Sk20Settings::highpass ? -v : 0.0f),
          w (type == Sk20Settings::highpass ? v : 0.0f),
          hasF (type != Sk20Settings::lowpass),
          hasW (type == Sk20Settings::highpass)
    {
    }
};

// x + 0, the sum the plain form takes where f or w is 0: x itself for every normal x, and only
// for the others (a zero, whose -0 becomes +0, and a subnormal, which a flush-to-zero mode may
// take to zero) the addition itself, behind a predicted branch. The iterate's path to the
// tangents is one addition shorter for the lowpass, with the same bits in every rounding and
// flushing mode.
[[nodiscard]] float sk20PlusZero (float x) noexcept
{
    if (std::abs (x) >= std::numeric_limits<float>::min()) [[likely]]
        return x;

    return x + 0.0f;
}

// The integrators' saturated inputs at an iterate (s1, s2), and what the Newton step needs of the
// feedback there.
template <typename Saturation>
struct Sk20Evaluation
{
    float u1, u2, phi1, phi2, feedbackSlope;

    Sk20Evaluation (float s1, float s2, const Sk20Inputs& in, const Sk20StepCoefficients& c) noexcept
    {
        const auto q = c.k * (in.hasW ? s2 + in.w : sk20PlusZero (s2));
        const auto clipped = Sk20Integrators::clipDiode (q, c.clipper);
        feedbackSlope = c.k * Sk20Integrators::clipDiodeSlope (q, c.clipper);
        u1 = in.e - s1 - clipped;
        u2 = (in.hasF ? in.f + s1 : sk20PlusZero (s1)) - s2 + clipped;
        // The second integrator's tangent in the first lane, which the scalar code reads without
        // a shuffle: its slope leads to the determinant, the longer way to the next iterate.
        Saturation::values (u2, u1, phi2, phi1);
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
// Two solves side by side: what `solve<Sk20Tanh>` does, written once over the lanes of SSE2
// registers, lane 0 for the first step and lane 1 for the second (lanes 2 and 3 hold nothing
// used). Every lane runs the single solve's operations in its order; an operation on a lane that
// has already stopped iterating is computed and thrown away. A lane stops where the single solve
// stops (a singular Jacobian, a fixed point, the fourth iteration), so each lane ends with the
// single step's bits.
#if defined(__SSE2__)
namespace
{
    // [a, b, 0, 0]
    [[nodiscard]] __m128 sk20Lanes (float a, float b) noexcept { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
    [[nodiscard]] float sk20SecondLane (__m128 x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1))); }
    [[nodiscard]] bool sk20BothLanes (__m128 mask) noexcept { return (_mm_movemask_ps (mask) & 0x3) == 0x3; }
    [[nodiscard]] bool sk20AnyLane (__m128 mask) noexcept { return (_mm_movemask_ps (mask) & 0x3) != 0; }

    [[nodiscard]] __m128 sk20Choose (__m128 mask, __m128 yes, __m128 no) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no));
    }

    [[nodiscard]] __m128 sk20Magnitudes (__m128 x) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), x); }

    // `sk20PlusZero` of each lane: x + 0 is x for a normal x, so the addition runs only where a
    // lane holds a zero, a subnormal or a NaN, behind a predicted branch.
    [[nodiscard]] [[gnu::always_inline]] inline __m128 sk20LanesPlusZero (__m128 x) noexcept
    {
        const auto small = _mm_cmpnge_ps (sk20Magnitudes (x), _mm_set1_ps (std::numeric_limits<float>::min()));
        if (sk20AnyLane (small)) [[unlikely]]
            return _mm_add_ps (x, _mm_setzero_ps());
        return x;
    }

    // `sk20WithinBox` of each lane: the selects only where a lane is not strictly inside.
    [[nodiscard]] [[gnu::always_inline]] inline __m128 sk20LanesWithinBox (__m128 value, __m128 lowest, __m128 highest) noexcept
    {
        if (sk20BothLanes (_mm_and_ps (_mm_cmplt_ps (lowest, value), _mm_cmplt_ps (value, highest)))) [[likely]]
            return value;

        // max (value, lowest) is "lowest < value ? value : lowest", NaN included; then the
        // minimum is "highest < raised ? highest : raised".
        return _mm_min_ps (highest, _mm_max_ps (value, lowest));
    }

    // `Sk20Integrators::clipDiode` and `clipDiodeSlope` of each lane, one clipper for both.
    [[nodiscard]] [[gnu::always_inline]] inline __m128 sk20LanesClipped (__m128 u, std::int32_t clipper) noexcept
    {
        const auto one = _mm_set1_ps (1.0f);
        if (clipper != Sk20Settings::softClipper)
            return _mm_max_ps (_mm_min_ps (u, one), _mm_set1_ps (-1.0f));   // std::max (-1, std::min (1, u))

        const auto magnitude = sk20Magnitudes (u);
        const auto sign = sk20Choose (_mm_cmplt_ps (u, _mm_setzero_ps()), _mm_set1_ps (-1.0f), one);
        const auto given = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (Sk20Integrators::softClipperGive), _mm_sub_ps (magnitude, one)), sign);
        return sk20Choose (_mm_cmple_ps (magnitude, one), u, _mm_sub_ps (u, given));
    }

    [[nodiscard]] [[gnu::always_inline]] inline __m128 sk20LanesClipSlope (__m128 u, std::int32_t clipper) noexcept
    {
        const auto beyond = _mm_set1_ps (clipper == Sk20Settings::softClipper ? Sk20Integrators::softClipperSlope : 0.0f);
        return sk20Choose (_mm_cmple_ps (sk20Magnitudes (u), _mm_set1_ps (1.0f)), _mm_set1_ps (1.0f), beyond);
    }

    struct Sk20LaneInputs
    {
        __m128 e, f, w;
        bool hasF, hasW;
    };

    // `Sk20Evaluation<Sk20Tanh>` of each lane.
    struct Sk20LaneEvaluation
    {
        __m128 phi1, phi2, feedbackSlope;

        // Inline: a call would pass the evaluation back through memory on the solver's critical path.
        [[gnu::always_inline]] Sk20LaneEvaluation (__m128 s1, __m128 s2, const Sk20LaneInputs& in, __m128 k, std::int32_t clipper) noexcept
        {
            const auto q = _mm_mul_ps (k, in.hasW ? _mm_add_ps (s2, in.w) : sk20LanesPlusZero (s2));
            const auto clipped = sk20LanesClipped (q, clipper);
            feedbackSlope = _mm_mul_ps (k, sk20LanesClipSlope (q, clipper));
            const auto u1 = _mm_sub_ps (_mm_sub_ps (in.e, s1), clipped);
            const auto u2 = _mm_add_ps (_mm_sub_ps (in.hasF ? _mm_add_ps (in.f, s1) : sk20LanesPlusZero (s1), s2), clipped);
            // u2 of both steps in lanes 0 and 1, u1 in lanes 2 and 3.
            phi2 = sk20TanhLanes (_mm_movelh_ps (u2, u1));
            phi1 = _mm_movehl_ps (phi2, phi2);
        }
    };
} // namespace
#endif

void Sk20Integrators::stepPair (Sk20Integrators& first, float v1, const Sk20StepCoefficients& c1, float& y1,
                                Sk20Integrators& second, float v2, const Sk20StepCoefficients& c2, float& y2) noexcept
{
#if defined(__SSE2__)
    if (! solveSideBySide (c1, c2))
#endif
    {
        y1 = first.step (v1, c1);
        y2 = second.step (v2, c2);
        return;
    }

#if defined(__SSE2__)
    const auto type = c1.type, clipper = c1.clipper;
    const Sk20Inputs in1 (v1, type), in2 (v2, type);
    const Sk20LaneInputs in { sk20Lanes (in1.e, in2.e), sk20Lanes (in1.f, in2.f), sk20Lanes (in1.w, in2.w), in1.hasF, in1.hasW };
    const auto h = sk20Lanes (c1.h, c2.h), k = sk20Lanes (c1.k, c2.k);
    const auto p1 = sk20Lanes (first.p1, second.p1), p2 = sk20Lanes (first.p2, second.p2);
    const auto one = _mm_set1_ps (1.0f), bound = _mm_set1_ps (Sk20Tanh::bound), signBit = _mm_set1_ps (-0.0f);
    const auto singular = _mm_set1_ps (sk20SingularDeterminant);

    Sk20LaneEvaluation at (p1, p2, in, k, clipper);
    const auto before1 = at.phi1, before2 = at.phi2;

    const auto lowest1 = _mm_add_ps (p1, _mm_mul_ps (h, _mm_sub_ps (before1, bound)));
    const auto highest1 = _mm_add_ps (p1, _mm_mul_ps (h, _mm_add_ps (before1, bound)));
    const auto lowest2 = _mm_add_ps (p2, _mm_mul_ps (h, _mm_sub_ps (before2, bound)));
    const auto highest2 = _mm_add_ps (p2, _mm_mul_ps (h, _mm_add_ps (before2, bound)));

    auto s1 = p1, s2 = p2;
    auto iterating = _mm_castsi128_ps (_mm_set_epi32 (0, 0, -1, -1));

    for (std::int32_t iteration = 0;;)
    {
        const auto a = _mm_mul_ps (h, _mm_sub_ps (one, _mm_mul_ps (at.phi1, at.phi1)));
        const auto b = _mm_mul_ps (h, _mm_sub_ps (one, _mm_mul_ps (at.phi2, at.phi2)));

        const auto r1 = _mm_sub_ps (_mm_sub_ps (s1, p1), _mm_mul_ps (h, _mm_add_ps (at.phi1, before1)));
        const auto r2 = _mm_sub_ps (_mm_sub_ps (s2, p2), _mm_mul_ps (h, _mm_add_ps (at.phi2, before2)));
        const auto j11 = _mm_add_ps (one, a);
        const auto j12 = _mm_mul_ps (a, at.feedbackSlope);
        const auto j21 = _mm_xor_ps (b, signBit);
        const auto j22 = _mm_add_ps (one, _mm_mul_ps (b, _mm_sub_ps (one, at.feedbackSlope)));
        const auto det = _mm_sub_ps (_mm_mul_ps (j11, j22), _mm_mul_ps (j12, j21));
        const auto regular = _mm_cmpge_ps (sk20Magnitudes (det), singular);

        const auto next1 = sk20LanesWithinBox (_mm_sub_ps (s1, _mm_div_ps (_mm_sub_ps (_mm_mul_ps (j22, r1), _mm_mul_ps (j12, r2)), det)),
                                               lowest1, highest1);
        const auto next2 = sk20LanesWithinBox (_mm_sub_ps (s2, _mm_div_ps (_mm_sub_ps (_mm_mul_ps (j11, r2), _mm_mul_ps (j21, r1)), det)),
                                               lowest2, highest2);

        // Bit patterns, as the single solve compares them.
        const auto still = _mm_castsi128_ps (_mm_and_si128 (_mm_cmpeq_epi32 (_mm_castps_si128 (next1), _mm_castps_si128 (s1)),
                                                            _mm_cmpeq_epi32 (_mm_castps_si128 (next2), _mm_castps_si128 (s2))));
        const auto moving = _mm_andnot_ps (still, _mm_and_ps (iterating, regular));

        // Both lanes moving is the common case: a predicted branch keeps the selects off the path
        // to the next iterate.
        if (sk20BothLanes (moving)) [[likely]]
        {
            s1 = next1;
            s2 = next2;
        }
        else
        {
            if (! sk20AnyLane (moving))
                break;
            s1 = sk20Choose (moving, next1, s1);
            s2 = sk20Choose (moving, next2, s2);
            iterating = moving;
        }

        if (++iteration >= sk20NewtonIterations)
            break;

        at = Sk20LaneEvaluation (s1, s2, in, k, clipper);
    }

    first.p1 = finiteSampleOrZero (_mm_cvtss_f32 (s1));
    first.p2 = finiteSampleOrZero (_mm_cvtss_f32 (s2));
    second.p1 = finiteSampleOrZero (sk20SecondLane (s1));
    second.p2 = finiteSampleOrZero (sk20SecondLane (s2));
    y1 = type == Sk20Settings::highpass ? v1 + first.p2 : first.p2;
    y2 = type == Sk20Settings::highpass ? v2 + second.p2 : second.p2;
#endif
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

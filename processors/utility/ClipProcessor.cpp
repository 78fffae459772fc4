#include "processors/utility/ClipProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/Decibels.h"
#include "processors/utility/InlineTanh.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The four-wide span loop wherever the four-lane tanh exists (x86-64, SSE2).
#define NIMBREL_CLIP_SSE2 NIMBREL_INLINE_TANH_FOUR

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::ChangeOrigin::controlSource;
using Loomwork::ChangeOrigin::savedValues;
using Loomwork::PinKind;

namespace
{
    constexpr float minimumLevel = 1.0e-8f;
    constexpr float twoOverPi = 0.63661975f;
    constexpr int rampSamplesWithoutRate = 220;
    constexpr double rampSeconds = 0.005;

    struct DecibelRange
    {
        float lowDb, highDb;
    };

    constexpr DecibelRange clipLevelRange { -96.0f, 0.0f };
    constexpr DecibelRange driveRange { 0.0f, 48.0f };
    constexpr DecibelRange trimRange { -48.0f, 0.0f };

    [[nodiscard]] float usableLevel (float level) noexcept
    {
        return std::isfinite (level) && level >= minimumLevel ? level : minimumLevel;
    }

    // A non-finite setting counts as 0 dB.
    [[nodiscard]] float clampDecibels (float valueDb, DecibelRange range) noexcept
    {
        return std::isfinite (valueDb) ? std::clamp (valueDb, range.lowDb, range.highDb) : 0.0f;
    }

    [[nodiscard]] float gainFor (float valueDb, DecibelRange range) noexcept
    {
        return clipDecibelsToGain (valueDb, range.lowDb, range.highDb);
    }

    // Saved values and control sources set the gain at once; edits and automation glide.
    [[nodiscard]] bool jumpsFor (std::int32_t origin) noexcept
    {
        return origin == savedValues || origin == controlSource;
    }

    [[nodiscard]] std::int32_t validMode (std::int32_t value) noexcept
    {
        return value >= static_cast<std::int32_t> (ClipMode::hard) && value <= static_cast<std::int32_t> (ClipMode::germanium)
                   ? value
                   : static_cast<std::int32_t> (ClipMode::hard);
    }

    [[nodiscard]] std::int32_t validShape (std::int32_t value) noexcept
    {
        return value == static_cast<std::int32_t> (ClipShape::positiveOnly) ? value
                                                                            : static_cast<std::int32_t> (ClipShape::symmetric);
    }

    // The clip curve itself, expanded where the module steps its samples.
    [[nodiscard]] [[gnu::always_inline]] inline float clipCurveOf (ClipMode mode, float magnitude, float level) noexcept
    {
        const auto ceiling = usableLevel (level);
        const auto a = std::isfinite (magnitude) && magnitude > 0.0f ? magnitude : 0.0f;
        const auto x = a / ceiling;

        switch (mode)
        {
            case ClipMode::tanh:
                return ceiling * inlineTanh (x);   // std::tanh's bits, without the library call

            case ClipMode::atan:
                return ceiling * twoOverPi * std::atan (x);

            case ClipMode::softKnee:
            {
                if (x <= 0.5f)
                    return a;
                if (x >= 1.0f)
                    return ceiling;

                // Meets the straight line at x = 0.5 and the ceiling at x = 1, both with matching slope.
                const auto u = 2.0f * x - 1.0f;
                return ceiling * (0.5f + 0.5f * (u + u * u - u * u * u));
            }

            case ClipMode::germanium:
            {
                const auto y = 1.0f - std::exp (-x / 1.1f) + 0.0001f * x;
                return y > 1.0f ? ceiling : ceiling * y;
            }

            case ClipMode::hard:
            default:
                return std::min (a, ceiling);
        }
    }

#if NIMBREL_CLIP_SSE2
    // Settled gains, both halves shaped alike, Hard, Tanh or Soft Knee: four samples at a time, each
    // lane doing what `clipCurveOf` and `shapeWithGains` do to one sample, operation for
    // operation (a quotient, products and sums of the same operands in the same order, and
    // selections where the scalar form branches), so every lane has the scalar result's bits.
    // Returns how many samples it did (a multiple of four); the caller does the rest.
    std::uint32_t clipFourAtATime (const float* in, float* out, std::uint32_t samples, ClipMode curve,
                                   float ceiling, float driveGain, float trimGain) noexcept
    {
        const auto signBit = _mm_set1_ps (-0.0f);
        const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
        const auto zero = _mm_setzero_ps();
        const auto half = _mm_set1_ps (0.5f);
        const auto one = _mm_set1_ps (1.0f);
        const auto two = _mm_set1_ps (2.0f);
        const auto ceilings = _mm_set1_ps (ceiling);
        const auto drives = _mm_set1_ps (driveGain);
        const auto trims = _mm_set1_ps (trimGain);

        // A NaN or an infinity becomes 0: |v| < infinity fails for both.
        const auto finiteOrZeroLanes = [signBit, infinity] (__m128 v)
        {
            return _mm_and_ps (v, _mm_cmplt_ps (_mm_andnot_ps (signBit, v), infinity));
        };

        std::uint32_t s = 0;
        for (; s + 4 <= samples; s += 4)
        {
            const auto driven = finiteOrZeroLanes (_mm_mul_ps (finiteOrZeroLanes (_mm_loadu_ps (in + s)), drives));
            const auto negative = _mm_cmplt_ps (driven, zero);
            const auto a = _mm_andnot_ps (signBit, driven);
            __m128 shaped;

            if (curve == ClipMode::tanh)
            {
                shaped = _mm_mul_ps (ceilings, inlineTanhFour (_mm_div_ps (a, ceilings)));
            }
            else if (curve == ClipMode::softKnee)
            {
                const auto x = _mm_div_ps (a, ceilings);
                const auto u = _mm_sub_ps (_mm_mul_ps (two, x), one);
                const auto uu = _mm_mul_ps (u, u);
                const auto polynomial = _mm_sub_ps (_mm_add_ps (u, uu), _mm_mul_ps (uu, u));
                const auto knee = _mm_mul_ps (ceilings, _mm_add_ps (half, _mm_mul_ps (half, polynomial)));
                const auto below = _mm_cmple_ps (x, half);
                const auto above = _mm_cmpge_ps (x, one);
                const auto upper = _mm_or_ps (_mm_and_ps (above, ceilings), _mm_andnot_ps (above, knee));
                shaped = _mm_or_ps (_mm_and_ps (below, a), _mm_andnot_ps (below, upper));
            }
            else
            {
                // std::min (a, ceiling) is (ceiling < a ? ceiling : a), as minps (a, ceiling) is
                // (a < ceiling ? a : ceiling): the same without NaN, and `a` is never NaN.
                shaped = _mm_min_ps (a, ceilings);
            }

            // The sign back where the driven value lies below 0; a driven -0 gives +0, as the
            // scalar form's sign of 1 for it does.
            const auto withSign = _mm_xor_ps (shaped, _mm_and_ps (negative, signBit));
            _mm_storeu_ps (out + s, _mm_mul_ps (withSign, trims));
        }

        return s;
    }
#endif
} // namespace

//==============================================================================
float clipCurve (ClipMode mode, float magnitude, float level) noexcept
{
    return clipCurveOf (mode, magnitude, level);
}

float clipDecibelsToGain (float gainDb, float lowDb, float highDb) noexcept
{
    if (! std::isfinite (gainDb))
        return 1.0f;

    return std::max (decibelsToGain (std::clamp (gainDb, lowDb, highDb)), minimumLevel);
}

//==============================================================================
ClipProcessor::ClipProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string ClipProcessor::displayName() const { return "Clip"; }
std::string ClipProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy starts with the source's settings, its gains in place (no ramp) and a fresh bias.
std::shared_ptr<Loomwork::NodeProcessor> ClipProcessor::clone() const
{
    auto copy = std::make_shared<ClipProcessor> (ownerGraph);
    copy->mode.set (mode.get());
    copy->clipShape.set (clipShape.get());
    copy->clipLevelDb.set (clipLevelDb.get());
    copy->driveDb.set (driveDb.get());
    copy->trimDb.set (trimDb.get());
    Loomwork::initialiseNewNode (*copy);

    copy->modeParameter->setChoiceValue (copy->mode.get());
    copy->shapeParameter->setChoiceValue (copy->clipShape.get());
    copy->clipLevelParameter->setFloatValue (copy->clipLevelDb.get());
    copy->driveParameter->setFloatValue (copy->driveDb.get());
    copy->trimParameter->setFloatValue (copy->trimDb.get());

    copy->clipLevelRequests.post (gainFor (copy->clipLevelDb.get(), clipLevelRange), true);
    copy->driveRequests.post (gainFor (copy->driveDb.get(), driveRange), true);
    copy->trimRequests.post (gainFor (copy->trimDb.get(), trimRange), true);

    finishClone (*this, *copy);
    return copy;
}

void ClipProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void ClipProcessor::createParameters()
{
    modeParameter = addChoiceParameterWithOptions ("mode", "Mode",
                                                   { { 0, "Hard" }, { 1, "Tanh" }, { 2, "Atan" }, { 3, "Soft Knee" }, { 4, "Germanium" } },
                                                   mode.get(), "ClipMode");
    shapeParameter = addChoiceParameterWithOptions ("shape", "Shape", { { 0, "Sym" }, { 1, "Asym" } }, clipShape.get(), "ClipShape");
    clipLevelParameter = addFloatParameter ("cliplev", "Clip Lev", "dB", clipLevelRange.lowDb, clipLevelRange.highDb, clipLevelDb.get());
    driveParameter = addFloatParameter ("drive", "Drive", "dB", driveRange.lowDb, driveRange.highDb, driveDb.get());
    trimParameter = addFloatParameter ("trim", "Trim", "dB", trimRange.lowDb, trimRange.highDb, trimDb.get());
}

void ClipProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    if (parameter == nullptr)
        return;

    const auto jump = jumpsFor (origin);

    if (parameter == modeParameter)
        storeMode (parameter->intValue);
    else if (parameter == shapeParameter)
        storeShape (parameter->intValue);
    else if (parameter == clipLevelParameter)
        storeClipLevel (parameter->value, jump);
    else if (parameter == driveParameter)
        storeDrive (parameter->value, jump);
    else if (parameter == trimParameter)
        storeTrim (parameter->value, jump);
}

void ClipProcessor::refreshDerivedValues()
{
    if (modeParameter != nullptr)
        storeMode (modeParameter->intValue);
    if (shapeParameter != nullptr)
        storeShape (shapeParameter->intValue);

    storeClipLevel (clipLevelParameter != nullptr ? clipLevelParameter->value.load() : clipLevelDb.get(), true);
    storeDrive (driveParameter != nullptr ? driveParameter->value.load() : driveDb.get(), true);
    storeTrim (trimParameter != nullptr ? trimParameter->value.load() : trimDb.get(), true);
}

void ClipProcessor::storeMode (std::int32_t value) noexcept { mode.set (validMode (value)); }
void ClipProcessor::storeShape (std::int32_t value) noexcept { clipShape.set (validShape (value)); }

void ClipProcessor::storeClipLevel (float valueDb, bool jump) noexcept
{
    const auto levelDb = clampDecibels (valueDb, clipLevelRange);
    clipLevelDb.set (levelDb);
    clipLevelRequests.post (gainFor (levelDb, clipLevelRange), jump);
}

void ClipProcessor::storeDrive (float valueDb, bool jump) noexcept
{
    const auto newDriveDb = clampDecibels (valueDb, driveRange);
    driveDb.set (newDriveDb);
    driveRequests.post (gainFor (newDriveDb, driveRange), jump);
}

void ClipProcessor::storeTrim (float valueDb, bool jump) noexcept
{
    const auto newTrimDb = clampDecibels (valueDb, trimRange);
    trimDb.set (newTrimDb);
    trimRequests.post (gainFor (newTrimDb, trimRange), jump);
}

//==============================================================================
// Sets the 5 ms ramp length for the current sample rate. Each smoother first lands on its
// target, then heads for the gain of its setting, so a setting that changed while the module was
// idle ramps in.
void ClipProcessor::resetState()
{
    applyPendingGains();

    const auto sampleRate = ownerGraph != nullptr ? ownerGraph->sampleRate.load() : 0.0f;
    const auto rampSamples = sampleRate > 0.0f ? static_cast<int> (std::floor (rampSeconds * sampleRate))
                                               : rampSamplesWithoutRate;

    clipLevel.reset (rampSamples);
    drive.reset (rampSamples);
    trim.reset (rampSamples);

    SmoothedGainHandover::rampTo (clipLevel, gainFor (clipLevelDb.get(), clipLevelRange));
    SmoothedGainHandover::rampTo (drive, gainFor (driveDb.get(), driveRange));
    SmoothedGainHandover::rampTo (trim, gainFor (trimDb.get(), trimRange));
}

// The per-sample steps below are expanded where the module runs its samples: stepped per
// sample (inside feedback loops, and between control ticks closer together than a span) it
// otherwise paid for four calls a sample.
[[gnu::always_inline]] inline void ClipProcessor::applyPendingGains() noexcept
{
    clipLevelRequests.applyPending (clipLevel);
    driveRequests.applyPending (drive);
    trimRequests.applyPending (trim);
}

[[gnu::always_inline]] inline float ClipProcessor::shape (float drivenValue, float level) noexcept
{
    const auto curve = static_cast<ClipMode> (mode.get());
    const auto positiveOnly = clipShape.get() == static_cast<std::int32_t> (ClipShape::positiveOnly);

    if (positiveOnly && curve == ClipMode::germanium)
    {
        // Asymmetric Germanium: a softer negative half and a slowly drifting bias.
        const auto ceiling = usableLevel (level);
        const auto m = drivenValue + bias;
        float out;

        if (m >= 0.0f)
        {
            const auto t = m / ceiling;
            const auto y = 1.0f - std::exp (-t) + 0.0001f * t;
            out = y > 1.0f ? ceiling : ceiling * y;
        }
        else
        {
            const auto t = std::abs (m) / ceiling;
            const auto y = 1.0f - std::exp (-t / 1.3f) + 0.0001f * t;
            out = y > 1.0f ? -ceiling : -ceiling * y;
        }

        bias = 0.995f * bias - 0.0004999995f * (out - m);
        return out;
    }

    if (positiveOnly)
        return drivenValue <= 0.0f ? drivenValue : clipCurveOf (curve, drivenValue, level);

    const auto sign = drivenValue < 0.0f ? -1.0f : 1.0f;
    return sign * clipCurveOf (curve, std::abs (drivenValue), level);
}

[[gnu::always_inline]] inline float ClipProcessor::shapeWithGains (float input, float level, float driveGain, float trimGain) noexcept
{
    const auto driven = (std::isfinite (input) ? input : 0.0f) * driveGain;
    return shape (std::isfinite (driven) ? driven : 0.0f, level) * trimGain;
}

[[gnu::always_inline]] inline float ClipProcessor::stepSample (float input) noexcept
{
    // The smoothers advance exactly once per sample.
    const auto level = clipLevel.getNextValue();
    const auto driveGain = drive.getNextValue();
    const auto trimGain = trim.getNextValue();
    return shapeWithGains (input, level, driveGain, trimGain);
}

void ClipProcessor::processSample() noexcept
{
    applyPendingGains();
    writeOutputSlot (audio, 0, stepSample (readInputSlot (audio, 0)));
}

float ClipProcessor::processCarriedSample (float input) noexcept
{
    applyPendingGains();
    audio.inputs[0] = input;
    const auto output = stepSample (input);
    writeOutputSlot (audio, 0, output);
    return audio.outputs.empty() ? 0.0f : output;
}

// Settings are read once: no change falls inside a span.
void ClipProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    applyPendingGains();

    const auto* in = span.inputCount > 0 ? span.inputs[0] : nullptr;
    auto* out = span.outputCount > 0 ? span.outputs[0] : nullptr;
    std::uint32_t s = 0;

    // A ramp, or slots the plan never sized: sample by sample, as processSample steps.
    const auto ramping = [this] { return clipLevel.isSmoothing() || drive.isSmoothing() || trim.isSmoothing(); };
    for (; s < span.samples && (ramping() || in == nullptr || out == nullptr); ++s)
    {
        const auto output = stepSample (in != nullptr ? in[s] : 0.0f);
        if (out != nullptr)
            out[s] = output;
    }

    if (s == span.samples)
        return;

    // Settled: each smoother gives its target.
    const auto level = clipLevel.getTargetValue();
    const auto driveGain = drive.getTargetValue();
    const auto trimGain = trim.getTargetValue();

#if NIMBREL_CLIP_SSE2
    const auto curve = static_cast<ClipMode> (mode.get());
    if (clipShape.get() == static_cast<std::int32_t> (ClipShape::symmetric)
        && (curve == ClipMode::hard || curve == ClipMode::tanh || curve == ClipMode::softKnee))
        s += clipFourAtATime (in + s, out + s, span.samples - s, curve, usableLevel (level), driveGain, trimGain);
#endif

    for (; s < span.samples; ++s)
        out[s] = shapeWithGains (in[s], level, driveGain, trimGain);
}

} // namespace Quorvane::Nimbrel::Processors

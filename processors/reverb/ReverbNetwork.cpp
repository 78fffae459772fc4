#include "processors/reverb/ReverbNetwork.h"

#include "processors/reverb/DelayLineBank.h"
#include "processors/reverb/DiffusionRandom.h"
#include "processors/reverb/FloatLanes.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr std::array<float, reverbMaximumLines> modRateMultipliers {
        1.0f, 0.707f, 1.414f, 0.577f, 1.732f, 0.816f, 1.225f, 0.632f, 1.581f, 0.756f, 1.323f, 0.535f, 1.871f, 0.866f, 1.118f, 0.447f,
        1.495f, 0.667f, 1.667f, 0.745f, 1.291f, 0.912f, 1.957f, 0.603f, 1.083f, 0.79f, 1.379f, 0.524f, 1.803f, 0.845f, 1.169f, 0.486f
    };

    constexpr std::array<float, reverbMaximumLines> modHoldMultipliers {
        1.0f, 1.371f, 0.827f, 1.619f, 0.713f, 1.173f, 0.941f, 1.487f, 0.782f, 1.291f, 0.655f, 1.803f, 0.889f, 1.109f, 0.742f, 1.563f,
        0.963f, 1.421f, 0.698f, 1.233f, 0.842f, 1.707f, 0.771f, 1.337f, 0.917f, 1.519f, 0.626f, 1.271f, 0.864f, 1.641f, 0.735f, 1.197f
    };

    constexpr std::int32_t reverbShortestLine = 8;
    constexpr float largestFeedbackGain = 0.999f;   // keeps every line below a lossless loop
    constexpr float wideningGain = 1.15f;
    constexpr float wetOutputGain = 0.27f;
    constexpr float dryMidGain = -0.25f;
    constexpr float classicTapMix = 0.5f;
    constexpr float wholeDelayTolerance = 0.0001f;
    constexpr float modulationEpsilon = 0.000001f;
    constexpr float modulationAudible = 0.00005f;
    constexpr std::uint32_t lineSeedStep = 747796405u;

    std::int32_t lengthFromSamples (float samples, std::int32_t extra, std::int32_t shortest) noexcept
    {
        const auto rounded = std::ceil (samples);
        const auto bounded = std::isfinite (rounded) ? std::clamp (static_cast<double> (rounded), 0.0, static_cast<double> (DelayLine::maximumLength)) : 0.0;
        return std::max (shortest, static_cast<std::int32_t> (bounded) + extra);
    }

    float wrapPosition (float p, std::int32_t length) noexcept
    {
        const auto n = static_cast<float> (length);
        while (p < 0.0f)
            p += n;
        while (p >= n)
            p -= n;
        return p;
    }

    std::int32_t wrapIndex (std::int32_t i, std::int32_t length) noexcept
    {
        while (i < 0)
            i += length;
        while (i >= length)
            i -= length;
        return i;
    }

    float moveToward (float value, float target, float step) noexcept
    {
        if (value < target)
            return std::min (target, value + step);
        return std::max (target, value - step);
    }

    std::uint32_t xorshift32 (std::uint32_t x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

#if defined(__SSE2__)
    // Four lines' samples at the indices `at` within them: from the block at each line's start
    // plus its index, and 0 where the slot was not written since the line was emptied (whatever
    // the block still holds there reads as silence).
    [[gnu::always_inline]] inline __m128 reverbLineTaps (const float* block, __m128i at, __m128i starts, __m128i filled,
                                                         __m128i writeIndices, bool everyLineWritten) noexcept
    {
        alignas (16) std::int32_t slot[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (slot), _mm_add_epi32 (at, starts));
        // Built from registers: four stores and a vector load would stall on the forwarding.
        const auto samples = _mm_setr_ps (block[slot[0]], block[slot[1]], block[slot[2]], block[slot[3]]);
        if (everyLineWritten)
            return samples;
        const auto written = _mm_or_si128 (filled, _mm_cmplt_epi32 (at, writeIndices));
        return _mm_and_ps (samples, _mm_castsi128_ps (written));
    }
#endif
}

std::int32_t ReverbNetwork::lineLengthFor (float lineMaxMs, float samplesPerMs) noexcept
{
    return lengthFromSamples ((4.0f + lineMaxMs) * samplesPerMs, 32, 64);
}

std::int32_t ReverbNetwork::predelayLengthFor (float samplesPerMs) noexcept
{
    return lengthFromSamples (1010.0f * samplesPerMs, 32, 4);
}

void ReverbNetwork::reserve (std::int32_t lines, float maxDelayMs, float sampleRateHz,
                             const std::shared_ptr<Loomwork::BufferMemoryBudget>& budget)
{
    const auto rateHz = effectiveSampleRate (sampleRateHz);
    const auto perMs = 0.001f * rateHz;
    const auto count = std::clamp (lines, 4, reverbMaximumLines);
    const auto longest = std::max (0.25f, finiteOrZero (maxDelayMs) / static_cast<float> (count));

    (void) lineStorage.ensureSize (static_cast<std::int64_t> (count) * lineLengthFor (longest, perMs), rateHz, false, budget);
    (void) predelayStorage.ensureSize (2 * static_cast<std::int64_t> (predelayLengthFor (perMs)), rateHz, false, budget);

    // The feedback matrices of this line count, made here so that the build only looks them up.
    (void) reverbDesignFor (count);
}

std::string ReverbNetwork::problemText() const
{
    auto text = lineStorage.problemText();
    return text.empty() ? predelayStorage.problemText() : text;
}

//==============================================================================
void ReverbNetwork::layOutLines() noexcept
{
    const auto adopted = lineStorage.adoptPending();
    const auto* previousBlock = lineBlock;
    lineBlock = lineStorage.samples();

    const auto capacity = static_cast<std::int64_t> (lineStorage.length());
    auto length = wantedLineLength;
    if (static_cast<std::int64_t> (length) * lineCount > capacity)
        length = static_cast<std::int32_t> (capacity / std::max (lineCount, 1));
    if (length < reverbShortestLine || lineBlock == nullptr)
        length = 0;
    linesMissing = length == 0;

    // A line laid out before at the same place in the same block keeps its samples.
    const auto kept = ! adopted && lineBlock == previousBlock && length == rings.length ? rings.count : 0;
    rings.length = length;
    rings.count = length == 0 ? 0 : lineCount;

    for (std::int32_t i = 0; i < reverbMaximumLines; ++i)
    {
        const auto k = idx (i);

        // Lines beyond the count are neither read nor written.
        if (i >= rings.count)
        {
            rings.start[k] = rings.writeIndex[k] = rings.filled[k] = 0;
            continue;
        }

        rings.start[k] = i * length;
        if (i < kept)
            continue;

        rings.writeIndex[k] = rings.filled[k] = 0;   // empty: nothing written yet reads as silence
        perLine.readDelay[k] = 1.0f;
    }
    everyLineWritten = false;
}

void ReverbNetwork::writeLine (std::size_t k, float value) noexcept
{
    lineBlock[rings.start[k] + rings.writeIndex[k]] = value;
    if (++rings.writeIndex[k] >= rings.length)
    {
        rings.writeIndex[k] = 0;
        rings.filled[k] = -1;
    }
}

void ReverbNetwork::layOutPredelay() noexcept
{
    const auto adopted = predelayStorage.adoptPending();
    auto* block = predelayStorage.samples();
    auto length = predelayLengthFor (samplesPerMs);

    if (2 * static_cast<std::int64_t> (length) > predelayStorage.length())
        length = predelayStorage.length() / 2;
    if (block == nullptr)
        length = 0;

    if (! adopted && predelayRing.samples == block && predelayRing.length == length)
        return;

    predelayRing = Ring { block, length, 0, false };
    predelayRight = block != nullptr ? block + length : nullptr;
}

void ReverbNetwork::build (const ReverbRuntimeSnapshot& s, bool reset, std::uint32_t instanceSeed) noexcept
{
    seed = instanceSeed;
    sampleRate = effectiveSampleRate (s.sampleRate);
    samplesPerMs = 0.001f * sampleRate;

    lineCount = std::clamp (s.count, 4, reverbMaximumLines);
    readmode = std::clamp (s.readmode, 0, 4);
    modbias = std::clamp (s.modbias, 0, 2);
    moddepth = std::clamp (finiteOrZero (s.moddepth), 0.0f, 10.0f);
    panmod = std::clamp (finiteOrZero (s.panmod), 0.0f, 2.0f);
    lineMax = std::max (0.25f, finiteOrZero (s.maxdelay) / static_cast<float> (lineCount));

    const auto weights = std::clamp (s.weights, 0, reverbProfileCount - 1);
    const auto& profile = reverbProfileFor (weights);
    isHouseholder = weights == reverbHouseholderProfile;
    inputScale = profile.inputScale;

    wantedLineLength = lineLengthFor (lineMax, samplesPerMs);
    layOutLines();
    layOutPredelay();
    predelaySamples = std::max (0.0f, std::min (static_cast<float> (predelayRing.length - 2), samplesPerMs * finiteOrZero (s.predelay)));

    buildLines (s);
    buildModulation (s);
    buildTone (s);

    dryCoefficient = s.wetonly != 0 ? 0.0f : dryMidGain;
    tapMix = profile.key == reverbClassicProfile ? classicTapMix : 0.0f;
    // The mixing matrix and the vectors depend on the profile and the line count only; they were
    // computed off the audio thread when the network was reserved for this line count, so a
    // profile moved at control rate (a "weights" cable) costs a copy, not a design.
    if (profile.key != builtProfileKey || lineCount != builtLineCount)
    {
        const auto* design = findReverbDesign (lineCount);
        // Only a network built without `reserve` (as no module builds one) designs here.
        const auto& designs = design != nullptr ? *design : reverbDesignFor (lineCount);
        io = designs.io[static_cast<std::size_t> (profile.key)];
        matrix = designs.matrices[static_cast<std::size_t> (profile.key)];
        for (std::size_t r = 0; r < matrix.size(); ++r)
            for (std::size_t c = 0; c < matrix.size(); ++c)
                matrixColumns[c][r] = matrix[r][c];
        builtProfileKey = profile.key;
        builtLineCount = lineCount;
    }
    outputScale = wetOutputGain * profile.outputScale;

    if (reset)
        resetState (seed);
}

void ReverbNetwork::buildLines (const ReverbRuntimeSnapshot& s) noexcept
{
    const auto room = std::clamp (finiteOrZero (s.roomsize), 0.0f, 1.0f);
    const auto decay = std::max (0.001f, finiteOrZero (s.decay));
    const auto inExp = std::clamp (finiteOrZero (s.inputdecayscale), 0.0f, 1.0f);
    const auto outExp = std::clamp (finiteOrZero (s.outputdecayscale), 0.0f, 1.0f);

    auto& line = perLine;
    for (std::size_t i = 0; i < static_cast<std::size_t> (lineCount); ++i)
    {
        const auto requested = std::min (lineMax, std::max (0.25f, finiteOrZero (s.delays[i])));
        line.delayMs[i] = std::min (lineMax, std::max (0.25f, room * requested));

        const auto maxReadDelay = static_cast<float> (std::max (2, lengthOf (i) - 3));
        line.baseReadDelay[i] = std::min (maxReadDelay, std::max (1.0f, samplesPerMs * line.delayMs[i] + 8.0f));
        line.modLow[i] = 0.25f - line.delayMs[i];
        line.modHigh[i] = lineMax - line.delayMs[i];

        // The per-pass gain of a 60 dB decay in `decay` seconds. The feedback matrix keeps the
        // loop's energy (it is orthogonal), so this gain alone sets the decay, for every profile:
        // a profile's feedback scale would shorten the tail to a fraction of "decay", so it does
        // not enter the loop.
        const auto seconds = std::max (0.001f, 0.001f * line.delayMs[i]);
        const auto passGain = std::pow (0.001f, seconds / decay);
        line.feedbackGain[i] = std::clamp (passGain, 0.0f, largestFeedbackGain);
        line.inputDecayGain[i] = inExp > 0.000001f ? std::pow (std::max (passGain, 0.000001f), inExp) : 1.0f;
        line.outputDecayGain[i] = outExp > 0.000001f ? std::pow (std::max (passGain, 0.000001f), outExp) : 1.0f;
    }
}

void ReverbNetwork::buildModulation (const ReverbRuntimeSnapshot& s) noexcept
{
    const auto spread = std::clamp (finiteOrZero (s.modspread), 0.0f, 1.0f);
    const auto hz = std::clamp (finiteOrZero (s.modrate), 0.0f, 1.0f) * 12.0f;

    for (std::size_t i = 0; i < static_cast<std::size_t> (reverbMaximumLines); ++i)
    {
        const auto rate = std::max (0.05f, (modRateMultipliers[i] - 1.0f) * spread + 1.0f) * hz;
        perLine.modRate[i] = sampleRate > 1.0f ? rate / sampleRate : 0.0f;
        const auto hold = 0.085f * sampleRate * std::max (0.1f, (modHoldMultipliers[i] - 1.0f) * spread + 1.0f);
        perLine.modHold[i] = std::max (8, nearestInt (hold));
    }
}

void ReverbNetwork::buildTone (const ReverbRuntimeSnapshot& s) noexcept
{
    filtersOn = s.lowatten < -0.0001f || s.highatten < -0.0001f;

    if (! filtersOn)
    {
        lowCoef = highCoef = 0.0f;
        lowGain = highGain = 1.0f;
        return;
    }

    const auto limit = 0.45f * sampleRate;
    lowCoef = 1.0f - std::exp (-twoPi * std::min (limit, std::max (1.0f, finiteOrZero (s.lowfreq))) / sampleRate);
    highCoef = 1.0f - std::exp (-twoPi * std::min (limit, std::max (1.0f, finiteOrZero (s.highfreq))) / sampleRate);
    lowGain = std::pow (10.0f, std::clamp (s.lowatten, -20.0f, 0.0f) / 20.0f);
    highGain = std::pow (10.0f, std::clamp (s.highatten, -20.0f, 0.0f) / 20.0f);
}

void ReverbNetwork::resetState (std::uint32_t instanceSeed) noexcept
{
    seed = instanceSeed;
    const auto n = std::clamp (lineCount, 4, reverbMaximumLines);

    auto& state = perLine;
    for (std::int32_t i = 0; i < reverbMaximumLines; ++i)
    {
        const auto k = idx (i);
        // Emptied without a store into its samples: a 32 s network at 192 kHz is 25 MB, which
        // the audio thread would take milliseconds to zero.
        rings.writeIndex[k] = rings.filled[k] = 0;

        state.readDelay[k] = i < n ? std::min (static_cast<float> (std::max (2, lengthOf (k) - 3)), std::max (1.0f, state.baseReadDelay[k])) : 1.0f;
        state.raw[k] = state.filtered[k] = state.mixed[k] = 0.0f;
        state.modOffset[k] = state.modTarget[k] = 0.0f;
        state.holdCounter[k] = 0;
        state.lowState[k] = state.highState[k] = 0.0f;

        const auto hashed = hash32 (seed + lineSeedStep * static_cast<std::uint32_t> (i + 1));
        state.rngState[k] = hashed == 0 ? 0xFFFFFFFFu : hashed;
    }

    predelayRing.writeIndex = 0;
    predelayRing.filled = false;
    everyLineWritten = false;

    modulationActive = false;

    // The lines start their modulation at staggered times.
    auto a = static_cast<std::int32_t> (seed % 97u);
    for (std::int32_t i = 0; i < n; ++i, a += 211)
        perLine.holdCounter[idx (i)] = (a % std::max (1, perLine.modHold[idx (i)])) + 1;
}

//==============================================================================
float ReverbNetwork::readNearest (const Ring& line, std::int32_t k) const noexcept
{
    if (line.length <= 3 || line.samples == nullptr)
        return 0.0f;

    const auto distance = k <= 0 ? 1 : std::min (k, line.length - 2);
    return line.at (wrapIndex (line.writeIndex - distance, line.length));
}

float ReverbNetwork::readLinear (const Ring& line, float d) const noexcept
{
    if (line.length <= 3 || line.samples == nullptr)
        return 0.0f;

    const auto delay = std::min (static_cast<float> (line.length - 2), std::max (1.0f, d));
    const auto p = wrapPosition (static_cast<float> (line.writeIndex) - delay, line.length);
    const auto i = std::min (static_cast<std::int32_t> (p), line.length - 1);
    const auto f = p - static_cast<float> (i);
    const auto a = line.at (i);
    return a + (line.at (wrapIndex (i + 1, line.length)) - a) * f;
}

// Catmull-Rom between the two samples around the delay.
float ReverbNetwork::readCubic (const Ring& line, float d) const noexcept
{
    if (line.length <= 5)
        return readLinear (line, d);
    if (line.samples == nullptr)
        return 0.0f;

    const auto delay = std::min (static_cast<float> (line.length - 3), std::max (1.0f, d));
    const auto p = wrapPosition (static_cast<float> (line.writeIndex) - delay, line.length);
    const auto i = std::min (static_cast<std::int32_t> (p), line.length - 1);
    const auto f = p - static_cast<float> (i);

    const auto y0 = line.at (wrapIndex (i - 1, line.length));
    const auto y1 = line.at (i);
    const auto y2 = line.at (wrapIndex (i + 1, line.length));
    const auto y3 = line.at (wrapIndex (i + 2, line.length));
    return y1 + f * (0.5f * (y2 - y0) + f * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + f * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

float ReverbNetwork::readLine (std::int32_t i, float delay) const noexcept
{
    const auto line = lineRing (idx (i));
    auto d = delay;

    switch (static_cast<ReverbReadMode> (readmode))
    {
        case ReverbReadMode::nearest:          return readNearest (line, static_cast<std::int32_t> (d + 0.5f));
        case ReverbReadMode::quantizedHalf:    d = static_cast<float> (nearestInt (2.0f * d)) / 2.0f; break;
        case ReverbReadMode::quantizedQuarter: d = static_cast<float> (nearestInt (4.0f * d)) / 4.0f; break;
        case ReverbReadMode::linear:
        case ReverbReadMode::cubic:
        default: break;
    }

    const auto whole = nearestInt (d);
    if (std::abs (d - static_cast<float> (whole)) < wholeDelayTolerance)
        return readNearest (line, whole);

    return static_cast<ReverbReadMode> (readmode) == ReverbReadMode::cubic ? readCubic (line, d) : readLinear (line, d);
}

void ReverbNetwork::processPredelay (float& left, float& right) noexcept
{
    auto& p = predelayRing;
    if (p.length <= 3 || p.samples == nullptr)
        return;

    const auto inLeft = left, inRight = right;
    const auto d = predelaySamples;

    if (d < 0.0f || std::min (static_cast<float> (p.length - 2), d) <= 0.0001f)
    {
        // No delay: straight through (the buffer still fills).
    }
    else if (d < 1.0f)
    {
        const auto previous = p.writeIndex == 0 ? p.length - 1 : p.writeIndex - 1;
        left = inLeft + (p.at (previous) - inLeft) * d;
        right = inRight + (p.at (previous, predelayRight) - inRight) * d;
    }
    else
    {
        const auto delay = std::min (static_cast<float> (p.length - 2), d);
        const auto position = wrapPosition (static_cast<float> (p.writeIndex) - delay, p.length);
        const auto i = std::min (static_cast<std::int32_t> (position), p.length - 1);
        const auto f = position - static_cast<float> (i);
        const auto next = wrapIndex (i + 1, p.length);
        left = p.at (i) + (p.at (next) - p.at (i)) * f;
        right = p.at (i, predelayRight) + (p.at (next, predelayRight) - p.at (i, predelayRight)) * f;
    }

    p.samples[p.writeIndex] = inLeft;
    predelayRight[p.writeIndex] = inRight;
    p.advance();
}

void ReverbNetwork::updateModulation() noexcept
{
    const auto depth = moddepth;
    const auto fading = depth <= modulationEpsilon;
    const auto n = idx (lineCount);
    auto& line = perLine;

    // Each line's target: a new random one when its hold ends, else the last one within the range.
    std::size_t k = 0;
#if defined(__SSE2__)
    // Four lines at a time while none of them ends its hold (most samples).
    if (! fading)
    {
        const auto low = FloatLanes::all (modbias == 1 ? 0.0f : -depth);
        const auto high = FloatLanes::all (modbias == 2 ? 0.0f : depth);
        const auto two = _mm_set1_epi32 (2);

        for (; k + 4 <= n; k += 4)
        {
            auto* counters = reinterpret_cast<__m128i*> (&line.holdCounter[k]);
            const auto hold = _mm_loadu_si128 (counters);
            if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (two, hold)) != 0)
                break;

            _mm_storeu_si128 (counters, _mm_sub_epi32 (hold, _mm_set1_epi32 (1)));
            laneClamp (FloatLanes::load (&line.modTarget[k]), low, high).store (&line.modTarget[k]);
        }
    }
#endif

    for (; k < n; ++k)
    {
        if (fading)
        {
            line.modTarget[k] = 0.0f;
        }
        else if (line.holdCounter[k] <= 1)
        {
            drawModulationTarget (k, depth);
        }
        else
        {
            --line.holdCounter[k];
            line.modTarget[k] = std::clamp (line.modTarget[k], modbias == 1 ? 0.0f : -depth, modbias == 2 ? 0.0f : depth);
        }
    }

    // The offsets glide toward their targets (toward 0 while fading), all lines at once.
    auto levels = FloatLanes::all (0.0f);
    float level = 0.0f;

    forEachLane (n, [&] (std::size_t i, auto width)
    {
        using Lanes = decltype (width);
        const auto zero = lanesOf<Lanes> (0.0f);
        const auto rate = lanesAt<Lanes> (&line.modRate[i]);
        auto offset = lanesAt<Lanes> (&line.modOffset[i]);
        auto target = lanesAt<Lanes> (&line.modTarget[i]);

        const auto goal = fading ? zero : target;
        const auto moved = laneChoose (laneLess (offset, goal), laneMin (goal, offset + rate), laneMax (goal, offset - rate));
        if (fading)
            offset = laneChoose (laneLess (zero, rate), moved, zero);   // a rate <= 0 stops at once
        else
            offset = laneChoose (laneLess (zero, rate), moved, offset);

        const auto low = lanesAt<Lanes> (&line.modLow[i]);
        const auto high = laneMax (low, lanesAt<Lanes> (&line.modHigh[i]));
        target = laneClamp (target, low, high);
        offset = laneClamp (offset, low, high);
        storeLanes (&line.modTarget[i], target);
        storeLanes (&line.modOffset[i], offset);

        // The largest offset matters only while the modulation fades out: it says when it ends.
        if (! fading)
            return;
        if constexpr (std::is_same_v<Lanes, float>)
            level = std::max (level, std::abs (offset));
        else
            levels = laneMax (levels, laneAbs (offset));
    });

    modulationActive = ! fading || std::max (level, levels.largest()) > modulationAudible;
}

void ReverbNetwork::drawModulationTarget (std::size_t k, float depth) noexcept
{
    auto& line = perLine;
    auto x = line.rngState[k] != 0 ? line.rngState[k] : seed + lineSeedStep * static_cast<std::uint32_t> (k + 1) + 1u;
    x = xorshift32 (x);
    line.rngState[k] = x;
    const auto r = static_cast<float> (x >> 8) / 16777216.0f;

    if (modbias == 0)
        line.modTarget[k] = -depth + 2.0f * depth * r;
    else if (modbias == 1)
        line.modTarget[k] = depth * r;
    else
        line.modTarget[k] = -depth + depth * r;

    line.holdCounter[k] = line.modHold[k];
}

// `updateModulation` line by line, for the plain form.
void ReverbNetwork::updateModulationLineByLine() noexcept
{
    const auto depth = moddepth;
    float level = 0.0f;
    auto& line = perLine;

    for (std::int32_t i = 0; i < lineCount; ++i)
    {
        const auto k = idx (i);

        if (depth <= modulationEpsilon)
        {
            // Fading out.
            line.modTarget[k] = 0.0f;
            line.modOffset[k] = line.modRate[k] <= 0.0f ? 0.0f : moveToward (line.modOffset[k], 0.0f, line.modRate[k]);
        }
        else
        {
            const auto low = modbias == 1 ? 0.0f : -depth;
            const auto high = modbias == 2 ? 0.0f : depth;

            if (line.holdCounter[k] <= 1)
            {
                drawModulationTarget (k, depth);
            }
            else
            {
                --line.holdCounter[k];
                line.modTarget[k] = std::clamp (line.modTarget[k], low, high);
            }

            if (line.modRate[k] > 0.0f)
                line.modOffset[k] = moveToward (line.modOffset[k], line.modTarget[k], line.modRate[k]);
        }

        line.modTarget[k] = std::clamp (line.modTarget[k], line.modLow[k], std::max (line.modLow[k], line.modHigh[k]));
        line.modOffset[k] = std::clamp (line.modOffset[k], line.modLow[k], std::max (line.modLow[k], line.modHigh[k]));
        level = std::max (level, std::abs (line.modOffset[k]));
    }

    modulationActive = depth > modulationEpsilon || level > modulationAudible;
}

// The start of a sample, alike in both forms: the input through the predelay, split into mid and
// side. False when the network is silent (the outputs are then 0).
bool ReverbNetwork::enterSample (float in1, float in2, float& mid, float& side, float& out1, float& out2) noexcept
{
    if (lineCount <= 0 || linesMissing)
    {
        out1 = out2 = 0.0f;
        return false;
    }

    auto left = finiteOrZero (in1), right = finiteOrZero (in2);
    processPredelay (left, right);
    mid = (left + right) * 0.5f;
    side = (left - right) * 0.5f;
    return true;
}

bool ReverbNetwork::stepModulation (bool lineByLine) noexcept
{
    const bool modulated = moddepth > modulationEpsilon || modulationActive;
    if (modulated && lineByLine)
        updateModulationLineByLine();
    else if (modulated)
        updateModulation();
    return modulated;
}

//==============================================================================
// The network in passes, each over every line at once. The sums of the matrix product add their
// terms in the plain form's order, and both forms sum the output taps four lines apart
// (`sumInFourLanes`), so the samples are the same bit for bit.

void ReverbNetwork::readLines (bool modulated) noexcept
{
    switch (static_cast<ReverbReadMode> (readmode))
    {
        case ReverbReadMode::nearest:          readLinesIn<ReverbReadMode::nearest> (modulated); break;
        case ReverbReadMode::quantizedHalf:    readLinesIn<ReverbReadMode::quantizedHalf> (modulated); break;
        case ReverbReadMode::quantizedQuarter: readLinesIn<ReverbReadMode::quantizedQuarter> (modulated); break;
        case ReverbReadMode::cubic:            readLinesIn<ReverbReadMode::cubic> (modulated); break;
        case ReverbReadMode::linear:
        default:                               readLinesIn<ReverbReadMode::linear> (modulated); break;
    }
}

// `readLine` for line k, with the read mode fixed and the line's length known to be at least the
// shortest a layout gives (so none of the short-line cases apply): the position wraps with one
// step each way, as it can only lie within one length of the line.
template <ReverbReadMode mode>
float ReverbNetwork::readOne (std::size_t k, float d) const noexcept
{
    const auto line = lineRing (k);
    const auto n = line.length;
    const auto nearestTap = [&line, n] (std::int32_t distance)
    {
        const auto i = line.writeIndex - (distance <= 0 ? 1 : std::min (distance, n - 2));
        return line.at (i < 0 ? i + n : i);
    };

    if constexpr (mode == ReverbReadMode::nearest)
        return nearestTap (static_cast<std::int32_t> (d + 0.5f));
    else if constexpr (mode == ReverbReadMode::quantizedHalf)
        d = static_cast<float> (nearestInt (2.0f * d)) / 2.0f;
    else if constexpr (mode == ReverbReadMode::quantizedQuarter)
        d = static_cast<float> (nearestInt (4.0f * d)) / 4.0f;

    const auto whole = nearestInt (d);
    if (std::abs (d - static_cast<float> (whole)) < wholeDelayTolerance)
        return nearestTap (whole);

    constexpr auto cubic = mode == ReverbReadMode::cubic;
    const auto length = static_cast<float> (n);
    const auto delay = std::min (static_cast<float> (n - (cubic ? 3 : 2)), std::max (1.0f, d));
    auto p = static_cast<float> (line.writeIndex) - delay;
    p = p < 0.0f ? p + length : p;
    p = p >= length ? p - length : p;
    const auto i = std::min (static_cast<std::int32_t> (p), n - 1);
    const auto f = p - static_cast<float> (i);
    const auto y1 = line.at (i);
    const auto y2 = line.at (i + 1 >= n ? i + 1 - n : i + 1);

    if constexpr (cubic)
    {
        const auto y0 = line.at (i == 0 ? n - 1 : i - 1);
        const auto y3 = line.at (i + 2 >= n ? i + 2 - n : i + 2);
        return y1 + f * (0.5f * (y2 - y0) + f * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + f * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
    }
    else
    {
        return y1 + (y2 - y1) * f;
    }
}

template <ReverbReadMode mode>
void ReverbNetwork::readLinesIn (bool modulated) noexcept
{
    const auto n = idx (lineCount);
    std::size_t k = 0;

#if defined(__SSE2__)
    // Four lines at a time: the delays, positions, taps and interpolation in lanes, the samples
    // fetched one by one. Every active line has the same length. A line whose delay is whole
    // takes its nearest sample instead of the interpolation.
    if constexpr (mode != ReverbReadMode::nearest)
    {
        constexpr auto cubic = mode == ReverbReadMode::cubic;
        const auto lineLength = rings.length;
        const auto length = _mm_set1_ps (static_cast<float> (lineLength));
        const auto lengths = _mm_set1_epi32 (lineLength);
        const auto lastIndex = _mm_set1_epi32 (lineLength - 1);
        const auto longestDelay = _mm_set1_ps (static_cast<float> (lineLength - (cubic ? 3 : 2)));
        const auto one = _mm_set1_ps (1.0f);
        const auto zero = _mm_setzero_ps();

        // The integer nearest to each lane, halves away from zero, as `nearestInt`.
        const auto nearest = [] (__m128 x)
        {
            const auto whole = _mm_cvttps_epi32 (x);
            const auto fraction = _mm_sub_ps (x, _mm_cvtepi32_ps (whole));
            const auto up = _mm_castps_si128 (_mm_cmpge_ps (fraction, _mm_set1_ps (0.5f)));
            const auto down = _mm_castps_si128 (_mm_cmple_ps (fraction, _mm_set1_ps (-0.5f)));
            return _mm_add_epi32 (_mm_sub_epi32 (whole, up), down);   // a set mask is -1
        };
        const auto choose = [] (__m128 mask, __m128 ifSet, __m128 otherwise)
        {
            return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
        };
        const auto wrapUp = [&lengths] (__m128i i)   // i - length where i >= length
        {
            const auto over = _mm_cmpgt_epi32 (lengths, i);
            return _mm_sub_epi32 (i, _mm_andnot_si128 (over, lengths));
        };

        for (; k + 4 <= n; k += 4)
        {
            auto d = _mm_loadu_ps (&perLine.baseReadDelay[k]);
            if (modulated)
                d = _mm_add_ps (d, _mm_mul_ps (_mm_loadu_ps (&perLine.modOffset[k]), _mm_set1_ps (samplesPerMs)));
            else
                d = _mm_add_ps (d, zero);
            _mm_storeu_ps (&perLine.readDelay[k], d);

            if constexpr (mode == ReverbReadMode::quantizedHalf)
                d = _mm_div_ps (_mm_cvtepi32_ps (nearest (_mm_mul_ps (_mm_set1_ps (2.0f), d))), _mm_set1_ps (2.0f));
            else if constexpr (mode == ReverbReadMode::quantizedQuarter)
                d = _mm_div_ps (_mm_cvtepi32_ps (nearest (_mm_mul_ps (_mm_set1_ps (4.0f), d))), _mm_set1_ps (4.0f));

            const auto whole = nearest (d);
            const auto distance = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_sub_ps (d, _mm_cvtepi32_ps (whole)));
            const auto wholeLanes = _mm_movemask_ps (_mm_cmplt_ps (distance, _mm_set1_ps (wholeDelayTolerance)));
            const auto writeIndices = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&rings.writeIndex[k]));

            // A whole delay reads the one sample that many steps back (at least 1, at most
            // length - 2), as `readOne` does.
            alignas (16) std::int32_t atWhole[4];
            if (wholeLanes != 0)
            {
                const auto positive = _mm_cmpgt_epi32 (whole, _mm_setzero_si128());
                const auto longest = _mm_set1_epi32 (lineLength - 2);
                const auto tooFar = _mm_cmpgt_epi32 (whole, longest);
                const auto held = _mm_or_si128 (_mm_and_si128 (tooFar, longest), _mm_andnot_si128 (tooFar, whole));
                const auto steps = _mm_or_si128 (_mm_and_si128 (positive, held), _mm_andnot_si128 (positive, _mm_set1_epi32 (1)));
                const auto back = _mm_sub_epi32 (writeIndices, steps);
                _mm_store_si128 (reinterpret_cast<__m128i*> (atWhole),
                                 _mm_add_epi32 (back, _mm_and_si128 (_mm_cmplt_epi32 (back, _mm_setzero_si128()), lengths)));
            }

            if (wholeLanes == 0xF)
            {
                for (std::size_t j = 0; j < 4; ++j)
                    perLine.raw[k + j] = lineAt (k + j, atWhole[j]);
                continue;
            }

            const auto delay = _mm_min_ps (_mm_max_ps (d, one), longestDelay);
            auto p = _mm_sub_ps (_mm_cvtepi32_ps (writeIndices), delay);
            p = choose (_mm_cmplt_ps (p, zero), _mm_add_ps (p, length), p);
            p = choose (_mm_cmpge_ps (p, length), _mm_sub_ps (p, length), p);
            auto i = _mm_cvttps_epi32 (p);
            const auto beyond = _mm_cmpgt_epi32 (i, lastIndex);
            i = _mm_or_si128 (_mm_and_si128 (beyond, lastIndex), _mm_andnot_si128 (beyond, i));
            const auto f = _mm_sub_ps (p, _mm_cvtepi32_ps (i));

            const auto starts = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&rings.start[k]));
            const auto filled = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&rings.filled[k]));
            const auto taps = [this, starts, filled, writeIndices, written = everyLineWritten] (__m128i at)
            {
                return reverbLineTaps (lineBlock, at, starts, filled, writeIndices, written);
            };
            const auto a = taps (i), b = taps (wrapUp (_mm_add_epi32 (i, _mm_set1_epi32 (1))));
            __m128 raw;
            if constexpr (cubic)
            {
                const auto first = _mm_cmpeq_epi32 (i, _mm_setzero_si128());
                const auto before = _mm_sub_epi32 (i, _mm_set1_epi32 (1));
                const auto c = taps (_mm_or_si128 (_mm_and_si128 (first, lastIndex), _mm_andnot_si128 (first, before)));
                const auto e = taps (wrapUp (_mm_add_epi32 (i, _mm_set1_epi32 (2))));
                const auto half = _mm_set1_ps (0.5f);
                // y1 + f (0.5 (y2 - y0) + f (y0 - 2.5 y1 + 2 y2 - 0.5 y3 + f (0.5 (y3 - y0) + 1.5 (y1 - y2))))
                const auto inner = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (e, c)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (a, b)));
                const auto middle = _mm_add_ps (_mm_sub_ps (_mm_add_ps (_mm_sub_ps (c, _mm_mul_ps (_mm_set1_ps (2.5f), a)), _mm_mul_ps (_mm_set1_ps (2.0f), b)),
                                                            _mm_mul_ps (half, e)),
                                                 _mm_mul_ps (f, inner));
                const auto outer = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (b, c)), _mm_mul_ps (f, middle));
                raw = _mm_add_ps (a, _mm_mul_ps (f, outer));
            }
            else
            {
                raw = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), f));
            }
            // In the quantised modes a delay is whole about every other sample, and a whole
            // lane's sample is then one of the two taps just read: it is picked in lanes, and
            // only a lane whose sample lies elsewhere is fetched on its own. (The other modes
            // meet a whole delay seldom and fetch every whole lane on its own.)
            constexpr auto pickWhole = mode == ReverbReadMode::quantizedHalf || mode == ReverbReadMode::quantizedQuarter;
            auto fetchWhole = pickWhole ? 0 : wholeLanes;
            if (pickWhole && wholeLanes != 0)
            {
                const auto wholeMask = _mm_cmplt_ps (distance, _mm_set1_ps (wholeDelayTolerance));
                const auto wholeAt = _mm_load_si128 (reinterpret_cast<const __m128i*> (atWhole));
                const auto isA = _mm_castsi128_ps (_mm_cmpeq_epi32 (wholeAt, i));
                const auto isB = _mm_castsi128_ps (_mm_cmpeq_epi32 (wholeAt, wrapUp (_mm_add_epi32 (i, _mm_set1_epi32 (1)))));
                fetchWhole = _mm_movemask_ps (_mm_andnot_ps (_mm_or_ps (isA, isB), wholeMask));
                raw = choose (wholeMask, choose (isA, a, b), raw);
            }
            _mm_storeu_ps (&perLine.raw[k], raw);

            for (std::size_t j = 0; fetchWhole != 0 && j < 4; ++j)
                if ((fetchWhole & (1 << j)) != 0)
                    perLine.raw[k + j] = lineAt (k + j, atWhole[j]);
        }
    }
#endif

    for (; k < n; ++k)
    {
        const auto d = perLine.baseReadDelay[k] + (modulated ? perLine.modOffset[k] * samplesPerMs : 0.0f);
        perLine.readDelay[k] = d;
        perLine.raw[k] = readOne<mode> (k, d);
    }
}

void ReverbNetwork::filterLines() noexcept
{
    const auto n = idx (lineCount);

    if (! filtersOn)
    {
        std::copy_n (perLine.raw.begin(), n, perLine.filtered.begin());
        return;
    }

    forEachLane (n, [this] (std::size_t i, auto width)
    {
        using Lanes = decltype (width);
        const auto raw = lanesAt<Lanes> (&perLine.raw[i]);
        const auto low = zeroNonFinite (lanesAt<Lanes> (&perLine.lowState[i]) + (raw - lanesAt<Lanes> (&perLine.lowState[i])) * lanesOf<Lanes> (lowCoef));
        const auto high = zeroNonFinite (lanesAt<Lanes> (&perLine.highState[i]) + (raw - lanesAt<Lanes> (&perLine.highState[i])) * lanesOf<Lanes> (highCoef));
        storeLanes (&perLine.lowState[i], low);
        storeLanes (&perLine.highState[i], high);
        storeLanes (&perLine.filtered[i], raw + lanesOf<Lanes> (lowGain - 1.0f) * low + lanesOf<Lanes> (highGain - 1.0f) * (raw - high));
    });
}

void ReverbNetwork::mixLines() noexcept
{
    const auto n = idx (lineCount);

    if (isHouseholder)
    {
        // Every householder weight is 1: a reflection about the all-ones vector.
        float sum = 0.0f;
        for (std::size_t j = 0; j < n; ++j)
            sum += perLine.filtered[j];
        const auto scaled = 2.0f / static_cast<float> (lineCount) * sum;

        forEachLane (n, [this, scaled] (std::size_t i, auto width)
        {
            using Lanes = decltype (width);
            storeLanes (&perLine.mixed[i], lanesOf<Lanes> (scaled) - lanesAt<Lanes> (&perLine.filtered[i]));
        });
        return;
    }

    // Row i's sum over the columns in order, four rows at a time and every group of rows at
    // once: the groups' sums are independent, so the adder never waits for its previous term.
    switch ((n + 3) / 4)
    {
        case 1:  mixRowGroups (std::make_index_sequence<1> {}); break;
        case 2:  mixRowGroups (std::make_index_sequence<2> {}); break;
        case 3:  mixRowGroups (std::make_index_sequence<3> {}); break;
        case 4:  mixRowGroups (std::make_index_sequence<4> {}); break;
        case 5:  mixRowGroups (std::make_index_sequence<5> {}); break;
        case 6:  mixRowGroups (std::make_index_sequence<6> {}); break;
        case 7:  mixRowGroups (std::make_index_sequence<7> {}); break;
        default: mixRowGroups (std::make_index_sequence<8> {}); break;
    }
}

// The matrix product over as many groups of four rows as `group` counts, each group's sum a
// value of its own (kept in a register). The rows past the line count (up to the next multiple
// of four, within the arrays' room for every line) are computed and not read.
template <std::size_t... group>
void ReverbNetwork::mixRowGroups (std::index_sequence<group...>) noexcept
{
    static_assert (sizeof... (group) * 4 <= reverbMaximumLines);
    const auto n = idx (lineCount);

    FloatLanes sums[] = { (static_cast<void> (group), FloatLanes::all (0.0f))... };

    for (std::size_t j = 0; j < n; ++j)
    {
        const auto value = FloatLanes::all (perLine.filtered[j]);
        const auto* column = matrixColumns[j].data();
        ((sums[group] = sums[group] + FloatLanes::load (column + 4 * group) * value), ...);
    }

    (sums[group].store (&perLine.mixed[4 * group]), ...);
}

void ReverbNetwork::leaveSample (float mid, float side, float& out1, float& out2) noexcept
{
    const auto n = idx (lineCount);

    // Lines i.. (four or one, as `Lanes` is wide): what they are written, and their terms of the
    // three output sums (the taps).
    struct Taps { FloatLanes a, s, x; };
    const auto linesAt = [&] (std::size_t i, auto width)
    {
        using Lanes = decltype (width);
        const auto outputGain = lanesAt<Lanes> (&perLine.outputDecayGain[i]);
        const auto weighted = lanesAt<Lanes> (&perLine.raw[i]) * outputGain;
        const auto injected = (lanesAt<Lanes> (&io.midIn[i]) * lanesOf<Lanes> (mid) + lanesAt<Lanes> (&io.sideIn[i]) * lanesOf<Lanes> (side))
                              * lanesOf<Lanes> (inputScale) * lanesAt<Lanes> (&perLine.inputDecayGain[i]);
        storeLanes (&stored[i], zeroNonFinite (injected + lanesAt<Lanes> (&perLine.feedbackGain[i]) * lanesAt<Lanes> (&perLine.mixed[i])));
        struct { Lanes a, s, x; } taps { weighted * lanesAt<Lanes> (&io.midOut[i]), weighted * lanesAt<Lanes> (&io.sideOut[i]),
                                         lanesAt<Lanes> (&perLine.mixed[i]) * outputGain * lanesAt<Lanes> (&io.midOut[i]) };
        return taps;
    };

    // The taps summed as `sumInFourLanes` sums them: four lines apart in lanes, kept in
    // registers, the lanes joined, then the lines past the last four in order.
    Taps sums { FloatLanes::all (0.0f), FloatLanes::all (0.0f), FloatLanes::all (0.0f) };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto taps = linesAt (i, FloatLanes {});
        sums = { sums.a + taps.a, sums.s + taps.s, sums.x + taps.x };
    }

    const auto joined = [] (FloatLanes v)
    {
        alignas (16) float lane[4];
        v.store (lane);
        return (lane[0] + lane[1]) + (lane[2] + lane[3]);
    };
    auto a = joined (sums.a), s = joined (sums.s), x = joined (sums.x);
    for (; i < n; ++i)
    {
        const auto taps = linesAt (i, 0.0f);
        a += taps.a;
        s += taps.s;
        x += taps.x;
    }

    const auto b = a + tapMix * x;
    const auto w = wideningGain * panmod * s;
    // An input near the float limit could sum past it; what leaves is always finite.
    out1 = finiteSampleOrZero (dryCoefficient * mid - outputScale * (b + w));
    out2 = finiteSampleOrZero (dryCoefficient * mid - outputScale * (b - w));

    if (rings.length == 0)
        return;

    std::size_t k = 0;
#if defined(__SSE2__)
    // Four lines at a time: the stores, and the write indices stepping on (a line that wraps
    // has been written all round).
    const auto lengths = _mm_set1_epi32 (rings.length);
    for (; k + 4 <= n; k += 4)
    {
        auto* writeIndices = reinterpret_cast<__m128i*> (&rings.writeIndex[k]);
        auto* filled = reinterpret_cast<__m128i*> (&rings.filled[k]);
        const auto at = _mm_loadu_si128 (writeIndices);

        alignas (16) std::int32_t slot[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (slot), _mm_add_epi32 (at, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&rings.start[k]))));
        for (std::size_t j = 0; j < 4; ++j)
            lineBlock[slot[j]] = stored[k + j];

        const auto next = _mm_add_epi32 (at, _mm_set1_epi32 (1));
        const auto inside = _mm_cmplt_epi32 (next, lengths);
        _mm_storeu_si128 (writeIndices, _mm_and_si128 (next, inside));
        if (! everyLineWritten)
            _mm_storeu_si128 (filled, _mm_or_si128 (_mm_loadu_si128 (filled), _mm_andnot_si128 (inside, _mm_set1_epi32 (-1))));
    }
#endif

    for (; k < n; ++k)
        writeLine (k, stored[k]);

    // Until every line has wrapped once (a fraction of a second after it was emptied), looked at
    // each time the first line wraps: once every line length, so at most one length late, and
    // on the very sample where lines emptied together with the first one wrap.
    if (! everyLineWritten && rings.writeIndex[0] == 0)
        everyLineWritten = std::all_of (rings.filled.begin(), rings.filled.begin() + rings.count, [] (std::int32_t f) { return f != 0; });
}

void ReverbNetwork::process (float in1, float in2, float& out1, float& out2) noexcept
{
    float mid = 0.0f, side = 0.0f;
    if (! enterSample (in1, in2, mid, side, out1, out2))
        return;

    readLines (stepModulation (false));
    filterLines();
    mixLines();
    leaveSample (mid, side, out1, out2);
}

//==============================================================================
void ReverbNetwork::processLineByLine (float in1, float in2, float& out1, float& out2) noexcept
{
    float mid = 0.0f, side = 0.0f;
    if (! enterSample (in1, in2, mid, side, out1, out2))
        return;

    const bool modulated = stepModulation (true);
    auto& line = perLine;

    for (std::int32_t i = 0; i < lineCount; ++i)
    {
        const auto k = idx (i);
        const auto d = line.baseReadDelay[k] + (modulated ? line.modOffset[k] * samplesPerMs : 0.0f);
        line.readDelay[k] = d;
        line.raw[k] = readLine (i, d);

        if (filtersOn)
        {
            line.lowState[k] = finiteSampleOrZero (line.lowState[k] + (line.raw[k] - line.lowState[k]) * lowCoef);
            line.highState[k] = finiteSampleOrZero (line.highState[k] + (line.raw[k] - line.highState[k]) * highCoef);
            line.filtered[k] = line.raw[k] + (lowGain - 1.0f) * line.lowState[k] + (highGain - 1.0f) * (line.raw[k] - line.highState[k]);
        }
        else
        {
            line.filtered[k] = line.raw[k];
        }
    }

    if (isHouseholder)
    {
        // Every householder weight is 1: a reflection about the all-ones vector.
        float sum = 0.0f;
        for (std::int32_t j = 0; j < lineCount; ++j)
            sum += line.filtered[idx (j)];
        const auto scaled = 2.0f / static_cast<float> (lineCount) * sum;
        for (std::int32_t i = 0; i < lineCount; ++i)
            line.mixed[idx (i)] = scaled - line.filtered[idx (i)];
    }
    else
    {
        for (std::int32_t i = 0; i < lineCount; ++i)
        {
            float sum = 0.0f;
            const auto& row = matrix[idx (i)];
            for (std::int32_t j = 0; j < lineCount; ++j)
                sum += row[idx (j)] * line.filtered[idx (j)];
            line.mixed[idx (i)] = sum;
        }
    }

    // The outputs' taps, summed four lines apart (they leave the loop, so the order touches no
    // line's state).
    ReverbVector tapA {}, tapS {}, tapX {};
    for (std::int32_t i = 0; i < lineCount; ++i)
    {
        const auto k = idx (i);
        tapA[k] = line.raw[k] * line.outputDecayGain[k] * io.midOut[k];
        tapS[k] = line.raw[k] * line.outputDecayGain[k] * io.sideOut[k];
        tapX[k] = line.mixed[k] * line.outputDecayGain[k] * io.midOut[k];
    }
    const auto a = sumInFourLanes (tapA.data(), idx (lineCount));
    const auto s = sumInFourLanes (tapS.data(), idx (lineCount));
    const auto x = sumInFourLanes (tapX.data(), idx (lineCount));

    const auto b = a + tapMix * x;
    const auto w = wideningGain * panmod * s;
    out1 = finiteSampleOrZero (dryCoefficient * mid - outputScale * (b + w));
    out2 = finiteSampleOrZero (dryCoefficient * mid - outputScale * (b - w));

    for (std::int32_t i = 0; i < lineCount; ++i)
    {
        const auto k = idx (i);
        if (lengthOf (k) == 0)
            continue;

        const auto injected = (io.midIn[k] * mid + io.sideIn[k] * side) * inputScale * line.inputDecayGain[k];
        writeLine (k, finiteSampleOrZero (injected + line.feedbackGain[k] * line.mixed[k]));
    }
}

} // namespace Quorvane::Nimbrel::Processors

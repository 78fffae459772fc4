#include "processors/pitch/PitchShiftVoice.h"

#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

// The arithmetic below is single precision except where a comment says otherwise, and each
// formula is evaluated in the order it is written: the recorded outputs of the tests depend on it.

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float pitchVoiceOutputGain = 0.92f;
    constexpr float pitchVoiceLargestFloat = 3.4028235e38f;
    constexpr float pitchVoiceExtremeCents = 4800.0f;

    // Times in ms scaled by 0.001 in single precision, as the voice's windows are measured.
    constexpr float pitchVoiceBaseSeconds = 3.0000002f;      // 3000 ms of ring before the extra delay
    constexpr float pitchVoiceStartSpanSeconds = 0.020000001f;
    constexpr float pitchVoiceShortestSpanSeconds = 0.008f;
    constexpr float pitchVoiceLongestSpanSeconds = 0.080000006f;
    constexpr float pitchVoiceTravelSeconds = 0.003f;

    [[nodiscard]] float pitchVoiceClamp (float value, float lowest, float highest) noexcept
    {
        return std::min (highest, std::max (lowest, value));
    }

    [[nodiscard]] float pitchVoiceRound (float value) noexcept { return pitchShiftRound (value); }

    [[nodiscard]] std::int64_t pitchVoiceNextPowerOfTwo (std::int64_t atLeast) noexcept
    {
        return static_cast<std::int64_t> (std::bit_ceil (static_cast<std::uint64_t> (std::max<std::int64_t> (atLeast, 1))));
    }

    // Ratio and shift amount for a shift in cents; beyond +-4800 cents exactly 16 or 1/16.
    void pitchVoiceRatioFor (float cents, float& ratio, float& shiftAmount) noexcept
    {
        if (cents < -pitchVoiceExtremeCents)
        {
            ratio = 0.0625f;
            shiftAmount = 1.0f;
            return;
        }

        if (cents > pitchVoiceExtremeCents)
        {
            ratio = 16.0f;
            shiftAmount = 1.0f;
            return;
        }

        ratio = std::exp2 (cents * 0.00083333335f);
        shiftAmount = ratio > 0.000001f ? std::min (1.0f, std::abs (std::log2 (ratio)) / 2.5f) : 1.0f;
    }

    [[nodiscard]] float pitchVoiceHistoryAt (const PitchShiftVoice& voice, std::int32_t stepsAgo) noexcept
    {
        if (stepsAgo > voice.historyCount)
            return 0.0f;
        return voice.history.get()[static_cast<std::size_t> ((voice.historyIndex - stepsAgo) & voice.historyMask)];
    }

    [[nodiscard]] float pitchVoiceRingLimit (const PitchShiftVoice& voice) noexcept
    {
        return static_cast<float> (voice.ring.size - 8);
    }

    // The period the window span is built from: the fallback F from the settings until the
    // tracker is confident (above 0.8), then blended toward the tracked period.
    [[nodiscard]] float pitchVoiceEffectivePeriod (PitchShiftVoice& voice, float shiftAmount, float confidence) noexcept
    {
        const float weight = pitchVoiceClamp ((confidence - 0.8f) * 5.0f, 0.0f, 1.0f);
        const float trackedKey = voice.periodValid ? voice.trackedPeriod : -1.0f;
        if (weight == voice.periodForWeight && shiftAmount == voice.periodForShift && trackedKey == voice.periodForTracked)
            return voice.periodWorkedOut;

        const float rate = static_cast<float> (voice.sampleRate);
        const float window = 0.001f * rate * (20.5f - 12.5f * shiftAmount);
        const float fallback = std::min (window, std::max (voice.minPeriod, voice.maxPeriod));
        const float period = voice.periodValid ? voice.trackedPeriod : fallback;
        const float tracked = std::min (window, std::max (voice.minPeriod, period));

        voice.periodForWeight = weight;
        voice.periodForShift = shiftAmount;
        voice.periodForTracked = trackedKey;
        voice.periodWorkedOut = std::lerp (fallback, tracked, weight);
        return voice.periodWorkedOut;
    }

    // The window span for the effective period: a whole number of periods, 8 .. 80 ms, smoothed.
    [[nodiscard]] float pitchVoiceAnalysisSpan (PitchShiftVoice& voice, float period, float driftMagnitude) noexcept
    {
        const float shortest = voice.shortestSpan;
        const float longest = voice.longestSpan;
        const float travel = voice.travelSpan;

        std::int32_t periods = 16;
        for (std::int32_t n = 2; n <= 15; ++n)
        {
            if (static_cast<float> (n) * period >= shortest)
            {
                periods = n;
                break;
            }
        }

        const float target = std::min (longest, std::max (std::max (shortest, static_cast<float> (periods) * period),
                                                          travel * driftMagnitude));

        if (! voice.spanSmoothed)
        {
            voice.spanSmoothed = true;
            voice.smoothedSpan = target;
        }
        else
        {
            voice.smoothedSpan += (target - voice.smoothedSpan) * 0.003f;
        }

        return std::min (longest, std::max (shortest, voice.smoothedSpan));
    }

    // The radius (samples) and the compare length of a landing search for the effective period.
    [[nodiscard]] float pitchVoiceSearchRadius (const PitchShiftVoice& voice, float period) noexcept
    {
        const float rate = static_cast<float> (voice.ring.sampleRate);
        return std::max (std::max (0.0f, pitchVoiceRound (0.0015f * rate)), pitchVoiceRound (0.75f * period));
    }

    [[nodiscard]] std::int32_t pitchVoiceCompareLength (const PitchShiftVoice& voice) noexcept
    {
        const auto sixMs = static_cast<std::int32_t> (pitchVoiceRound (0.006f * static_cast<float> (voice.ring.sampleRate)));
        return sixMs <= 63 ? 16 : std::min (PitchShiftSpliceSearch::longestCompare, sixMs / 4);
    }

    // The steps after the one in which the head reaches the edge that a search with this period
    // may still need: the reads of its candidates (a coarse pass over twice the radius in steps of
    // 4, 9 fine, 17 sub-sample and 1 for continuity at most, each of N + 2 reads) over the reads of
    // one step. The window keeps that much more room, so that the head never runs out of ring
    // while the search ends.
    [[nodiscard]] float pitchVoiceSearchStepsFor (const PitchShiftVoice& voice, float searchRadius) noexcept
    {
        const auto compareLength = static_cast<std::int64_t> (pitchVoiceCompareLength (voice));
        const auto radius = static_cast<std::int64_t> (searchRadius);
        const auto reads = (radius / 2 + 2 + 9 + 17 + 1) * (compareLength + 2);
        const auto perStep = static_cast<std::int64_t> (voice.searchReadsPerStep);
        return static_cast<float> ((reads + perStep - 1) / perStep - 1);
    }

    // The same figure, worked out again only when the radius has moved (the voice's setup forgets
    // the last one): the division would otherwise run in every step.
    [[nodiscard]] float pitchVoiceSearchSteps (PitchShiftVoice& voice, float period) noexcept
    {
        if (voice.searchReadsPerStep <= 0)
            return 0.0f;

        if (period != voice.searchStepsPeriod)
        {
            voice.searchStepsPeriod = period;
            const float radius = pitchVoiceSearchRadius (voice, period);
            if (radius != voice.searchStepsRadius)
            {
                voice.searchStepsRadius = radius;
                voice.searchStepsForRadius = pitchVoiceSearchStepsFor (voice, radius);
            }
        }

        return voice.searchStepsForRadius;
    }

    // A read of the ring as it stood when the search began. The steps since have written only the
    // slots at the far end of the ring, which a search reaches only when the window was pushed
    // there (storage shorter than the rate asks for); such a read may then see newer samples.
    [[nodiscard]] float pitchVoiceSearchRead (const PitchShiftVoice& voice, const PitchShiftSpliceSearch& search, float delay) noexcept
    {
        return voice.ring.readCubicClampedAt (search.writeIndex, search.written, pitchVoiceClamp (delay, 4.0f, search.limit));
    }

    // The cost of a candidate is the normalised squared difference between the recent output and
    // what a head now at the candidate's delay q played, the slope at the joint included, with a
    // very small pull toward the target. The output of k steps ago is compared with what the
    // candidate head played k steps ago, at q + k x ratio: the head now at q plays the sample of
    // this step, so pairing the previous output with it would land every splice one sample late
    // and replay that sample, which pulls the pitch flat by about one sample per splice.
    [[nodiscard]] float pitchVoiceCostFrom (const PitchShiftSpliceSearch& search, float q, float candidateEnergy, float difference,
                                            float slopeNew) noexcept
    {
        const float slopeDifference = search.slopeOld - slopeNew;
        const float distance = q - search.target;
        return (difference + slopeDifference * slopeDifference) / (std::sqrt ((candidateEnergy + slopeNew * slopeNew) * search.energy) + 0.000000001f)
               + 0.00000001f * (distance * distance);
    }

    // One candidate's sums run over up to `reads` more samples; true once its cost is known (in
    // `search.candidateCost`). The sums are added in the same order however the reads are spread.
    // A cost worked out ahead only counts its reads here, as they would have been made.
    [[nodiscard]] bool pitchVoiceContinueCost (const PitchShiftVoice& voice, PitchShiftSpliceSearch& search, std::int32_t& reads) noexcept
    {
        const float q = search.candidateDelay;
        const float ratio = search.ratio;
        const std::int32_t end = static_cast<std::int32_t> (std::min<std::int64_t> (search.compareLength,
                                                                                    static_cast<std::int64_t> (search.compared) + reads));
        reads -= end - search.compared;

        if (search.costKnown)
        {
            search.compared = end;
            if (end < search.compareLength)
                return false;
            reads -= 2;
            return true;
        }

        float candidateEnergy = search.candidateEnergy;
        float difference = search.candidateDifference;
        std::int32_t j = search.compared;

        // Four reads at a time; the sums still take them one by one, in order.
        for (; j + 4 <= end; j += 4)
        {
            float delays[4], values[4];
            for (std::int32_t k = 0; k < 4; ++k)
                delays[k] = pitchVoiceClamp (q + static_cast<float> (j + k + 1) * ratio, 4.0f, search.limit);
            voice.ring.readCubicClampedAt4 (search.writeIndex, search.written, delays, values);

            for (std::int32_t k = 0; k < 4; ++k)
            {
                const float v = values[k];
                const float h = search.recent[static_cast<std::size_t> (j + k)];
                candidateEnergy += v * v;
                difference += (h - v) * (h - v);
            }
        }

        for (; j < end; ++j)
        {
            const float v = pitchVoiceSearchRead (voice, search, q + static_cast<float> (j + 1) * ratio);
            const float h = search.recent[static_cast<std::size_t> (j)];
            candidateEnergy += v * v;
            difference += (h - v) * (h - v);
        }
        search.candidateEnergy = candidateEnergy;
        search.candidateDifference = difference;
        search.compared = end;

        if (end < search.compareLength)
            return false;

        reads -= 2;
        const float slopeNew = pitchVoiceSearchRead (voice, search, q + 1.0f) - pitchVoiceSearchRead (voice, search, q - 1.0f);
        search.candidateCost = pitchVoiceCostFrom (search, q, candidateEnergy, difference, slopeNew);
        return true;
    }

    // The costs of four candidates at delays `q`, each lane the same to the bit as
    // `pitchVoiceContinueCost` working that candidate out alone: a lane runs one candidate's sums
    // in the same order, so only the candidates, not the samples of a sum, stand side by side.
    // The reads are those of the ring as it stands now.
    void pitchVoiceLaneCosts (const PitchShiftVoice& voice, const PitchShiftSpliceSearch& search, const float (&q)[4], float (&costs)[4]) noexcept
    {
        alignas (16) float energies[4], differences[4], slopes[4];
#if defined(__SSE2__)
        const auto& ring = voice.ring;
        const auto delays = _mm_loadu_ps (q);
        const auto nearest = _mm_set1_ps (4.0f);
        const auto farthest = _mm_set1_ps (search.limit);
        // pitchVoiceClamp (d, 4, limit) is std::min (limit, std::max (4, d)): maxps (d, 4), then minps (., limit).
        const auto clamped = [&] (__m128 d) { return _mm_min_ps (_mm_max_ps (d, nearest), farthest); };

        // Where every read of the four lies on one side of the ring's start, in slots written
        // since the restart (nearly always), the reads need no wrap or age checks, and within the
        // ring's bounds no clamp either. The range of the reads is bounded with a margin for the
        // rounding of q + (j + 1) x ratio.
        const auto [nearestQ, farthestQ] = std::minmax_element (std::begin (q), std::end (q));
        const double shallowest = static_cast<double> (*nearestQ) - 1.0 - 0.001;
        const double deepest = (static_cast<double> (*farthestQ) + static_cast<double> (search.compareLength + 1) * std::max (static_cast<double> (search.ratio), 1.0))
                                   * (1.0 + 1.0e-6)
                               + 2.0;
        using LanesAt = PitchShiftBuffer::LanesAt;
        const auto at = deepest <= static_cast<double> (search.limit) ? ring.lanesAtFor (search.writeIndex, search.written, shallowest, deepest)
                                                                        : LanesAt::anywhere;

        auto energy = _mm_set1_ps (0.000000001f);
        auto difference = _mm_setzero_ps();
        const auto sums = [&] (auto readLanes, auto placed)
        {
            for (std::int32_t j = 0; j < search.compareLength; ++j)
            {
                const auto v = readLanes (placed (_mm_add_ps (delays, _mm_load1_ps (search.travel.data() + j))));
                const auto apart = _mm_sub_ps (_mm_set1_ps (search.recent[static_cast<std::size_t> (j)]), v);
                energy = _mm_add_ps (energy, _mm_mul_ps (v, v));
                difference = _mm_add_ps (difference, _mm_mul_ps (apart, apart));
            }
        };
        const auto asIs = [] (__m128 d) { return d; };   // within [4, limit]: the clamp leaves every lane as it is

        const auto read = [&] (__m128 delay)
        {
            switch (at)
            {
                case LanesAt::afterStart: return ring.readCubicClampedLanesAt<LanesAt::afterStart> (search.writeIndex, delay);
                case LanesAt::beforeStart: return ring.readCubicClampedLanesAt<LanesAt::beforeStart> (search.writeIndex, delay);
                case LanesAt::anywhere: break;
            }
            return ring.readCubicClampedLanes (search.writeIndex, search.written, delay);
        };

        switch (at)
        {
            case LanesAt::afterStart:
                sums ([&] (__m128 d) { return ring.readCubicClampedLanesAt<LanesAt::afterStart> (search.writeIndex, d); }, asIs);
                break;
            case LanesAt::beforeStart:
                sums ([&] (__m128 d) { return ring.readCubicClampedLanesAt<LanesAt::beforeStart> (search.writeIndex, d); }, asIs);
                break;
            case LanesAt::anywhere:
                sums ([&] (__m128 d) { return ring.readCubicClampedLanes (search.writeIndex, search.written, d); }, clamped);
                break;
        }

        const auto one = _mm_set1_ps (1.0f);
        const auto later = read (clamped (_mm_add_ps (delays, one)));
        const auto earlier = read (clamped (_mm_sub_ps (delays, one)));   // within the range above: the clamp changes no lane
        _mm_store_ps (energies, energy);
        _mm_store_ps (differences, difference);
        _mm_store_ps (slopes, _mm_sub_ps (later, earlier));
#else
        for (std::int32_t k = 0; k < 4; ++k)
        {
            float energy = 0.000000001f, difference = 0.0f;
            for (std::int32_t j = 0; j < search.compareLength; ++j)
            {
                const float v = pitchVoiceSearchRead (voice, search, q[k] + static_cast<float> (j + 1) * search.ratio);
                const float h = search.recent[static_cast<std::size_t> (j)];
                energy += v * v;
                difference += (h - v) * (h - v);
            }
            energies[k] = energy;
            differences[k] = difference;
            slopes[k] = pitchVoiceSearchRead (voice, search, q[k] + 1.0f) - pitchVoiceSearchRead (voice, search, q[k] - 1.0f);
        }
#endif

        for (std::int32_t k = 0; k < 4; ++k)
            costs[k] = pitchVoiceCostFrom (search, q[k], energies[k], differences[k], slopes[k]);
    }

    // The delay of the candidate at `offset` from the target, as a pass places it.
    [[nodiscard]] float pitchVoiceCandidateDelay (const PitchShiftSpliceSearch& search, float offset) noexcept
    {
        const float placed = std::min (search.searchHigh, std::max (search.searchLow, search.target + offset));
        return std::min (search.searchHigh, std::max (search.searchLow, placed));
    }

    // The candidate at `offset` begins a run of candidates its pass will evaluate next (offsets
    // `step` apart up to the pass's end): the costs of up to four of them are worked out now, side
    // by side. Unused lanes repeat the first candidate.
    void pitchVoiceCostsAhead (const PitchShiftVoice& voice, PitchShiftSpliceSearch& search, float offset, float step) noexcept
    {
        float delays[PitchShiftSpliceSearch::lanes];
        float costs[PitchShiftSpliceSearch::lanes];
        std::int32_t count = 0;

        for (; count < PitchShiftSpliceSearch::lanes && (count == 0 || offset <= search.passEnd); ++count)
        {
            search.aheadOffsets[static_cast<std::size_t> (count)] = offset;
            delays[count] = pitchVoiceCandidateDelay (search, offset);
            offset += step;
        }
        for (auto k = count; k < PitchShiftSpliceSearch::lanes; ++k)
            delays[k] = delays[0];

        pitchVoiceLaneCosts (voice, search, delays, costs);
        for (std::int32_t k = 0; k < count; ++k)
            search.aheadCosts[static_cast<std::size_t> (k)] = costs[k];
        search.aheadCount = count;
        search.aheadNext = 0;
    }

    void pitchVoiceBeginCandidate (PitchShiftSpliceSearch& search, float offset, float delay) noexcept
    {
        search.evaluating = true;
        search.candidateOffset = offset;
        search.candidate = delay;
        search.candidateDelay = std::min (search.searchHigh, std::max (search.searchLow, delay));
        search.candidateEnergy = 0.000000001f;
        search.candidateDifference = 0.0f;
        search.compared = 0;
        search.costKnown = false;
    }

    // Costs worked out ahead read the ring in an earlier step than the reads they stand for. The
    // slots written in between are those just after the write slot at the search's start, which
    // alias the deepest delays: ahead is allowed only when every read of the search (candidate
    // delays up to the search's far bound, plus the compared samples' travel, plus a read's
    // neighbours) stays clear of the slots the steps the whole search may take would write. The
    // steps are bounded by its reads (a coarse pass in steps of 4, 9 fine, 17 sub-sample and 1 for
    // continuity at most, each of N + 2 reads) over the reads of one step; without a limit per
    // step the search runs within the one step.
    [[nodiscard]] bool pitchVoiceMayWorkAhead (const PitchShiftVoice& voice, const PitchShiftSpliceSearch& search) noexcept
    {
        const auto compareLength = static_cast<double> (search.compareLength);
        const double deepest = static_cast<double> (search.searchHigh)
                               + std::max (1.0, (compareLength + 1.0) * static_cast<double> (search.ratio)) + 3.0;
        double steps = 1.0;
        if (voice.searchReadsPerStep > 0)
        {
            const double candidates = std::floor ((static_cast<double> (search.offHigh) - static_cast<double> (search.offLow)) / 4.0) + 1.0 + 9.0 + 17.0 + 1.0;
            steps = std::ceil (candidates * (compareLength + 2.0) / static_cast<double> (voice.searchReadsPerStep)) + 2.0;
        }
        return deepest + steps + 16.0 < static_cast<double> (voice.ring.size);
    }

    // Where the incoming head of a splice lands: the best candidate delay around `target` by a
    // coarse, a fine and a sub-sample pass, kept near the previous splice's choice unless the new
    // one is much better. This sets the search up as the voice stands now; the candidates are
    // evaluated by `pitchVoiceAdvanceSearch`.
    void pitchVoiceStartSearch (PitchShiftVoice& voice, float from, float target, float low, float high, float ratio, float shiftAmount,
                                float confidence) noexcept
    {
        auto& search = voice.search;
        search.running = true;
        search.evaluating = false;
        search.carried = 0.0f;
        search.from = from;
        search.target = target;
        search.ratio = ratio;
        search.writeIndex = voice.ring.writeIndex;
        search.written = voice.ring.written;

        search.period = pitchVoiceEffectivePeriod (voice, shiftAmount, confidence);
        const float radius = pitchVoiceSearchRadius (voice, search.period);
        search.compareLength = pitchVoiceCompareLength (voice);

        const float limit = pitchVoiceRingLimit (voice);
        search.limit = limit;
        const float lowBound = std::min (limit, std::max (4.0f, low));
        const float highBound = std::min (limit, std::max (lowBound + 8.0f, high));
        search.searchLow = std::min (limit, std::max (4.0f, lowBound - radius));
        search.searchHigh = std::min (limit, std::max (search.searchLow + 8.0f, highBound + radius));
        const float clampedTarget = std::min (search.searchHigh, std::max (search.searchLow, target));

        search.offLow = std::max (-radius, std::floor (search.searchLow - target));
        search.offHigh = std::min (radius, std::ceil (search.searchHigh - target));

        if (search.offHigh < search.offLow)
        {
            voice.hasPreviousChoice = false;
            search.pass = PitchShiftSpliceSearch::Pass::done;
            search.choice = clampedTarget;
            return;
        }

        search.direction = target < from ? -1 : 1;
        if (search.direction != voice.previousDirection)
        {
            voice.hasPreviousChoice = false;
            voice.previousDirection = search.direction;
        }

        search.slopeOld = pitchVoiceSearchRead (voice, search, from + 1.0f) - pitchVoiceSearchRead (voice, search, from - 1.0f);

        float energy = 0.000000001f;
        for (std::int32_t j = 1; j <= search.compareLength; ++j)
        {
            const float h = pitchVoiceHistoryAt (voice, j);
            search.recent[static_cast<std::size_t> (j - 1)] = h;
            search.travel[static_cast<std::size_t> (j - 1)] = static_cast<float> (j) * ratio;
            energy += h * h;
        }
        search.energy = energy + search.slopeOld * search.slopeOld;

        search.bestCost = pitchVoiceLargestFloat;
        search.bestOffset = 0.0f;
        search.choice = clampedTarget;
        search.pass = PitchShiftSpliceSearch::Pass::coarse;
        search.nextOffset = search.offLow;
        search.passEnd = search.offHigh;
        search.aheadCount = search.aheadNext = 0;
        search.aheadAllowed = pitchVoiceMayWorkAhead (voice, search);
    }

    // Runs the search on for up to `reads` interpolated reads (a candidate's last step may take
    // two more), in the order of one whole search; true once it has ended, with the landing point,
    // as it was when the search began, in `search.choice`.
    [[nodiscard]] bool pitchVoiceAdvanceSearch (PitchShiftVoice& voice, std::int32_t reads) noexcept
    {
        using Pass = PitchShiftSpliceSearch::Pass;
        auto& search = voice.search;

        while (search.pass != Pass::done)
        {
            if (search.evaluating)
            {
                if (reads <= 0 || ! pitchVoiceContinueCost (voice, search, reads))
                    return false;

                search.evaluating = false;
                if (search.pass == Pass::continuity)
                {
                    // The new choice stands only when it costs less than 35 % of the old one.
                    const float previousCost = search.candidateCost;
                    const bool newChoiceStands = 0.35f * previousCost > search.bestCost && previousCost - search.bestCost > 0.0000001f;
                    if (! newChoiceStands)
                    {
                        search.choice = search.candidate;
                        search.bestCost = previousCost;
                        search.relative = search.candidate - search.target;
                    }
                    search.pass = Pass::finishing;
                }
                else if (search.candidateCost < search.bestCost)
                {
                    search.bestCost = search.candidateCost;
                    search.bestOffset = search.candidateOffset;
                    search.choice = search.candidate;
                }
                continue;
            }

            if (search.pass == Pass::coarse || search.pass == Pass::fine || search.pass == Pass::subSample)
            {
                if (search.nextOffset <= search.passEnd)
                {
                    const float offset = search.nextOffset;
                    const float step = search.pass == Pass::coarse ? 4.0f : search.pass == Pass::fine ? 1.0f : 0.125f;
                    pitchVoiceBeginCandidate (search, offset, std::min (search.searchHigh, std::max (search.searchLow, search.target + offset)));

                    if (search.aheadAllowed && voice.searchInLanes)
                    {
                        if (search.aheadNext >= search.aheadCount || search.aheadOffsets[static_cast<std::size_t> (search.aheadNext)] != offset)
                            pitchVoiceCostsAhead (voice, search, offset, step);
                        search.candidateCost = search.aheadCosts[static_cast<std::size_t> (search.aheadNext++)];
                        search.costKnown = true;
                    }

                    search.nextOffset += step;
                    continue;
                }

                search.aheadCount = 0;   // a pass ends with its last candidate; the next one starts afresh

                if (search.pass == Pass::coarse)
                {
                    search.pass = Pass::fine;
                    search.nextOffset = std::max (search.bestOffset - 4.0f, search.offLow);
                    search.passEnd = std::min (search.bestOffset + 4.0f, search.offHigh);
                }
                else if (search.pass == Pass::fine)
                {
                    search.pass = Pass::subSample;
                    search.relative = search.choice - search.target;
                    search.nextOffset = std::max (search.relative - 1.0f, search.offLow);
                    search.passEnd = std::min (search.relative + 1.0f, search.offHigh) + 0.0001f;
                }
                else
                {
                    // Continuity: the previous splice's offset, when far from this one, is
                    // evaluated again.
                    search.relative = search.choice - search.target;
                    search.pass = Pass::finishing;
                    if (voice.hasPreviousChoice && search.offLow <= voice.previousOffset && voice.previousOffset <= search.offHigh
                        && std::abs (search.relative - voice.previousOffset) > std::max (3.0f, 0.33f * search.period))
                    {
                        search.pass = Pass::continuity;
                        pitchVoiceBeginCandidate (search, voice.previousOffset,
                                                  std::min (search.searchHigh, std::max (search.searchLow, search.target + voice.previousOffset)));
                    }
                }
                continue;
            }

            voice.hasPreviousChoice = true;
            voice.previousDirection = search.direction;
            voice.previousOffset = pitchVoiceClamp (search.relative, search.offLow, search.offHigh);
            search.choice = pitchVoiceClamp (search.choice, 4.0f, search.limit);
            search.pass = Pass::done;
        }

        return true;
    }

    // The head reached the window's edge: the splice's length is fixed and its landing search
    // begins, with the head at `current`. An upward shift searches around a target `lead` further
    // out (the drift of the steps the search may take, which will carry the landing point back),
    // so that the incoming head still starts near the window's far edge and has the window's
    // whole span to travel; a downward shift's landing point is carried deeper instead, away from
    // the write position.
    void pitchVoiceBeginSearch (PitchShiftVoice& voice, float current, float target, float low, float high, float lead,
                                float ratio, float shiftAmount, float confidence) noexcept
    {
        const float limit = pitchVoiceRingLimit (voice);
        const float from = std::min (limit, std::max (4.0f, current));

        voice.search.spliceLength = 8;
        if (high - low > 16.0f)
        {
            const float length = std::min (0.2f * (high - low), voice.crossfadeSamples);
            if (length > 8.0f)
                voice.search.spliceLength = static_cast<std::int32_t> (length);
        }

        pitchVoiceStartSearch (voice, from, target + lead, low, high + lead, ratio, shiftAmount, confidence);
    }

    // The search has ended: the crossfade begins from the head at `from` to the landing point.
    void pitchVoiceBeginSplice (PitchShiftVoice& voice, float from) noexcept
    {
        voice.search.running = false;
        voice.spliceFromDelay = from;
        voice.spliceLength = voice.search.spliceLength;
        voice.spliceStep = 0;
        voice.spliceToDelay = pitchVoiceClamp (voice.search.choice + voice.search.carried, 4.0f, pitchVoiceRingLimit (voice));
        voice.spliceOffset = voice.ring.readCubicClamped (voice.spliceFromDelay) - voice.ring.readCubicClamped (voice.spliceToDelay);
        voice.splicing = true;
    }

    // Level envelope, DC blocker and zero-crossing period tracker, held while the gate is closed.
    // Returns the confidence clamped to 0..1.
    float pitchVoiceTrackPeriod (PitchShiftVoice& voice, float x) noexcept
    {
        voice.levelPower = finiteSampleOrZero (voice.levelPower + (x * x - voice.levelPower) * 0.0025f);
        const float level = voice.levelPower > 0.0f ? std::sqrt (voice.levelPower) : 0.0f;

        const float highpassed = finiteSampleOrZero (x - voice.dcX1 + 0.995f * voice.dcY1);
        voice.dcX1 = x;
        voice.dcY1 = highpassed;

        const auto minGap = voice.minCrossingGap;
        const std::int32_t n = ++voice.samplesSinceCrossing;
        const auto maxGap = voice.maxCrossingGap;
        const bool stale = n > 2 * maxGap;
        const bool gateOpen = level >= std::max (voice.gateThreshold, 0.000001f);

        if (gateOpen && voice.previousHighpassed <= 0.0f && 0.0f < highpassed)
        {
            voice.samplesSinceCrossing = 0;

            if (minGap <= n && n <= maxGap)
            {
                if (! voice.periodValid)
                {
                    voice.periodValid = true;
                    voice.trackedPeriod = static_cast<float> (n);
                    voice.confidence = 0.35f;
                }
                else
                {
                    const float difference = static_cast<float> (n) - voice.trackedPeriod;
                    const float deviation = voice.trackedPeriod > 1.0f ? std::abs (difference) / voice.trackedPeriod
                                                                       : std::abs (difference);
                    float agreement = 1.0f - 8.0f * deviation;
                    float rate = 0.015f;
                    if (agreement < 0.0f)
                        agreement = 0.0f;
                    else
                        rate = std::min (0.015f + 0.105f * agreement, 0.12f);

                    voice.trackedPeriod += difference * rate;
                    voice.confidence += (agreement - voice.confidence) * 0.12f;
                }
            }
            else
            {
                voice.confidence -= voice.confidence * 0.02f;
            }
        }
        else if (gateOpen)
        {
            if (stale)
                voice.confidence -= voice.confidence * 0.0025f;
        }
        else
        {
            if (stale)
                voice.confidence -= voice.confidence * 0.0025f;
            voice.confidence -= voice.confidence * 0.005f;
        }

        voice.previousHighpassed = highpassed;
        return pitchVoiceClamp (voice.confidence, 0.0f, 1.0f);
    }

    // Large upward shifts blend a low-passed copy of the input into the ring.
    void pitchVoiceWrite (PitchShiftVoice& voice, float x, float ratio) noexcept
    {
        // The blend and the cutoff follow the ratio alone (at the voice's rate): worked out again
        // only when it moves, which without modulation is never.
        if (ratio != voice.writeRatio)
        {
            voice.writeRatio = ratio;
            voice.writeBlend = 0.0f;
            if (ratio > 2.5f)
                voice.writeBlend = ratio >= 6.0f ? 0.12f : (ratio - 2.5f) / 3.5f * 0.12f;

            const float rate = static_cast<float> (voice.sampleRate);
            voice.writeCutoff = std::min (std::max (10000.0f, (0.5f * rate) / ratio * 4.0f), 0.97f * 0.5f * rate);
        }

        const float blend = voice.writeBlend;
        float written = x;

        if (blend > 0.0001f)
        {
            const float rate = static_cast<float> (voice.sampleRate);
            const float cutoff = voice.writeCutoff;

            if (std::abs (cutoff - voice.antiAliasCutoff) > 25.0f)
            {
                const float m = std::exp (-twoPi * cutoff / rate);
                voice.antiAliasGain = 1.0f - m;
                voice.antiAliasFeedback = m;
                voice.antiAliasCutoff = cutoff;
            }

            voice.antiAliasState = finiteSampleOrZero (voice.antiAliasGain * x + voice.antiAliasFeedback * voice.antiAliasState);
            written = finiteSampleOrZero (x + (voice.antiAliasState - x) * blend);
        }

        voice.ring.write (written);
    }

    // One output sample of the running splice; ends it after its last step.
    float pitchVoiceSpliceSample (PitchShiftVoice& voice, float drift, float limit) noexcept
    {
        const float t = voice.spliceLength <= 1 ? 1.0f
                                                : static_cast<float> (voice.spliceStep) / static_cast<float> (voice.spliceLength - 1);
        const float s = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : (3.0f - 2.0f * t) * (t * t);

        const float from = voice.ring.readCubicClamped (std::min (limit, std::max (4.0f, voice.spliceFromDelay)));
        const float to = voice.ring.readCubicClamped (std::min (limit, std::max (4.0f, voice.spliceToDelay)));
        const float fade = 1.0f - s;
        const float y = fade * from + s * (to + voice.spliceOffset * (fade * fade));

        ++voice.spliceStep;
        if (voice.spliceStep < voice.spliceLength)
        {
            voice.spliceFromDelay = std::min (limit, std::max (4.0f, voice.spliceFromDelay + drift));
            voice.spliceToDelay = std::min (limit, std::max (4.0f, voice.spliceToDelay + drift));
        }
        else
        {
            voice.splicing = false;
            voice.readDelay = voice.spliceToDelay;
        }

        return y;
    }
} // namespace

//==============================================================================
std::int64_t pitchShiftRingSizeFor (double sampleRateHz, float maxDelayMs) noexcept
{
    const bool usable = sampleRateHz > 1.0;
    const double rate = usable ? sampleRateHz : 1.0;
    const double base = usable ? std::max (0.0, std::round (static_cast<double> (pitchVoiceBaseSeconds) * rate)) : 3.0;
    const double extra = std::max (0.0, std::round (static_cast<double> (maxDelayMs) * 0.001 * rate));
    const double wanted = std::max (2048.0, base + extra + 64.0);

    if (! (wanted <= static_cast<double> (pitchShiftLargestRing)))
        return 0;

    return pitchVoiceNextPowerOfTwo (static_cast<std::int64_t> (wanted));
}

std::int64_t pitchShiftHistorySizeFor (double sampleRateHz) noexcept
{
    const double rate = sampleRateHz > 1.0 ? sampleRateHz : 1.0;
    const double quarter = std::round (0.25 * rate);
    const double wanted = quarter > 0.0 ? std::max (2048.0, quarter + 64.0) : 2048.0;

    if (! (wanted <= static_cast<double> (pitchShiftLargestRing)))
        return 0;

    return pitchVoiceNextPowerOfTwo (static_cast<std::int64_t> (wanted));
}

bool sizePitchShiftVoice (PitchShiftVoice& voice, double sampleRateHz, float maxDelayMs)
{
    const auto ringSize = pitchShiftRingSizeFor (sampleRateHz, maxDelayMs);
    const auto historySize = pitchShiftHistorySizeFor (sampleRateHz);

    if (ringSize == 0 || historySize == 0)
        return false;

    // Storage that cannot be had leaves the voice's own in place.
    const auto grown = [] (ZeroedSampleBlock& storage, std::int64_t wanted)
    {
        if (static_cast<std::int64_t> (storage.size()) >= wanted)
            return true;
        auto larger = ZeroedSampleBlock::allocate (static_cast<std::size_t> (wanted));
        if (larger.isEmpty())
            return false;
        storage = std::move (larger);
        return true;
    };

    return grown (voice.ring.data, ringSize) && grown (voice.history, historySize);
}

void preparePitchShiftVoice (PitchShiftVoice& voice, double sampleRateHz, float maxDelayMs) noexcept
{
    const bool usable = sampleRateHz > 1.0;
    const double rate = usable ? sampleRateHz : 1.0;

    // Both storages are powers of two, so what they hold is a valid ring length too.
    const auto ringSize = std::min<std::int64_t> (pitchShiftRingSizeFor (rate, maxDelayMs), voice.ring.capacity());
    const auto historySize = std::min<std::int64_t> (pitchShiftHistorySizeFor (rate), static_cast<std::int64_t> (voice.history.size()));

    if (ringSize < 2048 || historySize < 2048)
    {
        voice.prepared = false;
        return;
    }

    voice.sampleRate = rate;
    voice.ring.sampleRate = rate;
    voice.ring.size = static_cast<std::int32_t> (ringSize);
    voice.ring.mask = voice.ring.size - 1;   // restarted by the clear below, with the history
    voice.dcX1 = voice.dcY1 = voice.previousHighpassed = 0.0f;
    voice.samplesSinceCrossing = 0;
    voice.trackedPeriod = voice.confidence = voice.levelPower = 0.0f;
    voice.periodValid = false;
    voice.trackerRate = std::max (rate, 1.0);

    const auto rateHz = static_cast<float> (rate);
    const float cutoff = std::min (0.97f * 0.5f * rateHz, std::max (20.0f, 0.45f * rateHz));
    const float m = std::exp (-twoPi * cutoff / rateHz);
    voice.antiAliasGain = 1.0f - m;
    voice.antiAliasFeedback = m;

    voice.historyMask = static_cast<std::int32_t> (historySize) - 1;

    voice.prepared = true;
    clearPitchShiftVoice (voice);
}

void clearPitchShiftVoice (PitchShiftVoice& voice) noexcept
{
    // Samples older than the counts read as silence (the history's count guards its reads).
    voice.ring.restart();
    voice.antiAliasState = 0.0f;
    voice.historyIndex = 0;
    voice.historyCount = 0;

    voice.readDelay = voice.spliceFromDelay = voice.spliceToDelay = 64.0f;
    voice.splicing = false;
    voice.spliceStep = 0;
    voice.spliceLength = 1;
    voice.headPlaced = false;
    voice.spanSmoothed = false;
    voice.smoothedSpan = std::max (0.0f, pitchVoiceRound (pitchVoiceStartSpanSeconds * static_cast<float> (voice.ring.sampleRate)));
    voice.antiAliasCutoff = -1.0f;
    voice.hasPreviousChoice = false;
    voice.previousOffset = 0.0f;
    voice.previousDirection = 0;
    voice.search.running = false;
    voice.search.pass = PitchShiftSpliceSearch::Pass::done;

    if (voice.prepared)
        configurePitchShiftVoice (voice);
}

void configurePitchShiftVoice (PitchShiftVoice& voice) noexcept
{
    voice.effectiveCents = pitchVoiceClamp (voice.shiftCents, -pitchVoiceExtremeCents, pitchVoiceExtremeCents);
    pitchVoiceRatioFor (voice.shiftCents, voice.ratio, voice.shiftAmount);

    voice.modulated = std::abs (voice.modAmountCents) > 0.0001f;

    const float lowestHz = 440.0f * std::exp2 ((12.0f + voice.minPitch - 69.0f) / 12.0f);
    voice.maxPeriod = static_cast<float> (voice.sampleRate / static_cast<double> (std::max (lowestHz, 8.0f)));

    const float rate = static_cast<float> (voice.sampleRate);
    voice.maxCrossingSpan = std::max (static_cast<float> (voice.sampleRate / 20.0), 1.6f * voice.maxPeriod);
    voice.minPeriod = 2.5f * 0.001f * rate;
    voice.crossfadeSamples = 0.001f * rate * pitchVoiceClamp (voice.crossfadeTime, 0.0f, 100.0f);

    // The gate follows the gate level: -60 dB gives 0.001.
    const auto gateDb = static_cast<double> (pitchVoiceClamp (voice.gateLevel, -100.0f, 0.0f));
    voice.gateThreshold = static_cast<float> (std::pow (10.0, gateDb / 20.0));

    // A whole number of reads per step, from the reads per second; none below one a step.
    const double readsPerStep = std::floor (static_cast<double> (voice.searchReadsPerSecond) / std::max (voice.sampleRate, 1.0));
    voice.searchReadsPerStep = voice.searchReadsPerSecond > 0.0f ? static_cast<std::int32_t> (std::clamp (readsPerStep, 1.0, 1.0e9)) : 0;

    voice.minCrossingGap = std::max<std::int32_t> (8, static_cast<std::int32_t> (voice.trackerRate / 4000.0));
    voice.maxCrossingGap = std::max<std::int32_t> (voice.minCrossingGap + 1, static_cast<std::int32_t> (pitchVoiceRound (voice.maxCrossingSpan)));

    const float ringRate = static_cast<float> (voice.ring.sampleRate);
    voice.shortestSpan = std::max (0.0f, pitchVoiceRound (pitchVoiceShortestSpanSeconds * ringRate));
    voice.longestSpan = std::max (0.0f, pitchVoiceRound (pitchVoiceLongestSpanSeconds * ringRate));
    voice.travelSpan = std::max (0.0f, pitchVoiceRound (pitchVoiceTravelSeconds * ringRate));
    voice.delaySamples = std::max (0.0f, pitchVoiceRound (0.001f * voice.delayMs * ringRate));
    voice.searchStepsRadius = -1.0f;
    voice.searchStepsPeriod = -1.0f;
    voice.periodForWeight = -1.0f;
    voice.writeRatio = -1.0f;
}

float stepPitchShiftVoice (PitchShiftVoice& voice, float x, float modulation) noexcept
{
    // 1. The ratio of this step.
    float ratio = voice.ratio;
    float shiftAmount = voice.shiftAmount;
    if (voice.modulated)
        pitchVoiceRatioFor (pitchVoiceClamp (modulation, -1.0f, 1.0f) * voice.modAmountCents + voice.shiftCents, ratio, shiftAmount);

    // 2. - 6. Level, DC blocker, gate and period tracker.
    const float confidence = pitchVoiceTrackPeriod (voice, x);

    // 7. The ring write.
    pitchVoiceWrite (voice, x, ratio);

    // 8. - 13. Drift, span and the window of delays the head may use.
    const float drift = 1.0f - ratio;
    const float driftMagnitude = std::max (std::abs (drift), 0.0001f);
    const float period = pitchVoiceEffectivePeriod (voice, shiftAmount, confidence);
    const float span = pitchVoiceAnalysisSpan (voice, period, driftMagnitude);

    float crossfade = std::min (0.2f * span, voice.crossfadeSamples);
    if (! (crossfade > 8.0f))
        crossfade = 8.0f;

    const float delaySamples = voice.delaySamples;
    const float searchSteps = pitchVoiceSearchSteps (voice, period);
    const float guard = (crossfade + searchSteps) * driftMagnitude + 8.0f;

    float minDelay = delaySamples + 4.0f;
    if (drift < 0.0f)
        minDelay += guard;
    float maxDelay = minDelay + span;

    const float limit = pitchVoiceRingLimit (voice);
    const float roomEnd = limit - guard - 8.0f;
    if (maxDelay > roomEnd)
    {
        const float excess = maxDelay - roomEnd;
        minDelay -= excess;
        maxDelay -= excess;
    }

    const float low = std::min (limit - 16.0f, std::max (4.0f, minDelay));
    const float high = std::min (limit - 8.0f, std::max (low + 16.0f, maxDelay));

    // 14. The head starts at the end of the window it moves away from.
    if (! voice.headPlaced)
    {
        voice.headPlaced = true;
        voice.readDelay = drift < 0.0f ? high : low;
    }

    // 15. - 16. Plain playback, or a splice.
    float y = 0.0f;
    bool playing = ! voice.splicing;

    if (playing)
    {
        voice.readDelay += drift;

        if (voice.search.running)
        {
            // The head plays on past the edge while the search ends; the landing point will move
            // with it, as both heads move during a crossfade.
            voice.search.carried += drift;
        }
        else if (drift < 0.0f && voice.readDelay <= low)
        {
            pitchVoiceBeginSearch (voice, voice.readDelay, high, low, high, searchSteps * driftMagnitude, ratio, shiftAmount, confidence);
        }
        else if (drift > 0.0f && voice.readDelay >= high)
        {
            pitchVoiceBeginSearch (voice, voice.readDelay, low, low, high, 0.0f, ratio, shiftAmount, confidence);
        }

        voice.readDelay = std::min (limit, std::max (4.0f, voice.readDelay));

        if (voice.search.running
            && pitchVoiceAdvanceSearch (voice, voice.searchReadsPerStep > 0 ? voice.searchReadsPerStep
                                                                            : std::numeric_limits<std::int32_t>::max()))
        {
            pitchVoiceBeginSplice (voice, voice.readDelay);
            playing = false;
        }
        else
        {
            y = voice.ring.readCubicClamped (voice.readDelay);
        }
    }

    if (! playing)
        y = pitchVoiceSpliceSample (voice, drift, limit);

    // 17. Output gain and history.
    y = finiteSampleOrZero (y * pitchVoiceOutputGain);
    voice.history.get()[static_cast<std::size_t> (voice.historyIndex)] = y;
    voice.historyIndex = (voice.historyIndex + 1) & voice.historyMask;
    voice.historyCount = std::min (voice.historyCount + 1, voice.historyMask + 1);
    return y;
}

} // namespace Quorvane::Nimbrel::Processors

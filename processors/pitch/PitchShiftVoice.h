#pragma once

#include "processors/pitch/PitchShiftBuffer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// The landing search of one splice. It compares every candidate with the voice's output as the
// voice stood when the head reached the window's edge, so it holds a copy of what it needs from
// that moment (the ring's write slot and count, the recent output, the bounds) and can run a
// bounded number of candidates per step: the head keeps playing meanwhile, and the landing point
// it finds is carried along by the same drift until the crossfade begins.
struct PitchShiftSpliceSearch
{
    static constexpr std::int32_t longestCompare = 128;

    enum class Pass : std::uint8_t { coarse, fine, subSample, continuity, finishing, done };

    bool running = false;
    Pass pass = Pass::done;

    // The voice at the moment the search began.
    std::int32_t writeIndex = 0;
    std::int32_t written = 0;
    std::int32_t compareLength = 16;
    std::int32_t direction = 1;
    std::int32_t spliceLength = 8;   // the crossfade's length, fixed when the head reached the edge
    float from = 64.0f;
    float target = 64.0f;
    float ratio = 1.0f;
    float period = 0.0f;
    float limit = 0.0f;
    float searchLow = 0.0f, searchHigh = 0.0f;
    float offLow = 0.0f, offHigh = 0.0f;
    float slopeOld = 0.0f;
    float energy = 0.0f;
    std::array<float, longestCompare> recent {};   // recent[j]: the output of j + 1 steps before
    std::array<float, longestCompare> travel {};   // travel[j]: (j + 1) x ratio, the delay a compared sample lies beyond the candidate's

    // Progress.
    float nextOffset = 0.0f;
    float passEnd = 0.0f;
    float bestCost = 0.0f;
    float bestOffset = 0.0f;
    float choice = 0.0f;
    float relative = 0.0f;

    // The candidate being evaluated, and its sums so far.
    bool evaluating = false;
    std::int32_t compared = 0;       // samples of the comparison summed
    float candidateOffset = 0.0f;
    float candidate = 0.0f;          // target + offset within the search bounds
    float candidateDelay = 0.0f;     // q
    float candidateEnergy = 0.0f;
    float candidateDifference = 0.0f;
    float candidateCost = 0.0f;

    // The drift since the search began, which carries the landing point along.
    float carried = 0.0f;

    // Costs worked out ahead, four candidates of a pass side by side (see `pitchVoiceCostsAhead`
    // in the voice's source): the offsets the pass will take next and their costs. A candidate
    // whose cost is known still counts its reads against the steps' limit as it would otherwise,
    // so the search ends in the same step. `aheadAllowed` is false where the steps a search may
    // take could write over slots it reads (a window pushed to the ring's far end).
    static constexpr std::int32_t lanes = 4;
    bool aheadAllowed = false;
    bool costKnown = false;          // the cost of the candidate being evaluated is known
    std::int32_t aheadCount = 0;
    std::int32_t aheadNext = 0;
    std::array<float, lanes> aheadOffsets {};
    std::array<float, lanes> aheadCosts {};
};

// One pitch-shifting voice: a mono input in, one shifted sample out per call, no look-ahead.
//
// Every input sample goes into a ring; one read head plays the ring back at the pitch ratio, so
// its delay changes by 1 - ratio samples per output sample. The head may only move inside a
// window of delays; when it reaches the edge it moves toward, the voice splices: a second head is
// placed near the far edge and the output crossfades from the old head to the new one. The
// window's span (and so the jump length) is steered toward a whole number of the input's pitch
// periods, which a zero-crossing tracker estimates, and the landing point is refined by a search
// that compares the voice's recent output with what the new head would have played.
//
// The search compares hundreds to thousands of candidates, too many for one sample at high rates
// and with several voices. It therefore begins when the head reaches the edge, on a copy of what
// it compares against, and evaluates at most `searchReadsPerStep` reads' worth of candidates per
// step; the head plays on past the edge meanwhile, and the crossfade begins in the step the
// search ends, with the landing point carried along by the drift of the steps in between (a
// candidate's comparison may itself be spread over steps; its sums run in the same order). The
// window keeps room for those steps (`guard`). With no limit the search ends in the step it
// began, as a whole search in one sample would.
//
// The engine is plain data and free functions with no framework dependency, so that it can be
// tested and timed on its own. The order of the floating-point operations is part of its
// contract: the recorded outputs in the tests pin it down.
//
// Threads: a voice belongs to one thread at a time and takes no lock. Only `sizePitchShiftVoice`
// allocates; everything else runs on the storage it sized and is safe on the audio thread.
struct PitchShiftVoice
{
    bool prepared = false;
    double sampleRate = 48000.0;
    PitchShiftBuffer ring;
    double trackerRate = 48000.0;    // the sample rate, at least 1, as the period tracker counts it

    // DC blocker and period tracker (they survive a clear).
    float dcX1 = 0.0f;
    float dcY1 = 0.0f;
    float previousHighpassed = 0.0f;
    std::int32_t samplesSinceCrossing = 0;
    float trackedPeriod = 0.0f;      // samples
    float confidence = 0.0f;         // nominally 0..1; clamped where it is used
    float levelPower = 0.0f;         // mean-square level envelope
    bool periodValid = false;

    // One-pole low-pass blended into the ring for large upward shifts.
    float antiAliasState = 0.0f;
    float antiAliasGain = 1.0f;      // 1 - m
    float antiAliasFeedback = 0.0f;  // m

    // The voice's own recent output, for the splice search. Storage sized like the ring's; the
    // ring of history uses its first historyMask + 1 slots.
    ZeroedSampleBlock history;
    std::int32_t historyMask = 0;
    std::int32_t historyIndex = 0;
    std::int32_t historyCount = 0;

    // Settings, written by the owner (already clamped) before `configurePitchShiftVoice`.
    float minPitch = 21.0f;          // lowest expected pitch, semitones above MIDI note 12 (0..47)
    float gateLevel = -60.0f;        // dB (-100..0): input below it holds the period tracker
    float crossfadeTime = 10.0f;     // longest splice, ms
    float shiftCents = 0.0f;
    float modAmountCents = 0.0f;     // cents added per unit of modulation
    float delayMs = 0.0f;            // extra delay of the read window

    // Interpolated reads the splice search may make per second of audio, spread over the steps
    // after the head reaches the window's edge; 0 or less runs each search whole in that one step.
    float searchReadsPerSecond = 3.0e6f;

    // Whether the search may work out the costs of four candidates at once, side by side in
    // vector lanes; the same costs to the bit as one by one, which a test holds it to.
    bool searchInLanes = true;

    // Read head and splice.
    float readDelay = 64.0f;
    bool splicing = false;
    float spliceFromDelay = 64.0f;
    float spliceToDelay = 64.0f;
    std::int32_t spliceStep = 0;
    std::int32_t spliceLength = 1;
    bool headPlaced = false;
    bool spanSmoothed = false;
    float smoothedSpan = 1024.0f;
    float antiAliasCutoff = -1.0f;   // Hz the low-pass coefficients were made for; -1 = none
    float spliceOffset = 0.0f;
    bool hasPreviousChoice = false;
    float previousOffset = 0.0f;
    std::int32_t previousDirection = 0;

    // Derived by `configurePitchShiftVoice`.
    float effectiveCents = 0.0f;
    float ratio = 1.0f;
    float shiftAmount = 0.0f;        // 0 without shift, 1 from 2.5 octaves on
    bool modulated = false;
    float maxPeriod = 512.0f;
    float minPeriod = 120.0f;
    float crossfadeSamples = 192.0f;
    float gateThreshold = 0.001f;    // linear amplitude (-60 dB)
    float maxCrossingSpan = 4096.0f;
    std::int32_t searchReadsPerStep = 0;   // 0: no limit

    // Figures of the rate and the settings that every step uses, worked out once here rather than
    // per sample: the tracker's shortest and longest gap between crossings (samples), the window
    // span's bounds and its travel allowance, and the read window's extra delay (samples).
    std::int32_t minCrossingGap = 12;
    std::int32_t maxCrossingGap = 4096;
    float shortestSpan = 384.0f;
    float longestSpan = 3840.0f;
    float travelSpan = 144.0f;
    float delaySamples = 0.0f;

    // The steps a landing search may still need, for the search radius it was last worked out
    // for (radius -1: none yet); the radius moves only when the period does, so the period it was
    // last worked out for is kept too (-1: none yet).
    float searchStepsRadius = -1.0f;
    float searchStepsForRadius = 0.0f;
    float searchStepsPeriod = -1.0f;

    // The effective period for the inputs it was last worked out for: the shift amount, the
    // tracked period (-1 while none is valid) and the confidence's weight (-1: none yet). The
    // tracked period moves only at crossings and the weight is 0 below a confidence of 0.8, so
    // most steps find it here.
    float periodForShift = 0.0f;
    float periodForTracked = 0.0f;
    float periodForWeight = -1.0f;
    float periodWorkedOut = 0.0f;

    // The ring write's blend of the low-passed input and its cutoff (Hz), for the ratio they were
    // last worked out for (ratio -1: none yet).
    float writeRatio = -1.0f;
    float writeBlend = 0.0f;
    float writeCutoff = 10000.0f;

    PitchShiftSpliceSearch search;
};

// Nearest integer with halves away from zero, as a float: std::round's value to the bit (-0.3
// gives -0; from 2^23 on, infinities and NaN come back as they are), inline, as a voice rounds
// several times a sample. Below 2^23 the truncation, the fraction v - t and t +- 1 are all exact.
[[nodiscard]] inline float pitchShiftRound (float value) noexcept
{
    if (! (std::abs (value) < 8388608.0f))
        return value;

    const auto truncated = static_cast<float> (static_cast<std::int32_t> (value));
    const auto rounded = std::abs (value - truncated) >= 0.5f ? truncated + std::copysign (1.0f, value) : truncated;
    return std::copysign (rounded, value);
}

// The ring length (a power of two) that a voice needs for a rate and a longest extra delay, or 0
// when the rate is so high that the length would pass `pitchShiftLargestRing`.
[[nodiscard]] std::int64_t pitchShiftRingSizeFor (double sampleRateHz, float maxDelayMs) noexcept;

// The history length (a power of two, at least 2048) for a rate, 0 past `pitchShiftLargestRing`.
[[nodiscard]] std::int64_t pitchShiftHistorySizeFor (double sampleRateHz) noexcept;

// 2^24 samples (64 MB): 5 s of ring at 3.3 MHz. Larger asks are refused rather than allocated.
inline constexpr std::int64_t pitchShiftLargestRing = std::int64_t { 1 } << 24;

// Off the audio thread: makes sure the voice's storage holds the ring and the history for the
// rate (it never shrinks). False when the rate needs more than `pitchShiftLargestRing` or memory
// ran out; the storage is then left as it was.
[[nodiscard]] bool sizePitchShiftVoice (PitchShiftVoice& voice, double sampleRateHz, float maxDelayMs);

// Prepares everything for a rate on the storage that was sized: the rings are cleared, the
// tracker and the head start over, and the voice is configured. Allocates nothing: when the
// storage is shorter than the rate asks for, the rings use what there is (the window is then
// pushed toward shorter delays, as for any delay that does not fit). With no storage at all the
// voice stays unprepared.
void preparePitchShiftVoice (PitchShiftVoice& voice, double sampleRateHz, float maxDelayMs) noexcept;

// Silences the rings and restarts the read head; the DC blocker, the period tracker and the
// low-pass coefficients survive. The rings' samples are not touched: their counts start over and
// older samples read as silence, so a clear costs the same at any rate.
void clearPitchShiftVoice (PitchShiftVoice& voice) noexcept;

// Derives the working values from the six settings.
void configurePitchShiftVoice (PitchShiftVoice& voice) noexcept;

// Consumes one input sample and returns one output sample. The voice must be prepared.
[[nodiscard]] float stepPitchShiftVoice (PitchShiftVoice& voice, float input, float modulation) noexcept;

} // namespace Quorvane::Nimbrel::Processors

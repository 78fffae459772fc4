#pragma once

// Helpers for the frequency-shift tests: a tone's strength in a run of output samples, and
// settings that make the shifting modules plain (no modulation, no delay).

#include <cmath>
#include <numbers>
#include <vector>

namespace nimbrel::test::freqshift
{

// The magnitude of the component at `frequencyHz` in `samples` (a Hann-windowed single-bin DFT,
// computed in double), scaled so that a sine of amplitude 1 on a bin gives about 0.5.
inline double toneMagnitude (const std::vector<float>& samples, double frequencyHz, double rateHz)
{
    const auto n = samples.size();
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n - 1));
        const auto angle = 2.0 * std::numbers::pi * frequencyHz * static_cast<double> (i) / rateHz;
        re += window * samples[i] * std::cos (angle);
        im -= window * samples[i] * std::sin (angle);
        windowSum += window;
    }

    return std::sqrt (re * re + im * im) / windowSum;
}

// The strongest of the candidate frequencies in `samples`.
inline double dominantFrequency (const std::vector<float>& samples, const std::vector<double>& candidatesHz, double rateHz)
{
    double best = candidatesHz.front(), bestMagnitude = -1.0;
    for (const auto candidate : candidatesHz)
        if (const auto magnitude = toneMagnitude (samples, candidate, rateHz); magnitude > bestMagnitude)
        {
            best = candidate;
            bestMagnitude = magnitude;
        }
    return best;
}

inline float sineAt (int n, double frequencyHz, double rateHz)
{
    return static_cast<float> (std::sin (2.0 * std::numbers::pi * frequencyHz * static_cast<double> (n) / rateHz));
}

} // namespace nimbrel::test::freqshift

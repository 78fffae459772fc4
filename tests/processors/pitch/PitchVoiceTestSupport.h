#pragma once

// Voices and test tones shared by the pitch-shift tests.

#include "processors/pitch/PitchShiftVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace nimbrel::test
{

// A voice sized and prepared for `rateHz` with 2000 ms of extra delay, as the modules prepare it.
inline Quorvane::Nimbrel::Processors::PitchShiftVoice makeVoice (double rateHz)
{
    Quorvane::Nimbrel::Processors::PitchShiftVoice voice;
    EXPECT_TRUE (sizePitchShiftVoice (voice, rateHz, 2000.0f));
    preparePitchShiftVoice (voice, rateHz, 2000.0f);
    return voice;
}

// Sample n of a sine of amplitude 0.5.
inline float sineTone (int n, double frequencyHz, double rateHz)
{
    return static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * frequencyHz * n / rateHz));
}

// Sample n of a tone with three harmonics (0.5, 0.25, 0.125).
inline float harmonicTone (int n, double frequencyHz, double rateHz)
{
    const double phase = 2.0 * std::numbers::pi * frequencyHz * n / rateHz;
    return static_cast<float> (0.5 * std::sin (phase) + 0.25 * std::sin (2.0 * phase) + 0.125 * std::sin (3.0 * phase));
}

// The period (in samples) of `signal` over [start, start + length): the lag of the highest peak
// of the normalised autocorrelation within 0.8 .. 1.25 of `expectedPeriod`, refined by a parabola
// through the peak and its neighbours.
inline double measuredPeriod (const std::vector<float>& signal, int start, int length, double expectedPeriod)
{
    const auto lowest = static_cast<int> (expectedPeriod * 0.8);
    const auto highest = static_cast<int> (expectedPeriod * 1.25) + 1;

    auto correlation = [&] (int lag)
    {
        double sum = 0.0, first = 0.0, second = 0.0;
        for (int i = start; i < start + length; ++i)
        {
            const double a = signal[static_cast<std::size_t> (i)], b = signal[static_cast<std::size_t> (i + lag)];
            sum += a * b;
            first += a * a;
            second += b * b;
        }
        return sum / std::sqrt (first * second + 1.0e-30);
    };

    std::vector<double> values;
    for (int lag = lowest - 1; lag <= highest + 1; ++lag)
        values.push_back (correlation (lag));

    std::size_t best = 1;
    for (std::size_t i = 1; i + 1 < values.size(); ++i)
        if (values[i] > values[best])
            best = i;

    const double a = values[best - 1], b = values[best], c = values[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return static_cast<double> (lowest - 1) + static_cast<double> (best) + offset;
}

// The mean frequency (Hz) of a signal with one upward zero crossing per period, over
// [start, end): the number of periods between the first and the last upward crossing divided by
// the time between them, each crossing placed by linear interpolation between its two samples. A
// crossing counts only after the signal was below -`hysteresis`, so that a wobble near zero is
// not taken for a period. Over seconds of signal this resolves hundredths of a cent.
inline double measuredFrequency (const std::vector<float>& signal, int start, int end, double rateHz, float hysteresis = 0.05f)
{
    bool armed = false;
    int crossings = 0;
    double first = 0.0, last = 0.0;

    for (int n = std::max (start, 1); n < end; ++n)
    {
        const float before = signal[static_cast<std::size_t> (n - 1)];
        const float now = signal[static_cast<std::size_t> (n)];
        if (before < -hysteresis)
            armed = true;
        if (armed && before < 0.0f && now >= 0.0f)
        {
            const double at = static_cast<double> (n - 1) + static_cast<double> (-before) / static_cast<double> (now - before);
            if (crossings++ == 0)
                first = at;
            last = at;
            armed = false;
        }
    }

    return crossings > 1 ? rateHz * static_cast<double> (crossings - 1) / (last - first) : 0.0;
}

// The interval in cents from `fromHz` to `toHz`.
inline double centsBetween (double fromHz, double toHz) { return 1200.0 * std::log2 (toHz / fromHz); }

} // namespace nimbrel::test

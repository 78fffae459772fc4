#pragma once

#include "processors/delays/DelayLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// std::floor (p) for a p within +-2^31 that is not -0 (a read position: a write index less a
// delay, which is never -0), and `whole` set to it as an integer: the truncation, one lower where
// it rounded up. A few instructions where the library's form, without SSE4.1, first asks
// whether p is beyond the integers and then masks its way to the same value.
[[nodiscard]] inline float floorWithinLine (float p, std::int32_t& whole) noexcept
{
    whole = static_cast<std::int32_t> (p);
    auto f = static_cast<float> (whole);
    if (f > p)
    {
        --whole;
        f -= 1.0f;
    }
    return f;
}

// Any number (up to `maximumLines`) of circular lines of one common power-of-two length, laid
// line after line into one block of samples, with the fractional read and the all-pass section
// step that the diffusers (up to 32 long lines) run on them.
//
// The block is sized off the audio thread and handed over whole (see `DelayLine`): `reserve`
// publishes a block big enough for a layout, and the audio thread's `configure` takes it. A
// layout that does not fit the block it has (the new block has not arrived yet) runs on shorter
// lines, so reads never leave the block; a bank with no block has no lines and stays silent.
//
// Thread contract:
// - `reserve`, `hasAllocationFailed`: sizing threads (message thread, or the compiler thread
//   while the plan cannot step the module).
// - everything else: the audio thread (or a sizing thread while the plan cannot step the module).
class DelayLineBank
{
public:
    static constexpr std::int32_t maximumLines = 128;
    static constexpr float largestStoredValue = 8.0f;   // all-pass state stays within +-8

    struct Line
    {
        std::uint64_t offset = 0;      // first sample of the line in the block
        std::int32_t length = 0;       // a power of two
        std::int32_t mask = 0;         // length - 1
        std::int32_t writeIndex = 0;   // the slot the next write fills
        // Samples written since the line was last emptied, up to its length: older slots read as
        // silence, so emptying a long line costs nothing on the audio thread.
        std::int32_t written = 0;

        // Whether the slot written `age` steps ago (1 = the newest, length = the oldest) holds a
        // sample written since the line was emptied.
        [[nodiscard]] bool holdsSampleOfAge (std::int32_t age) const noexcept
        {
            return (age <= 0 ? length : age) <= written;
        }
        void countWrite() noexcept
        {
            if (written < length) [[unlikely]]
                ++written;
        }
    };

    //==============================================================================
    // Sizing threads

    // Makes sure a block of lineCount x lineLength samples waits for (or is held by) the audio
    // side. False when it could not be allocated.
    bool reserve (std::int32_t lineCount, std::int32_t lineLength, float sampleRateHz);

    [[nodiscard]] bool hasAllocationFailed() const noexcept { return storage.hasAllocationFailed(); }

    //==============================================================================
    // Audio thread

    // Takes a waiting block and lays out lineCount zeroed lines of lineLength samples (a power
    // of two), line i at offset i x lineLength, write indices at 0. lineCount <= 0 leaves no
    // lines. When the block is too small the lines get the longest power-of-two length that fits
    // (none below 8).
    void configure (std::int32_t lineCount, std::int32_t lineLength) noexcept;

    // `configure` when the layout differs from lineCount lines of lineLength samples, or a new
    // block waits; otherwise keeps the samples and write indices.
    void ensureLayout (std::int32_t lineCount, std::int32_t lineLength) noexcept;

    // Empties every line and restarts every write index; the layout stays. Short lines are
    // zeroed; longer ones read as silence until written again.
    void clearLines() noexcept;

    // Restarts every write index without touching the samples.
    void restartWriteIndices() noexcept;

    [[nodiscard]] std::int32_t lineCount() const noexcept { return activeLines; }
    [[nodiscard]] std::int32_t requestedLength() const noexcept { return layoutLength; }
    [[nodiscard]] const Line& line (std::int32_t index) const noexcept { return lines[static_cast<std::size_t> (index)]; }
    [[nodiscard]] std::uint64_t sampleCount() const noexcept;
    [[nodiscard]] float sampleAt (std::uint64_t index) const noexcept { return block[index]; }

    // The value written `delaySamples` steps ago, interpolated linearly between whole delays; a
    // delay of 1 returns the previous input. The delay is held within 0..length - 1.
    [[nodiscard]] float readFractional (std::int32_t lineIndex, float delaySamples) const noexcept
    {
        const auto& l = lines[static_cast<std::size_t> (lineIndex)];
        const auto delay = std::clamp (delaySamples, 0.0f, static_cast<float> (l.length - 1));
        const auto p = static_cast<float> (l.writeIndex) - delay;
        std::int32_t whole = 0;
        const auto fraction = p - floorWithinLine (p, whole);
        auto i = whole;

        if (i < 0)
            i += l.length;
        else if (i >= l.length)
            i -= l.length;

        auto a = block[l.offset + static_cast<std::uint64_t> (i)];
        auto b = block[l.offset + static_cast<std::uint64_t> ((i + 1) & l.mask)];

        if (l.written < l.length) [[unlikely]]
        {
            const auto ageOfA = l.writeIndex - whole;
            a = l.holdsSampleOfAge (ageOfA) ? a : 0.0f;
            b = l.holdsSampleOfAge (ageOfA - 1) ? b : 0.0f;
        }

        return a + (b - a) * fraction;
    }

    // One all-pass section: reads the line, returns y = d - g x and stores x + g y (held within
    // +-8, and 0 for a value that is not finite) before advancing.
    float allpassStep (std::int32_t lineIndex, float x, float g, float delaySamples) noexcept
    {
        return allpassStepFrom (lineIndex, readFractional (lineIndex, delaySamples), x, g);
    }

    // The rest of `allpassStep` once its read `d` (`readFractional` of this line) is taken. A
    // chain of sections, each on a line of its own, takes every read first: the reads then wait
    // for no section, and only y = d - g x runs from one section to the next.
    float allpassStepFrom (std::int32_t lineIndex, float d, float x, float g) noexcept
    {
        const auto y = d - g * x;
        auto& l = lines[static_cast<std::size_t> (lineIndex)];
        const auto stored = std::clamp (x + g * y, -largestStoredValue, largestStoredValue);
        block[l.offset + static_cast<std::uint64_t> (l.writeIndex)] = std::isfinite (stored) ? stored : 0.0f;
        l.writeIndex = (l.writeIndex + 1) & l.mask;
        l.countWrite();
        return y;
    }

    // The same section as `allpassStep (lineIndex, x, g, 1.0f)`, reading the previous input
    // straight from its slot: the interpolation it skips would add nothing (its fraction is 0).
    float unitAllpassStep (std::int32_t lineIndex, float x, float g) noexcept
    {
        auto& l = lines[static_cast<std::size_t> (lineIndex)];
        auto d = block[l.offset + static_cast<std::uint64_t> ((l.writeIndex - 1) & l.mask)];

        if (l.written < l.length) [[unlikely]]
        {
            d = l.written > 0 ? d : 0.0f;
            ++l.written;
        }

        const auto y = d - g * x;
        const auto stored = std::clamp (x + g * y, -largestStoredValue, largestStoredValue);
        block[l.offset + static_cast<std::uint64_t> (l.writeIndex)] = std::isfinite (stored) ? stored : 0.0f;
        l.writeIndex = (l.writeIndex + 1) & l.mask;
        return y;
    }

private:
    DelayLine storage;
    float* block = nullptr;
    std::array<Line, maximumLines> lines {};
    std::int32_t activeLines = 0;
    std::int32_t layoutCount = 0;    // the layout last asked for
    std::int32_t layoutLength = 0;
};

// The line length for a largest delay: the smallest power of two at least
// ceil(rate x ms x 0.001) + 4, and at least 8 (32768 for 660 ms at 44.1 and 48 kHz).
[[nodiscard]] std::int32_t delayLineLengthFor (float maxDelayMs, float sampleRateHz) noexcept;

// The rate a module computes with: the graph's rate when it is at least 1 Hz, else 44100
// (a missing graph and a NaN rate count as missing).
[[nodiscard]] float effectiveSampleRate (float graphRateHz) noexcept;

} // namespace Quorvane::Nimbrel::Processors

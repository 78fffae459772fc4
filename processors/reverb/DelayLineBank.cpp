/*
 * Lays equal power-of-two delay lines end to end in one sample block and works out how long they
 * must be. A sizing thread allocates through `reserve`; `configure` on the audio side then adopts
 * that block, sets each line's offset and mask, and zeroes the samples. `ensureLayout` repeats
 * this only for a changed request or a waiting block, so samples otherwise survive.
 */
#include "processors/reverb/DelayLineBank.h"

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr std::int32_t bankShortestLine = 8;
    constexpr std::int32_t bankLongestLine = 1 << 26;   // far beyond 660 ms at any rate

    bool bankIsPowerOfTwo (std::int32_t value) noexcept { return value > 0 && (value & (value - 1)) == 0; }
}

bool DelayLineBank::reserve (std::int32_t lineCount, std::int32_t lineLength, float sampleRateHz)
{
    // The product needs 64 bits: 128 lines of 2^26 samples make 2^33.
    const auto count = std::clamp (lineCount, 0, maximumLines);
    const auto total = static_cast<std::int64_t> (count) * static_cast<std::int64_t> (std::max (lineLength, 0));

    // An empty layout keeps whatever block there is: it costs nothing to hold.
    if (total == 0)
        return true;

    return storage.ensureSize (total, sampleRateHz, false);
}

void DelayLineBank::configure (std::int32_t lineCount, std::int32_t lineLength) noexcept
{
    storage.adoptPending();
    block = storage.samples();
    layoutCount = lineCount;
    layoutLength = lineLength;
    // Cleared first, so either early return below leaves a bank without lines.
    activeLines = 0;

    const auto count = std::min (lineCount, maximumLines);
    if (count <= 0 || block == nullptr || lineLength <= 0)
        return;

    auto length = lineLength;
    const auto capacity = static_cast<std::int64_t> (storage.length());

    // Halving keeps the length a power of two, which the index mask relies on. With 32 lines of
    // 32768 and room for 500000 samples, it stops at 8192.
    while (length >= bankShortestLine && static_cast<std::int64_t> (length) * count > capacity)
        length /= 2;

    if (length < bankShortestLine)
        return;

    for (std::int32_t i = 0; i < count; ++i)
        lines[static_cast<std::size_t> (i)] = Line { static_cast<std::uint64_t> (i) * static_cast<std::uint64_t> (length), length,
                                                     length - 1, 0, length };

    activeLines = count;
    std::fill_n (block, static_cast<std::size_t> (count) * static_cast<std::size_t> (length), 0.0f);
}

void DelayLineBank::ensureLayout (std::int32_t lineCount, std::int32_t lineLength) noexcept
{
    // Compares with the length asked for, not the shortened one, so a bank on shortened lines is
    // not zeroed again at every call.
    const auto reshaped = lineCount != layoutCount || lineLength != layoutLength || ! bankIsPowerOfTwo (lineLength);

    if (reshaped || storage.hasPendingRing())
        configure (lineCount, lineLength);
}

void DelayLineBank::clearLines() noexcept
{
    // Zeroing a line this short costs less than counting its writes afterwards.
    constexpr std::int32_t longestZeroedLine = 4096;

    for (std::int32_t i = 0; i < activeLines; ++i)
    {
        auto& l = lines[static_cast<std::size_t> (i)];
        l.writeIndex = 0;

        if (l.length <= longestZeroedLine)
        {
            std::fill_n (block + l.offset, static_cast<std::size_t> (l.length), 0.0f);
            l.written = l.length;
        }
        else
        {
            // The old samples stay in the block; `readFractional` returns 0 for slots older than
            // this count.
            l.written = 0;
        }
    }
}

void DelayLineBank::restartWriteIndices() noexcept
{
    for (auto& l : lines)
        l.writeIndex = 0;
}

std::uint64_t DelayLineBank::sampleCount() const noexcept
{
    return activeLines > 0 ? static_cast<std::uint64_t> (activeLines) * static_cast<std::uint64_t> (lines[0].length) : 0;
}

std::int32_t delayLineLengthFor (float maxDelayMs, float sampleRateHz) noexcept
{
    const auto samples = std::ceil (sampleRateHz * maxDelayMs * 0.001f);
    // Clamping before the integer cast keeps the conversion defined; NaN or infinity counts as 0
    // and yields the shortest line.
    const auto needed = std::isfinite (samples) ? std::clamp (static_cast<double> (samples), 0.0, static_cast<double> (bankLongestLine)) : 0.0;
    const auto wanted = static_cast<std::int64_t> (needed) + 4;

    std::int64_t length = bankShortestLine;
    // A `wanted` of 500 gives 512; the second test caps the result at 2^26.
    while (length < wanted && length < bankLongestLine)
        length *= 2;

    return static_cast<std::int32_t> (length);
}

float effectiveSampleRate (float graphRateHz) noexcept
{
    return graphRateHz >= 1.0f ? graphRateHz : 44100.0f;   // NaN fails the comparison
}

} // namespace Quorvane::Nimbrel::Processors

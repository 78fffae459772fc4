/*
 * Owns one run of zeroed floats, taken from the heap or from mapped pages by size. A flag set on
 * allocation tells the release which of the two gets the memory back, so pointer, count and flag
 * move together.
 */
#include "processors/delays/ZeroedSampleBlock.h"

#include "processors/delays/ZeroedSamplePages.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

ZeroedSampleBlock::~ZeroedSampleBlock() { release(); }

ZeroedSampleBlock::ZeroedSampleBlock (ZeroedSampleBlock&& other) noexcept
    : samples (std::exchange (other.samples, nullptr)),
      count (std::exchange (other.count, std::size_t { 0 })),
      mapped (std::exchange (other.mapped, false))
{
}

ZeroedSampleBlock::ZeroedSampleBlock (const ZeroedSampleBlock& other) : ZeroedSampleBlock (allocate (other.count))
{
    // After a failed allocation there is nothing to copy into, and the block stays empty.
    if (! isEmpty())
        std::copy (other.begin(), other.end(), begin());
}

ZeroedSampleBlock& ZeroedSampleBlock::operator= (const ZeroedSampleBlock& other)
{
    // The old samples are freed only once the copy exists, so both occupy memory at the peak.
    if (this != &other)
        *this = ZeroedSampleBlock (other);
    return *this;
}

ZeroedSampleBlock& ZeroedSampleBlock::operator= (ZeroedSampleBlock&& other) noexcept
{
    if (this != &other)
    {
        release();
        samples = std::exchange (other.samples, nullptr);
        count = std::exchange (other.count, std::size_t { 0 });
        mapped = std::exchange (other.mapped, false);
    }
    return *this;
}

ZeroedSampleBlock ZeroedSampleBlock::allocate (std::size_t sampleCount) noexcept
{
    ZeroedSampleBlock block;
    if (sampleCount == 0 || sampleCount > static_cast<std::size_t> (-1) / sizeof (float))
        return block;

    const auto bytes = sampleCount * sizeof (float);

    // With 4-byte floats, 16384 samples make 65536 bytes and are mapped; 16383 stay on the heap.
    if (bytes < smallestMappedBytes)
    {
        block.samples = new (std::nothrow) float[sampleCount]();
    }
    else
    {
        block.samples = ZeroedSamplePages::take (bytes);
        block.mapped = block.samples != nullptr;
    }

    block.count = block.samples != nullptr ? sampleCount : 0;
    return block;
}

void ZeroedSampleBlock::release() noexcept
{
    // The byte size decides where the pages go back to, so count is cleared only afterwards.
    if (mapped)
        ZeroedSamplePages::giveBack (samples, count * sizeof (float));
    else
        delete[] samples;

    samples = nullptr;
    count = 0;
    mapped = false;
}

} // namespace Quorvane::Nimbrel::Processors

#include "processors/delays/ZeroedSampleBlock.h"

#include <algorithm>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace Quorvane::Nimbrel::Processors
{

ZeroedSampleBlock::~ZeroedSampleBlock() { release(); }

ZeroedSampleBlock::ZeroedSampleBlock (ZeroedSampleBlock&& other) noexcept
    : samples (std::exchange (other.samples, nullptr)),
      count (std::exchange (other.count, std::size_t { 0 })),
      mappedBytes (std::exchange (other.mappedBytes, std::size_t { 0 }))
{
}

ZeroedSampleBlock::ZeroedSampleBlock (const ZeroedSampleBlock& other) : ZeroedSampleBlock (allocate (other.count))
{
    if (! isEmpty())
        std::copy (other.begin(), other.end(), begin());
}

ZeroedSampleBlock& ZeroedSampleBlock::operator= (const ZeroedSampleBlock& other)
{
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
        mappedBytes = std::exchange (other.mappedBytes, std::size_t { 0 });
    }
    return *this;
}

ZeroedSampleBlock ZeroedSampleBlock::allocate (std::size_t sampleCount) noexcept
{
    ZeroedSampleBlock block;
    if (sampleCount == 0 || sampleCount > static_cast<std::size_t> (-1) / sizeof (float))
        return block;

    const auto bytes = sampleCount * sizeof (float);

    if (bytes < smallestMappedBytes)
    {
        block.samples = new (std::nothrow) float[sampleCount]();
    }
    else
    {
        // Anonymous pages read as zeros; MAP_POPULATE makes them all present before mmap returns.
        auto* pages = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages != MAP_FAILED)
        {
            block.samples = static_cast<float*> (pages);
            block.mappedBytes = bytes;
        }
    }

    block.count = block.samples != nullptr ? sampleCount : 0;
    return block;
}

void ZeroedSampleBlock::release() noexcept
{
    if (mappedBytes != 0)
        ::munmap (samples, mappedBytes);
    else
        delete[] samples;

    samples = nullptr;
    count = 0;
    mappedBytes = 0;
}

} // namespace Quorvane::Nimbrel::Processors

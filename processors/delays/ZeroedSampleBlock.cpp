#include "processors/delays/ZeroedSampleBlock.h"

#include <algorithm>
#include <new>
#include <utility>

#include <sys/mman.h>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define NIMBREL_ZEROED_BLOCK_GUARDS 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
    #define NIMBREL_ZEROED_BLOCK_GUARDS 1
#endif
#if defined(NIMBREL_ZEROED_BLOCK_GUARDS)
    #include <sanitizer/asan_interface.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // The address sanitizer watches heap blocks, not mapped pages: under it a mapped block gets a
    // poisoned page on either side, so that a ring read or written past either end is still
    // reported as it would be on the heap.
#if defined(NIMBREL_ZEROED_BLOCK_GUARDS)
    constexpr std::size_t zeroedBlockGuardBytes = 4096;
#else
    constexpr std::size_t zeroedBlockGuardBytes = 0;
#endif

    std::size_t mappingBytesFor (std::size_t bytes) noexcept
    {
        return zeroedBlockGuardBytes == 0 ? bytes : 2 * zeroedBlockGuardBytes + bytes;
    }

    void guardMapping ([[maybe_unused]] char* mapping, [[maybe_unused]] std::size_t bytes) noexcept
    {
#if defined(NIMBREL_ZEROED_BLOCK_GUARDS)
        ASAN_POISON_MEMORY_REGION (mapping, zeroedBlockGuardBytes);
        ASAN_POISON_MEMORY_REGION (mapping + zeroedBlockGuardBytes + bytes, zeroedBlockGuardBytes);
#endif
    }

    void unguardMapping ([[maybe_unused]] char* mapping, [[maybe_unused]] std::size_t mappingBytes) noexcept
    {
#if defined(NIMBREL_ZEROED_BLOCK_GUARDS)
        ASAN_UNPOISON_MEMORY_REGION (mapping, mappingBytes);
#endif
    }
} // namespace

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
        const auto mappingBytes = mappingBytesFor (bytes);
        auto* pages = ::mmap (nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages != MAP_FAILED)
        {
            auto* mapping = static_cast<char*> (pages);
            guardMapping (mapping, bytes);
            block.samples = reinterpret_cast<float*> (mapping + zeroedBlockGuardBytes);
            block.mappedBytes = mappingBytes;
        }
    }

    block.count = block.samples != nullptr ? sampleCount : 0;
    return block;
}

void ZeroedSampleBlock::release() noexcept
{
    if (mappedBytes != 0)
    {
        auto* mapping = reinterpret_cast<char*> (samples) - zeroedBlockGuardBytes;
        unguardMapping (mapping, mappedBytes);
        ::munmap (mapping, mappedBytes);
    }
    else
        delete[] samples;

    samples = nullptr;
    count = 0;
    mappedBytes = 0;
}

} // namespace Quorvane::Nimbrel::Processors

#include "processors/delays/ZeroedSamplePages.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define NIMBREL_ZEROED_PAGE_GUARDS 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
    #define NIMBREL_ZEROED_PAGE_GUARDS 1
#endif
#if defined(NIMBREL_ZEROED_PAGE_GUARDS)
    #include <sanitizer/asan_interface.h>
#endif

namespace Quorvane::Nimbrel::Processors::ZeroedSamplePages
{

namespace
{
    // The address sanitizer watches heap blocks, not mapped pages: under it each block is kept a
    // poisoned page away from its neighbours and from the ends of its mapping.
#if defined(NIMBREL_ZEROED_PAGE_GUARDS)
    constexpr std::size_t samplePagesGuard = pageBytes;
#else
    constexpr std::size_t samplePagesGuard = 0;
#endif
    constexpr std::size_t samplePagesPerRegion = hugePageBytes / pageBytes;

    [[nodiscard]] std::size_t samplePagesRoundUp (std::size_t bytes, std::size_t unit) noexcept
    {
        return (bytes + unit - 1) / unit * unit;
    }

    void samplePagesPoison ([[maybe_unused]] char* first, [[maybe_unused]] std::size_t bytes) noexcept
    {
#if defined(NIMBREL_ZEROED_PAGE_GUARDS)
        ASAN_POISON_MEMORY_REGION (first, bytes);
#endif
    }

    void samplePagesUnpoison ([[maybe_unused]] char* first, [[maybe_unused]] std::size_t bytes) noexcept
    {
#if defined(NIMBREL_ZEROED_PAGE_GUARDS)
        ASAN_UNPOISON_MEMORY_REGION (first, bytes);
#endif
    }

    // One write into every page from this thread (see the header for why a present page is not
    // enough). The pages read as zeros and are written with zero.
    void samplePagesTouch (char* first, std::size_t bytes) noexcept
    {
        for (std::size_t offset = 0; offset < bytes; offset += pageBytes)
            reinterpret_cast<volatile char*> (first)[offset] = 0;
    }

    // `bytes` (whole pages) of anonymous memory from a huge-page boundary, advised for huge pages
    // and written once; null when the memory cannot be had. The kernel maps a range of the length
    // asked for anywhere page-aligned, so a huge page longer is asked for and the ends cut off.
    [[nodiscard]] char* samplePagesMapAligned (std::size_t bytes) noexcept
    {
        const auto reserved = bytes + hugePageBytes;
        auto* pages = ::mmap (nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return nullptr;

        auto* start = static_cast<char*> (pages);
        auto* aligned = start + (samplePagesRoundUp (reinterpret_cast<std::uintptr_t> (start), hugePageBytes) - reinterpret_cast<std::uintptr_t> (start));
        if (aligned != start)
            ::munmap (start, static_cast<std::size_t> (aligned - start));
        if (auto* end = aligned + bytes; end != start + reserved)
            ::munmap (end, static_cast<std::size_t> (start + reserved - end));

        samplePagesUnpoison (aligned, bytes);   // the sanitizer may still have marks from a mapping here before
#if defined(MADV_HUGEPAGE)
        // Refused, or without effect, where the kernel offers no huge pages: the pages are small then.
        (void) ::madvise (aligned, bytes, MADV_HUGEPAGE);
#endif
        samplePagesTouch (aligned, bytes);
        return aligned;
    }

    // The mappings of blocks of 2 MB and more that were given back, kept mapped and written for
    // the next block of the same size, which finds them zeroed: a load replaces a patch's rings
    // with rings of the same sizes, and memory handed back to the kernel is soon handed back to
    // the hypervisor too, whose first write into it again costs some 10 ms a huge page on these
    // machines, where zeroing pages still backed costs a few hundred microseconds for 8 MB. A
    // block of a size none of them has releases them all before a mapping is made for it, so that
    // they never add to the memory a load needs at its peak.
    class SamplePagesKeptMappings
    {
    public:
        // A kept mapping of `bytes`, zeros throughout; null when none is kept (and every kept
        // mapping has been released).
        [[nodiscard]] char* take (std::size_t bytes) noexcept
        {
            char* mapping = nullptr;
            {
                const std::scoped_lock lock (mutex);
                for (auto& slot : slots)
                    if (slot.mapping != nullptr && slot.bytes == bytes)
                    {
                        mapping = std::exchange (slot.mapping, nullptr);
                        keptBytes -= bytes;
                        break;
                    }
                if (mapping == nullptr)
                    releaseAll();
            }
            if (mapping != nullptr)
            {
                samplePagesUnpoison (mapping, bytes);
                std::memset (mapping, 0, bytes);
            }
            return mapping;
        }

        // Keeps the mapping of a block given back, releasing the longest kept ones when the kept
        // bytes would pass the limit; false when the mapping is not kept (the caller unmaps it).
        [[nodiscard]] bool keep (char* mapping, std::size_t bytes) noexcept
        {
            if (bytes > keptBytesLimit)
                return false;

            const std::scoped_lock lock (mutex);
            while (keptBytes + bytes > keptBytesLimit || freeSlot() == nullptr)
                releaseSlot (*oldestSlot());

            samplePagesPoison (mapping, bytes);   // a write into a block given back is reported
            *freeSlot() = KeptMapping { mapping, bytes, ++keeps };
            keptBytes += bytes;
            return true;
        }

        [[nodiscard]] std::size_t bytesKept() noexcept
        {
            const std::scoped_lock lock (mutex);
            return keptBytes;
        }

    private:
        struct KeptMapping
        {
            char* mapping = nullptr;
            std::size_t bytes = 0;
            std::uint64_t age = 0;   // the order it was kept in
        };

        KeptMapping* freeSlot() noexcept
        {
            for (auto& slot : slots)
                if (slot.mapping == nullptr)
                    return &slot;
            return nullptr;
        }

        KeptMapping* oldestSlot() noexcept
        {
            KeptMapping* oldest = nullptr;
            for (auto& slot : slots)
                if (slot.mapping != nullptr && (oldest == nullptr || slot.age < oldest->age))
                    oldest = &slot;
            return oldest;
        }

        void releaseSlot (KeptMapping& slot) noexcept
        {
            samplePagesUnpoison (slot.mapping, slot.bytes);
            ::munmap (slot.mapping, slot.bytes);
            keptBytes -= slot.bytes;
            slot = {};
        }

        void releaseAll() noexcept
        {
            for (auto& slot : slots)
                if (slot.mapping != nullptr)
                    releaseSlot (slot);
        }

        std::mutex mutex;
        std::array<KeptMapping, 16> slots {};
        std::size_t keptBytes = 0;
        std::uint64_t keeps = 0;
    };

    // Never destroyed: blocks may be given back while the program exits.
    SamplePagesKeptMappings& samplePagesKept()
    {
        static auto* kept = new SamplePagesKeptMappings();
        return *kept;
    }

    // A 2 MB region of the pool and which of its pages are handed out. A page given back may hold
    // what its block wrote, and is zeroed when it is handed out again.
    struct SamplePagesRegion
    {
        char* base = nullptr;
        std::bitset<samplePagesPerRegion> used;
        std::bitset<samplePagesPerRegion> written;
    };

    class SamplePagesPool
    {
    public:
        [[nodiscard]] char* take (std::size_t pages) noexcept
        {
            const std::scoped_lock lock (mutex);

            for (auto& region : regions)
                if (auto first = freeRunIn (region, pages); first != noRun)
                    return handOut (region, first, pages);

            try
            {
                regions.reserve (regions.size() + 1);
            }
            catch (const std::bad_alloc&)
            {
                return nullptr;
            }

            if (spare.base != nullptr)
            {
                regions.push_back (std::exchange (spare, SamplePagesRegion {}));
                return handOut (regions.back(), 0, pages);
            }

            auto* base = samplePagesMapAligned (hugePageBytes);
            if (base == nullptr)
                return nullptr;
            samplePagesPoison (base, hugePageBytes);
            regions.push_back (SamplePagesRegion { base, {}, {} });
            return handOut (regions.back(), 0, pages);
        }

        void giveBack (char* first, std::size_t pages) noexcept
        {
            const std::scoped_lock lock (mutex);

            auto* base = first - (reinterpret_cast<std::uintptr_t> (first) % hugePageBytes);
            for (auto it = regions.begin(); it != regions.end(); ++it)
            {
                if (it->base != base)
                    continue;

                const auto firstPage = static_cast<std::size_t> (first - base) / pageBytes;
                for (auto page = firstPage; page < firstPage + pages; ++page)
                {
                    it->used.reset (page);
                    it->written.set (page);
                }
                samplePagesPoison (first, pages * pageBytes);

                // An empty region is kept as the spare for the next region needed, its pages
                // still backed (a load frees the regions of the patch it replaces); a second goes
                // back to the kernel.
                if (it->used.none())
                {
                    if (spare.base == nullptr)
                    {
                        spare = *it;
                    }
                    else
                    {
                        samplePagesUnpoison (it->base, hugePageBytes);
                        ::munmap (it->base, hugePageBytes);
                    }
                    regions.erase (it);
                }
                return;
            }
        }

        [[nodiscard]] std::size_t regionCount() noexcept
        {
            const std::scoped_lock lock (mutex);
            return regions.size();
        }

    private:
        static constexpr std::size_t noRun = samplePagesPerRegion;

        [[nodiscard]] static std::size_t freeRunIn (const SamplePagesRegion& region, std::size_t pages) noexcept
        {
            std::size_t runStart = 0;
            for (std::size_t page = 0; page < samplePagesPerRegion; ++page)
            {
                if (region.used.test (page))
                    runStart = page + 1;
                else if (page + 1 - runStart == pages)
                    return runStart;
            }
            return noRun;
        }

        [[nodiscard]] static char* handOut (SamplePagesRegion& region, std::size_t firstPage, std::size_t pages) noexcept
        {
            auto* first = region.base + firstPage * pageBytes;
            samplePagesUnpoison (first, pages * pageBytes);

            for (auto page = firstPage; page < firstPage + pages; ++page)
            {
                region.used.set (page);
                if (region.written.test (page))
                {
                    std::memset (region.base + page * pageBytes, 0, pageBytes);
                    region.written.reset (page);
                }
            }
            samplePagesPoison (first, samplePagesGuard);
            samplePagesPoison (first + pages * pageBytes - samplePagesGuard, samplePagesGuard);
            return first;
        }

        std::mutex mutex;
        std::vector<SamplePagesRegion> regions;
        SamplePagesRegion spare;   // an emptied region kept mapped; none when its base is null
    };

    // Never destroyed: blocks may be given back while the program exits.
    SamplePagesPool& samplePagesPool()
    {
        static auto* pool = new SamplePagesPool();
        return *pool;
    }

    // The pages a block of `bytes` spans in the pool, its guards included.
    [[nodiscard]] std::size_t samplePagesSpanned (std::size_t bytes) noexcept
    {
        return (samplePagesRoundUp (bytes, pageBytes) + 2 * samplePagesGuard) / pageBytes;
    }
} // namespace

bool isPooled (std::size_t bytes) noexcept
{
    return bytes > 0 && bytes <= hugePageBytes - 2 * samplePagesGuard;
}

float* take (std::size_t bytes) noexcept
{
    if (bytes == 0 || bytes > static_cast<std::size_t> (-1) - 2 * hugePageBytes)
        return nullptr;

    char* block = nullptr;
    if (isPooled (bytes))
    {
        auto* run = samplePagesPool().take (samplePagesSpanned (bytes));
        block = run != nullptr ? run + samplePagesGuard : nullptr;
    }
    else
    {
        const auto mappingBytes = samplePagesRoundUp (bytes, pageBytes) + 2 * samplePagesGuard;
        auto* mapping = samplePagesKept().take (mappingBytes);
        if (mapping == nullptr)
            mapping = samplePagesMapAligned (mappingBytes);
        block = mapping != nullptr ? mapping + samplePagesGuard : nullptr;
        if (mapping != nullptr)
        {
            samplePagesPoison (mapping, samplePagesGuard);
            samplePagesPoison (block + samplePagesRoundUp (bytes, pageBytes), samplePagesGuard);
        }
    }

    // The rest of the last page is not the block's either.
    if (block != nullptr)
        samplePagesPoison (block + bytes, samplePagesRoundUp (bytes, pageBytes) - bytes);
    return reinterpret_cast<float*> (block);
}

void giveBack (float* samples, std::size_t bytes) noexcept
{
    if (samples == nullptr)
        return;

    auto* block = reinterpret_cast<char*> (samples);
    if (isPooled (bytes))
    {
        samplePagesPool().giveBack (block - samplePagesGuard, samplePagesSpanned (bytes));
        return;
    }

    const auto mappingBytes = samplePagesRoundUp (bytes, pageBytes) + 2 * samplePagesGuard;
    if (samplePagesKept().keep (block - samplePagesGuard, mappingBytes))
        return;
    samplePagesUnpoison (block - samplePagesGuard, mappingBytes);
    ::munmap (block - samplePagesGuard, mappingBytes);
}

std::size_t pooledRegionCount() noexcept
{
    return samplePagesPool().regionCount();
}

std::size_t keptBytes() noexcept
{
    return samplePagesKept().bytesKept();
}

} // namespace Quorvane::Nimbrel::Processors::ZeroedSamplePages

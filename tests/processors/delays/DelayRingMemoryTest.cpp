// The memory of the delay rings: zeros throughout, the length asked for, every page present before
// the audio thread writes, huge pages where the kernel offers them (shared by the blocks under
// 2 MB), ownership that moves and frees cleanly, and a ring kept (and emptied) when a line is
// sized again at the length it has.

#include "MemoryPages.h"
#include "SanitizedBuild.h"

#include "processors/delays/DelayLine.h"
#include "processors/delays/ZeroedSampleBlock.h"
#include "processors/delays/ZeroedSamplePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using Quorvane::Nimbrel::Processors::DelayLine;
using Quorvane::Nimbrel::Processors::ZeroedSampleBlock;
namespace ZeroedSamplePages = Quorvane::Nimbrel::Processors::ZeroedSamplePages;
using nimbrel::test::faultsOfThisThread;
using nimbrel::test::isEveryPagePresent;

constexpr std::size_t samplesPerMappedBlock = ZeroedSampleBlock::smallestMappedBytes / sizeof (float);

bool readsAsZeros (const float* samples, std::size_t count)
{
    return std::all_of (samples, samples + count, [] (float x) { return x == 0.0f; });
}

TEST (ZeroedSampleBlock, IsZerosOfTheLengthAskedForWithEveryPagePresent)
{
    struct Case { std::size_t count; bool mapped; };
    for (const auto& c : { Case { 1, false }, Case { samplesPerMappedBlock - 1, false }, Case { samplesPerMappedBlock, true },
                           Case { samplesPerMappedBlock + 3, true }, Case { std::size_t { 1 } << 21, true } })
    {
        SCOPED_TRACE (testing::Message() << c.count << " samples");
        auto block = ZeroedSampleBlock::allocate (c.count);
        ASSERT_FALSE (block.isEmpty());
        EXPECT_EQ (block.size(), c.count);
        EXPECT_EQ (block.isMapped(), c.mapped);
        EXPECT_TRUE (isEveryPagePresent (block.get(), c.count));
        EXPECT_TRUE (readsAsZeros (block.get(), c.count));

        block.get()[0] = 1.0f;
        block.get()[c.count - 1] = -1.0f;
        EXPECT_EQ (block.get()[c.count - 1], -1.0f);
    }
}

TEST (ZeroedSampleBlock, NoSamplesOrMoreThanMemoryCanHoldGiveAnEmptyBlock)
{
    for (const auto count : { std::size_t { 0 }, std::numeric_limits<std::size_t>::max() / 2 })
    {
        SCOPED_TRACE (count);
        const auto block = ZeroedSampleBlock::allocate (count);
        EXPECT_TRUE (block.isEmpty());
        EXPECT_EQ (block.get(), nullptr);
        EXPECT_EQ (block.size(), 0u);
    }
}

// A block made where a written one was freed (the same pages, or the same heap block) is zeros
// again; a move leaves the source empty and the samples where they were.
TEST (ZeroedSampleBlock, MovesItsSamplesAndAnotherBlockInTheirPlaceIsZerosAgain)
{
    for (const auto count : { std::size_t { 100 }, std::size_t { 1 } << 20 })
    {
        SCOPED_TRACE (count);
        auto first = ZeroedSampleBlock::allocate (count);
        ASSERT_FALSE (first.isEmpty());
        std::fill (first.get(), first.get() + count, 0.5f);

        const auto* samples = first.get();
        ZeroedSampleBlock moved (std::move (first));
        EXPECT_TRUE (first.isEmpty());
        EXPECT_EQ (moved.get(), samples);
        EXPECT_EQ (moved.size(), count);

        ZeroedSampleBlock assigned;
        assigned = std::move (moved);
        EXPECT_TRUE (moved.isEmpty());
        EXPECT_EQ (assigned.get(), samples);
        EXPECT_EQ (assigned.get()[count - 1], 0.5f);

        assigned = ZeroedSampleBlock {};
        const auto again = ZeroedSampleBlock::allocate (count);
        ASSERT_FALSE (again.isEmpty());
        EXPECT_TRUE (readsAsZeros (again.get(), count));
    }
}

// A block of 2 MB or more lies in huge pages of its own from a huge-page boundary; a smaller
// mapped block in a 2 MB region of huge pages that it shares. A hypervisor maps a huge page at its
// first write in one trap where it takes one for every 4 KB page.
TEST (ZeroedSampleBlock, LiesInHugePagesWhereTheKernelOffersThem)
{
    if (! nimbrel::test::kernelOffersHugePages())
        GTEST_SKIP() << "the kernel offers no transparent huge pages";

    constexpr auto samplesPerHugePage = ZeroedSamplePages::hugePageBytes / sizeof (float);
    for (const auto count : { samplesPerMappedBlock, std::size_t { 200000 }, samplesPerHugePage, samplesPerHugePage + 1000,
                              std::size_t { 1 } << 21 })
    {
        SCOPED_TRACE (testing::Message() << count << " samples");
        const auto block = ZeroedSampleBlock::allocate (count);
        ASSERT_FALSE (block.isEmpty());
        const auto wholeHugePages = count / samplesPerHugePage * ZeroedSamplePages::hugePageBytes;
        EXPECT_GE (nimbrel::test::hugePageBytesOfMappingAt (block.get()), std::max (ZeroedSamplePages::hugePageBytes, wholeHugePages));
        EXPECT_TRUE (isEveryPagePresent (block.get(), count));
    }
}

// Blocks under 2 MB share the regions of huge pages, each block its own pages; pages given back
// are handed out again as zeros, and a region left empty no longer counts (one is kept as a spare,
// any other goes back to the kernel).
TEST (ZeroedSampleBlock, BlocksUnderAHugePageShareRegionsThatGoBackOnceEmpty)
{
    constexpr std::size_t count = 200000;   // about 4 s at 48 kHz; two, with their guards, fit a region
    const auto regionsBefore = ZeroedSamplePages::pooledRegionCount();
    {
        std::vector<ZeroedSampleBlock> blocks;
        for (int i = 0; i < 4; ++i)
        {
            blocks.push_back (ZeroedSampleBlock::allocate (count));
            ASSERT_FALSE (blocks.back().isEmpty());
            ASSERT_TRUE (blocks.back().isMapped());
            EXPECT_TRUE (readsAsZeros (blocks.back().get(), count));
            std::fill (blocks.back().begin(), blocks.back().end(), static_cast<float> (i + 1));
        }
        EXPECT_LE (ZeroedSamplePages::pooledRegionCount(), regionsBefore + 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (std::all_of (blocks[i].begin(), blocks[i].end(), [i] (float x) { return x == static_cast<float> (i + 1); })) << i;

        const auto* freed = blocks[1].get();
        blocks[1] = ZeroedSampleBlock {};
        const auto again = ZeroedSampleBlock::allocate (count);
        EXPECT_EQ (again.get(), freed);
        EXPECT_TRUE (readsAsZeros (again.get(), count));
        EXPECT_EQ (blocks[0].get()[count - 1], 1.0f);
        EXPECT_EQ (blocks[2].get()[0], 3.0f);
    }
    EXPECT_EQ (ZeroedSamplePages::pooledRegionCount(), regionsBefore);
}

// A block given back leaves its pages mapped and written for the next block of its size (a load
// replaces a patch's rings with rings of the same sizes): that block is zeros, and making it takes
// no page fault, where pages mapped anew would cost one a huge page at least, and on a hypervisor
// that has taken them back as much as their first write ever.
TEST (ZeroedSampleBlock, ABlockGivenBackIsHandedOutAgainAsZerosWithoutAPageFault)
{
    for (const auto count : { std::size_t { 200000 }, std::size_t { 1 } << 21 })
    {
        SCOPED_TRACE (testing::Message() << count << " samples");
        const float* freed = nullptr;
        {
            auto block = ZeroedSampleBlock::allocate (count);
            ASSERT_FALSE (block.isEmpty());
            std::fill (block.begin(), block.end(), 0.5f);
            freed = block.get();
        }

        const auto faultsBefore = faultsOfThisThread();
        const auto again = ZeroedSampleBlock::allocate (count);
        const auto faults = faultsOfThisThread() - faultsBefore;
        ASSERT_FALSE (again.isEmpty());
        EXPECT_EQ (again.get(), freed);
        EXPECT_TRUE (readsAsZeros (again.get(), count));
        if (! NIMBREL_SANITIZED_BUILD)
        {
            EXPECT_LT (faults, 2);
        }
    }
}

// The blocks kept never pass their limit, the longest kept going first, and a block of 2 MB or
// more of a size none of them has releases them all before it is mapped: kept blocks add nothing
// to what a load that needs other sizes holds at its peak.
TEST (ZeroedSampleBlock, KeptBlocksStayUnderTheirLimitAndMakeRoomForABlockOfAnotherSize)
{
    constexpr std::size_t eightMegabytes = std::size_t { 1 } << 21;   // samples
    {
        std::vector<ZeroedSampleBlock> blocks;
        for (int i = 0; i < 5; ++i)
            blocks.push_back (ZeroedSampleBlock::allocate (eightMegabytes));
    }
    EXPECT_GE (ZeroedSamplePages::keptBytes(), ZeroedSamplePages::keptBytesLimit - eightMegabytes * sizeof (float));
    EXPECT_LE (ZeroedSamplePages::keptBytes(), ZeroedSamplePages::keptBytesLimit);

    const auto other = ZeroedSampleBlock::allocate (eightMegabytes + eightMegabytes / 2);
    ASSERT_FALSE (other.isEmpty());
    EXPECT_TRUE (readsAsZeros (other.get(), other.size()));
    EXPECT_EQ (ZeroedSamplePages::keptBytes(), 0u);

    // A block under 2 MB comes from the shared regions and leaves the kept blocks alone.
    {
        const auto eight = ZeroedSampleBlock::allocate (eightMegabytes);
    }
    const auto pooled = ZeroedSampleBlock::allocate (200000);
    EXPECT_GE (ZeroedSamplePages::keptBytes(), eightMegabytes * sizeof (float));
}

// A copy (a pitch voice copied whole) is a block of its own with the samples of the first, made
// the same way.
TEST (ZeroedSampleBlock, ACopyIsABlockOfItsOwnWithTheSameSamples)
{
    for (const auto count : { std::size_t { 100 }, std::size_t { 1 } << 20 })
    {
        SCOPED_TRACE (count);
        auto original = ZeroedSampleBlock::allocate (count);
        ASSERT_FALSE (original.isEmpty());
        for (std::size_t i = 0; i < count; ++i)
            original.get()[i] = static_cast<float> (i % 977);

        ZeroedSampleBlock copy (original);
        ZeroedSampleBlock assigned;
        assigned = original;
        for (const auto* block : { &copy, &assigned })
        {
            ASSERT_EQ (block->size(), count);
            EXPECT_NE (block->get(), original.get());
            EXPECT_EQ (block->isMapped(), original.isMapped());
            EXPECT_TRUE (std::equal (original.begin(), original.end(), block->begin()));
        }

        copy.get()[count - 1] = -1.0f;
        EXPECT_EQ (original.get()[count - 1], static_cast<float> ((count - 1) % 977));
    }
}

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define NIMBREL_RING_TEST_ADDRESS_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(NIMBREL_RING_TEST_ADDRESS_SANITIZER)
// A mapped block is not heap memory, which the address sanitizer watches on its own: a read or a
// write just past either end of one is still reported, as it is for a small block on the heap,
// whether the block shares its huge pages with others or has pages of its own.
TEST (ZeroedSampleBlockDeathTest, AnAccessJustPastEitherEndIsReportedUnderTheAddressSanitizer)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto count : { std::size_t { 100 }, std::size_t { 200000 }, std::size_t { 1 } << 18, std::size_t { 1 } << 20 })
    {
        SCOPED_TRACE (count);
        auto block = ZeroedSampleBlock::allocate (count);
        ASSERT_FALSE (block.isEmpty());
        volatile float* samples = block.get();
        EXPECT_DEATH (samples[count] = 1.0f, "heap-buffer-overflow|use-after-poison");
        EXPECT_DEATH ((void) samples[-1], "heap-buffer-overflow|use-after-poison");
        samples[0] = 1.0f;
        samples[count - 1] = 1.0f;
    }
}
#endif

// The audio thread writes all round a newly adopted ring without one page fault: the sizing
// thread had every page made present, whatever the length and rate it was sized for.
// The last ring has the first one's length: it is made from the pages of the first, which the line
// gave back written full, and reads as zeros all the same.
TEST (DelayLineRing, ANewRingReadsAsZerosAndTheAudioThreadTakesNoPageFaultOnIt)
{
    DelayLine line;
    const float* firstRing = nullptr;
    struct Case { std::int64_t length; float rateHz; };
    for (const auto& c : { Case { std::int64_t { 1 } << 21, 48000.0f }, Case { 3 * 48000 + 17, 96000.0f }, Case { 2048, 44100.0f },
                           Case { std::int64_t { 1 } << 21, 44100.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples at " << c.rateHz << " Hz");
        ASSERT_TRUE (line.ensureSize (c.length, c.rateHz, false));
        ASSERT_TRUE (line.adoptPending());
        ASSERT_EQ (line.length(), c.length);
        EXPECT_EQ (line.sizedSampleRateHz(), c.rateHz);
        if (firstRing == nullptr)
            firstRing = line.samples();
        else if (c.length == std::int64_t { 1 } << 21)
            EXPECT_EQ (line.samples(), firstRing);

        const auto count = static_cast<std::size_t> (c.length);
        EXPECT_TRUE (readsAsZeros (line.samples(), count));
        EXPECT_TRUE (isEveryPagePresent (line.samples(), count));

        // A sanitizer's checks fault in its own shadow pages as the writes reach them.
        const auto faultsBefore = faultsOfThisThread();
        for (std::int64_t n = 0; n < c.length; ++n)
            line.write (1.0f);
        if (! NIMBREL_SANITIZED_BUILD)
        {
            EXPECT_LT (faultsOfThisThread() - faultsBefore, 4);
        }
        EXPECT_EQ (line.at (static_cast<std::int32_t> (c.length - 1)), 1.0f);
    }
}

// Sized again at the length and rate it has, a line keeps its ring; asked to be empty as well,
// it is emptied when the audio thread next adopts, and reads as silence as a new ring would.
TEST (DelayLineRing, SizedAgainAtItsLengthItKeepsTheRingAndEmptiesItWhenAsked)
{
    DelayLine line;
    ASSERT_TRUE (line.ensureSize (4096, 48000.0f, false));
    ASSERT_TRUE (line.adoptPending());
    const auto* ring = line.samples();

    for (const bool empty : { false, true, true })
    {
        SCOPED_TRACE (empty ? "emptied" : "kept");
        for (int n = 0; n < 5000; ++n)
            line.write (0.5f);

        ASSERT_TRUE (line.ensureSize (4096, 48000.0f, empty));
        EXPECT_EQ (line.hasPendingRing(), empty);
        EXPECT_EQ (line.adoptPending(), empty);
        EXPECT_EQ (line.samples(), ring);
        EXPECT_EQ (line.length(), 4096);
        for (std::int32_t distance = 0; distance < 4096; ++distance)
            ASSERT_EQ (line.behind (distance), empty ? 0.0f : 0.5f) << distance;
    }

    // An emptying asked for while a new ring still waits leaves that ring to be adopted.
    ASSERT_TRUE (line.ensureSize (8192, 48000.0f, false));
    ASSERT_TRUE (line.ensureSize (8192, 48000.0f, true));
    ASSERT_TRUE (line.adoptPending());
    EXPECT_NE (line.samples(), ring);
    EXPECT_EQ (line.length(), 8192);
    EXPECT_TRUE (readsAsZeros (line.samples(), 8192));
    EXPECT_FALSE (line.adoptPending());
}

// A module restored in a staging graph sizes its line against that graph's budget, then again
// against the processor's once published: the ring stays, its charge moves, and a budget with no
// room for it still refuses it.
TEST (DelayLineRing, SizedAgainAgainstAnotherBudgetItKeepsTheRingAndMovesItsCharge)
{
    constexpr std::int64_t length = 100000;
    constexpr auto bytes = length * static_cast<std::int64_t> (sizeof (float));
    auto staging = std::make_shared<Quorvane::Loomwork::BufferMemoryBudget>();
    auto processor = std::make_shared<Quorvane::Loomwork::BufferMemoryBudget>();

    {
        DelayLine line;
        ASSERT_TRUE (line.ensureSize (length, 48000.0f, true, staging));
        ASSERT_TRUE (line.adoptPending());
        const auto* ring = line.samples();

        ASSERT_TRUE (line.ensureSize (length, 48000.0f, false, processor));
        EXPECT_FALSE (line.adoptPending());
        EXPECT_EQ (line.samples(), ring);
        EXPECT_EQ (staging->usedBytes(), 0);
        EXPECT_EQ (processor->usedBytes(), bytes);

        ASSERT_TRUE (line.ensureSize (length, 48000.0f, false));   // no budget: nothing counted
        EXPECT_EQ (line.samples(), ring);
        EXPECT_EQ (processor->usedBytes(), 0);

        auto full = std::make_shared<Quorvane::Loomwork::BufferMemoryBudget>();
        full->setLimitBytes (bytes - 4);
        EXPECT_FALSE (line.ensureSize (length, 48000.0f, false, full));
        EXPECT_TRUE (line.hasAllocationFailed());
        ASSERT_TRUE (line.adoptPending());
        EXPECT_EQ (line.length(), 0);

        ASSERT_TRUE (line.ensureSize (length, 48000.0f, false, processor));
        EXPECT_FALSE (line.hasAllocationFailed());
    }
    EXPECT_EQ (processor->usedBytes(), 0);
}

} // namespace

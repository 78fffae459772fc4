#pragma once

#include <cstddef>

// The memory under the larger sample blocks (`ZeroedSampleBlock`): anonymous pages, in huge pages
// where the kernel offers them, each written once by the program before it is handed out.
//
// Why written, and why huge: on the virtual machines these run on, a page that the kernel has made
// present (MAP_POPULATE) still stops the program's first write to it for 10-40 us while the
// hypervisor maps it, a trap that the guest's page-fault counters never see. A ring whose pages
// were only made present handed those traps to the audio thread, one for every 4 KB it wrote into
// for the first time: several hundred microseconds in some 64-sample blocks of a four-voice pitch
// shifter, and a reverse shifter's two 8 MB rings cost more per second of audio until they had
// been written round once. Writing every page once here moves the traps to the sizing thread that
// maps the pages; a huge page is mapped in one trap instead of 512, which keeps that thread quick.
//
// Blocks that fit in a huge page share huge pages (a pool of 2 MB regions, carved in 4 KB pages,
// kept while any block lives in them, and one emptied region more kept as a spare); larger blocks
// are mapped on their own, from a huge-page boundary, and kept mapped once given back for the next
// block of their size. Memory handed back to the kernel is handed on to the hypervisor within
// seconds here, and its first write then costs as much as the first ever (some 10 ms a huge page
// on a busy host, against a few hundred microseconds to zero 8 MB still backed). Under the
// address sanitizer every block has a poisoned page on either side, so that a read or write past
// either end is reported, and a kept block is poisoned whole.
//
// Sizing threads only: the audio thread neither takes nor gives back pages. Thread-safe.
namespace Quorvane::Nimbrel::Processors::ZeroedSamplePages
{

inline constexpr std::size_t pageBytes = 4096;
inline constexpr std::size_t hugePageBytes = std::size_t { 2 } * 1024 * 1024;
// The most bytes of blocks given back that are kept for blocks of their sizes.
inline constexpr std::size_t keptBytesLimit = std::size_t { 16 } * 1024 * 1024;

// Whether a block of `bytes` is carved from the shared huge pages rather than mapped on its own.
[[nodiscard]] bool isPooled (std::size_t bytes) noexcept;

// `bytes` of zeros, every page present and written once by this thread; null when the memory
// cannot be had. Give them back with the same `bytes`.
[[nodiscard]] float* take (std::size_t bytes) noexcept;
void giveBack (float* samples, std::size_t bytes) noexcept;

// The shared regions mapped at present: those that hold a block.
[[nodiscard]] std::size_t pooledRegionCount() noexcept;

// The bytes of the blocks of 2 MB and more given back and kept, written, for the next block of
// the same size (at most `keptBytesLimit`; a block of 2 MB or more of another size releases them
// all).
[[nodiscard]] std::size_t keptBytes() noexcept;

} // namespace Quorvane::Nimbrel::Processors::ZeroedSamplePages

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
// Blocks that fit in a huge page share huge pages (a pool of 2 MB regions, carved in 4 KB pages
// and kept while any block lives in them); larger blocks are mapped on their own, from a
// huge-page boundary. Under the address sanitizer every
// block has a poisoned page on either side, so that a read or write past either end is reported.
//
// Sizing threads only: the audio thread neither takes nor gives back pages. Thread-safe.
namespace Quorvane::Nimbrel::Processors::ZeroedSamplePages
{

inline constexpr std::size_t pageBytes = 4096;
inline constexpr std::size_t hugePageBytes = std::size_t { 2 } * 1024 * 1024;

// Whether a block of `bytes` is carved from the shared huge pages rather than mapped on its own.
[[nodiscard]] bool isPooled (std::size_t bytes) noexcept;

// `bytes` of zeros, every page present and written once by this thread; null when the memory
// cannot be had. Give them back with the same `bytes`.
[[nodiscard]] float* take (std::size_t bytes) noexcept;
void giveBack (float* samples, std::size_t bytes) noexcept;

// The shared regions mapped at present: those that hold a block.
[[nodiscard]] std::size_t pooledRegionCount() noexcept;

} // namespace Quorvane::Nimbrel::Processors::ZeroedSamplePages

#pragma once

#include <cstddef>

namespace Quorvane::Nimbrel::Processors
{

// A block of samples that reads as zeros when it is handed out and whose memory is all present:
// the rings of the delay modules, which the audio thread starts writing at once and must never
// meet a page it has not touched before.
//
// A large block is mapped from the kernel as pages that are zero already, all of them made
// present in the one call that maps them. Zeroing a freshly allocated block instead takes one
// page fault per 4 KB page; on a virtual machine those faults cost several microseconds each, so
// an 8 MB ring took about 30 ms to make where the mapping takes about 2 ms. A small block comes
// from the heap, zeroed.
//
// Made and freed off the audio thread; the audio thread only reads and writes the samples.
class ZeroedSampleBlock
{
public:
    ZeroedSampleBlock() noexcept = default;
    ~ZeroedSampleBlock();

    ZeroedSampleBlock (ZeroedSampleBlock&& other) noexcept;
    ZeroedSampleBlock& operator= (ZeroedSampleBlock&& other) noexcept;
    // A copy is a new block with the same samples (empty when the memory cannot be had), for the
    // owners that are copied whole off the audio thread.
    ZeroedSampleBlock (const ZeroedSampleBlock& other);
    ZeroedSampleBlock& operator= (const ZeroedSampleBlock& other);

    // A block of `count` zeroed samples; an empty block when `count` is 0 or the memory cannot be
    // had.
    [[nodiscard]] static ZeroedSampleBlock allocate (std::size_t count) noexcept;

    [[nodiscard]] float* get() const noexcept { return samples; }
    [[nodiscard]] std::size_t size() const noexcept { return count; }
    [[nodiscard]] float* begin() const noexcept { return samples; }
    [[nodiscard]] float* end() const noexcept { return samples + count; }
    [[nodiscard]] bool isEmpty() const noexcept { return samples == nullptr; }
    // True when the block was mapped from the kernel rather than taken from the heap.
    [[nodiscard]] bool isMapped() const noexcept { return mappedBytes != 0; }

    // Blocks of at least this many bytes are mapped; smaller ones take a few page faults at most.
    static constexpr std::size_t smallestMappedBytes = std::size_t { 64 } * 1024;

private:
    void release() noexcept;

    float* samples = nullptr;
    std::size_t count = 0;
    std::size_t mappedBytes = 0;   // the whole mapping, guard pages included; 0 for a heap block
};

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include <cstddef>

namespace Quorvane::Nimbrel::Processors
{

// A block of samples that reads as zeros when it is handed out and whose memory is all present
// and written once already: the rings of the delay and pitch modules, which the audio thread
// starts writing at once and must never meet a page it has not touched before.
//
// A large block comes from `ZeroedSamplePages`: huge pages where the kernel offers them, each page
// written by the thread that makes the block, so that neither the kernel nor a hypervisor has a
// page left to map when the audio thread writes into it. A small block comes from the heap,
// zeroed.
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
    // True when the block's pages came from the kernel rather than from the heap.
    [[nodiscard]] bool isMapped() const noexcept { return mapped; }

    // Blocks of at least this many bytes take pages of their own; smaller ones come from the heap.
    static constexpr std::size_t smallestMappedBytes = std::size_t { 64 } * 1024;

private:
    void release() noexcept;

    float* samples = nullptr;
    std::size_t count = 0;
    bool mapped = false;
};

} // namespace Quorvane::Nimbrel::Processors

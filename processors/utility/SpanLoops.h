#pragma once

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Loops for `processAudioSpan` of modules whose output sample depends only on the input samples
// of the same instant. They run in chunks of eight: a loop of a count known at compile time,
// unrolled, which the compiler turns into vector instructions at the project's optimisation level
// (it does not vectorise a loop of unknown count there), then the rest one by one. Each output is still
// computed on its own from its own inputs, so the samples are bit for bit those of a plain loop.
// The plan never hands a module overlapping input and output arrays.
inline constexpr std::uint32_t spanChunk = 8;

template <typename Map>
inline void mapSpan (const float* __restrict in, float* __restrict out, std::uint32_t samples, Map map) noexcept
{
    std::uint32_t s = 0;
    for (; s + spanChunk <= samples; s += spanChunk)
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < spanChunk; ++k)
            out[s + k] = map (in[s + k]);
    for (; s < samples; ++s)
        out[s] = map (in[s]);
}

template <typename Combine>
inline void combineSpans (const float* __restrict first, const float* __restrict second, float* __restrict out,
                          std::uint32_t samples, Combine combine) noexcept
{
    std::uint32_t s = 0;
    for (; s + spanChunk <= samples; s += spanChunk)
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < spanChunk; ++k)
            out[s + k] = combine (first[s + k], second[s + k]);
    for (; s < samples; ++s)
        out[s] = combine (first[s], second[s]);
}

// out[s] += in[s] x gain: one more term of a sum that the caller started (at 0 for a sum that
// per-sample code starts at 0), added in the same order as per-sample code adds its terms.
inline void accumulateScaledSpan (const float* __restrict in, float gain, float* __restrict out, std::uint32_t samples) noexcept
{
    std::uint32_t s = 0;
    for (; s + spanChunk <= samples; s += spanChunk)
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < spanChunk; ++k)
            out[s + k] += in[s + k] * gain;
    for (; s < samples; ++s)
        out[s] += in[s] * gain;
}

} // namespace Quorvane::Nimbrel::Processors

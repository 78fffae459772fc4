/*
 * Runs whole buffers through the all-pass chain. Tuned biquads go sample by sample; the one-sample
 * sections work in place on chunks of at most 256 samples, with SSE2 in groups of sixteen stages,
 * then four, then singly, each pass reading what the one before wrote. Stored values are loaded
 * from the shared memory and written back after each chunk, so chunks and calls carry on from one
 * another until a clear.
 */
#include "processors/filters/DisperserEngine.h"

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

// Covers both kinds of memory and all stages, not just those last played, since the next design
// may have another mode or more stages.
void DisperserEngine::clear() noexcept
{
    memory.fill (0.0f);
    for (auto& state : biquads)
        state.fill (0.0f);
}

namespace
{
    constexpr std::int32_t disperserSpanChunk = 256;   // samples through every stage before the next chunk
}

void DisperserEngine::runSpan (const DisperserDesign& design, const float* in, float* out, std::size_t count, float m) noexcept
{
    if (design.mode == static_cast<std::int32_t> (ModDisperserMode::tunedBiquad))
    {
        for (std::size_t t = 0; t < count; ++t)
            out[t] = run (design, finiteOrZero (in[t]), m);
        return;
    }

    // The modulation is fixed for the span, so one scaled gain per stage serves every sample.
    const auto s = shapedDisperserAmount (m * design.modAmount + design.amount);
    const auto stages = std::clamp (design.stageCount, 0, stageLimit);
    std::array<float, stageLimit> gains;
    for (std::size_t i = 0; i < static_cast<std::size_t> (stages); ++i)
        gains[i] = design.coefficients[i] * s;

    std::array<float, disperserSpanChunk> x;
    for (std::size_t done = 0; done < count;)
    {
        const auto samples = static_cast<std::int32_t> (std::min (count - done, x.size()));
        // A chunk is read in full before its outputs are written, which lets in and out be the
        // same buffer.
        for (std::int32_t t = 0; t < samples; ++t)
            x[static_cast<std::size_t> (t)] = finiteOrZero (in[done + static_cast<std::size_t> (t)]);

        // With SSE2, 23 stages split into 0 to 15 here, 16 to 19 in the next call and 20 to 22 in
        // the loop.
        auto stage = runSectionGroups<4> (gains.data(), 0, stages, x.data(), samples);
        stage = runSectionGroups<1> (gains.data(), stage, stages, x.data(), samples);

        // The last few stages one by one, each over the whole chunk.
        for (auto i = static_cast<std::size_t> (stage); i < static_cast<std::size_t> (stages); ++i)
        {
            const auto g = gains[i];
            auto z = memory[i];
            for (std::int32_t t = 0; t < samples; ++t)
            {
                auto& v = x[static_cast<std::size_t> (t)];
                const auto y = z - g * v;
                // The clamp turns an infinity into +-8 but lets NaN through, which the next line
                // stores as 0.
                const auto stored = std::clamp (v + g * y, -largestStoredValue, largestStoredValue);
                z = std::isfinite (stored) ? stored : 0.0f;
                v = y;
            }
            memory[i] = z;
        }

        std::copy_n (x.begin(), samples, out + done);
        done += static_cast<std::size_t> (samples);
    }
}

template <int Vectors>
std::int32_t DisperserEngine::runSectionGroups (const float* gains, std::int32_t first, std::int32_t last, float* x, std::int32_t samples) noexcept
{
    constexpr std::int32_t width = 4 * Vectors;
    auto stage = first;

#if defined(__SSE2__)
    const auto highest = _mm_set1_ps (largestStoredValue);
    const auto lowest = _mm_set1_ps (-largestStoredValue);

    for (; stage + width <= last; stage += width)
    {
        __m128 g[Vectors], z[Vectors], y[Vectors];
        __m128i lane[Vectors];
        for (int v = 0; v < Vectors; ++v)
        {
            g[v] = _mm_loadu_ps (gains + stage + 4 * v);
            z[v] = _mm_loadu_ps (memory.data() + stage + 4 * v);
            y[v] = _mm_setzero_ps();
            lane[v] = _mm_setr_epi32 (4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3);
        }

        // Step t: the stage in lane k of the group takes sample t - k, from the stage before it
        // (its output at step t - 1) or, for the first, from the chunk. A stage outside its
        // samples (the first and last width - 1 steps) computes, but keeps its memory.
        const auto steps = samples + width - 1;
        // The last lane starts width - 1 steps late, so 256 samples in 16 lanes take 271 steps.
        for (std::int32_t t = 0; t < steps; ++t)
        {
            // In that case only steps 0 to 14 and 256 to 270 need the mask; the 241 between skip
            // it.
            const auto edge = t < width - 1 || t >= samples;
            const auto now = _mm_set1_epi32 (t);
            const auto start = _mm_set1_epi32 (t - samples);
            const auto input = t < samples ? x[t] : 0.0f;
            auto carried = _mm_set_ss (input);

            for (int v = 0; v < Vectors; ++v)
            {
                // The previous step's outputs move up one lane; lane 0 takes the carried value.
                const auto shifted = _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (y[v]), 4));
                const auto in = _mm_move_ss (shifted, carried);
                // Must be taken before y[v] is overwritten: the top lane's previous output feeds
                // lane 0 of the next vector.
                carried = _mm_shuffle_ps (y[v], y[v], _MM_SHUFFLE (3, 3, 3, 3));

                const auto out = _mm_sub_ps (z[v], _mm_mul_ps (g[v], in));
                // Operand order matters: SSE min and max return the second operand when either is
                // NaN, so NaN survives to the next line and becomes 0. Swapped, it would turn into
                // a bound.
                auto stored = _mm_max_ps (lowest, _mm_min_ps (highest, _mm_add_ps (in, _mm_mul_ps (g[v], out))));
                stored = _mm_and_ps (stored, _mm_cmpeq_ps (stored, stored));   // NaN to 0

                if (edge)
                {
                    // Active while 0 <= t - k < samples.
                    const auto active = _mm_castsi128_ps (_mm_and_si128 (_mm_cmpgt_epi32 (_mm_add_epi32 (now, _mm_set1_epi32 (1)), lane[v]),
                                                                         _mm_cmpgt_epi32 (lane[v], start)));
                    stored = _mm_or_ps (_mm_and_ps (active, stored), _mm_andnot_ps (active, z[v]));
                }

                z[v] = stored;
                y[v] = out;
            }

            // The last lane has just finished sample t - (width - 1), whose input was read that
            // many steps ago, so its slot is free to overwrite.
            if (t >= width - 1)
                x[t - (width - 1)] = _mm_cvtss_f32 (_mm_shuffle_ps (y[Vectors - 1], y[Vectors - 1], _MM_SHUFFLE (3, 3, 3, 3)));
        }

        for (int v = 0; v < Vectors; ++v)
            _mm_storeu_ps (memory.data() + stage + 4 * v, z[v]);
    }
#else
    // Without SSE2 no stage is taken and first is returned, which leaves the whole chain to the
    // one-by-one loop in runSpan.
    static_cast<void> (gains);
    static_cast<void> (last);
    static_cast<void> (x);
    static_cast<void> (samples);
#endif

    return stage;
}

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include "processors/filters/DisperserDesign.h"
#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// One chain of up to 128 all-pass stages that plays a `DisperserDesign`: one-sample sections
// (continuous and grouped modes), each remembering the one value it stored, or second-order
// sections with a state of their own each (tuned biquad). The disperser keeps two, so that a new
// design can start on cleared stages while the old one still sounds.
//
// Everything is fixed-size: nothing to reserve, nothing that can be refused.
//
// Thread contract: the audio thread, or a sizing thread while no plan steps the module.
class DisperserEngine
{
public:
    static constexpr std::int32_t stageLimit = DisperserDesign::maximumStages;
    static constexpr float largestStoredValue = 8.0f;   // a section's memory stays within +-8

    // Zeroes every stage's memory.
    void clear() noexcept;

    // One sample through the stages of `design`, with the modulation input `m`.
    float run (const DisperserDesign& design, float x, float m) noexcept
    {
        const auto s = shapedDisperserAmount (m * design.modAmount + design.amount);

        if (design.mode == static_cast<std::int32_t> (ModDisperserMode::tunedBiquad))
            return runBiquads (design, x, s);

        for (std::size_t i = 0; i < static_cast<std::size_t> (design.stageCount); ++i)
            x = section (i, design.coefficients[i] * s, x);

        return x;
    }

    // `a.run (designA, x, m)` and `b.run (designB, x, m)` (a crossfade's two engines on one
    // input), bit for bit, with the two chains' sections stepped side by side: each chain waits
    // only for itself, so the second no longer waits for the first to end.
    static void runTogether (DisperserEngine& a, const DisperserDesign& designA, DisperserEngine& b, const DisperserDesign& designB,
                             float x, float m, float& outA, float& outB) noexcept
    {
        constexpr auto biquad = static_cast<std::int32_t> (ModDisperserMode::tunedBiquad);
        if (designA.mode == biquad || designB.mode == biquad)
        {
            outA = a.run (designA, x, m);
            outB = b.run (designB, x, m);
            return;
        }

        const auto sA = shapedDisperserAmount (m * designA.modAmount + designA.amount);
        const auto sB = shapedDisperserAmount (m * designB.modAmount + designB.amount);
        const auto countA = static_cast<std::size_t> (designA.stageCount);
        const auto countB = static_cast<std::size_t> (designB.stageCount);
        auto xA = x, xB = x;

        std::size_t i = 0;
        for (; i < countA && i < countB; ++i)
        {
            xA = a.section (i, designA.coefficients[i] * sA, xA);
            xB = b.section (i, designB.coefficients[i] * sB, xB);
        }
        for (; i < countA; ++i)
            xA = a.section (i, designA.coefficients[i] * sA, xA);
        for (; i < countB; ++i)
            xB = b.section (i, designB.coefficients[i] * sB, xB);

        outA = xA;
        outB = xB;
    }

    // `count` samples through the stages, as `count` calls of `run` with the same `m` give them
    // bit for bit; the inputs are first taken through `finiteOrZero`. `in` may be `out`.
    //
    // The one-sample sections run as a wavefront: sixteen stages at once in lanes, stage k
    // working on the sample k steps behind stage 0's, so that the stages wait for one another
    // no longer than the sections wait for their own memories.
    void runSpan (const DisperserDesign& design, const float* in, float* out, std::size_t count, float m) noexcept;

    // For tests: section i's stored value, and stage i's biquad memory {x1, x2, y1, y2}.
    [[nodiscard]] float sectionMemory (std::int32_t i) const noexcept { return memory[static_cast<std::size_t> (i)]; }
    [[nodiscard]] const std::array<float, 4>& biquadState (std::int32_t i) const noexcept
    {
        return biquads[static_cast<std::size_t> (i)];
    }

private:
    // Section i with gain g: y = d - g x from the value d it stored a sample ago, then it stores
    // x + g y (held within +-8, and 0 for a value that is not finite). Returns y.
    float section (std::size_t i, float g, float x) noexcept
    {
        const auto y = memory[i] - g * x;
        const auto stored = std::clamp (x + g * y, -largestStoredValue, largestStoredValue);
        memory[i] = std::isfinite (stored) ? stored : 0.0f;
        return y;
    }

    float runBiquads (const DisperserDesign& design, float x, float s) noexcept
    {
        const auto b2 = design.biquadA2 * s;
        const auto b1 = design.biquadA1 * s;

        for (std::int32_t i = 0; i < design.stageCount; ++i)
        {
            auto& [x1, x2, y1, y2] = biquads[static_cast<std::size_t> (i)];
            const auto y = b2 * x + b1 * x1 + x2 - b1 * y1 - b2 * y2;

            // An overflow clears the stage's memory as well as its output, as the biquad
            // filters do: a memory left near the float limit would overflow again at every
            // sample and keep the chain playing at full scale long after the input has gone.
            if (! std::isfinite (y)) [[unlikely]]
            {
                x1 = x2 = y1 = y2 = 0.0f;
                x = silencedSample();
                continue;
            }

            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            x = y;
        }

        return x;
    }

    // The sections from `first` on, in groups of 4 x Vectors stages, over the samples in `x`.
    template <int Vectors>
    std::int32_t runSectionGroups (const float* gains, std::int32_t first, std::int32_t last, float* x, std::int32_t samples) noexcept;

    std::array<float, stageLimit> memory {};
    std::array<std::array<float, 4>, stageLimit> biquads {};
};

} // namespace Quorvane::Nimbrel::Processors

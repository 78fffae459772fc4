#pragma once

#include "processors/filters/DisperserDesign.h"
#include "processors/reverb/DelayLineBank.h"
#include "processors/utility/FiniteSignal.h"

#include <array>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// One chain of up to 128 all-pass stages that plays a `DisperserDesign`: one-sample sections on
// a bank of 128 lines of 8 samples (continuous and grouped modes), or second-order sections with
// a state of their own each (tuned biquad). The disperser keeps two, so that a new design can
// start on cleared stages while the old one still sounds.
//
// Thread contract: `reserve` on a sizing thread (construction); everything else on the audio
// thread, or a sizing thread while no plan steps the module.
class DisperserEngine
{
public:
    static constexpr std::int32_t lineCount = DisperserDesign::maximumStages;
    static constexpr std::int32_t lineLength = 8;   // the shortest line a bank lays out

    // Sizing thread: makes the bank's block and lays the lines out.
    void reserve();

    // Zeroes every stage's memory.
    void clear() noexcept;

    // One sample through the stages of `design`, with the modulation input `m`.
    float run (const DisperserDesign& design, float x, float m) noexcept
    {
        const auto s = shapedDisperserAmount (m * design.modAmount + design.amount);

        if (design.mode == static_cast<std::int32_t> (ModDisperserMode::tunedBiquad))
            return runBiquads (design, x, s);

        // A bank whose block is missing has no lines: silence rather than a read outside it.
        if (bank.lineCount() < design.stageCount) [[unlikely]]
            return 0.0f;

        for (std::int32_t i = 0; i < design.stageCount; ++i)
            x = bank.unitAllpassStep (i, x, design.coefficients[static_cast<std::size_t> (i)] * s);

        return x;
    }

    // For tests: line i's bank, and stage i's biquad memory {x1, x2, y1, y2}.
    [[nodiscard]] const DelayLineBank& sectionBank() const noexcept { return bank; }
    [[nodiscard]] const std::array<float, 4>& biquadState (std::int32_t i) const noexcept
    {
        return biquads[static_cast<std::size_t> (i)];
    }

private:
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

    DelayLineBank bank;
    std::array<std::array<float, 4>, lineCount> biquads {};
};

} // namespace Quorvane::Nimbrel::Processors

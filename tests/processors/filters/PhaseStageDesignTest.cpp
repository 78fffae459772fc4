// The deep phase shifter's stage design four stages at a time: the same bits as the plain form,
// stage by stage, for positions inside and beyond the scale, every stage count and the rates a
// host may run at.

#include "processors/filters/PhaseStageDesign.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

TEST (PhaseStageDesign, TheLanesEqualThePlainFormBitForBit)
{
    std::uint32_t seed = 77u;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) / 16777216.0f;
    };

    for (const auto rateHz : { 1000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        const auto top = 0.49f * rateHz;
        const auto log2Span = std::log2 (static_cast<double> (top / 60.0f));
        for (int trial = 0; trial < 20000; ++trial)
        {
            const auto count = static_cast<std::size_t> (1 + trial % 12);
            std::array<float, 12> positions {};
            for (auto& position : positions)
                position = trial % 50 == 0 ? -0.0f : -20.0f + 170.0f * next();

            std::array<float, 12> frequencies {}, plainFrequencies {}, coefficients {}, plainCoefficients {};
            phaseStageFrequencies (positions.data(), count, log2Span, top, frequencies.data());
            phaseStageFrequenciesPlain (positions.data(), count, log2Span, top, plainFrequencies.data());
            firstOrderCoefficients (frequencies.data(), count, rateHz, coefficients.data());
            firstOrderCoefficientsPlain (frequencies.data(), count, rateHz, plainCoefficients.data());

            for (std::size_t i = 0; i < count; ++i)
            {
                ASSERT_EQ (std::bit_cast<std::uint32_t> (frequencies[i]), std::bit_cast<std::uint32_t> (plainFrequencies[i]))
                    << rateHz << " Hz, position " << positions[i];
                ASSERT_EQ (std::bit_cast<std::uint32_t> (coefficients[i]), std::bit_cast<std::uint32_t> (plainCoefficients[i]))
                    << rateHz << " Hz, frequency " << frequencies[i];
            }
        }
    }
}

} // namespace

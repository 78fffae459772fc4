/*
 * Supplies the option lists of the wave and polarity choices and turns a stored wave number into
 * one that the wave evaluator knows.
 */
#include "processors/modulation/LfoWave.h"

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Has to name the highest enumerator, since `sanitiseLfoWave` turns larger numbers into 0.
    constexpr std::uint32_t lastWave = static_cast<std::uint32_t> (LfoWave::halfPeak);
}

std::vector<Loomwork::ChoiceOption> lfoWaveOptions()
{
    return { { 0, "Sine" }, { 1, "Triangle" }, { 2, "Square" }, { 3, "Peak" },
             { 4, "Warp Sine" }, { 5, "Warp Triangle" }, { 6, "Half Sine" }, { 7, "Half Peak" } };
}

std::vector<Loomwork::ChoiceOption> lfoPolarityOptions()
{
    return { { 0, "Unipolar" }, { 1, "Bipolar" } };
}

std::uint32_t sanitiseLfoWave (std::int32_t value) noexcept
{
    return value >= 0 && static_cast<std::uint32_t> (value) <= lastWave ? static_cast<std::uint32_t> (value) : 0u;
}

} // namespace Quorvane::Nimbrel::Processors

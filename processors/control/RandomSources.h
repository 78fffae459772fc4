#pragma once

#include <cmath>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The 64-bit mixer of SplitMix64, with its increment: one call turns a seed into a
// well-spread word; calling it on successive seeds gives the SplitMix64 sequence.
[[nodiscard]] constexpr std::uint64_t splitMix64 (std::uint64_t z) noexcept
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// PCG32 with the XSH-RR output: 64 bits of state on an odd stream increment, 32 bits per draw.
struct Pcg32
{
    static constexpr std::uint64_t multiplier = 6364136223846793005ull;

    std::uint64_t state = 0;
    std::uint64_t increment = 1;

    // Seeds as the generator's reference does: the state starts from `initialState` on the
    // stream chosen by `streamIncrement` (made odd).
    [[nodiscard]] static constexpr Pcg32 seeded (std::uint64_t initialState, std::uint64_t streamIncrement) noexcept
    {
        Pcg32 generator;
        generator.increment = streamIncrement | 1u;
        generator.state = (initialState + generator.increment) * multiplier + generator.increment;
        return generator;
    }

    constexpr std::uint32_t next() noexcept
    {
        const auto old = state;
        state = old * multiplier + increment;
        const auto shuffled = static_cast<std::uint32_t> (((old >> 18) ^ old) >> 27);
        const auto rotation = static_cast<std::uint32_t> (old >> 59);
        return (shuffled >> rotation) | (shuffled << ((32u - rotation) & 31u));
    }

    // A uniform value in 0..1 (1 excluded) from the top 24 bits of one draw.
    float nextUnit() noexcept { return unitFromDraw (next()); }

    [[nodiscard]] static float unitFromDraw (std::uint32_t draw) noexcept
    {
        constexpr float unitStep = 1.0f / 16777216.0f;   // 2^-24
        return static_cast<float> (draw >> 8) * unitStep;
    }
};

// One-dimensional gradient noise at `position`: each whole position gets a gradient of +1 or −1
// from the seed, and the two around the position are blended with the quintic fade. The result
// is held to −1..1 and mapped to 0..1.
[[nodiscard]] inline float gradientNoiseUnit (std::uint64_t seed, double position) noexcept
{
    const double cell = std::floor (position);
    const auto i = static_cast<std::int64_t> (cell);
    const auto f = static_cast<float> (position - cell);
    const auto gradientAt = [seed] (std::int64_t lattice)
    {
        return (splitMix64 (seed ^ static_cast<std::uint64_t> (lattice)) & 1u) != 0 ? 1.0f : -1.0f;
    };

    const float g0 = gradientAt (i), g1 = gradientAt (i + 1);
    const float v = g0 * f;
    const float fade = ((6.0f * f - 15.0f) * f + 10.0f) * f * f * f;
    const float n = 2.0f * (v + fade * (g1 * (f - 1.0f) - v));

    if (n < -1.0f)
        return 0.0f;
    if (n > 1.0f)
        return 1.0f;
    return (n + 1.0f) * 0.5f;
}

} // namespace Quorvane::Nimbrel::Processors

#pragma once

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The oscillator's noise: a 32-bit xorshift generator (shifts 13, 17, 5) and a three-pole pink
// filter over its white output. Plain values, owned by the audio thread.
struct NoiseSource
{
    static constexpr std::uint32_t zeroStateReplacement = 0x12345678u;   // xorshift never leaves 0
    static constexpr std::uint32_t seedMixer = 0x9e3779b9u;

    // The seed of a module: the low 32 bits of (first eight identity bytes, big-endian) xor (last
    // eight bytes, big-endian), xor the mixer; 0x12345678 when that would be 0.
    [[nodiscard]] static std::uint32_t seedFromIdentity (const std::uint8_t (&identity)[16]) noexcept
    {
        std::uint64_t high = 0, low = 0;
        for (int i = 0; i < 8; ++i)
        {
            high = (high << 8) | identity[i];
            low = (low << 8) | identity[i + 8];
        }

        const auto hash = static_cast<std::uint32_t> (high ^ low);
        return hash == seedMixer ? zeroStateReplacement : hash ^ seedMixer;
    }

    // One generator step; the white value, in [-1, 1).
    float nextWhite() noexcept
    {
        auto x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x == 0 ? zeroStateReplacement : x;
        return static_cast<float> (state >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }

    // One generator step through the pink filter; the output is kept within [-1, 1].
    float nextPink() noexcept
    {
        const float white = nextWhite();
        b0 = 0.99765f * b0 + 0.099046f * white;
        b1 = 0.963f * b1 + 0.2965164f * white;
        b2 = 0.57f * b2 + 1.0526913f * white;
        const float pink = (b0 + b1 + b2 + 0.1848f * white) * 0.11f;
        return pink < -1.0f ? -1.0f : (pink > 1.0f ? 1.0f : pink);
    }

    void clearFilter() noexcept { b0 = b1 = b2 = 0.0f; }

    std::uint32_t state = zeroStateReplacement;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};

} // namespace Quorvane::Nimbrel::Processors

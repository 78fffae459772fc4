#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The integer randomness of the modulated diffuser and the reverb. Every value is a pure
// function of its inputs (all arithmetic wraps modulo its width), so an instance replays the
// same modulation after every reset and on every machine.

// A 32-bit integer mixer.
[[nodiscard]] constexpr std::uint32_t hash32 (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    x *= 0xC2B2AE3Du;
    x ^= x >> 16;
    return x;
}

// A value in 0..0.999 in steps of 0.001 from a 16-bit word.
[[nodiscard]] inline float unitDigit (std::uint16_t v) noexcept
{
    const auto w = static_cast<std::uint16_t> (v ^ (v >> 7));
    return static_cast<float> (w % 1000) * 0.001f;
}

// `v` rotated left by k mod 16 bits.
[[nodiscard]] constexpr std::uint16_t rotl16 (std::uint16_t v, std::int32_t k) noexcept
{
    const auto shift = static_cast<std::uint32_t> (k) & 15u;
    if (shift == 0)
        return v;
    return static_cast<std::uint16_t> ((static_cast<std::uint32_t> (v) << shift) | (static_cast<std::uint32_t> (v) >> (16u - shift)));
}

// One step of the 16-bit shift register that times the modulation; it never holds 0.
inline constexpr std::uint16_t noiseRegisterStart = 0xACE1;

[[nodiscard]] constexpr std::uint16_t stepNoiseRegister (std::uint16_t state) noexcept
{
    auto next = static_cast<std::uint16_t> (state >> 1);
    if ((state & 1u) != 0)
        next = static_cast<std::uint16_t> (next ^ 0xB400u);
    return next == 0 ? noiseRegisterStart : next;
}

// The seed of the instance made as the k-th (from 0) of its class: (k + 1) x 0x9E3779B1.
[[nodiscard]] constexpr std::uint32_t instanceSeedFor (std::uint32_t k) noexcept { return (k + 1u) * 0x9E3779B1u; }

// Takes the next seed from a class's process-wide instance counter.
[[nodiscard]] inline std::uint32_t nextInstanceSeed (std::atomic<std::uint32_t>& counter) noexcept
{
    return instanceSeedFor (counter.fetch_add (1, std::memory_order_relaxed));
}

} // namespace Quorvane::Nimbrel::Processors

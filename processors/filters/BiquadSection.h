#pragma once

#include <cmath>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The five coefficients of a second-order section, normalised so that a0 = 1.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    [[nodiscard]] static constexpr BiquadCoefficients identity() noexcept { return {}; }

    friend bool operator== (const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

// A single-precision second-order section in direct form I, shared by the tone, filter and
// equaliser modules. It belongs to the audio thread: coefficients are replaced whole between two
// samples, never while `process` runs.
//
// A non-finite input sample counts as 0, and an output that is not finite (a coefficient set
// that is unstable for the signal it got) clears the memory and gives 0, so one bad sample can
// never stay in the section's state.
struct BiquadSection
{
    BiquadCoefficients coefficients;
    float x1 = 0.0f, x2 = 0.0f;   // last two inputs
    float y1 = 0.0f, y2 = 0.0f;   // last two outputs

    [[nodiscard]] float process (float input) noexcept
    {
        const auto x = std::isfinite (input) ? input : 0.0f;
        const auto& c = coefficients;
        const auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;

        if (! std::isfinite (y))
        {
            clearState();
            return 0.0f;
        }

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // `process` over a run of samples (`in` and `out` may be one array), the section held in
    // locals meanwhile: a store through `out` could otherwise alias its members for all the
    // compiler knows, and have them stored and read back every sample.
    void processRun (const float* in, float* out, std::uint32_t samples) noexcept
    {
        auto local = *this;
        for (std::uint32_t s = 0; s < samples; ++s)
            out[s] = local.process (in[s]);
        *this = local;
    }

    void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};

} // namespace Quorvane::Nimbrel::Processors

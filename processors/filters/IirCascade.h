#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

enum class IirFilterType : std::int32_t { lowpass = 0, highpass = 1, bandpass = 2, notch = 3 };

// One double-precision second-order section in transposed direct form II.
struct IirSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    [[nodiscard]] double process (double x) noexcept
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void setIdentity() noexcept { b0 = 1.0; b1 = b2 = a1 = a2 = 0.0; }
};

// Up to 32 sections run in a row. Lowpass and highpass cascades of N sections form a Butterworth
// response of order 2N; bandpass and notch cascades repeat one section whose Q is corrected so
// that the whole cascade keeps the bandwidth that was set. Owned by the audio thread.
struct IirCascade
{
    static constexpr std::int32_t maximumSections = 32;

    std::array<IirSection, maximumSections> sections {};

    // The settings of the coefficients in use.
    std::int32_t activeSections = 1;
    float cutoffHz = 1000.0f, q = 1.0f;
    std::int32_t type = 0;
    float sampleRateHz = 0.0f;

    // Runs the active sections. A non-finite input counts as 0; a result that is not finite
    // clears every section's memory and gives 0.
    [[nodiscard]] float process (float input) noexcept
    {
        auto x = std::isfinite (input) ? static_cast<double> (input) : 0.0;

        for (std::int32_t i = 0; i < activeSections; ++i)
            x = sections[static_cast<std::size_t> (i)].process (x);

        const auto output = static_cast<float> (x);
        if (std::isfinite (output))
            return output;

        clearState();
        return 0.0f;
    }

    void clearState() noexcept
    {
        for (auto& section : sections)
            section.z1 = section.z2 = 0.0;
    }
};

// The Q of section `index` of a cascade of `count` sections: the Butterworth pole Q for lowpass
// and highpass (the set Q unused), the set Q corrected for the cascade for bandpass and notch.
[[nodiscard]] double iirSectionQ (std::int32_t type, std::int32_t index, std::int32_t count, double q) noexcept;

// Sets every section to the identity (memory untouched), then designs the first `count` at the
// cutoff (at least 1 Hz, at most 0.49 x the rate). A type outside 0..3 leaves the identity.
void designButterworthCascade (IirCascade& cascade, std::int32_t count, float cutoffHz, float q, std::int32_t type,
                               float sampleRateHz) noexcept;

} // namespace Quorvane::Nimbrel::Processors

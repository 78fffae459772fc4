#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Hands gain changes from whichever thread changes a parameter to the audio thread, which alone
// drives the linear smoother that follows them. A request is one 64-bit word (the gain, whether
// to jump or ramp, a sequence number), so the audio thread never sees half of one; when several
// arrive between two looks it applies the latest.
class SmoothedGainHandover
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    explicit SmoothedGainHandover (float initialGain) noexcept
        : request (pack (initialGain, false, 0))
    {
    }

    SmoothedGainHandover (const SmoothedGainHandover&) = delete;
    SmoothedGainHandover& operator= (const SmoothedGainHandover&) = delete;

    // Any thread. A jump sets the smoother's current and target value; otherwise it ramps.
    void post (float gain, bool jump) noexcept
    {
        const auto sequence = sequenceCounter.fetch_add (1, std::memory_order_relaxed) + 1;
        request.store (pack (gain, jump, sequence), std::memory_order_release);
    }

    // Any thread: the gain of the latest request.
    [[nodiscard]] float latestGain() const noexcept
    {
        return gainOf (request.load (std::memory_order_acquire));
    }

    // Audio thread only: applies the latest request posted since the previous call, if any.
    void applyPending (Smoother& smoother) noexcept
    {
        const auto latest = request.load (std::memory_order_acquire);
        const auto sequence = sequenceOf (latest);

        if (sequence == appliedSequence)
            return;

        appliedSequence = sequence;
        const auto gain = gainOf (latest);

        if (jumpOf (latest))
            smoother.setCurrentAndTargetValue (gain);
        else
            rampTo (smoother, gain);
    }

    // A target approximately equal to the current one changes nothing; otherwise the smoother
    // ramps over its ramp length, or jumps when that length is 0.
    static void rampTo (Smoother& smoother, float gain) noexcept
    {
        if (! approximatelyEqual (gain, smoother.getTargetValue()))
            smoother.setTargetValue (gain);
    }

    [[nodiscard]] static bool approximatelyEqual (float a, float b) noexcept
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return false;

        const auto difference = std::abs (a - b);
        return difference <= 1.1754944e-38f
            || difference <= 1.1920929e-7f * std::max (std::abs (a), std::abs (b));
    }

private:
    static constexpr std::uint64_t jumpBit = 1;

    [[nodiscard]] static std::uint64_t pack (float gain, bool jump, std::uint32_t sequence) noexcept
    {
        const auto gainBits = static_cast<std::uint64_t> (std::bit_cast<std::uint32_t> (gain));
        const auto low = (static_cast<std::uint64_t> (sequence & 0x7fffffffu) << 1) | (jump ? jumpBit : 0);
        return (gainBits << 32) | low;
    }

    [[nodiscard]] static float gainOf (std::uint64_t word) noexcept
    {
        return std::bit_cast<float> (static_cast<std::uint32_t> (word >> 32));
    }

    [[nodiscard]] static bool jumpOf (std::uint64_t word) noexcept { return (word & jumpBit) != 0; }

    [[nodiscard]] static std::uint32_t sequenceOf (std::uint64_t word) noexcept
    {
        return static_cast<std::uint32_t> ((word & 0xffffffffu) >> 1);
    }

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

    std::atomic<std::uint64_t> request;
    std::atomic<std::uint32_t> sequenceCounter { 0 };
    std::uint32_t appliedSequence = 0;   // audio thread only
};

} // namespace Quorvane::Nimbrel::Processors

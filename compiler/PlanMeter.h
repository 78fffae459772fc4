#pragma once

#include "engine/NodeProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Quorvane::Nimbrel::Compiler
{

// Bits of a meter's flags.
namespace MeterFlags
{
    inline constexpr std::uint32_t aboveUnity = 0x1;   // a value above 1.0 was seen
    inline constexpr std::uint32_t nonFinite = 0x2;    // NaN or an infinity was seen
} // namespace MeterFlags

struct MeterReading
{
    float peak = 0.0f;
    std::uint32_t flags = 0;
};

// One peak meter. `peak` and `flags` run on the audio thread; at block end the audio thread
// copies them into the published pair, each a single atomic word that the user interface reads
// at any time (it needs only the latest value, so no pairing between the two words is promised).
struct PlanMeter
{
    Loomwork::NodeProcessor* processor = nullptr;   // not owned; null for host input/output meters
    Loomwork::Uuid nodeId;
    Loomwork::Uuid pinId;
    std::uint32_t pinIndex = 0;                     // audio-kind output index of the metered pin

    float peak = 0.0f;
    std::uint32_t flags = 0;
    std::atomic<float> publishedPeak { 0.0f };
    std::atomic<std::uint32_t> publishedFlags { 0 };

    PlanMeter() = default;
    PlanMeter (Loomwork::NodeProcessor* meteredProcessor, Loomwork::Uuid node, Loomwork::Uuid pin, std::uint32_t index) noexcept;
    // Copies exist only while a plan is being built; they take a snapshot of the published words.
    PlanMeter (const PlanMeter& other) noexcept;
    PlanMeter& operator= (const PlanMeter& other) noexcept;

    // Audio thread: folds one value into the running peak.
    void update (float value) noexcept
    {
        const float magnitude = std::fabs (value);

        if (magnitude <= std::numeric_limits<float>::max())   // false for NaN and infinities
        {
            if (magnitude > peak)
                peak = magnitude;
            if (magnitude > 1.0f)
                flags |= MeterFlags::aboveUnity;
        }
        else
        {
            flags |= MeterFlags::nonFinite;
            peak = std::numeric_limits<float>::infinity();
        }
    }

    // Audio thread, at block end: publish the running values and start again from 0.
    void publish() noexcept
    {
        publishedPeak.store (peak, std::memory_order_relaxed);
        publishedFlags.store (flags, std::memory_order_relaxed);
        peak = 0.0f;
        flags = 0;
    }

    // Audio thread: forget everything, published values included.
    void clear() noexcept
    {
        peak = 0.0f;
        flags = 0;
        publishedPeak.store (0.0f, std::memory_order_relaxed);
        publishedFlags.store (0, std::memory_order_relaxed);
    }

    // Any thread.
    [[nodiscard]] MeterReading readPublished() const noexcept
    {
        return { publishedPeak.load (std::memory_order_relaxed), publishedFlags.load (std::memory_order_relaxed) };
    }
};

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace Quorvane::Nimbrel::Compiler

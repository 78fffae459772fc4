/*
 * Turns the meter readings of a compiled plan into the level and glow that cables are drawn with.
 * makeCableMeterSnapshot copies the readings and their key maps, lookUpCableActivity finds the
 * entries for a cable or its source pin and merges them, and meterToActivity maps the result to
 * the range 0 to 1. For the animation, stepCableActivity moves the shown values on by a factor
 * from cableActivityDecayFactor and reports whether a repaint is worthwhile.
 */
#include "ui/graph_view/CableActivity.h"

#include "compiler/CompiledPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float activityFloor = 0.001f;
    constexpr float activityRepaintStep = 0.006f;

    // The loudest of the listed entries and the union of their bits; a non-finite peak wins.
    struct MeterAccumulator
    {
        // Has no default: the caller picks the starting peak, which is also the lowest result the
        // maximum can give.
        float peak;
        std::uint32_t bits = 0;
        bool matched = false;
        bool nonFinite = false;

        void add (const CableMeterSnapshot& snapshot, std::uint32_t index) noexcept
        {
            // An index past the entries is ignored and does not count as a match, so a cable with
            // only such indices still falls back to its pin.
            if (index >= snapshot.entries.size())
                return;
            const auto& entry = snapshot.entries[index];
            if (std::isfinite (entry.peak))
                peak = std::max (peak, entry.peak);
            else
                nonFinite = true;
            bits |= entry.bits;
            matched = true;
        }

        [[nodiscard]] CableActivity activity() const noexcept
        {
            // NaN stands in for the peak once any entry was non-finite, which makes
            // meterToActivity return full level and glow.
            return meterToActivity (bits, nonFinite ? std::numeric_limits<float>::quiet_NaN() : peak);
        }

        void addList (const CableMeterSnapshot& snapshot, const std::string& key) noexcept
        {
            const auto found = snapshot.entriesByKey.find (key);
            if (found != snapshot.entriesByKey.end())
                for (const auto index : found->second)
                    add (snapshot, index);
        }
    };

    float decayTowards (float current, float target, float factor) noexcept
    {
        // A rise is taken over at once; only a fall is spread over several steps. Below the floor
        // the value becomes exactly 0, since repeated multiplication alone would keep leaving a
        // small remainder.
        const float next = current <= target ? target : current * factor;
        return next < activityFloor ? 0.0f : next;
    }

    bool movedEnough (float before, float after) noexcept
    {
        // The second test catches the last step to zero: 0.004 to 0 is less than the repaint step,
        // but without a repaint the cable would keep a faint trace.
        return std::abs (after - before) >= activityRepaintStep || (after == 0.0f && before != 0.0f);
    }
} // namespace

std::shared_ptr<const CableMeterSnapshot> makeCableMeterSnapshot (const Compiler::CompiledPlan& plan)
{
    auto snapshot = std::make_shared<CableMeterSnapshot>();
    snapshot->entries.reserve (plan.edgeMeters.size());
    // Entries keep the order of edgeMeters, because the indices in the key maps refer to positions
    // in that list.
    for (const auto& meter : plan.edgeMeters)
    {
        const auto reading = meter.readPublished();
        snapshot->entries.push_back ({ reading.peak, reading.flags });
    }
    snapshot->entryByKey = plan.edgeMeterKeys;
    snapshot->entriesByKey = plan.cableMeterIndices;
    // Pin lists join the cable lists in one map. A key present in both gets each index once: 3, 5
    // merged with 5, 7 gives 3, 5, 7.
    for (const auto& [key, indices] : plan.pinMeterIndices)
    {
        auto& merged = snapshot->entriesByKey[key];
        for (const auto index : indices)
            if (std::find (merged.begin(), merged.end(), index) == merged.end())
                merged.push_back (index);
    }
    return snapshot;
}

CableActivity meterToActivity (std::uint32_t bits, float peak) noexcept
{
    // An invalid signal is shown at full strength so that it stands out.
    if (! std::isfinite (peak) || (bits & CableMeterSnapshot::nonFiniteBit) != 0)
        return { 1.0f, 1.0f };

    const bool aboveUnity = (bits & CableMeterSnapshot::aboveUnityBit) != 0;
    if (peak < 0.0f)
        return { 0.0f, aboveUnity ? 0.35f : 0.0f };

    // Maps -60 dB to 0 and 0 dB to 1; the small offset keeps the logarithm finite at a peak of 0.
    // A peak of 0.1 is -20 dB, giving a level of about 0.67 and a glow of 0.28.
    const float level = std::clamp ((20.0f * std::log10 (peak + 0.000001f) + 60.0f) / 60.0f, 0.0f, 1.0f);
    float glow = 0.42f * level;
    // Above unity the glow is at least 0.35 and grows with the peak: 3 gives about 0.67, and 4 or
    // more gives 1.
    if (aboveUnity)
        glow = std::max (glow, std::clamp ((peak - 1.0f) / 3.0f, 0.35f, 1.0f));
    return { level, glow };
}

// The cable's own meters take precedence; the source pin is consulted only if none of them
// matched. With no match on either, the result is a default CableActivity.
CableActivity lookUpCableActivity (const CableMeterSnapshot& snapshot, const std::string& cableKey,
                                   const std::string& sourcePinKey)
{
    MeterAccumulator own { -std::numeric_limits<float>::infinity() };
    own.addList (snapshot, cableKey);
    if (own.matched)
        return own.activity();

    // The pin's totals start from silence.
    MeterAccumulator pin { 0.0f };
    if (const auto single = snapshot.entryByKey.find (sourcePinKey); single != snapshot.entryByKey.end())
        pin.add (snapshot, single->second);
    pin.addList (snapshot, sourcePinKey);
    return pin.matched ? pin.activity() : CableActivity {};
}

float cableActivityDecayFactor (float decayPreference, double seconds) noexcept
{
    const double base = std::isfinite (decayPreference) ? std::clamp (static_cast<double> (decayPreference), 0.8, 0.99) : 0.94;
    // The preference is the factor per thirtieth of a second, so the fade does not depend on the
    // frame rate: at 0.94, half a second is 15 steps and leaves about 0.4. Intervals of a
    // millisecond or less count as one millisecond, which keeps the factor below 1.
    const double steps = seconds > 0.001 ? 30.0 * seconds : 0.03;
    return static_cast<float> (std::pow (base, steps));
}

bool stepCableActivity (CableActivity& current, CableActivity target, float factor) noexcept
{
    const CableActivity next { decayTowards (current.level, target.level, factor),
                               decayTowards (current.glow, target.glow, factor) };
    const bool changed = movedEnough (current.level, next.level) || movedEnough (current.glow, next.glow);
    // Stored even when the change is too small to report, so the fade goes on between repaints.
    current = next;
    return changed;
}

} // namespace Quorvane::Nimbrel::UI

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Compiler { struct CompiledPlan; }

namespace Quorvane::Nimbrel::UI
{

// What the user interface reads of the running plan's cable meters: the published peaks and flag
// bits, and the plan's key tables. Keys are identity texts in the 36-character lower-case form:
// a cable's own identity, or the key of the pin that feeds a cable ("<node id>/<pin id>").
struct CableMeterSnapshot
{
    struct Entry
    {
        float peak = 0.0f;
        std::uint32_t bits = 0;
    };

    static constexpr std::uint32_t aboveUnityBit = 0x1;
    static constexpr std::uint32_t nonFiniteBit = 0x2;

    std::vector<Entry> entries;
    std::unordered_map<std::string, std::uint32_t> entryByKey;
    std::unordered_map<std::string, std::vector<std::uint32_t>> entriesByKey;
};

// Message thread: a snapshot of the plan's edge meters as the audio thread last published them.
// The list table holds both the cable table and the pin table of the plan (their keys never
// collide: a cable key has no "/").
[[nodiscard]] std::shared_ptr<const CableMeterSnapshot> makeCableMeterSnapshot (const Compiler::CompiledPlan& plan);

// A cable's shown activity: level widens and brightens it, glow tints it. Both 0..1.
struct CableActivity
{
    float level = 0.0f;
    float glow = 0.0f;

    friend bool operator== (const CableActivity&, const CableActivity&) = default;
};

// A peak in dB over a 60 dB range; a non-finite peak or the non-finite bit lights the cable fully,
// the above-unity bit keeps some glow however quiet the peak.
[[nodiscard]] CableActivity meterToActivity (std::uint32_t bits, float peak) noexcept;

// The cable's entries when the cable's own key is metered, else those of the pin feeding it;
// (0, 0) when neither matches. Indices outside the entry list are ignored.
[[nodiscard]] CableActivity lookUpCableActivity (const CableMeterSnapshot& snapshot, const std::string& cableKey,
                                                 const std::string& sourcePinKey);

// The fall of one step of `seconds`: the decay preference (0.8..0.99) is the factor per 1/30 s.
[[nodiscard]] float cableActivityDecayFactor (float decayPreference, double seconds) noexcept;

// Moves `current` towards `target`: up at once, down by `factor`, to 0 below 0.001. True when the
// change is worth a repaint (0.006 or more, or reaching 0).
bool stepCableActivity (CableActivity& current, CableActivity target, float factor) noexcept;

} // namespace Quorvane::Nimbrel::UI

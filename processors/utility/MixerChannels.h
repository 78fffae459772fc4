#pragma once

#include "engine/Parameter.h"

#include <array>
#include <atomic>
#include <span>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A float that one thread may rewrite while another reads it: each access is one lock-free
// word, so a reader sees the old value or the new one, never a torn mix.
class RelaxedFloat
{
public:
    constexpr RelaxedFloat (float initial = 0.0f) noexcept : value (initial) {}

    RelaxedFloat (const RelaxedFloat&) = delete;
    RelaxedFloat& operator= (const RelaxedFloat&) = delete;

    [[nodiscard]] float get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (float newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    static_assert (std::atomic<float>::is_always_lock_free);
    std::atomic<float> value;
};

// One record of a mixer's channel table per entry of its "inputs" group: the entry's own
// parameters (non-owning; null when missing), their last values clamped to range, and the
// linear gains `processSample` multiplies by. A parameter change may rewrite the floats of one
// record on another thread than the audio thread; for one sample the audio thread may then see
// some gains new and others old, which is harmless.

inline constexpr float mixerMinimumGainDb = -100.0f;
inline constexpr float mixerMaximumGainDb = 0.0f;
inline constexpr float mixerDefaultGainDb = -3.0f;

struct MixerChannel
{
    static constexpr std::array<std::string_view, 1> parameterKeys { "gain" };

    Loomwork::Parameter* gainParameter = nullptr;
    RelaxedFloat gainDb { mixerDefaultGainDb };
    RelaxedFloat gainLinear;
};

struct StereoMixerChannel
{
    static constexpr std::array<std::string_view, 2> parameterKeys { "gain", "pan" };

    Loomwork::Parameter* gainParameter = nullptr;
    Loomwork::Parameter* panParameter = nullptr;
    RelaxedFloat gainDb { mixerDefaultGainDb };
    RelaxedFloat pan;
    RelaxedFloat leftGain;
    RelaxedFloat rightGain;
};

struct SurroundMixerChannel
{
    static constexpr std::array<std::string_view, 3> parameterKeys { "gain", "lrpan", "frpan" };
    static constexpr std::size_t outputCount = 4;   // front left, front right, rear left, rear right

    Loomwork::Parameter* gainParameter = nullptr;
    Loomwork::Parameter* lrPanParameter = nullptr;
    Loomwork::Parameter* frPanParameter = nullptr;
    RelaxedFloat gainDb { mixerDefaultGainDb };
    RelaxedFloat lrPan;
    RelaxedFloat frPan;
    std::array<RelaxedFloat, outputCount> outputGains;
};

// Fill a fresh record from the entry's parameters, given in the order of `parameterKeys` (null
// where the entry lacks one), and compute its gains.
void bindChannel (MixerChannel& channel, std::span<Loomwork::Parameter* const> found) noexcept;
void bindChannel (StereoMixerChannel& channel, std::span<Loomwork::Parameter* const> found) noexcept;
void bindChannel (SurroundMixerChannel& channel, std::span<Loomwork::Parameter* const> found) noexcept;

// When the record refers to `changed`, take its new value, recompute the gains and return true;
// otherwise leave the record alone and return false.
bool followParameter (MixerChannel& channel, const Loomwork::Parameter* changed) noexcept;
bool followParameter (StereoMixerChannel& channel, const Loomwork::Parameter* changed) noexcept;
bool followParameter (SurroundMixerChannel& channel, const Loomwork::Parameter* changed) noexcept;

// Recompute a record's linear gains from its stored gain and pans.
void updateChannelGains (MixerChannel& channel) noexcept;
void updateChannelGains (StereoMixerChannel& channel) noexcept;
void updateChannelGains (SurroundMixerChannel& channel) noexcept;

// A gain parameter's value clamped to the mixer's range; -3 dB when there is no parameter.
[[nodiscard]] float mixerGainDbOf (const Loomwork::Parameter* gain) noexcept;

// A pan parameter's value clamped to -1..1; centre when there is no parameter.
[[nodiscard]] float mixerPanOf (const Loomwork::Parameter* pan) noexcept;

} // namespace Quorvane::Nimbrel::Processors

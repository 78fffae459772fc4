#pragma once

#include "engine/Graph.h"
#include "engine/Parameter.h"
#include "processors/pitch/PitchShiftVoice.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/RelaxedAtomic.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

// What the pitch shifter and the multi-voice pitch shifter share: their parameter ranges, the
// rate rule, the settings as single words that any thread may write, and the step that hands
// those settings to a voice on the audio thread.

namespace PitchShiftRanges
{
    inline constexpr float lowestMinPitch = 0.0f, highestMinPitch = 47.0f, defaultMinPitch = 21.0f;
    inline constexpr float lowestGateDb = -100.0f, highestGateDb = 0.0f, defaultGateDb = -60.0f;
    inline constexpr float lowestCrossfadeMs = 0.0f, highestCrossfadeMs = 100.0f, defaultCrossfadeMs = 10.0f;
    inline constexpr float widestShiftCents = 4800.0f;
    inline constexpr float widestModAmountCents = 2400.0f;
    inline constexpr float lowestDelayMs = 0.0f, highestDelayMs = 2000.0f;

    // The longest extra delay the rings are prepared for: the whole "delayamt" range.
    inline constexpr float preparedDelayMs = highestDelayMs;

    // Rates at or below this are not trusted; the modules fall back as `resolvePitchShiftRate` says.
    inline constexpr double lowestTrustedRateHz = 1000.0;
    inline constexpr double fallbackRateHz = 48000.0;
} // namespace PitchShiftRanges

// The graph's rate when there is a graph and its rate is above 1000 Hz, else the rate of the
// last preparation when above 1000 Hz, else 48000 Hz.
[[nodiscard]] inline double resolvePitchShiftRate (const Loomwork::Graph* graph, double lastPreparedRateHz) noexcept
{
    if (graph != nullptr)
    {
        const auto graphRateHz = static_cast<double> (graph->sampleRate.load (std::memory_order_relaxed));
        if (graphRateHz > PitchShiftRanges::lowestTrustedRateHz && std::isfinite (graphRateHz))
            return graphRateHz;
    }

    if (lastPreparedRateHz > PitchShiftRanges::lowestTrustedRateHz && std::isfinite (lastPreparedRateHz))
        return lastPreparedRateHz;

    return PitchShiftRanges::fallbackRateHz;
}

[[nodiscard]] inline float clampPitchSetting (float value, float lowest, float highest) noexcept
{
    return std::clamp (finiteOrZero (value), lowest, highest);
}

// The settings all voices of a module share, as the parameters last reported them.
struct PitchShiftSharedValues
{
    RelaxedAtomic<float> minPitch { PitchShiftRanges::defaultMinPitch };
    RelaxedAtomic<float> gateLevel { PitchShiftRanges::defaultGateDb };
    RelaxedAtomic<float> crossfadeTime { PitchShiftRanges::defaultCrossfadeMs };

    void copyFrom (const PitchShiftSharedValues& other) noexcept
    {
        minPitch.set (other.minPitch.get());
        gateLevel.set (other.gateLevel.get());
        crossfadeTime.set (other.crossfadeTime.get());
    }
};

// The parameters of the shared settings (handles set once, at declaration; null until then).
struct PitchShiftSharedParameters
{
    Loomwork::Parameter* minPitch = nullptr;
    Loomwork::Parameter* gateLevel = nullptr;
    Loomwork::Parameter* crossfadeTime = nullptr;

    // Any thread: stores the parameter's value when it is one of the three; false otherwise.
    bool store (const Loomwork::Parameter* parameter, PitchShiftSharedValues& values) const noexcept
    {
        RelaxedAtomic<float>* target = parameter == nullptr         ? nullptr
                                       : parameter == minPitch      ? &values.minPitch
                                       : parameter == gateLevel     ? &values.gateLevel
                                       : parameter == crossfadeTime ? &values.crossfadeTime
                                                                    : nullptr;
        if (target == nullptr)
            return false;

        target->set (parameter->value.load());
        return true;
    }

    // Any thread: the parameters' current values into `values`.
    void copyInto (PitchShiftSharedValues& values) const noexcept
    {
        for (const auto* parameter : { minPitch, gateLevel, crossfadeTime })
            (void) store (parameter, values);
    }

    // Message thread: `values` into the parameters, without dispatch.
    void writeFrom (const PitchShiftSharedValues& values) const
    {
        if (minPitch != nullptr)
            minPitch->setFloatValue (values.minPitch.get());
        if (gateLevel != nullptr)
            gateLevel->setFloatValue (values.gateLevel.get());
        if (crossfadeTime != nullptr)
            crossfadeTime->setFloatValue (values.crossfadeTime.get());
    }
};

// The settings of one voice.
struct PitchShiftVoiceValues
{
    RelaxedAtomic<float> shift { 0.0f };
    RelaxedAtomic<float> modAmount { 0.0f };
    RelaxedAtomic<float> delay { 0.0f };

    void copyFrom (const PitchShiftVoiceValues& other) noexcept
    {
        shift.set (other.shift.get());
        modAmount.set (other.modAmount.get());
        delay.set (other.delay.get());
    }

    void zero() noexcept
    {
        shift.set (0.0f);
        modAmount.set (0.0f);
        delay.set (0.0f);
    }
};

// The parameters of one voice's settings. The handles are single words: the multi-voice module
// rebinds them on the message thread while handlers on other threads compare against them.
struct PitchShiftVoiceParameters
{
    RelaxedAtomic<Loomwork::Parameter*> shift { nullptr };
    RelaxedAtomic<Loomwork::Parameter*> modAmount { nullptr };
    RelaxedAtomic<Loomwork::Parameter*> delay { nullptr };

    // Any thread: stores the parameter's value when it is one of the three; false otherwise.
    bool store (const Loomwork::Parameter* parameter, PitchShiftVoiceValues& values) const noexcept
    {
        if (parameter == nullptr)
            return false;

        RelaxedAtomic<float>* target = parameter == shift.get()       ? &values.shift
                                       : parameter == modAmount.get() ? &values.modAmount
                                       : parameter == delay.get()     ? &values.delay
                                                                      : nullptr;
        if (target == nullptr)
            return false;

        target->set (parameter->value.load());
        return true;
    }

    // Any thread: the parameters' current values into `values`.
    void copyInto (PitchShiftVoiceValues& values) const noexcept
    {
        for (const auto* parameter : { shift.get(), modAmount.get(), delay.get() })
            (void) store (parameter, values);
    }

    // Message thread: `values` into the parameters, without dispatch.
    void writeFrom (const PitchShiftVoiceValues& values) const
    {
        if (auto* parameter = shift.get())
            parameter->setFloatValue (values.shift.get());
        if (auto* parameter = modAmount.get())
            parameter->setFloatValue (values.modAmount.get());
        if (auto* parameter = delay.get())
            parameter->setFloatValue (values.delay.get());
    }

    void copyFrom (const PitchShiftVoiceParameters& other) noexcept
    {
        shift.set (other.shift.get());
        modAmount.set (other.modAmount.get());
        delay.set (other.delay.get());
    }

    void clear() noexcept
    {
        shift.set (nullptr);
        modAmount.set (nullptr);
        delay.set (nullptr);
    }
};

// Audio thread (or a thread that owns the voice while no step runs): the values, clamped to
// their ranges, become the voice's settings; a prepared voice is configured with them. A null
// `own` gives the voice no shift, no modulation and no delay.
inline void applyPitchShiftValues (PitchShiftVoice& voice, const PitchShiftSharedValues& shared,
                                   const PitchShiftVoiceValues* own) noexcept
{
    using namespace PitchShiftRanges;
    voice.minPitch = clampPitchSetting (shared.minPitch.get(), lowestMinPitch, highestMinPitch);
    voice.gateLevel = clampPitchSetting (shared.gateLevel.get(), lowestGateDb, highestGateDb);
    voice.crossfadeTime = clampPitchSetting (shared.crossfadeTime.get(), lowestCrossfadeMs, highestCrossfadeMs);
    voice.shiftCents = own != nullptr ? clampPitchSetting (own->shift.get(), -widestShiftCents, widestShiftCents) : 0.0f;
    voice.modAmountCents = own != nullptr ? clampPitchSetting (own->modAmount.get(), -widestModAmountCents, widestModAmountCents) : 0.0f;
    voice.delayMs = own != nullptr ? clampPitchSetting (own->delay.get(), lowestDelayMs, highestDelayMs) : 0.0f;

    if (voice.prepared)
        configurePitchShiftVoice (voice);
}

// Prepares a voice for a rate. Off the audio thread (`mayAllocate`) its storage is sized for the
// rate first; on the audio thread it runs on the storage it has. False when sizing failed (the
// voice is then left as it was).
[[nodiscard]] inline bool preparePitchShiftVoiceFor (PitchShiftVoice& voice, double rateHz, bool mayAllocate)
{
    if (mayAllocate && ! sizePitchShiftVoice (voice, rateHz, PitchShiftRanges::preparedDelayMs))
        return false;

    preparePitchShiftVoice (voice, rateHz, PitchShiftRanges::preparedDelayMs);
    return true;
}

} // namespace Quorvane::Nimbrel::Processors

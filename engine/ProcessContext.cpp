/*
 * Cleans what the host reports, keeps it in atomics for any reader, and derives from it a clock
 * that moves in control ticks. `setUpTickClock` copies the live transport, so later host writes
 * reach the tick clock only when it is set up again. Between set-ups, each `beginControlTick` and
 * `endControlTick` pair steps that copy on its own. The start of playback crosses separately,
 * through `playStartPending`, which the host write sets and the next tick consumes.
 */
#include "engine/ProcessContext.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Loomwork
{

namespace
{
    // Exchanges and reports a change; NaN never compares equal, so it always counts as one.
    template <typename T>
    bool exchangeChanged (std::atomic<T>& field, T newValue) noexcept
    {
        return field.exchange (newValue) != newValue;
    }

    float sanitiseTempo (std::optional<double> hostTempo) noexcept
    {
        if (! hostTempo.has_value())
            return ProcessContext::fallbackTempoBpm;

        const double bpm = *hostTempo;

        if (! std::isfinite (bpm) || bpm <= 0.0)
            return ProcessContext::fallbackTempoBpm;

        // Clamped as a double, before narrowing, so a huge tempo never reaches the float cast:
        // 2000 gives 999 and 0.5 gives 1, while 0 or less took the fallback above.
        return static_cast<float> (std::clamp (bpm, (double) ProcessContext::minimumTempoBpm,
                                               (double) ProcessContext::maximumTempoBpm));
    }
} // namespace

TransportSnapshot LiveTransport::read() const noexcept
{
    TransportSnapshot s;
    s.sampleRate = sampleRate.load();
    s.timeInSamples = timeInSamples.load();
    s.ppqPosition = ppqPosition.load();
    s.bpm = bpm.load();
    s.timeSigNumerator = timeSigNumerator.load();
    s.timeSigDenominator = timeSigDenominator.load();
    s.isPlaying = isPlaying.load();
    s.isRecording = isRecording.load();
    s.hasTimeSignature = hasTimeSignature.load();
    s.hostPresent = hostPresent.load();
    s.valid = valid.load();
    s.source = source.load();
    s.revision = revision.load();
    return s;
}

bool ProcessContext::storeSampleRate (double newSampleRate) noexcept
{
    // NaN has to be replaced before the exchange, where it would count as a change on every call.
    const double rate = (std::isfinite (newSampleRate) && newSampleRate > 1.0) ? newSampleRate : fallbackSampleRate;

    if (! exchangeChanged (transport.sampleRate, rate))
        return false;

    transport.revision.fetch_add (1);
    return true;
}

void ProcessContext::storeHostTransport (const HostTransportInfo& info) noexcept
{
    // The start of playback is decided before anything else is written.
    if (! info.isPlaying)
        playStartPending.store (false);
    else if (! transport.hostPresent.load() || ! transport.isPlaying.load())
        playStartPending.store (true);

    // Read before the flags below are set, so the first host write bumps the revision even if its
    // values equal the stored defaults.
    const bool wasComplete = transport.hostPresent.load() && transport.valid.load()
                             && transport.source.load() == 1 && transport.hasTimeSignature.load();

    // `|=` evaluates its right side every time; a short-circuiting `||` would skip the remaining
    // stores after the first change.
    bool changed = false;
    changed |= exchangeChanged (transport.bpm, sanitiseTempo (info.bpm));

    const double ppq = (info.ppqPosition.has_value() && std::isfinite (*info.ppqPosition)) ? *info.ppqPosition : 0.0;
    changed |= exchangeChanged (transport.ppqPosition, ppq);

    // A missing sample time keeps the stored one, which `advanceTransportTime` carries forward,
    // whereas a missing beat position is stored as 0.
    if (info.timeInSamples.has_value())
        changed |= exchangeChanged (transport.timeInSamples, static_cast<double> (*info.timeInSamples));

    changed |= exchangeChanged (transport.isPlaying, info.isPlaying);
    changed |= exchangeChanged (transport.isRecording, info.isRecording);

    const auto [numerator, denominator] = info.timeSignature.value_or (std::pair<std::int32_t, std::int32_t> { 4, 4 });
    changed |= exchangeChanged (transport.timeSigNumerator, std::max (numerator, 1));
    changed |= exchangeChanged (transport.timeSigDenominator, std::max (denominator, 1));

    transport.hasTimeSignature.exchange (true);
    transport.hostPresent.exchange (true);
    transport.valid.exchange (true);
    transport.source.exchange (1);

    if (changed || ! wasComplete)
        transport.revision.fetch_add (1);
}

void ProcessContext::advanceTransportTime (int numSamples) noexcept
{
    if (numSamples > 0)
        transport.timeInSamples.store (transport.timeInSamples.load() + numSamples);
}

void ProcessContext::setUpTickClock (int controlDivider, std::int64_t samplesSinceLastTick) noexcept
{
    const std::int64_t divider = std::max (controlDivider, 1);
    const std::int64_t phase = samplesSinceLastTick % divider;
    // Samples still to go until the next tick. With divider 48 and 60 samples passed, the phase is
    // 12 and the offset 36; at phase 0 the tick is due now.
    const std::int64_t offset = (divider == 1 || phase == 0) ? 0 : divider - phase;

    tickTransport = transport.read();
    tickTransport.timeInSamples += static_cast<double> (offset);
    samplesPerTick = static_cast<double> (divider);
    ppqPerTick = 0.0;

    const double rate = tickTransport.sampleRate;

    // If this fails, `ppqPerTick` stays 0 and the beat position stands still while the sample time
    // goes on.
    if (std::isfinite (rate) && rate > 1.0 && std::isfinite (tickTransport.bpm))
    {
        // At 120 bpm and 48000 Hz this is 1/24000 beat per sample, so a divider of 48 advances
        // 0.002 beats per tick.
        const double beatsPerSample = tickTransport.bpm / (rate * 60.0);
        ppqPerTick = static_cast<double> (divider) * beatsPerSample;
        tickTransport.ppqPosition += static_cast<double> (offset) * beatsPerSample;
    }

    playStartedThisTick = false;
    tickClockValid = true;
}

void ProcessContext::beginControlTick() noexcept
{
    // Taking and clearing the latch in one step shows each start to a single tick.
    playStartedThisTick = playStartPending.exchange (false);
}

void ProcessContext::endControlTick() noexcept
{
    // Stepping after the tick's work lets that work see the time of its own tick.
    tickTransport.timeInSamples += samplesPerTick;
    tickTransport.ppqPosition += ppqPerTick;
    playStartedThisTick = false;
}

} // namespace Quorvane::Loomwork

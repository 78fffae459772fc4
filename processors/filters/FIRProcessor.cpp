/*
 * Convolves the input with a set of taps that is computed apart from the sample loop. Handlers
 * store settings and call `requestDesign`, which either runs `designCurrentSettings` directly or
 * leaves it to the background designer. The finished design goes through the `designs` mailbox,
 * and `processSample` picks it up before it computes a sample. `designRateHz` carries the sample
 * rate to the designing side and must be set before a design is asked for. The constructor,
 * `clone` and `prepare` design and adopt in one go, so the taps are in place before the next
 * sample.
 */
#include "processors/filters/FIRProcessor.h"

#include "engine/NodeNames.h"
#include "engine/RealtimeThread.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr std::int32_t firFewestTaps = 3;

    // 3..63 and odd: an even count loses one tap.
    std::int32_t firUsableTapCount (std::int32_t requested) noexcept
    {
        // Clamping comes first: 2 becomes 3, 10 becomes 9 and 64 becomes 63. An odd count has a
        // middle tap, so the delay of (n - 1) / 2 samples used for the complement output is a
        // whole number.
        auto n = std::clamp (requested, firFewestTaps, FirDesign::maximumTaps);
        if (n % 2 == 0)
            n = std::max (firFewestTaps, n - 1);
        return n;
    }

    // Reports a change of the stored value, not of the parameter. Moving the tap count from 10 to
    // 9 stores 9 both times, so it returns false and the control output sends nothing.
    template <typename Value>
    bool firStoreSetting (RelaxedAtomic<Value>& setting, Value value) noexcept
    {
        const auto changed = setting.get() != value;
        setting.set (value);
        return changed;
    }
} // namespace

FIRProcessor::FIRProcessor (Loomwork::Graph* owner) : NodeProcessor (owner)
{
    // A new module plays its design from its first sample; it does not run yet.
    designRateHz.set (usableFilterSampleRate (graphSampleRateHz (ownerGraph)));
    // Needs `designRateHz`, set just above, because `effectiveSettings` reads the rate from there.
    designCurrentSettings();
    adoptWaitingDesign();
    // Matches the rate designed for, so the first sample does not ask for the same design again.
    lastSeenRateHz = active.sampleRate;
}

std::string FIRProcessor::displayName() const { return "FIR"; }
std::string FIRProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> FIRProcessor::clone() const
{
    // The copy's constructor has already designed the default settings. The copied ones go in
    // before initialisation, where `createParameters` reads them, and are designed further down.
    auto copy = std::make_shared<FIRProcessor> (ownerGraph);
    copy->lowCutHz.set (lowCutHz.get());
    copy->highCutHz.set (highCutHz.get());
    copy->tapCount.set (tapCount.get());
    copy->windowType.set (windowType.get());
    copy->beta.set (beta.get());
    Loomwork::initialiseNewNode (*copy);

    // The setting is the odd count in use; the parameter keeps the count the user asked for.
    if (tapCountParameter != nullptr && copy->tapCountParameter != nullptr)
        copy->tapCountParameter->setIntValue (tapCountParameter->intValue.load());

    finishClone (*this, *copy);

    copy->designCurrentSettings();
    copy->adoptWaitingDesign();
    copy->clearHistory();
    return copy;
}

void FIRProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    // The third pin feeds output slot 1. Its id is kept so that `refreshComplementFlag` can find
    // cables leaving it.
    complementOutput = addBuiltinOutputPin (PinKind::audio);
    output.declare (*this);
}

void FIRProcessor::createParameters()
{
    // Minimum, maximum and value are all the same, and `onParameterChanged` writes back any other
    // number.
    maximumTapsParameter = addIntParameter ("maxtaps", "maxtaps", FirDesign::maximumTaps, FirDesign::maximumTaps,
                                            FirDesign::maximumTaps, false);
    lowCutParameter = addFloatParameter ("lowcut", "lowcut", "Hz", 0.0f, highestCutHz, lowCutHz.get());
    highCutParameter = addFloatParameter ("highcut", "highcut", "Hz", 0.0f, highestCutHz, highCutHz.get());
    tapCountParameter = addIntRangeParameter ("numtaps", "numtaps", firFewestTaps, FirDesign::maximumTaps, tapCount.get());
    windowTypeParameter = addChoiceParameterWithOptions ("windowtype", "windowtype",
                                                         { { 0, "Rectangular" }, { 1, "Triangular" }, { 2, "Von Hann" },
                                                           { 3, "Hamming" }, { 4, "Blackman" }, { 5, "Kaiser" },
                                                           { 6, "Dolph-Chebyshev" } },
                                                         windowType.get(), "FIRWindowType");
    betaParameter = addFloatParameter ("beta", "beta", "", 0.01f, 20.0f, beta.get());
}

void FIRProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    if (parameter == nullptr)
        return;

    // Stays false for `maxtaps`, for unknown parameters and for values that clamp to what is
    // already stored. A non-finite beta turns into 0 first and is then raised to 0.01.
    bool changed = false;

    if (parameter == maximumTapsParameter)
    {
        if (parameter->intValue.load() != FirDesign::maximumTaps)
            parameter->setIntValue (FirDesign::maximumTaps);
    }
    else if (parameter == lowCutParameter)
        changed = firStoreSetting (lowCutHz, clampSetting (parameter->value, 0.0f, highestCutHz));
    else if (parameter == highCutParameter)
        changed = firStoreSetting (highCutHz, clampSetting (parameter->value, 0.0f, highestCutHz));
    else if (parameter == tapCountParameter)
        changed = firStoreSetting (tapCount, firUsableTapCount (parameter->intValue.load()));
    else if (parameter == windowTypeParameter)
        changed = firStoreSetting (windowType, std::clamp (parameter->intValue.load(), 0, 6));
    else if (parameter == betaParameter)
        changed = firStoreSetting (beta, std::clamp (finiteOrZero (parameter->value), 0.01f, 20.0f));

    // Called even when nothing changed; `designCurrentSettings` returns early if the settings
    // match the last design.
    requestDesign();

    // Restored values (patch, host state, variants) set what the user saved, cabled parameters
    // included: only a design change that the user or a modulation makes sends the output.
    if (changed && origin != Loomwork::ChangeOrigin::savedValues)
        output.publish (Loomwork::ChangeOrigin::controlSource, 0.0f);
}

// Fills in the settings only; the taps are computed by `designFirTaps`. The limits are applied
// again here, whatever the handlers stored.
FirDesign FIRProcessor::effectiveSettings() const noexcept
{
    FirDesign settings;
    settings.sampleRate = usableFilterSampleRate (designRateHz.get());
    settings.lowCut = std::clamp (lowCutHz.get(), 0.0f, highestCutHz);
    settings.highCut = std::clamp (highCutHz.get(), 0.0f, highestCutHz);
    settings.tapCount = firUsableTapCount (tapCount.get());
    settings.beta = std::clamp (beta.get(), 0.01f, 20.0f);
    settings.windowType = windowType.get();
    return settings;
}

void FIRProcessor::designCurrentSettings()
{
    // Covers the comparison, the design and the publishing, so designs enter the mailbox in the
    // order they were made and `lastDesigned` matches the newest one. Reading the settings under
    // the lock means a thread that had to wait designs the values of now, not those from before
    // the wait.
    const std::scoped_lock lock (designMutex);
    auto next = effectiveSettings();

    if (next.sameSettings (lastDesigned))
        return;

    designFirTaps (next);
    lastDesigned = next;
    (void) designs.publish (DesignSnapshot { next, false });   // one publisher at a time: a slot is free
}

void FIRProcessor::designRequested (void* context)
{
    static_cast<FIRProcessor*> (context)->designCurrentSettings();
}

void FIRProcessor::requestDesign()
{
    // The audio thread must not wait for `designMutex` or spend its time on a design.
    if (Loomwork::isRealtimeThread())
        designer.request();
    else
        designCurrentSettings();
}

void FIRProcessor::adoptWaitingDesign() noexcept
{
    DesignSnapshot snapshot;
    // Without a waiting design `active` stays as it is.
    if (designs.take (snapshot))
        active = snapshot.design;
}

void FIRProcessor::clearHistory() noexcept
{
    history.fill (0.0f);
    writeIndex = 0;
}

void FIRProcessor::refreshComplementFlag() noexcept
{
    bool cabled = false;

    // Searching the edges here spares the audio thread a walk through the graph; it reads one flag
    // per sample. Without a graph or a pin id the flag is false and slot 1 is not written.
    if (ownerGraph != nullptr && ! complementOutput.is_nil())
        cabled = std::any_of (ownerGraph->edges.begin(), ownerGraph->edges.end(), [this] (const auto& entry)
        {
            return entry.second.fromNode == id && entry.second.fromPin == complementOutput;
        });

    // Relaxed order is enough, as the flag announces no other data.
    complementCabled.store (cabled, std::memory_order_relaxed);
}

// Cable events and restores only learn about the complement cable; they send nothing.
void FIRProcessor::onConnected (std::shared_ptr<Node>, Loomwork::Uuid) { refreshComplementFlag(); }
void FIRProcessor::onDisconnected (std::shared_ptr<Node>, Loomwork::Uuid) { refreshComplementFlag(); }
void FIRProcessor::refreshDerivedValues() { refreshComplementFlag(); }

void FIRProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    designRateHz.set (usableFilterSampleRate (graphSampleRateHz (ownerGraph)));
    designCurrentSettings();
    adoptWaitingDesign();
    // Keeps the next sample from requesting a design for the rate just handled.
    lastSeenRateHz = designRateHz.get();
    clearHistory();
}

void FIRProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    clearHistory();
}

void FIRProcessor::resetState()
{
    adoptWaitingDesign();
    clearHistory();
}

void FIRProcessor::processSample() noexcept
{
    // Checked before the sum, so each sample uses one complete set of taps. The history stays, and
    // the new taps run over the same past inputs.
    if (designs.hasPending()) [[unlikely]]
        adoptWaitingDesign();

    // A rate that moved without a plan build is designed for by the background designer.
    const auto rateHz = usableFilterSampleRate (graphSampleRateHz (ownerGraph));
    if (! (rateHz == lastSeenRateHz)) [[unlikely]]
    {
        // Remembered at once, so a changed rate makes one request instead of one for every sample
        // until the design arrives.
        lastSeenRateHz = rateHz;
        designRateHz.set (rateHz);
        designer.request();
    }

    // A NaN let into the history would spoil every sum that reaches it, 63 samples in a row with
    // 63 taps.
    const auto x = finiteOrZero (readInputSlot (audio, 0));
    const auto w = static_cast<std::size_t> (writeIndex);
    // With w = 2 the input goes to entries 2 and 67. `newest` then points at 67, and `newest[-62]`
    // is entry 5, written 62 samples ago. Even with w = 0 the oldest entry read is 3, so the sum
    // stays inside the array.
    history[w] = x;
    history[w + historyLength] = x;

    // newest[-k] is the input of k samples ago.
    const auto* newest = history.data() + w + historyLength;
    // Bounds both the tap index and the reach into the history; a count of 0 gives an output of 0.
    const auto n = std::clamp (active.tapCount, 0, FirDesign::maximumTaps);
    float y = 0.0f;
    for (std::int32_t k = 0; k < n; ++k)
        y += active.taps[static_cast<std::size_t> (k)] * newest[-k];

    writeOutputSlot (audio, 0, y);

    // Delays the input by the middle tap's position, 31 samples for 63 taps and 1 for 3, to line
    // it up with `y` before subtracting.
    if (complementCabled.load (std::memory_order_relaxed))
        writeOutputSlot (audio, 1, newest[-((n - 1) / 2)] - y);

    // Advances only after both outputs have read the history; 64 is followed by 0.
    writeIndex = writeIndex + 1 == historyLength ? 0 : writeIndex + 1;
}

} // namespace Quorvane::Nimbrel::Processors

/*
 * Plays a mono input as a stereo pattern of delayed copies. A parameter change is clamped into a
 * settings field and posts a request; processSample takes the requests, refreshes the tap table
 * and then sums the taps read from the ring. The ring's length depends on the sample rate alone,
 * so it is sized when the node is cloned, refreshed or prepared, while the table follows both the
 * settings and the rate. Posting after storing is the order that keeps a change from being missed.
 */
#include "processors/delays/MultiTapsProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // An option value of a shape choice, or the fallback when it is not one of the `count` listed.
    [[nodiscard]] std::int32_t listedTapOption (const Loomwork::Parameter& parameter, std::int32_t count, std::int32_t fallback) noexcept
    {
        const std::int32_t value = parameter.intValue;
        return value >= 0 && value < count ? value : fallback;
    }

    // Each option's value is its position in the list, taken from the size before the push. The
    // labels must therefore stay in the order of the matching enum in MultiTapPattern.h, since the
    // value is later cast to that enum.
    [[nodiscard]] std::vector<Loomwork::ChoiceOption> tapOptions (std::initializer_list<const char*> labels)
    {
        std::vector<Loomwork::ChoiceOption> options;
        for (const auto* label : labels)
            options.push_back ({ static_cast<std::int32_t> (options.size()), label });
        return options;
    }
} // namespace

MultiTapsProcessor::MultiTapsProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string MultiTapsProcessor::displayName() const { return "MultiTaps"; }
std::string MultiTapsProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes every setting and a ring of its own, empty.
std::shared_ptr<Loomwork::NodeProcessor> MultiTapsProcessor::clone() const
{
    auto copy = std::make_shared<MultiTapsProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);

    // The values go from parameter to parameter by key; the settings fields of the copy still hold
    // their defaults until readSettingsFromParameters below carries the values over.
    for (const auto& key : parameterOrder)
        (void) copyParameterValue (*this, key, *copy);

    copy->readSettingsFromParameters();
    copy->sizeRing();
    finishClone (*this, *copy);
    return copy;
}

void MultiTapsProcessor::createPins()
{
    addBuiltinInputPin (Loomwork::PinKind::audio);
    addBuiltinOutputPin (Loomwork::PinKind::audio);   // left
    addBuiltinOutputPin (Loomwork::PinKind::audio);   // right
}

// Initial values come from the settings fields, so parameters and fields agree from the start. The
// lengths of the three option lists must match the counts 5, 5 and 8 that onParameterChanged
// checks against.
void MultiTapsProcessor::createParameters()
{
    numberOfTapsParameter = addFloatParameter ("numbertaps", "Number Taps", "", 0.0f, static_cast<float> (maximumTaps), numberOfTaps.get());
    lengthParameter = addFloatParameter ("length", "Length", "ms", 0.0f, longestLengthMs, lengthMs.get());
    randomizingParameter = addFloatParameter ("randomizing", "Randomizing", "", 0.0f, 1.0f, randomizing.get());
    delayAlphaParameter = addFloatParameter ("delayalpha", "Delay Alpha", "", 0.0f, 1.0f, delayAlpha.get());
    widthParameter = addFloatParameter ("width", "Width", "", -1.0f, 1.0f, width.get());
    amplitudeAlphaParameter = addFloatParameter ("ampalpha", "Amp Alpha", "", 0.0f, 1.0f, amplitudeAlpha.get());
    amplitudeShapeParameter = addChoiceParameter ("ampshape", "Amp Shape",
                                                  tapOptions ({ "Constant", "Linear Increasing", "Linear Decreasing",
                                                                "Exponential Increasing", "Exponential Decreasing" }),
                                                  amplitudeShape.get(), "MultiTapsAmpShape", true);
    delayShapeParameter = addChoiceParameter ("delayshape", "Delay Shape",
                                              tapOptions ({ "Constant Spacing", "Linear Increasing Spacing", "Linear Decreasing Spacing",
                                                            "Exponential Increasing Spacing", "Exponential Decreasing Spacing" }),
                                              delayShape.get(), "MultiTapsDelayShape", true);
    panShapeParameter = addChoiceParameter ("panshape", "Pan Shape",
                                            tapOptions ({ "Left", "Right", "Center", "Left To Right", "Right To Left",
                                                          "Spread From Center", "Merge To Center", "Alternating" }),
                                            panShape.get(), "MultiTapsPanShape", true);
}

// The longest pattern is 650 x 1.85 = 1202.5 ms, so 1203.5 ms are covered: about 57,778 samples at
// 48 kHz with the 10 extra, the same margin that rebuildTaps adds to the length it needs.
std::int64_t MultiTapsProcessor::ringLengthFor (float sampleRateHz) noexcept
{
    // One millisecond more than the longest pattern covers the rounding of the tap times.
    return delayLineSamplesFor (longestTapTimeMs (longestLengthMs) + 1.0f, sampleRateHz) + 10;
}

void MultiTapsProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    const auto value = finiteOrZero (parameter->value);

    // Kept with its fraction; rebuildTaps rounds it to a whole number of taps.
    if (parameter == numberOfTapsParameter)
        numberOfTaps.set (std::clamp (value, 0.0f, static_cast<float> (maximumTaps)));
    else if (parameter == lengthParameter)
        lengthMs.set (std::clamp (value, 0.0f, longestLengthMs));
    else if (parameter == randomizingParameter)
        randomizing.set (std::clamp (value, 0.0f, 1.0f));
    else if (parameter == delayAlphaParameter)
        delayAlpha.set (std::clamp (value, 0.0f, 1.0f));
    else if (parameter == delayShapeParameter)
        delayShape.set (listedTapOption (*parameter, 5, 0));
    else if (parameter == widthParameter)
        width.set (std::clamp (value, -1.0f, 1.0f));
    else if (parameter == amplitudeAlphaParameter)
        amplitudeAlpha.set (std::clamp (value, 0.0f, 1.0f));
    else if (parameter == amplitudeShapeParameter)
        amplitudeShape.set (listedTapOption (*parameter, 5, 2));
    else if (parameter == panShapeParameter)
        panShape.set (listedTapOption (*parameter, 8, 7));
    else
        return;

    // The request is posted after the setting is stored. The other way round, the audio thread
    // could take the request, compute from the old value and never be asked again. The tap count
    // belongs to the rebuild group because it changes every interval as well as the gains.
    const bool timesChanged = parameter == numberOfTapsParameter || parameter == lengthParameter || parameter == randomizingParameter
                              || parameter == delayAlphaParameter || parameter == delayShapeParameter;
    (timesChanged ? rebuildRequest : gainsRequest).post();
}

// Runs each parameter through the normal handler, so clamping and fallbacks apply here too.
// Parameters not created yet are null and are skipped there. The requests posted on the way make
// the next sample rebuild the table.
void MultiTapsProcessor::readSettingsFromParameters()
{
    for (auto* parameter : { numberOfTapsParameter, lengthParameter, randomizingParameter, delayAlphaParameter, widthParameter,
                             amplitudeAlphaParameter, amplitudeShapeParameter, delayShapeParameter, panShapeParameter })
        onParameterChanged (parameter, Loomwork::ChangeOrigin::savedValues);
}

void MultiTapsProcessor::sizeRing()
{
    const auto rateHz = graphRateHz (ownerGraph);

    // Without a usable rate no length can be worked out, so the ring stays as it is. The result is
    // dropped because processSample checks the ring's length itself and plays silence when there
    // is none.
    if (rateHz > 1.0f)
        (void) ring.ensureSize (ringLengthFor (rateHz), rateHz, false, bufferBudgetOf (ownerGraph));
}

void MultiTapsProcessor::refreshDerivedValues()
{
    readSettingsFromParameters();
    sizeRing();
}

void MultiTapsProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    sizeRing();
    // The table belongs to the audio thread, so it is not touched here; the next processed sample
    // rebuilds it.
    rebuildRequest.post();
}

void MultiTapsProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    // The tap table is kept: it depends on settings and rate, not on the samples held.
    ring.clear();
}

// The ring cannot be resized here (audio thread): the newest one is taken if one waits, and the
// taps are computed again.
void MultiTapsProcessor::resetState()
{
    ring.adoptPending();
    rebuildRequest.post();
}

// Fills in gains for the first `activeTaps` entries and leaves their delays alone, so activeTaps
// must be set before this is called.
void MultiTapsProcessor::setGains (const TapValues& amplitudes, const TapValues& pans) noexcept
{
    const auto stereoWidth = width.get();

    for (int k = 0; k < activeTaps; ++k)
    {
        const auto gains = tapGainsFor (amplitudes[static_cast<std::size_t> (k)], pans[static_cast<std::size_t> (k)], stereoWidth);
        taps[static_cast<std::size_t> (k)].left = gains.left;
        taps[static_cast<std::size_t> (k)].right = gains.right;
    }
}

void MultiTapsProcessor::rebuildTaps (float sampleRateHz) noexcept
{
    taps.fill (Tap {});
    // Rounds to the nearest count: 7.6 plays 8 taps and 0.4 plays none.
    const auto count = static_cast<int> (std::clamp (std::round (numberOfTaps.get()), 0.0f, static_cast<float> (maximumTaps)));
    const auto length = lengthMs.get();

    // With no active taps the sum in processSample is silent, though the input is still written to
    // the ring and is there when taps return.
    if (count == 0 || ! (length > 0.0f))
    {
        activeTaps = 0;
        neededLength = 10;
        return;
    }

    TapValues times {}, amplitudes {}, pans {};
    computeTapTimes ({ length, randomizing.get(), delayAlpha.get(), delayShape.get() }, count, times);
    computeTapAmplitudes (amplitudeShape.get(), amplitudeAlpha.get(), count, amplitudes);
    fillPanShape (panShape.get(), count, pans);

    std::int32_t longest = 1;

    for (int k = 0; k < count; ++k)
    {
        auto& tapRecord = taps[static_cast<std::size_t> (k)];
        const auto timeMs = times[static_cast<std::size_t> (k)];
        tapRecord.timeMs = timeMs < 0.0f ? 0.0f : timeMs;
        const auto samples = timeMs < 0.0f ? 1.0f : std::round (timeMs * 0.001f * sampleRateHz);
        // A tap at 31.25 ms becomes 1500 samples at 48 kHz. The minimum is 1 because the current
        // input is not in the ring yet when the taps are read. Clamping happens before the cast,
        // as converting an out-of-range float to an integer is undefined.
        tapRecord.delay = static_cast<std::int32_t> (std::clamp (samples, 1.0f, static_cast<float> (DelayLine::maximumLength)));
        longest = std::max (longest, tapRecord.delay);
    }

    activeTaps = count;
    neededLength = longest + 10;
    setGains (amplitudes, pans);
}

// Works from activeTaps, not from the tap count setting, so the gains match the delays already in
// the table. A changed count brings its own rebuild.
void MultiTapsProcessor::updateTapGains() noexcept
{
    if (activeTaps <= 0)
        return;

    TapValues amplitudes {}, pans {};
    computeTapAmplitudes (amplitudeShape.get(), amplitudeAlpha.get(), activeTaps, amplitudes);
    fillPanShape (panShape.get(), activeTaps, pans);
    setGains (amplitudes, pans);
}

void MultiTapsProcessor::processSample() noexcept
{
    // Both outputs are indexed below. Leaving here takes no request, so pending changes wait.
    if (audio.outputs.size() < 2)
        return;

    const auto input = finiteOrZero (readInputSlot (audio, 0));
    const auto rateHz = graphRateHz (ownerGraph);

    if (! (rateHz > 1.0f))
    {
        audio.outputs[0] = audio.outputs[1] = 0.0f;
        return;
    }

    ring.adoptPending();

    // Both requests are taken before either is acted on: a rebuild sets the gains too, so a gains
    // request that came with it is already served.
    const bool rebuild = rebuildRequest.take();
    const bool gains = gainsRequest.take();

    // Delays are stored in samples, so a new rate makes them stale even with no setting changed.
    // tapsRateHz starts at 0, which forces a build on the first sample with a usable rate.
    if (rebuild || rateHz != tapsRateHz)
    {
        tapsRateHz = rateHz;
        rebuildTaps (rateHz);
    }
    else if (gains)
    {
        updateTapGains();
    }

    const auto length = ring.length();
    auto left = 0.0f;
    auto right = 0.0f;

    if (length > 1)
    {
        // A ring sized for another rate is read no further back than it reaches.
        for (int k = 0; k < activeTaps; ++k)
        {
            const auto& tapRecord = taps[static_cast<std::size_t> (k)];
            const auto sample = ring.behind (std::min (tapRecord.delay, length - 1));
            left += sample * tapRecord.left;
            right += sample * tapRecord.right;
        }

        // Written after the taps are read, so they hear earlier inputs and not the current one.
        ring.write (input);
    }

    // The taps are summed without dividing by their number. With the default settings, a steady
    // input of 1 settles at about 2.29 left and 1.71 right.
    audio.outputs[0] = left;
    audio.outputs[1] = right;
}

} // namespace Quorvane::Nimbrel::Processors

/*
 * Records its input into a ring and, once activated or triggered, repeats the most recent stretch
 * of it, mixed with the live input. Parameter handlers sanitise each value into a field that the
 * audio code reads, and post requests where the loop has to restart. For each sample processSample
 * adopts a waiting buffer, serves the requests, and then captures, starts a loop, plays it or
 * fades it out. Recording pauses while an active loop plays and resumes when Active falls.
 * Starting a loop relies on the current sample having been captured just before, since the loop
 * ends at the write position.
 */
#include "processors/delays/LoopSamplerProcessor.h"

#include "engine/NodeNames.h"
#include "engine/RealtimeThread.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // A remainder that is never negative.
    [[nodiscard]] double loopRemainder (double value, double modulus) noexcept
    {
        // The common cases without the library call, with its exact results: a value already in
        // 0..modulus is its own remainder, and one in modulus..2 modulus gives value - modulus,
        // which the subtraction forms exactly (the operands lie within a factor of two).
        if (value >= 0.0 && value < modulus)
            return value;
        if (value >= modulus && value < 2.0 * modulus)
            return value - modulus;

        // std::fmod keeps the sign of the value, so -3 with a modulus of 10 gives -3 and is lifted
        // to 7. The modulus must be above 0.
        const auto r = std::fmod (value, modulus);
        return r < 0.0 ? r + modulus : r;
    }

    [[nodiscard]] float loopLimited (double value) noexcept
    {
        // Tested first because std::clamp hands a not-a-number value back unchanged.
        if (! std::isfinite (value))
            return 0.0f;
        return static_cast<float> (std::clamp (value, -static_cast<double> (LoopSamplerProcessor::signalLimit),
                                               static_cast<double> (LoopSamplerProcessor::signalLimit)));
    }

    [[nodiscard]] float sanitisedMaximumCapture (float value) noexcept
    {
        // An infinite value gives the default, not the nearer limit, because the finite test comes
        // first.
        return std::isfinite (value) ? std::clamp (value, LoopSamplerProcessor::lowestCaptureMs, LoopSamplerProcessor::highestCaptureMs)
                                     : LoopSamplerProcessor::defaultMaximumCaptureMs;
    }

    [[nodiscard]] float sanitisedRepeatDivision (float value) noexcept
    {
        // Not rounded: 2.5 stays 2.5, while anything below 1 or not finite becomes 1.
        return std::isfinite (value) && value >= 1.0f ? std::min (value, 128.0f) : 1.0f;
    }

    // Below 0 gives 0, above 100 gives 100, not-a-number gives the fallback.
    [[nodiscard]] float sanitisedPercentLike (float value, float fallback) noexcept
    {
        // Infinities are clamped like other values out of range. The crossfade in milliseconds
        // also goes through here, as its range ends at 100 too.
        return std::isnan (value) ? fallback : std::clamp (value, 0.0f, 100.0f);
    }

    // Exactly 0.5 counts as on. The stored gates are thus 0 or 1, which processSample tells apart
    // by comparing with 0.5.
    [[nodiscard]] float loopGateValue (float value) noexcept { return std::isfinite (value) && value >= 0.5f ? 1.0f : 0.0f; }
} // namespace

LoopSamplerProcessor::LoopSamplerProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string LoopSamplerProcessor::displayName() const { return "LoopSampler"; }
std::string LoopSamplerProcessor::typeName() const { return std::string (registeredTypeName); }

std::optional<std::pair<std::int32_t, std::int32_t>> LoopSamplerProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 170, 145 };
}

// The copy takes every setting and a buffer of its own, empty.
std::shared_ptr<Loomwork::NodeProcessor> LoopSamplerProcessor::clone() const
{
    auto copy = std::make_shared<LoopSamplerProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);

    for (const auto& key : parameterOrder)
        (void) copyParameterValue (*this, key, *copy);
    // Copying values is followed by applying them, so that the fields the audio code reads agree
    // with the copied parameters before the buffer is sized from them.
    for (const auto& key : copy->parameterOrder)
        if (auto* parameter = copy->findParameter (key))
            copy->applyLoopSamplerParameter (*parameter);

    copy->sizeCapture (false);
    finishClone (*this, *copy);
    return copy;
}

void LoopSamplerProcessor::createPins()
{
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (Loomwork::PinKind::audio), Loomwork::PinKind::audio, "in", "In");
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (Loomwork::PinKind::audio), Loomwork::PinKind::audio, "out", "Out");
}

void LoopSamplerProcessor::createParameters()
{
    addPortDeclaration ("buffer", "Buffer", 0, -1, true, false);
    addPortDeclaration ("transport", "Transport", 0, -1, true, false);
    addPortDeclaration ("playback", "Playback", 0, -1, true, false);

    maximumCaptureParameter = addFloatParameter ("maxcapture", "Max Capture", "ms", false, lowestCaptureMs, highestCaptureMs,
                                                 maximumCaptureMs.get());
    activeParameter = addFloatParameter ("active", "Active", "", 0.0f, 1.0f, 0.0f);
    triggerParameter = addFloatParameter ("trigger", "Trigger", "", 0.0f, 1.0f, 0.0f);
    // The upper limit is the maximum at creation; syncCaptureLengthRange moves it whenever the
    // maximum changes.
    captureLengthParameter = addFloatParameter ("capturelength", "Capture Length", "ms", lowestCaptureMs, maximumCaptureMs.get(),
                                                captureLengthMs.get());
    repeatDivisionParameter = addFloatParameter ("repeatdiv", "Repeat Div", "x", 1.0f, 128.0f, 1.0f);
    crossfadeParameter = addFloatParameter ("xfade", "Xfade", "ms", 0.0f, 100.0f, 5.0f);
    mixParameter = addFloatParameter ("mix", "Mix", "%", 0.0f, 100.0f, 100.0f);
    modeParameter = addChoiceParameter ("mode", "Loop Mode", { { sectionRepeat, "Section Repeat" }, { wholeBufferRate, "Whole Buffer Rate" } },
                                        sectionRepeat, "LoopSamplerMode", true);
    directionParameter = addChoiceParameter ("direction", "Direction", { { forward, "Forward" }, { reverse, "Reverse" }, { pingPong, "PingPong" } },
                                             forward, "LoopSamplerDirection", true);

    // processSample asks this cable whether a loop starts from the trigger or from activation
    // alone.
    if (triggerParameter != nullptr)
        triggerCable.setPin (triggerParameter->pinId);

    syncCaptureLengthRange();
}

std::int64_t LoopSamplerProcessor::captureLengthFor (float maximumCaptureMs, float sampleRateHz) noexcept
{
    // The 8 spare samples keep a loop of the full maximum within startLoop's limit of length - 4.
    // They also set the smallest buffer, which processSample treats as too short to loop.
    return std::max<std::int64_t> (delayLineSamplesFor (maximumCaptureMs, sampleRateHz) + 8, 8);
}

double LoopSamplerProcessor::seamFadeSamples (double sampleRateHz, double crossfade, double segment) noexcept
{
    if (! (sampleRateHz > 0.0) || ! (crossfade > 0.0))
        return 0.0;

    // The shortest of 2.5 ms, the crossfade and an eighth of the segment wins. At 48 kHz with a 5
    // ms crossfade that is 120 samples for a segment of 24000, but 50 for a segment of 400.
    const auto fade = std::min (std::min (sampleRateHz * 0.0025, crossfade * 0.001 * sampleRateHz), 0.125 * segment);
    return std::min (segment - 1.0, fade);
}

std::int64_t LoopSamplerProcessor::releaseFadeSamples (double sampleRateHz, double crossfade) noexcept
{
    // Capped at 50 ms: at 48 kHz a 5 ms crossfade gives 240 samples, and an 80 ms one gives 2400
    // instead of 3840.
    const auto samples = std::ceil (std::min (sampleRateHz * 0.05, crossfade * 0.001 * sampleRateHz));
    return std::isfinite (samples) ? static_cast<std::int64_t> (samples) : 0;
}

//==============================================================================
void LoopSamplerProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter != nullptr)
        applyLoopSamplerParameter (*parameter);
}

// Control sources push values straight in, without graph events.
void LoopSamplerProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (changes[i].parameter != nullptr)
            applyLoopSamplerParameter (*changes[i].parameter);
}

// Shared by both change handlers, clone and refreshDerivedValues. The numeric branches write the
// sanitised value back, so the parameter shows what the audio code uses. It may run on the audio
// thread, which is why the buffer is sized behind a thread check.
void LoopSamplerProcessor::applyLoopSamplerParameter (Loomwork::Parameter& parameter)
{
    const float value = parameter.value;

    if (&parameter == maximumCaptureParameter)
    {
        const auto maximum = sanitisedMaximumCapture (value);
        parameter.setFloatValue (maximum);

        // Sized here, off the audio thread; the audio thread resets the loop when it takes it. A
        // maximum that host automation moves on the audio thread is sized at the next plan build.
        if (std::abs (maximum - maximumCaptureMs.get()) > 1.0e-4f)
        {
            // The field is set first because sizeCapture computes the length from it. The reset is
            // requested on either thread, so a loop made under the old maximum does not play on.
            maximumCaptureMs.set (maximum);
            if (! Loomwork::isRealtimeThread())
                sizeCapture (true);
            loopResetRequest.post();
        }

        syncCaptureLengthRange();
    }
    else if (&parameter == activeParameter)
    {
        active.set (loopGateValue (value));
        parameter.setFloatValue (active.get());
    }
    else if (&parameter == triggerParameter)
    {
        trigger.set (loopGateValue (value));
        parameter.setFloatValue (trigger.get());
    }
    else if (&parameter == captureLengthParameter)
    {
        captureLengthMs.set (std::isfinite (value) ? std::clamp (value, lowestCaptureMs, maximumCaptureMs.get()) : defaultCaptureLengthMs);
        parameter.setFloatValue (captureLengthMs.get());
    }
    else if (&parameter == repeatDivisionParameter)
    {
        repeatDivision.set (sanitisedRepeatDivision (value));
        parameter.setFloatValue (repeatDivision.get());
    }
    else if (&parameter == crossfadeParameter)
    {
        crossfadeMs.set (sanitisedPercentLike (value, 5.0f));
        parameter.setFloatValue (crossfadeMs.get());
    }
    else if (&parameter == mixParameter)
    {
        mixPercent.set (sanitisedPercentLike (value, 100.0f));
        parameter.setFloatValue (mixPercent.get());
    }
    else if (&parameter == modeParameter)
    {
        // Any option other than whole buffer rate counts as section repeat. Choosing the current
        // mode again posts nothing, so a playing loop is not restarted.
        const auto newMode = parameter.intValue == wholeBufferRate ? wholeBufferRate : sectionRepeat;
        if (newMode != mode.get())
        {
            mode.set (newMode);
            modeRestartRequest.post();
        }
    }
    else if (&parameter == directionParameter)
    {
        const std::int32_t option = parameter.intValue;
        // An unknown option falls back to forward. No request is posted: the next sample rendered
        // uses the new direction from the current position.
        direction.set (option == reverse ? reverse : option == pingPong ? pingPong : forward);
    }
}

// Message thread: the capture length's range follows the maximum.
void LoopSamplerProcessor::syncCaptureLengthRange()
{
    const auto maximum = sanitisedMaximumCapture (maximumCaptureParameter != nullptr ? maximumCaptureParameter->value.load()
                                                                                     : maximumCaptureMs.get());
    maximumCaptureMs.set (maximum);

    if (captureLengthParameter != nullptr)
    {
        // The limits move before the value is written, so the two agree. Lowering the maximum to
        // 500 ms turns a capture length of 800 ms into 500 ms, and raising it again does not bring
        // the 800 back.
        captureLengthParameter->minimum = lowestCaptureMs;
        captureLengthParameter->maximum = maximum;
        const float requested = captureLengthParameter->value;
        captureLengthParameter->setFloatValue (std::isfinite (requested) ? std::clamp (requested, lowestCaptureMs, maximum)
                                                                         : defaultCaptureLengthMs);
        captureLengthMs.set (captureLengthParameter->value);
    }
    else
    {
        const auto stored = captureLengthMs.get();
        captureLengthMs.set (std::isfinite (stored) ? std::clamp (stored, lowestCaptureMs, maximum) : defaultCaptureLengthMs);
    }
}

float LoopSamplerProcessor::sampleRateOrFallback() const noexcept
{
    // The fallback gives the buffer and the loop a usable rate even when the graph reports none.
    const auto rateHz = graphRateHz (ownerGraph);
    return rateHz > 1.0f ? rateHz : 44100.0f;
}

void LoopSamplerProcessor::sizeCapture (bool emptyBuffer)
{
    const auto rateHz = sampleRateOrFallback();
    (void) capture.ensureSize (captureLengthFor (maximumCaptureMs.get(), rateHz), rateHz, emptyBuffer, bufferBudgetOf (ownerGraph));
}

void LoopSamplerProcessor::refreshDerivedValues()
{
    // The maximum is skipped because its branch may size the buffer itself. syncCaptureLengthRange
    // takes it over below, ahead of the single sizing that depends on it.
    for (const auto& key : parameterOrder)
        if (auto* parameter = findParameter (key); parameter != nullptr && parameter != maximumCaptureParameter)
            applyLoopSamplerParameter (*parameter);

    syncCaptureLengthRange();
    triggerCable.refresh (*this);
    sizeCapture (true);
    loopResetRequest.post();
}

void LoopSamplerProcessor::onConnected (std::shared_ptr<Node>, Loomwork::Uuid) { triggerCable.refresh (*this); }
void LoopSamplerProcessor::onDisconnected (std::shared_ptr<Node>, Loomwork::Uuid) { triggerCable.refresh (*this); }

void LoopSamplerProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    sizeCapture (false);
}

void LoopSamplerProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    forgetCapture();
    resetLoop();
    // With both edge memories cleared, an Active that is still on counts as a new activation at
    // the next sample, and a trigger held high as a new rise. resetState leaves them as they are.
    activeBefore = false;
    triggerBefore = false;
}

// The buffer cannot be replaced here (audio thread): the newest one is taken if one waits, and
// what it held is forgotten.
void LoopSamplerProcessor::resetState()
{
    capture.adoptPending();
    forgetCapture();
    resetLoop();
}

// Zeroing up to a minute of samples would stall the audio thread, so the old samples stay where
// they are and only the count of samples captured since is restarted: the loop reads a slot
// captured before as silence, exactly as if the buffer had been zeroed.
void LoopSamplerProcessor::forgetCapture() noexcept
{
    capture.restartWriting();
    capturedSinceReset = 0;
}

void LoopSamplerProcessor::captureSample (float x) noexcept
{
    capture.write (x);
    // The count stops at the buffer length, where every slot holds a sample captured since the
    // restart.
    if (capturedSinceReset < capture.length())
        ++capturedSinceReset;
}

float LoopSamplerProcessor::capturedAt (std::int32_t index) const noexcept
{
    // The write index is the next slot to fill, so the newest sample has age 0. With a length of
    // 100 and a write index of 10, slot 95 gives -86, wrapped to 14, and reads as silence while
    // only 10 samples have been captured.
    auto age = capture.writeIndex() - 1 - index;
    if (age < 0)
        age += capture.length();
    return age < capturedSinceReset ? capture.at (index) : 0.0f;
}

//==============================================================================
void LoopSamplerProcessor::resetLoop() noexcept
{
    // This drops playback state alone. The captured samples and their count stay, so a new loop
    // can start from them at once.
    playing = false;
    loopStart = loopEnd = loopLength = 0;
    exactLoopLength = 0.0;
    playPosition = 0.0;
    releaseActive = false;
    releaseSamples = releaseDone = 0;
    movingForwards = true;
    cacheValid = false;
}

// The loop is the last loop-length samples captured, ending with the current one.
void LoopSamplerProcessor::startLoop (double rateHz) noexcept
{
    // The caller guarantees a length above 8, which keeps length - 4 above the lower bound of 4 in
    // the clamp below.
    const auto length = static_cast<std::int64_t> (capture.length());
    const auto requestedMs = captureLengthMs.get();
    const auto ms = std::isfinite (requestedMs) ? std::clamp (requestedMs, lowestCaptureMs, maximumCaptureMs.get()) : defaultCaptureLengthMs;
    const auto samples = static_cast<double> (ms) * 0.001 * rateHz;

    if (samples < 4.0)
    {
        exactLoopLength = 4.0;
        loopLength = static_cast<std::int32_t> (std::min<std::int64_t> (4, length - 4));
    }
    else
    {
        // The exact length keeps its fraction while the played length is whole: 100.3 ms at 44.1
        // kHz is about 4423.23 samples, played from 4423. renderLoopPlayback makes up the
        // difference through its step.
        exactLoopLength = std::min (static_cast<double> (length - 4), samples);
        const auto rounded = static_cast<std::int64_t> (std::round (exactLoopLength));
        loopLength = static_cast<std::int32_t> (std::clamp<std::int64_t> (rounded, 4, length - 4));
    }

    playPosition = 0.0;
    movingForwards = true;
    cacheValid = false;
    playing = true;
    // The write index lies one past the newest sample. With a buffer of 1000, an end of 100 and a
    // loop of 300, the start is -200, wrapped to 800.
    loopEnd = capture.writeIndex();
    loopStart = static_cast<std::int32_t> (loopRemainder (static_cast<double> (loopEnd) - loopLength, static_cast<double> (length)));
}

// One interpolated sample at an index into the current segment.
double LoopSamplerProcessor::loopSampleAt (double segmentIndex) const noexcept
{
    const auto length = capture.length();
    if (length <= 0)
        return 0.0;

    // The index is wrapped twice, first into the loop and then, offset by the loop start, into the
    // ring, because a loop may run across the ring's end.
    const auto q = loopRemainder (segmentIndex, std::max (1.0, static_cast<double> (loopLength)));
    const auto a = loopRemainder (static_cast<double> (loopStart) + q, static_cast<double> (length));
    const auto whole = std::floor (a);
    // The index modulo the length, without the division for the usual 0..length (a remainder
    // just below 0 may round up to the length on adding it).
    const auto wrapIndex = [length] (std::int32_t index)
    {
        return index >= 0 && index < length ? index : index == length ? 0 : index % length;
    };
    const auto i = wrapIndex (static_cast<std::int32_t> (whole));
    const auto j = wrapIndex (i + 1);
    const auto first = static_cast<double> (capturedAt (i));
    // A position of 10.25 takes three quarters of slot 10 and one quarter of slot 11.
    return first + (static_cast<double> (capturedAt (j)) - first) * (a - whole);
}

double LoopSamplerProcessor::renderLoopPlayback (double rateHz) noexcept
{
    // The segment and the step through it.
    const auto n = static_cast<double> (sanitisedRepeatDivision (repeatDivision.get()));
    const auto wholeLoop = std::max (1.0, static_cast<double> (loopLength));
    const auto exact = std::max (1.0, exactLoopLength);
    const auto currentMode = mode.get();
    double segment = wholeLoop;
    // Whole buffer rate keeps the full loop and reads it n times as fast, so a division of 2 plays
    // it twice in its own duration, an octave higher.
    double step = n * wholeLoop / exact;

    if (currentMode != wholeBufferRate)
    {
        // Section repeat plays the first n-th of the loop at close to its recorded speed. A loop
        // of 48000 with a division of 7 gives 6857 samples and a step of about 0.99998, so seven
        // rounds last as long as the loop.
        segment = std::max (4.0, std::floor (wholeLoop / n));
        step = exact / n > 1.0 ? segment / (exact / n) : segment;
    }

    // The first render after a start or reset adopts the values without moving the position.
    if (! cacheValid)
    {
        cacheValid = true;
        cachedSegment = segment;
        cachedStep = step;
        cachedMode = currentMode;
    }
    else if (cachedMode != currentMode || std::abs (segment - cachedSegment) >= 0.5 || std::abs (step - cachedStep) >= 1.0e-6)
    {
        // Changes below half a sample of segment or a millionth of step are ignored. Otherwise the
        // position is folded into the new segment: 20000 in a segment of 48000 becomes 4000 when
        // the segment shrinks to 16000.
        if (cachedMode != currentMode)
            movingForwards = true;

        cachedSegment = segment;
        cachedStep = step;
        cachedMode = currentMode;
        playPosition = segment <= 1.0 ? 0.0 : loopRemainder (playPosition, segment);
    }

    const auto length = cachedSegment;
    if (length <= 1.0)
        return 0.0;

    auto u = playPosition;
    // A ping-pong step longer than the segment can bounce off the start to a point beyond the end,
    // so the position is folded back before use.
    if (u >= length)
        u = std::max (0.0, std::fmod (u, length));
    if (u < 0.0)
        u = 0.0;
    playPosition = u;

    const auto last = length - 1.0;
    const auto way = direction.get();
    const auto seam = seamFadeSamples (rateHz, static_cast<double> (crossfadeMs.get()), length);
    // Ping-pong turns round at the ends instead of jumping, so it takes no seam. Requiring at
    // least one sample also keeps the division by the seam below away from 0.
    const bool seamActive = seam >= 1.0 && u >= length - seam && way != pingPong;

    // The position counts upwards for reverse too, and only the index is mirrored: in a segment of
    // 100, position 10 reads index 89.
    auto index = std::min (last, u);
    if (way == reverse)
        index = std::max (0.0, last - index);

    auto value = loopSampleAt (index);

    // The tail of the segment fades into its head.
    if (seamActive)
    {
        const auto into = u - (length - seam);
        const auto k = into / seam;
        // A raised cosine from 0 to 1. In a segment of 24000 with a seam of 120, position 23940 is
        // 60 samples in, so the weight is 0.5 and indices 23940 and 60 are mixed equally.
        const auto w = k < 0.0 ? 0.0 : k > 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (std::numbers::pi * k);
        auto head = std::clamp (into, 0.0, std::max (last, 0.0));
        if (way == reverse)
            head = std::max (0.0, last - head);
        value = (1.0 - w) * value + w * loopSampleAt (head);
    }

    const auto s = std::max (0.0, cachedStep);
    double next = 0.0;

    if (way == pingPong)
    {
        if (movingForwards)
        {
            next = u + s;
            // The overshoot is reflected at the last index. With a last index of 99, position 98.5
            // and a step of 1, the sum 99.5 becomes 98.5 and the motion turns backwards.
            if (next >= last)
            {
                next = std::max (0.0, 2.0 * last - next);
                movingForwards = false;
            }
        }
        else
        {
            next = u - s;
            if (next >= last)
                next = std::max (0.0, 2.0 * last - next);
            // The same reflection at the start: 0.25 less a step of 1 is -0.75, which becomes 0.75
            // moving forwards.
            if (next <= 0.0)
            {
                next = -next;
                movingForwards = true;
            }
        }
    }
    else
    {
        next = u + s;
        // The fraction survives the wrap, 99.6 plus 1 becoming 0.6 in a segment of 100, so the
        // timing does not drift.
        if (next >= length)
            next = loopRemainder (next, length);   // the same as fmod for a value above the modulus
    }

    playPosition = next;
    return loopLimited (value);
}

float LoopSamplerProcessor::playLoop (float input, float wetGain, double rateHz) noexcept
{
    // Rendering advances the play position, so this must run once per output sample. A gain of 0
    // returns the input, 1 the loop, and 0.25 a quarter of the loop with three quarters of the
    // input.
    const auto wet = renderLoopPlayback (rateHz);
    return loopLimited ((wet - static_cast<double> (input)) * static_cast<double> (wetGain) + static_cast<double> (input));
}

void LoopSamplerProcessor::processSample() noexcept
{
    const auto rateHz = static_cast<double> (sampleRateOrFallback());

    const bool adopted = capture.adoptPending();
    // A newly adopted buffer counts as empty, so its slots read as silence until they are written.
    if (adopted)
        capturedSinceReset = 0;
    // The request is taken first so that it is used up even when a buffer was adopted. In the
    // other order it would stay pending and reset the loop again a sample later.
    if (loopResetRequest.take() || adopted)
        resetLoop();

    // A mode change restarts the segment from its beginning but keeps the loop and its captured
    // stretch playing.
    if (modeRestartRequest.take())
    {
        playPosition = 0.0;
        movingForwards = true;
        cacheValid = false;
    }

    const auto length = capture.length();

    // Without a buffer (refused by the memory budget, or memory ran out) the module is silent,
    // as every module whose buffer is missing, and says why (`problemText`).
    if (length == 0)
    {
        writeOutputSlot (audio, 0, 0.0f);
        return;
    }

    const auto x = std::clamp (finiteOrZero (readInputSlot (audio, 0)), -signalLimit, signalLimit);
    const bool triggerHigh = trigger.get() > 0.5f;
    const bool rising = triggerHigh && ! triggerBefore;
    const auto mix = mixPercent.get();

    if (active.get() > 0.5f)
    {
        const bool justActivated = ! activeBefore;
        activeBefore = true;
        triggerBefore = triggerHigh;

        // Activating again during the release drops the fading loop, so that a new one can start
        // below.
        if (justActivated && releaseActive)
            resetLoop();

        // Capture happens here only while no loop plays, which keeps the looped stretch from being
        // overwritten while Active stays on. Triggers that arrive during playback are ignored for
        // the same reason of placement.
        if (! playing)
        {
            if (length > 0)
                captureSample (x);

            // With a cable, a loop starts on a rising trigger, or on activation if the trigger is
            // already high. Without one, activation alone starts it.
            const bool start = triggerCable.isConnected() ? (rising || (justActivated && triggerHigh)) : justActivated;

            if (! start || length <= 8)
            {
                writeOutputSlot (audio, 0, x);
                return;
            }

            startLoop (rateHz);
        }

        writeOutputSlot (audio, 0, playLoop (x, std::min (1.0f, 0.01f * mix), rateHz));
        return;
    }

    if (activeBefore)
    {
        const auto fade = releaseFadeSamples (rateHz, static_cast<double> (crossfadeMs.get()));

        // The choice between a fade and a hard stop is made once, on the first sample after Active
        // falls. The fade must exceed one sample because its progress is divided by the length
        // less one, and with a mix of 0 there is no loop sound to fade.
        if (playing && crossfadeMs.get() > 0.0f && fade > 1 && mix > 0.0f)
        {
            releaseActive = true;
            releaseSamples = fade;
            releaseDone = 0;
        }
        else
        {
            resetLoop();
        }
    }

    activeBefore = false;
    triggerBefore = triggerHigh;

    if (length > 0)
        captureSample (x);

    if (! releaseActive)
    {
        if (playing)
            resetLoop();
        writeOutputSlot (audio, 0, x);
        return;
    }

    if (! playing)
    {
        writeOutputSlot (audio, 0, x);
        return;
    }

    // Progress runs from 0 to 1 inclusive: with 240 samples the first uses 0/239 and a gain of 1,
    // the last 239/239 and a gain of 0. Scaling by the mix makes the fade begin at the level heard
    // while Active was on.
    const auto k = static_cast<double> (releaseDone) / static_cast<double> (std::max<std::int64_t> (1, releaseSamples - 1));
    auto gain = k < 0.0 ? 1.0 : k > 1.0 ? 0.0 : 0.5 + 0.5 * std::cos (std::numbers::pi * k);
    gain *= std::clamp (static_cast<double> (mix) / 100.0, 0.0, 1.0);
    ++releaseDone;

    writeOutputSlot (audio, 0, playLoop (x, static_cast<float> (gain), rateHz));

    // Checked after playing, so the final sample of the fade is still rendered. The next call then
    // finds no release and passes the input through.
    if (releaseDone >= releaseSamples)
        resetLoop();
}

} // namespace Quorvane::Nimbrel::Processors

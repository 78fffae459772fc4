/*
 * Runs audio through a chain of all-pass sections whose delays wander: each delay walks in
 * straight segments between a base and that base plus moddepth, at a speed that changes from
 * segment to segment. Edits are stored as settings, packed into a snapshot and left in a mailbox;
 * the audio side takes it, derives its working values and re-aims the running walks. Seeding has
 * to come after a snapshot is applied, since it reads the section targets and the walk shape. One
 * 16-bit noise register serves all sections, and keys made from the section index keep their walks
 * apart.
 */
#include "processors/reverb/ModDiffuserProcessor.h"

#include "engine/NodeNames.h"
#include "processors/reverb/DiffusionRandom.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    std::atomic<std::uint32_t> modDiffuserInstances { 0 };

    constexpr float walkEpsilon = 0.000001f;        // a walk range below it is none
    constexpr float walkArrival = 0.00001f;         // a walk this close to its target has arrived
    constexpr float walkStandstill = 0.0000001f;    // a segment shorter than this does not move
    constexpr std::uint32_t seedScramble = 0x6D2B79F5u;
    constexpr std::uint16_t zeroSeedRegister = 0xE270;

    // Linear interpolation that is exact at both ends.
    float walkLerp (float a, float b, float t) noexcept
    {
        // The two early returns also stop a t outside 0..1 from extrapolating.
        if (t <= 0.0f)
            return a;
        if (t >= 1.0f)
            return b;
        return a + t * (b - a);
    }

    // Reflects into 0..1, at most four times; a value still below 0 then becomes 0.
    float foldUnit (float x) noexcept
    {
        // 1.3 becomes 0.7 in one reflection; 2.5 becomes -0.5 and then 0.5.
        for (int reflections = 0; reflections < 4; ++reflections)
        {
            if (x > 1.0f)
                x = 2.0f - x;
            else if (x < 0.0f)
                x = -x;
            else
                return x;
        }

        // Reached once the fourth reflection is used up: 4.3 ends at 0.3, while 5.3 ends at 1.3
        // and is cut to 1.
        return x < 0.0f ? 0.0f : std::min (x, 1.0f);
    }

    // The product wraps at 16 bits, but since 7997 is odd the sections still get different keys:
    // section 0 has 7997, section 8 has 71973 - 65536 = 6437.
    std::uint16_t sectionKey (std::int32_t i) noexcept { return static_cast<std::uint16_t> ((i + 1) * 7997); }

    // A unit value from the 32-bit linear congruential step after a hash.
    float seededUnit (std::uint32_t h, std::uint32_t salt) noexcept
    {
        const auto value = hash32 (h ^ salt) * 1664525u + 1013904223u;
        // Dividing in double keeps all 32 bits; the cast to float can still round the largest
        // values up to exactly 1, so the result range includes 1.
        return static_cast<float> (static_cast<double> (value) / 4294967296.0);
    }

    // Subtracting one digit from another gives a step that can go either way; the two salts and
    // the extra rotation make the digits come from different bit patterns.
    float unitDifference (std::uint16_t key, std::uint16_t saltA, std::uint16_t saltB, std::int32_t rotation) noexcept
    {
        return unitDigit (rotl16 (static_cast<std::uint16_t> (key ^ saltA), rotation))
             - unitDigit (rotl16 (static_cast<std::uint16_t> (key ^ saltB), rotation + 1));
    }
}

ModDiffuserWalkShape ModDiffuserWalkShape::forChaos (float chaos) noexcept
{
    // At chaos 0.5 the jump scale is 0.57 and the smallest move 0.0675. More chaos allows longer
    // jumps and also shorter ones.
    const auto c = std::clamp (finiteOrZero (chaos), 0.0f, 1.0f);
    ModDiffuserWalkShape s;
    s.jumpScale = walkLerp (0.42f, 0.72f, c);
    s.minMove = walkLerp (0.1f, 0.035f, c);
    s.maxFallbackStep = walkLerp (0.88f, 0.96f, c);
    s.edgeZone = walkLerp (0.06f, 0.025f, c);
    s.rateStep = walkLerp (0.24f, 0.4f, c);
    // The slow and fast bands draw closer as chaos rises: at 0 they are 0.28..0.4 and 0.82..0.98,
    // at 1 they are 0.2..0.55 and 0.62..1.18.
    s.slowRateLow = walkLerp (0.28f, 0.2f, c);
    s.slowRateHigh = walkLerp (0.4f, 0.55f, c);
    s.fastRateLow = walkLerp (0.82f, 0.62f, c);
    s.fastRateHigh = walkLerp (0.98f, 1.18f, c);
    return s;
}

//==============================================================================
ModDiffuserProcessor::ModDiffuserProcessor (Loomwork::Graph* owner) : DiffusorProcessorBase (owner)
{
    // The seed comes first because initialiseAudioSide seeds the walks from it.
    instanceSeed = nextInstanceSeed (modDiffuserInstances);
    (void) bank.reserve (bankLines, bankLineLength, 44100.0f);
    initialiseAudioSide();
}

std::string ModDiffuserProcessor::displayName() const { return "ModDiffuser"; }
std::string ModDiffuserProcessor::typeName() const { return std::string (registeredTypeName); }

void ModDiffuserProcessor::initialiseAudioSide() noexcept
{
    bank.ensureLayout (bankLines, bankLineLength);
    // Applied directly, not through the mailbox. Applying does not act on the reset flag, so the
    // reset follows as a call of its own and seeds from the values just applied.
    applyModDiffuserSnapshot (makeModDiffuserSnapshot (true));
    resetModDiffuserState();
}

void ModDiffuserProcessor::createParameters()
{
    declareDiffusionParameters();
    moddepthParameter = addFloatParameter ("moddepth", "moddepth", "ms", 0.0f, 100.0f, moddepthSetting.get());
    modrateParameter = addFloatParameter ("modrate", "modrate", "ms/s", 0.0f, 100.0f, modrateSetting.get());
    modratespanParameter = addFloatParameter ("modratespan", "modratespan", "", 0.0f, 1.0f, modratespanSetting.get());
    declareGlideRateParameter();
    chaosParameter = addFloatParameter ("chaos", "chaos", "", 0.0f, 1.0f, chaosSetting.get());
    // 600 ms bounds the parameter; the audio side also holds each delay to what its line can store
    // at the current sample rate.
    declareSectionParameters ("Chorus Sections", 600.0f);
}

std::shared_ptr<Loomwork::NodeProcessor> ModDiffuserProcessor::clone() const
{
    auto copy = std::make_shared<ModDiffuserProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->copyDiffusorStateFrom (*this);

    copy->moddepthSetting.set (moddepthSetting.get());
    copy->modrateSetting.set (modrateSetting.get());
    copy->modratespanSetting.set (modratespanSetting.get());
    copy->chaosSetting.set (chaosSetting.get());
    for (const auto* key : { "moddepth", "modrate", "modratespan", "chaos" })
        (void) copyParameterValue (*this, key, *copy);

    // A copy modulates in its own way.
    copy->instanceSeed = nextInstanceSeed (modDiffuserInstances);
    // The constructor built the audio state from default settings and another seed, and the
    // copying of shared settings posts nothing, so the state is built again here.
    copy->initialiseAudioSide();
    finishClone (*this, *copy);
    return copy;
}

bool ModDiffuserProcessor::onSubclassParameterChanged (Loomwork::Parameter* parameter)
{
    // No null check is needed on the way from the base handler, which returns on null before it
    // calls this.
    const auto value = finiteOrZero (parameter->value);

    if (parameter == moddepthParameter)
        moddepthSetting.set (value);
    else if (parameter == modrateParameter)
        modrateSetting.set (value);
    else if (parameter == modratespanParameter)
        modratespanSetting.set (value);
    else if (parameter == chaosParameter)
        chaosSetting.set (value);
    else
        return false;

    // The base handler returns without posting after it hands a parameter over, so the post has to
    // be made here.
    if (! runtimeUpdatesSuppressed())
        postRuntimeUpdate();
    return true;
}

// The seed is saved so that a restored module modulates exactly as the saved one did.
void ModDiffuserProcessor::saveCustomState (juce::ValueTree& state) const
{
    // Widened to 64 bits so that a seed above 2147483647 is stored as a positive number; loading
    // narrows it back to the same 32 bits.
    state.setProperty ("modulationSeed", static_cast<juce::int64> (instanceSeed), nullptr);
}

// Message thread, on a module that no plan runs yet (a restore builds new modules); prepare
// restarts the walks from the restored seed.
void ModDiffuserProcessor::loadCustomState (const juce::ValueTree& state)
{
    // A state without the property leaves the seed from construction in place.
    if (state.hasProperty ("modulationSeed"))
    {
        instanceSeed = static_cast<std::uint32_t> (static_cast<juce::int64> (state["modulationSeed"]));
        resetModDiffuserState();
    }
}

ModDiffuserRuntimeSnapshot ModDiffuserProcessor::makeModDiffuserSnapshot (bool reset) const noexcept
{
    const auto base = makeDiffusorSnapshot (reset);
    ModDiffuserRuntimeSnapshot snapshot;
    snapshot.count = base.count;
    snapshot.sampleRate = base.sampleRate;
    snapshot.diffusion = base.diffusion;
    snapshot.size = base.size;
    snapshot.moddepth = moddepthSetting.get();
    snapshot.modrate = modrateSetting.get();
    snapshot.modratespan = modratespanSetting.get();
    snapshot.gliderate = base.gliderate;
    snapshot.chaos = chaosSetting.get();
    snapshot.delays = base.delays;
    snapshot.gains = base.gains;
    snapshot.reset = reset;
    return snapshot;
}

void ModDiffuserProcessor::postSnapshot (bool reset) { postRuntimeSnapshot (*this, mailbox, makeModDiffuserSnapshot (reset)); }
void ModDiffuserProcessor::postRuntimeUpdate() { postSnapshot (false); }
void ModDiffuserProcessor::postResettingRuntimeUpdate() { postSnapshot (true); }

// The queued command's work: the module may queue a command again once this one has run.
void ModDiffuserProcessor::adoptPendingSnapshot() noexcept
{
    // Released before the snapshot is taken, so that a post arriving in between can queue a
    // command of its own. In the other order, a post after the take could find the wake still
    // claimed.
    mailbox.releaseWake();
    applyWaitingSnapshot();
}

void ModDiffuserProcessor::applyWaitingSnapshot() noexcept
{
    ModDiffuserRuntimeSnapshot snapshot;
    // Finding nothing is normal: a process call may have taken the snapshot before the command
    // ran.
    if (! mailbox.take (snapshot))
        return;

    applyModDiffuserSnapshot (snapshot);
    // Comes after applying, because the reset reseeds from the new targets. Without the flag the
    // walks carry on from where they are.
    if (snapshot.reset)
        resetModDiffuserState();
}

//==============================================================================
float ModDiffuserProcessor::walkUpperBound (float base) const noexcept
{
    // With a base of 50 ms and a depth of 10 ms the walk may reach 60 ms. A base already at
    // maxDelayMs leaves no range, and the callers then stop the walk.
    return std::min (maxDelayMs, std::max (0.25f, base + moddepth));
}

float ModDiffuserProcessor::speedFor (float factor, float direction) const noexcept
{
    // Converts ms per second to signed ms per sample. With modrate 2, span 0.5 and factor 0.4 the
    // scale is 0.7, which makes 1.4 / 44100, or about 0.000032 ms per sample. A span of 0 ignores
    // the factor, so all sections move equally fast.
    return modrate * walkLerp (1.0f, factor, modratespan) / sampleRate * direction;
}

float ModDiffuserProcessor::rateMap (float r) const noexcept
{
    // Each half of 0..1 maps to its own band, leaving a gap between them: at chaos 0, r = 0.25
    // gives 0.34 and r = 0.75 gives 0.9, and nothing falls between 0.4 and 0.82.
    if (r < 0.5f)
        return walkLerp (shape.slowRateLow, shape.slowRateHigh, 2.0f * r);
    return walkLerp (shape.fastRateLow, shape.fastRateHigh, 2.0f * (r - 0.5f));
}

void ModDiffuserProcessor::applyModDiffuserSnapshot (const ModDiffuserRuntimeSnapshot& s) noexcept
{
    bank.ensureLayout (bankLines, bankLineLength);

    sampleRate = effectiveSampleRate (s.sampleRate);
    samplesPerMs = 0.001f * sampleRate;
    // The limit is fixed in samples, so in ms it shrinks as the rate rises: at 96000 Hz it is half
    // of what it is at 48000 Hz.
    maxDelayMs = longestDelaySamples * 1000.0f / sampleRate;

    count = std::clamp (s.count, 0, bankLines);
    moddepth = std::clamp (finiteOrZero (s.moddepth), 0.0f, 100.0f);
    modrate = std::clamp (finiteOrZero (s.modrate), 0.0f, 100.0f);
    modratespan = std::clamp (finiteOrZero (s.modratespan), 0.0f, 1.0f);
    glideCoefficient = diffusorGlideCoefficient (std::clamp (s.gliderate, 0.0f, 1.0f));
    shape = ModDiffuserWalkShape::forChaos (s.chaos);
    frozen = moddepth <= 0.0f || modrate <= 0.0f;

    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        // A delay of 50 ms at size 0.91 gives 49.75 * 0.91 + 0.25 = 45.5225 ms; size 0 brings
        // every section to 0.25 ms.
        walk.sectionTarget[index] = std::min (maxDelayMs, std::max (0.25f, scaledSectionDelayMs (s.delays[index], s.size)));
        walk.gain[index] = scaledSectionGain (s.diffusion, s.gains[index]);
    }

    // Before seeding, the walk arrays hold no usable base or target; seeding will read the values
    // set above.
    if (! seeded || count <= 0)
        return;

    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<std::size_t> (i);

        // The current delay is left alone here; the next stepDelayWalk puts it on its base.
        if (frozen)
        {
            walk.speed[index] = walk.position[index] = 0.0f;
            walk.direction[index] = 0;
            continue;
        }

        const auto base = walk.baseDelay[index];
        const auto up = walkUpperBound (base);
        // Avoids dividing by an empty range below; stepDelayWalk stops such a walk.
        if (! (up > base + walkEpsilon))
            continue;

        // The target keeps its place in ms, so its position is worked out again for the new range:
        // a target of 55 over a base of 50 goes from 0.5 to 0.25 when the upper bound moves from
        // 60 to 70.
        walk.position[index] = std::clamp ((walk.walkTarget[index] - base) / (up - base), 0.0f, 1.0f);
        const auto remaining = walk.walkTarget[index] - walk.currentDelay[index];

        if (std::abs (remaining) <= walkArrival)
        {
            startWalkSegment (i, base, up);
        }
        else
        {
            // Still under way: the target stays, but the speed takes up the new modrate, span and
            // sample rate.
            walk.direction[index] = remaining >= 0.0f ? 1 : -1;
            walk.speed[index] = speedFor (walk.rateFactor[index], static_cast<float> (walk.direction[index]));
        }
    }
}

void ModDiffuserProcessor::resetModDiffuserState() noexcept
{
    // Everything goes back to fixed values before seeding, so the same seed and settings lead to
    // the same walks, and sections past the count hold zeros.
    seeded = false;
    bank.clearLines();
    walk.currentDelay.fill (0.0f);
    walk.walkTarget.fill (0.0f);
    walk.speed.fill (0.0f);
    walk.baseDelay.fill (0.0f);
    walk.position.fill (0.0f);
    walk.ratePosition.fill (0.0f);
    walk.rateFactor.fill (0.0f);
    walk.direction.fill (0);
    noiseRegister = noiseRegisterStart;
    epochCounter = 0;
    seedDelayWalks();
}

void ModDiffuserProcessor::stopWalk (std::int32_t i, float at) noexcept
{
    const auto index = static_cast<std::size_t> (i);
    // Zero speed also serves as a signal: if a range opens again later, stepDelayWalk sees it and
    // starts a segment.
    walk.speed[index] = walk.position[index] = 0.0f;
    walk.direction[index] = 0;
    walk.currentDelay[index] = walk.walkTarget[index] = at;
}

void ModDiffuserProcessor::seedDelayWalks() noexcept
{
    bank.restartWriteIndices();
    epochCounter = 0;

    const auto v = static_cast<std::uint16_t> (hash32 (instanceSeed ^ seedScramble) & 0xFFFFu);
    // A zero value is swapped for a fixed register; other values are stepped once. The rotated
    // copy must be set before the loop, as startWalkSegment reads it.
    noiseRegister = v == 0 ? zeroSeedRegister : stepNoiseRegister (v);
    rotatedRegister = rotl16 (noiseRegister, 4);

    auto h = instanceSeed * 977u + 1234567u;

    // The fixed stride gives each section its own hash input, with unsigned wrap-around.
    for (std::int32_t i = 0; i < count; ++i, h += 34567u)
    {
        const auto index = static_cast<std::size_t> (i);
        const auto base = walk.sectionTarget[index];
        const auto up = walkUpperBound (base);
        walk.baseDelay[index] = base;

        if (frozen || base + walkEpsilon >= up)
        {
            stopWalk (i, base);
            walk.ratePosition[index] = walk.rateFactor[index] = 0.0f;
            continue;
        }

        walk.position[index] = seededUnit (h, 0x243F6A88u);
        // Starts somewhere inside the range instead of at the base, so the sections are spread out
        // from the first sample. Target and delay are equal until startWalkSegment picks a real
        // target.
        walk.currentDelay[index] = walk.walkTarget[index] = base + walk.position[index] * (up - base);
        walk.ratePosition[index] = seededUnit (h, 0x85EBCA6Bu);
        walk.rateFactor[index] = rateMap (walk.ratePosition[index]);
        walk.speed[index] = 0.0f;
        walk.direction[index] = 0;
        startWalkSegment (i, base, up);
    }

    seeded = true;
}

// Picks the next speed and target from the section index, the noise register and the walk's own
// state. It does not advance the register, so two segments begun within one noise step draw on the
// same register value.
void ModDiffuserProcessor::startWalkSegment (std::int32_t i, float lower, float upper) noexcept
{
    const auto index = static_cast<std::size_t> (i);
    const auto range = upper - lower;

    if (range <= walkEpsilon)
    {
        stopWalk (i, lower);
        return;
    }

    // g is where the delay is now, while position is where the last target lay. They match on
    // arrival but can differ when a segment is cut short: candidates step from position, and their
    // distance is measured from g.
    const auto g = std::clamp ((walk.currentDelay[index] - lower) / range, 0.0f, 1.0f);

    // The speed of the segment walks too.
    const auto k1 = static_cast<std::uint16_t> (sectionKey (i) ^ rotatedRegister);
    const auto r = walk.ratePosition[index] + unitDifference (k1, 0x0053, 0x462C, 5 * i + 11) * shape.rateStep;
    walk.ratePosition[index] = foldUnit (r);
    walk.rateFactor[index] = rateMap (walk.ratePosition[index]);

    // Up to five random targets far enough from where the walk is; else the fallback.
    const auto k2 = static_cast<std::uint16_t> (sectionKey (i) ^ noiseRegister);
    // The salt wraps at 16 bits from try to try: 0x8E9D, 0x1A4F, 0xA601 and so on.
    std::uint16_t n = 0x8E9D;
    auto c = -1.0f;

    for (std::int32_t j = 0; j < 5; ++j, n = static_cast<std::uint16_t> (n - 0x744E))
    {
        const auto s = 5 * i + 101 + 2 * j;
        const auto candidate = foldUnit (walk.position[index]
                                         + unitDifference (k2, n, static_cast<std::uint16_t> (n + 0x45D9), s) * shape.jumpScale);
        if (std::abs (candidate - g) >= shape.minMove)
        {
            c = candidate;
            break;
        }
    }

    // foldUnit does not return a negative value, so -1 still here means that all five tries landed
    // too close.
    if (c < 0.0f)
        c = chooseFallbackTarget (i, g);

    walk.position[index] = c;
    walk.walkTarget[index] = lower + c * range;

    const auto d = walk.walkTarget[index] - walk.currentDelay[index];
    // Too short a segment gets zero speed; the next stepDelayWalk then tries to start another.
    if (std::abs (d) <= walkStandstill || modrate <= 0.0f)
    {
        walk.speed[index] = 0.0f;
        walk.direction[index] = 0;
        return;
    }

    walk.direction[index] = d >= 0.0f ? 1 : -1;
    walk.speed[index] = speedFor (walk.rateFactor[index], static_cast<float> (walk.direction[index]));
}

float ModDiffuserProcessor::chooseFallbackTarget (std::int32_t i, float g) const noexcept
{
    const auto k2 = static_cast<std::uint16_t> (sectionKey (i) ^ noiseRegister);

    bool up = false;
    // Near an edge the walk heads inward; elsewhere a noise digit decides the direction.
    if (g <= shape.edgeZone)
        up = true;
    else if (g >= 1.0f - shape.edgeZone)
        up = false;
    else
        up = ! (unitDigit (rotl16 (static_cast<std::uint16_t> (k2 ^ 0x7547), 5 * i + 31)) < 0.5f);

    auto room = up ? 1.0f - g : g;
    // Turns round when the chosen side is too short. At chaos 0, g = 0.08 heading down has room
    // 0.08, below the smallest move of 0.1, so it goes up with room 0.92.
    if (room < shape.minMove)
    {
        up = ! up;
        room = up ? 1.0f - g : g;
    }

    const auto maxStep = std::min (room, shape.maxFallbackStep);
    auto step = maxStep;

    // Continuing that case, the longest step is 0.88, and t = 0.5 gives a step of 0.49 and a
    // target of 0.57. If the room is no more than the smallest move, all of it is used.
    if (maxStep > shape.minMove)
    {
        const auto t = (unitDigit (rotl16 (static_cast<std::uint16_t> (k2 ^ 0x2FC1), 5 * i + 41))
                        + unitDigit (rotl16 (static_cast<std::uint16_t> (k2 ^ 0x185D), 5 * i + 37)))
                       * 0.5f;
        step = walkLerp (shape.minMove, maxStep, t);
    }

    return std::clamp (up ? g + step : g - step, 0.0f, 1.0f);
}

void ModDiffuserProcessor::stepDelayWalk (std::int32_t i) noexcept
{
    const auto index = static_cast<std::size_t> (i);

    // The walk moves with its base as the base glides to its target.
    auto delta = walk.sectionTarget[index] - walk.baseDelay[index];
    // Below 1 the base covers a fixed fraction of what remains on each sample; at 1 it takes the
    // whole difference at once.
    if (glideCoefficient < 1.0f)
        delta *= glideCoefficient;
    walk.baseDelay[index] += delta;
    // Shifting delay and target by the same amount keeps the distance left in the segment, so a
    // gliding base does not disturb the walk's timing.
    walk.currentDelay[index] += delta;
    walk.walkTarget[index] += delta;

    const auto base = walk.baseDelay[index];
    const auto up = walkUpperBound (base);

    // Covers a zero depth, a base pressed against the longest delay, and a zero rate; the delay
    // then simply follows its base.
    if (base + walkEpsilon >= up || modrate <= 0.0f)
    {
        stopWalk (i, base);
        return;
    }

    // A target can fall outside the range when moddepth is lowered or the upper bound is capped,
    // and the segment is then replaced.
    if (walk.speed[index] == 0.0f || base > walk.walkTarget[index] || walk.walkTarget[index] > up)
        startWalkSegment (i, base, up);

    // A step at least as long as the distance left lands exactly on the target instead of passing
    // it. The new segment begins moving on the next sample.
    if (walk.speed[index] == 0.0f || std::abs (walk.speed[index]) >= std::abs (walk.walkTarget[index] - walk.currentDelay[index]))
    {
        walk.currentDelay[index] = walk.walkTarget[index];
        startWalkSegment (i, base, up);
        return;
    }

    const auto s = walk.walkTarget[index] >= walk.currentDelay[index] ? 1 : -1;
    if (walk.direction[index] == s)
    {
        walk.currentDelay[index] += walk.speed[index];
        return;
    }

    if (std::abs (walk.walkTarget[index] - walk.currentDelay[index]) <= walkStandstill || modrate <= 0.0f)
    {
        walk.speed[index] = 0.0f;
        walk.direction[index] = 0;
        return;
    }

    // The delay lies on the other side of its target from the stored direction, so the walk turns
    // toward the target and moves at once.
    walk.direction[index] = s;
    walk.speed[index] = speedFor (walk.rateFactor[index], static_cast<float> (s));
    walk.currentDelay[index] += walk.speed[index];
}

void ModDiffuserProcessor::stepNoise() noexcept
{
    // The register holds for samplesPerNoiseStep samples and is shared, so this has to run once
    // per sample, not once per section. The rotated copy changes together with it.
    if (++epochCounter < samplesPerNoiseStep)
        return;

    noiseRegister = stepNoiseRegister (noiseRegister);
    rotatedRegister = rotl16 (noiseRegister, 4);
    epochCounter = 0;
}

//==============================================================================
void ModDiffuserProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    // A waiting snapshot can be dropped because initialiseAudioSide builds a new one from the
    // current settings. Releasing the wake lets commands be queued again if an earlier one never
    // ran.
    mailbox.discard();
    mailbox.releaseWake();
    initialiseAudioSide();
}

void ModDiffuserProcessor::resetState()
{
    // Unlike prepare, this leaves the wake claimed, since a queued command may still run and
    // release it.
    mailbox.discard();
    initialiseAudioSide();
}

void ModDiffuserProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    // Restarts from the settings already applied; a waiting snapshot stays in the mailbox for the
    // next process call.
    resetModDiffuserState();
}

void ModDiffuserProcessor::processSample() noexcept
{
    // A snapshot whose command was refused or dropped (the module was not yet in the running
    // plan) is taken here; the command's wake stays claimed until a command runs or prepare.
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    // Without sections or enough lines the output is silence, not the dry input.
    if (count < 1 || bank.lineCount() < count)
    {
        writeOutputSlot (audio, 0, 0.0f);
        return;
    }

    if (! seeded)
        seedDelayWalks();

    if (! frozen)
        stepNoise();

    // Runs even when frozen, because the bases still have to glide to their targets.
    for (std::int32_t i = 0; i < count; ++i)
        stepDelayWalk (i);

    // Every section's read first (each has a line of its own), then the sections in a chain.
    std::array<float, bankLines> taps;
    for (std::int32_t i = 0; i < count; ++i)
        taps[static_cast<std::size_t> (i)] = bank.readFractional (i, walk.currentDelay[static_cast<std::size_t> (i)] * samplesPerMs);

    // A NaN let into the chain could stay in the feedback of the delay lines.
    auto x = finiteOrZero (readInputSlot (audio, 0));
    for (std::int32_t i = 0; i < count; ++i)
        x = bank.allpassStepFrom (i, taps[static_cast<std::size_t> (i)], x, walk.gain[static_cast<std::size_t> (i)]);

    writeOutputSlot (audio, 0, x);
}

void ModDiffuserProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    if (span.outputCount < 1)
        return;

    auto* x = span.outputs[0];
    const auto samples = span.samples;

    if (count < 1 || bank.lineCount() < count)
    {
        std::fill_n (x, samples, 0.0f);
        return;
    }

    if (! seeded)
        seedDelayWalks();

    // The chain's values, in place in the output (which may be the input array itself).
    const auto* in = span.inputCount > 0 ? span.inputs[0] : nullptr;
    // Reads and writes the same index, so it works when input and output are one array. From here
    // on the chain uses x alone.
    for (std::uint32_t s = 0; s < samples; ++s)
        x[s] = in != nullptr ? finiteOrZero (in[s]) : 0.0f;

    // processSample steps the noise once per sample for all sections. Here the sections run one
    // after another, so each must replay the same noise from the same start; with 3 sections and
    // 64 samples the counter would otherwise advance 192 times.
    const auto startRegister = noiseRegister;
    const auto startRotated = rotatedRegister;
    const auto startEpoch = epochCounter;

    // Running one section over the whole span is possible because its output depends on its own
    // line, its own walk and the input so far. After the last section the noise state has moved on
    // by exactly one span.
    for (std::int32_t i = 0; i < count; ++i)
    {
        noiseRegister = startRegister;
        rotatedRegister = startRotated;
        epochCounter = startEpoch;

        const auto index = static_cast<std::size_t> (i);
        for (std::uint32_t s = 0; s < samples; ++s)
        {
            if (! frozen)
                stepNoise();
            stepDelayWalk (i);
            // The tap is read before the all-pass step for the same sample, matching the order in
            // processSample.
            x[s] = bank.allpassStepFrom (i, bank.readFractional (i, walk.currentDelay[index] * samplesPerMs), x[s], walk.gain[index]);
        }
    }
}

} // namespace Quorvane::Nimbrel::Processors

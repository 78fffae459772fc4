/*
 * Moves a playing disperser from one design to the next by snapping, gliding or crossfading.
 * `apply` stores the rate, motion, glide coefficient and fade length before it hands a design on,
 * because `adoptDesign` and `startCrossfade` read them. Outside a fade only the active engine
 * runs, on `current`; during a fade both run, and `completeFade` swaps their roles before it takes
 * up a waiting design.
 */
#include "processors/filters/DisperserPlayer.h"

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr auto disperserStatic = static_cast<std::int32_t> (ModDisperserMotion::staticSwitch);
    constexpr auto disperserCrossfade = static_cast<std::int32_t> (ModDisperserMotion::crossfade);

    void takeAmounts (DisperserDesign& design, const DisperserDesign& from) noexcept
    {
        design.amount = from.amount;
        design.modAmount = from.modAmount;
    }

    // Moves `value` a share k of its distance to `goal`; true when it moved.
    bool glideToward (float& value, float goal, float k) noexcept
    {
        // From 0 toward 1 with k = 0.25 the value goes to 0.25, then 0.4375. Near the goal the
        // step gets too small to change the float, which is what ends a glide.
        const auto moved = value + (goal - value) * k;
        const auto changed = moved != value;
        value = moved;
        return changed;
    }
} // namespace

DisperserPlayer::DisperserPlayer() = default;

void DisperserPlayer::apply (const DisperserSnapshot& snapshot, bool reset) noexcept
{
    // A NaN rate fails this comparison too and falls back to 44100.
    sampleRate = snapshot.sampleRate >= 1.0f ? snapshot.sampleRate : 44100.0f;
    motionInForce = snapshot.motion;
    k = disperserGlideCoefficient (snapshot.glideMs, sampleRate);
    fadeSamples = disperserFadeLength (snapshot.glideMs, sampleRate);

    if (reset)
    {
        current = target = fadeFrom = fadeTo = snapshot.design;
        for (auto& e : engines)
            e.clear();
        fading = designWaiting = gliding = false;
        activeEngine = 0;
        position = 0;
        length = 1;
        return;
    }

    if (! fading)
    {
        adoptDesign (snapshot.design);
        return;
    }

    // The amounts reach a running fade at once; new stages wait for its end.
    if (snapshot.design.hasSameStages (fadeTo))
    {
        // All three records need the amounts: the fade plays `fadeFrom` and `fadeTo`, and later
        // arrivals are compared with `target`. A waiting design is dropped, since the newest
        // snapshot asks for the stages already being faded to.
        takeAmounts (target, snapshot.design);
        takeAmounts (fadeFrom, snapshot.design);
        takeAmounts (fadeTo, snapshot.design);
        designWaiting = false;
        return;
    }

    waiting = snapshot.design;
    designWaiting = true;
}

void DisperserPlayer::adoptDesign (const DisperserDesign& design) noexcept
{
    const auto glidesSlowly = motionInForce != disperserStatic && motionInForce != disperserCrossfade && k < 1.0f;
    gliding = true;

    if (design.hasSameStages (target))
    {
        takeAmounts (target, design);
        if (! glidesSlowly)
            takeAmounts (current, design);
        return;
    }

    // A glide pairs values by index, so it needs equal shapes; any other change of stages has to
    // crossfade.
    if (current.hasSameShape (design) && motionInForce != disperserCrossfade)
    {
        target = design;
        if (! glidesSlowly)
            current = target;
        return;
    }

    startCrossfade (design);
}

void DisperserPlayer::startCrossfade (const DisperserDesign& design) noexcept
{
    engines[static_cast<std::size_t> (1 - activeEngine)].clear();
    // Taken from `current`, not `target`, so a glide broken off halfway fades from the values it
    // had reached. `length` is copied because `apply` may change `fadeSamples` while this fade
    // runs.
    fadeFrom = current;
    fadeTo = target = design;
    position = 0;
    length = fadeSamples;
    fading = true;
}

void DisperserPlayer::completeFade() noexcept
{
    activeEngine = 1 - activeEngine;
    current = target = fadeTo;
    fading = false;
    position = 0;

    if (designWaiting)
    {
        designWaiting = false;
        // Comes last: it compares with the `target` set above and may start a new fade at once,
        // which clears the engine just faded out.
        adoptDesign (waiting);
    }
}

void DisperserPlayer::clear() noexcept
{
    for (auto& e : engines)
        e.clear();

    if (fading)
        current = target = fadeTo;
    if (designWaiting)
        current = target = waiting;

    fading = designWaiting = false;
    activeEngine = 0;
    position = 0;
    length = 1;
}

void DisperserPlayer::processSpan (const float* in, float* out, std::size_t count, float m) noexcept
{
    for (std::size_t t = 0; t < count;)
    {
        // Tested again for every sample, as a fade or glide can end inside the span. If a fade has
        // 10 samples left in a span of 64 and nothing follows it, `runSpan` gets the other 54.
        if (fading || (gliding && motionInForce == static_cast<std::int32_t> (ModDisperserMotion::glide)))
        {
            out[t] = process (finiteOrZero (in[t]), m);
            ++t;
            continue;
        }

        engines[static_cast<std::size_t> (activeEngine)].runSpan (current, in + t, out + t, count - t, m);
        return;
    }
}

void DisperserPlayer::glideStep() noexcept
{
    if (k >= 1.0f)
    {
        current = target;
        gliding = false;
        return;
    }

    auto moved = glideToward (current.amount, target.amount, k);
    // The call stands left of `||` so that it runs even when `moved` is already true.
    moved = glideToward (current.modAmount, target.modAmount, k) || moved;

    if (current.mode == static_cast<std::int32_t> (ModDisperserMode::tunedBiquad))
    {
        moved = glideToward (current.biquadA2, target.biquadA2, k) || moved;
        moved = glideToward (current.biquadA1, target.biquadA1, k) || moved;
    }
    else
    {
        for (std::int32_t i = 0; i < current.stageCount; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            moved = glideToward (current.coefficients[index], target.coefficients[index], k) || moved;
        }
    }

    // Once a step moves nothing, no later step would: the glide has come to rest.
    gliding = moved;
}

} // namespace Quorvane::Nimbrel::Processors

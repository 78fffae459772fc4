#pragma once

#include "processors/filters/DisperserDesign.h"
#include "processors/filters/DisperserEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The disperser's audio side: two engines and the designs they play, and how a new design takes
// over ("motion"): at once (static), by moving the playing design's values a share of their
// distance every sample (glide), or by running the new design on the other engine and fading to
// it over the glide time (crossfade). A new mode or stage count always crossfades.
//
// A design that arrives while a crossfade runs waits for its end (the latest one wins) and then
// takes over by its motion: breaking a running fade off would jump between the two engines'
// outputs, a click with every change of a modulated setting. Only the amounts, which move no
// stage, reach both fading designs at once.
//
// Everything is fixed-size; applying a snapshot copies records and allocates nothing.
//
// Thread contract: the constructor on a sizing thread; everything else on the audio thread (or
// a thread that runs the module while no plan steps it).
class DisperserPlayer
{
public:
    DisperserPlayer();

    // Adopts a snapshot; with `reset` every design becomes the snapshot's and both engines are
    // cleared.
    void apply (const DisperserSnapshot& snapshot, bool reset) noexcept;

    // Zeroes both engines and ends a running crossfade on its new design (there is nothing left
    // to fade from); the designs stay otherwise.
    void clear() noexcept;

    // One sample; `m` is the modulation input.
    float process (float x, float m) noexcept
    {
        auto& playing = engines[static_cast<std::size_t> (activeEngine)];

        if (fading)
        {
            float fromOutput = 0.0f, toOutput = 0.0f;
            DisperserEngine::runTogether (playing, fadeFrom, engines[static_cast<std::size_t> (1 - activeEngine)], fadeTo, x, m, fromOutput, toOutput);
            const auto output = fromOutput + (toOutput - fromOutput) * disperserCrossfadeShare (position, length);

            if (++position >= length)
                completeFade();

            return output;
        }

        if (gliding && motionInForce == static_cast<std::int32_t> (ModDisperserMotion::glide))
            glideStep();

        return playing.run (current, x, m);
    }

    // `count` samples, as `count` calls of `process` with the same `m` give them bit for bit; the
    // inputs are first taken through `finiteOrZero`. Crossfades and glides go sample by sample,
    // a design at rest runs through its engine's span. `in` may be `out`.
    void processSpan (const float* in, float* out, std::size_t count, float m) noexcept;

    //==============================================================================
    // For tests between samples
    [[nodiscard]] const DisperserDesign& currentDesign() const noexcept { return current; }
    [[nodiscard]] const DisperserDesign& targetDesign() const noexcept { return target; }
    [[nodiscard]] const DisperserDesign& fadeFromDesign() const noexcept { return fadeFrom; }
    [[nodiscard]] const DisperserDesign& fadeToDesign() const noexcept { return fadeTo; }
    [[nodiscard]] bool isFading() const noexcept { return fading; }
    [[nodiscard]] bool hasWaitingDesign() const noexcept { return designWaiting; }
    [[nodiscard]] std::int32_t fadePosition() const noexcept { return position; }
    [[nodiscard]] std::int32_t fadeLength() const noexcept { return length; }
    [[nodiscard]] std::int32_t activeEngineIndex() const noexcept { return activeEngine; }
    [[nodiscard]] float glideCoefficient() const noexcept { return k; }
    [[nodiscard]] float sampleRateInForce() const noexcept { return sampleRate; }
    [[nodiscard]] std::int32_t motion() const noexcept { return motionInForce; }
    [[nodiscard]] const DisperserEngine& engine (std::int32_t index) const noexcept { return engines[static_cast<std::size_t> (index)]; }

private:
    void adoptDesign (const DisperserDesign& design) noexcept;
    void startCrossfade (const DisperserDesign& design) noexcept;
    void completeFade() noexcept;
    void glideStep() noexcept;

    std::array<DisperserEngine, 2> engines;
    std::int32_t activeEngine = 0;

    DisperserDesign current;    // what the active engine plays
    DisperserDesign target;     // what `current` glides to
    DisperserDesign fadeFrom;   // the two designs of a running crossfade
    DisperserDesign fadeTo;
    DisperserDesign waiting;    // the newest design that arrived during a crossfade

    bool fading = false;
    bool designWaiting = false;
    bool gliding = false;       // false once a glide step moves nothing any more
    std::int32_t position = 0;  // samples of the crossfade done
    std::int32_t length = 1;    // the crossfade's length, at least 1

    float k = 1.0f;                       // the glide coefficient
    std::int32_t fadeSamples = 1;         // the length a crossfade started now would get
    float sampleRate = 44100.0f;
    std::int32_t motionInForce = static_cast<std::int32_t> (ModDisperserMotion::glide);
};

} // namespace Quorvane::Nimbrel::Processors

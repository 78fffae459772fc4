#pragma once

#include "processors/filters/Sk20Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Quorvane::Nimbrel::Processors
{

// The settings an SK20 engine is configured with, as the module's parameters hold them.
struct Sk20Settings
{
    static constexpr std::int32_t lowpass = 0, bandpass = 1, highpass = 2;
    static constexpr std::int32_t tanhSaturation = 0, atanSaturation = 1;
    static constexpr std::int32_t hardClipper = 0, softClipper = 1;

    std::int32_t type = lowpass;
    bool inertia = true;
    std::int32_t saturation = tanhSaturation;
    std::int32_t clipper = hardClipper;
    std::int32_t oversampling = 2;   // 1..8
    float driveDb = 4.0f;            // -6..24
    float postBoostDb = 0.0f;        // -6..24
    float cutoff = 1.0f;             // 0..1, mapped onto 0..2 pi / m radians per oversampled step
    float resonance = 0.0f;          // 0..1, feedback gain 0..2
};

// What one model step needs besides the input: the half integration gain h = g/2, the feedback
// gain k and the modes.
struct Sk20StepCoefficients
{
    float h = 0.0f;
    float k = 0.0f;
    std::int32_t type = Sk20Settings::lowpass;
    std::int32_t saturation = Sk20Settings::tanhSaturation;
    std::int32_t clipper = Sk20Settings::hardClipper;
};

// Which tanh the plain form of the solver evaluates: `sk20Tanh`, as the solver does, or the C
// library's.
enum class Sk20ReferenceTanh
{
    same,
    library
};

// The two integrators of the model and their solver: one trapezoidal step solved with at most four
// Newton iterations from the previous solution, fewer once an iteration stops moving the iterate.
//
// Each integrator moves by h (phi(u) + phi(u_prev)) and |phi| is bounded (1 for tanh, pi/2 for
// atan), so the step's solution lies in a known box around the previous solution: every
// iterate is kept within it. Where the Jacobian is singular (its determinant
// (1 + a)(1 + b) - b k clip' reaches 0 at high resonance and cutoff) the iteration stops and
// keeps the iterate it has. The state therefore never takes a non-finite or runaway value.
struct Sk20Integrators
{
    float p1 = 0.0f, p2 = 0.0f;   // the previous solution

    // Returns the output tap: the second integrator, plus the input for the highpass.
    [[nodiscard]] float step (float v, const Sk20StepCoefficients& coefficients) noexcept;

    // The same step in its plain form, every iteration run and every saturation evaluated one at
    // a time: with the tanh `step` uses, what `step` must equal bit for bit; with the C library's,
    // what it must stay within rounding of (tests compare both).
    [[nodiscard]] float referenceStep (float v, const Sk20StepCoefficients& coefficients,
                                       Sk20ReferenceTanh tanh = Sk20ReferenceTanh::same) noexcept;

    // The hard or soft diode clipper and the slope the solver uses for it. Inline: the solver
    // calls them on its critical path every iteration.
    [[nodiscard]] static float clipDiode (float u, std::int32_t clipper) noexcept
    {
        if (clipper != Sk20Settings::softClipper)
            return std::max (-1.0f, std::min (1.0f, u));

        const auto magnitude = std::abs (u);
        if (magnitude <= 1.0f)
            return u;

        return u - softClipperGive * (magnitude - 1.0f) * (u < 0.0f ? -1.0f : 1.0f);
    }

    [[nodiscard]] static float clipDiodeSlope (float u, std::int32_t clipper) noexcept
    {
        if (std::abs (u) <= 1.0f)
            return 1.0f;

        return clipper == Sk20Settings::softClipper ? softClipperSlope : 0.0f;
    }

    // The soft clipper's knee: beyond |u| = 1 its slope is 0.25.
    static constexpr float softClipperGive = 0.75f;
    static constexpr float softClipperSlope = 0.25f;

    // Two independent steps side by side, `first` with v1 and `second` with v2: the same bits as
    // `first.step (v1, c1)` then `second.step (v2, c2)`, which is the plain form (a test holds the
    // two to each other). Where both steps can share one solve (`solveSideBySide`) the Newton
    // iterations of both run in the two lanes of SSE2 registers, so that the two dependent chains
    // overlap, each lane leaving its iteration where the single step would; elsewhere, and
    // without SSE2, the two steps run one after the other.
    static void stepPair (Sk20Integrators& first, float v1, const Sk20StepCoefficients& c1, float& y1,
                          Sk20Integrators& second, float v2, const Sk20StepCoefficients& c2, float& y2) noexcept;

    // The same mode, tanh saturation and clipper: the gains h and k may differ.
    [[nodiscard]] static bool solveSideBySide (const Sk20StepCoefficients& c1, const Sk20StepCoefficients& c2) noexcept
    {
        return c1.type == c2.type && c1.clipper == c2.clipper && c1.saturation == Sk20Settings::tanhSaturation
               && c2.saturation == Sk20Settings::tanhSaturation;
    }

    void clear() noexcept { p1 = p2 = 0.0f; }

private:
    template <typename Saturation>
    [[nodiscard]] float solve (float v, const Sk20StepCoefficients& coefficients) noexcept;
    template <typename Saturation>
    [[nodiscard]] float referenceSolve (float v, const Sk20StepCoefficients& coefficients) noexcept;
};

// A drive-able two-integrator resonant filter: two integrators with saturating inputs (tanh or
// atan) and a resonance feedback through a diode clipper (hard, or soft with slope 0.25 beyond
// the knee), integrated with the trapezoidal rule and solved with up to four Newton iterations per
// model step (`Sk20Integrators`), run m times per input sample between `Sk20Interpolator` and
// `Sk20Decimator`. Stable and finite at every setting and oversampling factor.
//
// Thread contract: audio thread only (configure, process, clear). The module hands settings
// over as single words and lets the audio thread configure; the tap sets are shared and
// immutable.
class Sk20Engine
{
public:
    Sk20Engine() noexcept;

    // Takes new targets and modes. The first configuration snaps the smoothed cutoff and
    // resonance to their targets; later ones with inertia on leave them to the per-sample glide.
    // A new oversampling factor clears the resampling filters, not the integrators.
    void configure (const Sk20Settings& settings) noexcept;

    // One input sample; silence until the first configuration. A non-finite input counts as 0
    // and the output is always finite.
    [[nodiscard]] float process (float input) noexcept;

    // One input sample of each of two engines side by side: the same bits as `first.process
    // (input1)` and `second.process (input2)`. Engines at the same oversampling factor step their
    // integrators in pairs (`Sk20Integrators::stepPair`); others run one after the other.
    static void processPair (Sk20Engine& first, float input1, float& output1, Sk20Engine& second, float input2,
                             float& output2) noexcept;

    // Silences the integrators and the resampling filters; the smoothing and the coefficients
    // stay.
    void clearState() noexcept;

    //==============================================================================
    // Read-outs (audio thread, or a test between samples).
    [[nodiscard]] bool isConfigured() const noexcept { return configured; }
    [[nodiscard]] std::int32_t oversamplingFactor() const noexcept { return factor; }
    [[nodiscard]] float integrationGain() const noexcept { return g; }
    [[nodiscard]] float halfGain() const noexcept { return coefficients.h; }
    [[nodiscard]] float feedbackGain() const noexcept { return coefficients.k; }
    [[nodiscard]] float driveGain() const noexcept { return inputGain; }
    [[nodiscard]] float postGain() const noexcept { return outputGain; }
    [[nodiscard]] float smoothedCutoff() const noexcept { return cutoff; }
    [[nodiscard]] float smoothedResonance() const noexcept { return resonance; }
    [[nodiscard]] const Sk20Integrators& integrators() const noexcept { return model; }

private:
    void updateGains() noexcept;
    void glide() noexcept;

    // Settings.
    Sk20Settings settings;
    float targetCutoff = 1.0f, targetResonance = 0.0f;
    bool configured = false;
    std::int32_t factor = 0;   // 0 until the first configuration

    // Glide: the smoothed values and those of the previous sample.
    float cutoff = 1.0f, resonance = 0.0f;
    float previousCutoff = 1.0f, previousResonance = 0.0f;

    // Coefficients, and the settings they were computed from (none at first).
    float inputGain = 1.0f, outputGain = 1.0f;
    float gainsDriveDb = std::numeric_limits<float>::quiet_NaN(), gainsPostBoostDb = std::numeric_limits<float>::quiet_NaN();
    float gainsCutoff = std::numeric_limits<float>::quiet_NaN(), gainsResonance = std::numeric_limits<float>::quiet_NaN();
    std::int32_t gainsFactor = 0;
    float g = 0.0f;
    Sk20StepCoefficients coefficients;

    Sk20Integrators model;

    Sk20Interpolator interpolator;
    Sk20Decimator decimator;
};

} // namespace Quorvane::Nimbrel::Processors

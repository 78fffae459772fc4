#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/delays/DelayLine.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The weight of point j (0..points-1) of the Hann window over points-1 intervals: 0 at both ends.
[[nodiscard]] float microDelayWindowWeight (std::int32_t points, std::int32_t j) noexcept;

// Hann-windowed sinc interpolation of `line` at the fractional index x (0 <= x < length) over
// `points` points, floor(x) - points/2 + 1 .. floor(x) + points/2, normalised by the sum of the
// weights (0 when that sum vanishes).
[[nodiscard]] float readWindowedSinc (const DelayLine& line, std::int32_t points, float x) noexcept;

// The weights of a windowed-sinc read of 8, 16 or 32 points and their sum, kept from one read to
// the next: a later read at the same fraction of a sample takes them instead of working them out
// again (see `readWindowedSinc` below).
struct MicroDelayWindowWeights
{
    static constexpr std::int32_t widest = 32;

    std::int32_t points = 0;           // 0: nothing kept
    std::uint32_t fractionBits = 0;    // the bits of x - floor (x) they were worked out for
    float weightSum = 0.0f;
    float weights[widest] {};
};

// The same read, with the weights of the last one kept in `kept` and taken again where they are
// the same to the bit.
[[nodiscard]] float readWindowedSinc (const DelayLine& line, std::int32_t points, float x, MicroDelayWindowWeights& kept) noexcept;

// The same read point by point, each weight formed and summed in turn: what `readWindowedSinc`
// must equal bit for bit (a test compares them), and what it falls back to for the narrowed
// windows, which have no table of weights.
[[nodiscard]] float readWindowedSincPlain (const DelayLine& line, std::int32_t points, float x) noexcept;

// A delay for short, finely modulated times: "delayamt" and "modamt" are smoothed with a 20 ms
// one-pole, the time used is smoothed amount x modulation + smoothed delay, and the line is read
// with windowed-sinc interpolation over 8, 16 or 32 points ("quality"). A negative time (or one
// that is not a number) and a delay of at most 1e-6 samples give the dry input. The line holds
// ceil(maximum x 0.001 x rate) + 40 samples, at least 42.
//
// The input is written before the read, so the point at delay 0 is the current input. A delay
// shorter than half the window is read through a narrower window (2 ceil(d) + 2 points) whose
// newest weighted point is that input: every delay plays at its own length, and a modulated
// delay that crosses 0 moves smoothly into the dry input, while no point reads past the input
// into the ring's oldest samples.
//
// Thread contract: as `ModDelayProcessor`; the audio thread alone runs the smoothers, clamping
// the smoothed delay into 0..maximum at every sample.
class MicroDelayProcessor final : public Loomwork::NodeProcessor,
                                  public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "MicroDelayProcessor";

    static constexpr float highestMaximumDelayMs = 60000.0f;
    static constexpr float highestModulationAmountMs = 60000.0f;

    explicit MicroDelayProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] std::string problemText() const override { return line.problemText(); }

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // The tick update is the base one (nothing): "mod" is read by every sample itself.
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // ceil(max(0, maximum) x 0.001 x rate) + 40, at least 42.
    [[nodiscard]] static std::int64_t lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept;

    // 8, 16 or 32 for the quality option values 0, 1 and anything else.
    [[nodiscard]] static std::int32_t pointsForQuality (std::int32_t quality) noexcept;
    // The points read at a quality of `qualityPoints` points when the read position's floor lies
    // `floorSamplesBack` samples behind the newest sample (the current input).
    [[nodiscard]] static std::int32_t pointsForDelay (std::int32_t qualityPoints, std::int32_t floorSamplesBack) noexcept;

    // Audio thread (or a test between samples).
    [[nodiscard]] std::int32_t lineLength() const noexcept { return line.length(); }
    [[nodiscard]] float smoothedDelayMs() const noexcept { return smoothedDelay; }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return line.hasAllocationFailed(); }

private:
    void applyMaximumDelay (float requestedMs, bool emptyLine);
    void sizeLine (bool emptyLine);
    void jumpSmoothers() noexcept;
    void smooth (float sampleRateHz, float maximumMs, float delayTarget, float amountTarget) noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> maximumDelayMs { 1200.0f };
    RelaxedAtomic<float> delayTargetMs { 10.0f };
    RelaxedAtomic<float> modulationAmountTargetMs { 2.0f };
    RelaxedAtomic<std::int32_t> quality { 0 };
    PendingRequest smootherJump;   // both smoothers take their targets at once
    DelayLine line;

    // Audio thread.
    MicroDelayWindowWeights windowWeights;
    float smoothedDelay = 10.0f;
    float smoothedModulationAmount = 2.0f;
    float smoothingRateHz = 0.0f;
    float smoothingCoefficient = 0.0f;

    Loomwork::Parameter* maximumDelayParameter = nullptr;
    Loomwork::Parameter* delayParameter = nullptr;
    Loomwork::Parameter* modulationAmountParameter = nullptr;
    Loomwork::Parameter* qualityParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

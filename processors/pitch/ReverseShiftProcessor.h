#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/delays/DelayLine.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A granular reverse-and-pitch module. It cuts the recent input into grains, each a segment of
// "length_ctl" ms ending "delay_ctl" ms in the past, and plays every grain backward ("Reverse")
// or forward ("Normal") at the pitch ratio of "pitch_ctl" cents, under a Hann window: a grain
// covers `grainSpan` input samples in `grainLength` output samples. Two grain slots alternate, a
// new grain starting every half grain, so the windows overlap by one half. Until enough input has
// been written for the first grain the output is silent.
//
// The input ring holds a power of two of at least 16 b + 2 b + 64 samples, b being "maxdelay" in
// samples (up to 2^26 samples at 192 kHz). It is sized off the audio thread, in `prepare` and on
// the message thread when "maxdelay" changes, and handed to the audio thread whole (`DelayLine`);
// until the new ring arrives the module runs on the old one, and adopting a ring drops the stored
// audio and the running grains. A sizing that asks for the length and rate of the ring already
// published keeps that ring and drops the stored audio and grains all the same (the line empties
// it on the audio thread, which then starts again). A ring that cannot be allocated leaves the
// module silent.
//
// Thread contract: "maxdelay" (no pin) changes on the message thread, which also moves the ranges
// of "delay_ctl" and "length_ctl" with it; the other handlers (message thread, or a control
// source's thread) store single words and ask the audio thread to recompute the grain settings,
// which reach the next grain. The audio thread alone owns the ring's contents and the grains.
class ReverseShiftProcessor final : public Loomwork::NodeProcessor,
                                    public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ReverseShiftProcessor";

    static constexpr float lowestMaximumDelayMs = 1.0f;
    static constexpr float highestMaximumDelayMs = 10000.0f;
    static constexpr float highestPitchCents = 4800.0f;
    static constexpr float fallbackRateHz = 48000.0f;
    static constexpr std::int32_t reverseDirection = 0;
    static constexpr std::int32_t normalDirection = 1;

    explicit ReverseShiftProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

    // The ring's length for a maximum delay at a rate: 2048 when the maximum rounds to no sample,
    // else the smallest power of two not below max(2048, 16 b + 2 b + 64), b = round(rate x
    // 0.001 x maximum). Computed in 64 bits.
    [[nodiscard]] static std::int64_t ringLengthFor (float maximumDelayMs, double sampleRateHz) noexcept;

    // Message or compiler thread: the graph's rate when above 1000 Hz, else the rate the ring was
    // last sized for when above 1000 Hz, else 48000 Hz.
    [[nodiscard]] float effectiveRateHz() const noexcept;

    //==============================================================================
    // Audio thread (or a test between samples)
    struct GrainSettings
    {
        std::int32_t delaySamples = 0;
        std::int32_t grainSpan = 1;
        std::int32_t grainLength = 1;
        std::int32_t hop = 1;
    };

    [[nodiscard]] const GrainSettings& grainSettings() const noexcept { return grain; }
    [[nodiscard]] std::int32_t ringLength() const noexcept { return line.length(); }
    // Where the ring in use keeps its samples (null without one): a new ring has a new address.
    [[nodiscard]] const void* ringAddress() noexcept { return line.samples(); }
    [[nodiscard]] std::int64_t samplesWritten() const noexcept { return written; }
    [[nodiscard]] bool isGrainActive (std::size_t slot) const noexcept { return grains[slot].active; }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return line.hasAllocationFailed(); }

private:
    struct Grain
    {
        bool active = false;
        bool reverse = true;
        std::int32_t progress = 0;
        std::int32_t length = 1;
        std::int32_t span = 1;
        std::int64_t start = -1;
    };

    // Message thread: the maximum bounds "delay_ctl" and "length_ctl" (ranges and values).
    void applyMaximumDelay (float requestedMs);
    // Message or compiler thread: a new, empty ring for the current maximum and rate.
    void sizeRing();

    // Audio thread.
    void restartGrains() noexcept;
    void updateGrainSettings() noexcept;
    void startGrainIfDue() noexcept;
    [[nodiscard]] float readGrains() noexcept;
    [[nodiscard]] float readGrain (Grain& g) const noexcept;
    [[nodiscard]] float ringSampleAt (std::int64_t index) const noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> maximumDelayMs { 660.0f };
    RelaxedAtomic<float> delayMs { 0.0f };
    RelaxedAtomic<float> lengthMs { 100.0f };
    RelaxedAtomic<float> pitchCents { 0.0f };
    RelaxedAtomic<std::int32_t> direction { reverseDirection };
    RelaxedAtomic<float> sizedMaximumDelayMs { 660.0f };   // the maximum of the ring last published
    RelaxedAtomic<float> sizedRateHz { 0.0f };             // the rate of the ring last published
    PendingRequest settingsRequest;
    DelayLine line;

    // Audio thread.
    float ringMaximumDelayMs = 660.0f;   // the maximum the adopted ring was made for
    std::int64_t written = 0;             // samples written since the ring (re)started
    std::array<Grain, 2> grains {};
    std::int32_t nextGrain = 0;
    std::int32_t countdown = 0;
    bool settingsDirty = true;
    GrainSettings grain;

    Loomwork::Parameter* maximumDelayParameter = nullptr;
    Loomwork::Parameter* delayParameter = nullptr;
    Loomwork::Parameter* lengthParameter = nullptr;
    Loomwork::Parameter* pitchParameter = nullptr;
    Loomwork::Parameter* directionParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

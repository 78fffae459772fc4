#pragma once

#include "engine/NodeProcessor.h"
#include "processors/delays/DelayLine.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Plays the recent past of its input backwards. The input is recorded continuously; every hop a
// voice starts that reads the last "reverseamount" ms from its newest sample towards its oldest.
// Two voices alternate, each fading in and out linearly over "crossfadetime" ms, and a voice
// starts every segment - fade samples, so the overlapping fades sum to unity gain. A rising edge
// of "reset" silences both voices and starts a new one at once. The segment is kept at or below
// half the maximum delay, so every sample a voice reads is still in the line.
//
// Thread contract: the handlers store settings as single words, size the line off the audio
// thread (see `DelayLine`) and post requests; the audio thread alone derives the segment, fade
// and hop in samples and runs the voices.
class ReverseDelayProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "ReverseDelayProcessor";

    static constexpr float lowestMaximumDelayMs = 10.0f;
    static constexpr float highestMaximumDelayMs = 60000.0f;
    static constexpr float shortestSegmentMs = 5.0f;
    static constexpr float shortestFadeMs = 1.0f;
    static constexpr float longestFadeMs = 100.0f;

    // Segment, fade and hop in samples.
    struct Segment
    {
        std::int32_t segment = 1;
        std::int32_t fade = 1;
        std::int32_t hop = 1;
    };

    explicit ReverseDelayProcessor (Loomwork::Graph* owner);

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

    // ceil(0.001 x maximum x rate) + 1, at least 1.
    [[nodiscard]] static std::int64_t lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept;

    // The segment, fade and hop for the settings, the line's length and the rate.
    [[nodiscard]] static Segment segmentFor (float maximumDelayMs, float reverseAmountMs, float crossfadeMs,
                                             std::int32_t lineLength, float sampleRateHz) noexcept;

    // Audio thread (or a test between samples).
    [[nodiscard]] const Segment& currentSegment() const noexcept { return segment; }
    [[nodiscard]] std::int32_t lineLength() const noexcept { return line.length(); }
    [[nodiscard]] bool hasAllocationFailed() const noexcept { return line.hasAllocationFailed(); }

private:
    struct Voice
    {
        bool active = false;
        std::int32_t length = 0;
        std::int32_t fade = 0;
        std::int32_t position = 0;
        std::int64_t start = -1;   // sample count of the newest sample it plays
    };

    void applyMaximumDelay (float requestedMs, bool emptyLine);
    void sizeLine (bool emptyLine);
    void restartRecording() noexcept;
    void clearVoices() noexcept;
    void startVoice() noexcept;
    [[nodiscard]] float mixReverseVoices() noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> maximumDelayMs { 1200.0f };
    RelaxedAtomic<float> reverseAmountMs { 500.0f };
    RelaxedAtomic<float> crossfadeMs { 20.0f };
    std::atomic<bool> resetAbove { false };    // handler threads: the last reset value was above 0.5
    std::atomic<bool> resetPending { false };  // handler -> audio thread
    PendingRequest segmentRequest;
    DelayLine line;

    // Audio thread.
    std::array<Voice, 2> voices {};
    std::int64_t samplesWritten = 0;
    std::int32_t nextVoice = 0;
    std::int32_t countdown = 0;
    Segment segment;
    float segmentRateHz = 0.0f;

    Loomwork::Parameter* maximumDelayParameter = nullptr;
    Loomwork::Parameter* reverseAmountParameter = nullptr;
    Loomwork::Parameter* crossfadeParameter = nullptr;
    Loomwork::Parameter* resetParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors

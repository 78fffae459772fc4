#pragma once

#include "engine/NodeProcessor.h"
#include "processors/delays/DelayLine.h"
#include "processors/utility/ModulationCableWatch.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Captures its input continuously into a buffer of up to 60 s and, when activated (and
// triggered, when a cable drives "trigger"), freezes the last "capturelength" of audio as a loop
// and plays it instead of, or mixed with, the input until it is deactivated. "Section Repeat"
// repeats the first 1/n of the loop (n = "repeatdiv"); "Whole Buffer Rate" plays the whole loop
// n times faster; either forwards, backwards or ping-pong. The seam is crossfaded over at most
// 2.5 ms (one eighth of the segment at most), deactivation fades the loop out over at most 50 ms.
//
// Thread contract: the handlers store settings as single words (and write the sanitised value
// back); a new maximum sizes the buffer off the audio thread (see `DelayLine`) and asks the audio
// thread to reset the loop. Whether "trigger" has a cable is learned from cable events on the
// message thread. The audio thread alone runs the gate, the loop and the fades.
class LoopSamplerProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "LoopSamplerProcessor";

    static constexpr float lowestCaptureMs = 1.0f;
    static constexpr float highestCaptureMs = 60000.0f;
    static constexpr float defaultMaximumCaptureMs = 8000.0f;
    static constexpr float defaultCaptureLengthMs = 1000.0f;
    static constexpr float signalLimit = 4.0f;

    enum Mode : std::int32_t { sectionRepeat = 0, wholeBufferRate = 1 };
    enum Direction : std::int32_t { forward = 0, reverse = 1, pingPong = 2 };

    explicit LoopSamplerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] std::string problemText() const override { return capture.problemText(); }

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;
    void refreshDerivedValues() override;
    void onConnected (std::shared_ptr<Node> peer, Loomwork::Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Loomwork::Uuid peerPin) override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // ceil(0.001 x maximum x rate) + 8, at least 8.
    [[nodiscard]] static std::int64_t captureLengthFor (float maximumCaptureMs, float sampleRateHz) noexcept;
    // The seam crossfade of a segment of `segment` samples, and the release fade, in samples.
    [[nodiscard]] static double seamFadeSamples (double sampleRateHz, double crossfadeMs, double segment) noexcept;
    [[nodiscard]] static std::int64_t releaseFadeSamples (double sampleRateHz, double crossfadeMs) noexcept;

    // Audio thread (or a test between samples).
    [[nodiscard]] bool isPlaying() const noexcept { return playing; }
    [[nodiscard]] bool isReleasing() const noexcept { return releaseActive; }
    [[nodiscard]] std::int32_t loopLengthSamples() const noexcept { return loopLength; }
    [[nodiscard]] double segmentLength() const noexcept { return cachedSegment; }
    [[nodiscard]] double segmentStep() const noexcept { return cachedStep; }
    [[nodiscard]] std::int64_t releaseLength() const noexcept { return releaseSamples; }
    [[nodiscard]] std::int32_t captureLength() const noexcept { return capture.length(); }
    [[nodiscard]] bool triggerConnected() const noexcept { return triggerCable.isConnected(); }

private:
    void applyLoopSamplerParameter (Loomwork::Parameter& parameter);
    void syncCaptureLengthRange();
    void sizeCapture (bool emptyBuffer);
    [[nodiscard]] float sampleRateOrFallback() const noexcept;

    void forgetCapture() noexcept;
    void captureSample (float x) noexcept;
    [[nodiscard]] float capturedAt (std::int32_t index) const noexcept;

    void resetLoop() noexcept;
    void startLoop (double rateHz) noexcept;
    [[nodiscard]] float playLoop (float input, float wetGain, double rateHz) noexcept;
    [[nodiscard]] double renderLoopPlayback (double rateHz) noexcept;
    [[nodiscard]] double loopSampleAt (double segmentIndex) const noexcept;

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> maximumCaptureMs { defaultMaximumCaptureMs };
    RelaxedAtomic<float> active { 0.0f };
    RelaxedAtomic<float> trigger { 0.0f };
    RelaxedAtomic<float> captureLengthMs { defaultCaptureLengthMs };
    RelaxedAtomic<float> repeatDivision { 1.0f };
    RelaxedAtomic<float> crossfadeMs { 5.0f };
    RelaxedAtomic<float> mixPercent { 100.0f };
    RelaxedAtomic<std::int32_t> mode { sectionRepeat };
    RelaxedAtomic<std::int32_t> direction { forward };
    PendingRequest loopResetRequest;
    PendingRequest modeRestartRequest;
    ModulationCableWatch triggerCable;
    DelayLine capture;

    // Audio thread: how many of the newest buffer slots were captured since the last reset (at
    // most the buffer's length); older slots read as silence.
    std::int32_t capturedSinceReset = 0;

    // Audio thread: gate.
    bool activeBefore = false;
    bool triggerBefore = false;

    // Audio thread: loop.
    bool playing = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::int32_t loopLength = 0;
    double exactLoopLength = 0.0;
    double playPosition = 0.0;
    bool movingForwards = true;
    bool cacheValid = false;
    double cachedSegment = 0.0;
    double cachedStep = 0.0;
    std::int32_t cachedMode = sectionRepeat;
    bool releaseActive = false;
    std::int64_t releaseSamples = 0;
    std::int64_t releaseDone = 0;

    Loomwork::Parameter* maximumCaptureParameter = nullptr;
    Loomwork::Parameter* activeParameter = nullptr;
    Loomwork::Parameter* triggerParameter = nullptr;
    Loomwork::Parameter* captureLengthParameter = nullptr;
    Loomwork::Parameter* repeatDivisionParameter = nullptr;
    Loomwork::Parameter* crossfadeParameter = nullptr;
    Loomwork::Parameter* mixParameter = nullptr;
    Loomwork::Parameter* modeParameter = nullptr;
    Loomwork::Parameter* directionParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
